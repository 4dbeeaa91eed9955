// libFuzzer over EMF playback as the helper runs it: the sanitizer, then
// the record player drawing onto a small image. Besides not crashing or
// reading out of bounds, playing the same bytes again must give the same
// pixels (nothing may depend on memory never written), text aside.

#include "emfplayer.h"
#include "metafilecheck.h"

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

QImage played(std::span<const uint8_t> emf, EmfPlayResult* result = nullptr)
{
    QImage image(48, 32, QImage::Format_ARGB32_Premultiplied);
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
    const auto sanitized = sanitizeEmf(std::span<const uint8_t>(data, size));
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
