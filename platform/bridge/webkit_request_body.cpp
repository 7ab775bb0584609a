// Reading a request body of the "ipc" scheme on WebKitGTK.
//
// WebKitGTK 2.50 crashes the UI process inside webkit_uri_scheme_request_get_http_body
// when the body refers to a Blob (fetch with a Blob or File body, or a FormData
// holding one): it resolves the Blob through a registry that exists only in the
// network process, and reads through a null pointer. No public interface tells
// such a body apart beforehand: the headers are those of any other body (a Blob
// without a type has no Content-Type, like raw bytes; a page may give any
// Content-Type). So the call runs under a guard that turns exactly that fault
// (a read near address zero, on the main thread, inside the call) into a refused
// request. The guard is in place for the duration of the call only, and any
// other fault goes on to the handler that was there before.
//
// The bridge reads a body only after the invoke key and the access table have
// admitted the call, so only the application's own pages reach this point.

#include "platform/bridge/webkit_request_body.h"

#include "platform/base/glib_ptr.h"
#include "platform/bridge/ipc_request.h"

#include <atomic>
#include <cstdint>
#include <pthread.h>
#include <setjmp.h>
#include <signal.h>

namespace platform::bridge {

namespace {

sigjmp_buf g_jump;
std::atomic<bool> g_guarding { false };
pthread_t g_guard_thread;
struct sigaction g_previous;

// The null page: faults below this address are null-pointer reads.
constexpr std::uintptr_t null_page_end = 4096;

void on_fault(int signal, siginfo_t* info, void* context) noexcept
{
    auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
    if (g_guarding.load() && pthread_equal(pthread_self(), g_guard_thread) && address < null_page_end)
        siglongjmp(g_jump, 1);
    // Not the guarded fault: the previous disposition decides. A handler of its own
    // is called; for the default action it is restored, and the faulting
    // instruction runs again and faults under it.
    if ((g_previous.sa_flags & SA_SIGINFO) && g_previous.sa_sigaction) {
        g_previous.sa_sigaction(signal, info, context);
        return;
    }
    if (!(g_previous.sa_flags & SA_SIGINFO) && g_previous.sa_handler != SIG_DFL && g_previous.sa_handler != SIG_IGN) {
        g_previous.sa_handler(signal);
        return;
    }
    struct sigaction fallback { };
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(SIGSEGV, &fallback, nullptr);
}

// No object with a destructor lives in this frame: the jump back skips nothing
// of ours. What the engine had built on its own frames before the fault (a copy
// of the request) is abandoned.
GInputStream* guarded_get_http_body(WebKitURISchemeRequest* request, bool* faulted)
{
    struct sigaction action { };
    action.sa_sigaction = on_fault;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    sigaction(SIGSEGV, &action, &g_previous);
    g_guard_thread = pthread_self();

    GInputStream* volatile stream = nullptr;
    if (sigsetjmp(g_jump, 1) == 0) {
        g_guarding = true;
        stream = webkit_uri_scheme_request_get_http_body(request);
        g_guarding = false;
        *faulted = false;
    } else {
        g_guarding = false;
        *faulted = true;
    }
    sigaction(SIGSEGV, &g_previous, nullptr);
    return stream;
}

} // namespace

Result<std::vector<std::uint8_t>> read_request_body(WebKitURISchemeRequest* request)
{
    bool faulted = false;
    auto stream = GObjectPtr<GInputStream>::adopt(guarded_get_http_body(request, &faulted));
    if (faulted)
        return Error("the request body cannot be read");
    std::vector<std::uint8_t> body;
    if (!stream)
        return body;
    // The body is in memory: the reads do not block. A page may send any amount;
    // no more than the bound plus one chunk is ever copied.
    std::uint8_t buffer[16384];
    for (;;) {
        gsize read = 0;
        GErrorOut error;
        if (!g_input_stream_read_all(stream.get(), buffer, sizeof buffer, &read, nullptr, error.out()))
            return Error(error.message());
        body.insert(body.end(), buffer, buffer + read);
        if (body.size() > MAX_ARGUMENTS_SIZE)
            return Error(body_too_large_text());
        if (read < sizeof buffer)
            return body;
    }
}

} // namespace platform::bridge
