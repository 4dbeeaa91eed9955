// Raster operations as on a white page, for EMF and WMF: one small
// picture per family of operations, each pixel-checked where it matters;
// which pictures need a page at all; the truth tables and the merging of
// the two pages; drawings far over the limits, whose pixels count both
// pages. Pictures are 100 × 50 pixels, one per logical unit, unless a case
// says.

#include "dibwriter.h"
#include "emfwriter.h"
#include "gdiformat.h"
#include "metafilerender.h"
#include "picturedecoder.h"
#include "rasterops.h"
#include "wmfformat.h"
#include "wmfwriter.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace gdi;

namespace {

// Bits 16 to 23 of a code are its truth table, the index that the tests further down pass alone:
// 0xCC for SrcCopy, 0x88 for SrcAnd.
enum : uint32_t {
    SrcCopy = 0x00CC0020, SrcPaint = 0x00EE0086, SrcAnd = 0x008800C6, SrcInvert = 0x00660046,
    PatCopy = 0x00F00021, PatInvert = 0x005A0049, DstInvert = 0x00550009, NotSrcCopy = 0x00330008,
    // Where the source is black the brush, else the destination; and the
    // other way round: how mono masks paint through.
    PsDPxax = 0x00B8074A, DsPDxax = 0x00E20746,
};
enum : uint16_t {
    R2Black = 1, R2NotMergePen = 2, R2NotCopyPen = 4, R2Not = 6, R2XorPen = 7, R2MaskPen = 9, R2NotXorPen = 10,
    R2Nop = 11, R2CopyPen = 13, R2MergePen = 15,
};

// Red is the low byte here, while bitmap pixels and expected colours are written 0xRRGGBB.
constexpr uint32_t Red = colorRef(255, 0, 0);
constexpr uint32_t Blue = colorRef(0, 0, 255);
constexpr uint32_t White = colorRef(255, 255, 255);

// A 20 × 10 bitmap: `inside` in the middle 10 × 6, `outside` around it.
Dib framed(uint32_t inside, uint32_t outside)
{
    // Inside covers columns 5 to 14 and rows 2 to 7. Blitted at 40,20 without scaling, as in the
    // mask cases, it lands on x 45 to 54 and y 22 to 27, so the probe 50,25 is inside while 41,21
    // and 58,28 are outside.
    std::vector<uint32_t> pixels(200, outside);
    for (int y = 2; y < 8; ++y)
        for (int x = 5; x < 15; ++x)
            pixels[std::size_t(y * 20 + x)] = inside;
    return makeDib24(20, 10, pixels);
}

// A white 20 × 10 table ruled in black: row 4 and column 9.
Dib table()
{
    // Blitted at 40,20 the rules fall on y 24 and x 49, which the case's first two probes hit.
    std::vector<uint32_t> pixels(200, 0xFFFFFF);
    for (int x = 0; x < 20; ++x)
        pixels[std::size_t(4 * 20 + x)] = 0;
    for (int y = 0; y < 10; ++y)
        pixels[std::size_t(y * 20 + 9)] = 0;
    return makeDib24(20, 10, pixels);
}

struct Expect {
    int x, y;
    // check() takes any value but 0 as 255, so partial cover can't be expected here.
    int alpha;          // 0: untouched; 255: drawn
    QRgb color = 0;     // when drawn, 0xRRGGBB
};

// How the operations are written: the same steps for both formats.
struct Steps {
    // Brush and pen stay selected until replaced. Shapes take two corners; blit and patBlt take a
    // corner and a size, which each test turns into what its writer wants.
    std::function<void(uint32_t brushColor)> brush;
    std::function<void(uint16_t style, uint32_t color)> pen;
    std::function<void(uint16_t mode)> rop2;
    std::function<void(int x0, int y0, int x1, int y1)> rectangle;
    std::function<void(int x0, int y0, int x1, int y1)> ellipse;
    std::function<void(int x0, int y0, int x1, int y1)> line;
    std::function<void(int x, int y, int w, int h, const Dib&, uint32_t rop)> blit;
    std::function<void(int x, int y, int w, int h, uint32_t rop)> patBlt;
};

struct RasterCase {
    // Becomes part of the test's name, so letters, digits and underscores only.
    std::string name;
    std::function<void(Steps&)> draw;
    std::vector<Expect> expected;
};

// A red filled rectangle with no outline at 10..40 × 10..40, the ground
// several cases draw over.
void redGround(Steps& s)
{
    // Brush and null pen stay selected for the caller. The drawing mode must still be the default
    // here, so a case sets its rop2 after this call.
    s.brush(Red);
    s.pen(PS_NULL, 0);
    s.rectangle(10, 10, 40, 40);
}

// Expected colours come from working the operation bit by bit on a white page, 0xFFFFFF; where the
// page is left as it was the picture must be transparent, not white. Both formats run the same
// list.
std::vector<RasterCase> rasterCases()
{
    return {
        {"srcAndTableKeepsItsLinesAndWhite",
         [](Steps& s) { s.blit(40, 20, 20, 10, table(), SrcAnd); },
         {{49, 22, 255, 0x000000}, {45, 24, 255, 0x000000}, {45, 21, 0}, {55, 27, 0}, {5, 5, 0}}},
        {"iconThroughAndAndInvertMasksShowsIconOnly",
         [](Steps& s) {
             // AND blackens the icon's shape and leaves the page under the white frame as it is;
             // XOR then puts the colour on black, 0 ^ 0xFF0000, and the frame's zeros change
             // nothing. In the other order the AND would wipe out the icon.
             s.blit(40, 20, 20, 10, framed(0x000000, 0xFFFFFF), SrcAnd);
             s.blit(40, 20, 20, 10, framed(0xFF0000, 0x000000), SrcInvert);
         },
         {{50, 25, 255, 0xFF0000}, {41, 21, 0}, {58, 28, 0}, {5, 5, 0}}},
        {"iconThroughAndAndPaintMasksShowsIconOnly",
         [](Steps& s) {
             s.blit(40, 20, 20, 10, framed(0x000000, 0xFFFFFF), SrcAnd);
             s.blit(40, 20, 20, 10, framed(0x0000FF, 0x000000), SrcPaint);
         },
         {{50, 25, 255, 0x0000FF}, {41, 21, 0}, {58, 28, 0}}},
        {"srcInvertOfWhiteTurnsPageBlackAndDrawingCyan",
         [](Steps& s) {
             redGround(s);
             // White ^ white is black, red ^ white is 0x00FFFF. The blit spans x 30 to 49, so it
             // covers a strip of the red ground and a strip of bare page.
             s.blit(30, 20, 20, 10, framed(0xFFFFFF, 0xFFFFFF), SrcInvert);
         },
         {{35, 25, 255, 0x00FFFF}, {45, 25, 255, 0x000000}, {20, 20, 255, 0xFF0000}}},
        {"maskBlitPaintsBrushWhereSourceIsBlack",
         [](Steps& s) {
             s.brush(Blue);
             s.blit(40, 20, 20, 10, framed(0x000000, 0xFFFFFF), PsDPxax);
         },
         {{50, 25, 255, 0x0000FF}, {41, 21, 0}}},
        {"maskBlitPaintsBrushWhereSourceIsWhite",
         [](Steps& s) {
             s.brush(Blue);
             // The same mask with the roles swapped: the surround turns blue and the middle stays
             // clear.
             s.blit(40, 20, 20, 10, framed(0x000000, 0xFFFFFF), DsPDxax);
         },
         {{50, 25, 0}, {41, 21, 255, 0x0000FF}}},
        {"patInvertOverPageAndDrawing",
         [](Steps& s) {
             redGround(s);
             s.brush(Blue);
             // 0xFFFFFF ^ 0x0000FF is 0xFFFF00 on the page, 0xFF0000 ^ 0x0000FF is 0xFF00FF on the
             // red. The area ends at x 69, leaving 80,20 clear.
             s.patBlt(30, 5, 40, 30, PatInvert);
         },
         {{50, 20, 255, 0xFFFF00}, {35, 20, 255, 0xFF00FF}, {80, 20, 0}}},
        {"dstInvertTurnsPageBlack",
         [](Steps& s) {
             redGround(s);
             s.patBlt(30, 5, 40, 30, DstInvert);
         },
         {{50, 20, 255, 0x000000}, {35, 20, 255, 0x00FFFF}, {20, 20, 255, 0xFF0000}}},
        {"xorPenOfWhiteDrawsBlackOnPageAndInvertsDrawing",
         [](Steps& s) {
             redGround(s);
             // Set after the ground: under XOR the red rectangle would itself come out 0x00FFFF.
             s.rop2(R2XorPen);
             s.pen(PS_SOLID, White);
             s.line(5, 25, 90, 25);
         },
         {{70, 25, 255, 0x000000}, {25, 25, 255, 0x00FFFF}, {70, 30, 0}}},
        {"notXorPenDrawsItsColourOnPage",
         [](Steps& s) {
             // ~(0xFFFFFF ^ 0xFF0000) is 0xFF0000, so on white the pen keeps its own colour.
             s.rop2(R2NotXorPen);
             s.pen(PS_SOLID, Red);
             s.line(5, 25, 90, 25);
         },
         {{70, 25, 255, 0xFF0000}, {70, 30, 0}}},
        {"notMergePenEllipseIsDark",
         [](Steps& s) {
             // ~(red | white) is 0, so any pen or brush gives black on the page.
             s.rop2(R2NotMergePen);
             s.brush(Red);
             s.pen(PS_SOLID, Red);
             s.ellipse(40, 10, 80, 40);
         },
         {{60, 25, 255, 0x000000}, {5, 5, 0}}},
        {"mergePenAddsToDrawing",
         [](Steps& s) {
             s.brush(Blue);
             s.pen(PS_NULL, 0);
             s.rectangle(10, 10, 40, 40);
             // Red | blue is 0xFF00FF where they overlap. Over bare page red | white is white, yet
             // it must come out opaque: the pixel was drawn, as the red left on a black page would
             // show.
             s.rop2(R2MergePen);
             s.brush(Red);
             s.rectangle(30, 10, 60, 40);
         },
         {{35, 25, 255, 0xFF00FF}, {20, 25, 255, 0x0000FF}, {50, 25, 255, 0xFFFFFF}}},
        {"maskPenKeepsItsColourOnPage",
         [](Steps& s) {
             s.rop2(R2MaskPen);
             s.brush(Red);
             s.pen(PS_NULL, 0);
             s.rectangle(30, 10, 60, 40);
         },
         {{45, 25, 255, 0xFF0000}, {80, 25, 0}}},
        {"notModeInvertsPageAndDrawing",
         [](Steps& s) {
             redGround(s);
             // The mode ignores the brush: the page turns black and the red 0x00FFFF, with no blue
             // anywhere. The null pen comes from redGround().
             s.rop2(R2Not);
             s.brush(Blue);
             s.rectangle(30, 10, 60, 40);
         },
         {{50, 25, 255, 0x000000}, {35, 25, 255, 0x00FFFF}, {20, 25, 255, 0xFF0000}}},
    };
}

std::string caseName(const testing::TestParamInfo<RasterCase>& info) { return info.param.name; }
void PrintTo(const RasterCase& c, std::ostream* os) { *os << c.name; }

QImage rendered(const std::vector<uint8_t>& bytes)
{
    const MetafileRenderResult result =
        renderMetafile(QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())), {100, 50});
    // Not ASSERT, which can't be used in a function that returns a value; an image of the wrong
    // size is then stopped in check().
    EXPECT_TRUE(result.ok()) << int(result.problem);
    return result.image;
}

