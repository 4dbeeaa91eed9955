// The EMF record player: the device context's state, the mapping from
// logical units to the image, and the drawing of each record.

#include "emfplayer.h"

#include "charsetdecoder.h"
#include "dibdecoder.h"
#include "emfformat.h"
#include "lebytes.h"
#include "windowsfonts.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QTransform>

#include <algorithm>
#include <array>
#include <cstring>
#include <cmath>
#include <map>
#include <optional>
#include <variant>
#include <vector>

using namespace emf;

namespace {

// --- numbers of the drawing interface the records use -----------------------

enum : uint32_t {
    EMR_SAVEDC = 33,
    EMR_BEGINPATH = 59,
    EMR_ENDPATH = 60,
    EMR_CLOSEFIGURE = 61,
    EMR_FLATTENPATH = 65,
    EMR_WIDENPATH = 66,
    EMR_ABORTPATH = 68,
    EMR_SETLAYOUT = 115,
};

constexpr uint32_t StockObject = 0x80000000;

enum MapMode : uint32_t {
    MmText = 1, MmLoMetric = 2, MmHiMetric = 3, MmLoEnglish = 4, MmHiEnglish = 5, MmTwips = 6,
    MmIsotropic = 7, MmAnisotropic = 8,
};

enum : uint32_t {
    PsSolid = 0, PsDash = 1, PsDot = 2, PsDashDot = 3, PsDashDotDot = 4, PsNull = 5, PsInsideFrame = 6,
    PsUserStyle = 7, PsAlternate = 8, PsStyleMask = 0xF, PsEndcapMask = 0xF00, PsEndcapSquare = 0x100,
    PsEndcapFlat = 0x200, PsJoinMask = 0xF000, PsJoinBevel = 0x1000, PsJoinMiter = 0x2000, PsGeometric = 0x10000,
};

enum : uint32_t { BsSolid = 0, BsNull = 1, BsHatched = 2, BsPattern = 3, BsDibPattern = 5, BsDibPatternPt = 6 };

enum : uint32_t {
    TaUpdateCp = 1, TaRight = 2, TaCenter = 6, TaHorizontalMask = 6, TaBottom = 8, TaBaseline = 24,
    TaVerticalMask = 24,
};

enum : uint32_t { EtoOpaque = 0x2, EtoClipped = 0x4, EtoGlyphIndex = 0x10, EtoPdy = 0x2000 };

enum : uint32_t { RgnAnd = 1, RgnOr = 2, RgnXor = 3, RgnDiff = 4, RgnCopy = 5 };

enum : uint32_t {
    R2Black = 1, R2NotMergePen, R2MaskNotPen, R2NotCopyPen, R2MaskPenNot, R2Not, R2XorPen, R2NotMaskPen,
    R2MaskPen, R2NotXorPen, R2Nop, R2MergeNotPen, R2CopyPen, R2MergePenNot, R2MergePen, R2White,
};

// Raster operations of the blits, by their full codes.
enum : uint32_t {
    RopSrcPaint = 0x00EE0086, RopSrcAnd = 0x008800C6, RopSrcInvert = 0x00660046, RopNotSrcCopy = 0x00330008,
    RopPatCopy = 0x00F00021, RopPatInvert = 0x005A0049, RopDstInvert = 0x00550009, RopBlackness = 0x00000042,
    RopWhiteness = 0x00FF0062, RopNop = 0x00AA0029, RopSrcErase = 0x00440328, RopNotSrcErase = 0x001100A6,
};

constexpr uint32_t BiRle8 = 1;
constexpr uint32_t BiRle4 = 2;
constexpr uint32_t SymbolCharSet = 2;

// Hostile files can put points anywhere; beyond this no shape is visible
// and the raster engine is spared coordinates it cannot hold.
constexpr double CoordinateLimit = 1e6;

// --- reading records ---------------------------------------------------------

struct Record {
    uint32_t type = 0;
    std::span<const uint8_t> bytes;

