#pragma once
// Byte tricks of the position file parser: eight bytes of text looked at
// as one 64-bit word, which on files of short lines beats both byte loops
// (a mispredicted branch at every item's end) and library searches (a call
// per item). The first character is the lowest byte; big-endian machines
// take the byte loops.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace bytescan {

constexpr bool LittleEndian = std::endian::native == std::endian::little;
constexpr std::uint64_t Ones = 0x0101010101010101ULL;

inline std::uint64_t Load(const char* p)
{
    std::uint64_t word;
    std::memcpy(&word, p, 8);
    return word;
}

// High bit set in each zero byte of x, exactly (no borrow between bytes).
constexpr std::uint64_t ZeroBytes(std::uint64_t x)
{
    constexpr std::uint64_t Low7 = 0x7F * Ones;
    return ~(((x & Low7) + Low7) | x) & (0x80 * Ones);
}

// Number of leading digit characters in the eight bytes of word (first
// character in the lowest byte).
constexpr int LeadingDigits(std::uint64_t word)
{
    // A byte is a digit when its high nibble is 3 both as it is and after
    // adding 6 ('9' + 6 = 0x3F, ':' + 6 = 0x40). A carry out of a byte only
    // comes from a byte >= 0xFA, so it can only spoil bytes after a
    // non-digit, which are never counted.
    const std::uint64_t plain = (word & (0xF0 * Ones)) ^ (0x30 * Ones);
    const std::uint64_t shifted = ((word + 0x06 * Ones) & (0xF0 * Ones)) ^ (0x30 * Ones);
    const std::uint64_t bad = plain | shifted;
    // High bit of each non-zero byte of bad, exactly (no borrow between bytes).
    const std::uint64_t nonZero = (((bad & (0x7F * Ones)) + 0x7F * Ones) | bad) & (0x80 * Ones);
    return nonZero == 0 ? 8 : std::countr_zero(nonZero) / 8;
}

// Value of the first count (1..8) digit characters of word.
constexpr std::uint32_t DigitsValue(std::uint64_t word, int count)
{
    std::uint64_t value = word - 0x30 * Ones;
    // Move the digits to the top so the bytes below become leading zeros.
    value <<= 8 * (8 - count);
    value = (value * 10) + (value >> 8);
    value = (((value & 0x000000FF000000FFULL) * (100 + (1000000ULL << 32))) +
             (((value >> 16) & 0x000000FF000000FFULL) * (1 + (10000ULL << 32)))) >>
            32;
    return static_cast<std::uint32_t>(value);
}

// Counts the line feeds in text.
inline std::size_t CountLineFeeds(std::string_view text)
{
    const char* p = text.data();
    const char* const end = p + text.size();
    std::size_t count = 0;
    for (; end - p >= 8; p += 8) {
        // Adds up the flag bytes: each is 0 or 1, the sum lands in the top byte.
        count += static_cast<std::size_t>(((ZeroBytes(Load(p) ^ ('\n' * Ones)) >> 7) * Ones) >> 56);
    }
    for (; p != end; ++p)
        count += *p == '\n';
    return count;
}

// The first '"' or line feed at or after p, or end.
inline const char* FindQuoteOrLineFeed(const char* p, const char* end)
{
    if constexpr (LittleEndian) {
        for (; end - p >= 8; p += 8) {
            const std::uint64_t word = Load(p);
            const std::uint64_t found = ZeroBytes(word ^ ('"' * Ones)) | ZeroBytes(word ^ ('\n' * Ones));
            if (found != 0)
                return p + std::countr_zero(found) / 8;
        }
    }
    while (p != end && *p != '"' && *p != '\n')
        ++p;
    return p;
}

}  // namespace bytescan
