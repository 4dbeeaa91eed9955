// Reading EMF+ objects: brushes, pens, paths, regions, fonts and string
// formats (images are in emfplusimage.cpp).

#include "emfplusobjects.h"
#include "pathclip.h"

#include <QLinearGradient>
#include <QRadialGradient>

#include <algorithm>
#include <array>
#include <cmath>

namespace emfplus {

namespace {

// Every object starts with the version of the graphics library that wrote
// it; its value changes nothing here.
void skipVersion(Reader& in) { in.u32(); }

// 7- or 15-bit signed integers, the first bit of the first byte saying which.
double relativeStep(Reader& in)
{
    // One byte covers -64 to 63. Shifting left drops the marker and puts the sign where int8_t has
    // it: 0x7F becomes 0xFE, that is -2, and halves to -1.
    const uint8_t first = in.u8();
    if (!(first & 0x80))
        return int8_t(uint8_t(first << 1)) >> 1;
    // Two bytes cover -16384 to 16383, high part first: 0x81 0x00 is 256, and 0xFF 0xFF is 0x7FFF,
    // so -1.
    const int value = ((first & 0x7F) << 8) | in.u8();
    return value >= 0x4000 ? value - 0x8000 : value;
}

QGradient::Spread spreadOf(int32_t wrapMode)
{
    // A Qt gradient has a single spread, so the three flipped modes share one.
    switch (wrapMode) {
    case 0: return QGradient::RepeatSpread;  // tile
    case 1: case 2: case 3: return QGradient::ReflectSpread;  // tile flipped
    default: return QGradient::PadSpread;  // clamp
    }
}

QColor mixed(const QColor& a, const QColor& b, double share)
{
    // Blend factors come straight from the file and may lie outside 0 to 1, which would push the
    // channels out of the range fromRgbF() takes.
    share = std::clamp(share, 0.0, 1.0);
    return QColor::fromRgbF(float(a.redF() + (b.redF() - a.redF()) * share),
                            float(a.greenF() + (b.greenF() - a.greenF()) * share),
                            float(a.blueF() + (b.blueF() - a.blueF()) * share),
                            float(a.alphaF() + (b.alphaF() - a.alphaF()) * share));
}

// Hatches come as an 8 × 8 tile in the two colours; the percentage styles
// as their mean colour.
Brush hatchBrush(uint32_t style, const QColor& fore, const QColor& back)
{
    static constexpr std::array<double, 12> Percents = {0.05, 0.10, 0.20, 0.25, 0.30, 0.40,
                                                        0.50, 0.60, 0.70, 0.75, 0.80, 0.90};
    // Styles 6 to 17 index the table: style 12 takes entry 6, half foreground and half background.
    if (style >= 6 && style < 6 + Percents.size())
        return Brush{QBrush(mixed(back, fore, Percents[style - 6])), std::nullopt};
    QImage tile(8, 8, QImage::Format_ARGB32_Premultiplied);
    // The background fills the tile first, so the loop sets just the foreground pixels. QBrush
    // then repeats the tile.
    tile.fill(back);
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            bool on = false;
            switch (style) {
            case 0: on = y == 0; break;                            // horizontal
            case 1: on = x == 0; break;                            // vertical
            case 2: on = x == y; break;                            // forward diagonal
            case 3: on = x == 7 - y; break;                        // backward diagonal
            case 4: on = x == 0 || y == 0; break;                  // cross
            case 5: on = x == y || x == 7 - y; break;              // diagonal cross
            // Unknown style numbers land here too, so a hatch brush never fails on its style.
            default: on = (x + y) % 2 == 0; break;                 // the rest: half and half
            }
            if (on)
                tile.setPixelColor(x, y, fore);
        }
    }
    return Brush{QBrush(tile), std::nullopt};
}

