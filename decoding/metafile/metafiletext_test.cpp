// Metafile text on pictures the writers build here: opaque boxes with and
// without characters, the faces chosen for Windows faces (Chinese among
// them, checked against renders of the chosen face), glyph numbers, fonts
// of a width the file asks for, and the Symbol and Wingdings encodings.

#include "emfformat.h"
#include "emfplayer.h"
#include "emfwriter.h"
#include "gdiformat.h"
#include "metafilerender.h"
#include "windowsfonts.h"
#include "wmfwriter.h"

#include <QFontDatabase>
#include <QPainter>
#include <QRawFont>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace gdi;

namespace {

constexpr uint32_t Red = colorRef(255, 0, 0);
constexpr uint32_t Black = colorRef(0, 0, 0);
constexpr uint8_t SymbolCharSet = 2;
constexpr uint16_t EtoOpaque = 0x2;
constexpr uint16_t EtoClipped = 0x4;
constexpr uint16_t EtoGlyphIndex = 0x10;
constexpr QSize Pixels(400, 200);
constexpr uint16_t TA_UPDATECP = 1;
constexpr uint16_t TA_CENTER = 6;
constexpr uint16_t MM_ANISOTROPIC = 8;

QByteArray toQByteArray(const std::vector<uint8_t>& bytes)
{
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
}

QImage rendered(const std::vector<uint8_t>& bytes)
{
    const MetafileRenderResult result = renderMetafile(toQByteArray(bytes), Pixels);
    EXPECT_TRUE(result.ok());
    return result.image.convertToFormat(QImage::Format_ARGB32);
}

// 100 x 50 reference-device pixels onto 400 x 200: four image pixels a unit.
EmfWriter emfPage() { return EmfWriter({0, 0, 99, 49}, {0, 0, 2500, 1250}); }
// An inch by half an inch of 1000 units a inch: 0.4 image pixels a unit.
WmfWriter wmfPage() { return WmfWriter::placeable(0, 0, 1000, 500, 1000); }

// The box of the pixels with any ink.
QRect inkArea(const QImage& image)
{
    QRect area;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(image.pixel(x, y)) > 64)
                area |= QRect(x, y, 1, 1);
        }
    }
    return area;
}

// The ink, trimmed and scaled to a small square of grey: comparable across
// renders that put the same glyphs in different places and sizes.
QImage inkShape(const QImage& image)
{
    const QRect area = inkArea(image);
    QImage grey(area.size(), QImage::Format_Grayscale8);
    for (int y = 0; y < area.height(); ++y) {
        uchar* line = grey.scanLine(y);
        for (int x = 0; x < area.width(); ++x)
            line[x] = uchar(255 - qAlpha(image.pixel(area.x() + x, area.y() + y)));
    }
    return grey.scaled(48, 48, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

double distance(const QImage& a, const QImage& b)
{
    double sum = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const double d = (a.constScanLine(y)[x] - b.constScanLine(y)[x]) / 255.0;
            sum += d * d;
        }
    }
    return std::sqrt(sum / (a.width() * a.height()));
}

// text as QPainter draws it with family, black on transparent.
QImage drawnWith(const QString& family, const QString& text)
{
    QImage image(Pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::TextAntialiasing);
    QFont font(family);
    font.setPixelSize(80);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(QPointF(20, 120), text);
    painter.end();
    return image.convertToFormat(QImage::Format_ARGB32);
}

// Boxes the width of each character: what text drawn with no face that has
// its characters looks like.
QImage boxes(int count)
{
    QImage image(Pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setPen(QPen(Qt::black, 4));
    for (int i = 0; i < count; ++i)
        painter.drawRect(QRectF(20 + 80 * i + 8, 50, 64, 70));
    painter.end();
    return image.convertToFormat(QImage::Format_ARGB32);
}

}  // namespace