void check(const QImage& image, const std::vector<Expect>& expected)
{
    // Stops here on a wrong size, before the loop reads pixels that may not exist.
    ASSERT_EQ(image.size(), QSize(100, 50));
    for (const Expect& e : expected) {
        const QRgb got = image.pixel(e.x, e.y);  // unpremultiplied
        SCOPED_TRACE(testing::Message() << "at " << e.x << "," << e.y << " got " << std::hex << got);
        if (e.alpha == 0) {
            EXPECT_EQ(qAlpha(got), 0);
            continue;
        }
        EXPECT_EQ(qAlpha(got), 255);
        // The expected channels are all 0 or 255, so a margin of 8 can't hide a wrong operation.
        EXPECT_NEAR(qRed(got), qRed(e.color), 8);
        EXPECT_NEAR(qGreen(got), qGreen(e.color), 8);
        EXPECT_NEAR(qBlue(got), qBlue(e.color), 8);
    }
}

// The frame is in hundredths of a millimetre and the device has 1000 pixels on 250 mm, 4 a
// millimetre: 25 × 12.5 mm make 100 × 50 pixels, matching the inclusive bounds 0..99 and 0..49.
EmfWriter emfPicture() { return EmfWriter({0, 0, 99, 49}, {0, 0, 2500, 1250}, {1000, 1000}, {250, 250}); }

