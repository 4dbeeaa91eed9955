#pragma once
// One paint of an area of the board, gathered on the window's thread and
// drawn on any: the background and the pictures that show there, in
// creation order, each holding the picture it shows. The board
// may change on while a worker draws it; what it draws is the board as it
// was gathered.

#include "picture.h"

#include <QBrush>
#include <QImage>
#include <QRect>

#include <vector>

class QPainter;

struct BoardDrawing {
    struct Piece {
        // Held, not copied: a copy of its image would cost a look at each
        // image's own data, tens of thousands of times for a large board.
        Picture picture;
        QRect rect;      // in the widget's pixels, at the zoom
        bool opaque;     // no transparent pixels
        bool atOwnSize;  // drawn unscaled
    };

    QRect area;          // the widget's pixels drawn
    QBrush fill;         // under the background
    QImage background;
    QRect backgroundRect;
    std::vector<Piece> pieces;
    bool anyOpaque = false;
    bool smooth = false;  // zoomed out: pixels are blended
    bool onTop = false;   // the pieces alone, over what is there already
    bool framed = false;
    QRectF frame;         // the selection frame's line, centred
    int frameLine = 0;

    // Draws area whole onto painter.
    void draw(QPainter& painter) const;

    // Opaque pictures hide what is under them: a crowded area is drawn in
    // blocks this size, each from the topmost one covering it.
    static constexpr int OpaqueBlock = 32;

private:
    void drawLayers(QPainter& painter, const QRect& block) const;
};
