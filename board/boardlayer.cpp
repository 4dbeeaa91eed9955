#include "boardlayer.h"

#include <QElapsedTimer>
#include <QMetaObject>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <sched.h>

namespace {

// Cores this process may run on (taskset narrows them): one is the
// window's, the rest draw, at most four. Two cores both draw: the window's
// thread mostly waits while a board is drawn, and a lone worker left the
// other core idle through the last paint of a large Open.
int defaultWorkers()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    const int cores = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
    return std::clamp(cores - 1, std::min(cores, 2), 4);
}

}  // namespace

BoardLayer::BoardLayer(int workers)
    : workers_(workers > 0 ? workers : defaultWorkers()), alive_(std::make_shared<BoardLayer*>(this))
{
}

BoardLayer::~BoardLayer()
{
    *alive_ = nullptr;
    if (pool_)
        pool_->waitForDone();
}

bool BoardLayer::fit(QSize size, qreal devicePixelRatio)
{
    if (size == size_ && devicePixelRatio == ratio_)
        return isKept();
    size_ = size;
    ratio_ = devicePixelRatio;
    ++epoch_;
    drawing_.clear();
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
    if (!isKept())
        return;
    const QRect inside = area.intersected(QRect(QPoint(0, 0), size_));
    if (inside.isEmpty())
        return;
    stale_ |= inside;
    // A tile a worker draws now shows the board as it was: it is drawn
    // again whole, and what comes back is dropped.
    for (Tile& tile : drawing_) {
        if (!tile.superseded && tile.area.intersects(inside)) {
            tile.superseded = true;
            stale_ |= tile.area;
        }
    }
}

void BoardLayer::markAllStale()
{
    stale_ = isKept() ? QRegion(QRect(QPoint(0, 0), size_)) : QRegion();
    for (Tile& tile : drawing_)
        tile.superseded = true;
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
    // A tile still with a worker is drawn here too where it is needed now;
    // the worker's copy, of the same board, lands on the same pixels.
    for (const Tile& tile : drawing_) {
        const QRect needed = tile.area.intersected(area);
        if (!tile.superseded && !needed.isEmpty()) {
            QPainter into(&image_);
            into.setClipRect(needed);
            render(into, needed);
        }
    }
    const QRectF source(area.x() * ratio_, area.y() * ratio_, area.width() * ratio_, area.height() * ratio_);
    painter.drawImage(QRectF(area), image_, source);
}

bool BoardLayer::refreshSome(int budgetMs, const Gather& gather, QObject* context, Done done)
{
    if (!pool_) {
        pool_ = std::make_unique<QThreadPool>();
        pool_->setMaxThreadCount(workers_);
        pool_->setObjectName(QStringLiteral("board painter"));
    }
    QElapsedTimer clock;
    clock.start();
    const int maxDrawing = workers_ * TilesPerWorker;
    while (!stale_.isEmpty() && int(drawing_.size()) < maxDrawing) {
        // A tile from the corner of the first stale rectangle: the region
        // stays a few rectangles, and each tile costs what lies on it.
        const QRect first = *stale_.begin();
        const QRect area(first.topLeft(), QSize(std::min(first.width(), TileSide), std::min(first.height(), TileSide)));
        stale_ -= area;
        const quint64 id = nextTile_++;
        drawing_.push_back(Tile{id, area});
        auto job = std::make_shared<BoardDrawing>(gather(area));
        const QSize device(int(std::ceil(area.width() * ratio_)), int(std::ceil(area.height() * ratio_)));
        const qreal ratio = ratio_;
        const quint64 epoch = epoch_;
        const std::weak_ptr<BoardLayer*> alive = alive_;
        // The layer's owner outlives every job: the layer waits for them
        // before it goes, and the owner's queue is cleared after.
        QObject* const to = context;
        pool_->start([job, device, ratio, epoch, id, alive, to, done] {
            QImage pixels(device, QImage::Format_ARGB32_Premultiplied);
            pixels.setDevicePixelRatio(ratio);
            {
                QPainter painter(&pixels);
                painter.translate(-job->area.topLeft());
                painter.setClipRect(job->area);
                job->draw(painter);
            }
            QMetaObject::invokeMethod(to, [pixels = std::move(pixels), epoch, id, alive, done] {
                if (const auto layer = alive.lock(); layer && *layer)
                    (*layer)->accept(epoch, id, pixels, done);
            }, Qt::QueuedConnection);
        });
        if (clock.elapsed() >= budgetMs)
            break;
    }
    return !stale_.isEmpty() && int(drawing_.size()) < maxDrawing;
}

void BoardLayer::accept(quint64 epoch, quint64 id, const QImage& pixels, const Done& done)
{
    if (epoch != epoch_)
        return;
    const auto tile = std::find_if(drawing_.begin(), drawing_.end(), [id](const Tile& t) { return t.id == id; });
    if (tile == drawing_.end())
        return;
    const QRect area = tile->area;
    const bool superseded = tile->superseded;
    drawing_.erase(tile);
    if (superseded) {
        done(QRect());  // nothing to show; the caller may hand out more
        return;
    }
    QPainter painter(&image_);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(area.topLeft(), pixels);
    painter.end();
    done(area);
}
