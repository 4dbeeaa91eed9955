#pragma once
// The limits every decode keeps, on both sides of the helper's socket.

#include <cstdint>

namespace DecodeLimits {

// Larger pictures are refused before they are decoded.
inline constexpr std::int64_t MaxPixels = 64LL * 1024 * 1024;
inline constexpr int MaxSide = 32767;
// Four bytes a pixel: what the largest picture takes once decoded.
inline constexpr std::int64_t MaxPixelBytes = MaxPixels * 4;

// What a helper reads of one file at most, whatever size the file claims
// (procfs and device files claim 0 and never end). A 64-megapixel picture
// stored uncompressed at 32 bits fits, with room for its headers.
inline constexpr std::int64_t MaxPictureFileBytes = MaxPixelBytes + 16LL * 1024 * 1024;
inline constexpr std::int64_t MaxPositionFileBytes = 256LL * 1024 * 1024;

// A picture's own size, in twips, that is still a number worth showing.
inline constexpr double MaxTwips = 1e9;

}  // namespace DecodeLimits
