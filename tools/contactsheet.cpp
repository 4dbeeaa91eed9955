// Makes the contact sheet of picture types in docs/: for each picture file
// given, the real window once with it as the background and once with it as
// a foreground picture on the board, side by side, one row per file.
//
//   contactsheet OUT.png APPDIR BOARD FILE...    (names relative to APPDIR)

#include "frmchessboard.h"
#include "testing/boardtestmain.h"
#include "testing/scripteddialogs.h"

#include <QApplication>
#include <QDir>
#include <QPainter>
#include <cstdio>

static QImage shoot(frmChessBoard& window)
{
    QCoreApplication::processEvents();
    return window.grab().toImage();
}

int main(int argc, char* argv[])
{
    QTemporaryDir configFolder;
    useExactOffscreenScreen(configFolder.path());
    QApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() < 4) {
        std::fprintf(stderr, "usage: contactsheet OUT.png APPDIR BOARD FILE...\n");
        return 2;
    }
    const QString out = args[0];
    const QDir appDir(args[1]);
    const QString board = args[2];

    QList<std::pair<QImage, QImage>> rows;
    QStringList labels;
    for (const QString& name : args.mid(3)) {
        ScriptedDialogs dialogs;
        frmChessBoard::Environment environment;
        environment.applicationDirectory = appDir.absolutePath();
        environment.dialogs = &dialogs;
        environment.decoderHelper = QStringLiteral(IMAGEPOS_DECODER);
        frmChessBoard window(environment);
        window.show();
        (void)QTest::qWaitForWindowExposed(&window);

        dialogs.answerFile(appDir.absoluteFilePath(name));
        window.mnuEditPos_Click();
        const QImage asBackground = shoot(window);

        dialogs.answerFile(appDir.absoluteFilePath(board));
        window.mnuEditPos_Click();
        dialogs.answerFile(appDir.absoluteFilePath(name));
        window.mnuNewPos_Click();
        // Two copies, dragged apart the way the mouse does it.
        window.mnuInsertFront_Click();
        auto drag = [&window](int16_t index, float toX, float toY) {
            window.Image1_MouseDown(index, 1, 0, 0, 0);
            window.Image1_MouseMove(index, 1, 0, toX, toY);
            window.Image1_MouseUp(index, 1, 0, toX, toY);
        };
        drag(0, 1200, 1200);
        drag(1, 3000, 2400);
        const QImage asForeground = shoot(window);

        for (const MessageRequest& message : dialogs.messages)
            std::fprintf(stderr, "%s: %s\n", qPrintable(name), qPrintable(message.text));
        rows.append({asBackground, asForeground});
        labels << name;
    }

    const int cell = 420, label = 28;
    QImage sheet(2 * cell, int(rows.size()) * (cell + label), QImage::Format_RGB32);
    sheet.fill(Qt::white);
    QPainter painter(&sheet);
    for (int i = 0; i < rows.size(); ++i) {
        const int top = i * (cell + label);
        painter.drawText(QRect(8, top, 2 * cell - 16, label), Qt::AlignVCenter,
                         QStringLiteral("%1 — 背景 / 前景").arg(labels[i]));
        const QImage shots[2] = {rows[i].first, rows[i].second};
        for (int j = 0; j < 2; ++j) {
            // Small windows are enlarged pixel for pixel, large ones shrunk smoothly.
            const bool enlarge = shots[j].width() < cell - 8 && shots[j].height() < cell - 8;
            const QImage scaled = shots[j].scaled(cell - 8, cell - 8, Qt::KeepAspectRatio,
                                                  enlarge ? Qt::FastTransformation : Qt::SmoothTransformation);
            painter.drawImage(j * cell + 4, top + label, scaled);
        }
    }
    painter.end();
    return sheet.save(out) ? 0 : 1;
}
