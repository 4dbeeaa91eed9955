#include "testpictures.h"

#include "gifwriter.h"

#include <QPainter>

namespace TestPictures {

QImage solid(int width, int height, QColor colour)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    image.setPixelColor(0, 0, colour.lightness() > 128 ? Qt::black : Qt::white);
    return image;
}

QImage disc(int side, QColor colour)
{
    QImage image(side, side, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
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

}  // namespace TestPictures
