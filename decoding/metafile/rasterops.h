#pragma once
// Raster operations worked out as the drawing interface works them out on
// paper. An operation that mixes what it draws with what lies under it
// (AND, OR, XOR, NOT of the destination) needs a page under it; a board
// picture has none, so a metafile that asks for one is drawn twice, over
// a white page and over a black one, and the pair gives the picture the
// board shows: what is the same on both pages is opaque, what the drawing
// never touched is transparent, and over white it shows exactly the white
// page. Drawings without such operations are drawn once, as before.
// Internal to the renderer.

#include "metafilerender.h"

#include <QImage>
#include <QPainter>

#include <cstdint>
#include <functional>
#include <span>

namespace rasterops {

// True when a metafile asks for a raster operation whose result depends
// on the destination: a SETROP2 mode other than copy, black, white or
// no-op; a blit or pattern fill whose ternary operation reads the
// destination (other than leaving it alone); an inverted region. emf
// must be as sanitizeEmf gives it, wmf as prepareWmfForPlayer gives it;
// both are still read with bounds checks.
bool emfUsesRasterOps(std::span<const uint8_t> emf);
bool wmfUsesRasterOps(std::span<const uint8_t> wmf);

// The composition mode that works out a SETROP2 mode (R2_NOTMERGEPEN to
// R2_MERGEPEN) on an opaque page; SourceOver for copy, black, white and
// no-op, which take no mixing.
QPainter::CompositionMode binaryMode(uint32_t mode);

// The index of a ternary raster operation: bits 16 to 23 of its code.
// Bit i of the index is the result for pattern = bit 2 of i, source =
// bit 1, destination = bit 0.
inline uint8_t ternaryIndex(uint32_t rop) { return uint8_t(rop >> 16); }
inline constexpr uint8_t LeavesDestination = 0xAA;
bool readsPattern(uint8_t index);
bool readsSource(uint8_t index);
bool readsDestination(uint8_t index);

// Bit by bit, as the operation's truth table says.
uint32_t ternary(uint8_t index, uint32_t pattern, uint32_t source, uint32_t destination);

// The destination after the operation, for one area of a page: every
// image the same size, ARGB32 premultiplied; pattern and source are what
// the brush and the bitmap put on each pixel (opaque), coverage's alpha
// how much of each pixel the operation covers (its clip and edges).
// Uncovered pixels keep destination's value; partly covered ones are
// mixed. The result is opaque where destination is.
QImage applyTernary(uint8_t index, const QImage& destination, const QImage& source, const QImage& pattern,
                    const QImage& coverage);

// Turns the page pair into the board's picture, in place of overWhite:
// per pixel, alpha is 1 less the smallest difference of the two pages
// over the channels (clamped to 0..1), colour is the white page less the
// white that alpha leaves showing. Both images: same size, opaque
// ARGB32 premultiplied.
void mergePagePair(QImage& overWhite, const QImage& overBlack);

// Draws a picture of `pixels` on the canvas's image: once, made
// transparent first, when onPages is false; else on it made a white page
// and on a black page of its own, merged into the canvas's. draw returns
// MetafileProblem::None when it drew.
MetafileRenderResult drawPicture(QSize pixels, const MetafileCanvas& canvas, bool onPages,
                                 const std::function<MetafileProblem(QImage&)>& draw);

}  // namespace rasterops
