// EMF: the size reader, the sanitizer that stands between hostile files and
// the EMF record player, and the well-formedness check its output must pass.

#include "emfformat.h"
#include "emfrecordcheck.h"
#include "lebytes.h"
#include "metafilecheck.h"

#include <cstdlib>

using namespace emf;
using lebytes::Bytes;

namespace {

struct Rect {
    int64_t left = 0;
    int64_t top = 0;
    int64_t right = 0;
    int64_t bottom = 0;
};

Rect rectAt(Bytes bytes, std::size_t offset)
{
    return Rect{*lebytes::i32(bytes, offset), *lebytes::i32(bytes, offset + 4), *lebytes::i32(bytes, offset + 8),
                *lebytes::i32(bytes, offset + 12)};
}

// The header record when it is whole: at least the fixed fields, a size
// that is a multiple of 4, inside the bytes.
std::optional<Bytes> headerRecord(Bytes bytes)
{
    if (sniffMetafile(bytes) != MetafileKind::Emf)
        return std::nullopt;
    const auto size = lebytes::u32(bytes, 4);
    if (!size || *size < HeaderMinimumBytes || *size % 4 != 0 || *size > bytes.size())
        return std::nullopt;
    return bytes.first(*size);
}

struct RecordHead {
    uint32_t type;
    std::size_t size;
};

// The type and size of the record at offset, when the record is whole.
std::optional<RecordHead> recordAt(Bytes bytes, std::size_t offset)
{
    const auto type = lebytes::u32(bytes, offset);
    const auto size = lebytes::u32(bytes, offset + 4);
    if (!type || !size || *size < RecordHeaderBytes || *size % 4 != 0 || !lebytes::fits(bytes, offset, *size))
        return std::nullopt;
    return RecordHead{*type, *size};
}

void putEofRecord(std::vector<uint8_t>& out)
{
    lebytes::putU32(out, EMR_EOF);
    lebytes::putU32(out, EofRecordBytes);
    lebytes::putU32(out, 0);               // no palette entries
    lebytes::putU32(out, 16);              // where they would start
    lebytes::putU32(out, EofRecordBytes);  // this record's size, repeated
}

}  // namespace

std::optional<TwipsSize> emfSizeTwips(std::span<const uint8_t> bytes)
{
    const auto header = headerRecord(bytes);
    if (!header)
        return std::nullopt;
    const Rect frame = rectAt(*header, HeaderFrame);
    TwipsSize size{std::abs(frame.right - frame.left) * 1440.0 / 2540.0,
                   std::abs(frame.bottom - frame.top) * 1440.0 / 2540.0};
    if (size.width == 0 || size.height == 0) {
        const Rect bounds = rectAt(*header, HeaderBounds);
        const double devicePixelsX = *lebytes::i32(*header, HeaderDevicePixels);
        const double devicePixelsY = *lebytes::i32(*header, HeaderDevicePixels + 4);
        const double millimetersX = *lebytes::i32(*header, HeaderDeviceMillimeters);
        const double millimetersY = *lebytes::i32(*header, HeaderDeviceMillimeters + 4);
        if (!(devicePixelsX > 0 && devicePixelsY > 0 && millimetersX > 0 && millimetersY > 0))
            return std::nullopt;
        // Bounds are inclusive: a one-pixel drawing has right == left.
        const double pixelsX = double(bounds.right - bounds.left + 1);
        const double pixelsY = double(bounds.bottom - bounds.top + 1);
        size = TwipsSize{pixelsX * millimetersX / devicePixelsX * 1440.0 / 25.4,
                         pixelsY * millimetersY / devicePixelsY * 1440.0 / 25.4};
    }
    if (!(size.width > 0) || !(size.height > 0))
        return std::nullopt;
    return size;
}

std::optional<std::vector<uint8_t>> sanitizeEmf(std::span<const uint8_t> bytes)
{
    const auto header = headerRecord(bytes);
    if (!header)
        return std::nullopt;
    std::vector<uint8_t> out(header->begin(), header->end());
    // The description may lack its terminating zero; nothing here draws
    // it, so it goes.
    lebytes::setU32(out, HeaderDescriptionChars, 0);
    lebytes::setU32(out, HeaderDescriptionOffset, 0);
    if (out.size() >= HeaderOpenGl) {
        lebytes::setU32(out, HeaderPixelFormatBytes, 0);
        lebytes::setU32(out, HeaderPixelFormatOffset, 0);
    }

    uint32_t records = 1;
    std::size_t offset = header->size();
    while (const auto record = recordAt(bytes, offset)) {
        if (record->type == EMR_EOF)
            break;
        const Bytes recordBytes = bytes.subspan(offset, record->size);
        // A second header would restart a player's state mid-picture.
        if (record->type != EMR_HEADER && emfRecordIsConsistent(record->type, recordBytes)) {
            out.insert(out.end(), recordBytes.begin(), recordBytes.end());
            ++records;
        }
        offset += record->size;
    }
    putEofRecord(out);
    ++records;
    lebytes::setU32(out, HeaderFileBytes, uint32_t(out.size()));
    lebytes::setU32(out, HeaderRecords, records);
    return out;
}

bool isWellFormedEmf(std::span<const uint8_t> bytes)
{
    const auto header = headerRecord(bytes);
    if (!header || *lebytes::u32(*header, HeaderDescriptionOffset) != 0
        || *lebytes::u32(*header, HeaderDescriptionChars) != 0)
        return false;
    uint32_t records = 1;
    std::size_t offset = header->size();
    while (const auto record = recordAt(bytes, offset)) {
        ++records;
        const Bytes recordBytes = bytes.subspan(offset, record->size);
        offset += record->size;
        if (record->type == EMR_EOF) {
            return record->size == EofRecordBytes && offset == bytes.size()
                && *lebytes::u32(*header, HeaderFileBytes) == bytes.size()
                && *lebytes::u32(*header, HeaderRecords) == records;
        }
        if (record->type == EMR_HEADER || !emfRecordIsConsistent(record->type, recordBytes))
            return false;
    }
    return false;
}
