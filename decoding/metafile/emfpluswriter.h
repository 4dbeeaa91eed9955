#pragma once
// Builds EMF files drawn in EMF+ records: the fixtures of the EMF+ tests
// and the fuzzer's seeds. Records gather into one EMR_COMMENT until
// flush() (or emf(), or bytes()); coordinates are floats in world units,
// colours 0xAARRGGBB. Object ids run from 0 to 63. rawRecord and rawBytes
// write what no well-behaved program would, for the tests of damaged files.

#include "emfwriter.h"

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

class EmfPlusWriter {
public:
    struct Point {
        float x = 0;
        float y = 0;
    };
    struct RectF {
        float x = 0;
        float y = 0;
        float width = 0;
        float height = 0;
    };
    // What fills a shape: a colour written into the record, or a brush
    // object.
    struct Fill {
        bool isColor = true;
        uint32_t value = 0;
        static Fill color(uint32_t argb) { return {true, argb}; }
        static Fill brush(uint8_t id) { return {false, id}; }
    };
    using Matrix = std::array<float, 6>;  // m11, m12, m21, m22, dx, dy

    // Starts the EMF+ records with their header; dual says a plain
    // rendition comes beside them.
    explicit EmfPlusWriter(EmfWriter emf, bool dual = false, uint32_t dpi = 96);

    // Objects. One of more than `bytes` bytes (32000 unless told) is split
    // over records marked continued, as writers do with large images.
    EmfPlusWriter& splitObjectsAt(std::size_t bytes);
    EmfPlusWriter& object(uint8_t id, uint32_t type, const std::vector<uint8_t>& data);
    EmfPlusWriter& solidBrush(uint8_t id, uint32_t argb);
    EmfPlusWriter& hatchBrush(uint8_t id, uint32_t style, uint32_t foreArgb, uint32_t backArgb);
    EmfPlusWriter& linearGradientBrush(uint8_t id, RectF box, uint32_t startArgb, uint32_t endArgb);
    // dashStyle: 0 solid, 1 dash, 2 dot...
    EmfPlusWriter& pen(uint8_t id, float width, uint32_t argb, uint32_t unit = 0, uint32_t dashStyle = 0);
    // types: one per point (0 start, 1 line, 3 Bézier; | 0x80 closes).
    EmfPlusWriter& path(uint8_t id, const std::vector<Point>& points, const std::vector<uint8_t>& types);
    // outer minus inner.
    EmfPlusWriter& regionExcluding(uint8_t id, RectF outer, RectF inner);
    EmfPlusWriter& compressedImage(uint8_t id, const std::vector<uint8_t>& fileBytes, int32_t width, int32_t height);
    // 32-bit ARGB pixels, top row first.
    EmfPlusWriter& pixelImage(uint8_t id, int32_t width, int32_t height, const std::vector<uint32_t>& argb);
    EmfPlusWriter& font(uint8_t id, float emSize, uint32_t unit, uint32_t style, std::u16string_view family);
    EmfPlusWriter& stringFormat(uint8_t id, uint32_t flags, uint32_t alignment, uint32_t lineAlignment);

    // Drawing.
    EmfPlusWriter& clear(uint32_t argb);
    EmfPlusWriter& fillRects(Fill fill, const std::vector<RectF>& rects);
    EmfPlusWriter& drawRects(uint8_t pen, const std::vector<RectF>& rects);
    EmfPlusWriter& fillEllipse(Fill fill, RectF box);
    EmfPlusWriter& drawEllipse(uint8_t pen, RectF box);
    EmfPlusWriter& fillPie(Fill fill, RectF box, float start, float sweep);
    EmfPlusWriter& drawArc(uint8_t pen, RectF box, float start, float sweep);
    EmfPlusWriter& fillPolygon(Fill fill, const std::vector<Point>& points);
    EmfPlusWriter& drawLines(uint8_t pen, const std::vector<Point>& points, bool closed = false);
    EmfPlusWriter& drawCurve(uint8_t pen, const std::vector<Point>& points, float tension);
    EmfPlusWriter& fillClosedCurve(Fill fill, const std::vector<Point>& points, float tension);
    EmfPlusWriter& drawBeziers(uint8_t pen, const std::vector<Point>& points);
    EmfPlusWriter& fillPath(uint8_t path, Fill fill);
    EmfPlusWriter& drawPath(uint8_t path, uint8_t pen);
    EmfPlusWriter& fillRegion(uint8_t region, Fill fill);
    EmfPlusWriter& drawImage(uint8_t image, RectF source, RectF dest);
    // Upper left, upper right and lower left of where the source goes.
    EmfPlusWriter& drawImagePoints(uint8_t image, RectF source, const std::array<Point, 3>& corners);
    EmfPlusWriter& drawString(uint8_t font, Fill fill, uint32_t format, std::u16string_view text, RectF layout);
    // Characters (not glyph numbers) each at its baseline position.
    EmfPlusWriter& drawDriverString(uint8_t font, Fill fill, std::u16string_view text,
                                    const std::vector<Point>& positions);

    // State.
    EmfPlusWriter& setAntiAlias(bool on);
    EmfPlusWriter& setWorldTransform(const Matrix& m);
    EmfPlusWriter& resetWorldTransform();
    EmfPlusWriter& multiplyWorldTransform(const Matrix& m, bool append);
    EmfPlusWriter& translateWorldTransform(float dx, float dy, bool append = false);
    EmfPlusWriter& scaleWorldTransform(float sx, float sy, bool append = false);
    EmfPlusWriter& rotateWorldTransform(float degrees, bool append = false);
    EmfPlusWriter& setPageTransform(uint32_t unit, float scale);
    EmfPlusWriter& save(uint32_t id);
    EmfPlusWriter& restore(uint32_t id);
    EmfPlusWriter& beginContainer(RectF dest, RectF source, uint32_t id);
    EmfPlusWriter& endContainer(uint32_t id);
    // mode: 0 replace, 1 intersect, 2 union, 3 xor, 4 exclude, 5 complement.
    EmfPlusWriter& setClipRect(RectF box, uint32_t mode);
    EmfPlusWriter& setClipPath(uint8_t path, uint32_t mode);
    EmfPlusWriter& setClipRegion(uint8_t region, uint32_t mode);
    EmfPlusWriter& resetClip();
    EmfPlusWriter& getDc();
    EmfPlusWriter& endOfFile();

    // Any record; its size fields say what the data holds.
    EmfPlusWriter& rawRecord(uint16_t type, uint16_t flags, const std::vector<uint8_t>& data);
    // Bytes put into the comment as they are.
    EmfPlusWriter& rawBytes(const std::vector<uint8_t>& bytes);

    // Writes the records gathered so far as one comment.
    EmfPlusWriter& flush();
    // The EMF, for plain records between EMF+ ones.
    EmfWriter& emf();
    std::vector<uint8_t> bytes();

private:
    std::vector<uint8_t> drawingData(Fill fill) const;

    EmfWriter emf_;
    std::vector<uint8_t> pending_;
    std::size_t maxPiece_ = 32000;
};
