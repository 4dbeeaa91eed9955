#pragma once
// The numbers of the Windows Metafile (WMF) format that the checks, the
// fixture writer and the renderer share. A WMF is an optional 22-byte
// placeable header (key, frame in logical units, units per inch), an 18-byte
// header, then records: a 32-bit size in 16-bit words (the 6-byte record
// header included), a 16-bit function number and 16-bit parameters, the last
// record being function 0 with size 3. Parameters of points come y first.

#include <cstddef>
#include <cstdint>

namespace wmf {

inline constexpr uint32_t PlaceableKey = 0x9AC6CDD7;
inline constexpr std::size_t PlaceableHeaderBytes = 22;
inline constexpr std::size_t HeaderBytes = 18;
inline constexpr uint16_t HeaderWords = 9;
inline constexpr uint16_t MemoryMetafile = 1;
inline constexpr uint16_t DiskMetafile = 2;
inline constexpr uint16_t Version100 = 0x0100;
inline constexpr uint16_t Version300 = 0x0300;
inline constexpr std::size_t RecordHeaderBytes = 6;
inline constexpr uint32_t EofRecordWords = 3;

// Byte offsets inside the placeable header.
inline constexpr std::size_t PlaceableLeft = 6;
inline constexpr std::size_t PlaceableTop = 8;
inline constexpr std::size_t PlaceableRight = 10;
inline constexpr std::size_t PlaceableBottom = 12;
inline constexpr std::size_t PlaceableInch = 14;
inline constexpr std::size_t PlaceableChecksum = 20;

// Byte offsets inside the 18-byte header.
inline constexpr std::size_t HeaderType = 0;
inline constexpr std::size_t HeaderSize = 2;
inline constexpr std::size_t HeaderVersion = 4;
inline constexpr std::size_t HeaderFileWords = 6;
inline constexpr std::size_t HeaderObjects = 10;
inline constexpr std::size_t HeaderMaxRecordWords = 12;

enum MapMode : uint16_t {
    MM_TEXT = 1,
    MM_LOMETRIC = 2,
    MM_HIMETRIC = 3,
    MM_LOENGLISH = 4,
    MM_HIENGLISH = 5,
    MM_TWIPS = 6,
    MM_ISOTROPIC = 7,
    MM_ANISOTROPIC = 8,
};

enum Function : uint16_t {
    META_EOF = 0x0000,
    META_SAVEDC = 0x001E,
    META_REALIZEPALETTE = 0x0035,
    META_SETPALENTRIES = 0x0037,
    META_CREATEPALETTE = 0x00F7,
    META_SETBKMODE = 0x0102,
    META_SETMAPMODE = 0x0103,
    META_SETROP2 = 0x0104,
    META_SETRELABS = 0x0105,
    META_SETPOLYFILLMODE = 0x0106,
    META_SETSTRETCHBLTMODE = 0x0107,
    META_SETTEXTCHAREXTRA = 0x0108,
    META_RESTOREDC = 0x0127,
    META_SELECTCLIPREGION = 0x012C,
    META_SELECTOBJECT = 0x012D,
    META_SETTEXTALIGN = 0x012E,
    META_RESIZEPALETTE = 0x0139,
    META_DIBCREATEPATTERNBRUSH = 0x0142,
    META_SETLAYOUT = 0x0149,
    META_DELETEOBJECT = 0x01F0,
    META_CREATEPATTERNBRUSH = 0x01F9,
    META_SETBKCOLOR = 0x0201,
    META_SETTEXTCOLOR = 0x0209,
    META_SETTEXTJUSTIFICATION = 0x020A,
    META_SETWINDOWORG = 0x020B,
    META_SETWINDOWEXT = 0x020C,
    META_SETVIEWPORTORG = 0x020D,
    META_SETVIEWPORTEXT = 0x020E,
    META_OFFSETWINDOWORG = 0x020F,
    META_OFFSETVIEWPORTORG = 0x0211,
    META_LINETO = 0x0213,
    META_MOVETO = 0x0214,
    META_OFFSETCLIPRGN = 0x0220,
    META_SETMAPPERFLAGS = 0x0231,
    META_SELECTPALETTE = 0x0234,
    META_CREATEPENINDIRECT = 0x02FA,
    META_CREATEFONTINDIRECT = 0x02FB,
    META_CREATEBRUSHINDIRECT = 0x02FC,
    META_POLYGON = 0x0324,
    META_POLYLINE = 0x0325,
    META_SCALEWINDOWEXT = 0x0410,
    META_SCALEVIEWPORTEXT = 0x0412,
    META_EXCLUDECLIPRECT = 0x0415,
    META_INTERSECTCLIPRECT = 0x0416,
    META_ELLIPSE = 0x0418,
    META_PIE = 0x081A,
    META_RECTANGLE = 0x041B,
    META_ANIMATEPALETTE = 0x0436,
    META_TEXTOUT = 0x0521,
    META_POLYPOLYGON = 0x0538,
    META_ESCAPE = 0x0626,
    META_PATBLT = 0x061D,
    META_CREATEREGION = 0x06FF,
    META_EXTTEXTOUT = 0x0A32,
    META_STRETCHDIB = 0x0F43,
};

// Raster operations the program writes or recognises (named apart from
// libwmf's macros of the same meaning).
inline constexpr uint32_t RopSrcCopy = 0x00CC0020;
inline constexpr uint32_t RopPatCopy = 0x00F00021;
// Leaves the destination as it is: the renderer's frame marker.
inline constexpr uint32_t RopDstCopy = 0x00AA0029;

}  // namespace wmf
