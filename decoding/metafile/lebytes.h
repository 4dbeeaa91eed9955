#pragma once
// Little-endian reads and writes that never leave their buffer: a read past
// the end gives nullopt, so a check written with them cannot run off hostile
// bytes. Internal to the metafile checks and writers.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace lebytes {

using Bytes = std::span<const uint8_t>;

inline bool fits(Bytes bytes, std::size_t offset, std::size_t length)
{
    return offset <= bytes.size() && length <= bytes.size() - offset;
}

inline std::optional<uint16_t> u16(Bytes bytes, std::size_t offset)
{
    if (!fits(bytes, offset, 2))
        return std::nullopt;
    return uint16_t(bytes[offset] | (bytes[offset + 1] << 8));
}

inline std::optional<int16_t> i16(Bytes bytes, std::size_t offset)
{
    const auto value = u16(bytes, offset);
    if (!value)
        return std::nullopt;
    return int16_t(*value);
}

inline std::optional<uint32_t> u32(Bytes bytes, std::size_t offset)
{
    if (!fits(bytes, offset, 4))
        return std::nullopt;
    return uint32_t(bytes[offset]) | (uint32_t(bytes[offset + 1]) << 8)
        | (uint32_t(bytes[offset + 2]) << 16) | (uint32_t(bytes[offset + 3]) << 24);
}

inline std::optional<int32_t> i32(Bytes bytes, std::size_t offset)
{
    const auto value = u32(bytes, offset);
    if (!value)
        return std::nullopt;
    return int32_t(*value);
}

inline void putU16(std::vector<uint8_t>& out, uint16_t value)
{
    out.push_back(uint8_t(value));
    out.push_back(uint8_t(value >> 8));
}

inline void putU32(std::vector<uint8_t>& out, uint32_t value)
{
    putU16(out, uint16_t(value));
    putU16(out, uint16_t(value >> 16));
}

// Overwrites bytes already written; offset + width must lie inside out.
inline void setU16(std::vector<uint8_t>& out, std::size_t offset, uint16_t value)
{
    out.at(offset) = uint8_t(value);
    out.at(offset + 1) = uint8_t(value >> 8);
}

inline void setU32(std::vector<uint8_t>& out, std::size_t offset, uint32_t value)
{
    setU16(out, offset, uint16_t(value));
    setU16(out, offset + 2, uint16_t(value >> 16));
}

}  // namespace lebytes
