// Rendering in this process, on pictures the writers build here: where the
// frame lands, which way the axes run, bitmaps, text and its character sets.

#include "charsetdecoder.h"
#include "dibdecoder.h"
#include "emfformat.h"
#include "emfwriter.h"
#include "gdiformat.h"
#include "metafilerender.h"
#include "wmfformat.h"
#include "wmfwriter.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

using namespace gdi;

namespace {

// QByteArray's pointer-and-size constructor copies the bytes, so passing a temporary vector, as
// toQByteArray(c.build()) does, leaves nothing dangling.
QByteArray toQByteArray(const std::vector<uint8_t>& bytes)
{
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
}

constexpr uint32_t Red = colorRef(255, 0, 0);
constexpr uint32_t Blue = colorRef(0, 0, 255);

// Solid red shapes without outlines, so that edges are where the shapes say.
WmfWriter& redFill(WmfWriter& writer)
{
    // With the null pen a shape is just its filled box. A drawn outline would push the edges
    // outward, and the checks below sample as close as five pixels to some of them.
    writer.selectObject(writer.createPen(PS_NULL, 0, 0));
    writer.selectObject(writer.createBrush(BS_SOLID, Red));
    return writer;
}

// Takes and returns a reference so that shapes can be chained on. It can't bind to a temporary,
// which is why the cases name their writer before calling it. The pen and brush stay selected for
// later shapes on the same writer.
EmfWriter& redFill(EmfWriter& writer)
{
    writer.selectObject(writer.createPen(PS_NULL, 0, 0));
    writer.selectObject(writer.createBrush(BS_SOLID, Red));
    return writer;
}

// A 2 × 2 bitmap: red, green on top; blue, yellow below.
Dib quadrants() { return makeDib24(2, 2, {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00}); }

// The EMF fixtures' reference device: 4 pixels to the millimetre, so a
// frame of 2500 × 1250 (0.01 mm) is 100 × 50 device pixels.
EmfWriter emfOfFrame(EmfWriter::Rect bounds) { return EmfWriter(bounds, {0, 0, 2500, 1250}); }

// Colour names for the expectations: nullopt is fully transparent.
using Expected = std::optional<QColor>;
const Expected Transparent = std::nullopt;

// The pixel must be fully opaque and each channel less than 40 away: for red, (216, 39, 0) passes
// and (215, 0, 0) does not. Soft edge pixels over a transparent background therefore never match,
// whatever their colour.
bool looksLike(const QColor& actual, const QColor& wanted)
{
    return actual.alpha() == 255 && std::abs(actual.red() - wanted.red()) < 40
        && std::abs(actual.green() - wanted.green()) < 40 && std::abs(actual.blue() - wanted.blue()) < 40;
}

// The point is in pixels of the rendered image, not in units of the metafile.
struct PixelCheck {
    QPoint at;
    Expected color;
};

struct RenderCase {
    const char* name;
    std::function<std::vector<uint8_t>()> build;
    std::vector<PixelCheck> checks;
};

// The bounding box of the pixels close to a colour.
QRect areaOf(const QImage& image, const QColor& color)
{
    // Starts as a null rectangle: uniting it with the first match gives that pixel's box, and if
    // nothing matches it stays empty, which the text test relies on to notice that no text was
    // drawn.
    QRect area;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (looksLike(image.pixelColor(x, y), color))
                area |= QRect(x, y, 1, 1);
        }
    }
    return area;
}

}  // namespace

