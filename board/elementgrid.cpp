#include "elementgrid.h"

#include <algorithm>

ElementGrid::CellSpan ElementGrid::spanOf(const QRect& rect)
{
    return CellSpan{cellOf(rect.left()), cellOf(rect.top()), cellOf(rect.right()), cellOf(rect.bottom())};
}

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
    placed_ += (after.isEmpty() ? 0 : 1) - (before.isEmpty() ? 0 : 1);
    if (!filed_)
        return;
    if (!before.isEmpty() && ++moves_ > std::max(MinMovesBeforeRefiling, qint64(placed_) / 8)) {
        cells_.clear();
        large_.clear();
        filed_ = false;
        return;
    }
    if (!before.isEmpty() && !after.isEmpty() && !isLarge(before) && !isLarge(after)) {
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
    for (auto cell = cells_.begin(); cell != cells_.end();) {
        cell->erase(std::lower_bound(cell->begin(), cell->end(), count), cell->end());
        cell = cell->empty() ? cells_.erase(cell) : std::next(cell);
    }
    std::erase_if(large_, [count](int i) { return i >= count; });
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

void ElementGrid::addTo(int x, int y, int index) const
{
    std::vector<int>& cell = cells_[key(x, y)];
    // Elements mostly come at the end: appended without a search.
    if (cell.empty() || cell.back() < index)
        cell.push_back(index);
    else
        cell.insert(std::lower_bound(cell.begin(), cell.end(), index), index);
}

void ElementGrid::dropFrom(int x, int y, int index)
{
    const auto cell = cells_.find(key(x, y));
    if (cell == cells_.end())
        return;
    const auto at = std::lower_bound(cell->begin(), cell->end(), index);
    if (at != cell->end() && *at == index)
        cell->erase(at);
    if (cell->empty())
        cells_.erase(cell);
}

void ElementGrid::insert(int index, const QRect& rect) const
{
    if (isLarge(rect)) {
        large_.push_back(index);
        return;
    }
    forEachCell(spanOf(rect), [&](int x, int y) { addTo(x, y, index); });
}

void ElementGrid::remove(int index, const QRect& rect)
{
    if (isLarge(rect)) {
        std::erase(large_, index);
        return;
    }
    forEachCell(spanOf(rect), [&](int x, int y) { dropFrom(x, y, index); });
}

void ElementGrid::refile() const
{
    // In ascending order, so each cell is sorted as it fills.
    for (size_t i = 0; i < rects_.size(); ++i) {
        if (!rects_[i].isEmpty())
            insert(int(i), rects_[i]);
    }
    filed_ = true;
    moves_ = 0;
}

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
    // An area over more cells than hold anything, or whose cells hold about
    // every element, is answered faster by one pass over all of them.
    const CellSpan span = spanOf(area);
    if (span.count() > qint64(cells_.size()))
        return scanAll();
    for (int y = span.y0; y <= span.y1; ++y) {
        for (int x = span.x0; x <= span.x1; ++x) {
            const auto cell = cells_.constFind(key(x, y));
            if (cell == cells_.constEnd())
                continue;
            found.insert(found.end(), cell->begin(), cell->end());
            // Sorting this many costs more than testing every rectangle.
            if (found.size() > size_t(placed_) / 16)
                return scanAll();
        }
    }
    found.insert(found.end(), large_.begin(), large_.end());
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    std::erase_if(found, [&](int i) { return !rects_[size_t(i)].intersects(area); });
    return found;
}
