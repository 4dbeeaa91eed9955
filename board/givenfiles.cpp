#include "givenfiles.h"

#include "frmchessboard.h"

void GivenFiles::run(frmChessBoard& window, const QString& background, const QString& positions)
{
    answers_.enqueue(background);
    window.mnuEditPos_Click();
    // A load the user cancelled, or a window closed meanwhile, ends here:
    // nothing more runs on the user's behalf.
    if (!positions.isEmpty() && !window.lastWaitStopped() && !window.isClosing()) {
        answers_.enqueue(positions);
        window.munOpenPos_Click();
    }
    // A command that ended before its dialog (a question answered with
    // Cancel) must not leave its name for the user's next dialog.
    answers_.clear();
}

QString GivenFiles::chooseFile(QWidget* owner, const FileDialogRequest& request)
{
    if (!answers_.isEmpty())
        return answers_.dequeue();
    return shown_.chooseFile(owner, request);
}

QMessageBox::StandardButton GivenFiles::showMessage(QWidget* owner, const MessageRequest& request)
{
    return shown_.showMessage(owner, request);
}
