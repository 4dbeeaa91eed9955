// Undo and redo of the changes to the set. (Being built.)

#include "frmchessboard.h"

void frmChessBoard::mnuUndo_Click() {}
void frmChessBoard::mnuRedo_Click() {}
