// The commands on a whole position set: New, Open, Save, and the clearing
// and question that come before New and Open.

#include "frmchessboard.h"

#include "appnames.h"
#include "messages.h"
#include "picturebox.h"
#include "posfile.h"
#include "recordtext.h"
#include "shapeoutline.h"

#include <QApplication>
#include <QFile>
#include <QProgressDialog>
#include <QSet>

static std::string localPath(const QString& path)
{
    return QFile::encodeName(path).toStdString();
}

void frmChessBoard::ClearFronts()
{
    const int n = records_.FrontCount();
    records_.eraseAll();
    PictureBox::BulkChange bulk(*Picture1);
    if (n > 1)
        Picture1->destroyElementsFrom(1);  // element 0 lives as long as the window
    Image1(0)->setPicture(Picture());
    Image1(0)->move(0, 0);
    Shape1->setVisible(false);
    loader_.releaseUnused();
}

bool frmChessBoard::QueryClosePos()
{
    if (!records_.isModified()) {
        ClearFronts();
        return true;
    }
    switch (ask(Texts::SaveFirst)) {
    case QMessageBox::Yes:
        // A save that was tried and failed keeps the board: clearing it now
        // would drop the very pictures the user asked to keep.
        if (savePositions() == SaveOutcome::Failed)
            return false;
        ClearFronts();
        setFrontItemsEnabled(false);
        return true;
    case QMessageBox::No:
        ClearFronts();
        setFrontItemsEnabled(false);
        return true;
    default:
        return false;
    }
}

void frmChessBoard::mnuNewPos_Click()
{
    if (!QueryClosePos())
        return;
    records_.setFrontFile(toRecordText(AskFileName(PicFilter_, false)));
    const QString frontFile = fromRecordText(records_.FrontFile());
    if (frontFile.isEmpty()) {
        inform(Texts::NoForeground);
        return;
    }
    // A picture that can't be shown doesn't start a set: the board stays
    // empty, as if none had been chosen.
    const PictureLoad load = loader_.load(frontFile);
    if (!load.ok()) {
        records_.setFrontFile(std::string());
        inform(Texts::foregroundNotLoaded(frontFile, load.error));
        return;
    }
    setFrontItemsEnabled(true);
    records_.startAfresh();
    const int16_t index = records_.FrontCount();
    Image1(index)->setPicture(load.picture);
    records_.setPicFile(index, records_.FrontFile());
    // The framed picture is the one Change and Delete act on.
    records_.setCurrent(index);
    StoreFrontPos(index);
    records_.countIn();
}

void frmChessBoard::munOpenPos_Click()
{
    if (!QueryClosePos())
        return;
    const QString name = AskFileName(PosFilter_, false);
    if (name.isEmpty())
        return;

    QApplication::setOverrideCursor(Qt::WaitCursor);
    const ReadPosResult read =
        ReadPosFile(localPath(AppNames::resolve(appDir_, name)), FrontRecordSet::MaxFronts);

    // Large files show their progress; small ones never flash a dialog.
    std::unique_ptr<QProgressDialog> progress;
    const int total = int(read.records.size());
    constexpr int ProgressStep = 1024;
    if (total > 4 * ProgressStep) {
        progress = std::make_unique<QProgressDialog>(QStringLiteral("正在載入位置檔「%1」…").arg(name),
                                                     QString(), 0, total, this);
        progress->setWindowTitle(Texts::MessageTitle);
        progress->setWindowModality(Qt::WindowModal);
        progress->setMinimumDuration(500);
        progress->setCancelButton(nullptr);
    }

    QStringList notShown;
    QSet<QString> notShownSeen;
    {
        PictureLoader::Batch batch(loader_);
        PictureBox::BulkChange bulk(*Picture1);
        for (const FrontRecord& record : read.records) {
            if (records_.isFull())
                break;
            const int16_t i = records_.FrontCount();
            records_.growByOne();
            records_.setRecord(i, record);
            ImageElement* element = i == 0 ? Image1(0) : createElement(i);
            const QString picFile = fromRecordText(record.PicFile);
            const PictureLoad load = loader_.load(picFile);
            if (load.ok()) {
                element->setPicture(load.picture);
            } else {
                // The record stays as read, so a later save writes it back;
                // the placeholder keeps the element visible and draggable.
                element->setPicture(Picture::placeholder());
                if (!notShownSeen.contains(picFile)) {
                    notShownSeen.insert(picFile);
                    notShown << QStringLiteral("%1（%2）").arg(picFile, load.error);
                }
            }
            element->move(record.Left, record.Top);
            element->show();
            records_.countIn();
            if (progress && i % ProgressStep == 0)
                progress->setValue(i);
        }
    }
    progress.reset();
    // The framed picture is the one Change and Delete act on.
    records_.setCurrent(0);
    frameElement(*Image1(0));
    setFrontItemsEnabled(true);
    QApplication::restoreOverrideCursor();

    if (!read.status.ok())
        inform(Texts::posFileReadProblem(name, read.status, records_.FrontCount()));
    if (!notShown.isEmpty()) {
        constexpr int MaxListed = 20;
        if (notShown.size() > MaxListed) {
            const int more = int(notShown.size()) - MaxListed;
            notShown = notShown.mid(0, MaxListed);
            notShown << QStringLiteral("……另有 %1 個").arg(more);
        }
        inform(Texts::picturesNotShown(notShown));
    }
}

void frmChessBoard::mnuSavePos_Click()
{
    savePositions();
}

frmChessBoard::SaveOutcome frmChessBoard::savePositions()
{
    const QString name = AskFileName(PosFilter_, true);
    if (name.isEmpty())
        return SaveOutcome::Cancelled;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const PosFileResult written = WritePosFile(localPath(appPath(name)), records_.FrontPos());
    QApplication::restoreOverrideCursor();
    if (!written.ok()) {
        inform(Texts::posFileWriteProblem(name, written));
        return SaveOutcome::Failed;
    }
    records_.markSaved();
    return SaveOutcome::Written;
}
