// The reader chosen by content must give what Qt's image reader gives for
// the same bytes: the same format named, the same header, the same pixels
// and the same refusals, whichever way it reads them.

#include "rasterreading.h"

#include "hostilefixtures.h"

#include <QBuffer>
#include <QImageReader>

#include <gtest/gtest.h>

using namespace HostileFixtures;

namespace {

struct ReadCase {
    const char* name;
    QByteArray (*bytes)();
};

QImage withTransparentCorner()
{
    QImage image = quarters(24, 16).convertToFormat(QImage::Format_ARGB32);
    image.setPixel(0, 0, 0);
    return image;
}

QByteArray cut(const QByteArray& bytes)
{
    return bytes.left(bytes.size() / 2);
}

// Every pixel different, as in a photograph: colour conversion shows.
QImage texture(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb(x * 7 & 255, (y * 13 + x) & 255, (x ^ y) * 5 & 255));
    return image;
}

const ReadCase Cases[] = {
    {"gif", [] { return gif(quarters(32, 32)); }},
    {"gif_with_transparency", [] { return gif(withTransparentCorner()); }},
    {"gif_cut_in_half", [] { return cut(gif(quarters(64, 64))); }},
    {"gif_header_then_garbage", [] { return QByteArray("GIF89a\x10\x00\x10\x00garbage", 17); }},
    {"jpeg", [] { return encoded(quarters(40, 24), "jpeg"); }},
    {"jpeg_grey", [] { return encoded(quarters(40, 24).convertToFormat(QImage::Format_Grayscale8), "jpeg"); }},
    {"jpeg_progressive_scans", [] { return scanBombJpeg(3, 64); }},
    {"jpeg_cut_in_half", [] { return cut(encoded(quarters(64, 64), "jpeg")); }},
    {"jpeg_texture", [] { return encoded(texture(48, 40), "jpeg"); }},
    {"jpeg_progressive_colour", [] { return progressiveJpeg(texture(40, 32)); }},
    {"jpeg_odd_size", [] { return encoded(texture(37, 23), "jpeg"); }},
    {"jpeg_cut_in_its_scan", [] {
         const QByteArray whole = encoded(texture(64, 64), "jpeg");
         return whole.left(whole.size() * 3 / 4);
     }},
    {"jpeg_then_trailing_bytes", [] { return encoded(texture(16, 16), "jpeg") + "trailing bytes"; }},
    {"jpeg_marker_then_garbage", [] { return QByteArray("\xFF\xD8\xFFgarbage", 10); }},
    {"bmp", [] { return encoded(quarters(20, 10), "bmp"); }},
    {"ico", [] { return encoded(quarters(16, 16), "ico"); }},
    {"svg_text", [] { return QByteArray("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"4\" height=\"4\"/>"); }},
    {"text", [] { return QByteArray("not a picture at all"); }},
    {"empty", [] { return QByteArray(); }},
};

class RasterReadingMatchesImageReader : public ::testing::TestWithParam<ReadCase> {};

TEST_P(RasterReadingMatchesImageReader, inFormatHeaderAndPixels)
{
    QByteArray ours = GetParam().bytes();
    QByteArray theirs = ours;
    QBuffer ourDevice(&ours), theirDevice(&theirs);
    ourDevice.open(QIODevice::ReadOnly);
    theirDevice.open(QIODevice::ReadOnly);
    RasterReading reading(&ourDevice);
    QImageReader reader(&theirDevice);
    reader.setDecideFormatFromContent(true);
    reader.setAutoTransform(false);

    ASSERT_EQ(reading.format(), reader.format());
    if (reading.format().isEmpty())
        return;  // nothing to read: the caller refuses the file by its format
    EXPECT_EQ(reading.size(), reader.size());
    // Without a header Qt's JPEG reader names whatever format its memory
    // held; ours names none.
    if (reader.size().isValid())
        EXPECT_EQ(reading.imageFormat(), reader.imageFormat());
    else
        EXPECT_EQ(reading.imageFormat(), QImage::Format_Invalid);
    QImage ourImage, theirImage;
    const bool ourRead = reading.read(&ourImage);
    ASSERT_EQ(ourRead, reader.read(&theirImage));
    if (!ourRead)
        return;
    ASSERT_FALSE(ourImage.isNull());
    EXPECT_EQ(ourImage.format(), theirImage.format());
    EXPECT_EQ(ourImage, theirImage);
}

INSTANTIATE_TEST_SUITE_P(Content, RasterReadingMatchesImageReader, ::testing::ValuesIn(Cases),
                         [](const auto& info) { return std::string(info.param.name); });

// The formats of most boards' pieces are read without the image reader,
// the rest through it; both name the format the same way.
TEST(RasterReading, namesEachFormatByContent)
{
    for (const auto& [bytes, format] :
         {std::pair{gif(quarters(8, 8)), QByteArray("gif")}, {encoded(quarters(8, 8), "jpeg"), "jpeg"},
          {encoded(quarters(8, 8), "bmp"), "bmp"}, {encoded(quarters(8, 8), "ico"), "ico"}}) {
        QByteArray data = bytes;
        QBuffer device(&data);
        device.open(QIODevice::ReadOnly);
        EXPECT_EQ(RasterReading(&device).format(), format);
    }
}

// A JPEG read into an image of its own size and format keeps that image's
// memory: the helper reads it straight into memory it shares.
TEST(RasterReading, readsAJpegIntoTheImageGiven)
{
    QByteArray bytes = encoded(quarters(32, 32), "jpeg");
    QBuffer device(&bytes);
    device.open(QIODevice::ReadOnly);
    RasterReading reading(&device);
    ASSERT_EQ(reading.imageFormat(), QImage::Format_RGB32);
    QImage image(reading.size(), reading.imageFormat());
    const uchar* memory = image.constBits();
    ASSERT_TRUE(reading.read(&image));
    EXPECT_EQ(image.constBits(), memory);
}

}  // namespace
