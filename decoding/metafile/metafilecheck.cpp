// Telling the two metafile kinds apart, and the render size limits.

#include "metafilecheck.h"

#include "emfformat.h"
#include "lebytes.h"
#include "wmfformat.h"

#include <algorithm>
#include <cmath>

// Tells a picture's kind from its leading fields, asks the reader for that kind for its size in
// twips, and turns such a size into pixels within the render limits. metafileSizeTwips starts from
// sniffMetafile's answer, and renderPixelSize ends with isSaneRenderSize; no state is kept between
// calls. In sniffMetafile a field past the end reads as nullopt, which equals no constant, so
// short input falls through to NotMetafile.
MetafileKind sniffMetafile(std::span<const uint8_t> bytes)
{
    if (lebytes::u32(bytes, 0) == wmf::PlaceableKey && bytes.size() >= wmf::PlaceableHeaderBytes)
        return MetafileKind::Wmf;
    const auto type = lebytes::u16(bytes, wmf::HeaderType);
    const auto headerWords = lebytes::u16(bytes, wmf::HeaderSize);
    const auto version = lebytes::u16(bytes, wmf::HeaderVersion);
    if (bytes.size() >= wmf::HeaderBytes && (type == wmf::MemoryMetafile || type == wmf::DiskMetafile)
        && headerWords == wmf::HeaderWords && (version == wmf::Version100 || version == wmf::Version300))
        return MetafileKind::Wmf;
    if (lebytes::u32(bytes, 0) == emf::EMR_HEADER && lebytes::u32(bytes, emf::HeaderSignature) == emf::Signature)
        return MetafileKind::Emf;
    return MetafileKind::NotMetafile;
}

std::optional<TwipsSize> metafileSizeTwips(std::span<const uint8_t> bytes)
{
    switch (sniffMetafile(bytes)) {
    case MetafileKind::Wmf: return wmfSizeTwips(bytes);
    case MetafileKind::Emf: return emfSizeTwips(bytes);
    case MetafileKind::NotMetafile: break;
    }
    return std::nullopt;
}

bool isSaneRenderSize(int64_t widthPixels, int64_t heightPixels)
{
    // The sides are tested first, so the product stays at or below 32767 × 32767 × 4 =
    // 4,294,705,156 and cannot overflow int64_t.
    return widthPixels >= 1 && heightPixels >= 1 && widthPixels <= MaxRenderSide && heightPixels <= MaxRenderSide
        && widthPixels * heightPixels * 4 <= MaxRenderBytes;
}

std::optional<PixelSize> renderPixelSize(TwipsSize size, double twipsPerPixelX, double twipsPerPixelY,
                                         double devicePixelRatio)
{
    const auto pixels = [devicePixelRatio](double twips, double twipsPerPixel) -> std::optional<int64_t> {
        const double exact = twips / twipsPerPixel * devicePixelRatio;
        // Rejected before rounding: a huge or non-finite value has no
        // integer to round to.
        if (!std::isfinite(exact) || !(exact > 0) || exact > double(MaxRenderSide) + 1)
            return std::nullopt;
        // One twip at 15 twips per pixel is 0.07 pixels and rounds to 0, hence the floor of 1. At
        // the other end 32767.4 may still round to 32767, while 32768 is left for isSaneRenderSize
        // to refuse.
        return std::max<int64_t>(1, std::llround(exact));
    };
    if (!std::isfinite(twipsPerPixelX) || !std::isfinite(twipsPerPixelY) || !(twipsPerPixelX > 0)
        || !(twipsPerPixelY > 0) || !std::isfinite(devicePixelRatio) || !(devicePixelRatio > 0))
        return std::nullopt;
    const auto width = pixels(size.width, twipsPerPixelX);
    const auto height = pixels(size.height, twipsPerPixelY);
    if (!width || !height || !isSaneRenderSize(*width, *height))
        return std::nullopt;
    return PixelSize{int(*width), int(*height)};
}
