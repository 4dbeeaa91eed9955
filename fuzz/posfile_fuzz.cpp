// Feeds arbitrary bytes to the position file parser. Besides not crashing,
// whatever it returns must be consistent: the status matches the records,
// names are UTF-8, the records written out again read back the same, and
// a number the parser takes has the value from_chars gives it.

#include "posfile.h"
#include "posnumber.h"
#include "textcodec.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

void Require(bool condition)
{
    if (!condition)
        std::abort();
}

bool SameBits(float a, float b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

bool SameRecord(const FrontRecord& a, const FrontRecord& b)
{
    return a.PicFile == b.PicFile && SameBits(a.Left, b.Left) && SameBits(a.Top, b.Top) &&
           SameBits(a.Width, b.Width) && SameBits(a.Height, b.Height);
}

bool Writable(const std::string& name)
{
    return name.find_first_of("\"\r\n") == std::string::npos;
}

void CheckStatus(const ReadPosResult& result, std::size_t maxRecords)
{
    Require(result.records.size() <= maxRecords);
    const PosFileResult& status = result.status;
    switch (status.problem) {
    case PosFileProblem::None:
        Require(status.line == 0);
        break;
    case PosFileProblem::BadLine:
        // Records come from consecutive lines, so a problem at line L
        // follows exactly L - 1 records.
        Require(status.line >= 1 && static_cast<std::size_t>(status.line) == result.records.size() + 1);
        Require(!status.detail.empty());
        break;
    case PosFileProblem::TooManyRecords:
        Require(result.records.size() == maxRecords);
        Require(static_cast<std::size_t>(status.line) == maxRecords + 1);
        break;
    default:
        // Only running out of memory may end a parse otherwise.
        Require(status.problem == PosFileProblem::ReadFailed);
    }
}

// The parser's own number conversion against from_chars on the same text.
void CheckNumber(std::string_view bytes)
{
    const char* const first = bytes.data();
    float value = 0;
    const PosNumberScan scan = ScanPosNumber(first, first + bytes.size(), value);
    if (scan.error != PosNumberError::None)
        return;
    std::string text(first, scan.end);
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.erase(0, 1);
    }
    if (!text.empty() && text[0] == '.')
        text.insert(0, "0");
    float expected = 0;
    const auto reference = std::from_chars(text.data(), text.data() + text.size(), expected);
    Require(reference.ec == std::errc{} && reference.ptr == text.data() + text.size());
    Require(SameBits(value, negative ? -expected : expected));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    CheckNumber(bytes);
    const ReadPosResult full = ReadPosText(bytes);
    CheckStatus(full, 32767);

    std::string rewritten;
    std::vector<FrontRecord> writable;
    for (const FrontRecord& record : full.records) {
        Require(IsValidUtf8(record.PicFile));
        for (float value : {record.Left, record.Top, record.Width, record.Height})
            Require(std::isfinite(value));
        if (!Writable(record.PicFile))
            continue;
        rewritten += FormatPosLine(record);
        rewritten += "\r\n";
        writable.push_back(record);
    }
    const ReadPosResult again = ReadPosText(rewritten);
    Require(again.status.ok());
    Require(again.records.size() == writable.size());
    for (std::size_t i = 0; i < writable.size(); ++i)
        Require(SameRecord(again.records[i], writable[i]));

    // A smaller limit gives a prefix of the same reading.
    constexpr std::size_t Small = 3;
    const ReadPosResult limited = ReadPosText(bytes, Small);
    CheckStatus(limited, Small);
    const std::size_t common = std::min(limited.records.size(), full.records.size());
    for (std::size_t i = 0; i < common; ++i)
        Require(SameRecord(limited.records[i], full.records[i]));
    if (full.records.size() < Small) {
        Require(limited.records.size() == full.records.size() && limited.status.problem == full.status.problem &&
                limited.status.line == full.status.line);
    } else if (full.records.size() > Small) {
        Require(limited.status.problem == PosFileProblem::TooManyRecords);
    } else {
        // The line after the last record is refused either way; which
        // reason is given first doesn't matter.
        Require(limited.records.size() == Small);
        Require(limited.status.problem == full.status.problem ||
                limited.status.problem == PosFileProblem::TooManyRecords);
    }
    return 0;
}