// ETO_OPAQUE fills its rectangle with the background colour, characters
// or none (writers fill rectangles that way); ETO_CLIPPED alone with no
// characters draws nothing.
TEST(MetafileText, opaqueBoxesAreFilledWhetherCharactersFollowOrNot)
{
    const struct {
        const char* name;
        std::function<std::vector<uint8_t>()> build;
        bool filled;
    } cases[] = {
        {"EMF, wide, no characters",
         [] { return emfPage().setBkColor(Red).extTextOut(0, 0, EtoOpaque, {10, 10, 60, 40}, u"").bytes(); }, true},
        {"EMF, ANSI, no characters",
         [] { return emfPage().setBkColor(Red).extTextOutA(0, 0, EtoOpaque, {10, 10, 60, 40}, "").bytes(); }, true},
        {"EMF, with characters",
         [] {
             EmfWriter writer = emfPage();
             writer.selectObject(writer.createFont(-4, u"Arial"));
             return writer.setBkColor(Red).setBkMode(emf::BkModeTransparent)
                 .extTextOut(12, 12, EtoOpaque, {10, 10, 60, 40}, u"x").bytes();
         },
         true},
        {"EMF, clipped only", [] { return emfPage().setBkColor(Red).extTextOut(0, 0, EtoClipped, {10, 10, 60, 40}, u"").bytes(); },
         false},
        {"WMF, no characters",
         [] { return wmfPage().setBkColor(Red).extTextOut(0, 0, EtoOpaque, 100, 100, 600, 400, "").bytes(); }, true},
        {"WMF, with characters",
         [] {
             WmfWriter writer = wmfPage();
             writer.selectObject(writer.createFont(-40, ANSI_CHARSET, "Arial"));
             return writer.setBkColor(Red).setBkMode(TRANSPARENT)
                 .extTextOut(120, 120, EtoOpaque, 100, 100, 600, 400, "x").bytes();
         },
         true},
        {"WMF, clipped only",
         [] { return wmfPage().setBkColor(Red).extTextOut(0, 0, EtoClipped, 100, 100, 600, 400, "").bytes(); }, false},
    };
    for (const auto& c : cases) {
        const QImage image = rendered(c.build());
        // Inside the box (40..240 x 40..160) and well outside it.
        const QColor inside = image.pixelColor(200, 140);
        EXPECT_EQ(qAlpha(image.pixel(300, 180)), 0) << c.name;
        if (c.filled)
            EXPECT_EQ(inside, QColor(255, 0, 0)) << c.name;
        else
            EXPECT_EQ(inside.alpha(), 0) << c.name;
    }
}

// Thousands of opaque boxes, as glows and gradients are written: each is
// drawn, the last one on top.
TEST(MetafileText, manyOpaqueBoxesAreAllDrawn)
{
    EmfWriter writer = emfPage();
    for (int i = 0; i < 5000; ++i) {
        writer.setBkColor(colorRef(uint8_t(i % 256), 0, 0))
            .extTextOut(0, 0, EtoOpaque, {i % 100, 0, i % 100 + 1, 49}, u"");
    }
    const QImage image = rendered(writer.setBkColor(Black).extTextOut(0, 0, EtoOpaque, {50, 0, 51, 49}, u"").bytes());
    // Column 2 (unit 2) was last filled by box 4902: red 4902 % 256.
    EXPECT_EQ(image.pixelColor(2 * 4 + 1, 100), QColor(4902 % 256, 0, 0));
    EXPECT_EQ(image.pixelColor(50 * 4 + 1, 100), QColor(0, 0, 0));
}

// Chinese text, wide or in Big5 with the face named in Big5 too, is drawn
// with a CJK face of the style its face has: compared with renders of the
// same characters, it is closest to the chosen face's, not to another
// style's, nor to boxes, nor to Latin letters.
// 永東國 in UTF-16, in a font of the given face with the Big5 character set.
static std::vector<uint8_t> wideChinese(std::u16string_view face)
{
    EmfWriter writer = emfPage();
    writer.selectObject(writer.createFont(-20, face, 400, CHINESEBIG5_CHARSET));
    return writer.setBkMode(emf::BkModeTransparent).textOut(5, 10, u"永東國").bytes();
}

