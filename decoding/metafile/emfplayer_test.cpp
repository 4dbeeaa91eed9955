// The EMF record player, one small picture per feature, through the
// renderer's entry point (hatches and patterns for WMF too), and the font
// substitutes. The reference device has 4 pixels to the
// millimetre and a frame of 100 × 50 of its pixels; the picture is drawn
// at 100 × 50, one image pixel per device pixel, unless a case says.

#include "dibwriter.h"
#include "emfformat.h"
#include "emfwriter.h"
#include "gdiformat.h"
#include "metafilerender.h"
#include "windowsfonts.h"
#include "wmfwriter.h"

#include <QFontDatabase>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

using namespace gdi;

namespace {

constexpr uint32_t Red = colorRef(255, 0, 0);
constexpr uint32_t PsGeometricFlat = 0x00010000 | 0x200;  // PS_GEOMETRIC | PS_ENDCAP_FLAT
constexpr uint32_t BsHatched = 2;
constexpr uint32_t BsNull = 1;

EmfWriter picture() { return EmfWriter({0, 0, 99, 49}, {0, 0, 2500, 1250}); }

QImage render(const EmfWriter& writer, QSize pixels = QSize(100, 50))
{
    const std::vector<uint8_t> bytes = writer.bytes();
    const MetafileRenderResult result =
        renderMetafile(QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())), pixels);
    EXPECT_TRUE(result.ok()) << int(result.problem);
    return result.image;
}

bool isRed(const QImage& image, int x, int y)
{
    const QColor c = image.pixelColor(x, y);
    return c.alpha() > 200 && c.red() > 200 && c.green() < 60 && c.blue() < 60;
}

bool isClear(const QImage& image, int x, int y) { return image.pixelColor(x, y).alpha() == 0; }

// Whether any pixel within `reach` of (x, y) is red: for antialiased lines.
bool redNear(const QImage& image, int x, int y, int reach = 1)
{
    for (int dy = -reach; dy <= reach; ++dy) {
        for (int dx = -reach; dx <= reach; ++dx) {
            if (image.rect().contains(x + dx, y + dy) && image.pixelColor(x + dx, y + dy).red() > 120
                && image.pixelColor(x + dx, y + dy).alpha() > 120)
                return true;
        }
    }
    return false;
}

QRect paintedArea(const QImage& image)
{
    QRect area;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixelColor(x, y).alpha() > 128)
                area |= QRect(x, y, 1, 1);
        }
    }
    return area;
}

}  // namespace

// A pen 200 logical units wide under a window 10 times the viewport is 20
// pixels wide, whichever record made it.
TEST(EmfPlayer, penWidthFollowsAnisotropicMapping)
{
    const struct {
        const char* name;
        bool plainPen;
    } cases[] = {{"EXTCREATEPEN, geometric", false}, {"CREATEPEN", true}};
    for (const auto& c : cases) {
        EmfWriter writer = picture();
        writer.setMapMode(emf::MM_ANISOTROPIC).setWindowExt(1000, 500).setViewportExt(100, 50);
        writer.selectObject(c.plainPen ? writer.createPlainPen(PS_SOLID, 200, Red)
                                       : writer.createPen(PsGeometricFlat, 200, Red));
        // A horizontal line along y = 25 pixels, from x = 20 to 80.
        writer.moveTo(200, 250).lineTo(800, 250);
        const QImage image = render(writer);
        for (const int y : {16, 25, 33})
            EXPECT_TRUE(isRed(image, 50, y)) << c.name << " y " << y;
        for (const int y : {12, 38})
            EXPECT_TRUE(isClear(image, 50, y)) << c.name << " y " << y;
    }
}

// A picture 100 × 50 pixels large filled with one brush, no outline, in
// either format: the hatch and pattern cases run on both.
enum class Format { Emf, Wmf };
const char* nameOf(Format format) { return format == Format::Emf ? "EMF" : "WMF"; }

struct BrushChoice {
    uint32_t hatch = 0;             // for a hatched brush
    std::optional<Dib> pattern;     // for a pattern brush instead
    std::optional<uint32_t> opaqueBackground;
};

