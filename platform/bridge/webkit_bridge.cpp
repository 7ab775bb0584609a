// The page command bridge on WebKitGTK: the "ipc" URI scheme, the fallback
// script message handler, routing to the facilities and the application's
// command handler, the event facility, the window facility's start_dragging and
// the delivery of events to pages.

#include "platform/bridge/authority.h"
#include "platform/bridge/bridge.h"
#include "platform/bridge/events.h"
#include "platform/bridge/ipc_request.h"
#include "platform/bridge/origin.h"
#include "platform/bridge/page_script.h"
#include "platform/bridge/webkit_request_body.h"
#include "platform/webview/window_impl.h"

#include <exception>
#include <libsoup/soup.h>
#include <unordered_map>

namespace platform::bridge {

using webview::App;
using webview::Invoke;
using webview::InvokeResponse;
using webview::Responder;
using webview::Window;
using WindowImplPtr = std::shared_ptr<Window::Impl>;

namespace {

// A reference to a WebKitScriptMessageReply (a boxed type, not a GObject).
class MessageReply {
public:
    explicit MessageReply(WebKitScriptMessageReply* reply)
        : m_reply(webkit_script_message_reply_ref(reply))
    {
    }
    MessageReply(MessageReply&& other) noexcept
        : m_reply(std::exchange(other.m_reply, nullptr))
    {
    }
    MessageReply& operator=(MessageReply&&) = delete;
    ~MessageReply()
    {
        if (m_reply)
            webkit_script_message_reply_unref(m_reply);
    }
    WebKitScriptMessageReply* get() const { return m_reply; }

private:
    WebKitScriptMessageReply* m_reply;
};

struct PendingMessage {
    MessageReply reply;
    // The context of the message, in which the reply's value is made.
    GObjectPtr<JSCContext> context;
};

WindowImplPtr find_window(App::Impl& app, WebKitWebView* view)
{
    if (!view)
        return nullptr;
    std::lock_guard lock(app.windows_mutex);
    for (auto& window : app.windows) {
        if (!window->destroyed && window->webview.get() == view)
            return window;
    }
    return nullptr;
}

// The string at `index` of a JavaScript array, bytes as they are (NULs
// included); std::nullopt when the value is no array or the element no string.
std::optional<std::string> string_at(JSCValue* array, unsigned index)
{
    if (!jsc_value_is_array(array))
        return std::nullopt;
    auto element = GObjectPtr<JSCValue>::adopt(jsc_value_object_get_property_at_index(array, index));
    if (!element || !jsc_value_is_string(element.get()))
        return std::nullopt;
    GUniquePtr<GBytes> bytes(jsc_value_to_string_as_bytes(element.get()));
    if (!bytes)
        return std::nullopt;
    gsize size = 0;
    auto* data = static_cast<const char*>(g_bytes_get_data(bytes.get(), &size));
    return std::string(data ? data : "", data ? size : 0);
}

HeaderList read_headers(SoupMessageHeaders* headers)
{
    HeaderList list;
    if (!headers)
        return list;
    SoupMessageHeadersIter iter;
    soup_message_headers_iter_init(&iter, headers);
    const char* name = nullptr;
    const char* value = nullptr;
    while (soup_message_headers_iter_next(&iter, &name, &value))
        list.emplace_back(name, value);
    return list;
}

void send_reply(WebKitURISchemeRequest* request, const HttpReply& reply)
{
    GUniquePtr<GBytes> bytes(g_bytes_new(reply.body.data(), reply.body.size()));
    auto stream = GObjectPtr<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes.get()));
    auto response = GObjectPtr<WebKitURISchemeResponse>::adopt(
        webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(reply.body.size())));
    webkit_uri_scheme_response_set_status(response.get(), reply.status, nullptr);
    auto* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (auto& [name, value] : reply.headers) {
        soup_message_headers_append(headers, name.c_str(), value.c_str());
        if (name == "Content-Type")
            webkit_uri_scheme_response_set_content_type(response.get(), value.c_str());
    }
    webkit_uri_scheme_response_set_http_headers(response.get(), headers); // takes the headers over
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

// --- arguments of the bridge's own commands ---

std::string invalid_args(std::string_view key, std::string_view command, std::string_view detail)
{
    return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + std::string(detail);
}

