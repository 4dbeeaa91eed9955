// The drawing layer: mapping, shapes, bitmaps, regions and clipping.

#include "wmfpainterdevice.h"

#include "dibdecoder.h"
#include "metafilecheck.h"
#include "rasterops.h"

#include <libwmf/defs.h>
#include <libwmf/macro.h>

#include <QPainterPath>
#include <QRegion>

#include <algorithm>
#include <cmath>

namespace {

// Hostile files can put points anywhere; beyond this no shape is visible
// and the raster engine is spared coordinates it cannot hold.
constexpr double CoordinateLimit = 1e6;

// Turns a coordinate or length into one the raster engine can hold. NaN and infinities become 0,
// and this test has to come first because std::clamp would hand a NaN back unchanged. A finite 3e7
// becomes 1e6.
double bounded(double value)
{
    if (!std::isfinite(value))
        return 0;
    return std::clamp(value, -CoordinateLimit, CoordinateLimit);
}

}  // namespace

// The painter opens on the caller's image here and stays open until the destructor, so that image
// must outlive the device. The render hints set here are the resting state that paintPath goes
// back to after it turns antialiasing off.
WmfPainterDevice::WmfPainterDevice(QImage& target, bool mirrorX, bool mirrorY)
    : target_(target), mirrorX_(mirrorX), mirrorY_(mirrorY)
{
    painter_.begin(&target_);
    painter_.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
}

WmfPainterDevice::~WmfPainterDevice()
{
    // begin() fails on an image that can't be painted on, such as a null one, and then there is no
    // painting to end.
    if (painter_.isActive())
        painter_.end();
}

// The callbacks are static because the player calls plain function pointers. This is their way
// back to the object, and it relies on install() having stored the device in device_data.
WmfPainterDevice& WmfPainterDevice::of(wmfAPI* api) { return *static_cast<WmfPainterDevice*>(api->device_data); }

void WmfPainterDevice::install(wmfAPI* api)
{
    // The player keeps this raw address, and below also that of the fontData_ member, so the
    // device has to stay where it is for as long as the player runs.
    api->device_data = this;
    auto* table = static_cast<wmfFunctionReference*>(api->function_reference);
    table->draw_pixel = drawPixel;
    table->draw_pie = drawPie;
    table->draw_chord = drawChord;
    table->draw_arc = drawArc;
    table->draw_ellipse = drawEllipse;
    table->draw_line = drawLine;
    table->poly_line = polyLine;
    table->draw_polygon = drawPolygon;
    table->draw_polypolygon = drawPolyPolygon;
    table->draw_rectangle = drawRectangle;
    table->rop_draw = ropDraw;
    table->bmp_read = bmpRead;
    table->bmp_draw = bmpDraw;
    table->bmp_free = bmpFree;
    table->draw_text = drawText;
    table->region_frame = regionFrame;
    table->region_paint = regionPaint;
    table->region_clip = regionClip;
    // Flood fills are left out: they need the pixels of a real device.

    fontData_.map = mapFont;
    fontData_.stringwidth = stringWidth;
    api->font_data = &fontData_;
}

// --- mapping ----------------------------------------------------------------

void WmfPainterDevice::learnFrame(const wmfROP_Draw_t& marker)
{
    // The marker runs from the frame's smallest logical coordinates to its
    // largest; where the device coordinates run the other way, the device
    // flips that axis.
    deviceFlipsX_ = marker.BR.x < marker.TL.x;
    deviceFlipsY_ = marker.BR.y < marker.TL.y;
    // The flips are read off the corners before normalized() puts them in order. A marker from
    // (100, 0) to (0, 50) sets deviceFlipsX_ and still gives a frame from 0 to 100 across.
    const QRectF frame = QRectF(QPointF(marker.TL.x, marker.TL.y), QPointF(marker.BR.x, marker.BR.y)).normalized();
    if (!(frame.width() > 0) || !(frame.height() > 0) || !std::isfinite(frame.width())
        || !std::isfinite(frame.height()))
        return;
    // Setting frame_ is what makes sawFrame() true and lets the drawing callbacks through. An
    // empty or non-finite frame returned above, so the scales below never divide by zero.
    frame_ = frame;
    // A frame 400 units wide on an image 200 pixels wide gives 0.5 pixels per unit. The two axes
    // are scaled apart, so the frame fills the image even where the proportions differ.
    scaleX_ = target_.width() / frame.width();
    scaleY_ = target_.height() / frame.height();
    // A clip region that arrived before the marker could not be mapped then. It takes effect here,
    // after the frame and both scales are set, since mapping its rectangles uses all three.
    applyClip();
}

