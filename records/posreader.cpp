// The position file parser: ReadPosText, which ReadPosFile runs on the
// bytes of the whole file.

#include "posfile.h"
#include "bytescan.h"
#include "posnumber.h"
#include "textcodec.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <optional>
#include <string>

namespace {

constexpr bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view text)
{
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

bool IsBlankLine(std::string_view line)
{
    for (char c : line)
        if (!IsBlank(c))
            return false;
    return true;
}

bool OnlyWhitespace(std::string_view text)
{
    for (char c : text)
        if (!IsBlank(c) && c != '\r' && c != '\n')
            return false;
    return true;
}

bool IsAscii(std::string_view text)
{
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

// The line at p without its line end.
std::string_view LineAt(const char* p, const char* end)
{
    const char* lineEnd = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
    std::string_view line(p, static_cast<std::size_t>((lineEnd ? lineEnd : end) - p));
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    return line;
}

// The text of the item at p, for a detail.
std::string_view ItemAt(const char* p, const char* end)
{
    const std::string_view line = LineAt(p, end);
    return Trim(line.substr(0, line.find(',')));
}

// After an item comes a comma or the line end (CR LF, LF, or the end of the
// file); a CR before anything else is no line end.
bool AtItemEnd(const char* p, const char* end)
{
    return p == end || *p == ',' || *p == '\n' || (*p == '\r' && (p + 1 == end || p[1] == '\n'));
}

constexpr const char* ItemNames[] = {"picture name", "Left", "Top", "Width", "Height"};

// A short quote of a bad item for the detail; the rest of the line may be long.
std::string Quote(std::string_view text)
{
    constexpr std::size_t Shown = 24;
    std::string quoted = "\"";
    quoted.append(text.substr(0, Shown));
    if (text.size() > Shown)
        quoted += "...";
    quoted += '"';
    return quoted;
}

class PosParser {
public:
    PosParser(std::string_view text, std::size_t maxRecords, ReadPosResult& result)
        : text_(text), maxRecords_(maxRecords), result_(result)
    {
    }

    void run();

private:
    enum class Encoding { Utf8, Utf8Checked, Big5 };

    // Parses the line at p into record; returns the start of the next line,
    // or nullptr with detail_ set.
    const char* parseRecord(const char* p, const char* end, FrontRecord& record);
    bool takeName(std::string_view raw, std::string& name);
    // Keeps the detail for the caller; null is parseRecord's failure result.
    std::nullptr_t fail(std::string detail)
    {
        detail_ = std::move(detail);
        return nullptr;
    }

    std::string_view text_;
    std::size_t maxRecords_;
    ReadPosResult& result_;
    Encoding encoding_ = Encoding::Utf8;
    std::optional<Big5Decoder> big5_;
    std::string detail_;
};

void PosParser::run()
{
    if (text_.substr(0, 3) == "\xEF\xBB\xBF") {
        text_.remove_prefix(3);
        // A file that says it is UTF-8 is never read as Big5.
        encoding_ = IsValidUtf8(text_) ? Encoding::Utf8 : Encoding::Utf8Checked;
    } else {
        encoding_ = IsValidUtf8(text_) ? Encoding::Utf8 : Encoding::Big5;
    }

    const char* p = text_.data();
    const char* const end = p + text_.size();
    std::vector<FrontRecord>& records = result_.records;
    const std::size_t lines = bytescan::CountLineFeeds(text_) + 1;
    records.reserve(std::min(lines, maxRecords_));

    for (long lineNumber = 1; p != end; ++lineNumber) {
        auto stop = [&](PosFileProblem problem, std::string detail) {
            result_.status.problem = problem;
            result_.status.line = lineNumber;
            result_.status.detail = std::move(detail);
        };
        if (IsBlank(*p) || *p == '\r' || *p == '\n') {
            const std::string_view line = LineAt(p, end);
            if (IsBlankLine(line)) {
                // Editors like to leave an empty line at the end; one in the
                // middle would shift every later record to the wrong picture.
                if (OnlyWhitespace(std::string_view(p, static_cast<std::size_t>(end - p))))
                    return;
                return stop(PosFileProblem::BadLine, "empty line");
            }
        }
        if (records.size() >= maxRecords_)
            return stop(PosFileProblem::TooManyRecords, "more than " + std::to_string(maxRecords_) + " records");
        FrontRecord& record = records.emplace_back();
        const char* next = parseRecord(p, end, record);
        if (!next) {
            records.pop_back();
            return stop(PosFileProblem::BadLine, std::move(detail_));
        }
        p = next;
    }
}

// One pass over the line, with no search for its end first: on a file of
// short lines the searches would cost more than the parsing.
const char* PosParser::parseRecord(const char* p, const char* end, FrontRecord& record)
{
    while (p != end && IsBlank(*p))
        ++p;
    if (p == end || *p != '"')
        return fail("the picture name is not in double quotes");
    const char* const nameStart = ++p;
    // Names can't hold a line break, so a quote that doesn't close on its
    // own line never closes.
    p = bytescan::FindQuoteOrLineFeed(p, end);
    if (p == end)
        return fail("the file ends inside the quoted picture name");
    if (*p == '\n')
        return fail("the picture name has no closing quote");
    if (!takeName(std::string_view(nameStart, static_cast<std::size_t>(p - nameStart)), record.PicFile))
        return nullptr;
    ++p;
    while (p != end && IsBlank(*p))
        ++p;
    if (!AtItemEnd(p, end))
        return fail("text after the closing quote of the picture name");

    float* const fields[] = {&record.Left, &record.Top, &record.Width, &record.Height};
    for (int item = 1; item <= 4; ++item) {
        if (p == end || *p != ',')
            return fail("expected 5 items, found " + std::to_string(item));
        const char* const itemStart = ++p;
        while (p != end && IsBlank(*p))
            ++p;
        const PosNumberScan scan = ScanPosNumber(p, end, *fields[item - 1]);
        p = scan.end;
        while (p != end && IsBlank(*p))
            ++p;
        if (scan.error != PosNumberError::None || !AtItemEnd(p, end)) {
            const std::string what = "item " + std::to_string(item + 1) + " (" + ItemNames[item] + ")";
            const std::string quoted = Quote(ItemAt(itemStart, end));
            return fail(scan.error == PosNumberError::OutOfRange
                            ? what + " is out of the range of a float: " + quoted
                            : what + " is not a number: " + quoted);
        }
    }

    if (p == end)
        return end;
    if (*p == '\n')
        return p + 1;
    if (*p == '\r')
        return p + 1 == end ? end : p + 2;
    // Only a comma is left (AtItemEnd): count what follows for the detail.
    const std::string_view rest = LineAt(p, end);
    const auto more = std::count(rest.begin(), rest.end(), ',');
    return fail("expected 5 items, found " + std::to_string(5 + more));
}

bool PosParser::takeName(std::string_view raw, std::string& name)
{
    if (encoding_ == Encoding::Utf8 || IsAscii(raw)) {
        name.assign(raw);
        return true;
    }
    if (encoding_ == Encoding::Utf8Checked) {
        if (!IsValidUtf8(raw)) {
            fail("the picture name is not valid UTF-8");
            return false;
        }
        name.assign(raw);
        return true;
    }
    if (!big5_)
        big5_.emplace();
    if (!big5_->available()) {
        fail("the picture name is not UTF-8, and this system has no Big5 converter");
        return false;
    }
    std::optional<std::string> decoded = big5_->decode(raw);
    if (!decoded) {
        fail("the picture name is neither UTF-8 nor Big5 text");
        return false;
    }
    name = std::move(*decoded);
    return true;
}

}  // namespace

ReadPosResult ReadPosText(std::string_view bytes, std::size_t maxRecords)
{
    ReadPosResult result;
    try {
        PosParser(bytes, maxRecords, result).run();
    } catch (const std::bad_alloc&) {
        result.status = {};
        result.status.problem = PosFileProblem::ReadFailed;
        result.status.detail = "out of memory";
    } catch (...) {
        result.status = {};
        result.status.problem = PosFileProblem::ReadFailed;
        result.status.detail = "unexpected failure";
    }
    return result;
}