// Every case renders at 200 × 100 pixels.
TEST(MetafileRender, framesMapOntoTheImageAndAxesRunTheRightWay)
{
    const QColor red(255, 0, 0);
    // The squares are 20 pixels wide once scaled: 10 EMF units at 2 pixels a unit, or 100 WMF
    // units at 0.2. The centre must stay clear, so a fill of the whole image fails.
    const std::vector<PixelCheck> corners = {
        {{2, 2}, red}, {{197, 2}, red}, {{2, 97}, red}, {{197, 97}, red}, {{100, 50}, Transparent}};
    // The red covers x 100 to 200 and y 50 to 100. If a renderer stretched the drawing to fill the
    // image instead of keeping its place in the frame, (50, 25) would turn red.
    const std::vector<PixelCheck> bottomRightQuarter = {
        {{150, 75}, red}, {{197, 97}, red}, {{50, 25}, Transparent}, {{90, 40}, Transparent}};
    // The red covers x 0 to 100 and y 0 to 50. The points (95, 45) and (105, 20) sit five pixels
    // either side of its right edge, so a small shift or a wrong scale shows.
    const std::vector<PixelCheck> topLeftQuarter = {
        {{20, 20}, red}, {{95, 45}, red}, {{150, 75}, Transparent}, {{105, 20}, Transparent}};
    // Four different colours tell the mistakes apart: upside down swaps red with blue, mirrored
    // swaps red with green. The points keep away from the middle, where scaling may blend
    // neighbours.
    const std::vector<PixelCheck> bitmapQuadrants = {
        {{20, 20}, QColor(255, 0, 0)}, {{180, 20}, QColor(0, 255, 0)},
        {{20, 80}, QColor(0, 0, 255)}, {{180, 80}, QColor(255, 255, 0)}};

    // In half-axes of 100 and 50 pixels, (5, 50) gives 0.95² = 0.90, inside the ellipse, while (3,
    // 3) gives 0.97² + 0.94² = 1.82, well outside. A plain rectangle would fail at the corners.
    const std::vector<PixelCheck> ellipseInFrame = {
        {{100, 50}, red}, {{5, 50}, red}, {{100, 5}, red}, {{3, 3}, Transparent}, {{196, 96}, Transparent}};

    const RenderCase cases[] = {
        {"EMF: squares at the frame's corners land at the image's corners",
         [] {
             // Header bounds include their last unit, so 0 to 99 is 100 units across, whereas the
             // rectangles name the edge itself, 100. At 200 pixels that makes 2 pixels a unit.
             EmfWriter writer = emfOfFrame({0, 0, 99, 49});
             redFill(writer).rectangle({0, 0, 10, 10}).rectangle({90, 0, 100, 10});
             writer.rectangle({0, 40, 10, 50}).rectangle({90, 40, 100, 50});
             return writer.bytes();
         },
         corners},
        {"EMF: a drawing smaller than its frame keeps its place in it",
         [] {
             // The bounds cover just the lower right quarter, but the frame still starts at 0. The
             // frame must decide the mapping: 50 units land at pixel 100.
             EmfWriter writer = emfOfFrame({50, 25, 99, 49});
             redFill(writer).rectangle({50, 25, 100, 50});
             return writer.bytes();
         },
         bottomRightQuarter},
        {"EMF: a bitmap stands upright",
         [] {
             EmfWriter writer = emfOfFrame({0, 0, 99, 49});
             writer.stretchDib(0, 0, 100, 50, quadrants());
             return writer.bytes();
         },
         bitmapQuadrants},
        {"placeable WMF: squares at the frame's corners land at the image's corners",
         [] {
             WmfWriter writer = WmfWriter::placeable(0, 0, 1000, 500, 1000);
             redFill(writer).rectangle(0, 0, 100, 100).rectangle(900, 0, 1000, 100);
             writer.rectangle(0, 400, 100, 500).rectangle(900, 400, 1000, 500);
             return writer.bytes();
         },
         corners},
        {"placeable WMF: a drawing smaller than its frame keeps its place in it",
         [] {
             // The origin is in the middle of the frame. No window is set, so the frame's own
             // corner has to be subtracted: x = 0 lands at (0 + 500) × 0.2 = 100, y = 0 at (0 +
             // 250) × 0.2 = 50.
             WmfWriter writer = WmfWriter::placeable(-500, -250, 500, 250, 1000);
             redFill(writer).rectangle(0, 0, 500, 250);
             return writer.bytes();
         },
         bottomRightQuarter},
        {"placeable WMF: its own window, elsewhere than its frame, decides the mapping",
         [] {
             // Mapped by the frame, x = 0 would land at (0 − 3000) × 0.2 = −600, off the image.
             // Mapped by the window set next, the rectangle runs from 0 to 100.
             WmfWriter writer = WmfWriter::placeable(3000, 2000, 4000, 2500, 1000);
             writer.setWindowOrg(0, 0).setWindowExt(1000, 500);
             redFill(writer).rectangle(0, 0, 500, 250);
             return writer.bytes();
         },
         topLeftQuarter},
        {"placeable WMF: its own window, scaled against its frame, decides the mapping",
         [] {
             // The window makes 0.1 pixel a unit, so x = 1000 lands at 100. By the frame's scale
             // of 2 pixels a unit it would land at 2000, off the image.
             WmfWriter writer = WmfWriter::placeable(0, 0, 100, 50, 100);
             writer.setWindowOrg(0, 0).setWindowExt(2000, 1000);
             redFill(writer).rectangle(1000, 500, 2000, 1000);
             return writer.bytes();
         },
         bottomRightQuarter},
        {"EMF: a frame at the origin of a drawing written with y turned over",
         [] {
             // The frame spans y 0 to 50 while the drawing lies at −49 to 0, so they meet only
             // with y mirrored: y = 0 is the image's top and y = −25 lands at pixel 50.
             EmfWriter writer = emfOfFrame({0, -49, 99, 0});
             redFill(writer).rectangle({0, -25, 50, 0});
             return writer.bytes();
         },
         topLeftQuarter},
        {"EMF: a frame at the origin of a drawing beside it",
         [] {
             // The drawing lies 300 units to the right of the frame and has to be moved back onto
             // it: (350 − 300) × 2 = 100, the left edge of the expected quarter.
             EmfWriter writer = emfOfFrame({300, 0, 399, 49});
             redFill(writer).rectangle({350, 25, 400, 50});
             return writer.bytes();
         },
         bottomRightQuarter},
        {"plain WMF without a window: the drawing's own extent is the frame",
         [] {
             WmfWriter writer = WmfWriter::plain();
             redFill(writer).rectangle(100, 100, 150, 125);
             // Null pen and null brush: this rectangle paints nothing but still counts towards the
             // extent, making it 100 to 200 by 100 to 150. Without it the red rectangle would be
             // the whole extent and fill the image.
             writer.selectObject(writer.createBrush(BS_NULL, 0)).rectangle(150, 125, 200, 150);
             return writer.bytes();
         },
         topLeftQuarter},
        {"plain WMF: an anisotropic window with an origin",
         [] {
             WmfWriter writer = WmfWriter::plain();
             writer.setMapMode(wmf::MM_ANISOTROPIC).setWindowOrg(100, 100).setWindowExt(200, 100);
             redFill(writer).rectangle(100, 100, 200, 150);
             return writer.bytes();
         },
         topLeftQuarter},
        {"plain WMF: a window whose y runs up",
         [] {
             WmfWriter writer = WmfWriter::plain();
             // Origin 500 with extent −500 puts y = 500 at the top and y = 0 at the bottom, so the
             // rectangle's y of 500 to 250 becomes pixels 0 to 50.
             writer.setMapMode(wmf::MM_ANISOTROPIC).setWindowOrg(0, 500).setWindowExt(1000, -500);
             redFill(writer).rectangle(0, 500, 500, 250);
             return writer.bytes();
         },
         topLeftQuarter},
        {"plain WMF: a metric mapping mode, whose y runs up",
         [] {
             WmfWriter writer = WmfWriter::plain();
             // The extent is positive, so the turned y comes from the mapping mode alone. The
             // extent still gives the picture's size, 0.2 pixel a unit, and y = −250 lands at
             // pixel 50.
             writer.setMapMode(wmf::MM_LOMETRIC).setWindowExt(1000, 500);
             redFill(writer).rectangle(0, 0, 500, -250);
             return writer.bytes();
         },
         topLeftQuarter},
        {"placeable WMF: an ellipse fills its box but not the box's corners",
         [] {
             WmfWriter writer = WmfWriter::placeable(0, 0, 1000, 500, 1000);
             redFill(writer).ellipse(0, 0, 1000, 500);
             return writer.bytes();
         },
         ellipseInFrame},
        {"EMF: an ellipse fills its box but not the box's corners",
         [] {
             EmfWriter writer = emfOfFrame({0, 0, 99, 49});
             redFill(writer).ellipse({0, 0, 100, 50});
             return writer.bytes();
         },
         ellipseInFrame},
        {"placeable WMF: a pie runs counter-clockwise from its first ray to its second",
         [] {
             // The rays leave the centre, pixel (100, 50). Counter-clockwise from right to up is
             // the upper right quarter; run clockwise, the pie would fill the other three and all
             // four checks would fail.
             WmfWriter writer = WmfWriter::placeable(0, 0, 1000, 500, 1000);
             // Second ray up, first ray right (points y first), then the box.
             redFill(writer).record(wmf::META_PIE, {0, 500, 250, 1000, 500, 1000, 0, 0});
             return writer.bytes();
         },
         {{{140, 35}, red}, {{60, 35}, Transparent}, {{140, 65}, Transparent}, {{60, 65}, Transparent}}},
        {"placeable WMF: drawing clipped to a rectangle",
         [] {
             WmfWriter writer = WmfWriter::placeable(0, 0, 1000, 500, 1000);
             // Must come before the fill, as a clip affects only what is drawn after it.
             writer.record(wmf::META_INTERSECTCLIPRECT, {250, 500, 0, 0});  // bottom, right, top, left
             redFill(writer).rectangle(0, 0, 1000, 500);
             return writer.bytes();
         },
         topLeftQuarter},
        {"placeable WMF: a bitmap stands upright",
         [] {
             WmfWriter writer = WmfWriter::placeable(0, 0, 200, 100, 1000);
             writer.stretchDib(0, 0, 200, 100, quadrants());
             return writer.bytes();
         },
         bitmapQuadrants},
        {"plain WMF: a bitmap stands upright where y runs up",
         [] {
             WmfWriter writer = WmfWriter::plain();
             // This window puts y = 0, where the bitmap's box starts, at the bottom of the image.
             // The bitmap's top row must still come out at the top.
             writer.setMapMode(wmf::MM_ANISOTROPIC).setWindowOrg(0, 100).setWindowExt(200, -100);
             writer.stretchDib(0, 0, 200, 100, quadrants());
             return writer.bytes();
         },
         bitmapQuadrants},
    };
    for (const RenderCase& c : cases) {
        const MetafileRenderResult result = renderMetafile(toQByteArray(c.build()), QSize(200, 100));
        // ASSERT ends the test at the first picture that fails, since there would be no pixels to
        // sample. The number printed is the position in MetafileProblem, such as 2 for Damaged.
        ASSERT_TRUE(result.ok()) << c.name << ": " << int(result.problem);
        ASSERT_EQ(result.image.size(), QSize(200, 100)) << c.name;
        EXPECT_EQ(result.image.format(), QImage::Format_ARGB32_Premultiplied) << c.name;
        for (const PixelCheck& check : c.checks) {
            const QColor actual = result.image.pixelColor(check.at);
            if (check.color)
                EXPECT_TRUE(looksLike(actual, *check.color))
                    << c.name << " at " << check.at.x() << "," << check.at.y() << ": " << qPrintable(actual.name());
            else
                EXPECT_EQ(actual.alpha(), 0) << c.name << " at " << check.at.x() << "," << check.at.y();
        }
    }
}

