#include "programwindow.h"

#include "uilanguage.h"

#include <QApplication>
#include <QIcon>
#include <QTimer>
#include <QWindow>
#include <utility>
#include <vector>

ProgramWindow::ProgramWindow(QApplication& app, const QString& desktopFileName) : dialogs_(shown_)
{
    // Matches the installed desktop entry, so the desktop shows its name
    // and icon for the window. Before the window exists: X takes the
    // window's class from it when the window is made.
    QGuiApplication::setDesktopFileName(desktopFileName);
    UiLanguage::install(app);

    frmChessBoard::Environment environment;
    environment.dialogs = &dialogs_;
    window_ = std::make_unique<frmChessBoard>(environment);
}

ProgramWindow::~ProgramWindow() = default;

namespace {

// Waits for the window's first expose: the widgets paint inside its
// handler, so zero timers posted from it run after the first paint, in
// the order given.
class FirstPaint : public QObject {
public:
    FirstPaint(std::vector<std::function<void()>> then, QObject* parent) : QObject(parent), then_(std::move(then)) {}

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Expose && !then_.empty() && static_cast<QWindow*>(watched)->isExposed()) {
            for (std::function<void()>& step : std::exchange(then_, {}))
                QTimer::singleShot(0, parent(), std::move(step));
            deleteLater();
        }
        return false;
    }

private:
    std::vector<std::function<void()>> then_;
};

}  // namespace

void ProgramWindow::show(std::function<void()> afterFirstPaint)
{
    window_->show();
    std::vector<std::function<void()>> steps;
    if (afterFirstPaint)
        steps.push_back(std::move(afterFirstPaint));
    // The icon only decorates the frame and the task bar, and it costs a few
    // milliseconds: Qt's SVG plugin, and under X the icon drawn at every
    // size. After the caller's step, which may wait in an event loop of its
    // own (the files given on the command line load): the icon then comes
    // from that loop.
    steps.push_back([] { QApplication::setWindowIcon(QIcon(QStringLiteral(":/imagepos.svg"))); });
    window_->windowHandle()->installEventFilter(new FirstPaint(std::move(steps), window_.get()));
}
