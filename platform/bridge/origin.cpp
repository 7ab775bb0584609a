/*
 * Works out where a call comes from: document_origin turns a document's address into the origin
 * the engine reports, and classify_origin sorts an address into Local or Remote for the access
 * table, using is_under to test against the frontend's base.
 */
#include "platform/bridge/origin.h"

#include "platform/bridge/ipc_request.h"
#include "platform/webview/assets.h"

namespace platform::bridge {

namespace {

bool is_under(const url::URL& address, const url::URL& base)
{
    // Scheme, host and port must all be equal; the path test is a plain prefix, so a base path
    // "/app" also covers "/application".
    if (address.scheme() != base.scheme() || address.host() != base.host() || address.port() != base.port())
        return false;
    return address.pathname().starts_with(base.pathname());
}

} // namespace

std::optional<url::URL> document_origin(const url::URL& address)
{
    std::string text;
    // App-asset addresses get a tuple origin rebuilt from scheme, host and port; a missing or
    // empty host gives no origin.
    if (address.scheme() == webview::app_asset_scheme) {
        auto host = address.host();
        if (!host || host->empty())
            return std::nullopt;
        text = std::string(address.scheme()) + "://" + std::string(*host);
        if (auto port = address.port())
            text += ":" + std::to_string(*port);
    } else {
        text = address.origin();
    }
    if (text == "null")
        return std::nullopt;
    auto origin = url::URL::parse(text);
    if (!origin)
        return std::nullopt;
    return std::move(*origin);
}

RequestOrigin classify_origin(const url::URL& address, const std::optional<url::URL>& frontend_base)
{
    auto scheme = address.scheme();
    if (scheme == webview::app_asset_scheme && address.host() == webview::app_asset_host)
        return RequestOrigin::local();
    if (frontend_base && is_under(address, *frontend_base))
        return RequestOrigin::local();
    // Reached, for example, by an app-asset address with another host: still Local.
    if (scheme == webview::app_asset_scheme || scheme == IPC_SCHEME)
        return RequestOrigin::local();
    return RequestOrigin::remote(address);
}

} // namespace platform::bridge
