// The decoders in this process, without a helper: what each damaged or
// hostile file gives.

#include "picturedecoder.h"

#include "hostilefixtures.h"
#include "metafilerender.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QTemporaryDir>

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
    if (rendered.ok())
        EXPECT_FALSE(anyPixelNear(rendered.image, qRgb(250, 0, 0))) << "the injected image was painted";
}

}  // namespace
