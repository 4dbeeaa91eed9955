#pragma once
// A window on a temporary application folder, with scripted dialogs and
// helpers that make picture and position files in that folder.

#include "frmchessboard.h"
#include "picturebox.h"
#include "scripteddialogs.h"
#include "shapeoutline.h"
#include "testpictures.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

class BoardFixture {
public:
    // decoder null: the program's own; pixelBudget 0: the machine's.
    explicit BoardFixture(PictureSource* decoder = nullptr, qint64 pixelBudget = 0)
    {
        frmChessBoard::Environment environment;
        environment.applicationDirectory = appDir();
        environment.decoderHelper = QStringLiteral(IMAGEPOS_DECODER);
        environment.dialogs = &dialogs;
        environment.decoder = decoder;
        environment.pixelBudget = pixelBudget;
        window = std::make_unique<frmChessBoard>(environment);
    }

    QString appDir() const { return folder_.path(); }
    QString path(const QString& name) const { return QDir(appDir()).filePath(name); }

    // A picture file in the application folder; returns its full path.
    QString picture(const QString& name, const QImage& image)
    {
        const QString full = path(name);
        QDir().mkpath(QFileInfo(full).absolutePath());
        const bool written = name.endsWith(QLatin1String(".gif"), Qt::CaseInsensitive)
                                 ? TestPictures::writeGif(image, full)
                                 : TestPictures::write(image, full);
        if (!written)
            qFatal("could not write %s", qPrintable(full));
        return full;
    }
    QString piece(const QString& name, int side = 20) { return picture(name, TestPictures::solid(side, side, Qt::red)); }

    QString textFile(const QString& name, const QByteArray& bytes)
    {
        QFile file(path(name));
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            qFatal("could not write %s", qPrintable(name));
        return path(name);
    }
    QByteArray bytesOf(const QString& name) const
    {
        QFile file(path(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Commands with their dialogs answered.
    // Shows the window and waits until it is exposed and active: its keys
    // are window shortcuts, which act only in the active window.
    bool showActive()
    {
        window->show();
        window->activateWindow();
        return QTest::qWaitForWindowExposed(window.get()) && QTest::qWaitForWindowActive(window.get());
    }

    void chooseBackground(const QString& fullPath)
    {
        dialogs.answerFile(fullPath);
        window->mnuEditPos_Click();
    }
    void startSet(const QString& fullPath)
    {
        dialogs.answerFile(fullPath);
        window->mnuNewPos_Click();
    }
    void open(const QString& fullPath)
    {
        dialogs.answerFile(fullPath);
        window->munOpenPos_Click();
    }
    void save(const QString& fullPath)
    {
        dialogs.answerFile(fullPath);
        window->mnuSavePos_Click();
    }
    // A board with a background and pictures at the given places, none saved.
    void boardWith(int pictures)
    {
        chooseBackground(picture(QStringLiteral("board.bmp"), TestPictures::solid(200, 200, Qt::white)));
        startSet(piece(QStringLiteral("p.bmp")));
        for (int i = 1; i < pictures; ++i)
            window->mnuInsertFront_Click();
    }
    // A left-button drag through the handlers, grabbing at (grabX, grabY).
    void drag(int index, float grabX, float grabY, float toX, float toY)
    {
        window->Image1_MouseDown(int16_t(index), 1, 0, grabX, grabY);
        window->Image1_MouseMove(int16_t(index), 1, 0, toX, toY);
        window->Image1_MouseUp(int16_t(index), 1, 0, toX, toY);
    }

    const FrontRecordSet& records() const { return window->records(); }

    ScriptedDialogs dialogs;
    std::unique_ptr<frmChessBoard> window;

private:
    QTemporaryDir folder_;
};