QImage filled(Format format, const BrushChoice& brush)
{
    if (format == Format::Emf) {
        EmfWriter writer = picture();
        writer.setBkMode(brush.opaqueBackground ? 2 : emf::BkModeTransparent);
        if (brush.opaqueBackground) {
            const uint32_t c = *brush.opaqueBackground;
            writer.record(emf::EMR_SETBKCOLOR, {uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16), 0});
        }
        writer.selectObject(writer.createPen(PS_NULL, 0, 0));
        writer.selectObject(brush.pattern ? writer.createPatternBrush(*brush.pattern)
                                          : writer.createBrush(BsHatched, Red, brush.hatch));
        writer.rectangle({0, 0, 100, 50});
        return render(writer);
    }
    WmfWriter writer = WmfWriter::placeable(0, 0, 100, 50, 96);
    writer.setBkMode(brush.opaqueBackground ? OPAQUE : TRANSPARENT);
    if (brush.opaqueBackground) {
        const uint32_t c = *brush.opaqueBackground;
        writer.record(0x0201, {uint16_t(c), uint16_t(c >> 16)});  // META_SETBKCOLOR
    }
    writer.selectObject(writer.createPen(PS_NULL, 0, 0));
    writer.selectObject(brush.pattern ? writer.createPatternBrush(*brush.pattern)
                                      : writer.createBrush(BsHatched, Red, uint16_t(brush.hatch)));
    writer.rectangle(0, 0, 100, 50);
    const std::vector<uint8_t> bytes = writer.bytes();
    const MetafileRenderResult result = renderMetafile(
        QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())), QSize(100, 50));
    EXPECT_TRUE(result.ok()) << int(result.problem);
    return result.image;
}

// Each hatch as the drawing interface defines it: lines 8 device pixels
// apart, in the brush's colour, the gaps left alone on a transparent
// background.
TEST(EmfPlayer, hatchesDrawTheirLines)
{
    // For each style: how a red pixel's neighbours along the hatch's lines
    // relate, and what share of the pixels is red.
    const struct {
        const char* name;
        uint32_t hatch;
        QPoint along;    // the next pixel on the same line
        double share;    // of the area, red
    } cases[] = {
        {"horizontal", HS_HORIZONTAL, {1, 0}, 1.0 / 8},
        {"vertical", HS_VERTICAL, {0, 1}, 1.0 / 8},
        {"forward diagonal (down to the right)", 2, {1, 1}, 1.0 / 8},
        {"backward diagonal (up to the right)", 3, {1, -1}, 1.0 / 8},
        // Crossing lines: a pixel continues one line or the other.
        {"cross", HS_CROSS, {0, 0}, 15.0 / 64},
        {"diagonal cross", 5, {0, 0}, 16.0 / 64},
    };
    for (const Format format : {Format::Emf, Format::Wmf}) {
        for (const auto& c : cases) {
            const QImage image = filled(format, BrushChoice{c.hatch, std::nullopt, std::nullopt});
            int red = 0, other = 0, total = 0;
            bool linesHold = true;
            for (int y = 8; y < 40; ++y) {
                for (int x = 8; x < 90; ++x) {
                    ++total;
                    if (isRed(image, x, y)) {
                        ++red;
                        // Lines repeat every 8 pixels and run straight.
                        linesHold = linesHold && isRed(image, x + 8, y) && isRed(image, x, y + 8)
                            && isRed(image, x + c.along.x(), y + c.along.y());
                    } else if (!isClear(image, x, y)) {
                        ++other;
                    }
                }
            }
            EXPECT_TRUE(linesHold) << nameOf(format) << " " << c.name;
            EXPECT_EQ(other, 0) << nameOf(format) << " " << c.name;
            EXPECT_NEAR(double(red) / total, c.share, 0.02) << nameOf(format) << " " << c.name;
        }
        // On an opaque background the gaps take the background colour.
        const QImage image = filled(format, BrushChoice{HS_HORIZONTAL, std::nullopt, colorRef(0, 0, 255)});
        int blue = 0;
        for (int y = 8; y < 16; ++y)
            blue += image.pixelColor(40, y) == QColor(0, 0, 255) ? 1 : 0;
        EXPECT_EQ(blue, 7) << nameOf(format);
    }
}

