// Undo and redo of the changes to the set, and the steps they run on the
// records and elements together.

#include "frmchessboard.h"

#include "messages.h"
#include "picturebox.h"
#include "shapeoutline.h"

void frmChessBoard::mnuUndo_Click()
{
    if (!history_.canUndo())
        return;
    history_.undo();
    afterUndoOrRedo();
}

void frmChessBoard::mnuRedo_Click()
{
    if (!history_.canRedo())
        return;
    history_.redo();
    afterUndoOrRedo();
}

void frmChessBoard::afterUndoOrRedo()
{
    // Back at the state saved or opened last, nothing is left to save.
    if (history_.atSavedState())
        records_.markSaved();
    else
        records_.markModified();
}

void frmChessBoard::startHistory()
{
    history_.startAfresh(!records_.isModified());
}

void frmChessBoard::showHistoryItems()
{
    mnuUndo->setVisible(history_.canUndo());
    mnuRedo->setVisible(history_.canRedo());
    mnuUndo->setText(Texts::undoItem(history_.undoText()));
    mnuRedo->setText(Texts::redoItem(history_.redoText()));
}

void frmChessBoard::placePicture(int16_t index, const FrontRecord& geometry)
{
    ImageElement* element = Image1(index);
    element->move(geometry.Left, geometry.Top);
    // The record takes the stored values themselves: a placeholder's record
    // keeps the size it was read with, as StoreFrontPos leaves it.
    records_.storeGeometry(index, geometry.Left, geometry.Top, geometry.Width, geometry.Height);
    records_.setCurrent(index);
    frameElement(*element);
}

void frmChessBoard::appendPicture(const FrontRecord& record, const Picture& picture)
{
    const int16_t n = records_.FrontCount();
    ImageElement* element = n == 0 ? Image1(0) : createElement(n);
    element->setPicture(picture);
    element->move(record.Left, record.Top);
    element->show();
    records_.insertRecord(n, record);
    records_.setCurrent(n);
    frameElement(*element);
}

void frmChessBoard::dropLastPicture(int16_t current)
{
    const int16_t last = int16_t(records_.FrontCount() - 1);
    records_.removeLast();
    if (last > 0) {
        destroyLastElement();
    } else {
        // Element 0 stays; as on a cleared board it shows no picture.
        Image1(0)->setPicture(Picture());
        Image1(0)->move(0, 0);
    }
    records_.setCurrent(current);
    if (current < records_.FrontCount())
        frameElement(*Image1(current));
    else
        Shape1->setVisible(false);
}

void frmChessBoard::showPicture(int16_t index, const Picture& picture, const std::string& picFile,
                                const std::string& frontFile)
{
    Image1(index)->setPicture(picture);
    records_.setPicFile(index, picFile);
    records_.setFrontFile(frontFile);
}

void frmChessBoard::deletePicture(int16_t current)
{
    records_.setCurrent(current);
    if (deleteCurrentPicture())
        StoreFrontPos(records_.CurFront());
}

void frmChessBoard::putPictureBack(int16_t index, const FrontRecord& record, const Picture& picture,
                                   int16_t framedAfter, const FrontRecord& framedBefore, int16_t current)
{
    records_.setRecord(framedAfter, framedBefore);
    records_.insertRecord(index, record);
    const int16_t n = records_.FrontCount();
    // The pictures from index on go up by one element, the reverse of
    // Delete's handing down: each lands where the one below it already
    // shows that picture, so only the picture put back is repainted.
    {
        PictureBox::QuietChange quiet(*Picture1);
        ImageElement* added = createElement(int16_t(n - 1));
        added->show();
        for (int i = n - 1; i > index; --i) {
            ImageElement* element = Image1(i);
            const ImageElement& below = *Image1(i - 1);
            const QRect shownThere = below.isVisible() ? below.pixelRect() : QRect();
            element->setPicture(below.picture());
            const FrontRecord& placed = records_.FrontPos()[size_t(i)];
            element->move(placed.Left, placed.Top);
            if (element->pixelRect() != shownThere) {
                Picture1->repaintArea(shownThere);
                Picture1->repaintArea(element->pixelRect());
            }
        }
        ImageElement* restored = Image1(index);
        restored->setPicture(picture);
        restored->move(record.Left, record.Top);
        Picture1->repaintArea(restored->pixelRect());
    }
    records_.setCurrent(current);
    const int16_t framed = current < n ? current : index;
    frameElement(*Image1(framed));
}
