// Brotli expansion through libbrotlidec's streaming decoder, so that the output
// size need not be known in advance.

#include "platform/webview/brotli.h"

#include <brotli/decode.h>

#include <memory>

namespace platform::webview {

namespace {

struct DecoderDeleter {
    void operator()(BrotliDecoderState* state) const noexcept { BrotliDecoderDestroyInstance(state); }
};

} // namespace

std::optional<std::vector<std::uint8_t>> brotli_decompress(std::span<const std::uint8_t> compressed)
{
    std::unique_ptr<BrotliDecoderState, DecoderDeleter> state(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
    if (!state)
        return std::nullopt;
    std::vector<std::uint8_t> out;
    std::size_t available_in = compressed.size();
    const std::uint8_t* next_in = compressed.data();
    for (;;) {
        std::uint8_t chunk[16384];
        std::size_t available_out = sizeof chunk;
        std::uint8_t* next_out = chunk;
        auto result
            = BrotliDecoderDecompressStream(state.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
        out.insert(out.end(), chunk, next_out);
        switch (result) {
        case BROTLI_DECODER_RESULT_SUCCESS:
            // Trailing bytes after the stream's end mean the data is not one stream.
            if (available_in != 0)
                return std::nullopt;
            return out;
        case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
            continue;
        case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
        case BROTLI_DECODER_RESULT_ERROR:
            return std::nullopt;
        }
    }
}

} // namespace platform::webview
