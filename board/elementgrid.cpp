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
    if (before == rect)
        return;
    if (!before.isEmpty())
        remove(index, before);
    rects_[size_t(index)] = rect.isEmpty() ? QRect() : rect;
    if (!rect.isEmpty())
        insert(index, rect);
}

void ElementGrid::truncate(int count)
{
    for (int i = int(rects_.size()) - 1; i >= std::max(count, 0); --i) {
        if (!rects_[size_t(i)].isEmpty())
            remove(i, rects_[size_t(i)]);
    }
    rects_.resize(size_t(std::clamp(count, 0, int(rects_.size()))));
}

QRect ElementGrid::rectOf(int index) const
{
    return index >= 0 && size_t(index) < rects_.size() ? rects_[size_t(index)] : QRect();
}

void ElementGrid::insert(int index, const QRect& rect)
{
    ++placed_;
    const CellSpan span = spanOf(rect);
    if (span.count() > MaxCellsPerElement) {
        large_.push_back(index);
        return;
    }
    for (int y = span.y0; y <= span.y1; ++y)
        for (int x = span.x0; x <= span.x1; ++x)
            cells_[key(x, y)].push_back(index);
}

void ElementGrid::remove(int index, const QRect& rect)
{
    --placed_;
    const auto drop = [index](std::vector<int>& list) {
        // Order within a cell doesn't matter: the last one fills the gap.
        const auto at = std::find(list.begin(), list.end(), index);
        if (at == list.end())
            return;
        *at = list.back();
        list.pop_back();
    };
    const CellSpan span = spanOf(rect);
    if (span.count() > MaxCellsPerElement) {
        drop(large_);
        return;
    }
    for (int y = span.y0; y <= span.y1; ++y) {
        for (int x = span.x0; x <= span.x1; ++x) {
            const auto cell = cells_.find(key(x, y));
            if (cell == cells_.end())
                continue;
            drop(*cell);
            if (cell->empty())
                cells_.erase(cell);
        }
    }
}

std::vector<int> ElementGrid::in(const QRect& area) const
{
    std::vector<int> found;
    if (area.isEmpty() || placed_ == 0)
        return found;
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
            if (found.size() > size_t(placed_) / 2)
                return scanAll();
        }
    }
    found.insert(found.end(), large_.begin(), large_.end());
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    std::erase_if(found, [&](int i) { return !rects_[size_t(i)].intersects(area); });
    return found;
}
