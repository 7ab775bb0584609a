/*
 * Writes the invoke key over the first placeholder in the page script's source; a source without
 * the placeholder is returned unchanged, and the relay source is returned without any key.
 */
#include "platform/bridge/page_script.h"

#include "platform/bridge/page_script_source.h"

namespace platform::bridge {

std::string page_script(std::string_view invoke_key)
{
    constexpr std::string_view placeholder = "__KESTRAFEL_INVOKE_KEY__";
    std::string script(PAGE_SCRIPT_SOURCE);
    if (auto at = script.find(placeholder); at != std::string::npos)
        script.replace(at, placeholder.size(), invoke_key);
    return script;
}

std::string_view page_relay_script() { return PAGE_RELAY_SOURCE; }

} // namespace platform::bridge
