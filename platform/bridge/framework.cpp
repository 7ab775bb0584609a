/*
 * Supplies an AppBuilder that already holds a newly constructed Bridge as an internal facility.
 */
#include "platform/bridge/framework.h"

#include "platform/bridge/bridge.h"

namespace platform::bridge {

webview::AppBuilder default_app_builder()
{
    webview::AppBuilder builder;
    builder.internal_facility(std::make_shared<Bridge>());
    return builder;
}

} // namespace platform::bridge
