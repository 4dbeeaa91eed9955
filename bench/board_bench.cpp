// Speed and memory of the board at scale, side by side with the obvious
// design: one QLabel child widget per picture and one decode per record.
// Prints "figure value unit" lines and, for each, "ratio naive/ours".
// A benchmark, not a test: it asserts nothing and never fails a build.
//
//   board_bench [N ...]        default: 1000 10000 32767
//   board_bench --naive N FILE  (internal: the reference, in a child process)
//   board_bench --startup       (internal: start-up to first paint)

#include "testing/boardfixture.h"
#include "testing/boardtestmain.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QProcess>
#include <QTest>
#include <QTextStream>
#include <algorithm>
#include <cstdio>
#include <map>
#include <sys/resource.h>
#include <unistd.h>

namespace {

using Figures = std::map<std::string, double>;

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

double peakRssMb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}

double currentRssBytes()
{
    long pages = 0, resident = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(statm);
    }
    return double(resident) * double(sysconf(_SC_PAGESIZE));
}

const QColor PieceColours[8] = {Qt::black, Qt::white, Qt::red, Qt::blue, Qt::darkGreen, Qt::yellow, Qt::magenta, Qt::cyan};

// A position file of n records naming 8 small GIFs, in folder.
QString makeBoardFiles(const QString& folder, int n)
{
    for (int i = 0; i < 8; ++i)
        TestPictures::writeGif(TestPictures::disc(32, PieceColours[i]), QStringLiteral("%1/piece%2.gif").arg(folder).arg(i));
    TestPictures::write(TestPictures::solid(480, 480, QColor(230, 200, 150)), folder + QStringLiteral("/board.bmp"));
    const QString path = QStringLiteral("%1/board%2.pos").arg(folder).arg(n);
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    QByteArray text;
    for (int i = 0; i < n; ++i)
        text += QStringLiteral("\"piece%1.gif\",%2,%3,480,480\r\n").arg(i % 8).arg((i * 37) % 6720).arg((i * 53) % 6720).toUtf8();
    file.write(text);
    return path;
}

// --- ours ---------------------------------------------------------------

Figures measureOurs(int n)
{
    Figures figures;
    BoardFixture f;
    const QString posFile = makeBoardFiles(f.appDir(), n);
    f.window->show();
    QTest::qWaitForWindowExposed(f.window.get());
    f.chooseBackground(f.path(QStringLiteral("board.bmp")));
    const double rssEmpty = currentRssBytes();

    std::vector<double> opens, clears;
    int decodes = 0;
    for (int run = 0; run < 5; ++run) {
        QElapsedTimer clock;
        clock.start();
        f.open(QString());  // clears the board, then the dialog is cancelled
        clears.push_back(clock.nsecsElapsed() / 1e9);
        const int decodesBefore = f.window->pictureLoader().decodeCount();
        clock.restart();
        f.open(posFile);
        f.window->grab();
        opens.push_back(clock.nsecsElapsed() / 1e9);
        decodes = f.window->pictureLoader().decodeCount() - decodesBefore;
    }
    figures["open_to_painted"] = median(opens);
    figures["decodes_per_open"] = decodes;
    figures["clear_fronts"] = median(clears);
    QCoreApplication::processEvents();
    figures["rss_per_picture"] = (currentRssBytes() - rssEmpty) / n;
    figures["rss_after_open"] = currentRssBytes();

    // Drag the top picture through the window's real event path.
    QWindow* handle = f.window->windowHandle();
    QWidget* viewport = f.window->Picture1;
    const ImageElement* top = f.window->Image1(f.window->ImageCount() - 1);
    const QPoint grab = viewport->mapTo(f.window.get(), top->pixelRect().topLeft() + QPoint(16, 16));
    QTest::mousePress(handle, Qt::LeftButton, {}, grab);
    std::vector<double> moves;
    for (int i = 1; i <= 200; ++i) {
        QElapsedTimer clock;
        clock.start();
        QTest::mouseMove(handle, grab + QPoint(i % 40, i % 25));
        QCoreApplication::processEvents();
        moves.push_back(clock.nsecsElapsed() / 1e9);
    }
    QTest::mouseRelease(handle, Qt::LeftButton, {}, grab + QPoint(5, 5));
    figures["drag_move"] = median(moves);

    std::vector<double> saves;
    for (int run = 0; run < 5; ++run) {
        QElapsedTimer clock;
        clock.start();
        f.save(f.path(QStringLiteral("saved.pos")));
        saves.push_back(clock.nsecsElapsed() / 1e9);
    }
    figures["save"] = median(saves);
    figures["peak_rss"] = peakRssMb();
    return figures;
}

