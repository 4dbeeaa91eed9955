#pragma once
// main() for window tests: Qt's offscreen platform with a fixed 1280 x 1024
// screen at 96 dpi and no fake window frame, so geometry is exact. With
// IMAGEPOS_TEST_FRAME_MARGINS set, windows get the platform's fake frame, so
// outer and client sizes differ as under a window manager.

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

inline void useExactOffscreenScreen(const QString& folder)
{
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")
        && !qgetenv("QT_QPA_PLATFORM").startsWith("offscreen"))
        return;  // a real display was asked for: leave it alone
    const QString config = folder + QStringLiteral("/offscreen.json");
    QFile file(config);
    if (file.open(QIODevice::WriteOnly))
        file.write(QByteArray(R"({"windowFrameMargins": )")
                   + (qEnvironmentVariableIsSet("IMAGEPOS_TEST_FRAME_MARGINS") ? "true" : "false")
                   + R"(, "screens": [{"name": "s", "x": 0, "y": 0, "width": 1280, "height": 1024,
                        "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
    file.close();
    qputenv("QT_QPA_PLATFORM", QByteArray("offscreen:configfile=") + config.toLocal8Bit());
}

#define BOARD_TEST_MAIN(TestObject)                  \
    int main(int argc, char* argv[])                 \
    {                                                \
        QTemporaryDir configFolder;                  \
        useExactOffscreenScreen(configFolder.path()); \
        QApplication app(argc, argv);                \
        TestObject test;                             \
        return QTest::qExec(&test, argc, argv);      \
    }
