#pragma once
// The two encodings a position file's names come in: UTF-8, which this
// program writes, and Big5 (Windows code page 950), which older Traditional
// Chinese Windows programs wrote.

#include <iconv.h>

#include <optional>
#include <string>
#include <string_view>

// Strict check: no overlong forms, no surrogates, nothing above U+10FFFF.
bool IsValidUtf8(std::string_view bytes);

// Converts Big5 text to UTF-8 through iconv. One converter serves a whole
// file, so it is opened once, and only when a file needs it.
class Big5Decoder {
public:
    Big5Decoder();
    ~Big5Decoder();
    Big5Decoder(const Big5Decoder&) = delete;
    Big5Decoder& operator=(const Big5Decoder&) = delete;

    // False when the system has no Big5 converter at all.
    bool available() const { return cd_ != invalid(); }
    // Empty when bytes aren't Big5 text (or no converter is available).
    std::optional<std::string> decode(std::string_view bytes);

private:
    static iconv_t invalid() { return reinterpret_cast<iconv_t>(-1); }
    iconv_t cd_ = invalid();
};
