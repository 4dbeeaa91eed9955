// The EMF record player: setting up the device, the mapping from logical
// units to the image, and which record does what.

#include "emfplayback.h"
#include "pathclip.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace emfplay {

// Rejects NaN, infinities and entries of magnitude 1e12 or more, so that later products of
// matrices stay within range. It does not test for a singular matrix; callers ask isInvertible()
// separately.
bool finite(const QTransform& t)
{
    return std::isfinite(t.m11()) && std::isfinite(t.m12()) && std::isfinite(t.m21()) && std::isfinite(t.m22())
        && std::isfinite(t.dx()) && std::isfinite(t.dy()) && std::abs(t.m11()) < 1e12 && std::abs(t.m12()) < 1e12
        && std::abs(t.m21()) < 1e12 && std::abs(t.m22()) < 1e12 && std::abs(t.dx()) < 1e12
        && std::abs(t.dy()) < 1e12;
}

// Takes 24 bytes: six floats in the order m11, m12, m21, m22, dx, dy. Bytes past the record's end
// read as 0, and an all-zero matrix then fails the callers' isInvertible() test.
QTransform xformAt(const Record& record, std::size_t offset)
{
    return QTransform(record.f32(offset), record.f32(offset + 4), record.f32(offset + 8), record.f32(offset + 12),
                      record.f32(offset + 16), record.f32(offset + 20));
}

// The bytes and the image are held by reference, not copied, so both must outlive the player.
Player::Player(std::span<const uint8_t> emf, QImage& target, bool emfPlusForDual)
    : emfPlusForDual_(emfPlusForDual), emf_(emf), target_(target)
{
}

// Builds deviceToImage_, which takes pixels of the reference device to pixels of the target, from
// the header's frame or, failing that, its bounds. Returns false when neither gives a usable area;
// play() then draws nothing.
bool Player::setUpDevice()
{
    // This view spans the whole file, not just the header record. Offsets are the same because the
    // header comes first, and a field beyond the end reads as 0.
    const Record header{EMR_HEADER, emf_};
    const double pixelsX = header.i32(HeaderDevicePixels), pixelsY = header.i32(HeaderDevicePixels + 4);
    const double mmX = header.i32(HeaderDeviceMillimeters), mmY = header.i32(HeaderDeviceMillimeters + 4);
    QRectF frame;
    if (pixelsX > 0 && pixelsY > 0 && mmX > 0 && mmY > 0) {
        // With 1920 pixels over 480 mm there are 4 pixels per mm, so a frame 10000 hundredths of a
        // mm wide becomes 10000 * 4 / 100 = 400 device pixels.
        devicePixelsPerMm_ = QSizeF(pixelsX / mmX, pixelsY / mmY);
        const QRectF hundredths = QRectF(header.point(HeaderFrame), header.point(HeaderFrame + 8)).normalized();
        frame = QRectF(hundredths.left() * devicePixelsPerMm_.width() / 100,
                       hundredths.top() * devicePixelsPerMm_.height() / 100,
                       hundredths.width() * devicePixelsPerMm_.width() / 100,
                       hundredths.height() * devicePixelsPerMm_.height() / 100);
    }
    bool flipY = false;
    // The drawn area (inclusive bounds).
    const QRectF bounds =
        QRectF(header.point(HeaderBounds), header.point(HeaderBounds + 8)).normalized().adjusted(0, 0, 1, 1);
    // The frame is still empty here when the device sizes were not positive. The bounds already
    // had 1 added to right and bottom, so 0 to 99 counts as 100 pixels.
    if (!(frame.width() > 0 && frame.height() > 0)) {
        frame = bounds;
    } else if (bounds.width() > 1 && bounds.height() > 1) {
        // Some programs write the frame at the origin while they draw
        // elsewhere: a frame that holds less than half of the drawing
        // does not say where the picture is.
        const auto sharedShare = [&](const QRectF& drawn) {
            // Rectangles that do not meet give an empty intersection and a share of 0. The
            // branch's test on the bounds keeps the divisor above zero.
            const QRectF shared = frame.intersected(drawn);
            return shared.width() * shared.height() / (drawn.width() * drawn.height());
        };
        if (sharedShare(bounds) < 0.5) {
            // Diagram programs that lay out with y growing upwards write
            // negative y and a frame where the drawing would be with y
            // turned over, as a viewport of negative height they never
            // recorded would put it. Their text is upright either way.
            const QRectF turned(bounds.left(), -bounds.bottom(), bounds.width(), bounds.height());
            // A drawing with y from -100 to 0 and a frame from 0 to 100 share nothing, but turned
            // over the drawing fills the frame, so y is flipped. Otherwise the frame keeps its
            // size, and with it the scale, and moves to the drawing's corner.
            if (sharedShare(turned) >= 0.9)
                flipY = true;
            else
                frame.moveTopLeft(bounds.topLeft());
        }
    }
    if (!(frame.width() > 0 && frame.height() > 0) || !std::isfinite(frame.width()) || !std::isfinite(frame.height()))
        return false;
    const double sx = target_.width() / frame.width(), sy = target_.height() / frame.height();
    // Qt applies the leftmost factor first: turn y over, move the frame's corner to 0, then scale.
    // A frame at left 50 and 400 wide on an 800 pixel image sends x = 50 to 0 and x = 450 to 800.
    // The flip must come first because the frame is already in turned coordinates.
    deviceToImage_ = QTransform::fromScale(1, flipY ? -1 : 1)
        * QTransform::fromTranslate(-frame.left(), -frame.top()) * QTransform::fromScale(sx, sy);
    // The geometric mean gives one scale for both axes: 2 across and 8 down make 4.
    deviceScale_ = std::sqrt(sx * sy);
    return true;
}

