#include "textcodec.h"

#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstring>

bool IsValidUtf8(std::string_view bytes)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* const end = p + bytes.size();
    while (p != end) {
        // Names are mostly ASCII and the numbers always are: skip eight
        // ASCII bytes at a time.
        if (end - p >= 8) {
            std::uint64_t word;
            std::memcpy(&word, p, 8);
            const std::uint64_t high = word & 0x8080808080808080ULL;
            if (high == 0) {
                p += 8;
                continue;
            }
            // Up to the first non-ASCII byte in one step (first byte lowest).
            p += std::countr_zero(high) / 8;
        }
        const unsigned char c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        int trail;
        unsigned char low = 0x80, high = 0xBF;  // range of the first trail byte
        if (c >= 0xC2 && c <= 0xDF) {
            trail = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            trail = 2;
            if (c == 0xE0)
                low = 0xA0;   // overlong below U+0800
            else if (c == 0xED)
                high = 0x9F;  // surrogates U+D800..U+DFFF
        } else if (c >= 0xF0 && c <= 0xF4) {
            trail = 3;
            if (c == 0xF0)
                low = 0x90;   // overlong below U+10000
            else if (c == 0xF4)
                high = 0x8F;  // above U+10FFFF
        } else {
            return false;     // stray trail byte, C0/C1 overlong lead, F5..FF
        }
        if (end - p <= trail)
            return false;
        if (p[1] < low || p[1] > high)
            return false;
        for (int i = 2; i <= trail; ++i)
            if (p[i] < 0x80 || p[i] > 0xBF)
                return false;
        p += trail + 1;
    }
    return true;
}

Big5Decoder::Big5Decoder()
{
    // CP950 is the Windows form (Big5 plus Microsoft's extensions); plain
    // BIG5 covers systems whose iconv lacks that name.
    cd_ = iconv_open("UTF-8", "CP950");
    if (cd_ == invalid())
        cd_ = iconv_open("UTF-8", "BIG5");
}

Big5Decoder::~Big5Decoder()
{
    if (cd_ != invalid())
        iconv_close(cd_);
}

std::optional<std::string> Big5Decoder::decode(std::string_view bytes)
{
    if (!available())
        return std::nullopt;
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);

    // A Big5 pair becomes at most four UTF-8 bytes; the loop grows the
    // buffer for the odd single byte that a code page maps further out.
    std::string out(bytes.size() * 2 + 8, '\0');
    char* in = const_cast<char*>(bytes.data());
    std::size_t inLeft = bytes.size();
    std::size_t used = 0;
    for (bool flushing = false;;) {
        char* outPtr = out.data() + used;
        std::size_t outLeft = out.size() - used;
        // The flush (null input) reports a sequence cut off at the end.
        const std::size_t rc = flushing ? iconv(cd_, nullptr, nullptr, &outPtr, &outLeft)
                                        : iconv(cd_, &in, &inLeft, &outPtr, &outLeft);
        used = out.size() - outLeft;
        if (rc != static_cast<std::size_t>(-1)) {
            if (flushing)
                break;
            flushing = true;
            continue;
        }
        if (errno != E2BIG)
            return std::nullopt;
        out.resize(out.size() * 2);
    }
    out.resize(used);
    return out;
}