    int32_t i32(std::size_t offset) const { return lebytes::i32(bytes, offset).value_or(0); }
    uint32_t u32(std::size_t offset) const { return lebytes::u32(bytes, offset).value_or(0); }
    int16_t i16(std::size_t offset) const { return lebytes::i16(bytes, offset).value_or(0); }
    uint8_t u8(std::size_t offset) const { return offset < bytes.size() ? bytes[offset] : 0; }
    float f32(std::size_t offset) const
    {
        const uint32_t raw = u32(offset);
        float value;
        std::memcpy(&value, &raw, sizeof value);
        return value;
    }
    QPointF point(std::size_t offset) const { return QPointF(i32(offset), i32(offset + 4)); }
    QPointF point16(std::size_t offset) const { return QPointF(i16(offset), i16(offset + 2)); }
    // Rectangles are stored inclusive: right and bottom belong to them.
    QRectF box(std::size_t offset) const { return QRectF(point(offset), point(offset + 8)); }
    QColor color(std::size_t offset) const { return QColor(u8(offset), u8(offset + 1), u8(offset + 2)); }
    bool has(std::size_t offset, std::size_t length) const { return lebytes::fits(bytes, offset, length); }
};

bool finite(const QTransform& t)
{
    return std::isfinite(t.m11()) && std::isfinite(t.m12()) && std::isfinite(t.m21()) && std::isfinite(t.m22())
        && std::isfinite(t.dx()) && std::isfinite(t.dy()) && std::abs(t.m11()) < 1e12 && std::abs(t.m12()) < 1e12
        && std::abs(t.m21()) < 1e12 && std::abs(t.m22()) < 1e12 && std::abs(t.dx()) < 1e12
        && std::abs(t.dy()) < 1e12;
}

QTransform xformAt(const Record& record, std::size_t offset)
{
    return QTransform(record.f32(offset), record.f32(offset + 4), record.f32(offset + 8), record.f32(offset + 12),
                      record.f32(offset + 16), record.f32(offset + 20));
}

// Appends `from` to the figure `to` is building: its first point joined by a
// line. (QPainterPath::connectPath starts a new figure when `to` holds only
// its starting point.)
void appendConnected(QPainterPath& to, const QPainterPath& from)
{
    for (int i = 0; i < from.elementCount(); ++i) {
        const QPainterPath::Element e = from.elementAt(i);
        if (e.isCurveTo() && i + 2 < from.elementCount()) {
            to.cubicTo(e, from.elementAt(i + 1), from.elementAt(i + 2));
            i += 2;
        } else if (e.isMoveTo() && i > 0) {
            to.moveTo(e);
        } else {
            to.lineTo(e);
        }
    }
}

// --- bitmaps -----------------------------------------------------------------

// Expands run-length-encoded rows (8 or 4 bits a pixel, bottom row first)
// into palette indices; runs that leave the bitmap are cut off.
std::vector<uint8_t> expandRle(std::span<const uint8_t> bits, int width, int height, bool four)
{
    std::vector<uint8_t> indices(std::size_t(width) * std::size_t(height), 0);
    int x = 0, y = 0;  // y counts rows from the bottom
    std::size_t at = 0;
    const auto put = [&](uint8_t index) {
        if (x >= 0 && x < width && y >= 0 && y < height)
            indices[std::size_t(y) * std::size_t(width) + std::size_t(x)] = index;
        ++x;
    };
    while (at + 1 < bits.size() && y < height) {
        const uint8_t count = bits[at], value = bits[at + 1];
        at += 2;
        if (count > 0) {
            for (int i = 0; i < count; ++i)
                put(four ? uint8_t(i % 2 ? value & 0xF : value >> 4) : value);
        } else if (value == 0) {
            x = 0, ++y;
        } else if (value == 1) {
            break;
        } else if (value == 2) {
            if (at + 1 >= bits.size())
                break;
            x += bits[at], y += bits[at + 1];
            at += 2;
        } else {
            const std::size_t bytes = four ? (value + 1) / 2 : value;
            for (int i = 0; i < value && at + std::size_t(four ? i / 2 : i) < bits.size(); ++i) {
                const uint8_t byte = bits[at + std::size_t(four ? i / 2 : i)];
                put(four ? uint8_t(i % 2 ? byte & 0xF : byte >> 4) : byte);
            }
            at += (bytes + 1) / 2 * 2;  // runs are padded to 16 bits
        }
    }
    return indices;
}

struct BitmapFields {
    std::size_t offBmi, cbBmi, offBits, cbBits;
    std::optional<std::size_t> usage;
};

// A record's bitmap, top row first; keepAlpha reads the fourth byte of
// 32-bit pixels as premultiplied alpha (what AlphaBlend takes).
std::optional<QImage> bitmapOf(const Record& record, const BitmapFields& fields, bool keepAlpha = false)
{
    const uint32_t offBmi = record.u32(fields.offBmi), cbBmi = record.u32(fields.cbBmi);
    const uint32_t offBits = record.u32(fields.offBits), cbBits = record.u32(fields.cbBits);
    if (cbBmi < BitmapInfoHeaderBytes || !record.has(offBmi, cbBmi) || !record.has(offBits, cbBits))
        return std::nullopt;
    const auto info = record.bytes.subspan(offBmi, cbBmi);
    const auto bits = record.bytes.subspan(offBits, cbBits);
    const uint32_t headerBytes = lebytes::u32(info, 0).value_or(0);
    const int32_t width = lebytes::i32(info, 4).value_or(0);
    const int32_t height = lebytes::i32(info, 8).value_or(0);
    const uint16_t bitCount = lebytes::u16(info, 14).value_or(0);
    const uint32_t compression = lebytes::u32(info, 16).value_or(0);
    const uint32_t colorsUsed = lebytes::u32(info, 32).value_or(0);
    const bool paletteIndices = fields.usage && record.u32(*fields.usage) == DIB_PAL_COLORS;
    if (headerBytes < BitmapInfoHeaderBytes || headerBytes > cbBmi || width <= 0 || height == 0
        || int64_t(width) * std::abs(int64_t(height)) > (int64_t(1) << 26))
        return std::nullopt;

    // Colours from a logical palette are not kept: indices show as greys.
    const auto paletteColor = [&](uint32_t index) -> QRgb {
        if (paletteIndices)
            return qRgb(int(index & 0xFF), int(index & 0xFF), int(index & 0xFF));
        const std::size_t at = headerBytes + 4 * std::size_t(index);
        if (!lebytes::fits(info, at, 4))
            return qRgb(0, 0, 0);
        return qRgb(info[at + 2], info[at + 1], info[at]);
    };

    if ((compression == BiRle8 && bitCount == 8) || (compression == BiRle4 && bitCount == 4)) {
        if (height < 0)
            return std::nullopt;  // compressed bitmaps are stored bottom row first only
        const std::vector<uint8_t> indices = expandRle(bits, width, height, compression == BiRle4);
        QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
        if (image.isNull())
            return std::nullopt;
        std::array<QRgb, 256> palette;
        for (uint32_t i = 0; i < palette.size(); ++i)
            palette[i] = paletteColor(i);
        for (int y = 0; y < height; ++y) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(height - 1 - y));
            for (int x = 0; x < width; ++x)
                line[x] = palette[indices[std::size_t(y) * std::size_t(width) + std::size_t(x)]];
        }
        return image;
    }

    if (bitCount == 32 && compression == BI_RGB && keepAlpha) {
        const int rows = std::abs(height);
        if (uint64_t(width) * 4 * uint64_t(rows) > cbBits)
            return std::nullopt;
        QImage image(width, rows, QImage::Format_ARGB32_Premultiplied);
        if (image.isNull())
            return std::nullopt;
        for (int row = 0; row < rows; ++row) {
            const uint8_t* in = bits.data() + std::size_t(row) * std::size_t(width) * 4;
            auto* out = reinterpret_cast<QRgb*>(image.scanLine(height > 0 ? rows - 1 - row : row));
            for (int x = 0; x < width; ++x, in += 4) {
                const uint8_t alpha = in[3];
                out[x] = qRgba(std::min(in[2], alpha), std::min(in[1], alpha), std::min(in[0], alpha), alpha);
            }
        }
        return image;
    }

    // Uncompressed: header, masks and colour table, then the rows, as the
    // shared decoder takes them.
    std::size_t tableBytes = 0;
    if (compression == BI_BITFIELDS && headerBytes == BitmapInfoHeaderBytes)
        tableBytes = 12;
    if (bitCount <= 8) {
        const uint32_t colors = colorsUsed ? colorsUsed : (1u << bitCount);
        tableBytes += std::size_t(std::min<uint32_t>(colors, 256)) * 4;
    } else {
        tableBytes += std::size_t(std::min<uint32_t>(colorsUsed, 256)) * 4;
    }
    std::vector<uint8_t> packed(info.begin(), info.begin() + std::min<std::size_t>(cbBmi, headerBytes + tableBytes));
    if (paletteIndices && bitCount <= 8) {
        // Make the table a grey ramp the decoder can read.
        packed.resize(headerBytes + tableBytes, 0);
        for (std::size_t i = 0; headerBytes + 4 * i + 3 < packed.size(); ++i) {
            const QRgb grey = paletteColor(uint32_t(i));
            packed[headerBytes + 4 * i] = uint8_t(qBlue(grey));
            packed[headerBytes + 4 * i + 1] = uint8_t(qGreen(grey));
            packed[headerBytes + 4 * i + 2] = uint8_t(qRed(grey));
        }
    }
    packed.insert(packed.end(), bits.begin(), bits.end());
    auto decoded = decodeDib(packed);
    if (!decoded)
        return std::nullopt;
    return std::move(decoded->image);
}

// --- drawing objects ---------------------------------------------------------

struct Pen {
    uint32_t style = PsSolid;
    double width = 0;  // logical units; 0 is one device pixel
    bool cosmetic = true;
    QColor color = Qt::black;
    std::vector<double> userDashes;  // PS_USERSTYLE, logical units
};

struct Brush {
    uint32_t style = BsSolid;
    QColor color = Qt::white;
    uint32_t hatch = 0;
    QImage pattern;
    bool monochrome = false;  // drawn in the text and background colours
};

struct Font {
    int32_t height = 0;
    int32_t width = 0;
    int32_t escapement = 0;
    int32_t weight = 400;
    bool italic = false;
    bool underline = false;
    bool strikeOut = false;
    uint8_t charSet = 1;
    QString face;
};

using Object = std::variant<Pen, Brush, Font>;

Pen stockPen(uint32_t index)
{
    Pen pen;
    if (index == 6)
        pen.color = Qt::white;
    else if (index == 8)
        pen.style = PsNull;
    return pen;
}

Brush stockBrush(uint32_t index)
{
    Brush brush;
    switch (index) {
    case 0: brush.color = Qt::white; break;
    case 1: brush.color = QColor(0xC0, 0xC0, 0xC0); break;
    case 2: brush.color = QColor(0x80, 0x80, 0x80); break;
    case 3: brush.color = QColor(0x40, 0x40, 0x40); break;
    case 4: brush.color = Qt::black; break;
    case 5: brush.style = BsNull; break;
    default: break;
    }
    return brush;
}

Font stockFont(uint32_t index)
{
    Font font;
    font.height = 16;  // the system font's cell, in device pixels
    font.weight = index == 13 ? 700 : 400;
    font.face = index == 10 || index == 11 || index == 16 ? QStringLiteral("Courier New")
                                                            : QStringLiteral("Arial");
    return font;
}