// Top-aligned text of one em = 20 pixels, its top at y = 40: it is drawn
// below that line and within a line's height of it, starting at x = 20,
// about two ems wide for two Chinese characters (decoded as anything else,
// four bytes would not make two wide glyphs).
TEST(MetafileRender, textLandsBelowItsTopLineInItsOwnCharacterSet)
{
    const std::string big5 = "\xa4\xa4\xa4\xe5";  // 中文
    const struct {
        const char* name;
        std::function<std::vector<uint8_t>()> build;
    } cases[] = {
        {"WMF, Big5 text",
         [&] {
             WmfWriter writer = WmfWriter::placeable(0, 0, 1000, 500, 1000);
             writer.selectObject(writer.createFont(-100, CHINESEBIG5_CHARSET, "\xb7\x73\xb2\xd3\xa9\xfa\xc5\xe9"));
             writer.setTextColor(Blue).setBkMode(TRANSPARENT).textOut(100, 200, big5);
             return writer.bytes();
         }},
        {"WMF, Big5 text with an advance per byte",
         [&] {
             WmfWriter writer = WmfWriter::placeable(0, 0, 1000, 500, 1000);
             writer.selectObject(writer.createFont(-100, CHINESEBIG5_CHARSET, "PMingLiU"));
             // There is one advance per byte, so a two-byte character takes two: 100 + 0 units, or
             // 20 pixels. Both characters together span the same 40 pixels as in the case without
             // advances.
             writer.setTextColor(Blue).setBkMode(TRANSPARENT).extTextOut(100, 200, big5, {100, 0, 100, 0});
             return writer.bytes();
         }},
        {"EMF, UTF-16 text",
         [] {
             EmfWriter writer = emfOfFrame({0, 0, 99, 49});
             writer.selectObject(writer.createFont(-10, u"Noto Sans CJK TC"));
             writer.setTextColor(Blue).setBkMode(emf::BkModeTransparent).textOut(10, 20, u"中文");
             return writer.bytes();
         }},
    };
    for (const auto& c : cases) {
        const MetafileRenderResult result = renderMetafile(toQByteArray(c.build()), QSize(200, 100));
        ASSERT_TRUE(result.ok()) << c.name << ": " << int(result.problem);
        // Soft glyph edges are not counted, so this box can be slightly smaller than the text. The
        // limits below leave a few pixels for that and for the space a face keeps around its
        // glyphs.
        const QRect text = areaOf(result.image, QColor(0, 0, 255));
        ASSERT_FALSE(text.isEmpty()) << c.name << ": no text drawn";
        EXPECT_GE(text.top(), 39) << c.name;
        EXPECT_LE(text.bottom(), 66) << c.name;
        EXPECT_GE(text.left(), 19) << c.name;
        EXPECT_LE(text.left(), 25) << c.name;
        EXPECT_GT(text.width(), 30) << c.name;
        EXPECT_LT(text.width(), 45) << c.name;
    }
}