// The optional parts of a gradient, in the order the flags list them.
QGradientStops gradientStops(Reader& in, uint32_t flags, const QColor& start, const QColor& end)
{
    QGradientStops stops;
    const bool preset = flags & BrushDataPresetColors;
    // No stops is a valid answer: linearGradient() then runs plainly from start to end.
    if (!preset && !(flags & (BrushDataBlendFactorsH | BrushDataBlendFactorsV)))
        return stops;
    // Positions first, then as many colours (preset) or blend factors.
    const uint32_t count = in.u32();
    // Each stop takes a four-byte position and a four-byte colour or factor. The check comes
    // before the loops so that a false count can't make the vectors grow.
    if (!in.holds(count, 8))
        return {};
    std::vector<double> positions;
    for (uint32_t i = 0; i < count; ++i)
        positions.push_back(in.f32());
    for (uint32_t i = 0; i < count; ++i)
        stops.append({std::clamp(positions[i], 0.0, 1.0), preset ? in.argb() : mixed(start, end, in.f32())});
    // Qt expects stops in ascending order. The stable sort keeps stops at the same position in the
    // order of the file.
    std::stable_sort(stops.begin(), stops.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    return stops;
}

std::optional<Brush> linearGradient(Reader& in)
{
    const uint32_t flags = in.u32();
    const int32_t wrap = in.i32();
    const QRectF box = in.rectF();
    const QColor start = in.argb(), end = in.argb();
    // These two fields are unused, but must be consumed for the transform and stops to be read
    // from the right place.
    in.u32();
    in.u32();
    QTransform transform;
    if (flags & BrushDataTransform)
        transform = in.matrix();
    // The gradient runs left to right along the top edge of the box; any slant comes from the
    // brush's transform.
    QLinearGradient gradient(box.topLeft(), QPointF(box.right(), box.top()));
    QGradientStops stops = gradientStops(in, flags, start, end);
    // A single stop is no gradient, so it is replaced by the two plain colours as well.
    if (stops.size() < 2)
        stops = {{0, start}, {1, end}};
    gradient.setStops(stops);
    gradient.setSpread(spreadOf(wrap));
    // One check after the last read covers the reads above it.
    if (!in.ok())
        return std::nullopt;
    QBrush brush(gradient);
    brush.setTransform(transform);
    return Brush{brush, std::nullopt};
}

// Approximated by a radial gradient from the centre colour to the first
// surrounding one, reaching the boundary's farthest point, painted only
// inside the boundary.
std::optional<Brush> pathGradient(Reader& in)
{
    const uint32_t flags = in.u32();
    in.i32();  // wrap mode: the boundary bounds the gradient anyway
    const QColor center = in.argb();
    const QPointF centerPoint = in.pointF();
    const uint32_t surroundingCount = in.u32();
    if (!in.holds(surroundingCount, 4))
        return std::nullopt;
    // Without surrounding colours the centre's fills the whole area.
    QColor surrounding = center;
    // Every colour is read although only the first is kept, because the boundary follows them.
    for (uint32_t i = 0; i < surroundingCount; ++i) {
        const QColor c = in.argb();
        if (i == 0)
            surrounding = c;
    }
    QPainterPath boundary;
    if (flags & BrushDataPath) {
        const uint32_t size = in.u32();
        // The path gets a reader of its own over exactly its bytes, so `in` goes on right after
        // them however much of them readPath() uses.
        Reader pathBytes(in.bytes(size));
        const auto path = readPath(pathBytes);
        if (!path)
            return std::nullopt;
        boundary = *path;
    } else {
        const uint32_t count = in.u32();
        if (!in.holds(count, 8))
            return std::nullopt;
        // These points are plain floats, hence neither compressed nor relative.
        const std::vector<QPointF> points = readPoints(in, count, false, false);
        boundary.addPolygon(QPolygonF(QList<QPointF>(points.begin(), points.end())));
        boundary.closeSubpath();
    }
    QTransform transform;
    if (flags & BrushDataTransform)
        transform = in.matrix();
    if (!in.ok())
        return std::nullopt;
    // The corners of the bounding box lie at least as far out as the boundary itself. For a circle
    // of radius 50 around the centre point this gives hypot(50, 50), about 70.7, so its edge stops
    // short of the full surrounding colour.
    double radius = 0;
    const QRectF bounds = boundary.boundingRect();
    for (const QPointF& corner : {bounds.topLeft(), bounds.topRight(), bounds.bottomLeft(), bounds.bottomRight()})
        radius = std::max(radius, std::hypot(corner.x() - centerPoint.x(), corner.y() - centerPoint.y()));
    // An empty or single-point boundary can give a radius of 0; the minimum keeps the gradient
    // defined.
    QRadialGradient gradient(centerPoint, std::max(radius, 1e-3));
    gradient.setColorAt(0, center);
    gradient.setColorAt(1, surrounding);
    QBrush brush(gradient);
    brush.setTransform(transform);
    // The boundary goes through the brush's own transform, so that both stay aligned in world
    // units.
    return Brush{brush, transform.map(boundary)};
}

std::optional<Brush> textureBrush(Reader& in)
{
    const uint32_t flags = in.u32();
    in.i32();  // wrap mode: tiles
    QTransform transform;
    if (flags & BrushDataTransform)
        transform = in.matrix();
    // The embedded image starts with its own version field, which readImage() consumes.
    const auto image = readImage(in);
    // A metafile image reads successfully but has no pixels to tile with, so the brush is refused.
    if (!image || image->image.isNull())
        return std::nullopt;
    QBrush brush(image->image);
    brush.setTransform(transform);
    return Brush{brush, std::nullopt};
}

Qt::PenCapStyle capOf(int32_t cap)
{
    switch (cap) {
    case 1: case 0x11: return Qt::SquareCap;
    case 2: case 0x12: return Qt::RoundCap;
    default: return Qt::FlatCap;  // flat, triangle, arrows, custom: drawn flat
    }
}

// The optional fields follow one another in a fixed order, each present only if its flag is set.
// Those that aren't used must still be read, or everything after them, the brush included, would
// be read from the wrong place.
std::optional<Pen> readPen(Reader& in)
{
    skipVersion(in);
    in.u32();  // type: always 0
    Pen pen;
    const uint32_t flags = in.u32();
    pen.unit = in.u32();
    pen.width = in.f32();
    if (flags & PenDataTransform)
        in.matrix();  // a pen's own transform: drawn without
    if (flags & PenDataStartCap)
        pen.cap = capOf(in.i32());
    if (flags & PenDataEndCap)
        in.i32();  // Qt has one cap for both ends: the start's
    if (flags & PenDataJoin) {
        switch (in.u32()) {
        case 1: pen.join = Qt::BevelJoin; break;
        case 2: pen.join = Qt::RoundJoin; break;
        default: pen.join = Qt::MiterJoin; break;
        }
    }
    // The bounds keep a value from the file within what is sensible to draw; without the flag the
    // default of 10 stays.
    if (flags & PenDataMiterLimit)
        pen.miterLimit = std::clamp(double(in.f32()), 1.0, 100.0);
    if (flags & PenDataLineStyle) {
        static constexpr std::array<Qt::PenStyle, 5> Styles = {Qt::SolidLine, Qt::DashLine, Qt::DotLine,
                                                               Qt::DashDotLine, Qt::DashDotDotLine};
        const uint32_t style = in.u32();
        // A style past the table counts as custom, which needs dash lengths; the check further
        // down turns it solid if none come.
        pen.style = style < Styles.size() ? Styles[style] : Qt::CustomDashLine;
    }
    if (flags & PenDataDashedLineCap)
        in.i32();
    if (flags & PenDataDashedLineOffset)
        pen.dashOffset = in.f32();
    if (flags & PenDataDashedLine) {
        const uint32_t count = in.u32();
        if (!in.holds(count, 4))
            return std::nullopt;
        for (uint32_t i = 0; i < count; ++i)
            pen.dashes.push_back(std::clamp(double(in.f32()), 0.01, 1000.0));
        // Qt's dash patterns need an even number of entries, dash and gap in turn, so 3, 1, 2
        // becomes 3, 1, 2, 2.
        if (pen.dashes.size() % 2 != 0)
            pen.dashes.push_back(pen.dashes.back());
        // The dash table overrides the line style read before it.
        pen.style = pen.dashes.empty() ? Qt::SolidLine : Qt::CustomDashLine;
    }
    if (pen.style == Qt::CustomDashLine && pen.dashes.empty())
        pen.style = Qt::SolidLine;
    if (flags & PenDataNonCenter)
        in.i32();
    if (flags & PenDataCompoundLine) {
        const uint32_t count = in.u32();
        if (!in.holds(count, 4))
            return std::nullopt;
        // Widened before multiplying, so the byte count isn't cut to 32 bits.
        in.skip(std::size_t(count) * 4);
    }
    for (const uint32_t custom : {PenDataCustomStartCap, PenDataCustomEndCap}) {
        // Each custom cap begins with its own length, so it can be passed over without being
        // understood. The start cap comes first.
        if (flags & custom)
            in.skip(in.u32());
    }
    // The brush closes the pen's data and has its own version and type, so the general reader
    // serves. A brush reader that leaves bytes unread does no harm, as nothing is read after it.
    const auto fill = readBrush(in);
    // Written as a negation so that a NaN width is refused too; a width of 0 passes.
    if (!fill || !in.ok() || !(pen.width >= 0))
        return std::nullopt;
    pen.fill = *fill;
    return pen;
}

std::optional<Font> readFont(Reader& in)
{
    skipVersion(in);
    Font font;
    font.emSize = in.f32();
    font.unit = in.u32();
    font.style = in.u32();
    in.u32();
    // The length counts 16-bit units, not bytes or characters.
    const uint32_t length = in.u32();
    if (!in.holds(length, 2))
        return std::nullopt;
    std::u16string name;
    for (uint32_t i = 0; i < length; ++i)
        name.push_back(char16_t(in.u16()));
    font.family = QString::fromStdU16String(name);
    // A NaN size fails this comparison as well. An empty family name is accepted.
    if (!in.ok() || !(font.emSize > 0))
        return std::nullopt;
    return font;
}

std::optional<StringFormat> readStringFormat(Reader& in)
{
    skipVersion(in);
    StringFormat format;
    format.flags = in.u32();
    in.u32();  // language
    format.alignment = in.u32();
    format.lineAlignment = in.u32();
    // Only the leading fields are used; whatever follows them in the object is left unread.
    if (!in.ok())
        return std::nullopt;
    return format;
}

// A region's nodes, depth first; depth keeps a hostile tree from
// exhausting the stack.
std::optional<Region> regionNode(Reader& in, int depth)
{
    if (depth > 64)
        return std::nullopt;
    const uint32_t type = in.u32();
    switch (type) {
    case RegionRect: {
        Region region;
        // Widths and heights may be negative; normalizing turns the rectangle round so that it
        // covers the same area with positive ones.
        region.path.addRect(in.rectF().normalized());
        return in.ok() ? std::optional(region) : std::nullopt;
    }
    case RegionPath: {
        const uint32_t size = in.u32();
        Reader pathBytes(in.bytes(size));
        const auto path = readPath(pathBytes);
        if (!path || !in.ok())
            return std::nullopt;
        return Region{*path, false};
    }
    case RegionEmpty: return Region{};
    case RegionInfinite: return Region{QPainterPath(), true};
    // The combining nodes go on below, where their two operands are read.
    case RegionAnd: case RegionUnion: case RegionXor: case RegionExclude: case RegionComplement: break;
    default: return std::nullopt;
    }
    // The left operand's whole subtree precedes the right one's, so the order of these calls is
    // the order of the bytes. After a failed left side there is no telling where the right one
    // starts, so it isn't tried.
    const auto left = regionNode(in, depth + 1);
    const auto right = left ? regionNode(in, depth + 1) : std::nullopt;
    if (!right)
        return std::nullopt;
    // Everything stands in as a square far larger than any picture.
    const auto area = [](const Region& r) {
        if (!r.infinite)
            return r.path;
        QPainterPath all;
        all.addRect(-1e7, -1e7, 2e7, 2e7);
        return all;
    };
    switch (type) {
    case RegionAnd:
        // Everything is neutral in an intersection, so the other side is returned as it is,
        // without path arithmetic on the huge square.
        if (left->infinite)
            return right;
        if (right->infinite)
            return left;
        return Region{pathclip::intersected(left->path, right->path), false};
    case RegionUnion:
        if (left->infinite || right->infinite)
            return Region{QPainterPath(), true};
        return Region{left->path.united(right->path), false};
    // What lies in just one of the two areas. With one side infinite this is the large square with
    // a hole, from then on an ordinary finite path.
    case RegionXor: {
        const QPainterPath a = area(*left), b = area(*right);
        return Region{a.subtracted(b).united(b.subtracted(a)), false};
    }
    // The left area without the right one; complement below is the same with the sides swapped.
    case RegionExclude: return Region{area(*left).subtracted(area(*right)), false};
    default: return Region{area(*right).subtracted(area(*left)), false};  // complement
    }
}

}  // namespace

