#pragma once
// What the picture box shows, kept as pixels: a paint copies from it, and
// only the places that changed are drawn again. Tens of thousands of
// pictures placed in one go are drawn into it a tile at a time, between
// turns of the event loop, so neither the load nor a later full repaint
// (a window uncovered, a picture of the window) holds up the window for
// long. Areas are in the widget's pixels; the layer holds device pixels.

#include <QImage>
#include <QList>
#include <QRegion>

#include <functional>

class QPainter;

class BoardLayer {
public:
    // Draws area (the widget's pixels) whole onto painter, clipped to it.
    using Render = std::function<void(QPainter& painter, const QRect& area)>;

    // Beyond this many device pixels a board is painted straight onto the
    // screen, as the memory would be more than the drawing saves.
    static constexpr qint64 MaxPixels = 4LL * 1024 * 1024;
    // The pieces stale areas are drawn again in, between turns of the loop.
    static constexpr int TileSide = 256;

    // Fits the layer to the widget's size and pixel ratio; anything new
    // makes it stale whole. False when it is too large to keep: the caller
    // then paints straight through.
    bool fit(QSize size, qreal devicePixelRatio);
    bool isKept() const { return !image_.isNull(); }

    void markStale(const QRect& area);
    void markAllStale();
    bool hasStale() const { return !stale_.isEmpty(); }

    // Brings the stale part of area up to date, then copies area onto
    // painter.
    void paint(QPainter& painter, const QRect& area, const Render& render);
    // Draws stale tiles again until about budgetMs have gone; returns the
    // areas now up to date, for the screen to copy.
    QList<QRect> refreshSome(int budgetMs, const Render& render);

private:
    void renderInto(const QRect& area, const Render& render);

    QImage image_;
    QSize size_;
    qreal ratio_ = 0;
    QRegion stale_;
};