// A pattern brush tiles its bitmap from the device's origin, a device
// pixel to a bitmap pixel.
TEST(EmfPlayer, patternBrushTilesItsBitmap)
{
    const Dib pattern = makeDib24(2, 2, {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00});
    const QColor quadrant[2][2] = {{QColor(255, 0, 0), QColor(0, 255, 0)}, {QColor(0, 0, 255), QColor(255, 255, 0)}};
    for (const Format format : {Format::Emf, Format::Wmf}) {
        const QImage image = filled(format, BrushChoice{0, pattern, std::nullopt});
        for (int y = 0; y < 48; ++y) {
            for (int x = 0; x < 98; ++x)
                ASSERT_EQ(image.pixelColor(x, y), quadrant[y % 2][x % 2]) << nameOf(format) << " " << x << "," << y;
        }
    }
}

// ARCTO inside a path: a line from the current position to the arc's
// start, then the arc counter-clockwise; nothing from the origin.
TEST(EmfPlayer, arcInAPathStartsAtTheCurrentPosition)
{
    EmfWriter writer = picture();
    writer.selectObject(writer.createPlainPen(PS_SOLID, 1, Red));
    writer.beginPath().moveTo(10, 25).arcTo({30, 5, 70, 45}, 70, 25, 50, 5).endPath().strokePath();
    const QImage image = render(writer);
    EXPECT_TRUE(redNear(image, 20, 25)) << "the line from the current position";
    EXPECT_TRUE(redNear(image, 64, 11)) << "the arc's middle, up and to the right";
    EXPECT_TRUE(redNear(image, 50, 5)) << "the arc's end at the top";
    EXPECT_FALSE(redNear(image, 50, 45, 2)) << "the arc goes counter-clockwise, not through the bottom";
    EXPECT_FALSE(redNear(image, 30, 45, 2)) << "nothing of the rest of the ellipse";
    EXPECT_FALSE(redNear(image, 4, 3, 2)) << "nothing from the origin";
}

// TA_BASELINE | TA_CENTER with an escapement of 90 degrees: the baseline
// runs upwards through the reference point, the text centred on it and
// standing to its left.
TEST(EmfPlayer, textTurnsAboutItsBaselineCentre)
{
    EmfWriter writer = picture();
    writer.selectObject(writer.createFont(-20, u"DejaVu Sans", 400, 1, 900));
    writer.setTextColor(Red).setBkMode(emf::BkModeTransparent).setTextAlign(TA_BASELINE | 6);
    writer.textOut(60, 25, u"HHH");
    const QImage image = render(writer);
    const QRect area = paintedArea(image);
    ASSERT_FALSE(area.isEmpty());
    EXPECT_GT(area.height(), 2 * area.width()) << "the text runs up the picture";
    EXPECT_LE(area.right(), 61) << "the glyphs stand left of the baseline";
    EXPECT_GE(area.left(), 60 - 20);
    EXPECT_NEAR(area.center().y(), 25, 2) << "centred on the reference point";
    EXPECT_GE(area.height(), 30);
}

// StretchDIBits of a top-down 8-bit bitmap under a world transform that
// doubles and shifts, and under an anisotropic mapping that shrinks: rows
// stay in order, the bitmap lands where the mapping puts it, at its size.
TEST(EmfPlayer, bitmapFollowsTheMapping)
{
    const Dib bitmap = makeDib8TopDown(2, 2, {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00}, {0, 1, 2, 3});
    const struct {
        const char* name;
        std::function<void(EmfWriter&)> draw;
    } cases[] = {
        {"world transform",
         [&](EmfWriter& w) { w.setWorldTransform({2, 0, 0, 2, 10, 5}).stretchDib(0, 0, 20, 10, bitmap); }},
        {"anisotropic window",
         [&](EmfWriter& w) {
             w.setMapMode(emf::MM_ANISOTROPIC).setWindowExt(1000, 500).setViewportExt(100, 50);
             w.setWindowOrg(-100, -50).stretchDib(0, 0, 400, 200, bitmap);
         }},
    };
    for (const auto& c : cases) {
        EmfWriter writer = picture();
        c.draw(writer);
        const QImage image = render(writer);
        // The bitmap covers (10, 5) to (50, 25).
        const struct {
            QPoint at;
            std::optional<QColor> color;
        } checks[] = {
            {{20, 10}, QColor(255, 0, 0)},   {{40, 10}, QColor(0, 255, 0)}, {{20, 20}, QColor(0, 0, 255)},
            {{40, 20}, QColor(255, 255, 0)}, {{11, 6}, QColor(255, 0, 0)},  {{49, 24}, QColor(255, 255, 0)},
            {{5, 3}, std::nullopt},          {{55, 15}, std::nullopt},      {{30, 28}, std::nullopt},
        };
        for (const auto& check : checks) {
            if (check.color)
                EXPECT_EQ(image.pixelColor(check.at), *check.color) << c.name << " " << check.at.x() << "," << check.at.y();
            else
                EXPECT_TRUE(isClear(image, check.at.x(), check.at.y())) << c.name << " " << check.at.x() << "," << check.at.y();
        }
    }
}

