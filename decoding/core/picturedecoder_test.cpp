// The decoders in this process, without a helper: what each damaged or
// hostile file gives.

#include "picturedecoder.h"

#include "emfwriter.h"
#include "gdiformat.h"
#include "hostilefixtures.h"
#include "metafilerender.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sys/resource.h>

#include <gtest/gtest.h>

using namespace HostileFixtures;

namespace {

TEST(PictureDecoder, hugeBitmapIsTooLargeWithItsSize)
{
    setReaderAllocationLimit();
    const PictureDecodeResult result = decodePictureBytes(rleBombBmp(40000, 30000), PictureDecodeParams{});
    EXPECT_EQ(result.failure, DecodeFailure::TooLarge);
    EXPECT_EQ(result.pixelSize, QSize(40000, 30000));
}

// A drawing over the limits at its own size is drawn with fewer pixels to
// the inch and keeps its size: the board shows it whole, less sharp.
struct OversizeCase {
    const char* name;
    std::int64_t maxPixels;
    int maxSide;
};

class OversizeMetafile : public ::testing::TestWithParam<OversizeCase> {};

TEST_P(OversizeMetafile, isDrawnAtALowerRatioAndKeepsItsSize)
{
    // 25 × 12.5 mm: about 94 × 47 pixels at 96 dpi, red all over.
    EmfWriter writer({0, 0, 99, 49}, {0, 0, 2500, 1250});
    writer.selectObject(writer.createBrush(gdi::BS_SOLID, 0x0000FF));
    writer.rectangle({-10, -10, 110, 60});
    const std::vector<uint8_t> bytes = writer.bytes();

    PictureDecodeParams params;
    const PictureDecodeResult full =
        decodePictureBytes(QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())), params);
    ASSERT_EQ(full.failure, DecodeFailure::None);
    EXPECT_EQ(full.pixelRatio, 1.0);

    params.maxPixels = GetParam().maxPixels;
    params.maxSide = GetParam().maxSide;
    const PictureDecodeResult small =
        decodePictureBytes(QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())), params);
    ASSERT_EQ(small.failure, DecodeFailure::None);
    EXPECT_FLOAT_EQ(small.widthTwips, full.widthTwips);
    EXPECT_FLOAT_EQ(small.heightTwips, full.heightTwips);
    EXPECT_LT(small.pixelRatio, 1.0);
    EXPECT_GT(small.pixelRatio, 0.0);
    EXPECT_LE(qint64(small.image.width()) * small.image.height(), params.maxPixels);
    EXPECT_LE(std::max(small.image.width(), small.image.height()), params.maxSide);
    EXPECT_NEAR(small.image.width(), full.image.width() * small.pixelRatio, 1.0);
    EXPECT_EQ(small.image.pixel(small.image.width() / 2, small.image.height() / 2), qRgb(255, 0, 0));
}

INSTANTIATE_TEST_SUITE_P(Limits, OversizeMetafile,
                         ::testing::Values(OversizeCase{"pixelCount", 1000, 32767}, OversizeCase{"side", 1 << 20, 40}),
                         [](const auto& info) { return std::string(info.param.name); });

QByteArray emfBytes(const EmfWriter& writer)
{
    const std::vector<uint8_t> bytes = writer.bytes();
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
}

// In a child process: decodes, then tells whether the process stayed
// within 1 GiB, well inside what a helper may use.
bool decodesWithinAGibibyte(const QByteArray& bytes, const PictureDecodeParams& params)
{
    setReaderAllocationLimit();
    decodePictureBytes(bytes, params);
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss < 1024 * 1024;  // in KiB
}