// Delete of the first picture on a full board over a large background: every
// other picture is handed down, yet only the removed one and the frame change
// on the screen. Beside it, a repaint of the whole board for scale.
Figures measureDeleteFirst(int n)
{
    Figures figures;
    BoardFixture f;
    constexpr int BoardWidth = 8000, BoardHeight = 4000;
    makeBoardFiles(f.appDir(), 0);
    TestPictures::write(TestPictures::solid(BoardWidth, BoardHeight, QColor(230, 200, 150)),
                        f.path(QStringLiteral("large.bmp")));
    QByteArray text;
    for (int i = 0; i < n; ++i)
        text += QStringLiteral("\"piece%1.gif\",%2,%3,480,480\r\n")
                    .arg(i % 8).arg((i * 37) % ((BoardWidth - 32) * 15)).arg((i * 53) % ((BoardHeight - 32) * 15))
                    .toUtf8();
    const QString posFile = f.textFile(QStringLiteral("large.pos"), text);
    f.window->show();
    QTest::qWaitForWindowExposed(f.window.get());
    f.chooseBackground(f.path(QStringLiteral("large.bmp")));
    f.open(posFile);
    QCoreApplication::processEvents();

    std::vector<double> deletes, repaints;
    for (int run = 0; run < 5; ++run) {
        QElapsedTimer clock;
        clock.start();
        f.window->mnuDelFront_Click();  // Open made picture 0 current; Delete keeps it so
        QCoreApplication::processEvents();
        deletes.push_back(clock.nsecsElapsed() / 1e9);

        clock.restart();
        f.window->Picture1->update();
        QCoreApplication::processEvents();
        repaints.push_back(clock.nsecsElapsed() / 1e9);
    }
    figures["delete_first"] = median(deletes);
    figures["whole_board_repaint"] = median(repaints);
    return figures;
}

// --- the naive reference ---------------------------------------------------

int runNaive(int n, const QString& posFile)
{
    const QString folder = QFileInfo(posFile).absolutePath();
    QWidget container;
    container.resize(480, 480);
    container.show();
    QTest::qWaitForWindowExposed(&container);
    const double rssEmpty = currentRssBytes();

    QElapsedTimer clock;
    clock.start();
    QFile file(posFile);
    file.open(QIODevice::ReadOnly);
    QList<QLabel*> labels;
    QStringList names;
    while (!file.atEnd()) {
        const QList<QByteArray> items = file.readLine().trimmed().split(',');
        if (items.size() != 5)
            continue;
        const QString name = QString::fromUtf8(items[0].mid(1, items[0].size() - 2));
        auto* label = new QLabel(&container);
        label->setPixmap(QPixmap(folder + QLatin1Char('/') + name));  // one decode per record
        label->adjustSize();
        label->move(int(items[1].toFloat() / 15), int(items[2].toFloat() / 15));
        label->show();
        labels << label;
        names << name;
    }
    container.grab();
    std::printf("open_to_painted %.6f\n", clock.nsecsElapsed() / 1e9);
    std::printf("decodes_per_open %d\n", int(labels.size()));
    QCoreApplication::processEvents();
    std::printf("rss_per_picture %.1f\n", (currentRssBytes() - rssEmpty) / n);
    std::printf("rss_after_open %.1f\n", currentRssBytes());
    std::fflush(stdout);

    QLabel* top = labels.last();
    std::vector<double> moves;
    for (int i = 1; i <= 200; ++i) {
        QElapsedTimer move;
        move.start();
        top->move(top->pos() + QPoint(i % 2 ? 1 : -1, 0));
        QCoreApplication::processEvents();
        moves.push_back(move.nsecsElapsed() / 1e9);
    }
    std::printf("drag_move %.6f\n", median(moves));

    clock.restart();
    QFile out(folder + QStringLiteral("/naive.pos"));
    out.open(QIODevice::WriteOnly);
    QTextStream stream(&out);
    for (int i = 0; i < labels.size(); ++i)
        stream << '"' << names[i] << "\"," << labels[i]->x() * 15 << ',' << labels[i]->y() * 15 << ','
               << labels[i]->width() * 15 << ',' << labels[i]->height() * 15 << "\r\n";
    stream.flush();
    out.close();
    std::printf("save %.6f\n", clock.nsecsElapsed() / 1e9);

    clock.restart();
    qDeleteAll(labels);
    QCoreApplication::processEvents();
    std::printf("clear_fronts %.6f\n", clock.nsecsElapsed() / 1e9);
    std::printf("peak_rss %.1f\n", peakRssMb());
    return 0;
}