// A clip region with a rectangle taken out: the fill over everything
// leaves the hole.
TEST(EmfPlayer, excludedRectangleStaysClear)
{
    EmfWriter writer = picture();
    writer.excludeClipRect({20, 10, 40, 30});
    writer.selectObject(writer.createPen(PS_NULL, 0, 0));
    writer.selectObject(writer.createBrush(BS_SOLID, Red));
    writer.rectangle({0, 0, 100, 50});
    const QImage image = render(writer);
    for (int y = 0; y < 49; ++y) {
        for (int x = 0; x < 99; ++x) {
            const bool inHole = x >= 20 && x < 40 && y >= 10 && y < 30;
            const bool onEdge = (x >= 19 && x <= 40 && (y == 9 || y == 10 || y == 29 || y == 30))
                || (y >= 9 && y <= 30 && (x == 19 || x == 20 || x == 39 || x == 40));
            if (onEdge)
                continue;
            ASSERT_EQ(inHole ? isClear(image, x, y) : isRed(image, x, y), true) << x << "," << y;
        }
    }
}

// Null pens and brushes draw nothing; a null brush leaves the outline.
TEST(EmfPlayer, nullObjectsDrawNothing)
{
    EmfWriter writer = picture();
    writer.selectObject(writer.createPlainPen(PS_SOLID, 1, Red));
    writer.selectObject(writer.createBrush(BsNull, 0));
    writer.rectangle({10, 10, 90, 40});
    const QImage image = render(writer);
    EXPECT_TRUE(redNear(image, 50, 10));
    EXPECT_TRUE(isClear(image, 50, 25));
}

namespace {

// A run-length-encoded bitmap of 4 × 2 pixels, colour 0 red and 1 blue:
// the top row red, blue, red, red; the bottom row blue.
Dib runLengthDib(bool fourBits)
{
    Dib dib;
    dib.width = 4;
    dib.height = 2;
    const auto put32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            dib.info.push_back(uint8_t(v >> (8 * i)));
    };
    put32(40);
    put32(4);
    put32(2);  // bottom row first, as compressed bitmaps are
    dib.info.push_back(1), dib.info.push_back(0);
    dib.info.push_back(fourBits ? 4 : 8), dib.info.push_back(0);
    put32(fourBits ? 2 : 1);  // BI_RLE4 or BI_RLE8
    put32(0);
    put32(0), put32(0);
    put32(2), put32(0);  // two colours
    put32(0x00FF0000);   // red (blue, green, red, 0)
    put32(0x000000FF);   // blue
    if (fourBits) {
        // A run of 4 of colour 1; end of row; 3 pixels given one by one
        // (0, 1, 0), then a run of 1 of colour 0; end.
        dib.bits = {4, 0x11, 0, 0, 0, 3, 0x01, 0x00, 1, 0x00, 0, 1};
    } else {
        // The same; the 3 pixels given one by one are padded to a word.
        dib.bits = {4, 1, 0, 0, 0, 3, 0, 1, 0, 0, 1, 0, 0, 1};
    }
    return dib;
}

}  // namespace