TEST(MetafileRender, refusesCleanly)
{
    std::vector<uint8_t> headerCut = emfOfFrame({0, 0, 99, 49}).bytes();
    // An EMF header has at least 88 bytes, with its signature at offset 40. Cut at 60, the data
    // still looks like an EMF but can't be read as one, hence Damaged rather than NotMetafile.
    headerCut.resize(60);
    // A picture drawn only in EMF+ records (a comment: its size, "EMF+",
    // then a record the player does not read).
    EmfWriter emfPlusOnly = emfOfFrame({0, 0, 99, 49});
    // The leading 16 counts the four letters and a 12-byte EMF+ record: type 0x4001, flags 0, size
    // 12, no data. The file itself is well formed, so the refusal comes after playing, from
    // emfPlusOnly.
    emfPlusOnly.record(emf::EMR_COMMENT, {16, 0, 0, 0, 'E', 'M', 'F', '+', 1, 0x40, 0, 0, 12, 0, 0, 0, 0, 0, 0, 0});
    const struct {
        const char* name;
        QByteArray bytes;
        QSize pixels;
        MetafileProblem problem;
    } cases[] = {
        {"EMF with its header cut", toQByteArray(headerCut), QSize(200, 100), MetafileProblem::Damaged},
        {"EMF drawn in EMF+ records only", toQByteArray(emfPlusOnly.bytes()), QSize(200, 100),
         MetafileProblem::CannotDraw},
        {"not a metafile", QByteArray("GIF89a...."), QSize(10, 10), MetafileProblem::NotMetafile},
        {"too large", toQByteArray(emfOfFrame({0, 0, 99, 49}).bytes()), QSize(32768, 10), MetafileProblem::TooLarge},
        {"plain WMF without a window that draws nothing", toQByteArray(WmfWriter::plain().setTextColor(0).bytes()),
         QSize(10, 10),
         MetafileProblem::Damaged},
    };
    for (const auto& c : cases) {
        // renderMetafile checks the size before it looks at the bytes, so a width of 32768 is
        // refused even with a sound EMF.
        const MetafileRenderResult result = renderMetafile(c.bytes, c.pixels);
        EXPECT_FALSE(result.ok()) << c.name;
        EXPECT_EQ(result.problem, c.problem) << c.name;
        // A failure must not bring a half-drawn or blank image along.
        EXPECT_TRUE(result.image.isNull()) << c.name;
    }
}

