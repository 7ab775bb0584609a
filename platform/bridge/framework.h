#pragma once

// The application builder with the web-view framework's defaults.

#include "platform/webview/app.h"

namespace platform::bridge {

// An AppBuilder with the framework's own facilities already added: the page
// command bridge (with the event facility and the window facility's
// start_dragging), initialised before every facility the application registers.
webview::AppBuilder default_app_builder();

} // namespace platform::bridge