// The value under `key`, or std::nullopt-like nullptr when an optional key is
// missing or null.
Result<const nlohmann::json*> argument(const Invoke& invoke, std::string_view command, const char* key, bool required)
{
    auto* json = std::get_if<nlohmann::json>(&invoke.body);
    if (!json)
        return Error(invalid_args(key, command,
            "command " + std::string(command) + " expected a value for key " + key
                + " but the IPC call used a bytes payload"));
    if (json->is_object()) {
        if (auto it = json->find(key); it != json->end() && !it->is_null())
            return &*it;
    }
    if (required)
        return Error(invalid_args(key, command, "command " + std::string(command) + " missing required key " + key));
    return nullptr;
}

Result<std::string> event_name_argument(const Invoke& invoke, std::string_view command)
{
    auto value = argument(invoke, command, "event", true);
    if (!value)
        return std::move(value).error();
    if (!(*value)->is_string())
        return Error(invalid_args("event", command, "expected a string"));
    auto name = (*value)->get<std::string>();
    if (!is_valid_event_name(name))
        return Error(
            invalid_args("event", command, "event names may only contain letters, digits, '-', '/', ':' and '_'"));
    return name;
}

Result<std::uint32_t> u32_argument(const Invoke& invoke, std::string_view command, const char* key)
{
    auto value = argument(invoke, command, key, true);
    if (!value)
        return std::move(value).error();
    if (!(*value)->is_number_unsigned() || (*value)->get<std::uint64_t>() > UINT32_MAX)
        return Error(invalid_args(key, command, "expected an unsigned 32-bit number"));
    return (*value)->get<std::uint32_t>();
}

// A target: a window label as a string, {"kind": "Any"}, or an object with a
// "label". std::nullopt stands for any target.
Result<std::optional<std::string>> target_argument(const Invoke& invoke, std::string_view command, bool required)
{
    auto value = argument(invoke, command, "target", required);
    if (!value)
        return std::move(value).error();
    const nlohmann::json* target = *value;
    if (!target)
        return std::optional<std::string>();
    if (target->is_string())
        return std::optional<std::string>(target->get<std::string>());
    if (target->is_object()) {
        if (auto label = target->find("label"); label != target->end() && label->is_string())
            return std::optional<std::string>(label->get<std::string>());
        if (auto kind = target->find("kind"); kind != target->end() && *kind == "Any" && !required)
            return std::optional<std::string>();
    }
    return Error(invalid_args("target", command, "expected a window label or {\"kind\": \"Any\"}"));
}

nlohmann::json payload_argument(const Invoke& invoke)
{
    if (auto* json = std::get_if<nlohmann::json>(&invoke.body); json && json->is_object()) {
        if (auto it = json->find("payload"); it != json->end())
            return *it;
    }
    return nullptr;
}

// The window facility's start_dragging: the window follows the pointer until the
// pressed button is released (the window manager's move).
Result<nlohmann::json> start_dragging(Window::Impl& window)
{
    auto* widget = GTK_WIDGET(window.window.get());
    auto* gdk_window = gtk_widget_get_window(widget);
    if (!gdk_window || !gtk_widget_get_visible(widget))
        return Error("the window is not shown");
    auto* seat = gdk_display_get_default_seat(gtk_widget_get_display(widget));
    auto* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!pointer)
        return Error("no pointer device");
    int x = 0;
    int y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    GdkModifierType mask {};
    gdk_device_get_state(pointer, gdk_window, nullptr, &mask);
    int button = (mask & GDK_BUTTON1_MASK) ? 1 : (mask & GDK_BUTTON2_MASK) ? 2 : (mask & GDK_BUTTON3_MASK) ? 3 : 1;
    gtk_window_begin_move_drag(window.window.get(), button, x, y, gtk_get_current_event_time());
    return nlohmann::json(nullptr);
}

} // namespace

struct Bridge::State : std::enable_shared_from_this<State> {
    std::optional<InvokeKey> key;
    std::string script;
    std::weak_ptr<App::Impl> app;
    std::optional<url::URL> frontend_base;
    EventListeners listeners;

    // Calls waiting for their answer, by a number of the bridge's own.
    std::uint64_t next_call = 1;
    std::unordered_map<std::uint64_t, GObjectPtr<WebKitURISchemeRequest>> pending_requests;
    std::unordered_map<std::uint64_t, PendingMessage> pending_messages;