// Needs a known frame: frame_ is dereferenced without a test, so callers check sawFrame() first.
QPointF WmfPainterDevice::map(wmfD_Coord point) const
{
    // A mirrored axis is measured from the far edge. With a frame from 100 to 300 and a scale of
    // 0.5, x = 120 maps to (120 - 100) * 0.5 = 10 plainly and to (300 - 120) * 0.5 = 90 mirrored.
    const double x = mirrorX_ ? frame_->right() - point.x : point.x - frame_->left();
    const double y = mirrorY_ ? frame_->bottom() - point.y : point.y - frame_->top();
    return QPointF(bounded(x * scaleX_), bounded(y * scaleY_));
}

double WmfPainterDevice::toPixels(double deviceLength) const
{
    // A width has no direction, so it takes the mean of the two scales: a length of 5 with scales
    // 2 and 4 becomes 15 pixels. The sign is dropped.
    return bounded(std::abs(deviceLength) * (scaleX_ + scaleY_) / 2);
}

// Mirroring or a flipped axis can swap the corners. Normalizing gives callers a rectangle with
// non-negative width and height whichever way the corners came.
QRectF WmfPainterDevice::mapRect(wmfD_Coord a, wmfD_Coord b) const { return QRectF(map(a), map(b)).normalized(); }

// --- pens and brushes -------------------------------------------------------

QPen WmfPainterDevice::penOf(const wmfDC* dc) const
{
    const wmfPen* pen = dc ? dc->pen : nullptr;
    if (!pen || WMF_PEN_STYLE(pen) == PS_NULL)
        return QPen(Qt::NoPen);
    // The upper bound on the width below is the image's longer side: on a 400 by 300 image, a pen
    // that maps to 5000 pixels is drawn 400 wide.
    QPen qpen(colorOf(pen->lopnColor));
    // A pen is never thinner than a pixel, as on a screen.
    qpen.setWidthF(std::clamp(toPixels(pen->width), 1.0, double(std::max(target_.width(), target_.height()))));
    // Styles without a case of their own, such as PS_INSIDEFRAME, are drawn as solid lines.
    switch (WMF_PEN_STYLE(pen)) {
    case PS_DASH: qpen.setStyle(Qt::DashLine); break;
    case PS_DOT: case PS_ALTERNATE: qpen.setStyle(Qt::DotLine); break;
    case PS_DASHDOT: qpen.setStyle(Qt::DashDotLine); break;
    case PS_DASHDOTDOT: qpen.setStyle(Qt::DashDotDotLine); break;
    default: qpen.setStyle(Qt::SolidLine); break;
    }
    switch (WMF_PEN_ENDCAP(pen)) {
    case PS_ENDCAP_SQUARE: qpen.setCapStyle(Qt::SquareCap); break;
    case PS_ENDCAP_FLAT: qpen.setCapStyle(Qt::FlatCap); break;
    default: qpen.setCapStyle(Qt::RoundCap); break;
    }
    switch (WMF_PEN_JOIN(pen)) {
    case PS_JOIN_BEVEL: qpen.setJoinStyle(Qt::BevelJoin); break;
    case PS_JOIN_MITER: qpen.setJoinStyle(Qt::MiterJoin); break;
    default: qpen.setJoinStyle(Qt::RoundJoin); break;
    }
    return qpen;
}

QBrush WmfPainterDevice::brushOf(const wmfDC* dc) const
{
    // A missing DC, a missing brush and a null brush all end as no fill, so callers need not tell
    // them apart.
    const wmfBrush* brush = dc ? dc->brush : nullptr;
    if (!brush || WMF_BRUSH_STYLE(brush) == BS_NULL)
        return QBrush(Qt::NoBrush);
    const QColor color = colorOf(brush->lbColor);
    switch (WMF_BRUSH_STYLE(brush)) {
    case BS_HATCHED:
        switch (WMF_BRUSH_HATCH(brush)) {
        case HS_HORIZONTAL: return QBrush(color, Qt::HorPattern);
        case HS_VERTICAL: return QBrush(color, Qt::VerPattern);
        case HS_FDIAGONAL: return QBrush(color, Qt::FDiagPattern);
        case HS_BDIAGONAL: return QBrush(color, Qt::BDiagPattern);
        case HS_CROSS: return QBrush(color, Qt::CrossPattern);
        default: return QBrush(color, Qt::DiagCrossPattern);
        }
    // The data pointer is taken to be a Bitmap that bmpRead stored. It is null when the bitmap
    // could not be decoded, and the brush then falls back to its plain colour.
    case BS_PATTERN: case BS_DIBPATTERN: case BS_DIBPATTERNPT:
        if (const auto* bitmap = static_cast<const Bitmap*>(brush->bmp.data))
            return QBrush(bitmap->image);
        return QBrush(color);
    default:
        return QBrush(color);
    }
}

