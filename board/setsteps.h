#pragma once
// The changes to a position set that can be taken back, one step each:
// a drag or a run of arrow-key moves of one picture, Insert, Change and
// Delete. A step is recorded after its command has carried it out, so its
// first redo does nothing; later undos and redos go through SetEditing,
// which the window implements on its records and elements together.

#include "frontrecord.h"
#include "picture.h"

#include <QUndoCommand>
#include <cstdint>
#include <string>

class SetEditing {
public:
    virtual ~SetEditing() = default;
    // Picture index takes the record's place and size; it becomes current
    // and framed.
    virtual void placePicture(int16_t index, const FrontRecord& geometry) = 0;
    // A picture with its record appended at the end, current and framed.
    virtual void appendPicture(const FrontRecord& record, const Picture& picture) = 0;
    // The last picture taken off; current becomes current, framed when it
    // names a picture.
    virtual void dropLastPicture(int16_t current) = 0;
    // Picture index shows picture and names picFile; frontFile becomes the
    // name chosen last.
    virtual void showPicture(int16_t index, const Picture& picture, const std::string& picFile,
                             const std::string& frontFile) = 0;
    // Delete with current as CurFront, exactly as the command does it.
    virtual void deletePicture(int16_t current) = 0;
    // Delete taken back: record and picture at index again, the record the
    // delete framed as it was before, current as before.
    virtual void putPictureBack(int16_t index, const FrontRecord& record, const Picture& picture,
                                int16_t framedAfter, const FrontRecord& framedBefore, int16_t current) = 0;
};

// A picture moved by the mouse or the keyboard. Arrow-key moves of the
// same picture, one after another, are one step.
class PlaceStep : public QUndoCommand {
public:
    enum class By { Drag, Keys };
    PlaceStep(SetEditing& editing, By by, int16_t index, const FrontRecord& before, const FrontRecord& after);
    void undo() override;
    void redo() override;
    int id() const override;
    bool mergeWith(const QUndoCommand* other) override;

private:
    SetEditing& editing_;
    By by_;
    int16_t index_;
    FrontRecord before_;
    FrontRecord after_;
    bool done_ = true;
};

class InsertStep : public QUndoCommand {
public:
    InsertStep(SetEditing& editing, const FrontRecord& record, const Picture& picture, int16_t currentBefore);
    void undo() override;
    void redo() override;

private:
    SetEditing& editing_;
    FrontRecord record_;
    Picture picture_;
    int16_t currentBefore_;
    bool done_ = true;
};

class ChangeStep : public QUndoCommand {
public:
    struct Shown {
        Picture picture;
        std::string picFile;
        std::string frontFile;
    };
    ChangeStep(SetEditing& editing, int16_t index, Shown before, Shown after);
    void undo() override;
    void redo() override;

private:
    SetEditing& editing_;
    int16_t index_;
    Shown before_;
    Shown after_;
    bool done_ = true;
};

class DeleteStep : public QUndoCommand {
public:
    struct Removed {
        int16_t index = 0;           // where the picture stood
        FrontRecord record;
        Picture picture;
        int16_t currentBefore = 0;   // CurFront when Delete was chosen
        int16_t framedAfter = 0;     // the picture Delete framed after
        FrontRecord framedBefore;    // its record before Delete stored it
    };
    DeleteStep(SetEditing& editing, Removed removed);
    void undo() override;
    void redo() override;

private:
    SetEditing& editing_;
    Removed removed_;
    bool done_ = true;
};
