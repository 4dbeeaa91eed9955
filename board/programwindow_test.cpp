// The program's start: the window is painted first; the icon and whatever
// the caller runs afterwards come after that paint, and no decoding helper
// has been started by then.

#include "programwindow.h"
#include "testing/boardtestmain.h"

#include <QDir>
#include <QFile>
#include <QMenuBar>
#include <QtTest>

namespace {

// Processes started by this one, read from the kernel's list of each
// thread's children.
int childProcesses()
{
    int children = 0;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile file(tasks.filePath(task + QStringLiteral("/children")));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& pid : file.readAll().simplified().split(' '))
            children += pid.isEmpty() ? 0 : 1;
    }
    return children;
}

class PaintCounter : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

}  // namespace

class ProgramWindowTest : public QObject {
    Q_OBJECT

private slots:
    void iconAndFollowUpWaitForTheFirstPaint_data();
    void iconAndFollowUpWaitForTheFirstPaint();
};

void ProgramWindowTest::iconAndFollowUpWaitForTheFirstPaint_data()
{
    QTest::addColumn<bool>("withFollowUp");
    QTest::newRow("with a follow-up") << true;
    QTest::newRow("without one") << false;
}

void ProgramWindowTest::iconAndFollowUpWaitForTheFirstPaint()
{
    QFETCH(bool, withFollowUp);
    QApplication::setWindowIcon(QIcon());
    ProgramWindow program(*qApp, QStringLiteral("imagepos-test"));
    PaintCounter painted;
    program.window().menuBar()->installEventFilter(&painted);

    int followUps = 0;
    int paintsBeforeFollowUp = -1;
    bool exposedAtFollowUp = false;
    int childrenAtFollowUp = -1;
    std::function<void()> followUp;
    if (withFollowUp) {
        followUp = [&] {
            ++followUps;
            paintsBeforeFollowUp = painted.paints;
            exposedAtFollowUp = program.window().windowHandle()->isExposed();
            childrenAtFollowUp = childProcesses();
        };
    }
    program.show(followUp);
    QVERIFY(QApplication::windowIcon().isNull());
    QCOMPARE(followUps, 0);

    QTRY_VERIFY(!QApplication::windowIcon().isNull());
    QVERIFY(painted.paints > 0);
    if (withFollowUp) {
        QCOMPARE(followUps, 1);
        QVERIFY(exposedAtFollowUp);
        QVERIFY(paintsBeforeFollowUp > 0);
        QCOMPARE(childrenAtFollowUp, 0);  // the decoding helpers wait for a first picture
    }
    QTest::qWait(20);
    QCOMPARE(followUps, withFollowUp ? 1 : 0);
}

BOARD_TEST_MAIN(ProgramWindowTest)
#include "programwindow_test.moc"