void WmfPainterDevice::paintPath(const QPainterPath& path, const wmfDC* dc, bool filled, bool outlined)
{
    // From here to the end the shared painter is changed and put back. R2_NOP returns before the
    // first change, so that early exit leaves nothing to restore.
    QPen pen = outlined ? penOf(dc) : QPen(Qt::NoPen);
    QBrush brush = filled ? brushOf(dc) : QBrush(Qt::NoBrush);
    const unsigned rop2 = dc ? dc->ROPmode : R2_COPYPEN;
    if (rop2 == R2_NOP)
        return;
    // These two modes ignore the DC's colours. The brush becomes solid, so a hatch or bitmap
    // pattern is covered whole, while a missing pen or brush stays missing: setColor() leaves a
    // pen's style alone.
    if (rop2 == R2_BLACK || rop2 == R2_WHITE) {
        const QColor fixed = rop2 == R2_BLACK ? Qt::black : Qt::white;
        pen.setColor(fixed);
        if (brush.style() != Qt::NoBrush)
            brush = QBrush(fixed);
    }
    const QPainter::CompositionMode mode = rasterops::binaryMode(rop2);
    // Mixed with the page, a partly covered pixel would be mixed whole:
    // the drawing interface's own edges are hard.
    const bool mixes = mode != QPainter::CompositionMode_SourceOver;
    if (mixes)
        painter_.setRenderHint(QPainter::Antialiasing, false);
    painter_.setCompositionMode(mode);
    // A hatch on an opaque background fills the gaps with the background.
    if (brush.style() >= Qt::HorPattern && brush.style() <= Qt::DiagCrossPattern && dc && dc->bgmode == OPAQUE)
        painter_.fillPath(path, colorOf(dc->bgcolor));
    painter_.setPen(pen);
    painter_.setBrush(brush);
    painter_.drawPath(path);
    // The other callbacks draw with the same painter and set no mode themselves, bmpDraw's plain
    // copy among them, so the mode has to be back to SourceOver before returning.
    painter_.setCompositionMode(QPainter::CompositionMode_SourceOver);
    if (mixes)
        painter_.setRenderHint(QPainter::Antialiasing);
}

// --- shapes -----------------------------------------------------------------

void WmfPainterDevice::drawPixel(wmfAPI* api, wmfDrawPixel_t* pixel)
{
    WmfPainterDevice& device = of(api);
    if (!device.sawFrame())
        return;
    // A pixel of the player's is an area in device units, not one image pixel: 1 unit wide at a
    // scale of 3, it covers 3 image pixels across.
    const wmfD_Coord far{float(pixel->pt.x + pixel->pixel_width), float(pixel->pt.y + pixel->pixel_height)};
    device.painter_.fillRect(device.mapRect(pixel->pt, far), colorOf(pixel->color));
}

