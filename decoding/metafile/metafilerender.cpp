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

QImage ownCanvas(QSize pixels) { return QImage(pixels, QImage::Format_ARGB32_Premultiplied); }

int metafileWorkingImages(const QByteArray& bytes)
{
    switch (sniffMetafile(asBytes(bytes))) {
    case MetafileKind::Emf: {
        const auto sanitized = sanitizeEmf(asBytes(bytes));
        return sanitized && rasterops::emfUsesRasterOps(*sanitized) ? 2 : 1;
    }
    case MetafileKind::Wmf: {
        const auto prepared = prepareWmfForPlayer(asBytes(bytes));
        return prepared && rasterops::wmfUsesRasterOps(prepared->bytes) ? 2 : 1;
    }
    case MetafileKind::NotMetafile: break;
    }
    return 1;
}

MetafileRenderResult renderMetafile(const QByteArray& bytes, QSize pixels, const MetafileCanvas& canvas)
{
    if (!isSaneRenderSize(pixels.width(), pixels.height()))
        return {QImage(), MetafileProblem::TooLarge};
    switch (sniffMetafile(asBytes(bytes))) {
    case MetafileKind::Emf: return renderEmf(bytes, pixels, canvas);
    case MetafileKind::Wmf: return renderWmf(bytes, pixels, canvas);
    case MetafileKind::NotMetafile: break;
    }
    return {QImage(), MetafileProblem::NotMetafile};
}

MetafileRenderResult renderEmf(const QByteArray& bytes, QSize pixels, const MetafileCanvas& canvas)
{
    // Only whole records whose counts and bitmaps fit reach the player.
    const auto sanitized = sanitizeEmf(asBytes(bytes));
    if (!sanitized)
        return {QImage(), MetafileProblem::Damaged};
    return rasterops::drawPicture(pixels, canvas, rasterops::emfUsesRasterOps(*sanitized), [&](QImage& image) {
        const EmfPlayResult played = playEmf(*sanitized, image);
        if (!played.framed)
            return MetafileProblem::Damaged;
        // A picture drawn only in EMF+ records would show as an empty frame.
        if (played.emfPlusOnly)
            return MetafileProblem::CannotDraw;
        return MetafileProblem::None;
    });
}
