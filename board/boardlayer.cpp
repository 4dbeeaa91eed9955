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
    onTop_.clear();
    onTopWaiting_ = 0;
    const QSize device(int(std::ceil(size.width() * devicePixelRatio)), int(std::ceil(size.height() * devicePixelRatio)));
    if (device.isEmpty() || qint64(device.width()) * device.height() > MaxPixels) {
        image_ = QImage();
        stale_ = QRegion();
        return false;
    }
    image_ = QImage(device, QImage::Format_ARGB32_Premultiplied);
    image_.setDevicePixelRatio(devicePixelRatio);
    onTop_.resize(std::size_t(gridColumns()) * std::size_t((size.height() + TileSide - 1) / TileSide));
    markAllStale();
    return !image_.isNull();
}

QRect BoardLayer::gridTile(int column, int row) const
{
    return QRect(column * TileSide, row * TileSide, TileSide, TileSide).intersected(QRect(QPoint(0, 0), size_));
}

void BoardLayer::markStale(const QRect& area)
{
    if (!isKept())
        return;
    const QRect inside = area.intersected(QRect(QPoint(0, 0), size_));
    if (inside.isEmpty())
        return;
    std::vector<QRect> adding{inside};
    while (!adding.empty()) {
        const QRect next = adding.back();
        adding.pop_back();
        stale_ |= next;
        // A tile a worker draws now shows the board as it was: it is drawn
        // again whole, and what comes back is dropped.
        for (Tile& tile : drawing_) {
            if (!tile.superseded && tile.area.intersects(next)) {
                tile.superseded = true;
                adding.push_back(tile.area);
            }
        }
        // Pieces waiting to go on top there are drawn with the rest once
        // the place is drawn again: laid over it as well, they would show
        // twice.
        for (OnTop& waiting : onTop_) {
            if (!waiting.pieces.empty() && waiting.bounds.intersects(next)) {
                adding.push_back(waiting.bounds);
                waiting = {};
                --onTopWaiting_;
            }
        }
    }
}

void BoardLayer::markAllStale()
{
    stale_ = isKept() ? QRegion(QRect(QPoint(0, 0), size_)) : QRegion();
    for (Tile& tile : drawing_)
        tile.superseded = true;
    for (OnTop& waiting : onTop_)
        waiting = {};
    onTopWaiting_ = 0;
}

void BoardLayer::putOnTop(const BoardDrawing::Piece& piece, bool smooth)
{
    if (!isKept())
        return;
    const QRect rect = piece.rect.intersected(QRect(QPoint(0, 0), size_));
    if (rect.isEmpty())
        return;
    // A stale place is drawn whole with every piece shown by then, this
    // one too: the rest of it with it. So is every piece where a widget's
    // pixel is not a whole number of the layer's, whose tiles don't fall on
    // whole pixels of it.
    if (stale_.intersects(rect) || ratio_ != std::round(ratio_)) {
        markStale(rect);
        return;
    }
    onTopSmooth_ = smooth;
    const int columns = gridColumns();
    for (int row = rect.top() / TileSide; row <= rect.bottom() / TileSide; ++row) {
        for (int column = rect.left() / TileSide; column <= rect.right() / TileSide; ++column) {
            OnTop& waiting = onTop_[std::size_t(row) * std::size_t(columns) + std::size_t(column)];
            if (waiting.pieces.empty())
                ++onTopWaiting_;
            waiting.pieces.push_back(piece);
            waiting.bounds |= rect.intersected(gridTile(column, row));
        }
    }
}

void BoardLayer::refreshOnTop(QObject* context, Done done)
{
    const int maxDrawing = workers_ * TilesPerWorker;
    for (OnTop& waiting : onTop_) {
        if (int(drawing_.size()) >= maxDrawing)
            break;
        if (waiting.pieces.empty())
            continue;
        // What a worker draws there now was gathered before these pieces
        // were shown: it lands first, and they go over it; a stale place
        // between them is drawn first too.
        const QRect area = waiting.bounds;
        if (stale_.intersects(area)
            || std::any_of(drawing_.begin(), drawing_.end(), [&area](const Tile& tile) { return tile.area.intersects(area); }))
            continue;
        auto job = std::make_shared<BoardDrawing>();
        job->area = area;
        job->onTop = true;
        job->smooth = onTopSmooth_;
        job->pieces = std::move(waiting.pieces);
        job->anyOpaque = std::any_of(job->pieces.begin(), job->pieces.end(),
                                     [](const BoardDrawing::Piece& piece) { return piece.opaque; });
        waiting = {};
        --onTopWaiting_;
        // Drawn over a copy of what is kept there, in the order a paint
        // draws them: the same pixels to the bit. Nothing else changes them
        // until it is back: what would marks the place stale, and the tile
        // is dropped.
        const QRect device(int(area.x() * ratio_), int(area.y() * ratio_), int(std::ceil(area.width() * ratio_)),
                           int(std::ceil(area.height() * ratio_)));
        handOut(std::move(job), image_.copy(device), context, done);
    }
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
    // Pieces going on top show once they are back: the kept pixels are
    // the board as it was a moment ago.
    for (const Tile& tile : drawing_) {
        const QRect needed = tile.area.intersected(area);
        if (!tile.superseded && !tile.onTop && !needed.isEmpty()) {
            QPainter into(&image_);
            into.setClipRect(needed);
            render(into, needed);
        }
    }
    const QRectF source(area.x() * ratio_, area.y() * ratio_, area.width() * ratio_, area.height() * ratio_);
    painter.drawImage(QRectF(area), image_, source);
}

void BoardLayer::ensurePool()
{
    if (!pool_) {
        pool_ = std::make_unique<QThreadPool>();
        pool_->setMaxThreadCount(workers_);
        pool_->setObjectName(QStringLiteral("board painter"));
    }
}

void BoardLayer::handOut(std::shared_ptr<BoardDrawing> job, QImage over, QObject* context, const Done& done)
{
    ensurePool();
    const QRect area = job->area;
    const quint64 id = nextTile_++;
    const bool onTop = !over.isNull();
    drawing_.push_back(Tile{id, area, false, onTop});
    const QSize device(int(std::ceil(area.width() * ratio_)), int(std::ceil(area.height() * ratio_)));
    const qreal ratio = ratio_;
    const quint64 epoch = epoch_;
    const std::weak_ptr<BoardLayer*> alive = alive_;
    // The layer's owner outlives every job: the layer waits for them
    // before it goes, and the owner's queue is cleared after.
    QObject* const to = context;
    pool_->start([job = std::move(job), over = std::move(over), device, ratio, epoch, id, alive, to, done]() mutable {
        QImage pixels = over.isNull() ? QImage(device, QImage::Format_ARGB32_Premultiplied) : std::move(over);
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
}

bool BoardLayer::refreshSome(int budgetMs, const Gather& gather, QObject* context, Done done)
{
    QElapsedTimer clock;
    clock.start();
    const int maxDrawing = workers_ * TilesPerWorker;
    while (!stale_.isEmpty() && int(drawing_.size()) < maxDrawing) {
        // A tile from the corner of the first stale rectangle: the region
        // stays a few rectangles, and each tile costs what lies on it.
        const QRect first = *stale_.begin();
        const QRect area(first.topLeft(), QSize(std::min(first.width(), TileSide), std::min(first.height(), TileSide)));
        stale_ -= area;
        auto job = std::make_shared<BoardDrawing>(gather(area));
        handOut(std::move(job), QImage(), context, done);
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