// An arc runs counter-clockwise, as seen, from the ray through its first
// point to the ray through its second, a full turn when they meet. The
// player hands the file's first point over as `end` and the second as
// `start`: its own drawing layers go clockwise from `start` to `end`.
void WmfPainterDevice::arcPath(const wmfDrawArc_t& arc, QPainterPath& path, bool moveToStart) const
{
    const QRectF box = mapRect(arc.TL, arc.BR);
    // The rays are used as offsets from the ellipse's centre, so map(), which subtracts the
    // frame's origin, does not fit them. Mirroring an offset only changes its sign.
    const double signX = mirrorX_ ? -1 : 1;
    const double signY = mirrorY_ ? -1 : 1;
    // Angles of the ellipse's parameter, which is what Qt's arcs take.
    const auto angleOf = [&](wmfD_Coord ray) {
        // Dividing by the half axes turns the ellipse into a unit circle. In a 200 by 100 pixel
        // box at scale 1, the ray (100, -50) becomes (1, -1), which gives 45 degrees and not the
        // 26.6 seen on the page. The small floor avoids dividing by zero in a flat box.
        const double x = ray.x * scaleX_ * signX / std::max(box.width() / 2, 1e-9);
        const double y = ray.y * scaleY_ * signY / std::max(box.height() / 2, 1e-9);
        // y is negated because image rows grow downwards while Qt counts angles counter-clockwise
        // from three o'clock.
        return std::atan2(-y, x) * 180 / M_PI;
    };
    const double from = angleOf(arc.end);
    // The sweep ends up above 0 and at most 360. From 90 to -90 the difference is -180, which
    // becomes 180; from 45 to 0 it is -45, which becomes 315; equal angles give 0, which becomes
    // the full 360.
    double sweep = angleOf(arc.start) - from;
    if (sweep <= 0)
        sweep += 360;
    if (moveToStart)
        path.arcMoveTo(box, from);
    // arcTo() first draws a line from the current position to the arc's start. After arcMoveTo()
    // that line has no length; for a pie, whose path stands at the centre, it is the first radius.
    path.arcTo(box, from, sweep);
}

void WmfPainterDevice::drawArc(wmfAPI* api, wmfDrawArc_t* arc)
{
    WmfPainterDevice& device = of(api);
    if (!device.sawFrame())
        return;
    QPainterPath path;
    device.arcPath(*arc, path, true);
    device.paintPath(path, arc->dc, false);
}

void WmfPainterDevice::drawPie(wmfAPI* api, wmfDrawArc_t* arc)
{
    WmfPainterDevice& device = of(api);
    if (!device.sawFrame())
        return;
    QPainterPath path;
    // Starting at the centre makes arcPath add the first radius, and closing the subpath adds the
    // second one back to the centre.
    path.moveTo(device.mapRect(arc->TL, arc->BR).center());
    device.arcPath(*arc, path, false);
    path.closeSubpath();
    device.paintPath(path, arc->dc, true);
}

void WmfPainterDevice::drawChord(wmfAPI* api, wmfDrawArc_t* arc)
{
    WmfPainterDevice& device = of(api);
    if (!device.sawFrame())
        return;
    QPainterPath path;
    device.arcPath(*arc, path, true);
    // The closing line joins the arc's two ends, and that line is the chord.
    path.closeSubpath();
    device.paintPath(path, arc->dc, true);
}

void WmfPainterDevice::drawEllipse(wmfAPI* api, wmfDrawArc_t* arc)
{
    WmfPainterDevice& device = of(api);
    if (!device.sawFrame())
        return;
    QPainterPath path;
    path.addEllipse(device.mapRect(arc->TL, arc->BR));
    device.paintPath(path, arc->dc, true);
}

void WmfPainterDevice::drawLine(wmfAPI* api, wmfDrawLine_t* line)
{
    WmfPainterDevice& device = of(api);
    if (!device.sawFrame())
        return;
    QPainterPath path(device.map(line->from));
    path.lineTo(device.map(line->to));
    device.paintPath(path, line->dc, false);
}

namespace {

// Maps each point through the callable it is given. map() is private to the device, so the member
// functions pass a lambda around it. Null points give an empty polygon.
template <typename Map>
QPolygonF polygonOf(const wmfD_Coord* points, unsigned count, const Map& map)
{
    QPolygonF polygon;
    if (!points)
        return polygon;
    polygon.reserve(count);
    for (unsigned i = 0; i < count; ++i)
        polygon.append(map(points[i]));
    return polygon;
}

// Without a DC, or with a fill mode other than WINDING, the odd-even rule applies.
Qt::FillRule fillRuleOf(const wmfDC* dc) { return dc && dc->polyfillmode == WINDING ? Qt::WindingFill : Qt::OddEvenFill; }

}  // namespace

void WmfPainterDevice::polyLine(wmfAPI* api, wmfPolyLine_t* line)
{
    WmfPainterDevice& device = of(api);
    if (!device.sawFrame() || line->count < 2)
        return;
    QPainterPath path;
    // addPolygon() leaves the outline open, so no line runs from the last point back to the first.
    path.addPolygon(polygonOf(line->pt, line->count, [&](wmfD_Coord p) { return device.map(p); }));
    device.paintPath(path, line->dc, false);
}

