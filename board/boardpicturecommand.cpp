// A picture of the board, saved as a PNG file. (Being built.)

#include "frmchessboard.h"

void frmChessBoard::mnuSaveBoard_Click() {}