TEST(CharsetDecoder, decodesEachFontCharacterSet)
{
    // One decoder serves all the cases in turn, so the half character left at the end of "a\xa4"
    // must not spill into the text decoded next.
    CharsetDecoder decoder;
    const struct {
        std::string bytes;
        uint8_t charSet;
        // Byte 0x80 is the euro sign in Windows-1252 but a control character in Latin-1, so the
        // two must not be confused. After an invalid lead byte the following "0" is kept, not
        // swallowed with it.
        QString expected;
    } cases[] = {
        {"\xa4\xa4\xa4\xe5", CHINESEBIG5_CHARSET, QStringLiteral("中文")},
        {"\x80 caf\xe9", ANSI_CHARSET, QStringLiteral("€ café")},
        {"\x80", DEFAULT_CHARSET, QStringLiteral("€")},
        {"\x82\xa0", SHIFTJIS_CHARSET, QStringLiteral("あ")},
        {"\xd6\xd0", GB2312_CHARSET, QStringLiteral("中")},
        {"a\xa4", CHINESEBIG5_CHARSET, QStringLiteral("a\uFFFD")},      // cut inside a character
        {"\xff\x30", CHINESEBIG5_CHARSET, QStringLiteral("\uFFFD0")},   // no such character
    };
    for (const auto& c : cases)
        EXPECT_EQ(decoder.decode(c.bytes, c.charSet), c.expected) << "charset " << int(c.charSet);
    // In Big5, 0xA4 opens a two-byte character and 0x41 is a plain letter. In a single-byte set
    // the same 0xA4 is a whole character.
    EXPECT_TRUE(CharsetDecoder::isLeadByte(0xa4, CHINESEBIG5_CHARSET));
    EXPECT_FALSE(CharsetDecoder::isLeadByte(0x41, CHINESEBIG5_CHARSET));
    EXPECT_FALSE(CharsetDecoder::isLeadByte(0xa4, ANSI_CHARSET));
}

