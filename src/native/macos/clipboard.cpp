#include "native/macos/clipboard.h"

#include "platform/appkit/pasteboard.h"

namespace native::macos::clipboard {

namespace appkit = platform::appkit;

std::int64_t copy_concealed(std::string_view text)
{
    auto pasteboard = appkit::Pasteboard::general();
    pasteboard.clear_contents();
    // Whether the writes took is not asked: the count read afterwards tells what
    // the clear will compare against.
    (void)pasteboard.set_string(text, appkit::pasteboard_type_string);
    (void)pasteboard.set_string("", concealed_type);
    return pasteboard.change_count();
}

platform::runtime::Task<void> clear_secret(platform::webview::App app, std::int64_t change_count, std::uint64_t seconds)
{
    co_await platform::runtime::sleep_for(clear_delay(seconds));
    // The comparison and the clear run in one main-thread step, so nothing of ours
    // can write in between.
    (void)app.run_on_main_thread([change_count] {
        auto pasteboard = appkit::Pasteboard::general();
        if (pasteboard.change_count() == change_count)
            pasteboard.clear_contents();
    });
}

} // namespace native::macos::clipboard
