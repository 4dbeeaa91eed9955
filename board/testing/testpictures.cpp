/*
 * Makes small pictures with QImage and QPainter, saves them through Qt or GifWriter, and measures
 * how far two pictures differ.
 */
#include "testpictures.h"

#include "gifwriter.h"

#include <QPainter>

#include <algorithm>
#include <cstdlib>

namespace TestPictures {

QImage solid(int width, int height, QColor colour)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    // White has lightness 255 and gets a black corner; black has 0 and gets a white one.
    image.setPixelColor(0, 0, colour.lightness() > 128 ? Qt::black : Qt::white);
    return image;
}

QImage disc(int side, QColor colour)
{
    QImage image(side, side, QImage::Format_ARGB32);
    // A new QImage holds undefined pixels, so the area around the disc must be cleared first.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    // Side 20 gives a disc from 2 to 18, 16 across.
    painter.drawEllipse(QRectF(side * 0.1, side * 0.1, side * 0.8, side * 0.8));
    painter.end();
    return image;
}

bool write(const QImage& image, const QString& path)
{
    return image.save(path);
}

bool writeGif(const QImage& image, const QString& path)
{
    return GifWriter::write(image, path);
}

int largestChannelDifference(const QImage& a, const QImage& b)
{
    // Premultiplied, a fully transparent pixel is all zeros, so colours hidden under alpha 0 don't
    // count as a difference.
    const QImage left = a.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage right = b.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // 256 is more than two 8-bit channels can differ, so unequal sizes exceed any tolerance up to
    // 255.
    if (left.size() != right.size())
        return 256;
    int largest = 0;
    for (int y = 0; y < left.height(); ++y) {
        const auto* l = reinterpret_cast<const QRgb*>(left.constScanLine(y));
        const auto* r = reinterpret_cast<const QRgb*>(right.constScanLine(y));
        for (int x = 0; x < left.width(); ++x) {
            largest = std::max({largest, std::abs(qRed(l[x]) - qRed(r[x])), std::abs(qGreen(l[x]) - qGreen(r[x])),
                                std::abs(qBlue(l[x]) - qBlue(r[x])), std::abs(qAlpha(l[x]) - qAlpha(r[x]))});
        }
    }
    return largest;
}

}  // namespace TestPictures
