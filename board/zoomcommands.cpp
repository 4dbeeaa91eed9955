// The zoom of the board view: in, out, actual size, fit to the window.
// (Being built.)

#include "frmchessboard.h"

void frmChessBoard::mnuZoomIn_Click() {}
void frmChessBoard::mnuZoomOut_Click() {}
void frmChessBoard::mnuZoomActual_Click() {}
void frmChessBoard::mnuZoomFit_Click() {}
