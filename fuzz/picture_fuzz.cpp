// libFuzzer over the helper's picture decoders as the helper runs them:
// the bytes of one file in, pixels or a cause out. Built twice: the raster
// target keeps to BMP, DIB, ICO, JPEG and GIF (Qt's readers), the metafile
// target to WMF and EMF (libwmf's player and libemf2svg with QtSvg), each
// with a seed corpus of its own. Besides not crashing, the answer must
// hold together: pixels exactly when there is no failure, of the promised
// formats and within the limits.

#include "metafilecheck.h"
#include "picturedecoder.h"

#include <QGuiApplication>

#include <cstddef>
#include <cstdint>
#include <span>

namespace {

void require(bool condition)
{
    if (!condition)
        __builtin_trap();
}

// Small limits: a fuzzer that allocates 256 MB per input learns nothing
// faster.
constexpr std::int64_t FuzzMaxPixels = 4 * 1024 * 1024;
constexpr int FuzzMaxSide = 8192;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "picture_fuzz";
    static char* argv[] = {name, nullptr};
    new QGuiApplication(argc, argv);
    setReaderAllocationLimit();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    const bool metafile = sniffMetafile(std::span<const uint8_t>(data, size)) != MetafileKind::NotMetafile;
#ifdef PICTURE_FUZZ_METAFILE
    if (!metafile)
        return -1;  // not for this target: kept out of the corpus
#else
    if (metafile)
        return -1;
#endif
    PictureDecodeParams params;
    params.maxPixels = FuzzMaxPixels;
    params.maxSide = FuzzMaxSide;
    params.twipsPerPixelX = 15;
    params.twipsPerPixelY = 15;
    params.devicePixelRatio = 1;
    const PictureDecodeResult result =
        decodePictureBytes(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)), params);
    if (result.failure != DecodeFailure::None) {
        require(result.image.isNull());
        return 0;
    }
    const QImage& image = result.image;
    require(!image.isNull());
    require(image.format() == QImage::Format_ARGB32_Premultiplied || image.format() == QImage::Format_RGB32);
    require(image.width() <= FuzzMaxSide && image.height() <= FuzzMaxSide);
    require(qint64(image.width()) * image.height() <= FuzzMaxPixels);
    require(result.pixelSize == image.size());
    require(result.widthTwips >= 0 && result.heightTwips >= 0);
    return 0;
}
