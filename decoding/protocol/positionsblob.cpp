/*
 * Turns position records into one flat blob and back. Strings go as a 32-bit length and their
 * bytes, numbers as raw floats, all in the machine's own byte order, so both ends must share it.
 * The record count is not in the blob: the decoder gets it separately and checks it against the
 * bytes.
 */
#include "positionsblob.h"

#include <cstring>

namespace {

void appendU32(std::string& out, std::uint32_t value)
{
    out.append(reinterpret_cast<const char*>(&value), 4);
}

// A cursor over bytes it doesn't own: each successful read moves rest forward. After a failed
// takeString the length may already be consumed, so a caller has to give up rather than retry.
struct Reader {
    std::string_view rest;
    bool take(void* into, std::size_t length)
    {
        if (rest.size() < length)
            return false;
        std::memcpy(into, rest.data(), length);
        rest.remove_prefix(length);
        return true;
    }
    bool takeString(std::string& into)
    {
        std::uint32_t length = 0;
        if (!take(&length, 4) || rest.size() < length)
            return false;
        into.assign(rest.data(), length);
        rest.remove_prefix(length);
        return true;
    }
};

}  // namespace

std::string encodePositionsBlob(const ReadPosResult& result)
{
    std::string out;
    // The exact final size, so that one allocation is enough: a 5-byte detail and one record with
    // a 7-byte name take 9 + 27 = 36 bytes.
    std::size_t size = 4 + result.status.detail.size();
    for (const FrontRecord& record : result.records)
        size += 4 + record.PicFile.size() + 16;
    out.reserve(size);
    appendU32(out, std::uint32_t(result.status.detail.size()));
    out += result.status.detail;
    for (const FrontRecord& record : result.records) {
        appendU32(out, std::uint32_t(record.PicFile.size()));
        out += record.PicFile;
        // The decoder assigns the four by position, so the order here and there must change
        // together.
        const float numbers[4] = {record.Left, record.Top, record.Width, record.Height};
        out.append(reinterpret_cast<const char*>(numbers), sizeof numbers);
    }
    return out;
}

std::optional<ReadPosResult> decodePositionsBlob(std::string_view blob, std::uint64_t recordCount)
{
    Reader reader{blob};
    ReadPosResult result;
    if (!reader.takeString(result.status.detail) || result.status.detail.size() > 4096)
        return std::nullopt;
    // Each record takes at least 20 bytes: a count too large for the blob
    // is refused before anything is reserved for it.
    if (recordCount > reader.rest.size() / 20)
        return std::nullopt;
    result.records.reserve(std::size_t(recordCount));
    for (std::uint64_t i = 0; i < recordCount; ++i) {
        FrontRecord record;
        float numbers[4];
        if (!reader.takeString(record.PicFile) || !reader.take(numbers, sizeof numbers))
            return std::nullopt;
        record.Left = numbers[0];
        record.Top = numbers[1];
        record.Width = numbers[2];
        record.Height = numbers[3];
        result.records.push_back(std::move(record));
    }
    // Catches a count that is too low: two records announced as one leave the second unread.
    if (!reader.rest.empty())
        return std::nullopt;
    return result;
}
