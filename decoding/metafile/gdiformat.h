#pragma once
// Drawing-object numbers both metafile formats share with the Windows
// drawing interface: pen and brush styles, hatches, character sets,
// background modes, text alignment. libwmf's headers define macros of the
// same names, so a file that includes those must not include this one.

#include <cstdint>

namespace gdi {

// 0x00BBGGRR, the order both formats store colours in.
constexpr uint32_t colorRef(uint8_t red, uint8_t green, uint8_t blue)
{
    return uint32_t(red) | (uint32_t(green) << 8) | (uint32_t(blue) << 16);
}

enum PenStyle : uint16_t { PS_SOLID = 0, PS_DASH = 1, PS_NULL = 5 };
enum BrushStyle : uint16_t { BS_SOLID = 0, BS_NULL = 1, BS_HATCHED = 2 };
enum HatchStyle : uint16_t { HS_HORIZONTAL = 0, HS_VERTICAL = 1, HS_CROSS = 4 };
enum BkMode : uint16_t { TRANSPARENT = 1, OPAQUE = 2 };
enum TextAlign : uint16_t { TA_TOP = 0, TA_BASELINE = 24 };

enum CharSet : uint8_t {
    ANSI_CHARSET = 0,
    DEFAULT_CHARSET = 1,
    SHIFTJIS_CHARSET = 128,
    GB2312_CHARSET = 134,
    CHINESEBIG5_CHARSET = 136,
};

inline constexpr uint16_t FW_NORMAL = 400;
inline constexpr uint16_t FW_BOLD = 700;

}  // namespace gdi
