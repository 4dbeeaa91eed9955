#include "metafilepieces.h"

#include "emfformat.h"
#include "emfwriter.h"
#include "gdiformat.h"
#include "wmfwriter.h"

#include <QPolygonF>
#include <cmath>
#include <utility>

namespace MetafilePieces {

namespace {

using Points = std::vector<std::pair<int16_t, int16_t>>;

uint32_t colorRef(const QColor& colour)
{
    return gdi::colorRef(uint8_t(colour.red()), uint8_t(colour.green()), uint8_t(colour.blue()));
}

// The outline's closed parts in logical units. The pieces drawn as
// metafiles have no holes, so each part fills on its own.
std::vector<Points> outlineParts(ChessPieces::Kind kind, double unitsPerPixel)
{
    std::vector<Points> parts;
    for (const QPolygonF& polygon : ChessPieces::silhouette(kind).toSubpathPolygons()) {
        Points points;
        for (const QPointF& point : polygon)
            points.emplace_back(int16_t(std::lround(point.x() * unitsPerPixel)),
                                int16_t(std::lround(point.y() * unitsPerPixel)));
        if (points.size() >= 3)
            parts.push_back(std::move(points));
    }
    return parts;
}

constexpr double PenPixels = 1.6;

}  // namespace

std::vector<uint8_t> wmf(ChessPieces::Kind kind, const ChessPieces::Colours& colours)
{
    constexpr int16_t TwipsPerPixel = 15;
    constexpr int16_t side = ChessPieces::Side * TwipsPerPixel;
    WmfWriter writer = WmfWriter::placeable(0, 0, side, side, 1440);
    writer.setWindowOrg(0, 0).setWindowExt(side, side).setBkMode(gdi::TRANSPARENT);
    const uint16_t pen = writer.createPen(gdi::PS_SOLID, int16_t(std::lround(PenPixels * TwipsPerPixel)),
                                          colorRef(colours.outline));
    const uint16_t brush = writer.createBrush(gdi::BS_SOLID, colorRef(colours.fill));
    writer.selectObject(pen).selectObject(brush);
    for (const Points& part : outlineParts(kind, TwipsPerPixel))
        writer.polygon(part);
    return writer.bytes();
}

std::vector<uint8_t> emf(ChessPieces::Kind kind, const ChessPieces::Colours& colours)
{
    constexpr int32_t side = ChessPieces::Side;
    // 960 pixels on 254 mm: 96 dpi, so a pixel of the picture is a pixel of
    // the screen. The frame is in 0.01 mm: 48 px are 12.7 mm. Drawn in the
    // device's own pixels.
    EmfWriter writer({0, 0, side - 1, side - 1}, {0, 0, 1270, 1270}, {960, 960}, {254, 254});
    writer.setBkMode(emf::BkModeTransparent);
    const uint32_t pen = writer.createPen(gdi::PS_SOLID, uint32_t(std::lround(PenPixels)), colorRef(colours.outline));
    const uint32_t brush = writer.createBrush(gdi::BS_SOLID, colorRef(colours.fill));
    writer.selectObject(pen).selectObject(brush);
    for (const Points& part : outlineParts(kind, 1))
        writer.polygon(part);
    return writer.bytes();
}

}  // namespace MetafilePieces
