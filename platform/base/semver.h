#pragma once

// Semantic versions (semver.org 2.0.0): parsing and precedence.

#include "platform/base/result.h"

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

struct SemVer {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::string pre_release; // dot-separated identifiers, empty when none
    std::string build;       // build metadata, empty when none; ignored by precedence

    // Parses "MAJOR.MINOR.PATCH[-PRE][+BUILD]" strictly (no leading "v", no leading zeros).
    static Result<SemVer> parse(std::string_view text);

    std::string to_string() const;

    // Precedence of semver.org section 11; build metadata does not count.
    std::strong_ordering operator<=>(const SemVer& other) const;
    bool operator==(const SemVer& other) const { return (*this <=> other) == 0; }
};

} // namespace platform