// --- the device context ------------------------------------------------------

struct DcState {
    uint32_t mapMode = MmText;
    QPointF windowOrg{0, 0};
    QSizeF windowExt{1, 1};
    QPointF viewportOrg{0, 0};
    QSizeF viewportExt{1, 1};
    QTransform world;
    Pen pen;
    Brush brush;
    Font font = stockFont(13);
    QColor textColor = Qt::black;
    QColor bkColor = Qt::white;
    bool bkOpaque = true;
    uint32_t textAlign = 0;
    bool winding = false;  // polygon fill mode WINDING, else ALTERNATE
    uint32_t rop2 = R2CopyPen;
    std::optional<QPainterPath> clip;  // image pixels; nullopt for none
    bool clockwise = false;
    double miterLimit = 10;
    QPointF position{0, 0};  // the current position, logical
    QPointF brushOrigin{0, 0};
    bool halftone = false;  // STRETCH_HALFTONE: stretched bitmaps are smoothed
};

class Player {
public:
    Player(std::span<const uint8_t> emf, QImage& target);
    EmfPlayResult play();

private:
    bool setUpDevice();
    void record(const Record& r);

    // Mapping.
    QTransform pageTransform() const;
    QTransform toImage() const { return state_.world * pageTransform() * deviceToImage_; }
    void updateTransform();
    double imageLengthX(double logical) const;
    double imageLengthY(double logical) const;

    // State records.
    void selectObject(uint32_t handle);
    void restoreDc(int32_t which);
    void combineClip(const QPainterPath& area, uint32_t mode);
    QPainterPath regionPath(const Record& r, std::size_t dataOffset, std::size_t dataBytes, bool logical) const;

    // Objects.
    void createPen(const Record& r);
    void extCreatePen(const Record& r);
    void createBrush(const Record& r);
    void createPatternBrush(const Record& r, bool monochrome);
    void createFont(const Record& r);

    // Drawing.
    void draw(const QPainterPath& logical, bool fill, bool stroke);
    void drawImagePath(const QPainterPath& imagePath, bool fill, bool stroke);
    void applyClip();
    QPen imagePen() const;
    void fillImagePath(const QPainterPath& imagePath, const Brush& brush);
    void extendFigure(const QPainterPath& continuation);
    QPainterPath points(const Record& r, std::size_t countOffset, bool sixteen, bool close) const;
    void polyPoly(const Record& r, bool sixteen, bool polygons);
    void polyDraw(const Record& r, bool sixteen);
    void arcRecord(const Record& r);
    QPainterPath arcPath(const QRectF& box, QPointF start, QPointF end, bool fromStart) const;
    void text(const Record& r, bool wide);
    void blit(const Record& r);
    void stretchDiBits(const Record& r, bool toDevice);
    void drawBitmap(const QImage& image, QRectF source, const QRectF& dest, uint32_t rop, double opacity = 1.0);
    void gradientFill(const Record& r);
    QPainter::CompositionMode modeOf(uint32_t rop) const;

    std::span<const uint8_t> emf_;
    QImage& target_;
    QPainter painter_;
    QTransform deviceToImage_;
    double deviceScale_ = 1;         // image pixels per reference-device pixel
    QSizeF devicePixelsPerMm_{4, 4};

    DcState state_;
    std::vector<DcState> saved_;
    std::map<uint32_t, Object> objects_;
    bool inPath_ = false;
    QPainterPath path_;  // image pixels, as the drawing interface keeps paths in device units
    bool clipApplied_ = false;
    CharsetDecoder decoder_;
    EmfPlayResult result_;
    bool sawEmfPlus_ = false;
};

Player::Player(std::span<const uint8_t> emf, QImage& target) : emf_(emf), target_(target) {}

