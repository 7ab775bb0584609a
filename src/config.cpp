/*
 * Decides, for a parsed URL, whether a window loads it, hands it to the system's handler, or
 * refuses it. navigation tests in a fixed order: the app's asset scheme or asset host, then tel
 * and mailto, then blob, data and about, then http(s) pages of the web application or checkout
 * providers. Any other http(s) page goes out, and every other scheme is blocked. frame_policy
 * judges frames by scheme alone, so any http(s) frame loads.
 */
#include "config.h"

#include "manifest/settings.h"
#include "platform/webview/assets.h"

#include <string_view>

namespace config {

namespace {

using platform::url::URL;

// The host is the domain itself or ends with "." and the domain: a host that
// merely ends with the same letters is another domain.
bool is_domain_or_subdomain(std::string_view host, std::string_view domain)
{
    if (host == domain)
        return true;
    // The letter before the suffix must be a dot. For domain "example.com", host "pay.example.com"
    // has '.' at index 15-11-1=3 and matches, while "myexample.com" has 'y' at index 1 and fails.
    return host.size() > domain.size() && host.ends_with(domain) && host[host.size() - domain.size() - 1] == '.';
}

bool is_http(std::string_view scheme) { return scheme == "http" || scheme == "https"; }

} // namespace

Navigation navigation(const URL& url)
{
    auto scheme = url.scheme();
    // Checked first, so the embedded pages stay in-app before any other rule can send them out or
    // block them.
    if (scheme == platform::webview::app_asset_scheme)
        return Navigation::InApp;
    if (is_http(scheme) && url.host() == platform::webview::app_asset_http_host)
        return Navigation::InApp;
    if (scheme == "tel" || scheme == "mailto")
        return Navigation::External;
    if (scheme == "blob" || scheme == "data" || scheme == "about")
        return Navigation::InApp;
    if (is_http(scheme)) {
        if (is_kestrafel(url) || is_checkout(url))
            return Navigation::InApp;
        return Navigation::External;
    }
    return Navigation::Blocked;
}

Navigation frame_policy(const URL& url)
{
    auto scheme = url.scheme();
    if (is_http(scheme) || scheme == "blob" || scheme == "data" || scheme == "about"
        || scheme == platform::webview::app_asset_scheme)
        return Navigation::InApp;
    if (scheme == "tel" || scheme == "mailto")
        return Navigation::External;
    return Navigation::Blocked;
}

bool is_checkout(const URL& url)
{
    if (url.scheme() != "https")
        return false;
    auto host = url.host();
    if (!host)
        return false;
    for (auto domain : manifest::checkout_domains)
        if (is_domain_or_subdomain(*host, domain))
            return true;
    return false;
}

bool is_kestrafel(const URL& url)
{
    // An exact origin match admits the configured origin whatever its scheme or port; otherwise
    // only https on the host or a sub-domain passes.
    if (url.origin() == manifest::web_origin)
        return true;
    auto host = url.host();
    return url.scheme() == "https" && host && is_domain_or_subdomain(*host, manifest::web_host);
}

} // namespace config
