#pragma once
// The files named on the command line, handed to the window's commands as
// if the user had chosen them in the file dialogs: the commands run as they
// always do, with the same messages and the same state after.

#include "userdialogs.h"

#include <QQueue>

class frmChessBoard;

class GivenFiles : public UserDialogs {
public:
    // Dialogs and message boxes beyond the given names go to shown.
    explicit GivenFiles(UserDialogs& shown) : shown_(shown) {}

    // The background command with background, then Open with positions
    // when it is given; both full paths.
    void run(frmChessBoard& window, const QString& background, const QString& positions);

    QString chooseFile(QWidget* owner, const FileDialogRequest& request) override;
    QMessageBox::StandardButton showMessage(QWidget* owner, const MessageRequest& request) override;

private:
    UserDialogs& shown_;
    QQueue<QString> answers_;
};
