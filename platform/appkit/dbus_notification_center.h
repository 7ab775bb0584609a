#pragma once

// Private to platform/: what the tests of the notification centres need to know
// about the D-Bus sources behind them.

#include <cstddef>

namespace platform::appkit::detail {

// How many signal sources of the registered observers are still being set up
// (bus connection, session look-up, first owner look-up; the session's source again
// from each appearance of logind until its session is subscribed to). Once a
// source is set up,
// its bus filters by our match rule and its owner is known, so a signal sent from
// then on is delivered or refused by the rules alone. Main thread.
std::size_t pending_sources();

} // namespace platform::appkit::detail