void WmfPainterDevice::drawPolygon(wmfAPI* api, wmfPolyLine_t* polygon)
{
    WmfPainterDevice& device = of(api);
    if (!device.sawFrame() || polygon->count < 2)
        return;
    QPainterPath path;
    path.setFillRule(fillRuleOf(polygon->dc));
    path.addPolygon(polygonOf(polygon->pt, polygon->count, [&](wmfD_Coord p) { return device.map(p); }));
    // Draws the edge from the last point back to the first, which the file need not repeat.
    path.closeSubpath();
    device.paintPath(path, polygon->dc, true);
}

void WmfPainterDevice::drawPolyPolygon(wmfAPI* api, wmfPolyPoly_t* polygons)
{
    WmfPainterDevice& device = of(api);
    if (!device.sawFrame() || !polygons->pt || !polygons->count)
        return;
    QPainterPath path;
    path.setFillRule(fillRuleOf(polygons->dc));
    // All the polygons go into one path so that the fill rule works across them: under odd-even, a
    // polygon inside another leaves a hole. Painted one by one, the inner one would be filled
    // over.
    for (unsigned i = 0; i < polygons->npoly; ++i) {
        path.addPolygon(
            polygonOf(polygons->pt[i], polygons->count[i], [&](wmfD_Coord p) { return device.map(p); }));
        path.closeSubpath();
    }
    device.paintPath(path, polygons->dc, true);
}

void WmfPainterDevice::drawRectangle(wmfAPI* api, wmfDrawRectangle_t* rectangle)
{
    WmfPainterDevice& device = of(api);
    if (!device.sawFrame())
        return;
    // Qt takes corner radii where the player gives full axes, hence the halving below: a width of
    // 20 at a scale of 2 is 40 pixels, a radius of 20.
    const QRectF box = device.mapRect(rectangle->TL, rectangle->BR);
    QPainterPath path;
    // width and height are the corner ellipse's axes: zero for square corners.
    if (rectangle->width > 0 && rectangle->height > 0)
        path.addRoundedRect(box, device.toPixels(rectangle->width) / 2, device.toPixels(rectangle->height) / 2);
    else
        path.addRect(box);
    device.paintPath(path, rectangle->dc, true);
}

void WmfPainterDevice::ropDraw(wmfAPI* api, wmfROP_Draw_t* rop)
{
    WmfPainterDevice& device = of(api);
    // Until the frame is known, the marker is the one operation acted on and others are dropped.
    // Once it is known, a further marker draws nothing and does not change the mapping.
    if (!device.sawFrame()) {
        if (rop->ROP == WmfFrameMarkerRop)
            device.learnFrame(*rop);
        return;
    }
    const QRectF box = device.mapRect(rop->TL, rop->BR);
    QPainter& painter = device.painter_;
    switch (rop->ROP) {
    case WmfFrameMarkerRop: break;
    case BLACKNESS: painter.fillRect(box, Qt::black); break;
    case WHITENESS: painter.fillRect(box, Qt::white); break;
    case PATCOPY: painter.fillRect(box, device.brushOf(rop->dc)); break;
    // The null image and empty source tell ropBlit that this is a fill with no bitmap.
    default: device.ropBlit(nullptr, QRect(), box, rop->dc, rop->ROP); break;
    }
}

// --- bitmaps ----------------------------------------------------------------

void WmfPainterDevice::bmpRead(wmfAPI* api, wmfBMP_Read_t* read)
{
    WmfPainterDevice& device = of(api);
    // Cleared first so that every early return below leaves null, which bmpDraw and brushOf take
    // to mean there is no bitmap.
    read->bmp.data = nullptr;
    if (!read->buffer || read->length <= 0)
        return;
    auto decoded = decodeDib({read->buffer, std::size_t(read->length)});
    // The player keeps sizes in 16 bits.
    if (!decoded || decoded->image.width() > 0xFFFF || decoded->image.height() > 0xFFFF)
        return;
    auto bitmap = std::make_unique<Bitmap>(Bitmap{std::move(decoded->image), decoded->bottomUp});
    // The size is read from the new Bitmap because the decoded image has been moved into it.
    read->bmp.width = static_cast<U16>(bitmap->image.width());
    read->bmp.height = static_cast<U16>(bitmap->image.height());
    // The player holds a bare pointer while bitmaps_ owns the object. Moving the unique_ptr, now
    // or when the vector grows, does not move the Bitmap itself, so the pointer holds until
    // bmpFree or the device's end.
    read->bmp.data = bitmap.get();
    device.bitmaps_.push_back(std::move(bitmap));
}

