#include "boardlayer.h"

#include <QElapsedTimer>
#include <QPainter>

#include <cmath>

bool BoardLayer::fit(QSize size, qreal devicePixelRatio)
{
    if (size == size_ && devicePixelRatio == ratio_)
        return isKept();
    size_ = size;
    ratio_ = devicePixelRatio;
    const QSize device(int(std::ceil(size.width() * devicePixelRatio)), int(std::ceil(size.height() * devicePixelRatio)));
    if (device.isEmpty() || qint64(device.width()) * device.height() > MaxPixels) {
        image_ = QImage();
        stale_ = QRegion();
        return false;
    }
    image_ = QImage(device, QImage::Format_ARGB32_Premultiplied);
    image_.setDevicePixelRatio(devicePixelRatio);
    markAllStale();
    return !image_.isNull();
}

void BoardLayer::markStale(const QRect& area)
{
    if (isKept())
        stale_ |= area.intersected(QRect(QPoint(0, 0), size_));
}

void BoardLayer::markAllStale()
{
    stale_ = isKept() ? QRegion(QRect(QPoint(0, 0), size_)) : QRegion();
}

void BoardLayer::renderInto(const QRect& area, const Render& render)
{
    QPainter painter(&image_);
    painter.setClipRect(area);
    render(painter, area);
    stale_ -= area;
}

void BoardLayer::paint(QPainter& painter, const QRect& area, const Render& render)
{
    for (const QRect& stale : stale_.intersected(area))
        renderInto(stale, render);
    const QRectF source(area.x() * ratio_, area.y() * ratio_, area.width() * ratio_, area.height() * ratio_);
    painter.drawImage(QRectF(area), image_, source);
}

QList<QRect> BoardLayer::refreshSome(int budgetMs, const Render& render)
{
    QElapsedTimer clock;
    clock.start();
    QList<QRect> done;
    while (!stale_.isEmpty()) {
        // A tile from the corner of the first stale rectangle: the region
        // stays a few rectangles, and each tile costs what lies on it.
        const QRect first = *stale_.begin();
        const QRect tile(first.topLeft(), QSize(std::min(first.width(), TileSide), std::min(first.height(), TileSide)));
        renderInto(tile, render);
        done.append(tile);
        if (clock.elapsed() >= budgetMs)
            break;
    }
    return done;
}
