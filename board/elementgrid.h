#pragma once
// Where the board's elements lie, by square cells of the board's pixels:
// which elements a rectangle touches is found from the cells it covers, not
// by walking every element, so a repaint or a click on a board of tens of
// thousands of pictures looks at the few that are there. Kept in step with
// every move, show, hide and destruction by the picture box.

#include <QRect>

#include <cstdint>
#include <vector>

class ElementGrid {
public:
    static constexpr int CellShift = 6;  // cells of 64 x 64 pixels
    // An element over more cells than this (a large picture, a drawing
    // shown larger than any screen) is kept apart and always looked at:
    // it would cost a move thousands of cell updates.
    static constexpr qint64 MaxCellsPerElement = 64;
    // The cells lie in one block over where elements are, grown as they
    // reach past it; beyond this many cells an element is kept apart as a
    // large one instead, so elements strewn to the far corners of the
    // board's coordinates cost no more memory than this.
    static constexpr qint64 MaxBlockCells = qint64(1) << 18;
    // Once more elements than this, or an eighth of those placed, have left
    // their place since the cells were filed, the cells are dropped and
    // filed again in one pass when next asked: pictures arriving for a
    // whole crowded board would otherwise each be taken out of and put into
    // cells of thousands.
    static constexpr qint64 MinMovesBeforeRefiling = 256;

    // Element index now covers rect (empty: nowhere, as when hidden).
    void place(int index, const QRect& rect);
    // Elements count and above are gone.
    void truncate(int count);
    void clear() { truncate(0); }

    // The elements whose rectangle intersects area, in ascending order.
    std::vector<int> in(const QRect& area) const;
    // Whether the cells are filed now (false: they are filed when next asked).
    bool isFiled() const { return filed_; }
    // The rectangle element index was placed at (empty when nowhere).
    QRect rectOf(int index) const;
    int size() const { return int(rects_.size()); }

    // The cell a board pixel lies in, and a cell's key.
    static int cellOf(int pixel) { return pixel >> CellShift; }
    static quint64 key(int cellX, int cellY) { return (quint64(quint32(cellX)) << 32) | quint32(cellY); }

private:
    struct CellSpan {
        int x0, y0, x1, y1;  // inclusive
        qint64 count() const { return qint64(x1 - x0 + 1) * (y1 - y0 + 1); }
        bool holds(int x, int y) const { return x >= x0 && x <= x1 && y >= y0 && y <= y1; }
    };
    static CellSpan spanOf(const QRect& rect);
    static bool isLarge(const QRect& rect);
    template <typename Visit>
    static void forEachCell(const CellSpan& span, Visit&& visit)
    {
        for (int y = span.y0; y <= span.y1; ++y)
            for (int x = span.x0; x <= span.x1; ++x)
                visit(x, y);
    }
    // The cell's list, or null outside the block.
    std::vector<int>* cellAt(int x, int y) const;
    // Grows the block over span; false if it would pass MaxBlockCells.
    bool cover(const CellSpan& span) const;
    void insert(int index, const QRect& rect) const;
    void remove(int index, const QRect& rect);
    void addTo(int x, int y, int index) const;
    void dropFrom(int x, int y, int index);
    void refile() const;

    std::vector<QRect> rects_;                    // by index
    // The cells are an index over rects_, filed again from it when asked
    // after many moves: a block of blockWidth_ x blockHeight_ cells from
    // cell (blockX_, blockY_), row by row.
    mutable std::vector<std::vector<int>> cells_;  // each sorted by index
    mutable int blockX_ = 0, blockY_ = 0, blockWidth_ = 0, blockHeight_ = 0;
    mutable std::vector<int> apart_;              // not large, but past the block's bound
    mutable std::vector<int> large_;              // over MaxCellsPerElement cells
    mutable bool filed_ = true;
    mutable qint64 moves_ = 0;                    // elements that left a place since filing
    int placed_ = 0;                              // elements with a non-empty rectangle
};
