// The program's entry: sets up the language and fonts, then shows the window.

#include "frmchessboard.h"
#include "uilanguage.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    UiLanguage::install(app);
    frmChessBoard window;
    window.show();
    return app.exec();
}
