// Dispatch by kind, the size check every path passes first, and the EMF
// path: sanitize, convert to SVG with libemf2svg, draw with QtSvg.

#include "metafilerender.h"

#include "emfformat.h"
#include "lebytes.h"
#include "metafilecheck.h"
#include "svgguard.h"

#include <QPainter>
#include <QRegularExpression>
#include <QSvgRenderer>

#include <emf2svg.h>

#include <cstdlib>
#include <memory>

namespace {

std::span<const uint8_t> asBytes(const QByteArray& bytes)
{
    return {reinterpret_cast<const uint8_t*>(bytes.constData()), std::size_t(bytes.size())};
}

// The picture's frame in the coordinates of libemf2svg's SVG. It writes
// device pixels of the reference device, shifted so that the drawn bounds
// start at 0 (the shift appears as the outer group's translate); the frame
// is in 0.01 mm, turned into device pixels by the reference device's size.
// Without a usable device size the drawn area is the best guess.
QRectF frameInSvg(std::span<const uint8_t> emf, const QByteArray& svg)
{
    using lebytes::i32;
    const double boundsLeft = *i32(emf, emf::HeaderBounds);
    const double boundsTop = *i32(emf, emf::HeaderBounds + 4);
    const double boundsRight = *i32(emf, emf::HeaderBounds + 8);
    const double boundsBottom = *i32(emf, emf::HeaderBounds + 12);
    QPointF shift(-boundsLeft, -boundsTop);
    static const QRegularExpression translate(
        QStringLiteral(R"(<g transform="translate\(\s*([-0-9.eE+]+)\s*,\s*([-0-9.eE+]+)\s*\)\")"));
    const QRegularExpressionMatch match = translate.match(QString::fromUtf8(svg.left(4096)));
    if (match.hasMatch())
        shift = QPointF(match.captured(1).toDouble(), match.captured(2).toDouble());
    // Bounds are inclusive.
    const QRectF drawnArea =
        QRectF(QPointF(boundsLeft, boundsTop) + shift, QPointF(boundsRight + 1, boundsBottom + 1) + shift).normalized();

    const double pixelsX = *i32(emf, emf::HeaderDevicePixels);
    const double pixelsY = *i32(emf, emf::HeaderDevicePixels + 4);
    const double millimetersX = *i32(emf, emf::HeaderDeviceMillimeters);
    const double millimetersY = *i32(emf, emf::HeaderDeviceMillimeters + 4);
    if (!(pixelsX > 0 && pixelsY > 0 && millimetersX > 0 && millimetersY > 0))
        return drawnArea;
    const double perHundredthX = pixelsX / millimetersX / 100;
    const double perHundredthY = pixelsY / millimetersY / 100;
    const QPointF topLeft(*i32(emf, emf::HeaderFrame) * perHundredthX, *i32(emf, emf::HeaderFrame + 4) * perHundredthY);
    const QPointF bottomRight(*i32(emf, emf::HeaderFrame + 8) * perHundredthX,
                              *i32(emf, emf::HeaderFrame + 12) * perHundredthY);
    const QRectF frame = QRectF(topLeft + shift, bottomRight + shift).normalized();
    return frame.isEmpty() ? drawnArea : frame;
}

// libemf2svg divides by the bounds' width and height: an empty one would
// turn every coordinate into NaN.
void giveBoundsAnArea(std::vector<uint8_t>& emf)
{
    const int32_t left = *lebytes::i32(emf, emf::HeaderBounds);
    const int32_t top = *lebytes::i32(emf, emf::HeaderBounds + 4);
    if (*lebytes::i32(emf, emf::HeaderBounds + 8) == left && left < INT32_MAX)
        lebytes::setU32(emf, emf::HeaderBounds + 8, uint32_t(left + 1));
    if (*lebytes::i32(emf, emf::HeaderBounds + 12) == top && top < INT32_MAX)
        lebytes::setU32(emf, emf::HeaderBounds + 12, uint32_t(top + 1));
}

// Text drawn by glyph index sends libemf2svg into font lookups that crash,
// or shut fontconfig down under Qt's feet; the glyphs would be wrong here
// anyway, without the font that numbers them. Such records go.
bool drawsByGlyphIndex(std::span<const uint8_t> record)
{
    constexpr uint32_t GlyphIndex = 0x0010;  // ETO_GLYPH_INDEX
    constexpr uint32_t SmallTextOut = 108;   // EMR_SMALLTEXTOUT
    const uint32_t type = *lebytes::u32(record, 0);
    if (type == emf::EMR_EXTTEXTOUTA || type == emf::EMR_EXTTEXTOUTW)
        return (*lebytes::u32(record, 52) & GlyphIndex) != 0;
    if (type == SmallTextOut)
        return record.size() >= 24 && (*lebytes::u32(record, 20) & GlyphIndex) != 0;
    return false;
}

// Takes records out of a well-formed EMF (sanitizeEmf's output), keeping
// the header's counts true.
void removeRecords(std::vector<uint8_t>& emf, bool (*unwanted)(std::span<const uint8_t>))
{
    std::vector<uint8_t> kept;
    kept.reserve(emf.size());
    uint32_t records = 0;
    for (std::size_t offset = 0; offset < emf.size();) {
        const std::size_t size = *lebytes::u32(emf, offset + 4);
        const std::span<const uint8_t> record(emf.data() + offset, size);
        if (offset == 0 || !unwanted(record)) {
            kept.insert(kept.end(), record.begin(), record.end());
            ++records;
        }
        offset += size;
    }
    lebytes::setU32(kept, emf::HeaderFileBytes, uint32_t(kept.size()));
    lebytes::setU32(kept, emf::HeaderRecords, records);
    emf = std::move(kept);
}

QByteArray emfToSvg(std::vector<uint8_t>& emf)
{
    generatorOptions options{};
    options.nameSpace = const_cast<char*>("");
    options.verbose = false;
    // EMF+ records are left out: a picture holding them carries the same
    // drawing in plain records too, and only those were checked.
    options.emfplus = false;
    options.svgDelimiter = true;
    char* text = nullptr;
    std::size_t length = 0;
    emf2svg(reinterpret_cast<char*>(emf.data()), emf.size(), &text, &length, &options);
    const std::unique_ptr<char, decltype(&std::free)> owned(text, &std::free);
    if (!text || length == 0)
        return QByteArray();
    return QByteArray(text, qsizetype(length));
}

QImage transparentImage(QSize pixels)
{
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    if (!image.isNull())
        image.fill(Qt::transparent);
    return image;
}

}  // namespace

