// The EMF+ player, through the renderer's entry point: files drawn only in
// EMF+ records, one small picture per family (shapes, paths, regions,
// transforms, clipping, images, text, alpha), a dual file, and damaged
// records that must draw what they can and nothing wild. The reference
// device has 4 pixels to the millimetre and a frame of 100 × 50 of its
// pixels at 96 dpi; the picture is drawn at 100 × 50, so one world unit is
// one image pixel until a transform says otherwise.

#include "emfplusformat.h"
#include "emfpluswriter.h"
#include "gdiformat.h"
#include "metafilerender.h"

#include <QBuffer>
#include <QImage>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using Fill = EmfPlusWriter::Fill;
using Rect = EmfPlusWriter::RectF;
using Point = EmfPlusWriter::Point;

constexpr uint32_t Red = 0xFFFF0000;
constexpr uint32_t Blue = 0xFF0000FF;
// Slots of the file's object table. They differ so that defining one object does not replace
// another that a later record still names.
constexpr uint8_t RedBrush = 1, RedPen = 2, Shape = 3, Picture = 4, Type = 5;

EmfPlusWriter plusPicture(bool dual = false)
{
    // Bounds are inclusive, so 0 to 99 is 100 device pixels. The frame counts hundredths of a
    // millimetre: 2500 are 25 mm, which at 4 pixels to the millimetre are the same 100 pixels, and
    // 1250 give the 50 of the height.
    return EmfPlusWriter(EmfWriter({0, 0, 99, 49}, {0, 0, 2500, 1250}), dual);
}

MetafileRenderResult rendered(const std::vector<uint8_t>& bytes)
{
    return renderMetafile(QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())),
                          QSize(100, 50));
}

QImage render(EmfPlusWriter& writer)
{
    // An assertion that stops the test needs a function returning void, so a failure is only noted
    // here and the image, perhaps null, is still handed back.
    const MetafileRenderResult result = rendered(writer.bytes());
    EXPECT_TRUE(result.ok()) << int(result.problem);
    return result.image;
}

bool isRed(const QImage& image, QPoint at)
{
    const QColor c = image.pixelColor(at);
    // The margins let antialiasing and scaling shift a channel a little, while a half-transparent
    // red, with an alpha near 128, does not pass.
    return c.alpha() > 200 && c.red() > 200 && c.green() < 60 && c.blue() < 60;
}

bool isBlue(const QImage& image, QPoint at)
{
    const QColor c = image.pixelColor(at);
    return c.alpha() > 200 && c.blue() > 200 && c.red() < 60 && c.green() < 60;
}

bool isClear(const QImage& image, QPoint at) { return image.pixelColor(at).alpha() == 0; }

std::vector<uint8_t> pngOf(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return {bytes.begin(), bytes.end()};
}

std::vector<uint32_t> redPixels(int count) { return std::vector<uint32_t>(std::size_t(count), Red); }

// One drawing and the pixels that judge it. The points are image pixels, whatever transform the
// drawing sets, and must lie within 100 by 50 for pixelColor to have an answer.
struct ShapeCase {
    const char* name;
    std::function<void(EmfPlusWriter&)> draw;
    std::vector<QPoint> red;    // pixels the drawing covers
    std::vector<QPoint> clear;  // and pixels it must leave alone
};

// Google Test finds this by the argument's type and prints the name for a failing case, where it
// would otherwise dump the bytes of the struct.
void PrintTo(const ShapeCase& c, std::ostream* out) { *out << c.name; }

class EmfPlusShapes : public testing::TestWithParam<ShapeCase> {};

TEST_P(EmfPlusShapes, drawsWhereTheRecordsSay)
{
    const ShapeCase& c = GetParam();
    EmfPlusWriter writer = plusPicture();
    // Written ahead of each case, so a drawing may name RedBrush and RedPen without defining them.
    // The pen is 4 wide and covers 2 pixels on either side of its line.
    writer.solidBrush(RedBrush, Red).pen(RedPen, 4, Red);
    c.draw(writer);
    writer.endOfFile();
    const QImage image = render(writer);
    ASSERT_FALSE(image.isNull());
    for (const QPoint& p : c.red)
        EXPECT_TRUE(isRed(image, p)) << "red at " << p.x() << "," << p.y();
    for (const QPoint& p : c.clear)
        EXPECT_TRUE(isClear(image, p)) << "clear at " << p.x() << "," << p.y();
}