// An EMF a fuzzer found: text of the largest em the page allows. Drawn
// through Qt's glyph cache it filled a 4 GiB image.
TEST(PictureDecoderDeathTest, hugeTextTakesNoGlyphImageOfGigabytes)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const QByteArray bytes = QByteArray::fromBase64(
        "AQAAAGwAAAAAAAAAAAAAAGUAAAAyAAAAAAAAAAAAAADsAAAEAAn2ACBFTUYAAAEAqAIAAA8AAAAEAAAAAAAAAAAuAAAAAAAA"
        "6AMAAOgDAAD6AAAm+gAAAAAAAAAAAAAAAAAAAJDQREZLYWlTaHUAADQAAAABAAAAAAAAAAAAAAAAAAAAAAAAAAAAAQACAAAA"
        "AAAAAAAAAAAAAAAAAAAAACXrAAAMAAAAAQAAACcABgAYAAAAAgD+AAAAAAD/AAAAAAAAACUAAAAMAAAAAgAAACsAAAAYAAAA"
        "AAAAAAAAAAAKAAAACgAAKgAAAAAYAAAAFAAAAAUAAAAAADwALQAAAFYAAAAoAAAARgAAAAUAAABfAAAAHgAAAAMAAABGAAUA"
        "XwAFAFIAHgBSAAAAaAAAAAMAAAD0//8CAAkAAAM1AAAAAQALAvQBZAAFAAAADAIM/ugDBwAgAAAgAFMAYQBuAHMAIABDAEoA"
        "SwAgAFQAQwAAAAAAAAAAAAAAAAAAAAAAAEAAAAAAAAAAAAAAAAAAACUAAAAMAAAAAwAAABgAAAAMAAAAAAD/ABIAAAAMAAAA"
        "AQAAAFQAAABYAAAAAAAAAAAAAAAAAAAAAAAAAAEAAAAAAIA/AACAPwoAAAAeAAAAFAAAAAUAAAAAADwALQAAAFYAAAAoAAAA"
        "RgAAAAUAAABfAAAAHgAAAAMAAABGAAUAiAAAAEYAAAADAAAAGAAAAAwAAAAAAP8AEgAAAAwAAAABAAAAVAAAAFgAAAAAAAAA"
        "EAAAAAAAAAAAAAAAAQAAAAAAgD8AAIA/CgAAAB4AAAACAAAATAAAAAAAUAAAAC1OhwD/AAAA//8AAAAA/wD/AAAADgAAABQA"
        "AAAAAAAAMAAAABQAAAA=");
    PictureDecodeParams params;
    params.maxPixels = 4 * 1024 * 1024;
    params.maxSide = 8192;
    EXPECT_EXIT(std::exit(decodesWithinAGibibyte(bytes, params) ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

// An uncompressed bitmap's header alone says whether its rows reach past
// the file's end; a header whose numbers multiply past 64 bits is cut too.
QByteArray bmpHeader(qint32 width, qint32 height, quint16 bitCount, quint32 offBits, int pixelBytes)
{
    QByteArray bytes(54 + pixelBytes, '\0');
    const auto put32 = [&](int at, quint32 value) { std::memcpy(bytes.data() + at, &value, 4); };
    const auto put16 = [&](int at, quint16 value) { std::memcpy(bytes.data() + at, &value, 2); };
    bytes[0] = 'B';
    bytes[1] = 'M';
    put32(2, quint32(bytes.size()));
    put32(10, offBits);
    put32(14, 40);
    put32(18, quint32(width));
    put32(22, quint32(height));
    put16(26, 1);
    put16(28, bitCount);
    return bytes;
}

TEST(PictureDecoder, cutBitmapsAreToldByTheirHeader)
{
    const struct {
        const char* name;
        QByteArray bytes;
        bool cut;
    } cases[] = {
        {"whole", encoded(quarters(20, 10), "bmp"), false},
        {"cut", cutBmp(quarters(20, 10), 300), true},
        {"rows exactly to the end", bmpHeader(4, 2, 32, 54, 32), false},
        {"a byte short", bmpHeader(4, 2, 32, 54, 31), true},
        {"pixels said to start past the end", bmpHeader(4, 2, 32, 4000, 32), true},
        {"widest and tallest, top down", bmpHeader(INT32_MAX, INT32_MIN, 32, 54, 16), true},
        {"widest and tallest", bmpHeader(INT32_MAX, INT32_MAX, 32, 54, 16), true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isCutUncompressedBmp(c.bytes), c.cut) << c.name;
    }
}

// The program draws opaque pictures without blending and never scans
// their pixels itself: the format says whether any pixel is transparent
// (GIFs, which Qt can't write, are tried through the helper by the board's
// loader tests).
TEST(PictureDecoder, formatSaysWhetherAnyPixelIsTransparent)
{
    setReaderAllocationLimit();
    QImage solid(24, 16, QImage::Format_RGB32);
    solid.fill(qRgb(0, 0, 200));
    EmfWriter covering({0, 0, 99, 49}, {0, 0, 2500, 1250});
    covering.selectObject(covering.createBrush(gdi::BS_SOLID, 0x00FF00));
    covering.rectangle({-10, -10, 110, 60});
    EmfWriter partial({0, 0, 99, 49}, {0, 0, 2500, 1250});
    partial.selectObject(partial.createBrush(gdi::BS_SOLID, 0x00FF00));
    partial.rectangle({20, 10, 40, 30});
    const struct {
        const char* what;
        QByteArray bytes;
        QImage::Format format;
    } cases[] = {
        {"BMP", encoded(solid, "BMP"), QImage::Format_RGB32},
        {"JPEG", encoded(solid, "JPEG"), QImage::Format_RGB32},
        {"EMF covering its frame", emfBytes(covering), QImage::Format_RGB32},
        {"EMF leaving most of it bare", emfBytes(partial), QImage::Format_ARGB32_Premultiplied},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const PictureDecodeResult result = decodePictureBytes(c.bytes, PictureDecodeParams{});
        ASSERT_EQ(result.failure, DecodeFailure::None);
        EXPECT_EQ(result.image.format(), c.format);
        if (c.format == QImage::Format_ARGB32_Premultiplied)
            EXPECT_EQ(qAlpha(result.image.pixel(0, 0)), 0);
        else
            EXPECT_EQ(qAlpha(result.image.pixel(result.image.width() / 2, result.image.height() / 2)), 255);
    }
}

}  // namespace


#include <QPainter>

namespace {

bool anyPixelNear(const QImage& image, QRgb colour)
{
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            if (qAlpha(p) > 200 && std::abs(qRed(p) - qRed(colour)) < 20 && std::abs(qGreen(p) - qGreen(colour)) < 20
                && std::abs(qBlue(p) - qBlue(colour)) < 20)
                return true;
        }
    }
    return false;
}

// Text that reads as markup naming an outside image (the way to attack a
// renderer that goes through SVG) is only text: the image is never opened
// or painted.
TEST(PictureDecoder, emfTextInjectingAnImageIsHarmless)
{
    QTemporaryDir dir;
    const QString secret = dir.filePath(QStringLiteral("secret.png"));
    QImage red(200, 200, QImage::Format_RGB32);
    red.fill(qRgb(250, 0, 0));
    ASSERT_TRUE(red.save(secret, "PNG"));

    const MetafileRenderResult rendered = renderMetafile(injectingEmf(secret), QSize(200, 200));
    if (rendered.ok()) {
        EXPECT_FALSE(anyPixelNear(rendered.image, qRgb(250, 0, 0))) << "the injected image was painted";
    }
}

}  // namespace
