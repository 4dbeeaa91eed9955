// libFuzzer over the metafile checks that stand between hostile files and
// the metafile libraries: the sniffer, the size readers, the EMF sanitizer
// and the WMF preparation. Besides not crashing, their results must hold
// together: sanitized and prepared files are well formed and keep the
// picture's size, sanitizing is a no-op the second time, sizes are positive
// and finite.

#include "metafilecheck.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace {

void require(bool condition)
{
    if (!condition)
        __builtin_trap();
}

void requireSane(const std::optional<TwipsSize>& size)
{
    if (size)
        require(std::isfinite(size->width) && std::isfinite(size->height) && size->width > 0 && size->height > 0);
}

bool sameSize(const std::optional<TwipsSize>& a, const std::optional<TwipsSize>& b)
{
    return a.has_value() == b.has_value() && (!a || (a->width == b->width && a->height == b->height));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    const std::span<const uint8_t> bytes(data, size);
    const MetafileKind kind = sniffMetafile(bytes);
    const auto ownSize = metafileSizeTwips(bytes);
    const auto wmfSize = wmfSizeTwips(bytes);
    const auto emfSize = emfSizeTwips(bytes);
    requireSane(ownSize);
    requireSane(wmfSize);
    requireSane(emfSize);
    require(kind != MetafileKind::NotMetafile || !ownSize);

    if (ownSize) {
        if (const auto pixels = renderPixelSize(*ownSize, 15, 15, 1.5))
            require(isSaneRenderSize(pixels->width, pixels->height));
    }

    if (const auto sanitized = sanitizeEmf(bytes)) {
        require(kind == MetafileKind::Emf);
        require(isWellFormedEmf(*sanitized));
        require(sanitizeEmf(*sanitized) == *sanitized);
        require(sameSize(emfSizeTwips(*sanitized), emfSize));
    }

    if (const auto prepared = prepareWmfForPlayer(bytes)) {
        require(kind == MetafileKind::Wmf);
        require(isWellFormedWmf(prepared->bytes));
        require(sameSize(wmfSizeTwips(prepared->bytes), wmfSize));
    }
    return 0;
}