// Run-length-encoded bitmaps, 8 and 4 bits a pixel, expanded row by row
// from the bottom; enlarged without smoothing, pixel for pixel.
TEST(EmfPlayer, runLengthBitmapsExpand)
{
    for (const bool fourBits : {false, true}) {
        EmfWriter writer = picture();
        writer.stretchDib(0, 0, 100, 50, runLengthDib(fourBits));
        const QImage image = render(writer);
        const QColor red(255, 0, 0), blue(0, 0, 255);
        const QColor top[4] = {red, blue, red, red};
        for (int column = 0; column < 4; ++column) {
            for (int y = 0; y < 25; y += 6)
                EXPECT_EQ(image.pixelColor(column * 25 + 12, y), top[column]) << fourBits << " top " << column;
            EXPECT_EQ(image.pixelColor(column * 25 + 12, 37), blue) << fourBits << " bottom " << column;
        }
    }
}

// A spacing array places each character; without one the font spaces them.
TEST(EmfPlayer, textFollowsItsAdvances)
{
    const auto columnsWithRed = [](const QImage& image) {
        std::vector<int> columns;
        for (int x = 0; x < image.width(); ++x) {
            for (int y = 0; y < image.height(); ++y) {
                if (image.pixelColor(x, y).alpha() > 128) {
                    columns.push_back(x);
                    break;
                }
            }
        }
        return columns;
    };
    EmfWriter spaced = picture();
    spaced.selectObject(spaced.createFont(-20, u"DejaVu Sans"));
    spaced.setTextColor(Red).setBkMode(emf::BkModeTransparent).textOut(10, 10, u"II", {60, 0});
    const std::vector<int> apart = columnsWithRed(render(spaced));
    ASSERT_FALSE(apart.empty());
    EXPECT_LE(apart.front(), 14);
    EXPECT_GE(apart.back(), 70) << "the second character 60 units on";
    EXPECT_LE(apart.back(), 76);

    EmfWriter natural = picture();
    natural.selectObject(natural.createFont(-20, u"DejaVu Sans"));
    natural.setTextColor(Red).setBkMode(emf::BkModeTransparent).textOut(10, 10, u"II");
    const std::vector<int> together = columnsWithRed(render(natural));
    ASSERT_FALSE(together.empty());
    EXPECT_LE(together.back(), 30) << "the font's own spacing";
}

// Windows faces map to installed faces with their metrics, and those faces
// are there (scripts/install-deps.sh installs them).
TEST(WindowsFonts, facesMapToInstalledFontsWithTheirMetrics)
{
    const struct {
        const char16_t* face;
        uint8_t charSet;
        const char* installed;
    } cases[] = {
        {u"Arial", 0, "Liberation Sans"},
        {u"Times New Roman", 0, "Liberation Serif"},
        {u"courier new", 0, "Liberation Mono"},
        {u"Calibri", 0, "Carlito"},
        {u"PMingLiU", 136, "Noto Serif CJK TC"},
        {u"新細明體", 136, "Noto Serif CJK TC"},
        {u"標楷體", 136, "AR PL UKai TW"},
        {u"MS Mincho", 128, "IPAMincho"},
        {u"Unknown Face", 136, "Noto Sans CJK TC"},
    };
    const QStringList installed = QFontDatabase::families();
    for (const auto& c : cases) {
        const QStringList families = windowsFontFamilies(QString::fromUtf16(c.face), c.charSet);
        // The first of the families that is installed is the one drawn.
        QString drawn;
        for (const QString& family : families) {
            if (installed.contains(family)) {
                drawn = family;
                break;
            }
        }
        EXPECT_EQ(drawn, QString::fromUtf8(c.installed)) << QString::fromUtf16(c.face).toStdString();
    }
}

// Symbol-encoded text, as bytes or in the private-use range, shows the
// characters the Symbol font draws there; other text is left alone.
TEST(WindowsFonts, symbolTextBecomesItsCharacters)
{
    EXPECT_EQ(symbolToUnicode(QStringLiteral("abp")), QStringLiteral("αβπ"));
    EXPECT_EQ(symbolToUnicode(QString(QChar(0xF061)) + QChar(0xF0B3) + QChar(0xF0A5)), QStringLiteral("α≥∞"));
    EXPECT_EQ(symbolToUnicode(QStringLiteral("中文")), QStringLiteral("中文"));
    EXPECT_TRUE(isSymbolFace(QStringLiteral(" Symbol")));
    EXPECT_FALSE(isSymbolFace(QStringLiteral("Symbola")));
}