bool Player::setUpDevice()
{
    const Record header{EMR_HEADER, emf_};
    const double pixelsX = header.i32(HeaderDevicePixels), pixelsY = header.i32(HeaderDevicePixels + 4);
    const double mmX = header.i32(HeaderDeviceMillimeters), mmY = header.i32(HeaderDeviceMillimeters + 4);
    QRectF frame;
    if (pixelsX > 0 && pixelsY > 0 && mmX > 0 && mmY > 0) {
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
    if (!(frame.width() > 0 && frame.height() > 0)) {
        frame = bounds;
    } else if (bounds.width() > 1 && bounds.height() > 1) {
        // Some programs write the frame at the origin while they draw
        // elsewhere: a frame that holds less than half of the drawing
        // does not say where the picture is.
        const auto sharedShare = [&](const QRectF& drawn) {
            const QRectF shared = frame.intersected(drawn);
            return shared.width() * shared.height() / (drawn.width() * drawn.height());
        };
        if (sharedShare(bounds) < 0.5) {
            // Diagram programs that lay out with y growing upwards write
            // negative y and a frame where the drawing would be with y
            // turned over, as a viewport of negative height they never
            // recorded would put it. Their text is upright either way.
            const QRectF turned(bounds.left(), -bounds.bottom(), bounds.width(), bounds.height());
            if (sharedShare(turned) >= 0.9)
                flipY = true;
            else
                frame.moveTopLeft(bounds.topLeft());
        }
    }
    if (!(frame.width() > 0 && frame.height() > 0) || !std::isfinite(frame.width()) || !std::isfinite(frame.height()))
        return false;
    const double sx = target_.width() / frame.width(), sy = target_.height() / frame.height();
    deviceToImage_ = QTransform::fromScale(1, flipY ? -1 : 1)
        * QTransform::fromTranslate(-frame.left(), -frame.top()) * QTransform::fromScale(sx, sy);
    deviceScale_ = std::sqrt(sx * sy);
    return true;
}

EmfPlayResult Player::play()
{
    if (!setUpDevice())
        return result_;
    result_.framed = true;
    painter_.begin(&target_);
    if (!painter_.isActive())
        return result_;
    painter_.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
    for (std::size_t offset = 0; offset + RecordHeaderBytes <= emf_.size();) {
        const uint32_t type = *lebytes::u32(emf_, offset);
        const uint32_t size = *lebytes::u32(emf_, offset + 4);
        if (size < RecordHeaderBytes || size > emf_.size() - offset)
            break;
        const Record r{type, emf_.subspan(offset, size)};
        if (type == EMR_EOF)
            break;
        if (offset > 0)
            record(r);
        offset += size;
    }
    painter_.end();
    result_.emfPlusOnly = sawEmfPlus_ && result_.drawingRecords == 0;
    return result_;
}

// --- mapping -----------------------------------------------------------------

QTransform Player::pageTransform() const
{
    const DcState& s = state_;
    double sx = 1, sy = 1;
    const auto metric = [&](double unitsPerMm) {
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
        if (s.windowExt.width() != 0 && s.windowExt.height() != 0) {
            sx = s.viewportExt.width() / s.windowExt.width();
            sy = s.viewportExt.height() / s.windowExt.height();
        }
        if (s.mapMode == MmIsotropic) {
            const double both = std::min(std::abs(sx), std::abs(sy));
            sx = std::copysign(both, sx);
            sy = std::copysign(both, sy);
        }
        break;
    default: break;
    }
    return QTransform::fromTranslate(-s.windowOrg.x(), -s.windowOrg.y()) * QTransform::fromScale(sx, sy)
        * QTransform::fromTranslate(s.viewportOrg.x(), s.viewportOrg.y());
}

double Player::imageLengthX(double logical) const
{
    const QTransform t = toImage();
    return std::hypot(t.m11(), t.m12()) * std::abs(logical);
}

double Player::imageLengthY(double logical) const
{
    const QTransform t = toImage();
    return std::hypot(t.m21(), t.m22()) * std::abs(logical);
}

// --- records -----------------------------------------------------------------

void Player::record(const Record& r)
{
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
        if (r.i32(12) == 0 || r.i32(20) == 0)
            break;
        QSizeF& ext = r.type == EMR_SCALEVIEWPORTEXTEX ? s.viewportExt : s.windowExt;
        ext = QSizeF(ext.width() * r.i32(8) / r.i32(12), ext.height() * r.i32(16) / r.i32(20));
        break;
    }
    case EMR_SETWORLDTRANSFORM: {
        const QTransform t = xformAt(r, 8);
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
        case 2: next = t * s.world; break;         // MWT_LEFTMULTIPLY
        case 3: next = s.world * t; break;         // MWT_RIGHTMULTIPLY
        case 4: next = t; break;                   // MWT_SET
        default: break;
        }
        if (finite(next) && next.isInvertible())
            s.world = next;
        break;
    }

    // State.
    case EMR_SAVEDC:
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
    case EMR_SETMITERLIMIT: s.miterLimit = std::clamp(double(r.u32(8)), 1.0, 100.0); break;
    case EMR_SETBRUSHORGEX: s.brushOrigin = r.point(8); break;
    case EMR_SETSTRETCHBLTMODE: s.halftone = r.u32(8) == 4; break;
    case EMR_MOVETOEX:
        s.position = r.point(8);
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
    case EMR_DELETEOBJECT: objects_.erase(r.u32(8)); break;

    // Clipping.
    case EMR_INTERSECTCLIPRECT:
    case EMR_EXCLUDECLIPRECT: {
        QPainterPath area;
        area.addRect(r.box(8).normalized());
        combineClip(toImage().map(area), r.type == EMR_INTERSECTCLIPRECT ? RgnAnd : RgnDiff);
        break;
    }
    case EMR_EXTSELECTCLIPRGN: {
        const uint32_t bytes = r.u32(8), mode = r.u32(12);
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
            const QPointF delta = toImage().map(r.point(8)) - toImage().map(QPointF(0, 0));
            s.clip->translate(delta);
            clipApplied_ = false;
        }
        break;
    case EMR_SELECTCLIPPATH:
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
        path_.moveTo(toImage().map(s.position));
        break;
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
            for (; i + 2 < count; i += 3)
                line.cubicTo(pointAt(i), pointAt(i + 1), pointAt(i + 2));
        } else {
            for (; i < count; ++i)
                line.lineTo(pointAt(i));
        }
        if (i > 0)
            s.position = pointAt(i - 1);
        extendFigure(line);
        break;
    }
    case EMR_ARCTO: {
        QPainterPath arc(s.position);
        appendConnected(arc, arcPath(r.box(8), r.point(24), r.point(32), true));
        s.position = arc.currentPosition();
        extendFigure(arc);
        break;
    }
    case EMR_ANGLEARC: {
        const QPointF center = r.point(8);
        const double radius = r.u32(16);
        const double start = r.f32(20), sweep = r.f32(24);
        if (!std::isfinite(start) || !std::isfinite(sweep) || radius > CoordinateLimit)
            break;
        const QRectF box(center - QPointF(radius, radius), QSizeF(2 * radius, 2 * radius));
        QPainterPath arc(s.position);
        // Angles count counter-clockwise as seen with y down.
        const bool flips = pageTransform().determinant() * state_.world.determinant() < 0;
        QPainterPath piece;
        piece.arcMoveTo(box, flips ? -start : start);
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
        if (std::abs(at.x()) < CoordinateLimit && std::abs(at.y()) < CoordinateLimit)
            painter_.fillRect(QRectF(at, QSizeF(std::max(1.0, deviceScale_), std::max(1.0, deviceScale_))),
                              r.color(16));
        break;
    }
    case EMR_FILLRGN: case EMR_PAINTRGN: case EMR_FRAMERGN: case EMR_INVERTRGN: {
        ++result_.drawingRecords;
        const std::size_t data = r.type == EMR_FILLRGN ? 32 : r.type == EMR_FRAMERGN ? 40 : 28;
        const QPainterPath area = regionPath(r, data, r.u32(24), true);
        applyClip();
        if (r.type == EMR_INVERTRGN) {
            painter_.setCompositionMode(QPainter::RasterOp_NotDestination);
            painter_.fillPath(area, Qt::white);
            painter_.setCompositionMode(QPainter::CompositionMode_SourceOver);
            break;
        }
        Brush brush = s.brush;
        if (r.type != EMR_PAINTRGN) {
            const auto found = objects_.find(r.u32(28));
            if ((r.u32(28) & StockObject) != 0)
                brush = stockBrush(r.u32(28) & ~StockObject);
            else if (found != objects_.end() && std::holds_alternative<Brush>(found->second))
                brush = std::get<Brush>(found->second);
        }
        if (r.type == EMR_FRAMERGN) {
            QPainterPathStroker stroker;
            stroker.setWidth(std::max(1.0, imageLengthX(2.0 * r.i32(32))));
            fillImagePath(stroker.createStroke(area).intersected(area), brush);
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

    case EMR_COMMENT:
        // EMF+ records travel in comments marked "EMF+".
        if (r.u32(8) >= 4 && r.u32(12) == 0x2B464D45)
            sawEmfPlus_ = true;
        break;
    default: break;
    }
}

void Player::restoreDc(int32_t which)
{
    // Negative: counted back from the latest; positive: the n-th saved.
    std::size_t keep;
    if (which < 0) {
        if (uint64_t(-int64_t(which)) > saved_.size())
            return;
        keep = saved_.size() - std::size_t(-int64_t(which));
    } else {
        if (which == 0 || std::size_t(which) > saved_.size())
            return;
        keep = std::size_t(which) - 1;
    }
    state_ = saved_[keep];
    saved_.resize(keep);
    clipApplied_ = false;
}

void Player::combineClip(const QPainterPath& area, uint32_t mode)
{
    DcState& s = state_;
    QPainterPath whole;
    whole.addRect(QRectF(QPointF(0, 0), QSizeF(target_.size())).adjusted(-1, -1, 1, 1));
    const QPainterPath current = s.clip.value_or(whole);
    switch (mode) {
    case RgnAnd: s.clip = current.intersected(area); break;
    case RgnOr: s.clip = s.clip ? current.united(area) : whole; break;
    case RgnXor: s.clip = current.united(area).subtracted(current.intersected(area)); break;
    case RgnDiff: s.clip = current.subtracted(area); break;
    case RgnCopy: s.clip = area; break;
    default: return;
    }
    clipApplied_ = false;
}

// Region data: a 32-byte header holding the count of rectangles, then the
// rectangles. Clip regions are in device pixels; the regions a fill record
// carries are in logical units.
QPainterPath Player::regionPath(const Record& r, std::size_t dataOffset, std::size_t dataBytes, bool logical) const
{
    QPainterPath area;
    if (!r.has(dataOffset, dataBytes) || dataBytes < 32)
        return area;
    const uint64_t count = std::min<uint64_t>(r.u32(dataOffset + 8), (dataBytes - 32) / 16);
    const QTransform map = logical ? toImage() : deviceToImage_;
    // Past any real region's size, the rectangles' bounds stand in for them.
    if (count > 4096) {
        area.addRect(r.box(dataOffset + 16).normalized());
        return map.map(area);
    }
    QRegion region;
    for (uint64_t i = 0; i < count; ++i) {
        const std::size_t at = dataOffset + 32 + std::size_t(i) * 16;
        // Region rectangles exclude their right and bottom edges.
        const QRectF box = QRectF(r.point(at), r.point(at + 8)).normalized();
        QPainterPath piece;
        piece.addRect(box);
        area.addPath(map.map(piece));
    }
    area.setFillRule(Qt::WindingFill);
    return area.simplified();
}

