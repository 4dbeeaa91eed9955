/*
 * Finds the elements whose rectangles meet an area, by filing element indices under the cells
 * their rectangles touch. rects_ is the authority; the cells, large_ and apart_ are an index
 * derived from it. place() and truncate() keep that index current, but after many moves place()
 * drops it and the next in() rebuilds it through refile(). Elements over too many cells go to
 * large_, and those the block of cells can't stretch to go to apart_. in() is const yet may
 * rebuild the index, so concurrent queries need a lock outside.
 */
#include "elementgrid.h"

#include <algorithm>

// QRect's right() and bottom() are the last pixels inside, so both ends of the span are inclusive.
ElementGrid::CellSpan ElementGrid::spanOf(const QRect& rect)
{
    return CellSpan{cellOf(rect.left()), cellOf(rect.top()), cellOf(rect.right()), cellOf(rect.bottom())};
}

// An empty rectangle takes the element out of searches but leaves its index in place.
void ElementGrid::place(int index, const QRect& rect)
{
    if (index < 0)
        return;
    if (size_t(index) >= rects_.size())
        rects_.resize(size_t(index) + 1);
    const QRect before = rects_[size_t(index)];
    const QRect after = rect.isEmpty() ? QRect() : rect;
    if (before == after)
        return;
    rects_[size_t(index)] = after;
    // Adds 1 for an element that appears, subtracts 1 for one that vanishes, and changes nothing
    // for a move.
    placed_ += (after.isEmpty() ? 0 : 1) - (before.isEmpty() ? 0 : 1);
    // While unfiled, rects_ and placed_ are enough, because refile() reads everything from them.
    if (!filed_)
        return;
    // First placements don't count as moves. With 8000 placed, at least 1000 moves are filed one
    // by one before the index is dropped.
    if (!before.isEmpty() && ++moves_ > std::max(MinMovesBeforeRefiling, qint64(placed_) / 8)) {
        for (std::vector<int>& cell : cells_)
            cell.clear();
        large_.clear();
        apart_.clear();
        filed_ = false;
        return;
    }
    // cover() may enlarge the block, so it comes after the cheap tests. An element in apart_ has
    // no cells to update and takes the remove-and-insert path.
    if (!before.isEmpty() && !after.isEmpty() && !isLarge(before) && !isLarge(after) && cover(spanOf(after))
        && !std::binary_search(apart_.begin(), apart_.end(), index)) {
        // Only the cells the element leaves or reaches change: a picture
        // arriving for an element placed already mostly covers its cells.
        const CellSpan from = spanOf(before);
        const CellSpan to = spanOf(after);
        forEachCell(from, [&](int x, int y) {
            if (!to.holds(x, y))
                dropFrom(x, y, index);
        });
        forEachCell(to, [&](int x, int y) {
            if (!from.holds(x, y))
                addTo(x, y, index);
        });
        return;
    }
    // Removal needs the old rectangle, since that decided where the element was filed.
    if (!before.isEmpty())
        remove(index, before);
    if (!after.isEmpty())
        insert(index, after);
}

void ElementGrid::truncate(int count)
{
    count = std::max(count, 0);
    if (size_t(count) >= rects_.size())
        return;
    // Cells are sorted: each loses its tail at once (none while unfiled).
    for (std::vector<int>& cell : cells_) {
        if (!cell.empty() && cell.back() >= count)
            cell.erase(std::lower_bound(cell.begin(), cell.end(), count), cell.end());
    }
    // large_ is unsorted and must be searched throughout; apart_ is sorted and can be cut at one
    // point.
    std::erase_if(large_, [count](int i) { return i >= count; });
    apart_.erase(std::lower_bound(apart_.begin(), apart_.end(), count), apart_.end());
    for (size_t i = size_t(count); i < rects_.size(); ++i)
        placed_ -= rects_[i].isEmpty() ? 0 : 1;
    rects_.resize(size_t(count));
}

