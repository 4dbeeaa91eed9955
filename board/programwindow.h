#pragma once
// The window as the program starts it, after its application object: the
// name and icon the desktop shows for it, the window's language and fonts,
// Qt's dialogs behind the files given on the command line. main() and the
// start-up benchmark both start the window through it, so the benchmark
// measures the program's own start.

#include "frmchessboard.h"
#include "givenfiles.h"
#include "userdialogs.h"

#include <QString>
#include <functional>
#include <memory>

class QApplication;

class ProgramWindow {
public:
    // desktopFileName: the installed desktop entry's name, without ".desktop".
    ProgramWindow(QApplication& app, const QString& desktopFileName);
    ~ProgramWindow();

    frmChessBoard& window() { return *window_; }
    GivenFiles& dialogs() { return dialogs_; }

    // Shows the window; afterFirstPaint runs once it is on the screen and
    // painted, from the event loop, not inside the paint: it may open
    // dialogs. What the first paint doesn't need (the window's icon) is set
    // just before it.
    void show(std::function<void()> afterFirstPaint = {});

private:
    QtUserDialogs shown_;
    GivenFiles dialogs_;
    std::unique_ptr<frmChessBoard> window_;
};