void Player::selectObject(uint32_t handle)
{
    DcState& s = state_;
    if (handle & StockObject) {
        const uint32_t index = handle & ~StockObject;
        if (index <= 5 || index == 18)
            s.brush = stockBrush(index);
        else if ((index >= 6 && index <= 8) || index == 19)
            s.pen = stockPen(index);
        else if (index >= 10 && index <= 17 && index != 15)
            s.font = stockFont(index);
        return;
    }
    const auto found = objects_.find(handle);
    if (found == objects_.end())
        return;
    if (const auto* pen = std::get_if<Pen>(&found->second))
        s.pen = *pen;
    else if (const auto* brush = std::get_if<Brush>(&found->second))
        s.brush = *brush;
    else if (const auto* font = std::get_if<Font>(&found->second))
        s.font = *font;
}

// --- objects -----------------------------------------------------------------

void Player::createPen(const Record& r)
{
    Pen pen;
    pen.style = r.u32(12);
    pen.width = std::abs(r.i32(16));
    // A plain pen wider than a pixel is drawn as a geometric one.
    pen.cosmetic = pen.width <= 1;
    pen.color = r.color(24);
    objects_[r.u32(8)] = pen;
}

void Player::extCreatePen(const Record& r)
{
    Pen pen;
    pen.style = r.u32(28);
    pen.cosmetic = (pen.style & PsGeometric) == 0;
    pen.width = pen.cosmetic ? 1 : r.u32(32);
    pen.color = r.color(40);
    if (r.u32(36) == BsNull)
        pen.style = (pen.style & ~PsStyleMask) | PsNull;
    if ((pen.style & PsStyleMask) == PsUserStyle) {
        const uint32_t entries = std::min<uint32_t>(r.u32(48), 16);
        for (uint32_t i = 0; i < entries; ++i)
            pen.userDashes.push_back(r.u32(52 + 4 * i));
    }
    objects_[r.u32(8)] = pen;
}

void Player::createBrush(const Record& r)
{
    Brush brush;
    brush.style = r.u32(12);
    brush.color = r.color(16);
    brush.hatch = r.u32(20);
    objects_[r.u32(8)] = brush;
}

void Player::createPatternBrush(const Record& r, bool monochrome)
{
    Brush brush;
    brush.style = BsDibPatternPt;
    brush.monochrome = monochrome;
    if (auto image = bitmapOf(r, {16, 20, 24, 28, std::size_t(12)}))
        brush.pattern = std::move(*image);
    else
        brush.style = BsNull;
    objects_[r.u32(8)] = brush;
}

void Player::createFont(const Record& r)
{
    Font font;
    font.height = r.i32(12);
    font.width = r.i32(16);
    font.escapement = r.i32(20);
    font.weight = r.i32(28);
    font.italic = r.u8(32) != 0;
    font.underline = r.u8(33) != 0;
    font.strikeOut = r.u8(34) != 0;
    font.charSet = r.u8(35);
    std::u16string face;
    for (std::size_t i = 0; i < 32; ++i) {
        const uint16_t unit = uint16_t(r.i16(40 + 2 * i));
        if (unit == 0)
            break;
        face.push_back(char16_t(unit));
    }
    font.face = QString::fromStdU16String(face);
    objects_[r.u32(8)] = font;
}

// --- drawing -----------------------------------------------------------------

void Player::applyClip()
{
    if (clipApplied_)
        return;
    painter_.resetTransform();
    if (state_.clip)
        painter_.setClipPath(*state_.clip);
    else
        painter_.setClipping(false);
    clipApplied_ = true;
}

QPainter::CompositionMode Player::modeOf(uint32_t rop2) const
{
    switch (rop2) {
    case R2NotMergePen: return QPainter::RasterOp_NotSourceAndNotDestination;
    case R2MaskNotPen: return QPainter::RasterOp_NotSourceAndDestination;
    case R2NotCopyPen: return QPainter::RasterOp_NotSource;
    case R2MaskPenNot: return QPainter::RasterOp_SourceAndNotDestination;
    case R2Not: return QPainter::RasterOp_NotDestination;
    case R2XorPen: return QPainter::RasterOp_SourceXorDestination;
    case R2NotMaskPen: return QPainter::RasterOp_NotSourceOrNotDestination;
    case R2MaskPen: return QPainter::RasterOp_SourceAndDestination;
    case R2NotXorPen: return QPainter::RasterOp_NotSourceXorDestination;
    case R2MergeNotPen: return QPainter::RasterOp_NotSourceOrDestination;
    case R2MergePenNot: return QPainter::RasterOp_SourceOrNotDestination;
    case R2MergePen: return QPainter::RasterOp_SourceOrDestination;
    default: return QPainter::CompositionMode_SourceOver;
    }
}

QPen Player::imagePen() const
{
    const Pen& pen = state_.pen;
    const uint32_t style = pen.style & PsStyleMask;
    if (style == PsNull)
        return QPen(Qt::NoPen);
    const double maxWidth = 4.0 * std::max(target_.width(), target_.height());
    // A pen is never thinner than a pixel of the reference device.
    const double onePixel = std::max(1.0, deviceScale_);
    const double width =
        pen.cosmetic || pen.width == 0 ? onePixel : std::clamp(imageLengthX(pen.width), onePixel, maxWidth);
    QColor color = pen.color;
    if (state_.rop2 == R2Black)
        color = Qt::black;
    else if (state_.rop2 == R2White)
        color = Qt::white;
    QPen qpen(color, width);
    // Dashes in device pixels for cosmetic pens, in pen widths otherwise;
    // Qt counts them in pen widths.
    std::vector<double> dashes;
    switch (style) {
    case PsDash: dashes = {18, 6}; break;
    case PsDot: case PsAlternate: dashes = {3, 3}; break;
    case PsDashDot: dashes = {9, 6, 3, 6}; break;
    case PsDashDotDot: dashes = {9, 3, 3, 3, 3, 3}; break;
    case PsUserStyle: dashes = pen.userDashes; break;
    default: break;
    }
    if (!pen.cosmetic && style != PsUserStyle) {
        // Geometric dashes scale with the pen: 3 widths on, 1 off.
        for (double& d : dashes)
            d = d / 3.0 * width / onePixel;
    }
    if (style == PsUserStyle && !pen.cosmetic) {
        for (double& d : dashes)
            d = imageLengthX(d) / onePixel;
    }
    if (!dashes.empty() && dashes.size() % 2 == 0) {
        QList<qreal> pattern;
        bool usable = true;
        for (double d : dashes) {
            const double inWidths = d * onePixel / width;
            usable = usable && inWidths > 0.01 && inWidths < 1e4;
            pattern.append(std::max(inWidths, 0.01));
        }
        if (usable)
            qpen.setDashPattern(pattern);
    }
    if (pen.cosmetic) {
        qpen.setCapStyle(Qt::FlatCap);
        qpen.setJoinStyle(Qt::MiterJoin);
    } else {
        switch (pen.style & PsEndcapMask) {
        case PsEndcapSquare: qpen.setCapStyle(Qt::SquareCap); break;
        case PsEndcapFlat: qpen.setCapStyle(Qt::FlatCap); break;
        default: qpen.setCapStyle(Qt::RoundCap); break;
        }
        switch (pen.style & PsJoinMask) {
        case PsJoinBevel: qpen.setJoinStyle(Qt::BevelJoin); break;
        case PsJoinMiter: qpen.setJoinStyle(Qt::MiterJoin); break;
        default: qpen.setJoinStyle(Qt::RoundJoin); break;
        }
    }
    qpen.setMiterLimit(state_.miterLimit);
    return qpen;
}