QRect ElementGrid::rectOf(int index) const
{
    return index >= 0 && size_t(index) < rects_.size() ? rects_[size_t(index)] : QRect();
}

bool ElementGrid::isLarge(const QRect& rect)
{
    return spanOf(rect).count() > MaxCellsPerElement;
}

std::vector<int>* ElementGrid::cellAt(int x, int y) const
{
    x -= blockX_;
    y -= blockY_;
    if (x < 0 || y < 0 || x >= blockWidth_ || y >= blockHeight_)
        return nullptr;
    return &cells_[size_t(y) * size_t(blockWidth_) + size_t(x)];
}

// Makes the block include the span, or returns false and leaves it unchanged when that would
// exceed MaxBlockCells. A block 20 cells wide from 0, asked for cell 22, gets max(20 / 2, 8) = 10
// spare and ends at 32; its left side stays.
bool ElementGrid::cover(const CellSpan& span) const
{
    if (blockWidth_ > 0 && span.x0 >= blockX_ && span.y0 >= blockY_ && span.x1 < blockX_ + blockWidth_
        && span.y1 < blockY_ + blockHeight_)
        return true;
    // Grown with room to spare on the sides it grows, so a board filling
    // outwards regrows a few times, not once per element; without the room
    // if only that way it fits.
    const bool empty = blockWidth_ == 0;
    const qint64 left = empty ? span.x0 : blockX_, top = empty ? span.y0 : blockY_;
    const qint64 right = empty ? span.x1 : blockX_ + blockWidth_ - 1, bottom = empty ? span.y1 : blockY_ + blockHeight_ - 1;
    const qint64 spareX = empty ? 0 : std::max(blockWidth_ / 2, 8), spareY = empty ? 0 : std::max(blockHeight_ / 2, 8);
    qint64 x0 = span.x0 < left ? span.x0 - spareX : left, y0 = span.y0 < top ? span.y0 - spareY : top;
    qint64 x1 = span.x1 > right ? span.x1 + spareX : right, y1 = span.y1 > bottom ? span.y1 + spareY : bottom;
    if ((x1 - x0 + 1) * (y1 - y0 + 1) > MaxBlockCells) {
        x0 = std::min<qint64>(span.x0, left);
        y0 = std::min<qint64>(span.y0, top);
        x1 = std::max<qint64>(span.x1, right);
        y1 = std::max<qint64>(span.y1, bottom);
        if ((x1 - x0 + 1) * (y1 - y0 + 1) > MaxBlockCells)
            return false;
    }
    std::vector<std::vector<int>> grown(size_t((x1 - x0 + 1) * (y1 - y0 + 1)));
    const int width = int(x1 - x0 + 1);
    // Cells keep their absolute coordinates; only their offset within the array changes.
    for (int y = 0; y < blockHeight_; ++y)
        for (int x = 0; x < blockWidth_; ++x)
            grown[size_t(blockY_ + y - y0) * size_t(width) + size_t(blockX_ + x - x0)] =
                std::move(cells_[size_t(y) * size_t(blockWidth_) + size_t(x)]);
    cells_ = std::move(grown);
    blockX_ = int(x0);
    blockY_ = int(y0);
    blockWidth_ = width;
    blockHeight_ = int(y1 - y0 + 1);
    return true;
}

// The cell must lie in the block, so callers run cover() first. The index must not be in the cell
// yet, as no duplicate check is made.
void ElementGrid::addTo(int x, int y, int index) const
{
    std::vector<int>& cell = *cellAt(x, y);
    // Elements mostly come at the end: appended without a search.
    if (cell.empty() || cell.back() < index)
        cell.push_back(index);
    else
        cell.insert(std::lower_bound(cell.begin(), cell.end(), index), index);
}

void ElementGrid::dropFrom(int x, int y, int index)
{
    std::vector<int>* cell = cellAt(x, y);
    if (!cell)
        return;
    const auto at = std::lower_bound(cell->begin(), cell->end(), index);
    if (at != cell->end() && *at == index)
        cell->erase(at);
}

