#pragma once
// The EMF player's inside, shared by the files that play each family of
// records: how a record is read, the drawing objects, the device context's
// state and the Player that keeps it. Internal to the renderer.

#include "charsetdecoder.h"
#include "emfformat.h"
#include "emfplayer.h"
#include "emfplusplayer.h"
#include "lebytes.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QTransform>

#include <cstring>
#include <map>
#include <optional>
#include <span>
#include <variant>
#include <vector>

namespace emfplay {

using namespace emf;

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

bool finite(const QTransform& t);
QTransform xformAt(const Record& record, std::size_t offset);
// Appends `from` to the figure `to` is building: its first point joined by a
// line.
void appendConnected(QPainterPath& to, const QPainterPath& from);

struct BitmapFields {
    std::size_t offBmi, cbBmi, offBits, cbBits;
    std::optional<std::size_t> usage;
};

// A record's bitmap, top row first; keepAlpha reads the fourth byte of
// 32-bit pixels as premultiplied alpha (what AlphaBlend takes).
std::optional<QImage> bitmapOf(const Record& record, const BitmapFields& fields, bool keepAlpha = false);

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

Pen stockPen(uint32_t index);
Brush stockBrush(uint32_t index);
Font stockFont(uint32_t index);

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
    // emfPlusForDual: a file with both renditions is drawn by its EMF+ one.
    Player(std::span<const uint8_t> emf, QImage& target, bool emfPlusForDual = false);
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

    // Raster operations (emfshapes.cpp, emfbitmaps.cpp).
    void fillOn(QPainter& painter, const QPainterPath& imagePath, const Brush& brush) const;
    bool smoothsBitmap(const QTransform& placing) const;
    void ropBlit(const QImage* image, const QRectF& source, const QTransform& placing, uint32_t rop);

    // EMF+ (emfplusplayer.h): the comments' records, and whether they draw
    // the picture instead of the plain records.
    void emfPlusComment(const Record& r);
    bool playsEmfPlus() const { return plus_ && plus_->active(); }
    std::optional<emfplus::PlusPlayer> plus_;
    bool emfPlusForDual_ = false;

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

}  // namespace emfplay
