#pragma once
// The numbers of a position file: ours (shortest round-trip form) and the
// forms older Windows writers produce (".5", "+1", "1.5E-05"). Inline, as
// the parser's inner loop runs it four times a line.

#include "bytescan.h"

#include <bit>
#include <cfloat>
#include <cstdint>

enum class PosNumberError { None, NotANumber, OutOfRange };

struct PosNumberScan {
    const char* end;  // first character after the number
    PosNumberError error;
};

// Long mantissas and large exponents, out of line: from_chars rounds them
// exactly. first is the number's first character, digits its first after
// the sign, p its end.
PosNumberScan ScanLongPosNumber(const char* first, const char* digits, const char* p, bool negative, float& value);

namespace posnumber {

constexpr bool IsDigit(char c) { return c >= '0' && c <= '9'; }

inline constexpr std::uint32_t PowersOfTen32[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};

// Adds the digits at p to mantissa, eight at a time while the bytes are
// there; returns the number of digits taken.
inline int TakeDigits(const char*& p, const char* last, std::uint64_t& mantissa)
{
    int taken = 0;
    while (bytescan::LittleEndian && last - p >= 8) {
        const std::uint64_t word = bytescan::Load(p);
        const int count = bytescan::LeadingDigits(word);
        if (count == 0)
            return taken;
        // Past nineteen digits the mantissa wraps, which only the long
        // path ever sees: it re-reads the text.
        mantissa = mantissa * PowersOfTen32[count] + bytescan::DigitsValue(word, count);
        p += count;
        taken += count;
        if (count < 8)
            return taken;
    }
    while (p != last && IsDigit(*p)) {
        mantissa = mantissa * 10 + static_cast<unsigned>(*p++ - '0');
        ++taken;
    }
    return taken;
}

inline constexpr double PowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                         1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// With a mantissa and a power of ten both exact in double, one double
// multiplication or division gives the exact value rounded once. Rounding
// that double to float again goes wrong in one case only: when it lands
// exactly on the midpoint between two floats (a midpoint is itself a double,
// so the exact value can't lie beyond one). Such values, and float
// subnormals, whose midpoints lie elsewhere, take the long path.
// Only holds when doubles are evaluated as doubles.
constexpr bool DoubleFastPath = FLT_EVAL_METHOD == 0;
constexpr std::uint64_t ExactInDouble = std::uint64_t{1} << 53;

// True when the double d (a normal float in range) is no midpoint between
// two floats: the 29 fraction bits that float drops aren't 1 followed by 0s.
inline bool RoundsOnceToFloat(double d)
{
    constexpr std::uint64_t Dropped = (std::uint64_t{1} << 29) - 1;
    const auto bits = std::bit_cast<std::uint64_t>(d);
    return (bits & Dropped) != (std::uint64_t{1} << 28);
}

}  // namespace posnumber

// Reads the number at first: optional sign, digits with an optional point
// (a digit on at least one side), optional exponent. Stops at the first
// character that can't continue it; the caller decides what may follow.
// value is set only when error is None. Words like "nan" or "inf" and hex
// forms are not numbers here: no position is written that way.
inline PosNumberScan ScanPosNumber(const char* first, const char* last, float& value)
{
    using namespace posnumber;
    const char* p = first;
    bool negative = false;
    if (p != last && (*p == '+' || *p == '-')) {
        negative = *p == '-';
        ++p;
    }
    const char* const unsignedStart = p;

    std::uint64_t mantissa = 0;
    int digits = TakeDigits(p, last, mantissa);
    int exponent = 0;
    if (p != last && *p == '.') {
        ++p;
        const int fraction = TakeDigits(p, last, mantissa);
        digits += fraction;
        exponent -= fraction;
    }
    if (digits == 0)
        return {first, PosNumberError::NotANumber};

    // An 'e' without digits after it is not part of the number ("1e" is a
    // 1 with something else after it, as strtod reads it).
    if (p != last && (*p == 'e' || *p == 'E')) {
        const char* q = p + 1;
        bool negativeExponent = false;
        if (q != last && (*q == '+' || *q == '-')) {
            negativeExponent = *q == '-';
            ++q;
        }
        if (q != last && IsDigit(*q)) {
            int written = 0;
            while (q != last && IsDigit(*q)) {
                if (written < 100000)  // far out of range either way
                    written = written * 10 + (*q - '0');
                ++q;
            }
            exponent += negativeExponent ? -written : written;
            p = q;
        }
    }

    // Whole twips, nearly every value: exact in float, no rounding at all.
    if (exponent == 0 && mantissa <= (std::uint64_t{1} << 24) && digits <= 19) {
        const float whole = static_cast<float>(static_cast<std::uint32_t>(mantissa));
        value = negative ? -whole : whole;
        return {p, PosNumberError::None};
    }
    // Nineteen digits can't overflow the 64-bit mantissa.
    if (DoubleFastPath && digits <= 19 && mantissa <= ExactInDouble && exponent >= -22 && exponent <= 22) {
        double exact = static_cast<double>(static_cast<std::int64_t>(mantissa));
        exact = exponent < 0 ? exact / PowersOfTen[-exponent] : exact * PowersOfTen[exponent];
        if (exact >= FLT_MIN && exact <= FLT_MAX && RoundsOnceToFloat(exact)) {
            const float rounded = static_cast<float>(exact);
            value = negative ? -rounded : rounded;
            return {p, PosNumberError::None};
        }
    }

    return ScanLongPosNumber(first, unsignedStart, p, negative, value);
}
