// libFuzzer over metafile rendering as the helper runs it: the entry point
// with its checks, the EMF record player and the WMF player's drawing
// layer, onto a small image. Besides not crashing or reading out of
// bounds: a render that succeeds has the size asked for, and playing the
// same EMF again gives the same pixels (nothing may depend on memory never
// written).

#include "emfplayer.h"
#include "metafilecheck.h"
#include "metafilerender.h"

#include <QGuiApplication>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

namespace {

void require(bool condition)
{
    if (!condition)
        __builtin_trap();
}

const QSize Pixels(48, 32);

QImage played(std::span<const uint8_t> emf, EmfPlayResult* result = nullptr)
{
    QImage image(Pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    const EmfPlayResult played = playEmf(emf, image);
    if (result)
        *result = played;
    return image;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    // Text needs a GUI application; no display is needed for images.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static QGuiApplication application(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    const std::span<const uint8_t> bytes(data, size);
    const MetafileRenderResult rendered =
        renderMetafile(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)), Pixels);
    require(rendered.ok() ? rendered.image.size() == Pixels : rendered.image.isNull());

    const auto sanitized = sanitizeEmf(bytes);
    if (!sanitized)
        return 0;
    EmfPlayResult result;
    const QImage first = played(*sanitized, &result);
    // Text is left out of the comparison: Qt's glyph caches, filled and
    // emptied by the inputs before, change its antialiasing slightly.
    if (result.textRecords == 0)
        require(played(*sanitized) == first);
    return 0;
}