// Callers must check in.ok() before using the result: after a failed read the list may be short
// and end in a point that wasn't really there. If both flags are set, relative wins.
std::vector<QPointF> readPoints(Reader& in, uint32_t count, bool compressed, bool relative)
{
    std::vector<QPointF> points;
    // Relative steps take at least one byte per coordinate.
    if (count > MaxPoints || !in.holds(count, relative ? 2 : compressed ? 4 : 8)) {
        // The failure is recorded in the reader, since an empty list alone would look like a count
        // of 0.
        in.fail();
        return points;
    }
    points.reserve(count);
    // Relative steps add up from the origin: (5, 5) and then (3, -2) give the points (5, 5) and
    // (8, 3).
    QPointF at(0, 0);
    // Relative steps may take two bytes per coordinate, more than the check above counted on, so
    // the data can still run out here.
    for (uint32_t i = 0; i < count && in.ok(); ++i) {
        if (relative) {
            // x is read in a statement of its own because C++ doesn't fix the order in which
            // arguments are evaluated; the same goes for the compressed case.
            const double dx = relativeStep(in);
            at += QPointF(dx, relativeStep(in));
        } else if (compressed) {
            const double x = in.i16();
            at = QPointF(x, in.i16());
        } else {
            at = in.pointF();
        }
        points.push_back(at);
    }
    return points;
}