class EmfRaster : public testing::TestWithParam<RasterCase> {};

TEST_P(EmfRaster, drawsAsOnAWhitePageAndLeavesTheRestClear)
{
    EmfWriter w = emfPicture();
    // 0 means none yet: in an EMF that index belongs to the metafile itself, so no created object
    // has it.
    uint32_t brush = 0, pen = 0;
    Steps steps;
    steps.brush = [&](uint32_t color) {
        if (brush)
            w.deleteObject(brush);
        brush = w.createBrush(BS_SOLID, color);
        w.selectObject(brush);
    };
    steps.pen = [&](uint16_t style, uint32_t color) {
        if (pen)
            w.deleteObject(pen);
        pen = w.createPlainPen(style, 1, color);
        w.selectObject(pen);
    };
    steps.rop2 = [&](uint16_t mode) { w.setRop2(mode); };
    steps.rectangle = [&](int x0, int y0, int x1, int y1) { w.rectangle({x0, y0, x1, y1}); };
    steps.ellipse = [&](int x0, int y0, int x1, int y1) { w.ellipse({x0, y0, x1, y1}); };
    steps.line = [&](int x0, int y0, int x1, int y1) { w.moveTo(x0, y0).lineTo(x1, y1); };
    steps.blit = [&](int x, int y, int width, int height, const Dib& dib, uint32_t rop) {
        w.stretchDib(x, y, width, height, dib, rop);
    };
    steps.patBlt = [&](int x, int y, int width, int height, uint32_t rop) {
        // The EMF rectangle includes its last column and row, hence the - 1: x 30 and width 40
        // give 30 to 69.
        w.patBlt({x, y, x + width - 1, y + height - 1}, rop);
    };
    GetParam().draw(steps);
    check(rendered(w.bytes()), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Operations, EmfRaster, testing::ValuesIn(rasterCases()), caseName);

class WmfRaster : public testing::TestWithParam<RasterCase> {};

TEST_P(WmfRaster, drawsAsOnAWhitePageAndLeavesTheRestClear)
{
    WmfWriter w = WmfWriter::placeable(0, 0, 100, 50, 96);
    // WMF object numbers start at 0, so 0 can't mean none here as it does in the EMF test.
    uint16_t brush = 0xFFFF, pen = 0xFFFF;
    Steps steps;
    steps.brush = [&](uint32_t color) {
        if (brush != 0xFFFF)
            w.deleteObject(brush);
        brush = w.createBrush(BS_SOLID, color);
        w.selectObject(brush);
    };
    steps.pen = [&](uint16_t style, uint32_t color) {
        if (pen != 0xFFFF)
            w.deleteObject(pen);
        pen = w.createPen(style, 1, color);
        w.selectObject(pen);
    };
    steps.rop2 = [&](uint16_t mode) { w.setRop2(mode); };
    steps.rectangle = [&](int x0, int y0, int x1, int y1) {
        w.rectangle(int16_t(x0), int16_t(y0), int16_t(x1), int16_t(y1));
    };
    steps.ellipse = [&](int x0, int y0, int x1, int y1) {
        w.ellipse(int16_t(x0), int16_t(y0), int16_t(x1), int16_t(y1));
    };
    steps.line = [&](int x0, int y0, int x1, int y1) {
        // WMF stores these parameters backwards, y before x.
        w.record(wmf::META_MOVETO, {uint16_t(y0), uint16_t(x0)});
        w.record(wmf::META_LINETO, {uint16_t(y1), uint16_t(x1)});
    };
    steps.blit = [&](int x, int y, int width, int height, const Dib& dib, uint32_t rop) {
        w.stretchDib(int16_t(x), int16_t(y), int16_t(width), int16_t(height), dib, rop);
    };
    steps.patBlt = [&](int x, int y, int width, int height, uint32_t rop) {
        w.patBlt(int16_t(x), int16_t(y), int16_t(width), int16_t(height), rop);
    };
    GetParam().draw(steps);
    check(rendered(w.bytes()), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Operations, WmfRaster, testing::ValuesIn(rasterCases()), caseName);

// --- which pictures need a page ----------------------------------------------

struct UsageCase {
    std::string name;
    std::function<void(EmfWriter&)> emf;
    std::function<void(WmfWriter&)> wmf;
    bool needsPage;
};

std::vector<UsageCase> usageCases()
{
    const Dib dib = framed(0, 0xFFFFFF);
    // Builds the EMF and the WMF version of a drawing together. The mode is captured by value
    // because the functions run after this one has returned.
    const auto rop2 = [](uint16_t mode) {
        return std::pair{std::function<void(EmfWriter&)>([mode](EmfWriter& w) { w.setRop2(mode).rectangle({1, 1, 9, 9}); }),
                         std::function<void(WmfWriter&)>([mode](WmfWriter& w) { w.setRop2(mode).rectangle(1, 1, 9, 9); })};
    };
    // The bitmap is copied into both functions for the same reason: dib is gone by the time the
    // tests run.
    const auto blit = [dib](uint32_t rop) {
        return std::pair{std::function<void(EmfWriter&)>([=](EmfWriter& w) { w.stretchDib(1, 1, 20, 10, dib, rop); }),
                         std::function<void(WmfWriter&)>([=](WmfWriter& w) { w.stretchDib(1, 1, 20, 10, dib, rop); })};
    };
    const auto fill = [](uint32_t rop) {
        return std::pair{std::function<void(EmfWriter&)>([=](EmfWriter& w) { w.patBlt({1, 1, 20, 10}, rop); }),
                         std::function<void(WmfWriter&)>([=](WmfWriter& w) { w.patBlt(1, 1, 20, 10, rop); })};
    };
    std::vector<UsageCase> cases;
    const auto add = [&](std::string name, auto pair, bool needsPage) {
        cases.push_back({std::move(name), pair.first, pair.second, needsPage});
    };
    add("copyPen", rop2(R2CopyPen), false);
    add("blackPen", rop2(R2Black), false);
    // Leaves the destination as it is, so there is nothing to work out on a page.
    add("noOpPen", rop2(R2Nop), false);
    add("notCopyPen", rop2(R2NotCopyPen), false);
    add("xorPen", rop2(R2XorPen), true);
    add("notMergePen", rop2(R2NotMergePen), true);
    add("notPen", rop2(R2Not), true);
    add("srcCopy", blit(SrcCopy), false);
    add("notSrcCopy", blit(NotSrcCopy), false);
    add("srcAnd", blit(SrcAnd), true);
    add("srcPaint", blit(SrcPaint), true);
    add("maskBlit", blit(PsDPxax), true);
    add("patCopy", fill(PatCopy), false);
    add("patInvert", fill(PatInvert), true);
    add("dstInvert", fill(DstInvert), true);
    return cases;
}

std::string usageName(const testing::TestParamInfo<UsageCase>& info) { return info.param.name; }
void PrintTo(const UsageCase& c, std::ostream* os) { *os << c.name; }

class RasterUsage : public testing::TestWithParam<UsageCase> {};

TEST_P(RasterUsage, onlyOperationsThatReadTheDestinationNeedAPage)
{
    EmfWriter emf = emfPicture();
    GetParam().emf(emf);
    EXPECT_EQ(rasterops::emfUsesRasterOps(emf.bytes()), GetParam().needsPage);
    WmfWriter wmf = WmfWriter::placeable(0, 0, 100, 50, 96);
    GetParam().wmf(wmf);
    EXPECT_EQ(rasterops::wmfUsesRasterOps(wmf.bytes()), GetParam().needsPage);
}

INSTANTIATE_TEST_SUITE_P(Pictures, RasterUsage, testing::ValuesIn(usageCases()), usageName);

// --- truth tables and the page pair ----------------------------------------

TEST(RasterOps, everyTernaryIndexIsItsOwnTruthTable)
{
    // Pattern, source and destination as the codes' own columns give
    // back each operation's index.
    for (int index = 0; index < 256; ++index)
        EXPECT_EQ(rasterops::ternary(uint8_t(index), 0xF0, 0xCC, 0xAA) & 0xFF, uint32_t(index)) << index;
}

// An operand is read if flipping it changes the result, which the index shows: pattern swaps the
// two nibbles, source the bit pairs within a nibble, destination neighbouring bits. 0x88 has equal
// nibbles, so no pattern; 0x5A has equal pairs, 01 01 and 10 10, so no source; 0xCC is 11 00 11
// 00, so no destination.
TEST(RasterOps, whatEachOperationReads)
{
    EXPECT_FALSE(rasterops::readsDestination(0xCC));
    EXPECT_TRUE(rasterops::readsDestination(0x88));
    EXPECT_TRUE(rasterops::readsSource(0x88));
    EXPECT_FALSE(rasterops::readsPattern(0x88));
    EXPECT_TRUE(rasterops::readsPattern(0xB8));
    EXPECT_FALSE(rasterops::readsSource(0x5A));
    EXPECT_TRUE(rasterops::readsDestination(0x55));
    EXPECT_FALSE(rasterops::readsPattern(0x55));
}

struct PairCase {
    const char* name;
    QRgb overWhite, overBlack;
    QRgb board;  // premultiplied
};

class PagePair : public testing::TestWithParam<PairCase> {};

TEST_P(PagePair, mergesIntoWhatTheBoardShows)
{
    QImage white(1, 1, QImage::Format_ARGB32_Premultiplied), black(1, 1, QImage::Format_ARGB32_Premultiplied);
    white.setPixel(0, 0, GetParam().overWhite);
    black.setPixel(0, 0, GetParam().overBlack);
    // The merged pixel replaces the one in the first image.
    rasterops::mergePagePair(white, black);
    EXPECT_EQ(white.pixel(0, 0), GetParam().board) << std::hex << white.pixel(0, 0);
}

// The gap between the pages gives the cover. For halfCoveredRed it is 0x7F in every channel, so
// alpha is 255 - 127 = 0x80 and the colour is the one over black; untouched has the full gap, 255,
// and alpha 0. Where the channels disagree, as in orOfRedIsWhiteOnThePage, or the black page comes
// out lighter than the white one, no single alpha fits, and the white page's colour is expected,
// opaque.
INSTANTIATE_TEST_SUITE_P(
    Pixels, PagePair,
    testing::Values(PairCase{"untouched", 0xFFFFFFFF, 0xFF000000, 0x00000000},
                    PairCase{"drawnOpaque", 0xFF123456, 0xFF123456, 0xFF123456},
                    PairCase{"darkerOnWhiteIsOpaque", 0xFF000000, 0xFFFFFFFF, 0xFF000000},
                    PairCase{"halfCoveredRed", 0xFFFF7F7F, 0xFF800000, 0x80800000},
                    PairCase{"orOfRedIsWhiteOnThePage", 0xFFFFFFFF, 0xFFFF0000, 0xFFFFFFFF}),
    [](const testing::TestParamInfo<PairCase>& info) { return std::string(info.param.name); });

// --- drawings over the limits ----------------------------------------------

struct LargeCase {
    const char* name;
    bool mixes;            // drawn with SRCAND: a page pair
    // A page pair takes two images, so each gets half of the limit.
    std::int64_t maxPixels;  // what all its images may take together
};

void PrintTo(const LargeCase& c, std::ostream* os) { *os << c.name; }

class LargeDrawing : public testing::TestWithParam<LargeCase> {};

// A frame of 3187 × 4125 mm: 188 megapixels at its own size on a 96-dpi
// screen, drawn within a limit of one megapixel here.
TEST_P(LargeDrawing, farOverTheLimitsIsDrawnAtTheLargestRatioThatFitsAndKeepsItsSize)
{
    EmfWriter w({0, 0, 12747, 16499}, {0, 0, 318700, 412500}, {1000, 1000}, {250, 250});
    w.selectObject(w.createBrush(BS_SOLID, Red));
    w.rectangle({0, 0, 12747, 16499});
    // ANDing with white changes no pixel, but it reads the destination and so brings in the page
    // pair; the picture stays red.
    if (GetParam().mixes)
        w.stretchDib(0, 0, 12748, 16500, framed(0xFFFFFF, 0xFFFFFF), SrcAnd);
    const std::vector<uint8_t> bytes = w.bytes();
    PictureDecodeParams params;
    params.maxPixels = 1 << 20;
    const PictureDecodeResult decoded = decodePictureBytes(
        QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())), params);
    ASSERT_EQ(decoded.failure, DecodeFailure::None);
    // Hundredths of a millimetre to twips: 1440 to the inch over 2540, about 180680 for the width.
    // The stated size mustn't shrink with the pixels.
    EXPECT_NEAR(decoded.widthTwips, 318700.0 * 1440 / 2540, 1);
    EXPECT_NEAR(decoded.heightTwips, 412500.0 * 1440 / 2540, 1);
    const std::int64_t pixels = std::int64_t(decoded.image.width()) * decoded.image.height();
    EXPECT_LE(pixels, GetParam().maxPixels);
    // Sides are whole pixels and fall a little short of the limit, hence the 2 percent.
    EXPECT_GE(pixels, GetParam().maxPixels * 98 / 100);  // the largest ratio, not just any
    EXPECT_LT(decoded.pixelRatio, 0.1);
    const QRgb middle = decoded.image.pixel(decoded.image.width() / 2, decoded.image.height() / 2);
    EXPECT_EQ(middle, qRgb(255, 0, 0)) << std::hex << middle;
}