// Sets up the device, opens the painter, walks the records in file order and then adds up the
// counts. Records depend on the state left by earlier ones, so the order matters.
EmfPlayResult Player::play()
{
    if (!setUpDevice())
        return result_;
    // Set before the painter is tried, so a caller can tell a file without a usable area from an
    // image that could not be painted on.
    result_.framed = true;
    painter_.begin(&target_);
    if (!painter_.isActive())
        return result_;
    painter_.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
    // Needs the finished deviceToImage_ and must exist before the loop: emfPlusComment() and the
    // totals below use plus_ without testing it.
    plus_.emplace(painter_, target_, deviceToImage_, deviceScale_, emf_.size(), emfPlusForDual_);
    for (std::size_t offset = 0; offset + RecordHeaderBytes <= emf_.size();) {
        const uint32_t type = *lebytes::u32(emf_, offset);
        const uint32_t size = *lebytes::u32(emf_, offset + 4);
        // A size of at least 8 makes the loop advance, and the upper limit keeps offset within the
        // data, so the subtraction cannot wrap. A broken size ends playback but keeps what is
        // already drawn.
        if (size < RecordHeaderBytes || size > emf_.size() - offset)
            break;
        const Record r{type, emf_.subspan(offset, size)};
        if (type == EMR_EOF)
            break;
        // The header at offset 0 has been read by setUpDevice() and is not played.
        if (offset > 0)
            record(r);
        offset += size;
    }
    painter_.end();
    result_.drawingRecords += plus_->drawingRecords();
    result_.textRecords += plus_->textRecords();
    // Must follow the sums above: it means EMF+ comments were seen but neither kind of record
    // counted as drawing. playEmf() decides on a second pass from it.
    result_.emfPlusOnly = sawEmfPlus_ && result_.drawingRecords == 0;
    return result_;
}

// --- mapping -----------------------------------------------------------------