void ElementGrid::insert(int index, const QRect& rect) const
{
    if (isLarge(rect)) {
        large_.push_back(index);
        return;
    }
    const CellSpan span = spanOf(rect);
    if (!cover(span)) {
        apart_.insert(std::lower_bound(apart_.begin(), apart_.end(), index), index);
        return;
    }
    forEachCell(span, [&](int x, int y) { addTo(x, y, index); });
}

// Looks in the same places insert() chooses from. apart_ is searched rather than asking cover(),
// because the block may have grown since the element was put there.
void ElementGrid::remove(int index, const QRect& rect)
{
    if (isLarge(rect)) {
        std::erase(large_, index);
        return;
    }
    if (const auto at = std::lower_bound(apart_.begin(), apart_.end(), index); at != apart_.end() && *at == index) {
        apart_.erase(at);
        return;
    }
    forEachCell(spanOf(rect), [&](int x, int y) { dropFrom(x, y, index); });
}

// Expects the cells, large_ and apart_ to be empty, or elements would be filed twice.
void ElementGrid::refile() const
{
    // The block is made large enough for all at once, then filled in
    // ascending order, so each cell is sorted as it fills.
    CellSpan all{0, 0, -1, -1};
    for (const QRect& rect : rects_) {
        if (rect.isEmpty() || isLarge(rect))
            continue;
        const CellSpan span = spanOf(rect);
        all = all.x1 < all.x0 ? span
                              : CellSpan{std::min(all.x0, span.x0), std::min(all.y0, span.y0),
                                         std::max(all.x1, span.x1), std::max(all.y1, span.y1)};
    }
    // A failure here is harmless: insert() tries again for each element and puts those that don't
    // fit into apart_.
    if (all.x0 <= all.x1)
        cover(all);
    for (size_t i = 0; i < rects_.size(); ++i) {
        if (!rects_[i].isEmpty())
            insert(int(i), rects_[i]);
    }
    filed_ = true;
    moves_ = 0;
}

// Returns the indices in ascending order without duplicates.
std::vector<int> ElementGrid::in(const QRect& area) const
{
    std::vector<int> found;
    if (area.isEmpty() || placed_ == 0)
        return found;
    if (!filed_)
        refile();
    const auto scanAll = [&] {
        found.clear();
        for (size_t i = 0; i < rects_.size(); ++i) {
            if (rects_[i].intersects(area))
                found.push_back(int(i));
        }
        return found;
    };
    // An area over more cells than there are elements, or whose cells hold
    // about every element, is answered faster by one pass over all of them.
    CellSpan span = spanOf(area);
    // Clipping to the block keeps cellAt() from returning null below. With no block yet, x1 falls
    // below x0 and the loops don't run.
    span.x0 = std::max(span.x0, blockX_);
    span.y0 = std::max(span.y0, blockY_);
    span.x1 = std::min(span.x1, blockX_ + blockWidth_ - 1);
    span.y1 = std::min(span.y1, blockY_ + blockHeight_ - 1);
    if (span.x0 <= span.x1 && span.y0 <= span.y1 && span.count() > qint64(placed_))
        return scanAll();
    for (int y = span.y0; y <= span.y1; ++y) {
        for (int x = span.x0; x <= span.x1; ++x) {
            const std::vector<int>& cell = *cellAt(x, y);
            found.insert(found.end(), cell.begin(), cell.end());
            // Sorting this many costs more than testing every rectangle.
            if (found.size() > size_t(placed_) / 16)
                return scanAll();
        }
    }
    // These have no cells, so they are candidates for whatever area is asked.
    found.insert(found.end(), large_.begin(), large_.end());
    found.insert(found.end(), apart_.begin(), apart_.end());
    // An element turns up once per cell it shares with the area, and unique() needs equal indices
    // side by side.
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    // Sharing a cell doesn't mean touching the area, so the rectangles decide.
    std::erase_if(found, [&](int i) { return !rects_[size_t(i)].intersects(area); });
    return found;
}
