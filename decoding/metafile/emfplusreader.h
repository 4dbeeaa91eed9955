#pragma once
// Reads EMF+ fields one after another from a span, never past its end: a
// read that does not fit, or a float that is not finite, gives 0 and marks
// the reader failed for good, so a parser checks once at the end. Internal
// to the EMF+ player.

#include "lebytes.h"

#include <QColor>
#include <QPointF>
#include <QRectF>
#include <QTransform>

#include <cmath>
#include <cstring>
#include <span>

namespace emfplus {

class Reader {
public:
    explicit Reader(std::span<const uint8_t> bytes) : bytes_(bytes) {}

    bool ok() const { return ok_; }
    std::size_t left() const { return ok_ ? bytes_.size() - at_ : 0; }
    // Whether count items of `size` bytes each are still there: checked
    // before a count read from the file sizes anything.
    bool holds(uint64_t count, uint64_t size) const { return ok_ && count <= left() / std::max<uint64_t>(size, 1); }

    uint8_t u8()
    {
        if (!take(1))
            return 0;
        return bytes_[at_ - 1];
    }
    uint16_t u16() { return take(2) ? *lebytes::u16(bytes_, at_ - 2) : 0; }
    int16_t i16() { return int16_t(u16()); }
    uint32_t u32() { return take(4) ? *lebytes::u32(bytes_, at_ - 4) : 0; }
    int32_t i32() { return int32_t(u32()); }
    float f32()
    {
        const uint32_t raw = u32();
        float value;
        std::memcpy(&value, &raw, sizeof value);
        if (!std::isfinite(value)) {
            ok_ = false;
            return 0;
        }
        return value;
    }
    QPointF pointF()
    {
        const double x = f32();
        return QPointF(x, f32());
    }
    QRectF rectF()
    {
        const double x = f32(), y = f32(), w = f32();
        return QRectF(x, y, w, f32());
    }
    // A rectangle as 16-bit integers (compressed) or floats.
    QRectF rect(bool compressed)
    {
        if (!compressed)
            return rectF();
        const double x = i16(), y = i16(), w = i16();
        return QRectF(x, y, w, i16());
    }
    // Colours are stored blue, green, red, alpha.
    QColor argb() { return QColor::fromRgba(u32()); }
    QTransform matrix()
    {
        const double m11 = f32(), m12 = f32(), m21 = f32(), m22 = f32(), dx = f32();
        return QTransform(m11, m12, m21, m22, dx, f32());
    }
    std::span<const uint8_t> bytes(std::size_t count)
    {
        if (!take(count))
            return {};
        return bytes_.subspan(at_ - count, count);
    }
    std::span<const uint8_t> rest() { return bytes(left()); }
    void skip(std::size_t count) { take(count); }
    void fail() { ok_ = false; }

private:
    bool take(std::size_t count)
    {
        if (!ok_ || count > bytes_.size() - at_) {
            ok_ = false;
            return false;
        }
        at_ += count;
        return true;
    }

    std::span<const uint8_t> bytes_;
    std::size_t at_ = 0;
    bool ok_ = true;
};

}  // namespace emfplus