QTransform Player::pageTransform() const
{
    const DcState& s = state_;
    double sx = 1, sy = 1;
    const auto metric = [&](double unitsPerMm) {
        // Low metric has 10 units per mm; at 4 device pixels per mm the scale is 0.4, so 100 units
        // cover 40 pixels. The y scale is negative because y grows upwards in these modes.
        sx = devicePixelsPerMm_.width() / unitsPerMm;
        sy = -devicePixelsPerMm_.height() / unitsPerMm;
    };
    switch (s.mapMode) {
    case MmLoMetric: metric(10); break;
    case MmHiMetric: metric(100); break;
    case MmLoEnglish: metric(100 / 25.4); break;
    case MmHiEnglish: metric(1000 / 25.4); break;
    case MmTwips: metric(1440 / 25.4); break;
    case MmIsotropic:
    case MmAnisotropic:
        // A zero window extent on either axis leaves the scale at 1 instead of dividing by zero.
        if (s.windowExt.width() != 0 && s.windowExt.height() != 0) {
            sx = s.viewportExt.width() / s.windowExt.width();
            sy = s.viewportExt.height() / s.windowExt.height();
        }
        if (s.mapMode == MmIsotropic) {
            // Both axes take the smaller magnitude but keep their own direction: scales of 2 and
            // -0.5 become 0.5 and -0.5.
            const double both = std::min(std::abs(sx), std::abs(sy));
            sx = std::copysign(both, sx);
            sy = std::copysign(both, sy);
        }
        break;
    default: break;
    }
    // The window origin is subtracted before scaling and the viewport origin added after it. With
    // window origin 100, scale 0.5 and viewport origin 10, x = 300 lands at 110.
    return QTransform::fromTranslate(-s.windowOrg.x(), -s.windowOrg.y()) * QTransform::fromScale(sx, sy)
        * QTransform::fromTranslate(s.viewportOrg.x(), s.viewportOrg.y());
}

// Measures the image of a unit step along x, so rotation does not change the result and
// translation plays no part. Under a quarter turn with scale 2, m11 is 0 and m12 is 2, and a
// length of 5 gives 10.
double Player::imageLengthX(double logical) const
{
    const QTransform t = toImage();
    return std::hypot(t.m11(), t.m12()) * std::abs(logical);
}

// The y counterpart uses the matrix's second row, since the two axes may be scaled differently.
double Player::imageLengthY(double logical) const
{
    const QTransform t = toImage();
    return std::hypot(t.m21(), t.m22()) * std::abs(logical);
}

// --- records -----------------------------------------------------------------

