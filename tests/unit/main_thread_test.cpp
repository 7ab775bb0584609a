#include "platform/base/main_thread.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

// Stands for any function of the platform that must run on the main thread
// (unused where release builds skip its test).
[[maybe_unused]] void touch_the_toolkit() { platform::assert_main_thread(); }

} // namespace

TEST(MainThread, IsTheThreadThatSetItAndNoOther)
{
    platform::set_main_thread();
    EXPECT_TRUE(platform::is_main_thread());
    bool elsewhere = true;
    std::thread([&] { elsewhere = platform::is_main_thread(); }).join();
    EXPECT_FALSE(elsewhere);
}

TEST(MainThreadDeathTest, DebugBuildEndsACallFromAnotherThreadNamingTheFunction)
{
#ifdef NDEBUG
    GTEST_SKIP() << "release builds leave the check out";
#else
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    platform::set_main_thread();
    touch_the_toolkit();
    EXPECT_DEATH(std::thread(touch_the_toolkit).join(),
        "main_thread_test\\.cpp:[0-9]+: touch_the_toolkit runs on the main thread only, but was called on another "
        "thread\\.");
#endif
}
