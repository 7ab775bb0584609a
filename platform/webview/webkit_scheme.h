#pragma once

// Private to platform/: the app-asset scheme on the application's web context.

#include "platform/webview/app_impl.h"

namespace platform::webview {

// Registers the app-asset scheme on the application's web context, once; later
// calls do nothing. Main thread, before the first web view loads a page.
void ensure_app_asset_scheme(App::Impl&);

} // namespace platform::webview
