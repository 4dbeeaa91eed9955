#pragma once
// Chess pieces as Windows metafiles, drawn from the same outlines as the
// raster pieces: a filled polygon with an outline, 48 x 48 pixels at 96 dpi.

#include "chesspieces.h"

#include <cstdint>
#include <vector>

namespace MetafilePieces {

// A placeable WMF measured in twips.
std::vector<uint8_t> wmf(ChessPieces::Kind kind, const ChessPieces::Colours& colours);

// An EMF on a 96 dpi reference device, drawn in its pixels.
std::vector<uint8_t> emf(ChessPieces::Kind kind, const ChessPieces::Colours& colours);

}  // namespace MetafilePieces