Figures measureNaive(int n, const QString& posFile, bool& crashed)
{
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--naive"), QString::number(n), posFile});
    child.waitForFinished(600000);
    crashed = child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0;
    Figures figures;
    for (const QByteArray& line : child.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> parts = line.split(' ');
        if (parts.size() == 2)
            figures[parts[0].toStdString()] = parts[1].toDouble();
    }
    return figures;
}

// --- start-up ---------------------------------------------------------------

int runStartup()
{
    frmChessBoard window;
    window.show();
    QTest::qWaitForWindowExposed(&window);
    window.grab();
    std::printf("painted\n");
    std::fflush(stdout);
    return 0;
}

double measureStartup()
{
    std::vector<double> runs;
    for (int run = 0; run < 5; ++run) {
        QElapsedTimer clock;
        clock.start();
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--startup")});
        child.waitForReadyRead(30000);
        runs.push_back(clock.nsecsElapsed() / 1e9);
        child.waitForFinished(30000);
    }
    return median(runs);
}

struct Unit { const char* name; const char* unit; double scale; };
const Unit Units[] = {
    {"open_to_painted", "ms", 1e3}, {"decodes_per_open", "count", 1}, {"drag_move", "ms", 1e3},
    {"clear_fronts", "ms", 1e3},    {"peak_rss", "MB", 1},            {"rss_per_picture", "bytes", 1},
    {"save", "ms", 1e3},
};

}  // namespace

int main(int argc, char* argv[])
{
    QTemporaryDir configFolder;
    useExactOffscreenScreen(configFolder.path());
    QApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.value(0) == QLatin1String("--naive"))
        return runNaive(args.value(1).toInt(), args.value(2));
    if (args.value(0) == QLatin1String("--startup"))
        return runStartup();

    std::vector<int> sizes;
    for (const QString& arg : args)
        sizes.push_back(arg.toInt());
    if (sizes.empty())
        sizes = {1000, 10000, 32767};

    std::printf("cores %ld\n", sysconf(_SC_NPROCESSORS_ONLN));
    const double startup = measureStartup();
    std::printf("startup_to_painted %.1f ms\n", startup * 1e3);
    // Memory per extra picture: the growth from one board size to the next.
    int previousN = 0;
    double previousOurs = 0, previousNaive = 0;
    for (int n : sizes) {
        const Figures ours = measureOurs(n);
        QTemporaryDir folder;
        const QString posFile = makeBoardFiles(folder.path(), n);
        bool crashed = false;
        const Figures naive = measureNaive(n, posFile, crashed);
        std::printf("\nN = %d\n", n);
        if (crashed)
            std::printf("naive crashed at %d\n", n);
        for (const Unit& unit : Units) {
            const double value = ours.at(unit.name);
            std::printf("%s %.3f %s\n", unit.name, value * unit.scale, unit.unit);
            auto other = naive.find(unit.name);
            if (other != naive.end() && value > 0)
                std::printf("ratio naive/ours %s %.2f\n", unit.name, other->second / value);
            else
                std::printf("ratio naive/ours %s %s\n", unit.name, crashed ? "crashed" : "n/a");
        }
        if (previousN > 0) {
            const double perExtra = (ours.at("rss_after_open") - previousOurs) / (n - previousN);
            std::printf("rss_per_extra_picture %.1f bytes\n", perExtra);
            auto other = naive.find("rss_after_open");
            if (other != naive.end() && previousNaive > 0 && perExtra > 0)
                std::printf("ratio naive/ours rss_per_extra_picture %.2f\n",
                            (other->second - previousNaive) / (n - previousN) / perExtra);
            else
                std::printf("ratio naive/ours rss_per_extra_picture %s\n", crashed ? "crashed" : "n/a");
        }
        previousN = n;
        previousOurs = ours.at("rss_after_open");
        auto other = naive.find("rss_after_open");
        previousNaive = other != naive.end() ? other->second : 0;
        std::fflush(stdout);
    }

    const int largest = *std::max_element(sizes.begin(), sizes.end());
    const Figures deleting = measureDeleteFirst(largest);
    std::printf("\nlarge background 8000 x 4000\n");
    std::printf("delete_first %d %.3f ms\n", largest, deleting.at("delete_first") * 1e3);
    std::printf("whole_board_repaint %d %.3f ms\n", largest, deleting.at("whole_board_repaint") * 1e3);
    return 0;
}