// A case fails on paint in the wrong place as much as on paint that is missing. The quarter pie,
// for one, is centred on (50, 25) and must show at (56, 32) while the three other quarters stay
// empty.
const ShapeCase ShapeCases[] = {
    {"rectanglesInAColour",
     [](EmfPlusWriter& w) { w.fillRects(Fill::color(Red), {{10, 10, 20, 20}, {60, 10, 20, 20}}); },
     {{20, 20}, {70, 20}},
     {{45, 20}, {20, 40}}},
    {"ellipseWithABrushObject", [](EmfPlusWriter& w) { w.fillEllipse(Fill::brush(RedBrush), {10, 5, 80, 40}); },
     {{50, 25}, {15, 25}},
     {{11, 6}, {88, 44}}},
    {"rectangleOutlinedByAPen", [](EmfPlusWriter& w) { w.drawRects(RedPen, {{10, 10, 60, 30}}); },
     {{10, 25}, {40, 10}, {70, 30}},
     {{40, 25}, {5, 25}}},
    // Angles run clockwise from the x axis, as y goes down.
    {"pieOfAQuarterBelowRight", [](EmfPlusWriter& w) { w.fillPie(Fill::color(Red), {30, 5, 40, 40}, 0, 90); },
     {{56, 32}},
     {{44, 18}, {56, 18}, {44, 32}}},
    {"arcStrokedAlongTheTopHalf", [](EmfPlusWriter& w) { w.drawArc(RedPen, {30, 5, 40, 40}, 180, 180); },
     {{50, 5}},
     {{50, 45}, {50, 25}}},
    {"polygon", [](EmfPlusWriter& w) { w.fillPolygon(Fill::color(Red), {{10, 40}, {50, 5}, {90, 40}}); },
     {{50, 30}},
     {{12, 8}, {88, 8}}},
    {"closedLines", [](EmfPlusWriter& w) { w.drawLines(RedPen, {{10, 10}, {90, 10}, {90, 40}}, true); },
     {{50, 10}, {90, 25}, {50, 25}},
     {{50, 40}, {20, 35}}},
    {"cardinalCurveBendsThroughItsPoints",
     [](EmfPlusWriter& w) { w.drawCurve(RedPen, {{10, 40}, {50, 10}, {90, 40}}, 0.5f); },
     {{50, 10}, {50, 11}},
     {{50, 40}, {10, 10}}},
    {"closedCurveFilled",
     [](EmfPlusWriter& w) { w.fillClosedCurve(Fill::color(Red), {{20, 10}, {80, 10}, {80, 40}, {20, 40}}, 0.5f); },
     {{50, 25}},
     {{2, 2}, {98, 48}}},
    {"beziers", [](EmfPlusWriter& w) { w.drawBeziers(RedPen, {{10, 40}, {10, 10}, {90, 10}, {90, 40}}); },
     {{50, 17}, {11, 38}},
     {{50, 35}}},
    {"pathOfLinesAndACurveFilled",
     [](EmfPlusWriter& w) {
         // Eight points make two closed figures. The first is a square from 10 to 40; the second
         // is a single curve from (60, 10) to (60, 40) whose control points lie at x = 90. Halfway
         // it reaches 60 + 0.75 × 30 = 82.5, so (80, 20) is red and (90, 25) is not.
         w.path(Shape, {{10, 10}, {40, 10}, {40, 40}, {10, 40}, {60, 10}, {90, 10}, {90, 40}, {60, 40}},
                {0, 1, 1, 0x81, 0, 3, 3, 0x83});
         w.fillPath(Shape, Fill::brush(RedBrush));
     },
     {{25, 25}, {80, 20}},
     {{50, 25}, {90, 25}}},
    {"pathStroked",
     [](EmfPlusWriter& w) {
         w.path(Shape, {{10, 25}, {90, 25}}, {0, 1});
         w.drawPath(Shape, RedPen);
     },
     {{50, 25}, {50, 23}},
     {{50, 20}, {50, 30}}},
    {"regionWithAHole",
     [](EmfPlusWriter& w) {
         w.regionExcluding(Shape, {10, 10, 80, 30}, {40, 15, 20, 20});
         w.fillRegion(Shape, Fill::color(Red));
     },
     {{20, 25}, {80, 25}, {50, 12}},
     {{50, 25}, {5, 25}}},
    {"translatedWorld",
     [](EmfPlusWriter& w) {
         w.translateWorldTransform(50, 0);
         w.fillRects(Fill::color(Red), {{10, 10, 20, 20}});
     },
     {{70, 20}},
     {{20, 20}}},
    {"scaledAndRotatedWorld",
     [](EmfPlusWriter& w) {
         // Rotated a quarter turn about the origin, then moved: x runs down.
         w.scaleWorldTransform(2, 1).rotateWorldTransform(90, true).translateWorldTransform(60, 0, true);
         // The scale is set first and acts first: x from 0 to 10 becomes 0 to 20. The turn takes
         // (x, y) to (-y, x), giving x from -20 to -10 and y from 0 to 20, and the move by 60 puts
         // the result at 40 to 50 across.
         w.fillRects(Fill::color(Red), {{0, 10, 10, 10}});
     },
     {{45, 10}},
     {{55, 5}, {20, 10}}},
    {"restoreUndoesTheTransform",
     [](EmfPlusWriter& w) {
         w.save(7).translateWorldTransform(50, 0).restore(7);
         w.fillRects(Fill::color(Red), {{10, 10, 20, 20}});
     },
     {{20, 20}},
     {{70, 20}}},
    {"pageInMillimetres",
     [](EmfPlusWriter& w) {
         // 96 dpi: 5 mm are 18.9 pixels.
         w.setPageTransform(emfplus::UnitMillimeter, 1);
         w.fillRects(Fill::color(Red), {{5, 5, 5, 5}});
     },
     {{25, 25}},
     {{15, 25}, {40, 25}}},
    {"containerMapsItsSourceOntoItsDestination",
     [](EmfPlusWriter& w) {
         // A source of 100 by 100 onto 50 by 50 halves every length and shifts x by 50, so the
         // square of 40 lands on 50 to 70 across and 0 to 20 down.
         w.beginContainer({50, 0, 50, 50}, {0, 0, 100, 100}, 3);
         w.fillRects(Fill::color(Red), {{0, 0, 40, 40}});
         w.endContainer(3);
         // Shows at full size in the corner only if ending the container brought the old transform
         // back; otherwise it would land at 50 to 55 across and 20 to 25 down.
         w.fillRects(Fill::color(Red), {{0, 40, 10, 10}});
     },
     {{60, 10}, {5, 45}},
     {{20, 10}, {80, 30}}},
    {"clipRectangleReplaced",
     [](EmfPlusWriter& w) {
         w.setClipRect({0, 0, 50, 50}, emfplus::CombineReplace);
         w.fillRects(Fill::color(Red), {{0, 0, 100, 50}});
     },
     {{25, 25}},
     {{75, 25}}},
    {"clipExcludesABand",
     [](EmfPlusWriter& w) {
         w.setClipRect({40, 0, 20, 50}, emfplus::CombineExclude);
         w.fillRects(Fill::color(Red), {{0, 0, 100, 50}});
         // This strip lies inside the band excluded before, so (46, 2) turns red only once the
         // clip is gone.
         w.resetClip().fillRects(Fill::color(Red), {{45, 0, 2, 5}});
     },
     {{20, 25}, {80, 25}, {46, 2}},
     {{50, 25}}},
    {"clipToAPath",
     [](EmfPlusWriter& w) {
         w.path(Shape, {{0, 0}, {30, 0}, {30, 50}, {0, 50}}, {0, 1, 1, 0x81});
         w.setClipPath(Shape, emfplus::CombineReplace);
         w.fillEllipse(Fill::color(Red), {0, 0, 100, 50});
     },
     {{20, 25}},
     {{60, 25}}},
    {"compressedImage",
     [](EmfPlusWriter& w) {
         QImage red(4, 4, QImage::Format_ARGB32);
         red.fill(Qt::red);
         w.compressedImage(Picture, pngOf(red), 4, 4);
         w.drawImage(Picture, {0, 0, 4, 4}, {60, 10, 20, 20});
     },
     {{70, 20}, {61, 11}},
     {{50, 20}, {70, 35}}},
    {"pixelImageIntoAParallelogram",
     [](EmfPlusWriter& w) {
         w.pixelImage(Picture, 2, 2, redPixels(4));
         // The three points are the places of the top left, top right and bottom left corners; the
         // fourth follows as (30, 40).
         w.drawImagePoints(Picture, {0, 0, 2, 2}, {{{10, 10}, {30, 10}, {10, 40}}});
     },
     {{20, 25}},
     {{40, 25}}},
    {"imageSplitOverRecords",
     [](EmfPlusWriter& w) {
         // The pixels take 16 × 16 × 4 = 1024 bytes, far more than the 100 asked for here, so the
         // player has to join the pieces before it can draw the image.
         w.splitObjectsAt(100).pixelImage(Picture, 16, 16, redPixels(256));
         w.drawImage(Picture, {0, 0, 16, 16}, {10, 10, 30, 30});
     },
     {{25, 25}},
     {{60, 25}}},
};

