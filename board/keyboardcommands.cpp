// The keyboard on the board: Tab picks the next picture, the arrows move
// the current one.

#include "frmchessboard.h"

#include "boardview.h"
#include "picturebox.h"

#include <QShortcut>

#include <functional>
#include <tuple>

void frmChessBoard::buildKeys()
{
    // Window shortcuts, so the scroll area's own arrow keys and the focus
    // chain's Tab don't take them first.
    auto key = [this](QKeySequence sequence, std::function<void()> act) {
        auto* shortcut = new QShortcut(sequence, this);
        shortcut->setContext(Qt::WindowShortcut);
        shortcut->setAutoRepeat(true);
        connect(shortcut, &QShortcut::activated, this, std::move(act));
    };
    key(QKeySequence(Qt::Key_Tab), [this] { selectNextPicture(true); });
    key(QKeySequence(Qt::Key_Backtab), [this] { selectNextPicture(false); });
    // Shift+Tab can arrive as Backtab with or without the Shift modifier, so both forms are bound.
    key(QKeySequence(Qt::SHIFT | Qt::Key_Backtab), [this] { selectNextPicture(false); });
    for (const auto& [arrow, dx, dy] : {std::tuple{Qt::Key_Left, -1, 0}, std::tuple{Qt::Key_Right, 1, 0},
                                        std::tuple{Qt::Key_Up, 0, -1}, std::tuple{Qt::Key_Down, 0, 1}}) {
        // The steps are copied by init captures: a C++17 lambda can't capture structured bindings
        // by name, and the loop's are gone when the key is pressed.
        key(QKeySequence(arrow), [this, dx = dx, dy = dy] { nudgeCurrentPicture(dx, dy); });
        key(QKeySequence(Qt::SHIFT | arrow), [this, dx = dx, dy = dy] { nudgeCurrentPicture(10 * dx, 10 * dy); });
    }
}

void frmChessBoard::selectNextPicture(bool forward)
{
    const int16_t n = records_.FrontCount();
    if (n == 0 || !mnuEditIcon->isVisible())
        return;
    const int16_t current = records_.CurFront();
    // An index at or past the count means no picture is current, so Tab starts at the first and
    // Backtab at the last. With 5 pictures, forward from 4 gives 5 % 5 = 0 and back from 0 gives 4
    // % 5 = 4; adding n - 1 instead of subtracting 1 keeps the remainder from going negative.
    int16_t next;
    if (current >= n)
        next = forward ? 0 : int16_t(n - 1);
    else
        next = int16_t((current + (forward ? 1 : n - 1)) % n);
    records_.setCurrent(next);
    ImageElement& element = *Image1(next);
    frameElement(element);
    boardView_->showArea(element.pixelRect());
}

void frmChessBoard::nudgeCurrentPicture(int dx, int dy)
{
    const int16_t current = records_.CurFront();
    if (current >= records_.FrontCount() || !mnuEditIcon->isVisible())
        return;
    ImageElement& element = *Image1(current);
    // Copied before the move, because the same slot is read again after StoreFrontPos() for the
    // other end of the history step.
    const FrontRecord before = records_.FrontPos()[size_t(current)];
    // Whole pixels of the board, whatever the zoom.
    element.move(element.Left() + float(dx * scale_.twipsPerPixelX()),
                 element.Top() + float(dy * scale_.twipsPerPixelY()));
    StoreFrontPos(current);
    history_.record(new PlaceStep(*this, PlaceStep::By::Keys, current, before, records_.FrontPos()[size_t(current)]));
    // move() has already recomputed pixelRect(), so this is the new place, not the old one.
    boardView_->showArea(element.pixelRect());
}
