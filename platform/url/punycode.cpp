#include "platform/url/punycode.h"

#include <cstdint>
#include <limits>

namespace platform::url::punycode {

namespace {

// RFC 3492 §5, the parameter values for Punycode.
constexpr std::uint32_t BASE = 36;
constexpr std::uint32_t TMIN = 1;
constexpr std::uint32_t TMAX = 26;
constexpr std::uint32_t SKEW = 38;
constexpr std::uint32_t DAMP = 700;
constexpr std::uint32_t INITIAL_BIAS = 72;
constexpr std::uint32_t INITIAL_N = 0x80;
constexpr std::uint32_t MAX = std::numeric_limits<std::uint32_t>::max();

std::optional<std::uint32_t> decode_digit(char c)
{
    if (c >= '0' && c <= '9')
        return static_cast<std::uint32_t>(c - '0' + 26);
    if (c >= 'a' && c <= 'z')
        return static_cast<std::uint32_t>(c - 'a');
    if (c >= 'A' && c <= 'Z')
        return static_cast<std::uint32_t>(c - 'A');
    return std::nullopt;
}

// RFC 3492 §6.1, bias adaptation.
std::uint32_t adapt(std::uint32_t delta, std::uint32_t num_points, bool first_time)
{
    delta = first_time ? delta / DAMP : delta / 2;
    delta += delta / num_points;
    std::uint32_t k = 0;
    while (delta > ((BASE - TMIN) * TMAX) / 2) {
        delta /= BASE - TMIN;
        k += BASE;
    }
    return k + (BASE - TMIN + 1) * delta / (delta + SKEW);
}

} // namespace

// RFC 3492 §6.2, the decoding procedure.
std::optional<std::u32string> decode(std::string_view input)
{
    std::u32string output;
    // Let b be the number of input code points before the last delimiter, or 0 if
    // there is none, then copy the first b code points to the output.
    auto delimiter = input.rfind('-');
    std::size_t b = delimiter == std::string_view::npos ? 0 : delimiter;
    for (std::size_t j = 0; j < b; ++j) {
        auto c = static_cast<unsigned char>(input[j]);
        if (c >= 0x80)
            return std::nullopt;
        output.push_back(c);
    }
    std::uint32_t n = INITIAL_N;
    std::uint32_t i = 0;
    std::uint32_t bias = INITIAL_BIAS;
    for (std::size_t in = b > 0 ? b + 1 : 0; in < input.size();) {
        std::uint32_t old_i = i;
        std::uint32_t w = 1;
        for (std::uint32_t k = BASE;; k += BASE) {
            if (in >= input.size())
                return std::nullopt;
            auto digit = decode_digit(input[in++]);
            if (!digit)
                return std::nullopt;
            if (*digit > (MAX - i) / w)
                return std::nullopt;
            i += *digit * w;
            std::uint32_t t = k <= bias ? TMIN : k >= bias + TMAX ? TMAX : k - bias;
            if (*digit < t)
                break;
            if (w > MAX / (BASE - t))
                return std::nullopt;
            w *= BASE - t;
        }
        auto length = static_cast<std::uint32_t>(output.size() + 1);
        bias = adapt(i - old_i, length, old_i == 0);
        if (i / length > MAX - n)
            return std::nullopt;
        n += i / length;
        i %= length;
        // A decoded value must be a Unicode scalar value beyond the basic range.
        if (n < INITIAL_N || n > 0x10FFFF || (n >= 0xD800 && n <= 0xDFFF))
            return std::nullopt;
        output.insert(output.begin() + i, static_cast<char32_t>(n));
        ++i;
    }
    return output;
}

} // namespace platform::url::punycode
