// libFuzzer target for the single-instance message reader: a connection's bytes
// arrive in chunks of a size the first input byte picks, against a limit the
// second picks; the rest of the input is what the client sent. Also the client's
// encoder: any bytes as arguments give a message that reads back.

#include "platform/facilities/single_instance/message.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

using namespace platform::facilities::single_instance;

void check(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    std::size_t chunk = 1 + data[0];
    std::size_t limit = data[1] == 0xff ? max_message_size() : std::size_t(data[1]) * 64;
    std::string_view bytes(reinterpret_cast<const char*>(data + 2), size - 2);

    MessageReader reader(limit);
    bool within = true;
    for (std::size_t at = 0; at < bytes.size() && within; at += chunk)
        within = reader.append(bytes.substr(at, chunk));
    check(within == (bytes.size() <= limit));
    if (within) {
        auto message = reader.finish();
        check(message.has_value() == is_valid_utf8({ bytes.data(), bytes.size() }));
        // With the separator present, the reading is exact: writing it again
        // gives the same bytes.
        if (message && bytes.find(std::string_view("\0\0", 2)) != std::string_view::npos)
            check(encode_message(*message) == bytes);
    }

    // The arguments of a launch cannot hold 0x00; whatever else they hold, the
    // message is UTF-8 and reads back with as many arguments.
    Message launch;
    std::size_t start = 0;
    for (;;) {
        auto end = bytes.find('\0', start);
        launch.arguments.emplace_back(bytes.substr(start, end == std::string_view::npos ? end : end - start));
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    auto encoded = encode_message(launch);
    auto decoded = decode_message(encoded);
    check(decoded.has_value());
    check(decoded->arguments.size() == launch.arguments.size());
    return 0;
}
