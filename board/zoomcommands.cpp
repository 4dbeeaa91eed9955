// The zoom of the board view: in, out, actual size, fit to the window. The
// view holds the zoom; the records never see it.

#include "frmchessboard.h"

#include "boardview.h"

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