// The case's name becomes the end of the test's name, as in
// EmfPlus/EmfPlusShapes.drawsWhereTheRecordsSay/polygon. Google Test wants these names unique and
// made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(EmfPlus, EmfPlusShapes, testing::ValuesIn(ShapeCases),
                         [](const testing::TestParamInfo<ShapeCase>& info) { return info.param.name; });

}  // namespace

namespace {

// A half-transparent red over opaque blue: both show, the page stays
// opaque there, and alone the red is half covered.
TEST(EmfPlus, halfTransparentBrushBlendsOverWhatIsBelow)
{
    EmfPlusWriter writer = plusPicture();
    writer.fillRects(Fill::color(Blue), {{0, 0, 50, 50}});
    // Blue covers 0 to 50 across and the red 25 to 75, so x = 35 shows the two together and x = 65
    // the red alone.
    writer.solidBrush(RedBrush, 0x80FF0000).fillRects(Fill::brush(RedBrush), {{25, 0, 50, 50}});
    const QImage image = render(writer);
    const QColor both = image.pixelColor(35, 25), alone = image.pixelColor(65, 25);
    EXPECT_TRUE(isBlue(image, {10, 25}));
    EXPECT_EQ(both.alpha(), 255);
    // An alpha of 0x80 is 128 of 255: the red contributes 128, and 255 - 128 = 127 of the blue
    // remains. The tolerance of 8 absorbs rounding.
    EXPECT_NEAR(both.red(), 128, 8);
    EXPECT_NEAR(both.blue(), 127, 8);
    EXPECT_NEAR(alone.alpha(), 128, 8);
    EXPECT_TRUE(isClear(image, {90, 25}));
}

// Some writers mark a file as having both renditions and write only the
// EMF+ one: that one is drawn.
TEST(EmfPlus, fileMarkedDualWithoutPlainRecordsDrawsItsEmfPlus)
{
    EmfPlusWriter writer = plusPicture(true);
    writer.fillRects(Fill::color(Red), {{0, 0, 40, 50}});
    const QImage image = render(writer);
    EXPECT_TRUE(isRed(image, {20, 25}));
    EXPECT_TRUE(isClear(image, {80, 25}));
}

// In a file drawn in EMF+, plain records draw only where GetDC hands the
// drawing to them.
TEST(EmfPlus, plainRecordsDrawOnlyAfterGetDc)
{
    EmfPlusWriter writer = plusPicture();
    writer.fillRects(Fill::color(Red), {{0, 0, 20, 50}});
    EmfWriter& before = writer.emf();
    before.selectObject(before.createBrush(0, gdi::colorRef(0, 0, 255)));
    // Comes before GetDC, so its place from 30 to 59 must stay empty; the rectangle from 70 to 99
    // below comes after it and must show.
    before.rectangle({30, 0, 59, 49});
    writer.getDc();
    EmfWriter& after = writer.emf();
    after.selectObject(after.createBrush(0, gdi::colorRef(0, 0, 255)));
    after.rectangle({70, 0, 99, 49});
    const QImage image = render(writer);
    EXPECT_TRUE(isRed(image, {10, 25}));
    EXPECT_TRUE(isClear(image, {45, 25}));
    EXPECT_TRUE(isBlue(image, {85, 25}));
}

// Which pixels of the image are painted.
QRect paintedArea(const QImage& image)
{
    // A null rectangle adds nothing to a union, so this grows into the bounding box of the painted
    // pixels and stays empty for a blank image.
    QRect area;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixelColor(x, y).alpha() > 0)
                area |= QRect(x, y, 1, 1);
        }
    }
    return area;
}