TEST(MetafileText, chineseTextIsDrawnWithACjkFaceOfItsStyle)
{
    const QString text = QStringLiteral("永東國");
    const std::string big5 = "\xa5\xc3\xaa\x46\xb0\xea";
    const struct {
        const char* name;
        std::function<std::vector<uint8_t>()> build;
        const char* face;
    } cases[] = {
        {"EMF, wide, 新細明體",
         [] { return wideChinese(u"新細明體"); },
         "Noto Serif CJK TC"},
        {"EMF, wide, 細明體",
         [] { return wideChinese(u"細明體"); },
         "AR PL UMing TW"},
        {"EMF, wide, 標楷體",
         [] { return wideChinese(u"標楷體"); },
         "AR PL UKai TW"},
        {"EMF, wide, 微軟正黑體",
         [] { return wideChinese(u"微軟正黑體"); },
         "Noto Sans CJK TC"},
        {"EMF, Big5 bytes, DFKai-SB",
         [&] {
             EmfWriter writer = emfPage();
             writer.selectObject(writer.createFont(-20, u"DFKai-SB", 400, CHINESEBIG5_CHARSET));
             return writer.setBkMode(emf::BkModeTransparent).extTextOutA(5, 10, 0, {}, big5).bytes();
         },
         "AR PL UKai TW"},
        {"WMF, Big5 bytes, face 標楷體 in Big5",
         [&] {
             WmfWriter writer = wmfPage();
             writer.selectObject(writer.createFont(-200, CHINESEBIG5_CHARSET, "\xbc\xd0\xb7\xa2\xc5\xe9"));
             return writer.setBkMode(TRANSPARENT).textOut(50, 100, big5).bytes();
         },
         "AR PL UKai TW"},
        {"WMF, Big5 bytes, face 細明體 in Big5",
         [&] {
             WmfWriter writer = wmfPage();
             writer.selectObject(writer.createFont(-200, CHINESEBIG5_CHARSET, "\xb2\xd3\xa9\xfa\xc5\xe9"));
             return writer.setBkMode(TRANSPARENT).textOut(50, 100, big5).bytes();
         },
         "AR PL UMing TW"},
    };
    const QStringList styles = {QStringLiteral("Noto Serif CJK TC"), QStringLiteral("AR PL UMing TW"),
                                QStringLiteral("AR PL UKai TW"), QStringLiteral("Noto Sans CJK TC")};
    for (const auto& c : cases) {
        const QImage shape = inkShape(rendered(c.build()));
        const double own = distance(shape, inkShape(drawnWith(QString::fromUtf8(c.face), text)));
        EXPECT_LT(own, 0.15) << c.name;
        for (const QString& other : styles) {
            if (other != QString::fromUtf8(c.face)) {
                EXPECT_LT(own, distance(shape, inkShape(drawnWith(other, text))))
                    << c.name << " against " << other.toStdString();
            }
        }
        EXPECT_LT(own, distance(shape, inkShape(boxes(3)))) << c.name << " against boxes";
        EXPECT_LT(own, distance(shape, inkShape(drawnWith(QStringLiteral("Liberation Serif"), QStringLiteral("ABC")))))
            << c.name << " against Latin letters";
    }
}

// Two-byte characters with an advance per byte: each character goes where
// its first byte's advance starts, the second byte's advance counted too.
TEST(MetafileText, twoByteCharactersTakeTheAdvancesOfBothBytes)
{
    EmfWriter writer = emfPage();
    writer.selectObject(writer.createFont(-10, u"PMingLiU", 400, CHINESEBIG5_CHARSET));
    // 中 then 文, each 40 units wide in two advances of 20.
    const QImage image = rendered(writer.setBkMode(emf::BkModeTransparent)
                                      .extTextOutA(5, 10, 0, {}, "\xa4\xa4\xa4\xe5", {20, 20, 20, 20})
                                      .bytes());
    const QRect ink = inkArea(image);
    // 文 starts at unit 45 (pixel 180) and is an em (40 pixels) wide.
    EXPECT_GT(ink.right(), 200);
}

