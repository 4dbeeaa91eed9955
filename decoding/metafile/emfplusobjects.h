#pragma once
// The objects an EMF+ file defines and its drawing records name by id:
// brushes, pens, paths, regions, images, fonts and string formats, each
// read from its serialized bytes by a function that checks every field.
// Internal to the EMF+ player.

#include "emfplusformat.h"
#include "emfplusreader.h"

#include <QBrush>
#include <QImage>
#include <QPainterPath>
#include <QString>

#include <optional>
#include <span>
#include <variant>
#include <vector>

namespace emfplus {

// A brush as QPainter takes it; its coordinates are the world's.
struct Brush {
    QBrush brush;
    // A path gradient paints only inside its boundary (world units).
    std::optional<QPainterPath> boundary;
};

struct Pen {
    uint32_t unit = UnitWorld;
    double width = 1;
    Qt::PenCapStyle cap = Qt::FlatCap;
    Qt::PenJoinStyle join = Qt::MiterJoin;
    double miterLimit = 10;
    Qt::PenStyle style = Qt::SolidLine;
    std::vector<double> dashes;  // in pen widths
    double dashOffset = 0;
    Brush fill;
};

// An area: a path, or everything.
struct Region {
    QPainterPath path;
    bool infinite = false;
};

struct Image {
    QImage image;  // empty for metafile images, which are not drawn
};

struct Font {
    double emSize = 12;
    uint32_t unit = UnitPixel;
    uint32_t style = 0;
    QString family;
};

struct StringFormat {
    uint32_t flags = 0;
    uint32_t alignment = AlignNear;
    uint32_t lineAlignment = AlignNear;
};

using Object = std::variant<std::monostate, Brush, Pen, QPainterPath, Region, Image, Font, StringFormat>;

// The object of `type` in `bytes`; nullopt when its fields don't hold up.
std::optional<Object> readObject(uint32_t type, std::span<const uint8_t> bytes);

std::optional<Brush> readBrush(Reader& in);
std::optional<QPainterPath> readPath(Reader& in);
std::optional<Region> readRegion(Reader& in);
std::optional<Image> readImage(Reader& in);

// Points as drawing records and paths store them: 16-bit integers,
// relative steps, or floats.
std::vector<QPointF> readPoints(Reader& in, uint32_t count, bool compressed, bool relative);

// Hostile counts stop here: no object or record holds more points.
constexpr uint32_t MaxPoints = 1u << 22;
// Decoded bitmaps hold at most this many pixels.
constexpr int64_t MaxImagePixels = int64_t(1) << 24;

}  // namespace emfplus
