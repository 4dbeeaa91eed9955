#include "boarddrawing.h"

#include <QPainter>

// A picture drawn larger than its pixels (a drawing over the limits at its
// own size keeps that size with fewer pixels) may cover far more of the
// board than any screen; only the part that is exposed is scaled.
static void drawExposedPart(QPainter& painter, const QRect& target, const QImage& image, const QRect& exposed)
{
    const QRect shown = target.intersected(exposed);
    if (shown.isEmpty())
        return;
    const double toSourceX = image.width() / double(target.width());
    const double toSourceY = image.height() / double(target.height());
    const QRectF source((shown.x() - target.x()) * toSourceX, (shown.y() - target.y()) * toSourceY,
                        shown.width() * toSourceX, shown.height() * toSourceY);
    painter.drawImage(QRectF(shown), image, source);
}

void BoardDrawing::draw(QPainter& painter) const
{
    if (smooth)
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (!anyOpaque || (area.width() <= OpaqueBlock && area.height() <= OpaqueBlock)) {
        drawLayers(painter, area);
    } else {
        for (int y = area.top(); y <= area.bottom(); y += OpaqueBlock) {
            for (int x = area.left(); x <= area.right(); x += OpaqueBlock) {
                const QRect block = QRect(x, y, OpaqueBlock, OpaqueBlock).intersected(area);
                painter.save();
                painter.setClipRect(block, Qt::IntersectClip);
                drawLayers(painter, block);
                painter.restore();
            }
        }
    }
    if (framed) {
        painter.setPen(QPen(Qt::black, frameLine, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(frame);
    }
}

void BoardDrawing::drawLayers(QPainter& painter, const QRect& block) const
{
    // The topmost picture drawn at its own size, without transparency, over
    // the whole block: nothing under it can show.
    std::size_t from = 0;
    bool covered = false;
    for (std::size_t k = pieces.size(); k-- > 0;) {
        if (pieces[k].opaque && pieces[k].atOwnSize && pieces[k].rect.contains(block)) {
            from = k;
            covered = true;
            break;
        }
    }
    if (!covered && !onTop) {
        painter.fillRect(block, fill);
        if (!background.isNull())
            drawExposedPart(painter, backgroundRect, background, block);
    }
    // Creation order, so later ones lie on top.
    for (std::size_t k = from; k < pieces.size(); ++k) {
        const Piece& piece = pieces[k];
        if (!piece.rect.intersects(block))
            continue;
        // Unscaled drawing takes the raster engine's fast path.
        if (piece.atOwnSize)
            painter.drawImage(piece.rect.topLeft(), piece.picture.image());
        else
            drawExposedPart(painter, piece.rect, piece.picture.image(), block);
    }
}