void Player::record(const Record& r)
{
    // Where EMF+ draws the picture, plain records stand in for what it
    // can't say only after its GetDC.
    if (r.type != EMR_COMMENT && playsEmfPlus() && !plus_->gdiAllowed())
        return;
    // Offsets count from the record's start, so 8 is the first field after type and size. Fields
    // beyond the record's end read as 0.
    DcState& s = state_;
    switch (r.type) {
    // Mapping.
    case EMR_SETMAPMODE:
        if (r.u32(8) >= MmText && r.u32(8) <= MmAnisotropic)
            s.mapMode = r.u32(8);
        break;
    case EMR_SETWINDOWEXTEX: s.windowExt = QSizeF(r.i32(8), r.i32(12)); break;
    case EMR_SETWINDOWORGEX: s.windowOrg = r.point(8); break;
    case EMR_SETVIEWPORTEXTEX: s.viewportExt = QSizeF(r.i32(8), r.i32(12)); break;
    case EMR_SETVIEWPORTORGEX: s.viewportOrg = r.point(8); break;
    case EMR_SCALEVIEWPORTEXTEX:
    case EMR_SCALEWINDOWEXTEX: {
        // A zero divisor on either axis drops the whole record, leaving both extents as they were.
        if (r.i32(12) == 0 || r.i32(20) == 0)
            break;
        QSizeF& ext = r.type == EMR_SCALEVIEWPORTEXTEX ? s.viewportExt : s.windowExt;
        ext = QSizeF(ext.width() * r.i32(8) / r.i32(12), ext.height() * r.i32(16) / r.i32(20));
        break;
    }
    case EMR_SETWORLDTRANSFORM: {
        const QTransform t = xformAt(r, 8);
        // A singular matrix would flatten the drawing and have no inverse, so the previous world
        // transform stays.
        if (finite(t) && t.isInvertible())
            s.world = t;
        break;
    }
    case EMR_MODIFYWORLDTRANSFORM: {
        const QTransform t = xformAt(r, 8);
        if (!finite(t))
            break;
        QTransform next = s.world;
        switch (r.u32(32)) {
        case 1: next = QTransform(); break;        // MWT_IDENTITY
        // The left factor acts first: mode 2 applies the new matrix before the existing world,
        // mode 3 after it. An unknown mode leaves the world unchanged.
        case 2: next = t * s.world; break;         // MWT_LEFTMULTIPLY
        case 3: next = s.world * t; break;         // MWT_RIGHTMULTIPLY
        case 4: next = t; break;                   // MWT_SET
        default: break;
        }
        // Two acceptable matrices can still multiply to entries past the limit, so the product is
        // checked again.
        if (finite(next) && next.isInvertible())
            s.world = next;
        break;
    }

    // State.
    case EMR_SAVEDC:
        // Each entry is a full copy of the state, so the cap bounds the memory that a run of save
        // records can take. Saves beyond it are ignored.
        if (saved_.size() < 4096)
            saved_.push_back(s);
        break;
    case EMR_RESTOREDC: restoreDc(r.i32(8)); break;
    case EMR_SETBKMODE: s.bkOpaque = r.u32(8) == 2; break;
    case EMR_SETBKCOLOR: s.bkColor = r.color(8); break;
    case EMR_SETTEXTCOLOR: s.textColor = r.color(8); break;
    case EMR_SETTEXTALIGN: s.textAlign = r.u32(8); break;
    case EMR_SETPOLYFILLMODE: s.winding = r.u32(8) == 2; break;
    case EMR_SETROP2:
        if (r.u32(8) >= R2Black && r.u32(8) <= R2White)
            s.rop2 = r.u32(8);
        break;
    case EMR_SETARCDIRECTION: s.clockwise = r.u32(8) == 2; break;
    // A limit of 0 becomes 1 and one of 5000 becomes 100.
    case EMR_SETMITERLIMIT: s.miterLimit = std::clamp(double(r.u32(8)), 1.0, 100.0); break;
    case EMR_SETBRUSHORGEX: s.brushOrigin = r.point(8); break;
    case EMR_SETSTRETCHBLTMODE: s.halftone = r.u32(8) == 4; break;
    case EMR_MOVETOEX:
        s.position = r.point(8);
        // Path points are mapped as they arrive, so later changes of the mapping do not move the
        // figures already collected.
        if (inPath_)
            path_.moveTo(toImage().map(s.position));
        break;

    // Objects.
    case EMR_CREATEPEN: createPen(r); break;
    case EMR_EXTCREATEPEN: extCreatePen(r); break;
    case EMR_CREATEBRUSHINDIRECT: createBrush(r); break;
    case EMR_CREATEDIBPATTERNBRUSHPT: createPatternBrush(r, false); break;
    case EMR_CREATEMONOBRUSH: createPatternBrush(r, true); break;
    case EMR_EXTCREATEFONTINDIRECTW: createFont(r); break;
    case EMR_SELECTOBJECT: selectObject(r.u32(8)); break;
    // The state holds its pen, brush and font by value, so deleting a selected object does not
    // disturb it. An unknown handle is ignored.
    case EMR_DELETEOBJECT: objects_.erase(r.u32(8)); break;

    // Clipping.
    case EMR_INTERSECTCLIPRECT:
    case EMR_EXCLUDECLIPRECT: {
        QPainterPath area;
        area.addRect(r.box(8).normalized());
        // The clip is kept in image pixels, so the rectangle is mapped now; as a path it can also
        // come out turned or skewed.
        combineClip(toImage().map(area), r.type == EMR_INTERSECTCLIPRECT ? RgnAnd : RgnDiff);
        break;
    }
    case EMR_EXTSELECTCLIPRGN: {
        const uint32_t bytes = r.u32(8), mode = r.u32(12);
        // No region data means "remove the clip" when the mode is copy; with other modes the
        // record has no effect.
        if (bytes == 0) {
            if (mode == RgnCopy) {
                s.clip.reset();
                clipApplied_ = false;
            }
            break;
        }
        combineClip(regionPath(r, 16, bytes, false), mode);
        break;
    }
    case EMR_OFFSETCLIPRGN:
        if (s.clip) {
            // Subtracting the mapped origin cancels the translation and leaves the scaled and
            // turned offset: at scale 2, (5, 0) moves the clip by (10, 0).
            const QPointF delta = toImage().map(r.point(8)) - toImage().map(QPointF(0, 0));
            s.clip->translate(delta);
            clipApplied_ = false;
        }
        break;
    case EMR_SELECTCLIPPATH:
        // A path holding just its opening moveTo counts as empty and leaves the clip alone. The
        // path is used up either way.
        if (!path_.isEmpty()) {
            QPainterPath area = path_;
            area.setFillRule(s.winding ? Qt::WindingFill : Qt::OddEvenFill);
            combineClip(area, r.u32(8));
        }
        path_ = QPainterPath();
        inPath_ = false;
        break;

    // Paths.
    case EMR_BEGINPATH:
        inPath_ = true;
        path_ = QPainterPath();
        // Starts the figure at the current position, so that a line record coming first has a
        // point to start from.
        path_.moveTo(toImage().map(s.position));
        break;
    // Stops collecting but keeps path_ for a later fill, stroke or clip record.
    case EMR_ENDPATH: inPath_ = false; break;
    case EMR_ABORTPATH:
        inPath_ = false;
        path_ = QPainterPath();
        break;
    case EMR_CLOSEFIGURE:
        if (inPath_)
            path_.closeSubpath();
        break;
    case EMR_FLATTENPATH: case EMR_WIDENPATH: break;  // drawn the same without
    case EMR_FILLPATH:
    case EMR_STROKEPATH:
    case EMR_STROKEANDFILLPATH: {
        ++result_.drawingRecords;
        inPath_ = false;
        // The path is taken out before drawing, so a second fill or stroke finds nothing. It is
        // already in image pixels, hence drawImagePath() and not draw().
        QPainterPath area = path_;
        path_ = QPainterPath();
        drawImagePath(area, r.type != EMR_STROKEPATH, r.type != EMR_FILLPATH);
        break;
    }

    // Lines and curves from the current position.
    case EMR_LINETO: {
        QPainterPath line(s.position);
        line.lineTo(r.point(8));
        s.position = r.point(8);
        extendFigure(line);
        break;
    }
    case EMR_POLYLINETO: case EMR_POLYLINETO16: case EMR_POLYBEZIERTO: case EMR_POLYBEZIERTO16: {
        const bool sixteen = r.type == EMR_POLYLINETO16 || r.type == EMR_POLYBEZIERTO16;
        const bool bezier = r.type == EMR_POLYBEZIERTO || r.type == EMR_POLYBEZIERTO16;
        const uint32_t count = r.u32(24);
        const std::size_t step = sixteen ? 4 : 8;
        const auto pointAt = [&](uint32_t i) { return sixteen ? r.point16(28 + step * i) : r.point(28 + step * i); };
        QPainterPath line(s.position);
        uint32_t i = 0;
        if (bezier) {
            // Each curve takes two control points and an end point. A count of 7 draws two curves,
            // stops with i at 6 and drops the odd point.
            for (; i + 2 < count; i += 3)
                line.cubicTo(pointAt(i), pointAt(i + 1), pointAt(i + 2));
        } else {
            for (; i < count; ++i)
                line.lineTo(pointAt(i));
        }
        // i is now the number of points used, so the last one used becomes the current position;
        // with none used it stays.
        if (i > 0)
            s.position = pointAt(i - 1);
        extendFigure(line);
        break;
    }
    case EMR_ARCTO: {
        QPainterPath arc(s.position);
        // The arc is joined to the current position by a straight line, and its end becomes the
        // new current position.
        appendConnected(arc, arcPath(r.box(8), r.point(24), r.point(32), true));
        s.position = arc.currentPosition();
        extendFigure(arc);
        break;
    }
    case EMR_ANGLEARC: {
        const QPointF center = r.point(8);
        const double radius = r.u32(16);
        const double start = r.f32(20), sweep = r.f32(24);
        // Angles that are not numbers, or a radius beyond the coordinate limit, drop the record
        // and leave the current position alone.
        if (!std::isfinite(start) || !std::isfinite(sweep) || radius > CoordinateLimit)
            break;
        const QRectF box(center - QPointF(radius, radius), QSizeF(2 * radius, 2 * radius));
        QPainterPath arc(s.position);
        // Angles count counter-clockwise as seen with y down.
        const bool flips = pageTransform().determinant() * state_.world.determinant() < 0;
        QPainterPath piece;
        piece.arcMoveTo(box, flips ? -start : start);
        // The sweep is held to ten full turns either way.
        piece.arcTo(box, flips ? -start : start, std::clamp(flips ? -sweep : sweep, -3600.0, 3600.0));
        appendConnected(arc, piece);
        s.position = arc.currentPosition();
        extendFigure(arc);
        break;
    }

    // Shapes.
    case EMR_POLYLINE: case EMR_POLYLINE16: case EMR_POLYGON: case EMR_POLYGON16: case EMR_POLYBEZIER:
    case EMR_POLYBEZIER16: {
        const bool sixteen = r.type == EMR_POLYLINE16 || r.type == EMR_POLYGON16 || r.type == EMR_POLYBEZIER16;
        const bool polygon = r.type == EMR_POLYGON || r.type == EMR_POLYGON16;
        if (r.type == EMR_POLYBEZIER || r.type == EMR_POLYBEZIER16) {
            const uint32_t count = r.u32(24);
            const std::size_t step = sixteen ? 4 : 8;
            const auto pointAt = [&](uint32_t i) {
                return sixteen ? r.point16(28 + step * i) : r.point(28 + step * i);
            };
            if (count == 0)
                break;
            QPainterPath curve(pointAt(0));
            // The first point opens the curve, so 4 points make one curve and 7 make two. Unlike
            // the "to" records above, this one neither starts from s.position nor updates it here.
            for (uint32_t i = 1; i + 2 < count; i += 3)
                curve.cubicTo(pointAt(i), pointAt(i + 1), pointAt(i + 2));
            draw(curve, false, true);
        } else {
            draw(points(r, 24, sixteen, polygon), polygon, true);
        }
        break;
    }
    case EMR_POLYPOLYLINE: polyPoly(r, false, false); break;
    case EMR_POLYPOLYLINE16: polyPoly(r, true, false); break;
    case EMR_POLYPOLYGON: polyPoly(r, false, true); break;
    case EMR_POLYPOLYGON16: polyPoly(r, true, true); break;
    case EMR_POLYDRAW: polyDraw(r, false); break;
    case EMR_POLYDRAW16: polyDraw(r, true); break;
    case EMR_RECTANGLE: {
        QPainterPath box;
        box.addRect(r.box(8).normalized());
        draw(box, true, true);
        break;
    }
    case EMR_ROUNDRECT: {
        QPainterPath box;
        // The record stores the full width and height of the corner ellipse, while Qt takes radii:
        // 24 becomes 12.
        box.addRoundedRect(r.box(8).normalized(), std::abs(r.i32(24)) / 2.0, std::abs(r.i32(28)) / 2.0);
        draw(box, true, true);
        break;
    }
    case EMR_ELLIPSE: {
        QPainterPath oval;
        oval.addEllipse(r.box(8).normalized());
        draw(oval, true, true);
        break;
    }
    case EMR_ARC: case EMR_CHORD: case EMR_PIE: arcRecord(r); break;
    case EMR_SETPIXELV: {
        ++result_.drawingRecords;
        applyClip();
        const QPointF at = toImage().map(r.point(8));
        // The dot covers one device pixel but at least one image pixel, so it survives scaling
        // down: a scale of 3 gives 3 by 3, a scale of 0.25 still gives 1 by 1.
        if (std::abs(at.x()) < CoordinateLimit && std::abs(at.y()) < CoordinateLimit)
            painter_.fillRect(QRectF(at, QSizeF(std::max(1.0, deviceScale_), std::max(1.0, deviceScale_))),
                              r.color(16));
        break;
    }
    case EMR_FILLRGN: case EMR_PAINTRGN: case EMR_FRAMERGN: case EMR_INVERTRGN: {
        ++result_.drawingRecords;
        // Region data follows the record's own fields: the byte count at 24 ends at 28, a brush
        // handle takes 4 more bytes, and a frame's width and height another 8.
        const std::size_t data = r.type == EMR_FILLRGN ? 32 : r.type == EMR_FRAMERGN ? 40 : 28;
        const QPainterPath area = regionPath(r, data, r.u32(24), true);
        applyClip();
        if (r.type == EMR_INVERTRGN) {
            painter_.setCompositionMode(QPainter::RasterOp_NotDestination);
            painter_.fillPath(area, Qt::white);
            // The painter is shared by later records, which would go on inverting if the mode
            // stayed.
            painter_.setCompositionMode(QPainter::CompositionMode_SourceOver);
            break;
        }
        Brush brush = s.brush;
        if (r.type != EMR_PAINTRGN) {
            const auto found = objects_.find(r.u32(28));
            // The top bit marks a stock object: handle 0x80000004 is stock brush 4. A handle that
            // is unknown or names something other than a brush leaves the current brush in use.
            if ((r.u32(28) & StockObject) != 0)
                brush = stockBrush(r.u32(28) & ~StockObject);
            else if (found != objects_.end() && std::holds_alternative<Brush>(found->second))
                brush = std::get<Brush>(found->second);
        }
        if (r.type == EMR_FRAMERGN) {
            QPainterPathStroker stroker;
            // Half of a stroke falls outside the outline and is cut off by the intersection, so
            // the pen is twice the frame's width. A width of 3 at scale 2 strokes 12 pixels and
            // keeps 6 inside.
            stroker.setWidth(std::max(1.0, imageLengthX(2.0 * r.i32(32))));
            fillImagePath(pathclip::intersected(stroker.createStroke(area), area), brush);
        } else {
            fillImagePath(area, brush);
        }
        break;
    }

    // Text.
    case EMR_EXTTEXTOUTW: text(r, true); break;
    case EMR_EXTTEXTOUTA: text(r, false); break;

    // Bitmaps.
    case EMR_BITBLT: case EMR_STRETCHBLT: case EMR_ALPHABLEND: case EMR_TRANSPARENTBLT: blit(r); break;
    case EMR_STRETCHDIBITS: stretchDiBits(r, false); break;
    case EMR_SETDIBITSTODEVICE: stretchDiBits(r, true); break;
    case EMR_GRADIENTFILL: gradientFill(r); break;

    case EMR_COMMENT: emfPlusComment(r); break;
    default: break;
    }
}

