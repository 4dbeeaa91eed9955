// The commands on single foreground pictures: Insert, Change and Delete.

#include "frmchessboard.h"

#include "messages.h"
#include "picturebox.h"
#include "recordtext.h"
#include "setsteps.h"

void frmChessBoard::mnuInsertFront_Click()
{
    if (records_.isFull()) {
        inform(Texts::BoardFull);
        return;
    }
    const QString frontFile = fromRecordText(records_.FrontFile());
    const PictureLoad load = loadPicture(frontFile);
    if (load.cancelled)
        return;
    if (!load.ok()) {
        inform(Texts::foregroundNotLoaded(frontFile, whyNotLoaded(load)));
        return;
    }
    const int16_t n = records_.FrontCount();
    const int16_t currentBefore = records_.CurFront();
    // On an empty board element 0 is there already and takes the picture,
    // as it does in New.
    ImageElement* element = n == 0 ? Image1(0) : createElement(n);
    element->setPicture(load.picture);
    element->move(0, 0);
    element->show();
    records_.growByOne();
    records_.setPicFile(n, records_.FrontFile());
    records_.setCurrent(n);
    StoreFrontPos(n);
    records_.countIn();
    history_.record(new InsertStep(*this, records_.FrontPos()[size_t(n)], load.picture, currentBefore));
}

void frmChessBoard::mnuLoadFront_Click()
{
    // Asked before the dialog, so nobody picks a file for nothing.
    const int16_t current = records_.CurFront();
    if (current >= records_.FrontCount()) {
        inform(Texts::NoCurrentPicture);
        return;
    }
    const QString name = AskFileName(PicFilter_, false);
    if (name.isEmpty() || !acceptPictureName(name))
        return;
    const PictureLoad load = loadPicture(name);
    if (load.cancelled)
        return;
    if (!load.ok()) {
        inform(Texts::foregroundNotLoaded(name, whyNotLoaded(load)));
        return;
    }
    ChangeStep::Shown before{Image1(current)->picture(), records_.FrontPos()[size_t(current)].PicFile,
                             records_.FrontFile()};
    records_.setFrontFile(toRecordText(name));
    Image1(current)->setPicture(load.picture);
    records_.setPicFile(current, toRecordText(name));
    records_.markModified();
    history_.record(new ChangeStep(*this, current, std::move(before),
                                   {load.picture, records_.FrontFile(), records_.FrontFile()}));
}

void frmChessBoard::mnuDelFront_Click()
{
    const int16_t n = records_.FrontCount();
    if (n < 2)
        return;
    // What undo needs to put back: the picture Delete takes (the last one
    // when CurFront names none), and the record it frames afterwards.
    DeleteStep::Removed removed;
    removed.currentBefore = records_.CurFront();
    removed.index = removed.currentBefore < n ? removed.currentBefore : int16_t(n - 1);
    removed.record = records_.FrontPos()[size_t(removed.index)];
    removed.picture = Image1(removed.index)->picture();
    if (!deleteCurrentPicture())
        return;
    removed.framedAfter = records_.CurFront();
    removed.framedBefore = records_.FrontPos()[size_t(removed.framedAfter)];
    StoreFrontPos(records_.CurFront());
    history_.record(new DeleteStep(*this, std::move(removed)));
}

bool frmChessBoard::deleteCurrentPicture()
{
    const FrontRecordSet::Removal removal = records_.removeCurrent();
    if (!removal.removed)
        return false;
    // Pictures are handed down, never loaded again, and each element takes
    // the place its new record holds, so nothing on screen moves: only the
    // removed picture disappears. Only that is repainted, and any element
    // that lands elsewhere than its picture stood.
    const ImageElement& removed = *Image1(removal.movedFrom);  // the last one when nothing moves
    const QRect removedArea = removed.isVisible() ? removed.pixelRect() : QRect();
    {
        PictureBox::QuietChange quiet(*Picture1);
        for (int i = removal.movedFrom; i < removal.lastIndex; ++i) {
            ImageElement* element = Image1(i);
            const ImageElement& next = *Image1(i + 1);
            const QRect shownThere = next.isVisible() ? next.pixelRect() : QRect();
            element->setPicture(next.picture());
            const FrontRecord& record = records_.FrontPos()[size_t(i)];
            element->move(record.Left, record.Top);
            const QRect after = element->isVisible() ? element->pixelRect() : QRect();
            if (after != shownThere) {
                Picture1->repaintArea(shownThere);
                Picture1->repaintArea(after);
            }
        }
        destroyLastElement();
    }
    Picture1->repaintArea(removedArea);
    return true;
}
