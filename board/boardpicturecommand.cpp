// A picture of the board, saved as a PNG file.

#include "appnames.h"
#include "boardpicture.h"
#include "frmchessboard.h"
#include "messages.h"

#include <QApplication>

void frmChessBoard::mnuSaveBoard_Click()
{
    if (Picture1->picture().isEmpty()) {
        inform(Texts::BoardPictureEmpty);
        return;
    }
    // The dialog's full path rather than AskFileName's relative one: the
    // picture is no name a position file keeps.
    CommonDialog1.FileName = QString();
    CommonDialog1.Filter = Texts::BoardPictureFilter;
    CommonDialog1.ShowSave();
    if (CommonDialog1.FileName.isEmpty())
        return;
    const QString path = BoardPicture::withPngSuffix(CommonDialog1.FileName);
    // Named in messages as every other file is, from the board folder.
    const QString name = AppNames::toAppRelative(appDir_, path);

    QApplication::setOverrideCursor(Qt::WaitCursor);
    const QImage picture = BoardPicture::of(*Picture1);
    const PosFileResult written = picture.isNull() ? PosFileResult{} : BoardPicture::save(picture, path);
    QApplication::restoreOverrideCursor();
    if (picture.isNull())
        inform(Texts::boardPictureTooLarge(name));
    else if (!written.ok())
        inform(Texts::boardPictureWriteProblem(name, written));
}