void WmfPainterDevice::bmpFree(wmfAPI* api, wmfBMP* bmp)
{
    WmfPainterDevice& device = of(api);
    // Matched by address. Null matches nothing, since bitmaps_ holds no null entries, so freeing a
    // bitmap that was never decoded does no harm.
    std::erase_if(device.bitmaps_, [bmp](const std::unique_ptr<Bitmap>& kept) { return kept.get() == bmp->data; });
    bmp->data = nullptr;
}

void WmfPainterDevice::bmpDraw(wmfAPI* api, wmfBMP_Draw_t* draw)
{
    WmfPainterDevice& device = of(api);
    const auto* bitmap = static_cast<const Bitmap*>(draw->bmp.data);
    if (!device.sawFrame() || !bitmap)
        return;
    const QImage& image = bitmap->image;
    // With rows stored bottom first, the crop's y counts up from the bottom. For an image 100
    // high, a crop at y = 10 of height 30 starts 100 - 10 - 30 = 60 rows from the top.
    const int sourceTop = bitmap->bottomUp ? image.height() - draw->crop.y - draw->crop.h : draw->crop.y;
    const QRect source = QRect(draw->crop.x, sourceTop, draw->crop.w, draw->crop.h).intersected(image.rect());
    if (source.isEmpty())
        return;
    // The player gives the size as positive device lengths; the bitmap
    // extends the way logical coordinates grow.
    const double width = draw->crop.w * draw->pixel_width * (device.deviceFlipsX_ ? -1 : 1);
    // For a crop 50 high, a pixel height of 2 and a flipped y axis, this is -100, so the far
    // corner lies at a smaller device y than pt. mapRect puts the corners back in order.
    const double height = draw->crop.h * draw->pixel_height * (device.deviceFlipsY_ ? -1 : 1);
    const wmfD_Coord far{float(draw->pt.x + width), float(draw->pt.y + height)};
    if (draw->type != SRCCOPY) {
        device.ropBlit(&image, source, device.mapRect(draw->pt, far), draw->dc, draw->type);
        return;
    }
    device.painter_.drawImage(device.mapRect(draw->pt, far), image, source);
}

// A blit or pattern fill whose raster operation is not a plain copy: the
// bitmap, the brush and the area it covers (within the clip) each laid on
// the image's pixels of the destination, then the operation worked out bit
// by bit against what is drawn there. image is null for a fill.
void WmfPainterDevice::ropBlit(const QImage* image, const QRect& source, const QRectF& dest, const wmfDC* dc,
                               uint32_t rop)
{
    const uint8_t index = rasterops::ternaryIndex(rop);
    // Rounded outwards to whole pixels, so 10.4 to 20.2 covers pixels 10 to 20. Cutting it to the
    // image also keeps the layers below no larger than the image, however large dest is.
    const QRect area = dest.toAlignedRect().intersected(target_.rect());
    if (index == rasterops::LeavesDestination || area.isEmpty())
        return;
    // Each layer has its own origin at the area's top left corner: with an area starting at x =
    // 40, a dest at 40.5 lies at 0.5 on the layer.
    const QRectF onArea = dest.translated(-area.left(), -area.top());
    const auto layer = [&](Qt::GlobalColor color) {
        QImage made(area.size(), QImage::Format_ARGB32_Premultiplied);
        made.fill(color);
        return made;
    };
    QImage coverage = layer(Qt::transparent);
    if (coverage.isNull())
        return;
    {
        // The braces here and below end each painter before applyTernary reads the image it
        // painted on. This painter is a new one and knows nothing of painter_'s clip, so the clip
        // is set again, shifted to the layer.
        QPainter covering(&coverage);
        if (!clip_.empty())
            covering.setClipRegion(clipRegion().translated(-area.left(), -area.top()));
        covering.fillRect(onArea, Qt::white);
    }
    QImage bits, pattern;
    if (image && rasterops::readsSource(index)) {
        // Parts of the area that the bitmap does not reach stay black.
        bits = layer(Qt::black);
        QPainter laying(&bits);
        laying.setRenderHint(QPainter::SmoothPixmapTransform);
        laying.drawImage(onArea, *image, source);
    }
    if (rasterops::readsPattern(index)) {
        pattern = layer(Qt::black);
        QPainter laying(&pattern);
        // Shifting the painter lets the fill use the target's coordinates, so a hatch or bitmap
        // pattern keeps the alignment it would have if drawn straight onto the target.
        laying.translate(-area.left(), -area.top());
        laying.fillRect(QRectF(area), brushOf(dc));
    }
    const QImage result = rasterops::applyTernary(index, target_.copy(area), bits, pattern, coverage);
    // The result already accounts for the clip through the coverage, and Source mode replaces the
    // pixels, alpha included, instead of blending them. restore() brings back the clip and the
    // mode for the next callback.
    painter_.save();
    painter_.setClipping(false);
    painter_.setCompositionMode(QPainter::CompositionMode_Source);
    painter_.drawImage(area.topLeft(), result);
    painter_.restore();
}

