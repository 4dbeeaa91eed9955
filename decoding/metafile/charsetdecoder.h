#pragma once
// Text in a WMF is bytes in the character set of the font drawing it (Big5
// for a Traditional Chinese font, Windows-1252 for a Western one). This
// turns such bytes into Unicode with iconv, one converter per character set
// kept open while the decoder lives. Bytes that do not decode become U+FFFD.

#include <QString>

#include <cstdint>
#include <map>
#include <string_view>

class CharsetDecoder {
public:
    CharsetDecoder() = default;
    CharsetDecoder(const CharsetDecoder&) = delete;
    CharsetDecoder& operator=(const CharsetDecoder&) = delete;
    ~CharsetDecoder();

    QString decode(std::string_view bytes, uint8_t charSet);

    // True for the character sets whose characters take two bytes, when
    // byte starts one: the player splits such text byte by byte when it
    // carries character advances.
    static bool isLeadByte(uint8_t byte, uint8_t charSet);

private:
    void* converterFor(uint8_t charSet);  // iconv_t, or nullptr

    std::map<uint8_t, void*> converters_;
};