    // What the signal handlers of a window's web view get.
    struct WindowHook {
        State* state;
        std::weak_ptr<Window::Impl> window;
        std::string label;
        // The origin of the window's top-level document, taken when the document
        // is committed; std::nullopt before the first one and for an opaque origin.
        // Not the web view's address, which names the next page while it loads.
        std::optional<url::URL> document_origin = std::nullopt;
    };
    std::vector<std::unique_ptr<WindowHook>> hooks;
    std::vector<SignalConnection> connections;

    bool admitted(App::Impl& app, std::string_view command, std::string_view label, const RequestOrigin& origin) const
    {
        // Every call goes through the table, the application's own commands too;
        // with no authority nothing is admitted.
        auto& authority = app.context.authority;
        return authority && authority->admit(command, label, label, origin).has_value();
    }

    // One admission rule for both channels: a call is admitted only from the
    // window's top-level document, by that document's origin. `caller` is the
    // origin the engine gave the call (the "Origin" header of a request, the
    // relay's location.origin of a message): a frame of another origin, or a
    // document that has already been replaced, names another origin than the
    // committed one and is refused, key or not.
    bool admitted_from_document(
        App::Impl& app, const WindowHook& hook, std::string_view command, const url::URL& caller) const
    {
        auto origin = document_origin(caller);
        if (!origin || !hook.document_origin || origin->href() != hook.document_origin->href())
            return false;
        return admitted(app, command, hook.label, classify_origin(*hook.document_origin, frontend_base));
    }

    WindowHook* hook_of(const Window::Impl& window)
    {
        for (auto& hook : hooks) {
            if (hook->window.lock().get() == &window)
                return hook.get();
        }
        return nullptr;
    }

    void on_scheme_request(WebKitURISchemeRequest*);
    void on_message(WindowHook&, JSCValue*, WebKitScriptMessageReply*);
    void on_load_committed(WindowHook& hook, WebKitWebView* view)
    {
        listeners.forget_window(hook.label);
        const char* uri = webkit_web_view_get_uri(view);
        auto address = url::URL::parse(uri ? uri : "");
        hook.document_origin = address ? document_origin(*address) : std::nullopt;
    }

    Responder scheme_responder(const App&, std::uint64_t id);
    Responder message_responder(const App&, std::uint64_t id);
    void finish_request(std::uint64_t id, const HttpReply&);
    void finish_message(std::uint64_t id, const std::string& reply_text);

    void route(const std::shared_ptr<App::Impl>&, Invoke&);
    std::optional<Result<nlohmann::json>> run_event_command(App&, std::string_view command, const Invoke&);
    void emit_to_pages(
        const std::optional<std::string>& label, const std::string& event, const nlohmann::json& payload);
};

namespace {

void on_ipc_request(WebKitURISchemeRequest* request, gpointer data) noexcept
{
    static_cast<Bridge::State*>(data)->on_scheme_request(request);
}

gboolean on_script_message(
    WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) noexcept
{
    auto& hook = *static_cast<Bridge::State::WindowHook*>(data);
    hook.state->on_message(hook, value, reply);
    return TRUE;
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) noexcept
{
    // A new document replaces the page: its listeners went with the old one, and
    // calls are now admitted by the new one's origin.
    if (event == WEBKIT_LOAD_COMMITTED) {
        auto& hook = *static_cast<Bridge::State::WindowHook*>(data);
        hook.state->on_load_committed(hook, view);
    }
}

} // namespace

