#pragma once
// Builds EMF bytes record by record: the fixtures of the tests and the
// sample pictures. Coordinates are logical units (device pixels of the
// reference device until a mapping mode says otherwise), colours 0x00BBGGRR
// (gdi::colorRef), text UTF-16. bytes() closes the picture with an end
// record and fills in the header's sizes and handle count.

#include "dibwriter.h"

#include <array>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

class EmfWriter {
public:
    struct Rect {
        int32_t left = 0;
        int32_t top = 0;
        int32_t right = 0;
        int32_t bottom = 0;
    };
    struct Size {
        int32_t cx = 0;
        int32_t cy = 0;
    };

    // bounds: the drawn area in reference-device pixels; frame: the
    // picture's frame in 0.01 mm (both inclusive, as the format stores
    // them); the reference device's size in pixels and in millimetres.
    EmfWriter(Rect bounds, Rect frame, Size devicePixels = {1000, 1000}, Size deviceMillimeters = {250, 250});

    EmfWriter& setMapMode(uint32_t mode);
    EmfWriter& setWindowOrg(int32_t x, int32_t y);
    EmfWriter& setWindowExt(int32_t cx, int32_t cy);
    EmfWriter& setViewportOrg(int32_t x, int32_t y);
    EmfWriter& setViewportExt(int32_t cx, int32_t cy);
    EmfWriter& setBkMode(uint32_t mode);
    EmfWriter& setTextColor(uint32_t colorRef);

    // Handles are the lowest free index from 1 (0 stands for the picture
    // itself); selectObject and deleteObject take them.
    // A geometric pen (EXTCREATEPEN).
    uint32_t createPen(uint32_t style, uint32_t width, uint32_t colorRef);
    uint32_t createBrush(uint32_t style, uint32_t colorRef, uint32_t hatch = 0);
    // A plain pen (CREATEPEN): its width counts in logical units too.
    uint32_t createPlainPen(uint32_t style, int32_t width, uint32_t colorRef);
    // A brush tiling the bitmap (CREATEDIBPATTERNBRUSHPT).
    uint32_t createPatternBrush(const Dib& pattern);
    // escapement: tenths of a degree, counter-clockwise.
    uint32_t createFont(int32_t height, std::u16string_view faceName, int32_t weight = 400, uint8_t charSet = 1,
                        int32_t escapement = 0);
    EmfWriter& selectObject(uint32_t handle);
    EmfWriter& deleteObject(uint32_t handle);

    EmfWriter& setTextAlign(uint32_t align);
    // eM11, eM12, eM21, eM22, eDx, eDy.
    EmfWriter& setWorldTransform(const std::array<float, 6>& xform);
    EmfWriter& excludeClipRect(Rect box);
    EmfWriter& moveTo(int32_t x, int32_t y);
    EmfWriter& lineTo(int32_t x, int32_t y);
    // An arc of the ellipse in box from the ray through start to the ray
    // through end, joined by a line to the current position.
    EmfWriter& arcTo(Rect box, int32_t startX, int32_t startY, int32_t endX, int32_t endY);
    EmfWriter& beginPath();
    EmfWriter& endPath();
    EmfWriter& strokePath();

    EmfWriter& rectangle(Rect box);
    EmfWriter& ellipse(Rect box);
    EmfWriter& polygon(const std::vector<std::pair<int16_t, int16_t>>& points);
    // advances: one per character in logical units; none leaves the
    // spacing to the font (all zero, as some writers store it).
    EmfWriter& textOut(int32_t x, int32_t y, std::u16string_view text, const std::vector<int32_t>& advances = {});
    // The whole bitmap stretched over the destination rectangle.
    EmfWriter& stretchDib(int32_t x, int32_t y, int32_t width, int32_t height, const Dib& dib);

    // Raster operations: the mode lines and fills mix with the page by
    // (R2_*), the whole bitmap stretched over the destination by a
    // ternary raster operation (its full code), a blit without a bitmap
    // (the brush and the destination only).
    EmfWriter& setRop2(uint32_t mode);
    EmfWriter& stretchDib(int32_t x, int32_t y, int32_t width, int32_t height, const Dib& dib, uint32_t rop);
    EmfWriter& patBlt(Rect box, uint32_t rop);

    // Text with its options (ETO_OPAQUE, ETO_CLIPPED, ETO_GLYPH_INDEX...)
    // and rectangle: units are UTF-16, or glyph numbers with
    // ETO_GLYPH_INDEX; ansi stores bytes (EXTTEXTOUTA), one advance per
    // byte. A font of a given average width (0: the font's own).
    EmfWriter& setBkColor(uint32_t colorRef);
    EmfWriter& extTextOut(int32_t x, int32_t y, uint32_t options, Rect box, std::u16string_view units,
                          const std::vector<int32_t>& advances = {});
    EmfWriter& extTextOutA(int32_t x, int32_t y, uint32_t options, Rect box, std::string_view bytes,
                           const std::vector<int32_t>& advances = {});
    uint32_t createFontSized(int32_t height, int32_t width, std::u16string_view faceName, int32_t weight,
                             uint8_t charSet);

    // Any record: a type and the bytes after its 8-byte head, padded here
    // to a multiple of 4.
    EmfWriter& record(uint32_t type, const std::vector<uint8_t>& payload);

    std::vector<uint8_t> bytes() const;

private:
    uint32_t takeHandle();

    std::vector<uint8_t> header_;
    std::vector<uint8_t> records_;
    uint32_t recordCount_ = 0;
    std::vector<bool> handlesInUse_ = {true};  // handle 0 is the picture
};