struct TextCase {
    const char* name;
    std::function<void(EmfPlusWriter&)> draw;
    QRect box;  // where the text may paint
};

void PrintTo(const TextCase& c, std::ostream* out) { *out << c.name; }

class EmfPlusText : public testing::TestWithParam<TextCase> {};

// The glyphs paint inside the place the record gives them, and paint
// something there.
TEST_P(EmfPlusText, paintsInItsBoxOnly)
{
    EmfPlusWriter writer = plusPicture();
    writer.font(Type, 16, emfplus::UnitPixel, 0, u"Arial");
    GetParam().draw(writer);
    const QImage image = render(writer);
    const QRect painted = paintedArea(image);
    ASSERT_FALSE(painted.isEmpty());
    EXPECT_TRUE(GetParam().box.contains(painted)) << painted.x() << "," << painted.y() << " " << painted.width()
                                                   << "x" << painted.height();
    // Keeps a stray speck from passing as text: a box 60 wide asks for more than 20 pixels of ink
    // across.
    EXPECT_GT(painted.width(), GetParam().box.width() / 3);
}

const TextCase TextCases[] = {
    {"stringInItsLayoutBox",
     [](EmfPlusWriter& w) { w.drawString(Type, Fill::color(Red), 0xFFFFFFFF, u"HHHH", {10, 10, 60, 30}); },
     {10, 10, 60, 30}},
    {"centredStringInTheMiddleOfItsBox",
     [](EmfPlusWriter& w) {
         w.stringFormat(6, 0, emfplus::AlignCenter, emfplus::AlignCenter);
         w.drawString(Type, Fill::color(Red), 6, u"HH", {0, 0, 100, 50});
     },
     {30, 10, 40, 30}},
    {"stringClippedToItsBox",
     [](EmfPlusWriter& w) {
         w.stringFormat(6, emfplus::FormatNoWrap, 0, 0);
         // Twenty capitals on one unwrapped line run far past the 40 pixels, so only the clip at
         // the box keeps the ink left of x = 50.
         w.drawString(Type, Fill::color(Red), 6, u"HHHHHHHHHHHHHHHHHHHH", {10, 10, 40, 30});
     },
     {10, 10, 40, 30}},
    {"glyphsAtTheirBaselines",
     [](EmfPlusWriter& w) {
         w.drawDriverString(Type, Fill::color(Red), u"HHH", {{20, 30}, {40, 30}, {60, 30}});
     },
     {19, 14, 55, 17}},
    // Glyphs 32 times wider and 32 times flatter than their font: one
    // line of ink across the picture, a pixel or two high.
    {"stringStretchedFarOutOfShape",
     [](EmfPlusWriter& w) {
         w.font(Type, 60, emfplus::UnitPixel, 0, u"Arial");
         w.setWorldTransform({32, 0, 0, 1.0f / 32, 0, 0});
         // The matrix takes x = -3.5 to -112 and y = 800 to 25, and the 60 pixels of font height
         // shrink to under 2. The layout has no size, and the text must show all the same.
         w.drawString(Type, Fill::color(Red), 0xFFFFFFFF, u"AA", {-3.5f, 800, 0, 0});
     },
     {0, 24, 100, 5}},
    {"glyphsStretchedFarOutOfShape",
     [](EmfPlusWriter& w) {
         w.font(Type, 60, emfplus::UnitPixel, 0, u"Arial");
         w.setWorldTransform({32, 0, 0, 1.0f / 32, 0, 0});
         w.drawDriverString(Type, Fill::color(Red), u"AA", {{-3.5f, 800}, {-1, 800}});
     },
     {0, 22, 100, 5}},
};

