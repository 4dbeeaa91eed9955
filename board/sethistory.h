#pragma once
// The undo history of the position set: the steps done since the set was
// started, opened or its background chosen, and which state was saved
// last, so the unsaved-changes flag can follow undo and redo.

#include <QObject>
#include <QString>
#include <QUndoStack>

class SetHistory : public QObject {
    Q_OBJECT
public:
    // Steps kept; older ones are forgotten (each may hold a picture).
    static constexpr int MaxSteps = 500;

    explicit SetHistory(QObject* parent = nullptr);

    // A step its command has already carried out; the history owns it.
    void record(QUndoCommand* done);
    // A fresh history; saved tells whether the state now is the one on disk.
    void startAfresh(bool saved);
    // The state now is the one on disk.
    void markSaved();

    bool canUndo() const { return stack_.canUndo(); }
    bool canRedo() const { return stack_.canRedo(); }
    QString undoText() const { return stack_.undoText(); }
    QString redoText() const { return stack_.redoText(); }
    void undo() { stack_.undo(); }
    void redo() { stack_.redo(); }
    // The state now is the one saved or opened last.
    bool atSavedState() const { return stack_.isClean(); }

signals:
    // After every change of what can be undone or redone.
    void changed();

private:
    QUndoStack stack_;
};
