// The app-asset scheme on WebKitGTK: requests for kestrafel-app://localhost/...
// are answered in the UI process from the embedded assets of the application's
// context. Only the application's own web views load it (they share its web
// context); the pages it serves are a secure context and may fetch across origins.

#include "platform/webview/webkit_scheme.h"

#include "platform/webview/asset_key.h"
#include "platform/webview/assets.h"

#include <libsoup/soup.h>
#include <string>

namespace platform::webview {

namespace {

constexpr const char* registered_key = "kestrafel-app-asset-scheme";

// The scheme handler runs on the main thread. The web context that calls it is
// owned by App::Impl, so `data` outlives every call.
void on_app_asset_request(WebKitURISchemeRequest* request, gpointer data) noexcept
{
    auto* app = static_cast<App::Impl*>(data);
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    auto key = asset_key(uri ? uri : "");
    std::optional<FoundAsset> found;
    if (app->context.assets)
        found = find_asset(*app->context.assets, key);
    if (!found) {
        GUniquePtr<GError> error(g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "asset not found: %s", key.c_str()));
        webkit_uri_scheme_request_finish_error(request, error.get());
        return;
    }

    auto content_type = content_type_for(*found);
    auto& bytes = found->asset.bytes;
    GUniquePtr<GBytes> body(g_bytes_new(bytes.data(), bytes.size()));
    auto stream = GObjectPtr<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(body.get()));
    auto response = GObjectPtr<WebKitURISchemeResponse>::adopt(
        webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(bytes.size())));
    webkit_uri_scheme_response_set_status(response.get(), 200, "OK");
    webkit_uri_scheme_response_set_content_type(response.get(), content_type.c_str());
    // The content type also goes into the headers: the page sees the response's
    // headers (fetch, XMLHttpRequest), not the type set on the response object.
    auto* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", content_type.c_str());
    soup_message_headers_append(headers, "Content-Length", std::to_string(bytes.size()).c_str());
    webkit_uri_scheme_response_set_http_headers(response.get(), headers); // takes the headers over
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

} // namespace

void ensure_app_asset_scheme(App::Impl& app)
{
    auto* context = app.web_context.get();
    if (!context || g_object_get_data(G_OBJECT(context), registered_key))
        return;
    g_object_set_data(G_OBJECT(context), registered_key, GINT_TO_POINTER(1));
    std::string scheme(app_asset_scheme);
    webkit_web_context_register_uri_scheme(context, scheme.c_str(), on_app_asset_request, &app, nullptr);
    auto* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

} // namespace platform::webview
