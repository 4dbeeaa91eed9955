#include "programwindow.h"

#include "uilanguage.h"

#include <QApplication>
#include <QIcon>
#include <QTimer>
#include <QWindow>
#include <utility>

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
// handler, so a zero timer posted from it runs after the first paint.
class FirstPaint : public QObject {
public:
    explicit FirstPaint(std::function<void()> then, QObject* parent) : QObject(parent), then_(std::move(then)) {}

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Expose && then_ && static_cast<QWindow*>(watched)->isExposed()) {
            QTimer::singleShot(0, parent(), std::exchange(then_, nullptr));
            deleteLater();
        }
        return false;
    }

private:
    std::function<void()> then_;
};

}  // namespace

void ProgramWindow::show(std::function<void()> afterFirstPaint)
{
    window_->show();
    window_->windowHandle()->installEventFilter(new FirstPaint(
        [then = std::move(afterFirstPaint)] {
            // The icon only decorates the frame and the task bar, and
            // loading it loads Qt's SVG plugin: a few milliseconds the first
            // paint doesn't wait for.
            QApplication::setWindowIcon(QIcon(QStringLiteral(":/imagepos.svg")));
            if (then)
                then();
        },
        window_.get()));
}
