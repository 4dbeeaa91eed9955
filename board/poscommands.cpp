// The commands on a whole position set: New, Open, Save, and the clearing
// and question that come before New and Open.

#include "frmchessboard.h"

#include "appnames.h"
#include "loadsession.h"
#include "messages.h"
#include "offthreadfree.h"
#include "picturebox.h"
#include "posfile.h"
#include "recordtext.h"
#include "shapeoutline.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>

#include <functional>
#include <memory>
#include <string_view>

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
    // Its steps name elements that are gone.
    startHistory();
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
    // A name no position file could hold would make every later save fail.
    if (!acceptPictureName(frontFile)) {
        records_.setFrontFile(std::string());
        return;
    }
    // A picture that can't be shown doesn't start a set: the board stays
    // empty, as if none had been chosen.
    const PictureLoad load = loadPicture(frontFile);
    if (load.cancelled) {
        records_.setFrontFile(std::string());
        return;
    }
    if (!load.ok()) {
        records_.setFrontFile(std::string());
        inform(Texts::foregroundNotLoaded(frontFile, whyNotLoaded(load)));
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
    startHistory();
}

namespace {

// A name as a record spells it, hashed by its bytes: cheaper than Qt's
// hash of a string, for the tens of thousands of names of a large board.
struct NameBytes {
    std::string_view bytes;
    bool operator==(const NameBytes&) const = default;
};

std::size_t qHash(const NameBytes& name, std::size_t seed) noexcept
{
    return std::hash<std::string_view>{}(name.bytes) ^ seed;
}

}  // namespace

void frmChessBoard::munOpenPos_Click()
{
    if (!QueryClosePos())
        return;
    const QString name = AskFileName(PosFilter_, false);
    if (name.isEmpty())
        return;

    // Every step waits through the event loop: the window keeps painting,
    // and a load that takes a while shows its progress and can be stopped.
    LoadSession session(*this, loader_, Texts::loadingPictures(name));
    ReadPosResult read = session.readPositions(AppNames::resolve(appDir_, name), FrontRecordSet::MaxFronts);
    // Stopped before the file was read: as if no file had been chosen.
    lastWaitStopped_ = waitStopped(session);
    if (lastWaitStopped_)
        return;

    // Every record is on the board at once; each distinct picture is asked
    // for once, as soon as a record names it, so that the first pictures
    // are decoded while the rest of the board is still being made; each is
    // placed on all its elements once the board is whole (wait()).
    // By name as the file spells it (equal bytes, equal names): the element
    // its chain ends at. The names stay in read.records throughout.
    QHash<NameBytes, int16_t> lastShowing;
    OpenedElements opened{this, std::vector<int16_t>(read.records.size(), -1), {}};
    // However many answers a run places, over however many turns of the
    // event loop, the board repaints once after it, where they landed.
    auto placing = std::make_shared<std::unique_ptr<PictureBox::BulkChange>>();
    session.setAroundPlacing([this, placing](bool starts) {
        if (starts)
            *placing = std::make_unique<PictureBox::BulkChange>(*Picture1);
        else
            placing->reset();
    });
    // The Open ends with the board drawn: its messages and the next command
    // find the window answering at once.
    session.setSettling([this] { return Picture1->isSettling(); });
    // The pictures come nearly in the records' order: each goes on top of
    // those below it, drawn once.
    auto stacking = std::make_unique<PictureBox::Stacking>(*Picture1);
    {
        PictureBox::BulkChange bulk(*Picture1);
        QElapsedTimer slice;
        slice.start();
        lastShowing.reserve(qsizetype(read.records.size()));
        loader_.expect(qsizetype(read.records.size()));
        session.expect(read.records.size());
        records_.reserve(read.records.size());
        for (const FrontRecord& record : read.records) {
            if (records_.isFull())
                break;
            // The names resolved so far go to the decoders as the board is
            // made; tens of thousands of records take longer than a turn
            // of the event loop should, so the window paints between
            // slices. None is placed yet.
            if ((records_.FrontCount() & 255) == 0) {
                session.sendResolved();
                if (slice.elapsed() >= LoadSession::PlaceSliceMs) {
                    session.letEventsRun();
                    if (session.abandoned())
                        break;  // the window is closing
                    slice.restart();
                }
            }
            const int16_t i = records_.FrontCount();
            records_.growByOne();
            records_.setRecord(i, record);
            ImageElement* element = i == 0 ? Image1(0) : createElement(i);
            element->showAt(record.Left, record.Top);
            records_.countIn();
            const qsizetype namesBefore = lastShowing.size();
            int16_t& last = lastShowing[NameBytes{record.PicFile}];
            if (lastShowing.size() > namesBefore) {
                // Two words, so the place is kept without an allocation of its own.
                session.loadDistinct(fromRecordText(record.PicFile), [opened = &opened, i](const PictureLoad& load) {
                    opened->window->placeOpened(i, *opened, load);
                });
            } else {
                opened.next[size_t(last)] = i;
            }
            last = i;
        }
    }
    session.wait();
    stacking.reset();
    lastWaitStopped_ = waitStopped(session);
    if (session.abandoned() || closing_)
        return;
    // Every answer is placed: nothing reads the tables any more.
    freeOffThread(std::move(lastShowing), std::move(opened.next), std::move(read.records));
    // The framed picture is the one Change and Delete act on.
    records_.setCurrent(0);
    frameElement(*Image1(0));
    setFrontItemsEnabled(true);
    startHistory();

    if (!read.status.ok())
        inform(Texts::posFileReadProblem(name, read.status, records_.FrontCount()));
    if (opened.report.pictures > 0)
        inform(opened.report.text());
}

void frmChessBoard::placeOpened(int16_t first, OpenedElements& opened, const PictureLoad& load)
{
    PictureBox::BulkChange bulk(*Picture1);
    // A picture that can't be shown leaves its records as read, so a later
    // save writes them back; the placeholder keeps each element visible and
    // draggable.
    const Picture& shown = load.ok() ? load.picture : Picture::placeholder();
    int elements = 0;
    for (int16_t index = first; index >= 0; index = opened.next[size_t(index)]) {
        Image1(index)->setPicture(shown);
        ++elements;
    }
    if (load.ok())
        return;
    OpenReport& report = opened.report;
    const QString picFile = fromRecordText(records_.FrontPos()[size_t(first)].PicFile);
    report.pictures += elements;
    if (load.cancelled)
        ++report.cancelledFiles;
    else if (report.lines.size() < OpenReport::MaxListed)
        report.lines << Texts::pictureLine(picFile, load);
    else
        ++report.moreFiles;
}

QString frmChessBoard::OpenReport::text() const
{
    QStringList listed = lines;
    if (cancelledFiles > 0)
        listed << Texts::filesCancelled(cancelledFiles);
    return Texts::picturesNotShown(pictures, listed, moreFiles);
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
    history_.markSaved();
    return SaveOutcome::Written;
}