std::optional<QPainterPath> readPath(Reader& in)
{
    skipVersion(in);
    const uint32_t count = in.u32();
    const uint32_t flags = in.u32();
    const std::vector<QPointF> points =
        readPoints(in, count, flags & PathCompressed, flags & PathRelative);
    std::vector<uint8_t> types;
    types.reserve(points.size());
    // The types follow all the points, and the loop goes on until each point has one.
    while (in.ok() && types.size() < points.size()) {
        const uint8_t first = in.u8();
        if (flags & PathRunLengthTypes) {
            // A run: its length in the low six bits, then the type.
            const uint8_t type = in.u8();
            // The bytes 0x43 0x01 stand for three line points. A run longer than the points left
            // is cut to fit.
            const std::size_t run = std::min<std::size_t>(first & 0x3F, points.size() - types.size());
            types.insert(types.end(), run, type);
            // A run of no points is taken as damage and fails the path.
            if (run == 0)
                in.fail();
        } else {
            types.push_back(first);
        }
    }
    if (!in.ok())
        return std::nullopt;
    QPainterPath path;
    path.setFillRule(Qt::OddEvenFill);
    for (std::size_t i = 0; i < points.size(); ++i) {
        const uint8_t kind = types[i] & PointTypeMask;
        // The first point starts a subpath whatever its type says; otherwise Qt would draw from
        // its default position at (0, 0).
        if (kind == PointStart || i == 0) {
            path.moveTo(points[i]);
        } else if (kind == PointBezier && i + 2 < points.size()) {
            // A curve takes three points: two controls and the end. With fewer left, the points
            // are joined by lines instead.
            path.cubicTo(points[i], points[i + 1], points[i + 2]);
            // Moves to the end point, so that the close flag tested below is that of the curve's
            // last point.
            i += 2;
        } else {
            path.lineTo(points[i]);
        }
        if (types[i] & PointCloseSubpath)
            path.closeSubpath();
    }
    return path;
}

