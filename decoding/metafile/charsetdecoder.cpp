#include "charsetdecoder.h"

#include <cerrno>
#include <iconv.h>
#include <vector>

namespace {

const iconv_t NoConverter = reinterpret_cast<iconv_t>(-1);

// The code page each font character set stands for. Symbol fonts have no
// code page: their bytes are taken as Latin-1.
const char* encodingOf(uint8_t charSet)
{
    switch (charSet) {
    case 77: return "MACINTOSH";
    case 128: return "CP932";   // Shift JIS
    case 129: return "CP949";   // Hangul
    case 130: return "JOHAB";
    case 134: return "CP936";   // GB2312
    case 136: return "CP950";   // Big5
    case 161: return "CP1253";  // Greek
    case 162: return "CP1254";  // Turkish
    case 163: return "CP1258";  // Vietnamese
    case 177: return "CP1255";  // Hebrew
    case 178: return "CP1256";  // Arabic
    case 186: return "CP1257";  // Baltic
    case 204: return "CP1251";  // Cyrillic
    case 222: return "CP874";   // Thai
    case 238: return "CP1250";  // Central European
    case 255: return "CP437";   // OEM
    case 2: return "ISO-8859-1";
    default: return "CP1252";   // ANSI, DEFAULT and anything unknown
    }
}

}  // namespace

CharsetDecoder::~CharsetDecoder()
{
    for (const auto& [charSet, converter] : converters_) {
        if (converter)
            iconv_close(static_cast<iconv_t>(converter));
    }
}

void* CharsetDecoder::converterFor(uint8_t charSet)
{
    const auto found = converters_.find(charSet);
    if (found != converters_.end())
        return found->second;
    iconv_t converter = iconv_open("UTF-16LE", encodingOf(charSet));
    if (converter == NoConverter)
        converter = iconv_open("UTF-16LE", "CP1252");
    void* kept = converter == NoConverter ? nullptr : static_cast<void*>(converter);
    converters_.emplace(charSet, kept);
    return kept;
}

bool CharsetDecoder::isLeadByte(uint8_t byte, uint8_t charSet)
{
    switch (charSet) {
    case 128: return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
    case 129: case 134: case 136: return byte >= 0x81 && byte <= 0xFE;
    default: return false;
    }
}

QString CharsetDecoder::decode(std::string_view bytes, uint8_t charSet)
{
    const auto converter = static_cast<iconv_t>(converterFor(charSet));
    if (!converter)
        return QString::fromLatin1(bytes.data(), qsizetype(bytes.size()));
    iconv(converter, nullptr, nullptr, nullptr, nullptr);  // a fresh shift state

    // No character set here takes more than two UTF-16 units per byte.
    std::vector<char16_t> units(bytes.size() * 2 + 2);
    char* in = const_cast<char*>(bytes.data());
    std::size_t inLeft = bytes.size();
    char* out = reinterpret_cast<char*>(units.data());
    std::size_t outLeft = units.size() * sizeof(char16_t);
    QString text;
    while (inLeft > 0) {
        if (iconv(converter, &in, &inLeft, &out, &outLeft) != std::size_t(-1))
            break;
        const auto written = std::size_t(reinterpret_cast<char16_t*>(out) - units.data());
        text.append(QString::fromUtf16(units.data(), qsizetype(written)));
        out = reinterpret_cast<char*>(units.data());
        outLeft = units.size() * sizeof(char16_t);
        if (errno != EILSEQ && errno != EINVAL)
            break;
        // A byte that starts no character, or a character cut off at the end.
        text.append(QChar::ReplacementCharacter);
        ++in;
        --inLeft;
    }
    const auto written = std::size_t(reinterpret_cast<char16_t*>(out) - units.data());
    text.append(QString::fromUtf16(units.data(), qsizetype(written)));
    return text;
}