// The "ipc" scheme. Anything that a page of any origin can request reaches this
// handler (the engine makes no CORS check first); the checks below are the gate.
void Bridge::State::on_scheme_request(WebKitURISchemeRequest* request)
{
    auto app = this->app.lock();
    if (!app || !key) {
        send_reply(request, refusal(500, "failed to acquire webview reference"));
        return;
    }
    // Only the application's windows carry the page script; a web view it does
    // not know (a checkout pop-up) is refused.
    auto window = find_window(*app, webkit_uri_scheme_request_get_web_view(request));

    const char* method = webkit_uri_scheme_request_get_http_method(request);
    const char* path = webkit_uri_scheme_request_get_path(request);
    RequestHead head { method ? method : "", path ? path : "",
        read_headers(webkit_uri_scheme_request_get_http_headers(request)) };
    auto read = read_call_head(head, window != nullptr);
    if (auto* reply = std::get_if<HttpReply>(&read)) {
        send_reply(request, *reply);
        return;
    }
    auto& call = std::get<CallHead>(read);

    // Without this launch's key nothing runs, and nothing about the key is said.
    if (!key->matches(call.invoke_key)) {
        send_reply(request, dropped_reply());
        return;
    }

    // The window's label and its top-level document's origin must match a grant
    // of the access table for the command, exactly as the page named it.
    auto* hook = hook_of(*window);
    if (!hook || !admitted_from_document(*app, *hook, call.command, call.origin)) {
        send_reply(request, answer_reply(false, nlohmann::json("Command " + call.command + " not allowed by ACL")));
        return;
    }

    // Only an admitted call's body is read.
    auto body = read_request_body(request);
    if (!body) {
        send_reply(request, refusal(500, body.error().message()));
        return;
    }
    auto arguments = decode_body(call.body_kind, std::move(*body));
    if (!arguments) {
        send_reply(request, refusal(500, arguments.error().message()));
        return;
    }

    auto id = next_call++;
    pending_requests.emplace(id, GObjectPtr<WebKitURISchemeRequest>::retain(request));
    Invoke invoke { std::move(call.command), std::move(*arguments), Window(window), window->label,
        scheme_responder(webview::app_from_impl(app), id) };
    route(app, invoke);
}

// The fallback channel. Only the bridge's relay in the top-level document can
// post here (page_relay.js): [key, call, origin]. A message without this
// launch's key is dropped before anything else of it is read, as on the scheme;
// the call is then read within its bounds and admitted by the rule of the scheme.
void Bridge::State::on_message(WindowHook& hook, JSCValue* value, WebKitScriptMessageReply* reply)
{
    auto app = this->app.lock();
    auto window = hook.window.lock();
    if (!app || !key || !window || window->destroyed) {
        webkit_script_message_reply_return_error_message(reply, "failed to acquire webview reference");
        return;
    }
    auto message_key = string_at(value, 0);
    if (!message_key || !key->matches(*message_key)) {
        webkit_script_message_reply_return_error_message(reply, "");
        return;
    }
    auto call = string_at(value, 1);
    auto origin = string_at(value, 2);
    if (!call || !origin) {
        webkit_script_message_reply_return_error_message(reply, "invalid IPC message: not a relayed call");
        return;
    }
    auto read = read_fallback_message(*key, *message_key, *call, *origin);
    call.reset();
    if (!read) {
        webkit_script_message_reply_return_error_message(reply, "");
        return;
    }
    if (!*read) {
        webkit_script_message_reply_return_error_message(reply, read->error().message().c_str());
        return;
    }
    auto& message = **read;

    auto id = next_call++;
    pending_messages.emplace(
        id, PendingMessage { MessageReply(reply), GObjectPtr<JSCContext>::retain(jsc_value_get_context(value)) });
    auto responder = message_responder(webview::app_from_impl(app), id);

    auto caller = url::URL::parse(message.origin);
    if (!caller || !admitted_from_document(*app, hook, message.command, *caller)) {
        responder.reject("Command " + message.command + " not allowed by ACL");
        return;
    }
    Invoke invoke { std::move(message.command), std::move(message.body), Window(window), window->label,
        std::move(responder) };
    route(app, invoke);
}

// Answers may come from any thread; the reply is made there and sent from the
// main thread. A call whose page has gone is still finished: the engine drops it.
Responder Bridge::State::scheme_responder(const App& app, std::uint64_t id)
{
    return Responder([weak = weak_from_this(), app, id](bool ok, InvokeResponse response) {
        auto reply = std::make_shared<const HttpReply>(answer_reply(ok, response));
        (void)app.run_on_main_thread([weak, id, reply] {
            if (auto state = weak.lock())
                state->finish_request(id, *reply);
        });
    });
}

Responder Bridge::State::message_responder(const App& app, std::uint64_t id)
{
    return Responder([weak = weak_from_this(), app, id](bool ok, InvokeResponse response) {
        auto text = std::make_shared<const std::string>(fallback_reply(ok, response));
        (void)app.run_on_main_thread([weak, id, text] {
            if (auto state = weak.lock())
                state->finish_message(id, *text);
        });
    });
}

