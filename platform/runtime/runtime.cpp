#include "platform/runtime/runtime.h"

#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/thread_pool.hpp>

#include <algorithm>
#include <thread>

namespace platform::runtime {

namespace {

struct Pools {
    asio::thread_pool async { std::max(2u, std::thread::hardware_concurrency()) };
    // Blocking work (a dialog or the owner check waiting for the user, a child
    // process) gets threads of its own so that it never starves the asynchronous
    // workers.
    asio::thread_pool blocking { 16 };
};

Pools& pools()
{
    // Never destroyed: workers may still hold tasks when the process ends, and
    // the process ends through _exit after its own clean-up.
    static Pools* instance = [] {
        static std::aligned_storage_t<sizeof(Pools), alignof(Pools)> storage;
        return ::new (&storage) Pools();
    }();
    return *instance;
}

} // namespace

void post(std::function<void()> work) { asio::post(pools().async, std::move(work)); }

void post_after(Duration delay, std::function<void()> work)
{
    auto timer = std::make_shared<asio::steady_timer>(pools().async.get_executor(), delay);
    timer->async_wait([timer, work = std::move(work)](const std::error_code&) { work(); });
}

void post_blocking(std::function<void()> work) { asio::post(pools().blocking, std::move(work)); }

} // namespace platform::runtime
