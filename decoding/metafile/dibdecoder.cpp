/*
 * Turns a packed bitmap into a QImage whose top row comes first. decodeDib works from front to
 * back: it checks the header, moves an offset past the masks and the colour table, makes sure the
 * rows are all there, and only then allocates the image and fills it. Pixels of up to 8 bits are
 * looked up in the palette, 24-bit ones are copied byte by byte, and 16 and 32-bit ones go through
 * one Channel per colour.
 */
#include "dibdecoder.h"

#include "lebytes.h"

#include <array>
#include <bit>
#include <cstdlib>

namespace {

// More than any picture element needs, and the most the renderer's size
// limit lets a bitmap be drawn at anyway.
constexpr int64_t MaxPixels = int64_t(1) << 26;

constexpr uint32_t BI_RGB = 0;
constexpr uint32_t BI_BITFIELDS = 3;

// One colour channel's mask: where it sits, and how to stretch it to 8 bits.
struct Channel {
    uint32_t mask = 0;
    int shift = 0;
    int bits = 0;

    explicit Channel(uint32_t m) : mask(m)
    {
        // A zero mask keeps shift and bits at 0; countr_zero would give 32, and shifting a 32-bit
        // value that far is undefined.
        if (mask != 0) {
            shift = std::countr_zero(mask);
            bits = std::popcount(mask);
        }
    }
    uint8_t of(uint32_t pixel) const
    {
        // Without this a channel with no mask would divide by a maximum of 0.
        if (bits == 0)
            return 0;
        const uint32_t value = (pixel & mask) >> shift;
        const uint32_t maximum = bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1;
        // Scales the largest value to 255: with 5 bits, 31 gives 255 and 16 gives 131. The product
        // is 64 bits wide because a wide mask would overflow 32.
        return uint8_t(uint64_t(value) * 255 / maximum);
    }
};

}  // namespace

std::optional<DecodedDib> decodeDib(std::span<const uint8_t> dib)
{
    using namespace lebytes;
    const auto headerBytes = u32(dib, 0);
    if (!headerBytes)
        return std::nullopt;
    const bool core = *headerBytes == 12;
    if (!core && (*headerBytes < 40 || *headerBytes > dib.size()))
        return std::nullopt;
    const auto width = core ? std::optional<int64_t>(u16(dib, 4)) : std::optional<int64_t>(i32(dib, 4));
    const auto height = core ? std::optional<int64_t>(u16(dib, 6)) : std::optional<int64_t>(i32(dib, 8));
    const auto bitCount = u16(dib, core ? 10 : 14);
    const uint32_t compression = core ? BI_RGB : u32(dib, 16).value_or(~0u);
    const uint64_t colorsUsed = core ? 0 : u32(dib, 32).value_or(0);
    if (!width || !height || !bitCount || *width <= 0 || *height == 0)
        return std::nullopt;
    const int64_t rows = std::abs(*height);
    const int bits = *bitCount;
    // Neither factor exceeds 2^31, so the product cannot overflow 64 bits.
    if (*width * rows > MaxPixels || (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32))
        return std::nullopt;
    if (compression != BI_RGB && !(compression == BI_BITFIELDS && (bits == 16 || bits == 32)))
        return std::nullopt;

    // The colour table, and for bit fields the three masks before it.
    std::size_t offset = *headerBytes;
    uint32_t masks[3] = {0x7C00, 0x03E0, 0x001F};  // 16 bits: 5-5-5
    if (bits == 32)
        masks[0] = 0xFF0000, masks[1] = 0xFF00, masks[2] = 0xFF;
    if (compression == BI_BITFIELDS) {
        const std::size_t at = *headerBytes == 40 ? offset : 40;  // longer headers hold them
        for (int i = 0; i < 3; ++i) {
            const auto mask = u32(dib, at + 4 * std::size_t(i));
            if (!mask)
                return std::nullopt;
            masks[i] = *mask;
        }
        // Masks after a 40-byte header take 12 bytes of their own; a longer header already counts
        // them in its size.
        if (*headerBytes == 40)
            offset += 12;
    }
    const uint64_t tableLimit = bits <= 8 ? (uint64_t(1) << bits) : 0;
    if (bits <= 8 && colorsUsed > tableLimit)
        return std::nullopt;
    // A count of 0 means a full table: 16 entries at 4 bits, 256 at 8.
    const uint64_t colors = (bits <= 8 && colorsUsed == 0) ? tableLimit : colorsUsed;
    const std::size_t entryBytes = core ? 3 : 4;
    if (!fits(dib, offset, colors * entryBytes))
        return std::nullopt;
    // Zero-filled, so a pixel whose index lies past the stored colours comes out black.
    std::array<QRgb, 256> palette{};
    for (uint64_t i = 0; i < colors && i < palette.size(); ++i) {
        const std::size_t at = offset + std::size_t(i) * entryBytes;
        palette[i] = qRgb(dib[at + 2], dib[at + 1], dib[at]);
    }
    offset += std::size_t(colors * entryBytes);

    // Rows are padded to 4 bytes: 5 pixels of 24 bits are 120 bits, which become 16 bytes.
    const std::size_t rowBytes = std::size_t((*width * bits + 31) / 32 * 4);
    // The pixel loop reads without bounds checks and relies on this one.
    if (!fits(dib, offset, rowBytes * std::size_t(rows)))
        return std::nullopt;
    QImage image(int(*width), int(rows), QImage::Format_RGB32);
    if (image.isNull())
        return std::nullopt;
    const Channel red(masks[0]), green(masks[1]), blue(masks[2]);
    const bool bottomUp = *height > 0;
    for (int64_t row = 0; row < rows; ++row) {
        const uint8_t* line = dib.data() + offset + std::size_t(row) * rowBytes;
        auto* out = reinterpret_cast<QRgb*>(image.scanLine(int(bottomUp ? rows - 1 - row : row)));
        for (int64_t x = 0; x < *width; ++x) {
            switch (bits) {
            // The leftmost pixel is the top bit: x = 10 reads byte 1, shifted right by 5.
            case 1: out[x] = palette[(line[x / 8] >> (7 - x % 8)) & 1]; break;
            case 4: out[x] = palette[(line[x / 2] >> (x % 2 ? 0 : 4)) & 0xF]; break;
            case 8: out[x] = palette[line[x]]; break;
            case 24: out[x] = qRgb(line[x * 3 + 2], line[x * 3 + 1], line[x * 3]); break;
            default: {
                const uint8_t* p = line + x * (bits / 8);
                // The fourth byte is widened before its shift, which could otherwise reach the
                // sign bit of an int.
                const uint32_t pixel = bits == 16 ? uint32_t(p[0] | (p[1] << 8))
                                                  : uint32_t(p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24));
                out[x] = qRgb(red.of(pixel), green.of(pixel), blue.of(pixel));
            }
            }
        }
    }
    return DecodedDib{image.convertToFormat(QImage::Format_ARGB32_Premultiplied), bottomUp};
}
