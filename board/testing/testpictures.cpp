#include "testpictures.h"

#include <QPainter>
#include <gif_lib.h>
#include <vector>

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

bool writeGif(const QImage& source, const QString& path)
{
    // A 256-colour palette: index 0 is the transparent colour, the rest a
    // 6x6x6 colour cube, which renders the test shapes exactly enough.
    const QImage image = source.convertToFormat(QImage::Format_ARGB32);
    std::vector<GifColorType> colours(256, GifColorType{0, 0, 0});
    for (int i = 0; i < 216; ++i)
        colours[size_t(i + 1)] = GifColorType{GifByteType((i / 36) * 51), GifByteType((i / 6 % 6) * 51),
                                               GifByteType((i % 6) * 51)};
    int error = 0;
    GifFileType* gif = EGifOpenFileName(path.toLocal8Bit().constData(), false, &error);
    if (!gif)
        return false;
    ColorMapObject* map = GifMakeMapObject(256, colours.data());
    EGifSetGifVersion(gif, true);
    bool ok = EGifPutScreenDesc(gif, image.width(), image.height(), 8, 0, map) == GIF_OK;

    GraphicsControlBlock control{};
    control.DisposalMode = DISPOSAL_UNSPECIFIED;
    control.TransparentColor = 0;
    GifByteType extension[4];
    const size_t length = EGifGCBToExtension(&control, extension);
    ok = ok && EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, int(length), extension) == GIF_OK;
    ok = ok && EGifPutImageDesc(gif, 0, 0, image.width(), image.height(), false, nullptr) == GIF_OK;

    auto level = [](int value) { return (value + 25) / 51; };
    std::vector<GifPixelType> row(size_t(image.width()));
    for (int y = 0; ok && y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            row[size_t(x)] = qAlpha(pixel) < 128
                                 ? 0
                                 : GifPixelType(1 + level(qRed(pixel)) * 36 + level(qGreen(pixel)) * 6
                                                + level(qBlue(pixel)));
        }
        ok = EGifPutLine(gif, row.data(), image.width()) == GIF_OK;
    }
    GifFreeMapObject(map);
    return EGifCloseFile(gif, &error) == GIF_OK && ok;
}

}  // namespace TestPictures