void Bridge::State::finish_request(std::uint64_t id, const HttpReply& reply)
{
    auto pending = pending_requests.extract(id);
    if (!pending.empty())
        send_reply(pending.mapped().get(), reply);
}

void Bridge::State::finish_message(std::uint64_t id, const std::string& reply_text)
{
    auto pending = pending_messages.extract(id);
    if (pending.empty())
        return;
    auto& message = pending.mapped();
    auto value = GObjectPtr<JSCValue>::adopt(jsc_value_new_string(message.context.get(), reply_text.c_str()));
    webkit_script_message_reply_return_value(message.reply.get(), value.get());
}

// "plugin:<facility>|<command>" goes to the facility, anything else to the
// application's command handler. An admitted call that nobody takes fails with
// "Command {} not found", naming the facility's command alone for a facility.
void Bridge::State::route(const std::shared_ptr<App::Impl>& app_impl, Invoke& invoke)
{
    auto app = webview::app_from_impl(app_impl);
    auto name = parse_command_name(invoke.command);
    std::optional<std::string> facility;
    if (name.facility)
        facility = std::string(*name.facility);
    std::string command(name.command);
    bool taken = false;
    // Handlers run inside the engine's callback: nothing may escape them.
    try {
        if (!facility) {
            taken = app_impl->command_handler && app_impl->command_handler(invoke);
        } else if (*facility == "event" || *facility == "window") {
            std::optional<Result<nlohmann::json>> answer;
            if (*facility == "event")
                answer = run_event_command(app, command, invoke);
            else if (command == "start_dragging")
                answer = start_dragging(*invoke.window.impl());
            taken = answer.has_value();
            if (answer && *answer)
                invoke.responder.resolve(std::move(**answer));
            else if (answer)
                invoke.responder.reject(answer->error().message());
        } else {
            for (auto& candidate : app_impl->facilities) {
                if (candidate->name() == *facility) {
                    taken = candidate->handle_command(app, command, invoke);
                    break;
                }
            }
        }
    } catch (const std::exception& error) {
        invoke.responder.reject(std::string(error.what()));
        return;
    } catch (...) {
        invoke.responder.reject(std::string("the command failed"));
        return;
    }
    if (!taken)
        invoke.responder.reject("Command " + (facility ? command : invoke.command) + " not found");
}

// The event facility: pages listen to events by name, stop listening, and emit
// events of their own to every page or to one window's pages. std::nullopt for
// a command it does not have.
std::optional<Result<nlohmann::json>> Bridge::State::run_event_command(
    App& app, std::string_view command, const Invoke& invoke)
{
    using Answer = Result<nlohmann::json>;
    if (command == "listen") {
        auto event = event_name_argument(invoke, command);
        if (!event)
            return Answer(std::move(event).error());
        auto target = target_argument(invoke, command, false);
        if (!target)
            return Answer(std::move(target).error());
        auto handler = u32_argument(invoke, command, "handler");
        if (!handler)
            return Answer(std::move(handler).error());
        return Answer(
            listeners.listen(std::string(invoke.window.label()), std::move(*event), std::move(*target), *handler));
    }
    if (command == "unlisten") {
        auto event = event_name_argument(invoke, command);
        if (!event)
            return Answer(std::move(event).error());
        auto id = u32_argument(invoke, command, "eventId");
        if (!id)
            return Answer(std::move(id).error());
        listeners.unlisten(invoke.window.label(), *event, *id);
        return Answer(nullptr);
    }
    if (command == "emit" || command == "emit_to") {
        std::optional<std::string> target;
        if (command == "emit_to") {
            auto parsed = target_argument(invoke, command, true);
            if (!parsed)
                return Answer(std::move(parsed).error());
            target = std::move(*parsed);
        }
        auto event = event_name_argument(invoke, command);
        if (!event)
            return Answer(std::move(event).error());
        auto sent = target ? app.emit_to(*target, *event, payload_argument(invoke))
                           : app.emit(*event, payload_argument(invoke));
        if (!sent)
            return Answer(std::move(sent).error());
        return Answer(nullptr);
    }
    return std::nullopt;
}