INSTANTIATE_TEST_SUITE_P(EmfPlus, EmfPlusText, testing::ValuesIn(TextCases),
                         [](const testing::TestParamInfo<TextCase>& info) { return info.param.name; });

std::vector<uint8_t> u32s(std::initializer_list<uint32_t> values)
{
    std::vector<uint8_t> out;
    for (const uint32_t v : values) {
        // Lowest byte first, as the format stores its numbers: 0x8000400A becomes 0A 40 00 80.
        for (int shift = 0; shift < 32; shift += 8)
            out.push_back(uint8_t(v >> shift));
    }
    return out;
}

// A FillRects record a fuzzer found: one red rectangle 1.7e-24 units wide
// and 6e19 high, on the image a sliver far thinner than a pixel reaching
// far past the picture. Cutting it to the picture crashed Qt's path
// clipper.
TEST(EmfPlusDamagedFill, sliverFarPastThePictureDrawsNothing)
{
    EmfPlusWriter writer(EmfWriter({0, 0, 47, 31}, {0, 0, 1270, 847}));
    //                    FillRects in a colour, size, data, red, count, x 1.7e-13, y 2.8e-17, width, height
    writer.rawBytes(u32s({0x8000400A, 36, 24, 0xFFFF0000, 1, 0x2A41F000, 0x24000040, 0x18000000, 0x60530000}));
    const std::vector<uint8_t> bytes = writer.bytes();
    const MetafileRenderResult result =
        renderMetafile(QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())), QSize(48, 32));
    ASSERT_TRUE(result.ok()) << int(result.problem);
    EXPECT_TRUE(paintedArea(result.image).isEmpty());
}

