#pragma once
// What the program learns about a Windows metafile (WMF or EMF) before any
// library renders it: the kind, judged by content and never by file name;
// the picture's own size in twips; a copy of an EMF cut down to whole,
// consistent records; a WMF prepared for libwmf's player; and whether a
// pixel size is worth rendering at all. Standard C++ only. Every function
// takes hostile bytes: none reads outside its span, none throws.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

enum class MetafileKind {
    NotMetafile,
    Wmf,  // placeable (key 0x9AC6CDD7) or a plain header
    Emf,  // header record with the " EMF" signature
};

MetafileKind sniffMetafile(std::span<const uint8_t> bytes);

// A picture's own size in twips (1440 to the inch); both sides are positive
// and finite whenever one is returned.
struct TwipsSize {
    double width = 0;
    double height = 0;
};

// Placeable WMF: the frame in units per inch. Plain WMF: the window extent
// in force when drawing starts, in its mapping mode's unit (96-dpi pixels
// for the modes without one). EMF: the frame, in 0.01 mm; when that is
// empty, the drawn bounds in device pixels at the reference device's size.
// nullopt when the file holds no size, or a zero one.
std::optional<TwipsSize> metafileSizeTwips(std::span<const uint8_t> bytes);
std::optional<TwipsSize> wmfSizeTwips(std::span<const uint8_t> bytes);
std::optional<TwipsSize> emfSizeTwips(std::span<const uint8_t> bytes);

// A copy of an EMF that the record player can read without running off it:
// whole records only (size at least 8, a multiple of 4, inside the file),
// cut at the first broken record or at the end record; without records too
// short for their fields or whose counts of points, characters or
// rectangles run past them, without bitmap records whose bitmap lies
// outside the record or claims more pixels, colours or bytes than it holds
// (or is compressed other than by run lengths), without a second header; with the header's
// description and pixel-format pointers cleared, ending with an end record
// and with the header's byte and record counts made true. nullopt when the
// bytes are not an EMF or its header record is not whole.
std::optional<std::vector<uint8_t>> sanitizeEmf(std::span<const uint8_t> bytes);

// True when bytes has the form sanitizeEmf produces: what the fuzzer and
// the tests hold its output to.
bool isWellFormedEmf(std::span<const uint8_t> bytes);

// A WMF made ready for libwmf's player: records cut at the first broken
// one and closed with an end record, the header's file and record sizes
// made true, and a do-nothing PATBLT over the picture's frame placed before
// the first drawing record, so that a drawing layer learns where the frame
// lands in the player's device coordinates.
// The raster operation of that PATBLT: it leaves the destination as it is.
inline constexpr uint32_t WmfFrameMarkerRop = 0x00AA0029;

struct PreparedWmf {
    std::vector<uint8_t> bytes;
    // libwmf maps the y-up mapping modes (MM_LOMETRIC to MM_TWIPS) as if y
    // went down, and mirrors an axis whose window extent is negative even
    // where the mapping mode ignores extents; these say which axes the
    // drawing layer must turn back.
    bool mirrorX = false;
    bool mirrorY = false;
    bool truncated = false;  // records were lost after a broken one
};
std::optional<PreparedWmf> prepareWmfForPlayer(std::span<const uint8_t> bytes);

// True when bytes is a WMF whose records are all whole and end with an end
// record exactly at the end of the bytes, with true header sizes.
bool isWellFormedWmf(std::span<const uint8_t> bytes);

// The largest picture worth rendering: either side at most MaxRenderSide
// pixels and at most MaxRenderBytes of 32-bit pixels.
inline constexpr int64_t MaxRenderSide = 32767;
inline constexpr int64_t MaxRenderBytes = int64_t(256) * 1024 * 1024;
bool isSaneRenderSize(int64_t widthPixels, int64_t heightPixels);

struct PixelSize {
    int width = 0;
    int height = 0;
};

// The pixels a picture of `size` takes on a screen of `twipsPerPixelX/Y`
// twips per device-independent pixel at `devicePixelRatio`, each side
// rounded and at least 1; nullopt when the scale is not positive and finite
// or the result is not a sane render size.
std::optional<PixelSize> renderPixelSize(TwipsSize size, double twipsPerPixelX, double twipsPerPixelY,
                                         double devicePixelRatio);
