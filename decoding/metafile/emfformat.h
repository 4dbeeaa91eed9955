#pragma once
// The numbers of the Enhanced Metafile (EMF) format that the checks, the
// fixture writer and the renderer share. An EMF is a sequence of records,
// each a 32-bit type and a 32-bit size in bytes (a multiple of 4, the 8-byte
// record header included); the first is the header record, the last the end
// record. Rectangles are left, top, right, bottom as 32-bit integers.

#include <cstddef>
#include <cstdint>

namespace emf {

inline constexpr uint32_t Signature = 0x464D4520;  // " EMF"
inline constexpr uint32_t Version = 0x00010000;
inline constexpr std::size_t RecordHeaderBytes = 8;
inline constexpr std::size_t EofRecordBytes = 20;

// Byte offsets inside the header record.
inline constexpr std::size_t HeaderBounds = 8;       // inclusive, device pixels
inline constexpr std::size_t HeaderFrame = 24;       // inclusive, 0.01 mm
inline constexpr std::size_t HeaderSignature = 40;
inline constexpr std::size_t HeaderVersion = 44;
inline constexpr std::size_t HeaderFileBytes = 48;
inline constexpr std::size_t HeaderRecords = 52;
inline constexpr std::size_t HeaderHandles = 56;
inline constexpr std::size_t HeaderDescriptionChars = 60;
inline constexpr std::size_t HeaderDescriptionOffset = 64;
inline constexpr std::size_t HeaderPaletteEntries = 68;
inline constexpr std::size_t HeaderDevicePixels = 72;
inline constexpr std::size_t HeaderDeviceMillimeters = 80;
inline constexpr std::size_t HeaderMinimumBytes = 88;
inline constexpr std::size_t HeaderPixelFormatBytes = 88;
inline constexpr std::size_t HeaderPixelFormatOffset = 92;
inline constexpr std::size_t HeaderOpenGl = 96;
inline constexpr std::size_t HeaderDeviceMicrometers = 100;
inline constexpr std::size_t HeaderFullBytes = 108;

enum RecordType : uint32_t {
    EMR_HEADER = 1,
    EMR_POLYBEZIER = 2,
    EMR_POLYGON = 3,
    EMR_POLYLINE = 4,
    EMR_POLYBEZIERTO = 5,
    EMR_POLYLINETO = 6,
    EMR_POLYPOLYLINE = 7,
    EMR_POLYPOLYGON = 8,
    EMR_SETWINDOWEXTEX = 9,
    EMR_SETWINDOWORGEX = 10,
    EMR_SETVIEWPORTEXTEX = 11,
    EMR_SETVIEWPORTORGEX = 12,
    EMR_SETBRUSHORGEX = 13,
    EMR_EOF = 14,
    EMR_SETPIXELV = 15,
    EMR_SETMAPPERFLAGS = 16,
    EMR_SETMAPMODE = 17,
    EMR_SETBKMODE = 18,
    EMR_SETPOLYFILLMODE = 19,
    EMR_SETROP2 = 20,
    EMR_SETSTRETCHBLTMODE = 21,
    EMR_SETTEXTALIGN = 22,
    EMR_SETCOLORADJUSTMENT = 23,
    EMR_SETTEXTCOLOR = 24,
    EMR_SETBKCOLOR = 25,
    EMR_OFFSETCLIPRGN = 26,
    EMR_MOVETOEX = 27,
    EMR_EXCLUDECLIPRECT = 29,
    EMR_INTERSECTCLIPRECT = 30,
    EMR_SCALEVIEWPORTEXTEX = 31,
    EMR_SCALEWINDOWEXTEX = 32,
    EMR_RESTOREDC = 34,
    EMR_SETWORLDTRANSFORM = 35,
    EMR_MODIFYWORLDTRANSFORM = 36,
    EMR_SELECTOBJECT = 37,
    EMR_CREATEPEN = 38,
    EMR_CREATEBRUSHINDIRECT = 39,
    EMR_DELETEOBJECT = 40,
    EMR_ANGLEARC = 41,
    EMR_ELLIPSE = 42,
    EMR_RECTANGLE = 43,
    EMR_ROUNDRECT = 44,
    EMR_ARC = 45,
    EMR_CHORD = 46,
    EMR_PIE = 47,
    EMR_SELECTPALETTE = 48,
    EMR_CREATEPALETTE = 49,
    EMR_SETPALETTEENTRIES = 50,
    EMR_RESIZEPALETTE = 51,
    EMR_EXTFLOODFILL = 53,
    EMR_LINETO = 54,
    EMR_ARCTO = 55,
    EMR_POLYDRAW = 56,
    EMR_SETARCDIRECTION = 57,
    EMR_SETMITERLIMIT = 58,
    EMR_FILLPATH = 62,
    EMR_STROKEANDFILLPATH = 63,
    EMR_STROKEPATH = 64,
    EMR_SELECTCLIPPATH = 67,
    EMR_COMMENT = 70,
    EMR_FILLRGN = 71,
    EMR_FRAMERGN = 72,
    EMR_INVERTRGN = 73,
    EMR_PAINTRGN = 74,
    EMR_EXTSELECTCLIPRGN = 75,
    EMR_BITBLT = 76,
    EMR_STRETCHBLT = 77,
    EMR_MASKBLT = 78,
    EMR_PLGBLT = 79,
    EMR_SETDIBITSTODEVICE = 80,
    EMR_STRETCHDIBITS = 81,
    EMR_EXTCREATEFONTINDIRECTW = 82,
    EMR_EXTTEXTOUTA = 83,
    EMR_EXTTEXTOUTW = 84,
    EMR_POLYBEZIER16 = 85,
    EMR_POLYGON16 = 86,
    EMR_POLYLINE16 = 87,
    EMR_POLYBEZIERTO16 = 88,
    EMR_POLYLINETO16 = 89,
    EMR_POLYPOLYLINE16 = 90,
    EMR_POLYPOLYGON16 = 91,
    EMR_POLYDRAW16 = 92,
    EMR_CREATEMONOBRUSH = 93,
    EMR_CREATEDIBPATTERNBRUSHPT = 94,
    EMR_EXTCREATEPEN = 95,
    EMR_ALPHABLEND = 114,
    EMR_TRANSPARENTBLT = 116,
    EMR_GRADIENTFILL = 118,
};

inline constexpr uint32_t MM_TEXT = 1;
inline constexpr uint32_t MM_ANISOTROPIC = 8;
inline constexpr uint32_t BkModeTransparent = 1;
inline constexpr uint32_t RopSrcCopy = 0x00CC0020;
inline constexpr uint32_t DIB_RGB_COLORS = 0;
inline constexpr uint32_t DIB_PAL_COLORS = 1;

// Bitmap header (BITMAPINFOHEADER) compressions the checks let through.
inline constexpr uint32_t BI_RGB = 0;
inline constexpr uint32_t BI_RLE8 = 1;
inline constexpr uint32_t BI_RLE4 = 2;
inline constexpr uint32_t BI_BITFIELDS = 3;
inline constexpr std::size_t BitmapInfoHeaderBytes = 40;

}  // namespace emf