// --- regions ----------------------------------------------------------------

void WmfPainterDevice::regionPaint(wmfAPI* api, wmfPolyRectangle_t* rectangles)
{
    WmfPainterDevice& device = of(api);
    if (!device.sawFrame() || !rectangles->TL || !rectangles->BR)
        return;
    QPainterPath path;
    for (unsigned i = 0; i < rectangles->count; ++i)
        path.addRect(device.mapRect(rectangles->TL[i], rectangles->BR[i]));
    device.paintPath(path, rectangles->dc, true, false);  // regions are filled, never outlined
}

void WmfPainterDevice::regionFrame(wmfAPI* api, wmfPolyRectangle_t* rectangles)
{
    WmfPainterDevice& device = of(api);
    if (!device.sawFrame() || !rectangles->TL || !rectangles->BR)
        return;
    // A frame thinner than a pixel is still drawn one pixel wide.
    const double across = std::max(1.0, device.toPixels(rectangles->width));
    const double down = std::max(1.0, device.toPixels(rectangles->height));
    const QBrush brush = device.brushOf(rectangles->dc);
    for (unsigned i = 0; i < rectangles->count; ++i) {
        const QRectF box = device.mapRect(rectangles->TL[i], rectangles->BR[i]);
        // Two nested rectangles under the odd-even rule leave just the ring between them. A 100 by
        // 60 box with across = 4 and down = 2 has an inner rectangle of 92 by 56.
        QPainterPath border;
        border.addRect(box);
        border.addRect(box.adjusted(across, down, -across, -down));
        border.setFillRule(Qt::OddEvenFill);
        device.painter_.fillPath(border, brush);
    }
}

void WmfPainterDevice::regionClip(wmfAPI* api, wmfPolyRectangle_t* rectangles)
{
    WmfPainterDevice& device = of(api);
    // Clipping is set up before anything is drawn, so before the frame is
    // known: it is kept in the player's coordinates until it can be mapped.
    device.clip_.clear();
    // Null arrays or a count of zero leave clip_ empty, which applyClip takes as no clipping.
    if (rectangles->TL && rectangles->BR) {
        for (unsigned i = 0; i < rectangles->count; ++i)
            device.clip_.push_back({rectangles->TL[i], rectangles->BR[i]});
    }
    if (device.sawFrame())
        device.applyClip();
}

// Called with a known frame: by learnFrame once the scales are set, and by regionClip after its
// test. An empty list must turn clipping off, because setting an empty QRegion would hide
// everything drawn afterwards.
void WmfPainterDevice::applyClip()
{
    if (clip_.empty())
        painter_.setClipping(false);
    else
        painter_.setClipRegion(clipRegion());
}

QRegion WmfPainterDevice::clipRegion() const
{
    // Each union costs as much as the region holds: past any real clip
    // region's size, the rectangles' bounds stand in for them.
    constexpr std::size_t MostRectanglesJoined = 4096;
    QRegion region;
    QRectF bounds;
    for (const auto& [topLeft, bottomRight] : clip_) {
        const QRectF box = mapRect(topLeft, bottomRight);
        bounds |= box;
        if (clip_.size() <= MostRectanglesJoined)
            region += box.toAlignedRect();
    }
    // 4096 rectangles are still joined exactly; with 4097 the result is their bounding rectangle,
    // which also lets drawing through in the gaps between them.
    return clip_.size() <= MostRectanglesJoined ? region : QRegion(bounds.toAlignedRect());
}