MetafileRenderResult renderMetafile(const QByteArray& bytes, QSize pixels)
{
    if (!isSaneRenderSize(pixels.width(), pixels.height()))
        return {QImage(), MetafileProblem::TooLarge};
    switch (sniffMetafile(asBytes(bytes))) {
    case MetafileKind::Emf: return renderEmf(bytes, pixels);
    case MetafileKind::Wmf: return renderWmf(bytes, pixels);
    case MetafileKind::NotMetafile: break;
    }
    return {QImage(), MetafileProblem::NotMetafile};
}

MetafileRenderResult renderEmf(const QByteArray& bytes, QSize pixels)
{
    auto sanitized = sanitizeEmf(asBytes(bytes));
    if (!sanitized)
        return {QImage(), MetafileProblem::Damaged};
    giveBoundsAnArea(*sanitized);
    removeRecords(*sanitized, drawsByGlyphIndex);
    const QByteArray converted = emfToSvg(*sanitized);
    if (converted.isEmpty())
        return {QImage(), MetafileProblem::Damaged};
    // The EMF's text can turn into markup that names outside files.
    const std::optional<QByteArray> guarded = withoutExternalReferences(converted);
    if (!guarded)
        return {QImage(), MetafileProblem::Damaged};
    const QByteArray& svg = *guarded;

    // Text holding "]]>" or control characters makes libemf2svg's XML
    // invalid: the renderer refuses it, and so does the picture.
    QSvgRenderer renderer(svg);
    if (!renderer.isValid())
        return {QImage(), MetafileProblem::Damaged};
    renderer.setViewBox(frameInSvg(*sanitized, svg));

    QImage image = transparentImage(pixels);
    if (image.isNull())
        return {QImage(), MetafileProblem::TooLarge};
    QPainter painter(&image);
    if (!painter.isActive())
        return {QImage(), MetafileProblem::CannotDraw};
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
    renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(pixels)));
    painter.end();
    return {std::move(image), MetafileProblem::None};
}