// App::emit and App::emit_to end here, on the main thread: each window's pages
// get a script that runs their listening page functions.
void Bridge::State::emit_to_pages(
    const std::optional<std::string>& label, const std::string& event, const nlohmann::json& payload)
{
    auto app = this->app.lock();
    if (!app)
        return;
    std::vector<WindowImplPtr> windows;
    {
        std::lock_guard lock(app->windows_mutex);
        windows = app->windows;
    }
    for (auto& window : windows) {
        if (window->destroyed || (label && window->label != *label))
            continue;
        if (auto script = listeners.dispatch_script(window->label, event, label, payload)) {
            webkit_web_view_evaluate_javascript(window->webview.get(), script->data(),
                static_cast<gssize>(script->size()), nullptr, nullptr, nullptr, nullptr, nullptr);
        }
    }
}

// --- Bridge ---

Bridge::Bridge()
    : m_state(std::make_shared<State>())
{
}

Bridge::Bridge(InvokeKey key)
    : m_state(std::make_shared<State>())
{
    m_state->key = std::move(key);
}

Bridge::~Bridge() = default;

Result<void> Bridge::initialize(App& app, const nlohmann::json&)
{
    auto& state = *m_state;
    if (!state.key) {
        auto key = InvokeKey::generate();
        if (!key)
            return std::move(key).error();
        state.key = std::move(*key);
    }
    state.script = page_script(state.key->text());
    auto impl = app.impl();
    state.app = impl;

    if (auto& dev_url = impl->context.config.dev_url) {
        auto base = url::URL::parse(*dev_url);
        if (!base)
            return Error("the development server address is not a URL: " + base.error().message());
        state.frontend_base = std::move(*base);
    }

    // The "ipc" scheme: requested by the bridge's page script from pages of any
    // origin, so it is CORS-enabled, and secure so that https pages may fetch it.
    // Who may call what is decided per request (the key and the access table).
    auto* context = impl->web_context.get();
    std::string scheme(IPC_SCHEME);
    webkit_web_context_register_uri_scheme(context, scheme.c_str(), on_ipc_request, m_state.get(), nullptr);
    auto* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());

    impl->page_emitter = [weak = std::weak_ptr<State>(m_state)](const std::optional<std::string>& label,
                             const std::string& event, const nlohmann::json& payload) {
        if (auto state = weak.lock())
            state->emit_to_pages(label, event, payload);
    };
    return {};
}

void Bridge::on_window_created(App&, Window& window)
{
    auto& state = *m_state;
    auto impl = window.impl();
    auto* view = impl->webview.get();
    auto* content = webkit_web_view_get_user_content_manager(view);

    // The page script with the key: top-level document only, so that no frame,
    // of any origin, learns the key.
    auto* script = webkit_user_script_new(state.script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);

    // The fallback channel's handler exists only in the bridge's own script world,
    // where only the relay runs, in the top-level document: no page script and no
    // frame can post to it.
    std::string handler(FALLBACK_HANDLER);
    std::string world(FALLBACK_WORLD);
    auto relay = std::string(page_relay_script());
    auto* relay_script = webkit_user_script_new_for_world(relay.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world.c_str(), nullptr, nullptr);
    webkit_user_content_manager_add_script(content, relay_script);
    webkit_user_script_unref(relay_script);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, handler.c_str(), world.c_str());

    // Listeners are kept per window and forgotten when a new document commits. A
    // document restored from the back-forward cache runs no script again, so it
    // would keep believing that it listens and never hear an event. The
    // application's windows keep no such cache: going back loads the page anew,
    // and its scripts listen again.
    webkit_settings_set_enable_page_cache(webkit_web_view_get_settings(view), FALSE);
    auto& hook = *state.hooks.emplace_back(
        std::make_unique<State::WindowHook>(State::WindowHook { &state, impl, impl->label }));
    std::string signal = "script-message-with-reply-received::" + handler;
    state.connections.emplace_back(
        content, g_signal_connect(content, signal.c_str(), G_CALLBACK(on_script_message), &hook));
    state.connections.emplace_back(view, g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), &hook));

    window.on_window_event(
        [weak = std::weak_ptr<State>(m_state), label = impl->label](Window&, const webview::WindowEvent& event) {
            if (event.kind != webview::WindowEventKind::Destroyed)
                return;
            if (auto state = weak.lock())
                state->listeners.forget_window(label);
        });
}

} // namespace platform::bridge
