/*
 * Builds uncompressed bitmaps in memory from plain arrays of colours or palette indices. Both
 * makers write the same 40-byte header field by field into info, then size bits with zeros and
 * copy the pixels in row by row. They differ in row order and in the palette that the 8-bit form
 * adds to info. Dib::packed joins the two parts into the layout decodeDib reads.
 */
#include "dibwriter.h"

#include "lebytes.h"

// Returns a copy and leaves the Dib as it is. A 2 × 2 bitmap from makeDib24 gives 40 header bytes
// and two rows of 8, 56 in all.
std::vector<uint8_t> Dib::packed() const
{
    std::vector<uint8_t> out = info;
    out.insert(out.end(), bits.begin(), bits.end());
    return out;
}

Dib makeDib24(int width, int height, const std::vector<uint32_t>& rgbTopDown)
{
    Dib dib;
    dib.width = width;
    dib.height = height;
    // Rounds up to a multiple of 4: a width of 5 needs 15 bytes and gets 16. Width and height must
    // not be negative, as they are cast to size_t.
    const std::size_t rowBytes = (std::size_t(width) * 3 + 3) / 4 * 4;

    lebytes::putU32(dib.info, 40);                 // header size
    lebytes::putU32(dib.info, uint32_t(width));
    lebytes::putU32(dib.info, uint32_t(height));   // positive: bottom row first
    lebytes::putU16(dib.info, 1);                  // planes
    lebytes::putU16(dib.info, 24);                 // bits per pixel
    lebytes::putU32(dib.info, 0);                  // uncompressed
    lebytes::putU32(dib.info, uint32_t(rowBytes * std::size_t(height)));
    lebytes::putU32(dib.info, 2835);               // 72 dpi, in pixels per metre
    lebytes::putU32(dib.info, 2835);
    lebytes::putU32(dib.info, 0);                  // no colour table
    lebytes::putU32(dib.info, 0);

    dib.bits.assign(rowBytes * std::size_t(height), 0);
    for (int row = 0; row < height; ++row) {
        // The top row goes last in memory, matching the positive height in the header.
        uint8_t* line = dib.bits.data() + std::size_t(height - 1 - row) * rowBytes;
        for (int column = 0; column < width; ++column) {
            const std::size_t index = std::size_t(row) * std::size_t(width) + std::size_t(column);
            const uint32_t rgb = index < rgbTopDown.size() ? rgbTopDown[index] : 0;
            line[column * 3] = uint8_t(rgb);            // blue
            line[column * 3 + 1] = uint8_t(rgb >> 8);   // green
            line[column * 3 + 2] = uint8_t(rgb >> 16);  // red
        }
    }
    return dib;
}

Dib makeDib8TopDown(int width, int height, const std::vector<uint32_t>& paletteRgb,
                    const std::vector<uint8_t>& indicesTopDown)
{
    Dib dib;
    dib.width = width;
    dib.height = height;
    // One byte a pixel, so a width of 5 gives rows of 8 bytes, the last 3 left at zero.
    const std::size_t rowBytes = (std::size_t(width) + 3) / 4 * 4;

    lebytes::putU32(dib.info, 40);
    lebytes::putU32(dib.info, uint32_t(width));
    lebytes::putU32(dib.info, uint32_t(-height));  // negative: top row first
    lebytes::putU16(dib.info, 1);
    lebytes::putU16(dib.info, 8);
    lebytes::putU32(dib.info, 0);
    lebytes::putU32(dib.info, uint32_t(rowBytes * std::size_t(height)));
    lebytes::putU32(dib.info, 2835);
    lebytes::putU32(dib.info, 2835);
    lebytes::putU32(dib.info, uint32_t(paletteRgb.size()));  // colours used
    lebytes::putU32(dib.info, 0);
    for (const uint32_t rgb : paletteRgb)
        lebytes::putU32(dib.info, rgb & 0xFFFFFF);  // blue, green, red, 0

    dib.bits.assign(rowBytes * std::size_t(height), 0);
    for (int row = 0; row < height; ++row) {
        for (int column = 0; column < width; ++column) {
            const std::size_t index = std::size_t(row) * std::size_t(width) + std::size_t(column);
            // Rows keep their order here because the height is negative; missing indices become
            // palette entry 0.
            dib.bits[std::size_t(row) * rowBytes + std::size_t(column)] =
                index < indicesTopDown.size() ? indicesTopDown[index] : 0;
        }
    }
    return dib;
}
