#pragma once
// Answers the window's dialogs from a script, and remembers what was shown,
// so tests walk through commands without clicking.

#include "userdialogs.h"

#include <QQueue>

class ScriptedDialogs : public UserDialogs {
public:
    // The next file dialog returns this full path ("" = cancelled).
    void answerFile(const QString& fullPath) { files_.enqueue(fullPath); }
    // The next message box returns this button.
    void answerMessage(QMessageBox::StandardButton button) { buttons_.enqueue(button); }

    QString chooseFile(QWidget*, const FileDialogRequest& request) override
    {
        fileRequests << request;
        return files_.isEmpty() ? QString() : files_.dequeue();
    }

    QMessageBox::StandardButton showMessage(QWidget*, const MessageRequest& request) override
    {
        messages << request;
        if (!buttons_.isEmpty())
            return buttons_.dequeue();
        return request.buttons.testFlag(QMessageBox::Ok) ? QMessageBox::Ok : QMessageBox::Cancel;
    }

    bool scriptUsedUp() const { return files_.isEmpty() && buttons_.isEmpty(); }

    QVector<FileDialogRequest> fileRequests;
    QVector<MessageRequest> messages;

private:
    QQueue<QString> files_;
    QQueue<QMessageBox::StandardButton> buttons_;
};
