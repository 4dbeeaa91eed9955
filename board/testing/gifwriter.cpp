/*
 * Turns a picture into an indexed GIF through giflib in two passes. The first counts the opaque
 * colours to build the palette; the second maps each pixel to a colour index and writes the rows
 * one by one. Palette entry i sits at colour index i + 1, because index 0 means transparent. Once
 * the encoder is open, a failure only clears ok, so control still reaches the calls that free the
 * map and close the encoder.
 */
#include "gifwriter.h"

#include <QFile>
#include <QHash>
#include <algorithm>
#include <gif_lib.h>
#include <vector>

namespace GifWriter {

namespace {

constexpr int Transparent = 0;
constexpr int PaletteSize = 256;

int writeToFile(GifFileType* gif, const GifByteType* bytes, int length)
{
    // EGifOpen was given the QFile as user data. A failed write returns -1, which differs from
    // length, and giflib takes that as an error.
    auto* file = static_cast<QFile*>(gif->UserData);
    return int(file->write(reinterpret_cast<const char*>(bytes), length));
}

bool opaque(QRgb pixel) { return qAlpha(pixel) >= 128; }

int distance(QRgb a, QRgb b)
{
    const int r = qRed(a) - qRed(b);
    const int g = qGreen(a) - qGreen(b);
    const int bl = qBlue(a) - qBlue(b);
    // The squared distance orders colours as its root would, and its maximum, 3 * 255 * 255 =
    // 195075, fits an int.
    return r * r + g * g + bl * bl;
}

// The colours of the opaque pixels, most frequent first, at most
// PaletteSize - 1 of them: index 0 stays the transparent colour.
std::vector<QRgb> paletteOf(const QImage& image)
{
    QHash<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            // Alpha is forced to 255 so that one colour at alpha 200 and at 255 counts as one
            // entry; the lookup in write must mask the same way.
            if (opaque(pixel))
                ++counts[pixel | 0xff000000u];
        }
    std::vector<std::pair<int, QRgb>> byCount;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        byCount.emplace_back(it.value(), it.key());
    // Ties broken by colour, so that the same picture gives the same file.
    std::sort(byCount.begin(), byCount.end(), [](const auto& a, const auto& b) {
        return a.first != b.first ? a.first > b.first : a.second < b.second;
    });
    std::vector<QRgb> palette;
    for (const auto& entry : byCount) {
        if (int(palette.size()) == PaletteSize - 1)
            break;
        palette.push_back(entry.second);
    }
    return palette;
}

}  // namespace

bool write(const QImage& source, const QString& path)
{
    const QImage image = source.convertToFormat(QImage::Format_ARGB32);
    const std::vector<QRgb> palette = paletteOf(image);

    std::vector<GifColorType> colours(PaletteSize, GifColorType{0, 0, 0});
    QHash<QRgb, GifPixelType> indexOf;
    for (size_t i = 0; i < palette.size(); ++i) {
        colours[i + 1] = GifColorType{GifByteType(qRed(palette[i])), GifByteType(qGreen(palette[i])),
                                      GifByteType(qBlue(palette[i]))};
        indexOf.insert(palette[i], GifPixelType(i + 1));
    }
    auto nearest = [&](QRgb colour) {
        // Reached only for an opaque pixel, so palette holds at least one colour. Equal distances
        // keep the earlier entry.
        size_t best = 0;
        for (size_t i = 1; i < palette.size(); ++i)
            if (distance(palette[i], colour) < distance(palette[best], colour))
                best = i;
        return GifPixelType(best + 1);
    };

    // Through a QFile rather than giflib's own open, which makes the file
    // readable by its owner only.
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    int error = 0;
    GifFileType* gif = EGifOpen(&file, writeToFile, &error);
    if (!gif)
        return false;
    ColorMapObject* map = GifMakeMapObject(PaletteSize, colours.data());
    EGifSetGifVersion(gif, true);
    bool ok = map && EGifPutScreenDesc(gif, image.width(), image.height(), 8, Transparent, map) == GIF_OK;

    GraphicsControlBlock control{};
    control.DisposalMode = DISPOSAL_UNSPECIFIED;
    control.TransparentColor = Transparent;
    GifByteType extension[4];
    const size_t length = EGifGCBToExtension(&control, extension);
    // The control extension applies to the image that follows it, so it must go out before the
    // image descriptor.
    ok = ok && EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, int(length), extension) == GIF_OK;
    ok = ok && EGifPutImageDesc(gif, 0, 0, image.width(), image.height(), false, nullptr) == GIF_OK;

    std::vector<GifPixelType> row(size_t(image.width()));
    for (int y = 0; ok && y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            if (!opaque(pixel)) {
                row[size_t(x)] = Transparent;
                continue;
            }
            const auto found = indexOf.constFind(pixel | 0xff000000u);
            row[size_t(x)] = found != indexOf.constEnd() ? *found : nearest(pixel);
        }
        ok = EGifPutLine(gif, row.data(), image.width()) == GIF_OK;
    }
    GifFreeMapObject(map);
    // The close stands before && ok so that it runs even after a failure.
    ok = EGifCloseFile(gif, &error) == GIF_OK && ok;
    // Flushing brings out write errors that QFile's buffer has held back.
    return file.flush() && ok;
}

}  // namespace GifWriter
