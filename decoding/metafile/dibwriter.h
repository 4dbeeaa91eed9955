#pragma once
// Device-independent bitmaps (DIBs) for metafile fixtures: the bitmap
// header (BITMAPINFOHEADER, 40 bytes) and the pixel rows, stored bottom row
// first, each padded to a multiple of 4 bytes.

#include <cstdint>
#include <vector>

struct Dib {
    std::vector<uint8_t> info;  // header and colour table
    std::vector<uint8_t> bits;  // pixel rows
    int width = 0;
    int height = 0;

    // Header and rows back to back, as a WMF record carries them.
    std::vector<uint8_t> packed() const;
};

// A 24-bit DIB; rgbTopDown holds width × height colours 0xRRGGBB, top row
// first. Missing colours are black.
Dib makeDib24(int width, int height, const std::vector<uint32_t>& rgbTopDown);

// An 8-bit DIB stored top row first (negative height): paletteRgb holds
// up to 256 colours 0xRRGGBB, indicesTopDown width × height entries.
Dib makeDib8TopDown(int width, int height, const std::vector<uint32_t>& paletteRgb,
                    const std::vector<uint8_t>& indicesTopDown);
