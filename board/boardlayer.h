#pragma once
// What the picture box shows, kept as pixels: a paint copies from it, and
// only the places that changed are drawn again. Tens of thousands of
// pictures placed in one go are drawn into it a tile at a time by worker
// threads, while the window's thread goes on answering; a paint that needs
// a place before its tile is back draws that place itself. Pictures known
// to lie on top of everything shown are laid over the kept pixels instead
// of the places they cover being drawn again whole. Areas are in the
// widget's pixels; the layer holds device pixels.

#include "boarddrawing.h"

#include <QImage>
#include <QList>
#include <QRegion>
#include <QThreadPool>

#include <functional>
#include <memory>
#include <vector>

class QPainter;

class BoardLayer {
public:
    // Draws area (the widget's pixels) whole onto painter, clipped to it.
    using Render = std::function<void(QPainter& painter, const QRect& area)>;
    // What drawing area takes, gathered now, for a worker to draw.
    using Gather = std::function<BoardDrawing(const QRect& area)>;
    // Told on the window's thread when a tile is back in the layer.
    using Done = std::function<void(const QRect& area)>;

    // Beyond this many device pixels a board is painted straight onto the
    // screen, as the memory would be more than the drawing saves.
    static constexpr qint64 MaxPixels = 4LL * 1024 * 1024;
    // The pieces stale areas are drawn again in.
    static constexpr int TileSide = 256;
    // Tiles handed to each worker at a time: enough that none waits for
    // the window's thread between two.
    static constexpr int TilesPerWorker = 2;

    // Workers: threads that draw tiles (0: as many as suit the cores).
    explicit BoardLayer(int workers = 0);
    // Waits for the workers, each at most a tile away from done.
    ~BoardLayer();
    BoardLayer(const BoardLayer&) = delete;
    BoardLayer& operator=(const BoardLayer&) = delete;

    // Fits the layer to the widget's size and pixel ratio; anything new
    // makes it stale whole. False when it is too large to keep: the caller
    // then paints straight through.
    bool fit(QSize size, qreal devicePixelRatio);
    bool isKept() const { return !image_.isNull(); }

    void markStale(const QRect& area);
    void markAllStale();
    // Some place is stale or being drawn by a worker.
    bool hasStale() const { return !stale_.isEmpty() || !drawing_.empty(); }

    // A piece to lay over all the layer shows, after those put before it:
    // the caller knows that nothing shown lies above it and that nothing
    // gathered so far drew it. Where the layer is stale it is drawn with
    // the rest instead. A board of thousands of overlapping pictures that
    // come one after the other then costs each picture drawn once, not
    // every picture under it drawn again.
    void putOnTop(const BoardDrawing::Piece& piece, bool smooth);
    // Pieces put on top wait for a worker.
    bool hasOnTop() const { return onTopWaiting_ > 0; }
    // Hands the pieces put on top to the workers, each tile's together,
    // where nothing drawn there now lands after them; done is told as for
    // refreshSome. A worker draws them onto a copy of what the layer keeps
    // there, which takes its place when it is back.
    void refreshOnTop(QObject* context, Done done);
    // Some tile is with a worker: it comes back without being asked.
    bool isDrawing() const { return !drawing_.empty(); }

    // Brings area up to date (drawing here what is stale or still with a
    // worker), then copies it onto painter.
    void paint(QPainter& painter, const QRect& area, const Render& render);
    // Hands stale tiles to the workers, gathered within about budgetMs;
    // done is told, through context's event queue, as each comes back.
    // True if stale tiles are left that no worker could take yet: the
    // caller asks again once one is done.
    bool refreshSome(int budgetMs, const Gather& gather, QObject* context, Done done);

    int workerCount() const { return workers_; }

private:
    struct Tile {
        quint64 id;
        QRect area;
        bool superseded = false;  // marked stale again while being drawn
        bool onTop = false;       // pieces to lay over what is there
    };
    // Pieces put on top in one tile of the grid, waiting for a worker.
    struct OnTop {
        std::vector<BoardDrawing::Piece> pieces;
        QRect bounds;  // what they cover of the tile
    };
    void renderInto(const QRect& area, const Render& render);
    // over: what the pieces are drawn onto (pieces put on top), else the
    // job draws its area whole.
    void handOut(std::shared_ptr<BoardDrawing> job, QImage over, QObject* context, const Done& done);
    void ensurePool();
    void accept(quint64 epoch, quint64 id, const QImage& pixels, const Done& done);
    QRect gridTile(int column, int row) const;
    int gridColumns() const { return (size_.width() + TileSide - 1) / TileSide; }

    QImage image_;
    QSize size_;
    qreal ratio_ = 0;
    QRegion stale_;
    std::vector<Tile> drawing_;  // with the workers
    std::vector<OnTop> onTop_;   // by tile of the grid, row by row
    int onTopWaiting_ = 0;       // tiles of onTop_ with pieces
    bool onTopSmooth_ = false;
    quint64 nextTile_ = 0;
    quint64 epoch_ = 0;          // a new image: tiles of the old are dropped
    int workers_;
    std::unique_ptr<QThreadPool> pool_;
    // Answers that come back find the layer gone once the token is.
    std::shared_ptr<BoardLayer*> alive_;
};