struct DamagedCase {
    const char* name;
    std::function<void(EmfPlusWriter&)> damage;
};

void PrintTo(const DamagedCase& c, std::ostream* out) { *out << c.name; }

class EmfPlusDamaged : public testing::TestWithParam<DamagedCase> {};

// Damaged records draw nothing of their own; what came before them still
// shows, and nothing lands where they point.
TEST_P(EmfPlusDamaged, drawsWhatItCanAndNothingElse)
{
    EmfPlusWriter writer = plusPicture();
    // The witness: a sound record whose band must survive whatever the damage after it does.
    writer.fillRects(Fill::color(Red), {{0, 0, 20, 50}});
    GetParam().damage(writer);
    const MetafileRenderResult result = rendered(writer.bytes());
    ASSERT_TRUE(result.ok()) << int(result.problem);
    EXPECT_TRUE(isRed(result.image, {10, 25}));
    for (const QPoint p : {QPoint(40, 25), QPoint(70, 25), QPoint(95, 45)})
        EXPECT_TRUE(isClear(result.image, p)) << p.x() << "," << p.y();
}

const DamagedCase DamagedCases[] = {
    {"recordLongerThanItsComment",
     [](EmfPlusWriter& w) {
         w.rawBytes({0x0A, 0x40, 0x00, 0x80});  // FillRects in a colour, then a size past the end
         // The header promises 4000 bytes, 3988 of them data, and only 8 are written after it.
         w.rawBytes(u32s({4000, 3988, Red, 1}));
     }},
    {"dataLongerThanItsRecord",
     [](EmfPlusWriter& w) { w.rawRecord(emfplus::FillRects, emfplus::FlagColor, u32s({Red, 1})); }},
    {"objectIdsOutOfRange",
     [](EmfPlusWriter& w) {
         w.rawRecord(emfplus::ObjectRecord, uint16_t(emfplus::ObjectBrush << 8 | 200), u32s({0xDBC01002, 0, Red}));
         // Asks for the brush just defined under 200, to fill a square at x = 40 that would cover
         // two of the test points.
         w.rawRecord(emfplus::FillRects, 0, u32s({200, 1, 0x42200000, 0, 0x42200000, 0x42200000}));
         w.rawRecord(emfplus::DrawPath, 90, u32s({91}));
         w.fillEllipse(Fill::brush(63), {30, 0, 70, 50});
     }},
    {"hugeCounts",
     [](EmfPlusWriter& w) {
         w.rawRecord(emfplus::FillPolygon, emfplus::FlagColor, u32s({Red, 0x7FFFFFFF, 0, 0, 0x42C80000, 0}));
         w.rawRecord(emfplus::FillRects, emfplus::FlagColor, u32s({Red, 0xFFFFFFFF, 0, 0, 0x42C80000, 0}));
         // 0x40000000 points of 4 or 8 bytes come to 0 when cut to 32 bits, so a size check done
         // in 32 bits would let this count pass.
         w.rawRecord(emfplus::ObjectRecord, emfplus::ObjectPath << 8 | Shape, u32s({0xDBC01002, 0x40000000, 0}));
         w.fillPath(Shape, Fill::color(Red));
     }},
    {"continuedObjectThatNeverEnds",
     [](EmfPlusWriter& w) {
         const uint16_t flags = uint16_t(emfplus::ObjectContinued | emfplus::ObjectBrush << 8 | RedBrush);
         // The object is announced as 24 bytes, but the two pieces bring 8 and 4, so the brush
         // never becomes complete and the fill that names it must draw nothing.
         w.rawRecord(emfplus::ObjectRecord, flags, u32s({24, 0xDBC01002, 0}));
         w.rawRecord(emfplus::ObjectRecord, flags, u32s({24, Red}));
         w.fillRects(Fill::brush(RedBrush), {{30, 0, 70, 50}});
         // And one that claims more than any file holds.
         w.rawRecord(emfplus::ObjectRecord, flags, u32s({0xFFFFFFF0, 0xDBC01002, 0}));
         w.fillRects(Fill::brush(RedBrush), {{30, 0, 70, 50}});
     }},
    {"regionNestedBeyondReason",
     [](EmfPlusWriter& w) {
         // Each node combines two regions and has another such node as its first operand, 100000
         // deep, which could exhaust the stack of a reader that recursed without a limit.
         std::vector<uint8_t> data = u32s({0xDBC01002, 100000});
         for (int i = 0; i < 100000; ++i) {
             const std::vector<uint8_t> node = u32s({emfplus::RegionAnd});
             data.insert(data.end(), node.begin(), node.end());
         }
         w.object(Shape, emfplus::ObjectRegion, data);
         w.fillRegion(Shape, Fill::color(Red));
     }},
    {"imageClaimingMorePixelsThanItHolds",
     [](EmfPlusWriter& w) {
         // Claims 100000 rows of 400000 bytes, 40 billion in all, with only a few bytes behind the
         // header.
         w.object(Picture, emfplus::ObjectImage, u32s({0xDBC01002, 1, 100000, 100000, 400000, 0x0026200A, 0, 0}));
         w.drawImage(Picture, {0, 0, 100000, 100000}, {30, 0, 70, 50});
     }},
    {"coordinatesFarOutside",
     [](EmfPlusWriter& w) {
         w.pen(RedPen, 1e30f, Red);
         w.drawLines(RedPen, {{-1e30f, 1e30f}, {1e30f, -1e30f}});
         w.fillEllipse(Fill::color(Red), {1e20f, 1e20f, 1e20f, 1e20f});
         // The scale takes the square to 1e30, still a finite number, so it is the cut to the
         // picture that has to leave nothing of it.
         w.scaleWorldTransform(1e30f, 1e30f).fillRects(Fill::color(Red), {{1, 1, 1, 1}});
     }},
};

INSTANTIATE_TEST_SUITE_P(EmfPlus, EmfPlusDamaged, testing::ValuesIn(DamagedCases),
                         [](const testing::TestParamInfo<DamagedCase>& info) { return info.param.name; });

}  // namespace
