// Dispatch by kind, the size check every path passes first, and the EMF
// path: sanitize, then play the records onto the image.

#include "metafilerender.h"

#include "emfformat.h"
#include "lebytes.h"
#include "metafilecheck.h"

#include "emfplayer.h"
#include "rasterops.h"

namespace {

std::span<const uint8_t> asBytes(const QByteArray& bytes)
{
    return {reinterpret_cast<const uint8_t*>(bytes.constData()), std::size_t(bytes.size())};
}

}  // namespace

MetafileRenderResult renderMetafile(const QByteArray& bytes, QSize pixels)
{
    if (!isSaneRenderSize(pixels.width(), pixels.height()))
        return {QImage(), MetafileProblem::TooLarge};
    switch (sniffMetafile(asBytes(bytes))) {
    case MetafileKind::Emf: return renderEmf(bytes, pixels);
    case MetafileKind::Wmf: return renderWmf(bytes, pixels);
    case MetafileKind::NotMetafile: break;
    }
    return {QImage(), MetafileProblem::NotMetafile};
}

MetafileRenderResult renderEmf(const QByteArray& bytes, QSize pixels)
{
    // Only whole records whose counts and bitmaps fit reach the player.
    const auto sanitized = sanitizeEmf(asBytes(bytes));
    if (!sanitized)
        return {QImage(), MetafileProblem::Damaged};
    return rasterops::drawPicture(pixels, rasterops::emfUsesRasterOps(*sanitized), [&](QImage& image) {
        const EmfPlayResult played = playEmf(*sanitized, image);
        if (!played.framed)
            return MetafileProblem::Damaged;
        // A picture drawn only in EMF+ records would show as an empty frame.
        if (played.emfPlusOnly)
            return MetafileProblem::CannotDraw;
        return MetafileProblem::None;
    });
}