QBrush hatchBrush(uint32_t hatch, const QColor& color)
{
    switch (hatch) {
    case 0: return QBrush(color, Qt::HorPattern);
    case 1: return QBrush(color, Qt::VerPattern);
    case 2: return QBrush(color, Qt::FDiagPattern);
    case 3: return QBrush(color, Qt::BDiagPattern);
    case 4: return QBrush(color, Qt::CrossPattern);
    default: return QBrush(color, Qt::DiagCrossPattern);
    }
}

void Player::fillImagePath(const QPainterPath& imagePath, const Brush& brush)
{
    const DcState& s = state_;
    QColor color = brush.color;
    if (s.rop2 == R2Black)
        color = Qt::black;
    else if (s.rop2 == R2White)
        color = Qt::white;
    switch (brush.style) {
    case BsNull: return;
    case BsHatched:
        // Hatches are drawn in device pixels whatever the mapping; the gaps
        // take the background colour when the background is opaque.
        if (s.bkOpaque)
            painter_.fillPath(imagePath, s.bkColor);
        painter_.fillPath(imagePath, hatchBrush(brush.hatch, color));
        return;
    case BsPattern: case BsDibPattern: case BsDibPatternPt: {
        if (brush.pattern.isNull())
            return;
        QImage pattern = brush.pattern;
        if (brush.monochrome) {
            // Black bits take the text colour, white bits the background.
            for (int y = 0; y < pattern.height(); ++y) {
                auto* line = reinterpret_cast<QRgb*>(pattern.scanLine(y));
                for (int x = 0; x < pattern.width(); ++x)
                    line[x] = qGray(line[x]) < 128 ? s.textColor.rgb() : s.bkColor.rgb();
            }
        }
        QBrush tiled(pattern);
        const QPointF origin = deviceToImage_.map(s.brushOrigin);
        tiled.setTransform(QTransform::fromScale(deviceScale_, deviceScale_)
                           * QTransform::fromTranslate(origin.x(), origin.y()));
        painter_.fillPath(imagePath, tiled);
        return;
    }
    default: painter_.fillPath(imagePath, color); return;
    }
}

void Player::drawImagePath(const QPainterPath& imagePath, bool fill, bool stroke)
{
    const DcState& s = state_;
    if (s.rop2 == R2Nop || imagePath.isEmpty())
        return;
    const QRectF extent = imagePath.boundingRect();
    if (!std::isfinite(extent.width()) || !std::isfinite(extent.height()) || std::abs(extent.left()) > CoordinateLimit
        || std::abs(extent.top()) > CoordinateLimit || std::abs(extent.right()) > CoordinateLimit
        || std::abs(extent.bottom()) > CoordinateLimit)
        return;
    applyClip();
    painter_.setCompositionMode(modeOf(s.rop2));
    if (fill) {
        QPainterPath area = imagePath;
        area.setFillRule(s.winding ? Qt::WindingFill : Qt::OddEvenFill);
        fillImagePath(area, s.brush);
    }
    if (stroke) {
        const QPen pen = imagePen();
        if (pen.style() != Qt::NoPen) {
            // Gaps of a dashed pen take the background colour when opaque.
            if (pen.style() == Qt::CustomDashLine && s.bkOpaque && s.pen.cosmetic) {
                QPen under = pen;
                under.setStyle(Qt::SolidLine);
                under.setColor(s.bkColor);
                painter_.strokePath(imagePath, under);
            }
            painter_.strokePath(imagePath, pen);
        }
    }
    painter_.setCompositionMode(QPainter::CompositionMode_SourceOver);
}

void Player::draw(const QPainterPath& logical, bool fill, bool stroke)
{
    const QPainterPath mapped = toImage().map(logical);
    if (inPath_) {
        path_.addPath(mapped);
        return;
    }
    ++result_.drawingRecords;
    drawImagePath(mapped, fill, stroke);
}

// A figure drawn from the current position: in a path it continues the
// figure being built; outside it is a line of its own.
void Player::extendFigure(const QPainterPath& continuation)
{
    const QPainterPath mapped = toImage().map(continuation);
    if (inPath_) {
        if (path_.elementCount() > 0 && path_.currentPosition() == mapped.elementAt(0))
            appendConnected(path_, mapped);
        else
            path_.addPath(mapped);
        return;
    }
    ++result_.drawingRecords;
    drawImagePath(mapped, false, true);
}

QPainterPath Player::points(const Record& r, std::size_t countOffset, bool sixteen, bool close) const
{
    const uint32_t count = r.u32(countOffset);
    const std::size_t first = countOffset + 4, step = sixteen ? 4 : 8;
    QPolygonF polygon;
    for (uint32_t i = 0; i < count && r.has(first + step * i, step); ++i)
        polygon.append(sixteen ? r.point16(first + step * i) : r.point(first + step * i));
    QPainterPath path;
    path.addPolygon(polygon);
    if (close)
        path.closeSubpath();
    return path;
}

void Player::polyPoly(const Record& r, bool sixteen, bool polygons)
{
    const uint32_t figures = r.u32(24);
    const std::size_t step = sixteen ? 4 : 8;
    std::size_t at = 32 + 4 * std::size_t(figures);
    QPainterPath path;
    for (uint32_t f = 0; f < figures && r.has(32 + 4 * f, 4); ++f) {
        const uint32_t count = r.u32(32 + 4 * f);
        QPolygonF polygon;
        for (uint32_t i = 0; i < count && r.has(at, step); ++i, at += step)
            polygon.append(sixteen ? r.point16(at) : r.point(at));
        path.addPolygon(polygon);
        if (polygons)
            path.closeSubpath();
    }
    draw(path, polygons, true);
}

void Player::polyDraw(const Record& r, bool sixteen)
{
    const uint32_t count = r.u32(24);
    const std::size_t step = sixteen ? 4 : 8;
    const std::size_t types = 28 + step * std::size_t(count);
    QPainterPath path(state_.position);
    QPointF last = state_.position;
    for (uint32_t i = 0; i < count && r.has(28 + step * i, step) && r.has(types + i, 1); ++i) {
        const QPointF at = sixteen ? r.point16(28 + step * i) : r.point(28 + step * i);
        const uint8_t kind = r.u8(types + i);
        switch (kind & 0x6) {
        case 6: path.moveTo(at); break;  // PT_MOVETO
        case 4:                          // PT_BEZIERTO, three points
            if (i + 2 < count) {
                const QPointF c2 = sixteen ? r.point16(28 + step * (i + 1)) : r.point(28 + step * (i + 1));
                const QPointF end = sixteen ? r.point16(28 + step * (i + 2)) : r.point(28 + step * (i + 2));
                path.cubicTo(at, c2, end);
                i += 2;
                if (r.u8(types + i) & 1)
                    path.closeSubpath();
                last = end;
                continue;
            }
            break;
        default: path.lineTo(at); break;
        }
        if (kind & 1)
            path.closeSubpath();
        last = at;
    }
    state_.position = last;
    extendFigure(path);
}

// An arc of the ellipse in box, from the ray through start to the ray
// through end, counter-clockwise as seen on the device unless the arc
// direction says otherwise.
QPainterPath Player::arcPath(const QRectF& box, QPointF start, QPointF end, bool fromStart) const
{
    const QRectF oval = box.normalized();
    const QPointF center = oval.center();
    const double rx = std::max(oval.width() / 2, 1e-9), ry = std::max(oval.height() / 2, 1e-9);
    const auto angleOf = [&](QPointF p) {
        return std::atan2(-(p.y() - center.y()) / ry, (p.x() - center.x()) / rx) * 180 / M_PI;
    };
    const double from = angleOf(start);
    double sweep = angleOf(end) - from;
    // Counter-clockwise on the device is counter-clockwise here only when
    // the mapping keeps the axes' handedness.
    const bool flips = toImage().determinant() < 0;
    const bool clockwise = state_.clockwise != flips;
    if (clockwise) {
        if (sweep >= 0)
            sweep -= 360;
    } else if (sweep <= 0) {
        sweep += 360;
    }
    QPainterPath path;
    if (fromStart)
        path.arcMoveTo(oval, from);
    path.arcTo(oval, from, sweep);
    return path;
}

