#pragma once
// Numbers of the EMF+ record format: record and object types, the flags
// records carry, units. EMF+ records travel inside EMR_COMMENT records
// whose data starts with "EMF+". Shared by the EMF+ player and its writer.

#include <cstdint>

namespace emfplus {

// The comment identifier ("EMF+" read as a little-endian number).
constexpr uint32_t CommentSignature = 0x2B464D45;
constexpr std::size_t RecordHeaderBytes = 12;  // type, flags, size, data size

enum RecordType : uint16_t {
    Header = 0x4001, EndOfFile = 0x4002, Comment = 0x4003, GetDC = 0x4004, ObjectRecord = 0x4008, Clear = 0x4009,
    FillRects = 0x400A, DrawRects = 0x400B, FillPolygon = 0x400C, DrawLines = 0x400D, FillEllipse = 0x400E,
    DrawEllipse = 0x400F, FillPie = 0x4010, DrawPie = 0x4011, DrawArc = 0x4012, FillRegion = 0x4013,
    FillPath = 0x4014, DrawPath = 0x4015, FillClosedCurve = 0x4016, DrawClosedCurve = 0x4017, DrawCurve = 0x4018,
    DrawBeziers = 0x4019, DrawImage = 0x401A, DrawImagePoints = 0x401B, DrawString = 0x401C,
    SetRenderingOrigin = 0x401D, SetAntiAliasMode = 0x401E, SetTextRenderingHint = 0x401F,
    SetTextContrast = 0x4020, SetInterpolationMode = 0x4021, SetPixelOffsetMode = 0x4022,
    SetCompositingMode = 0x4023, SetCompositingQuality = 0x4024, Save = 0x4025, Restore = 0x4026,
    BeginContainer = 0x4027, BeginContainerNoParams = 0x4028, EndContainer = 0x4029, SetWorldTransform = 0x402A,
    ResetWorldTransform = 0x402B, MultiplyWorldTransform = 0x402C, TranslateWorldTransform = 0x402D,
    ScaleWorldTransform = 0x402E, RotateWorldTransform = 0x402F, SetPageTransform = 0x4030, ResetClip = 0x4031,
    SetClipRect = 0x4032, SetClipPath = 0x4033, SetClipRegion = 0x4034, OffsetClip = 0x4035,
    DrawDriverString = 0x4036,
};

// Header flag: the file carries a plain EMF rendition beside the EMF+ one.
constexpr uint16_t HeaderDual = 0x0001;

// Flags of drawing records.
constexpr uint16_t FlagColor = 0x8000;       // S: the brush is a colour, not an object
constexpr uint16_t FlagCompressed = 0x4000;  // C: 16-bit integer coordinates
constexpr uint16_t FlagSecond = 0x2000;      // L (closed lines), W (winding fill), A (append), E (effect)
constexpr uint16_t FlagRelative = 0x0800;    // P: points relative to the one before
constexpr uint16_t ObjectIdMask = 0x00FF;

// Object record flags: id, type, and "more of this object follows".
constexpr uint16_t ObjectContinued = 0x8000;
constexpr int ObjectTableSize = 64;

enum ObjectType : uint32_t {
    ObjectBrush = 1, ObjectPen = 2, ObjectPath = 3, ObjectRegion = 4, ObjectImage = 5, ObjectFont = 6,
    ObjectStringFormat = 7, ObjectImageAttributes = 8, ObjectCustomLineCap = 9,
};

enum Unit : uint32_t {
    UnitWorld = 0, UnitDisplay = 1, UnitPixel = 2, UnitPoint = 3, UnitInch = 4, UnitDocument = 5,
    UnitMillimeter = 6,
};

enum BrushType : uint32_t {
    BrushSolid = 0, BrushHatch = 1, BrushTexture = 2, BrushPathGradient = 3, BrushLinearGradient = 4,
};

enum : uint32_t {
    BrushDataPath = 0x01, BrushDataTransform = 0x02, BrushDataPresetColors = 0x04, BrushDataBlendFactorsH = 0x08,
    BrushDataBlendFactorsV = 0x10, BrushDataFocusScales = 0x40,
};

enum : uint32_t {
    PenDataTransform = 0x01, PenDataStartCap = 0x02, PenDataEndCap = 0x04, PenDataJoin = 0x08,
    PenDataMiterLimit = 0x10, PenDataLineStyle = 0x20, PenDataDashedLineCap = 0x40,
    PenDataDashedLineOffset = 0x80, PenDataDashedLine = 0x100, PenDataNonCenter = 0x200,
    PenDataCompoundLine = 0x400, PenDataCustomStartCap = 0x800, PenDataCustomEndCap = 0x1000,
};

// Path point flags, and the types of points.
constexpr uint32_t PathCompressed = 0x4000;
constexpr uint32_t PathRunLengthTypes = 0x1000;
constexpr uint32_t PathRelative = 0x0800;
enum : uint8_t { PointStart = 0, PointLine = 1, PointBezier = 3, PointTypeMask = 0x07, PointCloseSubpath = 0x80 };

enum RegionNode : uint32_t {
    RegionAnd = 1, RegionUnion = 2, RegionXor = 3, RegionExclude = 4, RegionComplement = 5,
    RegionRect = 0x10000000, RegionPath = 0x10000001, RegionEmpty = 0x10000002, RegionInfinite = 0x10000003,
};

// How a clip record combines its area with the clip in force.
enum CombineMode : uint32_t {
    CombineReplace = 0, CombineIntersect = 1, CombineUnion = 2, CombineXor = 3, CombineExclude = 4,
    CombineComplement = 5,
};

enum : uint32_t { ImageBitmap = 1, ImageMetafile = 2 };
enum : uint32_t { BitmapPixels = 0, BitmapCompressed = 1 };
constexpr uint32_t PixelFormatIndexed = 0x00010000;

enum : uint32_t { FontBold = 1, FontItalic = 2, FontUnderline = 4, FontStrikeout = 8 };
enum : uint32_t { AlignNear = 0, AlignCenter = 1, AlignFar = 2 };
enum : uint32_t { FormatRightToLeft = 0x1, FormatVertical = 0x2, FormatNoWrap = 0x1000, FormatNoClip = 0x4000 };
enum : uint32_t { DriverStringCmapLookup = 1, DriverStringRealizedAdvance = 4 };

}  // namespace emfplus