// EMF+ records travel in comments marked "EMF+".
void Player::emfPlusComment(const Record& r)
{
    const uint32_t bytes = r.u32(8);
    // The byte count includes the 4-byte signature at offset 12, so fewer than 4 cannot hold one.
    // The check for 16 bytes keeps the subspan below in range.
    if (bytes < 4 || r.u32(12) != emfplus::CommentSignature || r.bytes.size() < 16)
        return;
    sawEmfPlus_ = true;
    // It draws with the painter the plain records share: they find it as
    // they left it.
    painter_.save();
    // The length is the smaller of what the comment claims and what the record holds: a claim of
    // 104 bytes in an 80-byte record passes on 64.
    plus_->playComment(r.bytes.subspan(16, std::min<std::size_t>(bytes - 4, r.bytes.size() - 16)));
    painter_.restore();
    // The painter's clip is no longer taken as matching the state, so it is due to be applied
    // again before the next plain drawing.
    clipApplied_ = false;
}

}  // namespace emfplay

// Plays the file once, and a second time with EMF+ preferred when the first pass met EMF+ comments
// but counted nothing drawn. The result returned belongs to the last pass.
EmfPlayResult playEmf(std::span<const uint8_t> emf, QImage& target)
{
    emfplay::Player player(emf, target);
    const EmfPlayResult played = player.play();
    // Some writers mark a file as carrying both renditions and leave the
    // plain one out: its EMF+ records are then the picture.
    if (!played.emfPlusOnly)
        return played;
    // A new player starts from default state and an empty object table, so nothing set by the
    // first pass carries over; the target image is the same one.
    emfplay::Player plus(emf, target, true);
    return plus.play();
}