// Glyph numbers are drawn with the face the file names when it is
// installed under that name; otherwise nothing is drawn and the record is
// counted, as any other font's glyphs would be the wrong ones.
TEST(MetafileText, glyphNumbersAreDrawnOnlyWithTheFaceNamed)
{
    QFont dejaVu(QStringLiteral("DejaVu Sans"));
    dejaVu.setPixelSize(100);
    const QList<quint32> indexes = QRawFont::fromFont(dejaVu).glyphIndexesForString(QStringLiteral("Hi"));
    ASSERT_EQ(indexes.size(), 2);
    const std::u16string glyphs = {char16_t(indexes[0]), char16_t(indexes[1])};
    const struct {
        const char* name;
        std::u16string_view face;
        bool drawn;
    } cases[] = {
        {"installed under its name", u"DejaVu Sans", true},
        {"drawn by a substitute", u"Arial", false},
        {"not installed", u"No Such Face", false},
    };
    for (const auto& c : cases) {
        EmfWriter writer = emfPage();
        writer.selectObject(writer.createFont(-20, c.face));
        const std::vector<uint8_t> bytes =
            writer.setBkMode(emf::BkModeTransparent).extTextOut(5, 10, EtoGlyphIndex, {}, glyphs).bytes();
        QImage image(Pixels, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        const EmfPlayResult result = playEmf(bytes, image);
        EXPECT_EQ(result.skippedGlyphIndexRecords, c.drawn ? 0 : 1) << c.name;
        const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
        if (!c.drawn) {
            EXPECT_TRUE(inkArea(argb).isEmpty()) << c.name;
            continue;
        }
        // The glyphs are the letters they stand for in that face.
        const double same = distance(inkShape(argb), inkShape(drawnWith(QStringLiteral("DejaVu Sans"), u"Hi"_qs)));
        const double other = distance(inkShape(argb), inkShape(drawnWith(QStringLiteral("DejaVu Sans"), u"Ij"_qs)));
        EXPECT_LT(same, 0.1) << c.name;
        EXPECT_LT(same, other) << c.name;
    }
}

// Windows faces map to installed fonts made to stand in for them, and those
// are installed (scripts/install-deps.sh).
TEST(MetafileText, facesMapToFontsMadeToStandInForThem)
{
    const struct {
        const char16_t* face;
        uint8_t charSet;
        const char* installed;
    } cases[] = {
        {u"Garamond", 0, "EB Garamond"},
        {u"Bookman Old Style", 0, "URW Bookman"},
        {u"Book Antiqua", 0, "P052"},
        {u"Palatino Linotype", 0, "P052"},
        {u"Century Schoolbook", 0, "C059"},
        {u"Century Gothic", 0, "URW Gothic"},
        {u"Comic Sans MS", 0, "Comic Neue"},
        {u"Segoe UI", 0, "Open Sans"},
        {u"Symbol", 2, "DejaVu Serif"},
        {u"Wingdings", 2, "Symbola"},
        {u"MS Gothic", 128, "IPAGothic"},
        {u"MS PGothic", 128, "IPAPGothic"},
        {u"MS Mincho", 128, "IPAMincho"},
        {u"細明體", 136, "AR PL UMing TW"},
        {u"@PMingLiU", 136, "Noto Serif CJK TC"},
        {u"BiauKai", 136, "AR PL UKai TW"},
        {u"SimHei", 134, "Noto Sans CJK SC"},
    };
    for (const auto& c : cases) {
        const QStringList families = windowsFontFamilies(QString::fromUtf16(c.face), c.charSet);
        // The first installed (by any foundry) is the one drawn.
        QString drawn;
        for (const QString& family : families) {
            if (QFontDatabase::hasFamily(family)) {
                drawn = family;
                break;
            }
        }
        EXPECT_EQ(drawn, QString::fromUtf8(c.installed)) << QString::fromUtf16(c.face).toStdString();
    }
}

// A font of a given average width is drawn that wide: tall, narrow
// brackets of a formula stay clear of the letters beside them.
TEST(MetafileText, fontsTakeTheWidthTheFileAsksFor)
{
    const struct {
        const char* name;
        std::function<std::vector<uint8_t>(int16_t width)> build;
    } cases[] = {
        {"WMF, Symbol",
         [](int16_t width) {
             WmfWriter writer = wmfPage();
             writer.selectObject(writer.createFontSized(-300, width, SymbolCharSet, "Symbol", 400));
             return writer.setBkMode(TRANSPARENT).setTextAlign(TA_BASELINE).textOut(100, 400, "(((").bytes();
         }},
        {"WMF, Times New Roman",
         [](int16_t width) {
             WmfWriter writer = wmfPage();
             writer.selectObject(writer.createFontSized(-300, width, ANSI_CHARSET, "Times New Roman", 400));
             return writer.setBkMode(TRANSPARENT).setTextAlign(TA_BASELINE).textOut(100, 400, "mmm").bytes();
         }},
        {"EMF, Symbol",
         [](int16_t width) {
             EmfWriter writer = emfPage();
             writer.selectObject(writer.createFontSized(-30, width / 10, u"Symbol", 400, SymbolCharSet));
             return writer.setBkMode(emf::BkModeTransparent).textOut(5, 10, u"(((").bytes();
         }},
    };
    for (const auto& c : cases) {
        const QRect narrow = inkArea(rendered(c.build(60)));
        const QRect wide = inkArea(rendered(c.build(180)));
        ASSERT_FALSE(narrow.isEmpty()) << c.name;
        // Three times the width asked for: about three times as wide.
        const double ratio = double(wide.width()) / narrow.width();
        EXPECT_GT(ratio, 2.4) << c.name;
        EXPECT_LT(ratio, 3.6) << c.name;
        EXPECT_NEAR(wide.height(), narrow.height(), 3) << c.name;
    }
}

// Symbol and Wingdings text is in the font's own code points: shown as the
// characters its glyphs are, bytes or private-use characters alike.
TEST(MetafileText, symbolAndWingdingsTextBecomesItsCharacters)
{
    const struct {
        const char16_t* face;
        uint8_t charSet;
        QString text;
        QString shown;
    } cases[] = {
        {u"Symbol", 2, u"abD"_qs, u"αβΔ"_qs},
        {u"Symbol", 2, QString(QChar(0xF0E6)), QString(QChar(0x239B))},  // the top of a tall parenthesis
        {u"Times New Roman", 2, u"p"_qs, u"π"_qs},
        {u"Wingdings", 0, u"J"_qs, u"☺"_qs},
        {u"Wingdings", 2, QString(QChar(0xF0FC)), u"✔"_qs},
        {u"Wingdings", 0, QString(QChar(0x21)), QString::fromUcs4(U"\U0001F589")},
        {u"Arial", 0, u"J"_qs, u"J"_qs},
        {u"Arial", 136, u"中文"_qs, u"中文"_qs},
    };
    for (const auto& c : cases) {
        const QString face = QString::fromUtf16(c.face);
        EXPECT_EQ(shownText(c.text, faceEncoding(face, c.charSet)), c.shown) << face.toStdString();
    }
}

// Wingdings text is drawn as its pictographs, not as the letters its bytes
// spell.
TEST(MetafileText, wingdingsTextIsDrawnAsPictographs)
{
    WmfWriter writer = wmfPage();
    writer.selectObject(writer.createFont(-200, ANSI_CHARSET, "Wingdings"));
    const QImage shape = inkShape(rendered(writer.setBkMode(TRANSPARENT).textOut(50, 100, "J").bytes()));
    const double asSmiley = distance(shape, inkShape(drawnWith(QStringLiteral("Symbola"), u"☺"_qs)));
    const double asLetter = distance(shape, inkShape(drawnWith(QStringLiteral("Liberation Sans"), u"J"_qs)));
    EXPECT_LT(asSmiley, 0.1);
    EXPECT_LT(asSmiley, asLetter);
}

// A centred bold title lands centred on its reference point (x = 500 of a
// frame 1000 wide: pixel 200), whatever the mapping: under an anisotropic
// window the player's horizontal and vertical units differ, and the width
// it centres by must be a horizontal one.
TEST(MetafileText, centredTitleLandsOnItsReferencePoint)
{
    const struct {
        const char* name;
        std::function<void(WmfWriter&)> draw;
    } cases[] = {
        {"the frame's own mapping", [](WmfWriter& w) { w.setTextAlign(TA_CENTER).textOut(500, 100, "Title"); }},
        {"from the current position",
         [](WmfWriter& w) { w.setTextAlign(TA_CENTER | TA_UPDATECP).moveTo(500, 100).textOut(0, 0, "Title"); }},
        {"with advances",
         [](WmfWriter& w) { w.setTextAlign(TA_CENTER).extTextOut(500, 100, "Title", {60, 60, 60, 60, 60}); }},
        {"anisotropic window",
         [](WmfWriter& w) {
             w.setMapMode(MM_ANISOTROPIC).setWindowOrg(0, 0).setWindowExt(1000, 500);
             w.setTextAlign(TA_CENTER).textOut(500, 100, "Title");
         }},
        {"anisotropic window, x mirrored",
         [](WmfWriter& w) {
             w.setMapMode(MM_ANISOTROPIC).setWindowOrg(1000, 0).setWindowExt(-1000, 500);
             w.setTextAlign(TA_CENTER).textOut(500, 100, "Title");
         }},
        {"anisotropic window, baseline",
         [](WmfWriter& w) {
             w.setMapMode(MM_ANISOTROPIC).setWindowOrg(0, 0).setWindowExt(1000, 500);
             w.setTextAlign(TA_CENTER | TA_BASELINE).textOut(500, 200, "Title");
         }},
    };
    for (const auto& c : cases) {
        WmfWriter writer = wmfPage();
        writer.selectObject(writer.createFont(-100, ANSI_CHARSET, "Arial", FW_BOLD));
        writer.setBkMode(TRANSPARENT);
        c.draw(writer);
        const QRect ink = inkArea(rendered(writer.bytes()));
        ASSERT_FALSE(ink.isEmpty()) << c.name;
        EXPECT_NEAR(ink.center().x(), 200, 4) << c.name;
        EXPECT_GT(ink.width(), 60) << c.name;
    }
}
