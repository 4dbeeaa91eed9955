// The program's entry: sets up the language and fonts, then shows the window.

#include "frmchessboard.h"
#include "uilanguage.h"

#include <QApplication>
#include <QIcon>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    // Matches the installed desktop entry, so the desktop shows its name
    // and icon for the window.
    QGuiApplication::setDesktopFileName(QStringLiteral("imagepos"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/imagepos.svg")));
    UiLanguage::install(app);
    frmChessBoard window;
    window.show();
    return app.exec();
}
