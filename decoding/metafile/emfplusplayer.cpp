// The EMF+ player: reading records out of comments, which record does
// what, the object table (with objects split over several records), the
// transforms, save and restore, containers and clipping.

#include "emfplusplayer.h"
#include "pathclip.h"

#include <algorithm>
#include <cmath>

namespace emfplus {

namespace {

// The bound of 1e12 also refuses finite but absurd matrices, before products of them can overflow.
// setWorld() applies this to each new world transform.
bool finite(const QTransform& t)
{
    for (const double v : {t.m11(), t.m12(), t.m21(), t.m22(), t.dx(), t.dy()}) {
        if (!std::isfinite(v) || std::abs(v) > 1e12)
            return false;
    }
    return true;
}

// Objects split over records add up to no more than this.
constexpr std::size_t MaxObjectBytes = std::size_t(64) << 20;
// Save and container records nest no deeper.
constexpr std::size_t MaxSaved = 4096;

// Files with both renditions draw their plain one, which measured closer to
// other programs' renders on real files; IMAGEPOS_EMFPLUS_DUAL=plus draws
// the EMF+ one instead, to compare them.
bool dualDrawnInEmfPlus()
{
    // The variable is looked up on the first call only; changing it later in the process has no
    // effect.
    static const bool plus = qgetenv("IMAGEPOS_EMFPLUS_DUAL") == "plus";
    return plus;
}

}  // namespace

// fileBytes limits what a split object may claim as its size, and drawDual picks the EMF+
// rendition of dual files without the environment variable.
PlusPlayer::PlusPlayer(QPainter& painter, const QImage& target, const QTransform& deviceToImage, double deviceScale,
                       std::size_t fileBytes, bool drawDual)
    : painter_(painter), target_(target), deviceToImage_(deviceToImage), deviceScale_(deviceScale),
      fileBytes_(fileBytes), drawDual_(drawDual)
{
}

// The player's state outlives the call, so transforms, objects and even a half-read object carry
// over from one comment to the next.
void PlusPlayer::playComment(std::span<const uint8_t> records)
{
    Reader in(records);
    while (in.left() >= RecordHeaderBytes) {
        Record r;
        r.type = in.u16();
        r.flags = in.u16();
        const uint32_t size = in.u32(), dataSize = in.u32();
        // The data must fit the record and the record the comment.
        if (size < RecordHeaderBytes || size - RecordHeaderBytes > in.left() || dataSize > size - RecordHeaderBytes)
            break;
        // The whole body is consumed, the handlers see just its data: a size of 20 with 6 data
        // bytes leaves 2 bytes of padding, which are stepped over here.
        const std::span<const uint8_t> body = in.bytes(size - RecordHeaderBytes);
        r.data = body.first(dataSize);
        record(r);
    }
}

void PlusPlayer::record(const Record& r)
{
    // Once header() decides to ignore the EMF+ rendition, no further record gets through, not even
    // another header.
    if (ignoring_)
        return;
    // True only while GetDC is the latest record; the next record of any other type clears it.
    getDc_ = r.type == GetDC;
    // Pieces of one object come one after another; anything else between
    // them leaves the object unfinished, and it is dropped.
    if (r.type != ObjectRecord)
        pending_.reset();
    Reader in(r.data);
    State& s = state_;
    switch (r.type) {
    case Header: header(r); break;
    case ObjectRecord: object(r); break;
    case SetAntiAliasMode: s.antialias = r.flags & 1; break;
    case SetTextRenderingHint: s.textAntialias = (r.flags & 0xFF) != 1 && (r.flags & 0xFF) != 2; break;
    case SetCompositingMode: s.sourceCopy = (r.flags & 0xFF) == 1; break;
    case SetPixelOffsetMode: s.halfPixel = (r.flags & 0xFF) == 2 || (r.flags & 0xFF) == 4; break;
    case Save: save(in.u32()); break;
    case Restore: case EndContainer: restore(in.u32()); break;
    case BeginContainer: beginContainer(r); break;
    // Without parameters a container changes no transform, so saving the state is all it takes. It
    // shares one stack with Save, and its end is an ordinary restore.
    case BeginContainerNoParams: save(in.u32()); break;
    case SetWorldTransform: case ResetWorldTransform: case MultiplyWorldTransform: case TranslateWorldTransform:
    case ScaleWorldTransform: case RotateWorldTransform:
        transformRecord(r);
        break;
    case SetPageTransform: {
        const double scale = in.f32();
        // A NaN, negative or extreme scale fails these tests and leaves both unit and scale as
        // they were, which keeps the page transform invertible.
        if (in.ok() && scale > 1e-6 && scale < 1e6) {
            s.pageUnit = r.flags & 0xFF;
            s.pageScale = scale;
        }
        break;
    }
    case ResetClip: case SetClipRect: case SetClipPath: case SetClipRegion: case OffsetClip: clipRecord(r); break;
    case DrawString: drawString(r); break;
    case DrawDriverString: drawDriverString(r); break;
    case DrawImage: case DrawImagePoints: drawImage(r); break;
    // Types without a case above arrive here too, such as EndOfFile and Comment, so draw() has to
    // cope with records that draw nothing.
    default: draw(r); break;
    }
}

void PlusPlayer::header(const Record& r)
{
    Reader in(r.data);
    in.u32();  // version
    in.u32();  // flags: the reference device's kind
    const double dpiX = in.u32(), dpiY = in.u32();
    sawHeader_ = true;
    dual_ = r.flags & HeaderDual;
    // Only dual files can be ignored; a file with just EMF+ records is played whatever the
    // settings.
    ignoring_ = dual_ && !drawDual_ && !dualDrawnInEmfPlus();
    // Implausible resolutions leave the earlier value in place, since units such as inches are
    // scaled by it.
    if (in.ok() && dpiX >= 10 && dpiX <= 10000 && dpiY >= 10 && dpiY <= 10000)
        dpi_ = QSizeF(dpiX, dpiY);
}

// --- objects -------------------------------------------------------------------

void PlusPlayer::object(const Record& r)
{
    // A piece without the flag is either the end of a split object or an object complete in
    // itself. Neither has a total size in front, so all its data belongs to the object.
    if (!(r.flags & ObjectContinued)) {
        // The pending flags carry the continued bit and these don't, so it is masked off before id
        // and type are compared.
        if (pending_ && (pending_->flags & ~ObjectContinued) == r.flags) {
            // The last piece.
            Pending whole = std::move(*pending_);
            pending_.reset();
            if (whole.bytes.size() + r.data.size() <= whole.total) {
                whole.bytes.insert(whole.bytes.end(), r.data.begin(), r.data.end());
                store(r.flags, whole.bytes);
            }
            return;
        }
        pending_.reset();
        store(r.flags, r.data);
        return;
    }
    Reader in(r.data);
    // Each continued piece repeats the object's total size ahead of its own bytes.
    const uint32_t total = in.u32();
    const std::span<const uint8_t> piece = in.rest();
    if (!in.ok())
        return;
    // A different id, type or total means another object has begun, and the unfinished one is
    // given up.
    if (!pending_ || pending_->flags != r.flags || pending_->total != total) {
        // A new object: its claimed size must be one the file can hold.
        pending_.reset();
        // Memory grows with the pieces that really arrive; the claimed total is only a limit for
        // them.
        if (total > std::min(fileBytes_, MaxObjectBytes))
            return;
        pending_ = Pending{r.flags, total, {}};
    }
    // More bytes than announced make the whole object doubtful, so it is dropped, not cut.
    if (pending_->bytes.size() + piece.size() > pending_->total) {
        pending_.reset();
        return;
    }
    pending_->bytes.insert(pending_->bytes.end(), piece.begin(), piece.end());
    // Some writers mark every piece continued: the object is whole when
    // its bytes are all there.
    if (pending_->bytes.size() == pending_->total) {
        Pending whole = std::move(*pending_);
        pending_.reset();
        store(whole.flags, whole.bytes);
    }
}

void PlusPlayer::store(uint16_t flags, std::span<const uint8_t> bytes)
{
    const uint32_t id = flags & ObjectIdMask;
    // The mask removes the continued bit, which may still be set on a whole object: 0x8105 is type
    // 1, a brush, for slot 5.
    const uint32_t type = (flags >> 8) & 0x7F;
    if (id >= objects_.size())
        return;
    auto object = readObject(type, bytes);
    // An object that can't be read leaves its slot empty: what names it
    // draws nothing rather than an older object.
    objects_[id] = object ? std::move(*object) : emfplus::Object();
}

// Gives null for an id past the table, an empty slot and an object of another type alike, so
// callers need one test. The pointer leads into the table and is good only until the slot is
// stored again.
template <class T> const T* PlusPlayer::find(uint32_t id) const
{
    if (id >= objects_.size())
        return nullptr;
    return std::get_if<T>(&objects_[id]);
}

// The template's body is in this source file, so other sources can use only the types instantiated
// here; a new object type needs its own line.
template const Brush* PlusPlayer::find<Brush>(uint32_t) const;
template const Pen* PlusPlayer::find<Pen>(uint32_t) const;
template const Font* PlusPlayer::find<Font>(uint32_t) const;
template const Image* PlusPlayer::find<Image>(uint32_t) const;
template const StringFormat* PlusPlayer::find<StringFormat>(uint32_t) const;
template const QPainterPath* PlusPlayer::find<QPainterPath>(uint32_t) const;
template const Region* PlusPlayer::find<Region>(uint32_t) const;

std::optional<Brush> PlusPlayer::brushOf(const Record& r, uint32_t brushField) const
{
    // The same field holds either an ARGB colour or an object id, and the flag tells which.
    if (r.flags & FlagColor)
        return Brush{QBrush(QColor::fromRgba(brushField)), std::nullopt};
    if (const Brush* brush = find<Brush>(brushField))
        return *brush;
    return std::nullopt;
}

// --- transforms ----------------------------------------------------------------

double PlusPlayer::unitPixels(uint32_t unit) const
{
    // Lengths such as pen widths have no direction, so the two resolutions are merged by their
    // geometric mean: 96 and 96 give 96, and a point is then 1.33 pixels.
    const double dpi = std::sqrt(dpi_.width() * dpi_.height());
    switch (unit) {
    case UnitPoint: return dpi / 72;
    case UnitInch: return dpi;
    case UnitDocument: return dpi / 300;
    case UnitMillimeter: return dpi / 25.4;
    default: return 1;  // world, display, pixel
    }
}

QTransform PlusPlayer::pageTransform() const
{
    // Unlike unitPixels(), this keeps the axes apart. At 96 dpi, millimetres with a page scale of
    // 2 give 2 × 96 / 25.4, about 7.56 pixels a unit.
    const auto pixels = [unit = state_.pageUnit](double dpi) {
        switch (unit) {
        case UnitPoint: return dpi / 72;
        case UnitInch: return dpi;
        case UnitDocument: return dpi / 300;
        case UnitMillimeter: return dpi / 25.4;
        default: return 1.0;
        }
    };
    return QTransform::fromScale(state_.pageScale * pixels(dpi_.width()), state_.pageScale * pixels(dpi_.height()));
}

QTransform PlusPlayer::toImage() const
{
    // In Qt's products the left matrix is applied first: world, then page, then the half-pixel
    // shift, then device to image. The shift is in device pixels, so it has to stand before the
    // last step.
    QTransform t = state_.world * pageTransform();
    if (state_.halfPixel)
        t *= QTransform::fromTranslate(-0.5, -0.5);
    return t * deviceToImage_;
}

// World units in one `unit`: how sizes given in units other than the
// world's (pens, fonts) turn into world lengths.
double PlusPlayer::worldPerUnit(uint32_t unit) const
{
    if (unit == UnitWorld)
        return 1;
    const QTransform page = pageTransform();
    // The root of the determinant is the page's mean scale. With a page in inches at 96 dpi, a
    // point comes to 1.33 / 96, which is 1/72 of a world unit.
    const double pagePixels = std::sqrt(std::abs(page.determinant()));
    return pagePixels > 0 ? unitPixels(unit) / pagePixels : 1;
}

void PlusPlayer::setWorld(const QTransform& next)
{
    // A transform that fails is dropped and the one before stays in force. Keeping to invertible
    // ones means drawing never collapses onto a line or point.
    if (finite(next) && next.isInvertible())
        state_.world = next;
}

void PlusPlayer::transformRecord(const Record& r)
{
    Reader in(r.data);
    const bool append = r.flags & FlagSecond;
    QTransform m;
    switch (r.type) {
    // The identity needs no checking, and the record has no data to read.
    case ResetWorldTransform: state_.world = QTransform(); return;
    case SetWorldTransform:
        m = in.matrix();
        if (in.ok())
            setWorld(m);
        return;
    case MultiplyWorldTransform: m = in.matrix(); break;
    case TranslateWorldTransform: {
        // Read in its own statement, so that x surely comes before y.
        const double dx = in.f32();
        m = QTransform::fromTranslate(dx, in.f32());
        break;
    }
    case ScaleWorldTransform: {
        const double sx = in.f32();
        m = QTransform::fromScale(sx, in.f32());
        break;
    }
    default: m.rotate(in.f32()); break;  // rotate: degrees, clockwise as y goes down
    }
    // Appending applies m after the world transform, the default applies it before. With a world
    // scale of 2 and a shift by 10, the origin lands on 10 when appended and on 20 otherwise.
    if (in.ok())
        setWorld(append ? state_.world * m : m * state_.world);
}

void PlusPlayer::save(uint32_t id)
{
    // Saves beyond the limit are dropped without an error; a later restore with such an id simply
    // doesn't find it.
    if (saved_.size() < MaxSaved)
        saved_.push_back({id, state_});
}

void PlusPlayer::restore(uint32_t id)
{
    // The search runs from the newest entry back, so with repeated ids the latest save wins. An
    // unknown id changes nothing.
    const auto found = std::find_if(saved_.rbegin(), saved_.rend(), [id](const Saved& s) { return s.id == id; });
    if (found == saved_.rend())
        return;
    state_ = found->state;
    // The entry goes, and so do all saved after it: with 1, 2 and 3 saved, restoring 2 leaves only
    // 1. The state is copied first because `found` points into the list being cut.
    saved_.erase(std::prev(found.base()), saved_.end());
}

// A container maps its source rectangle onto the destination one, in the
// unit the record gives.
void PlusPlayer::beginContainer(const Record& r)
{
    Reader in(r.data);
    const QRectF dest = in.rectF(), source = in.rectF();
    const uint32_t id = in.u32();
    if (!in.ok())
        return;
    // Saved before the rectangles are judged, so that the matching end record finds its entry even
    // if the container sets no transform.
    save(id);
    // The scale below divides by these two.
    if (source.width() == 0 || source.height() == 0)
        return;
    const double unit = worldPerUnit(r.flags & 0xFF);
    const QRectF destWorld(dest.x() * unit, dest.y() * unit, dest.width() * unit, dest.height() * unit);
    // Moves the source's corner to the origin, scales, then moves to the destination. From (0, 0,
    // 10, 10) to (100, 100, 20, 20), the point (5, 5) goes to (10, 10) and then to (110, 110).
    const QTransform m = QTransform::fromTranslate(-source.x(), -source.y())
        * QTransform::fromScale(destWorld.width() / source.width(), destWorld.height() / source.height())
        * QTransform::fromTranslate(destWorld.x(), destWorld.y());
    setWorld(m * state_.world);
}

// --- clipping ------------------------------------------------------------------

QPainterPath PlusPlayer::everything() const
{
    // Stands in for "no clip" where path arithmetic needs a real area: the image with a margin of
    // 8 pixels, in image coordinates.
    QPainterPath all;
    all.addRect(QRectF(target_.rect()).adjusted(-8, -8, 8, 8));
    return all;
}

// The area must already be in image coordinates, as the stored clip is. An empty optional means no
// clip at all, which differs from an empty path, where nothing is drawn.
void PlusPlayer::combineClip(const QPainterPath& area, uint32_t mode)
{
    std::optional<QPainterPath>& clip = state_.clip;
    const QPainterPath current = clip ? *clip : everything();
    switch (mode) {
    case CombineReplace: clip = area; break;
    // With no clip in force the intersection is the area itself, which spares the path arithmetic.
    case CombineIntersect: clip = clip ? pathclip::intersected(current, area) : area; break;
    case CombineUnion:
        // Adding to an unlimited area leaves it unlimited, so the clip stays unset.
        if (clip)
            clip = current.united(area);
        break;
    case CombineXor: clip = current.subtracted(area).united(area.subtracted(current)); break;
    case CombineExclude: clip = current.subtracted(area); break;
    case CombineComplement: clip = area.subtracted(current); break;
    default: break;
    }
}

void PlusPlayer::clipRecord(const Record& r)
{
    Reader in(r.data);
    // The flags hold the mode in bits 8 to 11 and the object id in the low byte: 0x0105 intersects
    // with object 5.
    const uint32_t mode = (r.flags >> 8) & 0xF;
    // The area is mapped with the transform of this moment, so later transform records don't move
    // a clip already set.
    const QTransform map = toImage();
    switch (r.type) {
    case ResetClip: state_.clip.reset(); break;
    case SetClipRect: {
        const QRectF box = in.rectF();
        if (!in.ok())
            return;
        QPainterPath area;
        area.addRect(box.normalized());
        combineClip(map.map(area), mode);
        break;
    }
    case SetClipPath:
        // An id that names no path leaves the clip as it was.
        if (const QPainterPath* path = find<QPainterPath>(r.flags & ObjectIdMask))
            combineClip(map.map(*path), mode);
        break;
    case SetClipRegion:
        if (const Region* region = find<Region>(r.flags & ObjectIdMask))
            combineClip(region->infinite ? everything() : map.map(region->path), mode);
        break;
    case OffsetClip: {
        const QPointF by = in.pointF();
        if (in.ok() && state_.clip)
            state_.clip->translate(map.map(by) - map.map(QPointF(0, 0)));
        break;
    }
    default: break;
    }
}

}  // namespace emfplus