void Player::arcRecord(const Record& r)
{
    const QRectF box = r.box(8);
    QPainterPath path;
    if (r.type == EMR_PIE) {
        path.moveTo(box.normalized().center());
        appendConnected(path, arcPath(box, r.point(24), r.point(32), true));
        path.closeSubpath();
    } else {
        path = arcPath(box, r.point(24), r.point(32), true);
        if (r.type == EMR_CHORD)
            path.closeSubpath();
    }
    draw(path, r.type != EMR_ARC, true);
}

// --- text --------------------------------------------------------------------

void Player::text(const Record& r, bool wide)
{
    ++result_.drawingRecords;
    ++result_.textRecords;
    const DcState& s = state_;
    const uint32_t count = r.u32(44), offString = r.u32(48), options = r.u32(52), offDx = r.u32(72);
    if (options & EtoGlyphIndex)
        return;  // glyph numbers of a font that is not here
    const std::size_t unit = wide ? 2 : 1;
    if (count == 0 || count > 100000 || !r.has(offString, count * unit))
        return;
    QString string;
    if (wide) {
        std::u16string units;
        for (uint32_t i = 0; i < count; ++i)
            units.push_back(char16_t(uint16_t(r.i16(offString + 2 * i))));
        string = QString::fromStdU16String(units);
    } else {
        string = decoder_.decode(
            std::string_view(reinterpret_cast<const char*>(r.bytes.data()) + offString, count), s.font.charSet);
    }
    if (s.font.charSet == SymbolCharSet || isSymbolFace(s.font.face))
        string = symbolToUnicode(string);

    // Advances, one per character stored (both axes with ETO_PDY).
    std::vector<double> advances;
    const bool bothAxes = options & EtoPdy;
    if (offDx != 0 && r.has(offDx, std::size_t(count) * 4 * (bothAxes ? 2 : 1))) {
        for (uint32_t i = 0; i < count; ++i)
            advances.push_back(r.i32(offDx + std::size_t(i) * 4 * (bothAxes ? 2 : 1)));
        // All zero is what writers put when they leave spacing to the font.
        if (std::all_of(advances.begin(), advances.end(), [](double a) { return a == 0; }))
            advances.clear();
    }

    const QTransform map = toImage();
    const bool updateCp = s.textAlign & TaUpdateCp;
    const QPointF reference = updateCp ? s.position : r.point(36);
    const QPointF at = map.map(reference);
    if (std::abs(at.x()) > CoordinateLimit || std::abs(at.y()) > CoordinateLimit)
        return;

    // The font: its height in logical units, negative for the em, positive
    // for the cell (ascent and descent).
    QFont font;
    font.setFamilies(windowsFontFamilies(s.font.face, s.font.charSet));
    font.setWeight(QFont::Weight(s.font.weight <= 0 ? 400 : std::clamp(s.font.weight, 100, 900)));
    font.setItalic(s.font.italic);
    font.setUnderline(s.font.underline);
    font.setStrikeOut(s.font.strikeOut);
    font.setPixelSize(100);
    const QFontMetricsF reference100(font);
    double em = imageLengthY(s.font.height == 0 ? 12 : s.font.height);
    if (s.font.height > 0 && reference100.height() > 0)
        em *= 100 / (reference100.ascent() + reference100.descent());
    const double maxEm = 4.0 * std::max(target_.width(), target_.height());
    if (!(em >= 0.5))
        return;
    em = std::min(em, maxEm);
    font.setPointSizeF(em * 72.0 / target_.logicalDpiY());
    const QFontMetricsF metrics(font, &target_);

    // Narrowed or widened fonts: the average width asked for against the
    // substitute's own.
    double stretch = 1;
    if (s.font.width != 0 && metrics.averageCharWidth() > 0) {
        stretch = imageLengthX(s.font.width) / metrics.averageCharWidth();
        if (!std::isfinite(stretch))
            stretch = 1;
        stretch = std::clamp(stretch, 0.2, 5.0);
    }

    // Along the baseline: the logical x axis as it lands on the image,
    // turned by the escapement (tenths of a degree, counter-clockwise).
    const QPointF axis = map.map(QPointF(1, 0)) - map.map(QPointF(0, 0));
    const double axisScale = std::hypot(axis.x(), axis.y());
    const double baseAngle = std::atan2(axis.y(), axis.x()) * 180 / M_PI;
    const bool mirrored = axis.x() < 0;
    const double angle = (mirrored ? 0 : baseAngle) - s.font.escapement / 10.0;

    // Positions along the baseline in image pixels.
    std::vector<double> positions;
    double width = 0;
    if (!advances.empty()) {
        positions.reserve(advances.size());
        for (double advance : advances) {
            positions.push_back(width);
            width += advance * axisScale;
        }
    } else {
        width = metrics.horizontalAdvance(string) * stretch;
    }

    double x0 = 0;
    switch (s.textAlign & TaHorizontalMask) {
    case TaRight: x0 = -width; break;
    case TaCenter: x0 = -width / 2; break;
    default: break;
    }
    double baseline = metrics.ascent();
    switch (s.textAlign & TaVerticalMask) {
    case TaBaseline: baseline = 0; break;
    case TaBottom: baseline = -metrics.descent(); break;
    default: break;
    }

    painter_.save();
    applyClip();
    if (options & (EtoOpaque | EtoClipped)) {
        const QRectF box = r.box(56).normalized();
        if (!box.isEmpty()) {
            QPainterPath area;
            area.addRect(box);
            const QPainterPath mapped = map.map(area);
            if (options & EtoOpaque)
                painter_.fillPath(mapped, s.bkColor);
            if (options & EtoClipped)
                painter_.setClipPath(mapped, Qt::IntersectClip);
        }
    }
    painter_.translate(at);
    painter_.rotate(angle);
    if (s.bkOpaque)
        painter_.fillRect(QRectF(x0, baseline - metrics.ascent(), width, metrics.ascent() + metrics.descent()),
                          s.bkColor);
    painter_.setFont(font);
    painter_.setPen(s.textColor);
    if (positions.empty()) {
        painter_.translate(x0, baseline);
        painter_.scale(stretch, 1);
        painter_.drawText(QPointF(0, 0), string);
    } else {
        // One character at each advance; a pair of surrogates is one.
        for (qsizetype i = 0; i < string.size() && std::size_t(i) < positions.size(); ++i) {
            qsizetype length = 1;
            if (string.at(i).isHighSurrogate() && i + 1 < string.size())
                length = 2;
            painter_.save();
            painter_.translate(x0 + positions[std::size_t(i)], baseline);
            painter_.scale(stretch, 1);
            painter_.drawText(QPointF(0, 0), string.mid(i, length));
            painter_.restore();
            i += length - 1;
        }
    }
    painter_.restore();
    clipApplied_ = false;
    if (updateCp && axisScale > 0)
        state_.position = reference + QPointF(width / axisScale * (mirrored ? -1 : 1), 0);
}

// --- bitmaps -----------------------------------------------------------------

QPainter::CompositionMode blitMode(uint32_t rop)
{
    switch (rop) {
    case RopSrcAnd: return QPainter::RasterOp_SourceAndDestination;
    case RopSrcPaint: return QPainter::RasterOp_SourceOrDestination;
    case RopSrcInvert: return QPainter::RasterOp_SourceXorDestination;
    case RopNotSrcCopy: return QPainter::RasterOp_NotSource;
    case RopSrcErase: return QPainter::RasterOp_SourceAndNotDestination;
    case RopNotSrcErase: return QPainter::RasterOp_NotSourceAndNotDestination;
    default: return QPainter::CompositionMode_SourceOver;
    }
}

