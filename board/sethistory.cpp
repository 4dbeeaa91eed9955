#include "sethistory.h"

SetHistory::SetHistory(QObject* parent) : QObject(parent)
{
    stack_.setUndoLimit(MaxSteps);
    connect(&stack_, &QUndoStack::indexChanged, this, &SetHistory::changed);
    connect(&stack_, &QUndoStack::cleanChanged, this, &SetHistory::changed);
}

void SetHistory::record(QUndoCommand* done)
{
    stack_.push(done);  // its first redo does nothing: the command did it
    emit changed();
}

void SetHistory::startAfresh(bool saved)
{
    stack_.clear();
    // A state never saved (a new set) has no saved state to come back to.
    if (saved)
        stack_.setClean();
    else
        stack_.resetClean();
    emit changed();
}

void SetHistory::markSaved()
{
    stack_.setClean();
}
