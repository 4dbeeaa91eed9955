#pragma once
// Frees what a long command leaves behind on a pool thread instead of the
// window's: the tables of a load of tens of thousands of pictures are as
// many small blocks, and freeing them one by one would hold the window for
// tens of milliseconds just when the board is to be shown. Only for values
// no other thread touches meanwhile; implicitly shared ones (QString,
// QList) may still be shared, their counts are atomic.

#include <QThreadPool>

#include <memory>
#include <tuple>
#include <utility>

template <typename... Values>
void freeOffThread(Values... values)
{
    auto held = std::make_shared<std::tuple<Values...>>(std::move(values)...);
    // Moved out in the task, so that whichever copy of the task goes last,
    // the contents go on the pool thread.
    QThreadPool::globalInstance()->start([held] { [[maybe_unused]] auto mine = std::move(*held); });
}
