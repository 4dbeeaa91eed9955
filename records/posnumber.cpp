#include "posnumber.h"

#include <charconv>
#include <string>

// It gets no sign (it would take a second one) and a leading 0 before a
// bare point, so the result doesn't rest on how a library reads ".5".
PosNumberScan ScanLongPosNumber(const char* first, const char* digits, const char* p, bool negative, float& value)
{
    std::string text;
    if (*digits == '.')
        text = "0";
    text.append(digits, p);
    float parsed = 0;
    const auto [stop, error] = std::from_chars(text.data(), text.data() + text.size(), parsed);
    if (error == std::errc::result_out_of_range)
        return {first, PosNumberError::OutOfRange};
    if (error != std::errc{} || stop != text.data() + text.size())
        return {first, PosNumberError::NotANumber};
    value = negative ? -parsed : parsed;
    return {p, PosNumberError::None};
}
