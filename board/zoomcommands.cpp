// The zoom of the board view: in, out, actual size, fit to the window. The
// view holds the zoom; the records never see it.

#include "frmchessboard.h"

#include "boardview.h"
#include "picturebox.h"

#include <QApplication>
#include <QSet>
#include <algorithm>

void frmChessBoard::mnuZoomIn_Click()
{
    boardView_->zoomIn();
}

void frmChessBoard::mnuZoomOut_Click()
{
    boardView_->zoomOut();
}

void frmChessBoard::mnuZoomActual_Click()
{
    boardView_->setZoom(1.0);
}

void frmChessBoard::mnuZoomFit_Click()
{
    boardView_->zoomToFit();
}

void frmChessBoard::zoomChanged()
{
    const double zoom = Picture1->zoom();
    mnuZoomIn->setVisible(zoom < BoardView::MaxZoom);
    mnuZoomOut->setVisible(zoom > BoardView::MinZoom);
    mnuZoomActual->setVisible(zoom != 1.0);
    // Drawn again once the zoom settles, not at every notch of the wheel.
    sharpenTimer_->start();
}

void frmChessBoard::drawSharper()
{
    // A drawing zoomed in is drawn again with as many more pixels; zoomed
    // out, the drawing at the screen's own ratio serves.
    const qreal ratio = qApp->devicePixelRatio() * std::max(1.0, Picture1->zoom());
    QSet<const void*> asked;
    const auto ask = [&](const Picture& picture) {
        if (!picture.isDrawing() || asked.contains(picture.identity()))
            return;
        asked.insert(picture.identity());
        sharpening_.insert(loader_.requestSharper(picture, ratio), picture);
    };
    sharpening_.clear();
    ask(Picture1->picture());
    for (int i = 0; i < ImageCount(); ++i)
        ask(Image1(i)->picture());
}

void frmChessBoard::placeSharper(const Picture& shown, const Picture& sharper)
{
    // Same size in twips, more pixels: nothing moves, records stay.
    if (Picture1->picture().sharesWith(shown))
        Picture1->setPicture(sharper);
    PictureBox::BulkChange bulk(*Picture1);
    for (int i = 0; i < ImageCount(); ++i) {
        if (Image1(i)->picture().sharesWith(shown))
            Image1(i)->setPicture(sharper);
    }
    loader_.releaseUnused();
}
