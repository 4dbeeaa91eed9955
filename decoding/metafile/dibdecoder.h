#pragma once
// Decodes the device-independent bitmaps (DIBs) that WMF records carry: a
// bitmap header (the 12-byte core form or the 40-byte form and its longer
// successors), a colour table, then the rows. Uncompressed bitmaps of 1, 4,
// 8, 16, 24 or 32 bits a pixel only; anything else, or rows cut short, is
// refused rather than shown with pixels that were never there. Written
// here rather than left to Qt's BMP reader, which leaves the rows it could
// not read as whatever memory held.

#include <QImage>

#include <cstdint>
#include <optional>
#include <span>

struct DecodedDib {
    QImage image;          // opaque, ARGB32 premultiplied, top row first
    bool bottomUp = true;  // stored bottom row first: a source y counts from the bottom
};

std::optional<DecodedDib> decodeDib(std::span<const uint8_t> dib);
