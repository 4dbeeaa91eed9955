/*
 * Undoes and redoes the picture edits by handing stored state back to SetEditing. The constructors
 * only keep values and set a text, since the edit has already happened. Steps name pictures by
 * index or as the last one, so they must run in the stack's order to reach the right picture.
 */
#include "setsteps.h"

#include "messages.h"

PlaceStep::PlaceStep(SetEditing& editing, By by, int16_t index, const FrontRecord& before, const FrontRecord& after)
    : editing_(editing), by_(by), index_(index), before_(before), after_(after)
{
    setText(by == By::Drag ? Texts::StepDrag : Texts::StepKeys);
}

void PlaceStep::undo()
{
    editing_.placePicture(index_, before_);
}

void PlaceStep::redo()
{
    // done_ starts true, so the redo that push makes is skipped and clears it; the second redo
    // finds false and places the picture.
    if (!std::exchange(done_, false))
        editing_.placePicture(index_, after_);
}

int PlaceStep::id() const
{
    // Only moves by keys merge; a drag is a step of its own.
    return by_ == By::Keys ? 1 : -1;
}

bool PlaceStep::mergeWith(const QUndoCommand* other)
{
    // QUndoStack offers only commands with an equal id other than -1, which among these steps
    // means a PlaceStep by keys.
    const auto* next = static_cast<const PlaceStep*>(other);
    if (next->index_ != index_)
        return false;
    // before_ stays, so moves from A to B and from B to C undo straight to A.
    after_ = next->after_;
    return true;
}

InsertStep::InsertStep(SetEditing& editing, const FrontRecord& record, const Picture& picture, int16_t currentBefore)
    : editing_(editing), record_(record), picture_(picture), currentBefore_(currentBefore)
{
    setText(Texts::StepInsert);
}

void InsertStep::undo()
{
    editing_.dropLastPicture(currentBefore_);
}

void InsertStep::redo()
{
    if (!std::exchange(done_, false))
        editing_.appendPicture(record_, picture_);
}

ChangeStep::ChangeStep(SetEditing& editing, int16_t index, Shown before, Shown after)
    : editing_(editing), index_(index), before_(std::move(before)), after_(std::move(after))
{
    setText(Texts::StepChange);
}

void ChangeStep::undo()
{
    editing_.showPicture(index_, before_.picture, before_.picFile, before_.frontFile);
}

void ChangeStep::redo()
{
    if (!std::exchange(done_, false))
        editing_.showPicture(index_, after_.picture, after_.picFile, after_.frontFile);
}

DeleteStep::DeleteStep(SetEditing& editing, Removed removed) : editing_(editing), removed_(std::move(removed))
{
    setText(Texts::StepDelete);
}

void DeleteStep::undo()
{
    editing_.putPictureBack(removed_.index, removed_.record, removed_.picture, removed_.framedAfter,
                            removed_.framedBefore, removed_.currentBefore);
}

void DeleteStep::redo()
{
    if (!std::exchange(done_, false))
        editing_.deletePicture(removed_.currentBefore);
}