namespace {

// A bitmap header for hand-made bitmaps: bits per pixel, colours in the
// table, then the table and rows as given.
std::vector<uint8_t> dibWith(int32_t width, int32_t height, uint16_t bits, const std::vector<uint8_t>& tableAndRows,
                             uint32_t colors = 0)
{
    // Borrows a valid header and overwrites the fields that matter here: width at offset 4, height
    // at 8, bits at 14, colours used at 32. Sizes are not checked against the data, so callers can
    // build broken bitmaps, and must pad rows to four bytes themselves.
    std::vector<uint8_t> dib = makeDib24(1, 1, {}).info;
    // Writes little-endian, lowest byte first: 2 becomes 02 00 00 00.
    const auto put32 = [&dib](std::size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            dib[at + std::size_t(i)] = uint8_t(v >> (8 * i));
    };
    put32(4, uint32_t(width));
    put32(8, uint32_t(height));
    dib[14] = uint8_t(bits);
    put32(32, colors);
    dib.insert(dib.end(), tableAndRows.begin(), tableAndRows.end());
    return dib;
}

}  // namespace

TEST(DibDecoder, decodesUncompressedBitmapsAndRefusesTheRest)
{
    const std::vector<uint8_t> quarters = quadrants().packed();
    // The rows stay as they are and only the height's sign changes, so the blue and yellow row,
    // stored first, becomes the top one: (0, 0) is blue and (1, 1) green.
    std::vector<uint8_t> topDown = quarters;
    topDown[8] = 0xFE, topDown[9] = topDown[10] = topDown[11] = 0xFF;  // height -2: top row stored first
    // Two table entries, black then white, and one row padded to four bytes. The highest bit is
    // the leftmost pixel, so 10100000 begins white, black, white.
    const std::vector<uint8_t> oneBit = dibWith(8, 1, 1, {0, 0, 0, 0, 255, 255, 255, 0, 0b10100000, 0, 0, 0}, 2);
    // The bytes read 0x7C00, that is 31 << 10: all five red bits set, which must widen to 255 and
    // not stop at 31 × 8 = 248.
    const std::vector<uint8_t> sixteenBit = dibWith(1, 1, 16, {0x00, 0x7C, 0, 0});  // 5-5-5 red
    std::vector<uint8_t> compressed = quarters;
    // Offset 16 is the header's compression field, and 0 means plain rows. The pixel data is
    // unchanged, so this field alone must cause the refusal.
    compressed[16] = 1;

    const struct {
        const char* name;
        std::vector<uint8_t> dib;
        std::vector<std::pair<QPoint, QColor>> pixels;
        // How the rows were stored. The decoded image is upright either way, with y = 0 as its top
        // row.
        bool bottomUp;
    } decodable[] = {
        {"24 bits, bottom row first", quarters, {{{0, 0}, Qt::red}, {{1, 0}, Qt::green}, {{0, 1}, Qt::blue}}, true},
        {"24 bits, top row first", topDown, {{{0, 0}, Qt::blue}, {{1, 1}, Qt::green}}, false},
        {"1 bit with its colour table", oneBit, {{{0, 0}, Qt::white}, {{1, 0}, Qt::black}, {{2, 0}, Qt::white}}, true},
        {"16 bits", sixteenBit, {{{0, 0}, QColor(255, 0, 0)}}, true},
    };
    for (const auto& c : decodable) {
        const auto decoded = decodeDib(c.dib);
        ASSERT_TRUE(decoded) << c.name;
        EXPECT_EQ(decoded->bottomUp, c.bottomUp) << c.name;
        for (const auto& [at, color] : c.pixels)
            EXPECT_EQ(decoded->image.pixelColor(at), color) << c.name << " at " << at.x() << "," << at.y();
    }

    const struct {
        const char* name;
        // Each entry breaks one thing. A 24-bit row of two pixels is 6 bytes padded to 8, so
        // dropping the last byte loses mere padding and must still be refused. Three colours need
        // 12 table bytes and the row 4, so the 16 given suffice and the count itself is what's
        // wrong for 1 bit.
        std::vector<uint8_t> dib;
    } refused[] = {
        {"rows cut short", std::vector<uint8_t>(quarters.begin(), quarters.end() - 1)},
        {"compressed", compressed},
        {"no width", dibWith(0, 1, 24, {0, 0, 0, 0})},
        {"more colours than the bits can index", dibWith(1, 1, 1, std::vector<uint8_t>(16, 0), 3)},
        {"header shorter than its fields", std::vector<uint8_t>(quarters.begin(), quarters.begin() + 20)},
        {"no header", {}},
    };
    for (const auto& c : refused)
        EXPECT_FALSE(decodeDib(c.dib)) << c.name;
}