std::optional<Region> readRegion(Reader& in)
{
    skipVersion(in);
    in.u32();  // the node count: the tree itself says where it ends
    return regionNode(in, 0);
}

std::optional<Brush> readBrush(Reader& in)
{
    // Runs for brushes inside pens as well as for those in the object table; both carry a version
    // and a type.
    skipVersion(in);
    const uint32_t type = in.u32();
    switch (type) {
    case BrushSolid: {
        const QColor color = in.argb();
        return in.ok() ? std::optional(Brush{QBrush(color), std::nullopt}) : std::nullopt;
    }
    case BrushHatch: {
        const uint32_t style = in.u32();
        const QColor fore = in.argb(), back = in.argb();
        return in.ok() ? std::optional(hatchBrush(style, fore, back)) : std::nullopt;
    }
    case BrushTexture: return textureBrush(in);
    case BrushPathGradient: return pathGradient(in);
    case BrushLinearGradient: return linearGradient(in);
    default: return std::nullopt;
    }
}

std::optional<Object> readObject(uint32_t type, std::span<const uint8_t> bytes)
{
    Reader in(bytes);
    // Turns each reader's optional into an optional of the variant, so that a failed read stays
    // nullopt instead of becoming an object.
    const auto wrap = [](auto value) -> std::optional<Object> {
        if (!value)
            return std::nullopt;
        return Object(std::move(*value));
    };
    switch (type) {
    case ObjectBrush: return wrap(readBrush(in));
    case ObjectPen: return wrap(readPen(in));
    case ObjectPath: return wrap(readPath(in));
    case ObjectRegion: return wrap(readRegion(in));
    case ObjectImage: return wrap(readImage(in));
    case ObjectFont: return wrap(readFont(in));
    case ObjectStringFormat: return wrap(readStringFormat(in));
    default: return std::nullopt;  // image attributes, custom caps: drawn without
    }
}

}  // namespace emfplus
