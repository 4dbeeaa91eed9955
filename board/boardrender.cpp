#include "boardrender.h"

#include "boardpicture.h"
#include "commandline.h"
#include "frmchessboard.h"
#include "messages.h"
#include "userdialogs.h"

#include <QQueue>
#include <cstdio>

namespace {

void tell(const QString& text)
{
    std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
    std::fflush(stderr);
}

// The file dialogs answer with the names given, in turn; a message is told
// on standard error, and a question gets Cancel, as a box closed unanswered.
class TellingDialogs : public UserDialogs {
public:
    void answer(const QString& name) { answers_.enqueue(name); }
    int told() const { return told_; }

    QString chooseFile(QWidget*, const FileDialogRequest&) override
    {
        return answers_.isEmpty() ? QString() : answers_.dequeue();
    }
    QMessageBox::StandardButton showMessage(QWidget*, const MessageRequest& request) override
    {
        tell(request.text);
        ++told_;
        return request.buttons.testFlag(QMessageBox::Ok) ? QMessageBox::Ok : QMessageBox::Cancel;
    }

private:
    QQueue<QString> answers_;
    int told_ = 0;
};

bool showsPlaceholder(const frmChessBoard& window)
{
    for (int i = 0; i < window.ImageCount(); ++i) {
        if (window.Image1(i)->picture().isPlaceholder())
            return true;
    }
    return false;
}

}  // namespace

namespace BoardRender {

int run(const QString& background, const QString& positions, const QString& output)
{
    using Status = CommandLine::RenderStatus;
    TellingDialogs dialogs;
    frmChessBoard::Environment environment;
    environment.dialogs = &dialogs;
    frmChessBoard window(environment);  // never shown

    dialogs.answer(background);
    window.mnuEditPos_Click();
    if (window.Picture1->picture().isEmpty()) {
        tell(Texts::renderNotWritten(output));
        return Status::BackgroundFailed;
    }

    // Open tells at most two things: that the file could not be read (or
    // only in part), and which pictures show the placeholder. Whatever it
    // told beyond the placeholders is about the file.
    const int toldBefore = dialogs.told();
    dialogs.answer(positions);
    window.munOpenPos_Click();
    const bool placeholders = showsPlaceholder(window);
    const int aboutFile = dialogs.told() - toldBefore - (placeholders ? 1 : 0);
    if (aboutFile > 0 || window.lastWaitStopped()) {
        tell(Texts::renderNotWritten(output));
        return Status::PositionsFailed;
    }

    const QImage picture = BoardPicture::of(*window.Picture1);
    if (picture.isNull()) {
        tell(Texts::boardPictureTooLarge(output));
        return Status::OutputFailed;
    }
    const PosFileResult written = BoardPicture::save(picture, output);
    if (!written.ok()) {
        tell(Texts::boardPictureWriteProblem(output, written));
        return Status::OutputFailed;
    }
    return placeholders ? Status::PlaceholdersShown : Status::Done;
}

}  // namespace BoardRender