INSTANTIATE_TEST_SUITE_P(Pictures, LargeDrawing,
                         testing::Values(LargeCase{"plain", false, 1 << 20}, LargeCase{"onPagePair", true, 1 << 19}),
                         [](const testing::TestParamInfo<LargeCase>& info) { return std::string(info.param.name); });

TEST(MetafileCanvas, drawingGoesStraightIntoTheCanvasMemory)
{
    EmfWriter w = emfPicture();
    w.selectObject(w.createBrush(BS_SOLID, Red));
    w.rectangle({10, 10, 40, 40});
    const std::vector<uint8_t> bytes = w.bytes();
    // Filled with a pattern so that leftovers would show as alpha 0xAB at the clear pixel below.
    std::vector<uchar> memory(100 * 50 * 4, 0xAB);
    const MetafileRenderResult result =
        renderMetafile(QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())), {100, 50},
                       [&](QSize size) {
                           // The image wraps memory without owning it, so memory must outlive
                           // result.
                           return QImage(memory.data(), size.width(), size.height(), size.width() * 4,
                                         QImage::Format_ARGB32_Premultiplied);
                       });
    ASSERT_TRUE(result.ok());
    // The same address shows that no copy was made on the way; constBits() doesn't detach, as
    // bits() might.
    EXPECT_EQ(result.image.constBits(), memory.data());
    EXPECT_EQ(result.image.pixel(20, 20), qRgb(255, 0, 0));
    EXPECT_EQ(qAlpha(result.image.pixel(80, 5)), 0);  // what the memory held is cleared
}

}  // namespace