void Player::drawBitmap(const QImage& image, QRectF source, const QRectF& dest, uint32_t rop, double opacity)
{
    source = source.intersected(QRectF(image.rect()));
    if (source.isEmpty() || dest.width() == 0 || dest.height() == 0 || rop == RopNop)
        return;
    // The source's pixels onto the destination in logical units, then the
    // logical units onto the image: mirrored destinations stay mirrored.
    const QTransform placing = QTransform::fromTranslate(-source.left(), -source.top())
        * QTransform::fromScale(dest.width() / source.width(), dest.height() / source.height())
        * QTransform::fromTranslate(dest.left(), dest.top()) * toImage();
    const QRectF landed = placing.mapRect(QRectF(QPointF(source.left(), source.top()), source.size()));
    if (!finite(placing) || std::abs(landed.left()) > CoordinateLimit || std::abs(landed.right()) > CoordinateLimit
        || std::abs(landed.top()) > CoordinateLimit || std::abs(landed.bottom()) > CoordinateLimit)
        return;
    applyClip();
    painter_.save();
    painter_.setCompositionMode(blitMode(rop));
    painter_.setOpacity(opacity);
    painter_.setTransform(placing);
    // Enlarged bitmaps keep their pixels square, as the drawing interface
    // stretches them unless told to smooth; reduced ones are smoothed.
    const bool enlarged = std::abs(placing.m11()) >= 1 && std::abs(placing.m22()) >= 1;
    painter_.setRenderHint(QPainter::SmoothPixmapTransform, state_.halftone || !enlarged);
    painter_.drawImage(source, image, source);
    painter_.restore();
    clipApplied_ = false;
}

void Player::blit(const Record& r)
{
    ++result_.drawingRecords;
    const QRectF dest(r.point(24), QSizeF(r.i32(32), r.i32(36)));
    const uint32_t rop = r.u32(40);
    const bool stretched = r.type != EMR_BITBLT;
    if (r.u32(88) == 0) {
        // No source: a fill of the destination by the raster operation.
        QPainterPath area;
        area.addRect(dest.normalized());
        const QPainterPath mapped = toImage().map(area);
        applyClip();
        switch (rop) {
        case RopBlackness: painter_.fillPath(mapped, Qt::black); break;
        case RopWhiteness: painter_.fillPath(mapped, Qt::white); break;
        case RopDstInvert:
            painter_.setCompositionMode(QPainter::RasterOp_NotDestination);
            painter_.fillPath(mapped, Qt::white);
            break;
        case RopPatInvert:
            painter_.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
            fillImagePath(mapped, state_.brush);
            break;
        case RopNop: break;
        default: fillImagePath(mapped, state_.brush); break;
        }
        painter_.setCompositionMode(QPainter::CompositionMode_SourceOver);
        return;
    }
    const bool alpha = r.type == EMR_ALPHABLEND && (r.u8(43) & 1);  // AC_SRC_ALPHA
    auto image = bitmapOf(r, {84, 88, 92, 96, std::size_t(80)}, alpha);
    if (!image)
        return;
    // The source rectangle through the source's own transform (in
    // practice a shift at most) into the bitmap's pixels.
    const QTransform sourceXform = xformAt(r, 52);
    const QSizeF sourceSize = stretched ? QSizeF(r.i32(100), r.i32(104)) : dest.size();
    QRectF source(r.point(44), sourceSize);
    if (finite(sourceXform) && sourceXform.isInvertible() && !sourceXform.isIdentity())
        source = sourceXform.mapRect(source);
    double opacity = 1;
    uint32_t mode = rop;
    if (r.type == EMR_ALPHABLEND) {
        opacity = r.u8(42) / 255.0;
        mode = 0;
    } else if (r.type == EMR_TRANSPARENTBLT) {
        // The colour to leave out is in place of the raster operation.
        const QRgb leftOut = qRgb(r.u8(40), r.u8(41), r.u8(42));
        QImage keyed = image->convertToFormat(QImage::Format_ARGB32);
        for (int y = 0; y < keyed.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(keyed.scanLine(y));
            for (int x = 0; x < keyed.width(); ++x) {
                if ((line[x] & 0xFFFFFF) == (leftOut & 0xFFFFFF))
                    line[x] = 0;
            }
        }
        image = keyed.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        mode = 0;
    }
    drawBitmap(*image, source.normalized(), dest, mode, opacity);
}

void Player::stretchDiBits(const Record& r, bool toDevice)
{
    ++result_.drawingRecords;
    auto image = bitmapOf(r, {48, 52, 56, 60, std::size_t(64)});
    if (!image)
        return;
    const QPointF destAt = r.point(24);
    const double sx = r.i32(32), sy = r.i32(36), sw = r.i32(40), sh = r.i32(44);
    const QSizeF destSize = toDevice ? QSizeF(sw, sh) : QSizeF(r.i32(72), r.i32(76));
    // A source y counts from the bottom row of a bitmap stored bottom first.
    const int32_t storedHeight = lebytes::i32(r.bytes, r.u32(48) + 8).value_or(0);
    const double top = storedHeight > 0 ? image->height() - sy - sh : sy;
    drawBitmap(*image, QRectF(sx, top, sw, sh), QRectF(destAt, destSize), toDevice ? RopSrcCopy : r.u32(68));
}

void Player::gradientFill(const Record& r)
{
    ++result_.drawingRecords;
    const uint32_t vertices = r.u32(24), shapes = r.u32(28), mode = r.u32(32);
    const auto vertex = [&](uint32_t i, QPointF& at, QColor& color) {
        if (i >= vertices)
            return false;
        const std::size_t base = 36 + std::size_t(i) * 16;
        at = r.point(base);
        color = QColor(r.u8(base + 9), r.u8(base + 11), r.u8(base + 13), 255);
        return true;
    };
    applyClip();
    const std::size_t shapesAt = 36 + std::size_t(vertices) * 16;
    const QTransform map = toImage();
    for (uint32_t i = 0; i < shapes && i < 100000; ++i) {
        QPointF a, b, c;
        QColor ca, cb, cc;
        if (mode == 2) {  // triangles, drawn in their average colour
            const std::size_t at = shapesAt + std::size_t(i) * 12;
            if (!vertex(r.u32(at), a, ca) || !vertex(r.u32(at + 4), b, cb) || !vertex(r.u32(at + 8), c, cc))
                continue;
            QPainterPath triangle;
            triangle.addPolygon(QPolygonF({a, b, c}));
            const QColor average((ca.red() + cb.red() + cc.red()) / 3, (ca.green() + cb.green() + cc.green()) / 3,
                                 (ca.blue() + cb.blue() + cc.blue()) / 3);
            painter_.fillPath(map.map(triangle), average);
        } else {
            const std::size_t at = shapesAt + std::size_t(i) * 8;
            if (!vertex(r.u32(at), a, ca) || !vertex(r.u32(at + 4), b, cb))
                continue;
            const QRectF box = QRectF(a, b).normalized();
            QPainterPath area;
            area.addRect(box);
            const QPointF from = map.map(a);
            const QPointF to = map.map(mode == 1 ? QPointF(a.x(), b.y()) : QPointF(b.x(), a.y()));
            QLinearGradient gradient(from, to);
            gradient.setColorAt(0, ca);
            gradient.setColorAt(1, cb);
            painter_.fillPath(map.map(area), gradient);
        }
    }
}

}  // namespace

EmfPlayResult playEmf(std::span<const uint8_t> emf, QImage& target)
{
    Player player(emf, target);
    return player.play();
}
