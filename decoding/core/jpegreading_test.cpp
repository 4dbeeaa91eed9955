// The JPEG reader takes the colour JPEGs Qt gives as RGB32 and leaves the
// rest to Qt's reader; what it reads, it reads once.

#include "jpegreading.h"

#include "hostilefixtures.h"

#include <gtest/gtest.h>

using namespace HostileFixtures;

namespace {

struct TakeCase {
    const char* name;
    QByteArray (*bytes)();
    bool taken;
    QSize size;
};

const TakeCase Cases[] = {
    {"colour", [] { return encoded(quarters(40, 24), "jpeg"); }, true, QSize(40, 24)},
    {"progressive_colour", [] { return progressiveJpeg(quarters(64, 48)); }, true, QSize(64, 48)},
    {"progressive_grey_scans", [] { return scanBombJpeg(3, 64); }, false, {}},
    {"grey", [] { return encoded(quarters(40, 24).convertToFormat(QImage::Format_Grayscale8), "jpeg"); }, false, {}},
    {"cut_in_its_header", [] { return encoded(quarters(64, 64), "jpeg").left(40); }, false, {}},
    {"marker_then_garbage", [] { return QByteArray("\\xFF\\xD8\\xFFgarbage", 10); }, false, {}},
    {"gif", [] { return gif(quarters(8, 8)); }, false, {}},
    {"empty", [] { return QByteArray(); }, false, {}},
};

class JpegTaking : public ::testing::TestWithParam<TakeCase> {};

TEST_P(JpegTaking, onlyColourJpegsWhoseHeaderReads)
{
    const QByteArray bytes = GetParam().bytes();
    JpegReading reading(reinterpret_cast<const unsigned char*>(bytes.constData()), std::size_t(bytes.size()));
    EXPECT_EQ(reading.takesIt(), GetParam().taken);
    EXPECT_EQ(reading.size(), GetParam().size);
    QImage image;
    EXPECT_EQ(reading.read(&image), GetParam().taken);
    if (GetParam().taken) {
        EXPECT_EQ(image.size(), GetParam().size);
        EXPECT_EQ(image.format(), QImage::Format_RGB32);
        // RGB32 is 0xffRRGGBB: the padding byte the library writes is the
        // alpha that conversions and comparisons of Qt's read.
        bool opaque = true;
        for (int y = 0; y < image.height(); ++y) {
            const auto* row = reinterpret_cast<const quint32*>(image.constScanLine(y));
            for (int x = 0; x < image.width(); ++x)
                opaque = opaque && (row[x] >> 24) == 0xff;
        }
        EXPECT_TRUE(opaque);
        EXPECT_FALSE(reading.read(&image)) << "the data is read once";
    }
}

INSTANTIATE_TEST_SUITE_P(Contents, JpegTaking, ::testing::ValuesIn(Cases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
