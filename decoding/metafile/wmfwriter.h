#pragma once
// Builds WMF bytes record by record: the fixtures of the tests and the
// sample pictures. Coordinates are logical units, colours 0x00BBGGRR
// (gdi::colorRef). bytes() closes the picture with an end record and fills
// in the header's sizes and object count, so any sequence of calls gives a
// file the player accepts.

#include "dibwriter.h"

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

class WmfWriter {
public:
    // A picture with a placeable header: the frame in logical units and
    // how many of them make an inch.
    static WmfWriter placeable(int16_t left, int16_t top, int16_t right, int16_t bottom, uint16_t unitsPerInch);
    // A picture without one: its size comes from SETMAPMODE/SETWINDOWEXT.
    static WmfWriter plain();

    WmfWriter& setMapMode(uint16_t mode);
    WmfWriter& setWindowOrg(int16_t x, int16_t y);
    WmfWriter& setWindowExt(int16_t x, int16_t y);
    WmfWriter& setBkMode(uint16_t mode);
    WmfWriter& setTextColor(uint32_t colorRef);
    WmfWriter& setTextAlign(uint16_t align);

    // Each new object takes the lowest free slot of the object table, as
    // the player assigns them; the slot is what selectObject takes.
    uint16_t createPen(uint16_t style, int16_t width, uint32_t colorRef);
    uint16_t createBrush(uint16_t style, uint32_t colorRef, uint16_t hatch = 0);
    // A brush tiling the bitmap (DIBCREATEPATTERNBRUSH).
    uint16_t createPatternBrush(const Dib& pattern);
    // faceName and the text drawn with the font are bytes in its character
    // set: Big5 for gdi::CHINESEBIG5_CHARSET, Windows-1252 for ANSI.
    uint16_t createFont(int16_t height, uint8_t charSet, std::string_view faceName, uint16_t weight = 400);
    WmfWriter& selectObject(uint16_t slot);
    WmfWriter& deleteObject(uint16_t slot);

    WmfWriter& rectangle(int16_t left, int16_t top, int16_t right, int16_t bottom);
    WmfWriter& ellipse(int16_t left, int16_t top, int16_t right, int16_t bottom);
    WmfWriter& polygon(const std::vector<std::pair<int16_t, int16_t>>& points);
    WmfWriter& textOut(int16_t x, int16_t y, std::string_view text);
    // Text with the advance after each byte given, no clipping rectangle.
    WmfWriter& extTextOut(int16_t x, int16_t y, std::string_view text, const std::vector<int16_t>& advances);
    // The whole bitmap stretched over the destination rectangle.
    WmfWriter& stretchDib(int16_t x, int16_t y, int16_t width, int16_t height, const Dib& dib);

    // Raster operations: the mode lines and fills mix with the page by
    // (R2_*), the whole bitmap stretched over the destination by a
    // ternary raster operation (its full code), a fill of a rectangle by
    // one (PATBLT: the brush and the destination only).
    WmfWriter& setRop2(uint16_t mode);
    WmfWriter& stretchDib(int16_t x, int16_t y, int16_t width, int16_t height, const Dib& dib, uint32_t rop);
    WmfWriter& patBlt(int16_t x, int16_t y, int16_t width, int16_t height, uint32_t rop);

    // Text with its options (ETO_OPAQUE, ETO_CLIPPED) and rectangle, the
    // current position, a font of a given average width (0: the font's own).
    WmfWriter& setBkColor(uint32_t colorRef);
    WmfWriter& moveTo(int16_t x, int16_t y);
    WmfWriter& extTextOut(int16_t x, int16_t y, uint16_t options, int16_t left, int16_t top, int16_t right,
                          int16_t bottom, std::string_view text, const std::vector<int16_t>& advances = {});
    uint16_t createFontSized(int16_t height, int16_t width, uint8_t charSet, std::string_view faceName,
                             uint16_t weight);

    // Any record: a function and its parameters, as stored.
    WmfWriter& record(uint16_t function, const std::vector<uint16_t>& parameters);

    std::vector<uint8_t> bytes() const;

private:
    WmfWriter() = default;
    uint16_t takeSlot();
    WmfWriter& recordWithBytes(uint16_t function, const std::vector<uint16_t>& parameters,
                               const std::vector<uint8_t>& tail, const std::vector<uint16_t>& after = {});

    std::vector<uint8_t> placeable_;  // empty for a plain picture
    std::vector<uint8_t> records_;
    uint32_t maxRecordWords_ = 3;
    std::vector<bool> slotsInUse_;
};
