// Speed and memory of the board at scale, side by side with the obvious
// design: one QLabel child widget per picture and one decode per record.
// Prints "figure value unit" lines and, for each, "ratio naive/ours"; the
// figures that have a target print it beside them with "meets" or
// "misses", each a ratio of two times measured in the same run (absolute
// times move with the machine's load, ratios much less), and the run ends
// with a summary of every target.
// A benchmark, not a test: it asserts nothing and never fails a build.
//
//   board_bench [--small] [--distinct | --shared | --startup-only] [N ...]
//       N: the boards of N records naming 8 files, default 1000 10000 32767
//       --small: the boards of distinct pictures at a few hundred files,
//       for a quick smoke run; --distinct: those boards alone; --shared:
//       the boards naming 8 files alone; --startup-only: start-up alone
//       (with DISPLAY set and QT_QPA_PLATFORM not, on that X server)
//   board_bench --naive N FILE  (internal: the reference, in a child process)
//   board_bench --startup       (internal: the program's start to its first paint)
//   board_bench --bare-startup  (internal: a bare main window's, the reference)
//
// IMAGEPOS_DECODE_HELPERS sets how many helper processes decode;
// BOARD_BENCH_GIFS=N or BOARD_BENCH_JPEGS=N runs that one board alone;
// BOARD_BENCH_STALL_STACKS=MS writes the window thread's stack to stderr
// every 10 ms while an Open's event loop has stalled longer than MS.
// Every limit divides by the cores this process may use, so a run under
// taskset -c 0,1 is held to the targets of two cores.

#include "boardview.h"
#include "decodingservice.h"
#include "descriptortable.h"
#include "emfwriter.h"
#include "programwindow.h"
#include "posfile.h"
#include "processcpu.h"
#include "stallwatch.h"
#include "targets.h"
#include "wmfwriter.h"
#include "testing/boardfixture.h"
#include "testing/boardtestmain.h"

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QImageIOPlugin>
#include <QImageReader>
#include <QLibraryInfo>
#include <QPluginLoader>
#include <QThreadPool>
#include <QTimer>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QProcess>
#include <QDir>
#include <QFileInfo>
#include <QTest>
#include <QTextStream>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <thread>
#include <vector>
#include <sys/resource.h>
#include <unistd.h>

namespace {

using Figures = std::map<std::string, double>;
using Bound = Targets::Bound;
Targets targets;

// The stall any Open may cause, the final paint included.
constexpr double StallTargetMs = 50;
// Memory an Open may add beyond the pixels it decodes.
constexpr double MemoryAllowanceMb = 64;

struct OpenFigures {
    double seconds = 0;       // median, to painted
    double longestStall = 0;  // the longest the event loop went without running, worst run
    // Clearing the board an Open replaces, which the window's thread does
    // before it starts: the board of the last run, cleared once more after
    // it. Part of the Open's longest stall.
    double longestClear = 0;
    double peakExtraMb = 0;   // peak memory during the Open above what was there before
    int placeholders = 0;
    double windowCpu = 0;     // CPU time of the window's process, median
    double helpersCpu = 0;    // CPU time of the decoding helpers, median
    QMap<QByteArray, double> threadCpu;  // CPU time of each of the window's threads, last run
};

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}
OpenFigures measureOpens(BoardFixture& f, const QString& posFile, int runs);
double warmUp(BoardFixture& f);

double monotonicSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// Opens per board of distinct pictures: 3, or BOARD_BENCH_RUNS, so that a
// profile of one row is mostly its Opens.
int openRuns()
{
    return qEnvironmentVariableIsSet("BOARD_BENCH_RUNS") ? std::max(1, qEnvironmentVariableIntValue("BOARD_BENCH_RUNS")) : 3;
}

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
// A drag through the window's real event path, grabbed at grab: the median
// of 200 moves, each with its repaint.
double medianDragMove(QWindow* handle, QPoint grab)
{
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
    return median(moves);
}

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

void measureSharedOpens(int n)
{
    BoardFixture f;
    const QString posFile = makeBoardFiles(f.appDir(), n);
    f.window->show();
    (void)QTest::qWaitForWindowExposed(f.window.get());
    f.chooseBackground(f.path(QStringLiteral("board.bmp")));
    warmUp(f);
    const double opensFrom = monotonicSeconds();
    const OpenFigures shared = measureOpens(f, posFile, openRuns());
    std::printf("open_shared %d: %d opens, median %.1f ms, longest stall %.1f ms, monotonic %.6f,%.6f\n", n,
                openRuns(), shared.seconds * 1e3, shared.longestStall * 1e3, opensFrom, monotonicSeconds());
    for (auto it = shared.threadCpu.begin(); it != shared.threadCpu.end(); ++it)
        std::printf("open_shared %d thread_cpu \"%s\" %.0f ms\n", n, it.key().constData(), it.value() * 1e3);
}

Figures measureOurs(int n)
{
    Figures figures;
    BoardFixture f;
    const QString posFile = makeBoardFiles(f.appDir(), n);
    f.window->show();
    (void)QTest::qWaitForWindowExposed(f.window.get());
    f.chooseBackground(f.path(QStringLiteral("board.bmp")));
    const double rssEmpty = currentRssBytes();

    std::vector<double> opens, clears;
    int decodes = 0;
    const OpenFigures shared = measureOpens(f, posFile, 1);
    figures["longest_stall"] = shared.longestStall;
    figures["open_peak_mb"] = shared.peakExtraMb;
    // A reference that only the record reader changes: the same file read
    // in this process, with no window.
    std::vector<double> reads;
    for (int run = 0; run < 5; ++run) {
        QElapsedTimer clock;
        clock.start();
        const ReadPosResult read = ReadPosFile(posFile.toStdString());
        reads.push_back(clock.nsecsElapsed() / 1e9);
        if (read.records.size() != std::size_t(n))
            std::printf("open_shared %d: the reference read %zu records\n", n, read.records.size());
    }
    figures["read_positions"] = median(reads);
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
    figures["drag_move"] = medianDragMove(handle, grab);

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
    (void)QTest::qWaitForWindowExposed(f.window.get());
    f.chooseBackground(f.path(QStringLiteral("large.bmp")));
    f.open(posFile);
    QCoreApplication::processEvents();

    std::vector<double> deletes, undos, repaints;
    for (int run = 0; run < 5; ++run) {
        QElapsedTimer clock;
        clock.start();
        f.window->mnuDelFront_Click();  // Open made picture 0 current; Delete keeps it so
        QCoreApplication::processEvents();
        deletes.push_back(clock.nsecsElapsed() / 1e9);

        // Undo puts it back at index 0: every other picture goes up again.
        clock.restart();
        f.window->mnuUndo_Click();
        QCoreApplication::processEvents();
        undos.push_back(clock.nsecsElapsed() / 1e9);

        clock.restart();
        f.window->Picture1->update();
        QCoreApplication::processEvents();
        repaints.push_back(clock.nsecsElapsed() / 1e9);
    }
    figures["delete_first"] = median(deletes);
    figures["undo_delete_first"] = median(undos);
    figures["whole_board_repaint"] = median(repaints);

    // An arrow key as key repeat sends it: the move, its record, the
    // history step (merged into one) and the repaint.
    const FrontRecord start = f.window->records().FrontPos()[0];
    // The arrows are the window's shortcuts: they act only in the active
    // window, and the bench has made and closed many before this one.
    f.window->activateWindow();
    if (!QTest::qWaitForWindowActive(f.window.get()))
        std::printf("nudge: the window did not become active\n");
    std::vector<double> nudges;
    for (int i = 0; i < 200; ++i) {
        QElapsedTimer clock;
        clock.start();
        QTest::keyClick(f.window.get(), i % 2 ? Qt::Key_Right : Qt::Key_Down);
        QCoreApplication::processEvents();
        nudges.push_back(clock.nsecsElapsed() / 1e9);
    }
    figures["nudge"] = median(nudges);
    const float movedBy = f.window->records().FrontPos()[0].Left - start.Left;
    if (movedBy != 100 * 15)
        std::printf("nudge: the picture moved by %.0f twips, not %d\n", movedBy, 100 * 15);

    // A drag move of a piece while the view is zoomed in.
    f.window->boardView()->setZoom(2.0);
    QCoreApplication::processEvents();
    ImageElement* piece = f.window->Image1(0);
    f.window->boardView()->showArea(piece->pixelRect());
    QCoreApplication::processEvents();
    QWidget* box = f.window->Picture1;
    const QPoint grab = box->mapTo(f.window.get(), box->rect().topLeft())
                        + QPoint(int(piece->pixelRect().x() * 2) + 8, int(piece->pixelRect().y() * 2) + 8);
    figures["zoomed_drag_move"] = medianDragMove(f.window->windowHandle(), grab);
    return figures;
}

// imagepos --render of a board into a PNG file, as a whole process, against
// the same program started only to print its version.
Figures measureRender(int n)
{
    Figures figures;
    const QString program = QFileInfo(QStringLiteral(IMAGEPOS_DECODER)).dir().filePath(QStringLiteral("imagepos"));
    const QString appDir = QFileInfo(program).dir().path();
    QTemporaryDir out;
    const auto run = [&](const QStringList& arguments) {
        std::vector<double> times;
        for (int i = 0; i < 3; ++i) {
            QProcess child;
            QElapsedTimer clock;
            clock.start();
            child.start(program, arguments);
            child.waitForFinished(120000);
            times.push_back(clock.nsecsElapsed() / 1e9);
        }
        return median(times);
    };
    figures["process_start"] = run({QStringLiteral("--version")});
    figures["render_sample"] = run({QStringLiteral("--render"), QDir(appDir).filePath(QStringLiteral("board.bmp")),
                                    QDir(appDir).filePath(QStringLiteral("sample.pos")),
                                    QDir(out.path()).filePath(QStringLiteral("sample.png"))});
    const QString many = makeBoardFiles(out.path(), n);
    QFile(QDir(appDir).filePath(QStringLiteral("board.bmp"))).copy(QDir(out.path()).filePath(QStringLiteral("board.bmp")));
    figures["render_many"] = run({QStringLiteral("--render"), QDir(out.path()).filePath(QStringLiteral("board.bmp")), many,
                                  QDir(out.path()).filePath(QStringLiteral("many.png"))});
    return figures;
}

// --- the naive reference ---------------------------------------------------

int runNaive(int n, const QString& posFile)
{
    const QString folder = QFileInfo(posFile).absolutePath();
    QWidget container;
    container.resize(480, 480);
    container.show();
    (void)QTest::qWaitForWindowExposed(&container);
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
    std::printf("usable_cores %d\n", ProcessCpu::usableCores());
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
    // Qt paints sibling widgets by recursing once per sibling: 32767 labels
    // overflow the usual 8 MB stack. The main thread's stack is sized at
    // exec, so the child gets a larger one before.
    child.setChildProcessModifier([] {
        rlimit stack{};
        getrlimit(RLIMIT_STACK, &stack);
        stack.rlim_cur = std::min<rlim_t>(stack.rlim_max, rlim_t(512) << 20);
        setrlimit(RLIMIT_STACK, &stack);
    });
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--naive"), QString::number(n), posFile});
    child.waitForFinished(600000);
    crashed = child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0;
    Figures figures;
    for (const QByteArray& line : child.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> parts = line.split(' ');
        if (parts.size() == 2)
            figures[parts[0].toStdString()] = parts[1].toDouble();
    }
    if (crashed)
        std::printf("naive %d: ended with status %d: %s\n", n, child.exitCode(),
                    child.readAllStandardError().right(300).simplified().constData());
    // The child inherits this process's affinity; a ratio of two designs on
    // different cores would compare the machines, not the designs.
    if (figures.count("usable_cores") && int(figures.at("usable_cores")) != ProcessCpu::usableCores())
        std::printf("naive %d ran on %d cores, ours on %d\n", n, int(figures.at("usable_cores")),
                    ProcessCpu::usableCores());
    return figures;
}

// --- boards of distinct pictures -------------------------------------------

// Peak resident memory of this process since the last reset, in bytes.
double peakRssBytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() * 1024;
    }
    return 0;
}

void resetPeakRss()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

QColor colourOf(int i)
{
    return QColor::fromRgb(quint32(0xff000000u | (quint32(i) * 2654435761u >> 8)));
}

enum class Kind { Gif, Jpeg, Metafile };

// n different pictures in folder/pics: name i is "pics/p<i>.<ext>".
QStringList makeDistinctPictures(const QString& folder, Kind kind, int n)
{
    QDir(folder).mkpath(QStringLiteral("pics"));
    QStringList names;
    for (int i = 0; i < n; ++i) {
        QString name;
        if (kind == Kind::Gif) {
            name = QStringLiteral("pics/p%1.gif").arg(i);
            TestPictures::writeGif(TestPictures::disc(32, colourOf(i)), folder + QLatin1Char('/') + name);
        } else if (kind == Kind::Jpeg) {
            name = QStringLiteral("pics/p%1.jpg").arg(i);
            QImage image(256, 256, QImage::Format_RGB32);
            for (int y = 0; y < 256; ++y)
                for (int x = 0; x < 256; ++x)
                    image.setPixel(x, y, qRgb((x + i) & 255, (y * 3 + i) & 255, (x ^ y) & 255));
            image.save(folder + QLatin1Char('/') + name, "JPEG", 85);
        } else {
            std::vector<uint8_t> bytes;
            const uint32_t colour = uint32_t(colourOf(i).rgb() & 0xffffff);
            if (i % 2 == 0) {
                name = QStringLiteral("pics/p%1.wmf").arg(i);
                WmfWriter wmf = WmfWriter::placeable(0, 0, 480, 480, 1440);
                wmf.setMapMode(8).setWindowOrg(0, 0).setWindowExt(480, 480);
                wmf.selectObject(wmf.createBrush(0, colour));
                wmf.rectangle(int16_t(i % 100), 0, 480, 480);
                bytes = wmf.bytes();
            } else {
                name = QStringLiteral("pics/p%1.emf").arg(i);
                EmfWriter emf({0, 0, 31, 31}, {0, 0, 846, 846}, {96, 96}, {254, 254});
                emf.selectObject(emf.createBrush(0, colour));
                emf.rectangle({int32_t(i % 16), 0, 32, 32});
                bytes = emf.bytes();
            }
            QFile file(folder + QLatin1Char('/') + name);
            file.open(QIODevice::WriteOnly);
            file.write(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
        }
        names << name;
    }
    return names;
}

QString writePosFile(const QString& path, const QStringList& names)
{
    QByteArray text;
    for (int i = 0; i < names.size(); ++i)
        text += QStringLiteral("\"%1\",%2,%3,480,480\r\n").arg(names[i]).arg((i * 37) % 6720).arg((i * 53) % 6720).toUtf8();
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(text);
    return path;
}

// Another letter case for every letter of the file's own name.
QString otherCase(const QString& name)
{
    const qsizetype slash = name.lastIndexOf(QLatin1Char('/'));
    return name.left(slash + 1) + name.mid(slash + 1).toUpper();
}

// One file decoded as the board would show it.
QImage decodedForBoard(const QString& path)
{
    QImageReader reader(path);
    reader.setDecideFormatFromContent(true);
    QImage image = reader.read();
    if (image.hasAlphaChannel())
        image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    return image;
}

// The decode time of every file summed, in this process, one core: what a
// pool of helpers divides among the cores at best. CPU time of this thread,
// so that other work on a shared machine doesn't count.
double decodeSeconds(const QString& folder, const QStringList& names, Kind kind)
{
    if (kind == Kind::Metafile)
        return 0;  // no decoder for them in this process
    const double start = ProcessCpu::threadSeconds();
    for (const QString& name : names)
        decodedForBoard(folder + QLatin1Char('/') + name);
    return ProcessCpu::threadSeconds() - start;
}

// The same files decoded in this process by `threads` threads, every
// picture kept as a board keeps them: what the machine itself gives,
// against which the helpers' CPU and the limit can be read. One thread
// shows what keeping the pixels costs (fresh memory for each, where the
// limit's decode reuses the last one's); one per core, what cores that
// share a physical core or a memory bus cost besides.
struct ParallelDecode {
    double seconds = 0;     // wall time
    double cpuSeconds = 0;  // the threads' CPU time together
};

using Decode = std::function<QImage(const QString& path)>;

ParallelDecode decodeInParallel(const QString& folder, const QStringList& names, int cores,
                                const Decode& decode = decodedForBoard)
{
    std::vector<QImage> kept(std::size_t(names.size()));
    std::atomic<qsizetype> next{0};
    std::vector<double> cpu(std::size_t(cores), 0.0);
    QElapsedTimer clock;
    clock.start();
    std::vector<std::thread> threads;
    for (int t = 0; t < cores; ++t) {
        threads.emplace_back([&, t] {
            const double start = ProcessCpu::threadSeconds();
            for (qsizetype i = next++; i < names.size(); i = next++)
                kept[std::size_t(i)] = decode(folder + QLatin1Char('/') + names[i]);
            cpu[std::size_t(t)] = ProcessCpu::threadSeconds() - start;
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    ParallelDecode figures;
    figures.seconds = clock.nsecsElapsed() / 1e9;
    for (const double seconds : cpu)
        figures.cpuSeconds += seconds;
    return figures;
}

// The format's own reader, loaded once, for the decodes that should not
// pay for an image reader looking up its format: that lookup holds one
// lock of the process for every file, so threads decoding tiny pictures
// mostly wait for it, and their time says nothing of the machine. Null
// when the plugin isn't where Qt keeps it.
QImageIOPlugin* formatPlugin(Kind kind)
{
    const QString file = QLibraryInfo::path(QLibraryInfo::PluginsPath) +
                         (kind == Kind::Gif ? QStringLiteral("/imageformats/libqgif.so")
                                            : QStringLiteral("/imageformats/libqjpeg.so"));
    static QPluginLoader gif, jpeg;
    QPluginLoader& loader = kind == Kind::Gif ? gif : jpeg;
    if (loader.fileName().isEmpty())
        loader.setFileName(file);
    return qobject_cast<QImageIOPlugin*>(loader.instance());
}

QImage decodedDirectly(QImageIOPlugin& plugin, const QByteArray& format, const QString& path)
{
    QFile file(path);
    QImage image;
    if (!file.open(QIODevice::ReadOnly))
        return image;
    const std::unique_ptr<QImageIOHandler> handler(plugin.create(&file, format));
    if (!handler || !handler->read(&image))
        return QImage();
    if (image.hasAlphaChannel())
        image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    return image;
}

// As decodeInParallel, through the format's reader itself.
ParallelDecode decodeDirectlyInParallel(const QString& folder, const QStringList& names, Kind kind, int cores)
{
    QImageIOPlugin* plugin = formatPlugin(kind);
    if (!plugin)
        return {};
    const QByteArray format = kind == Kind::Gif ? "gif" : "jpeg";
    return decodeInParallel(folder, names, cores,
                            [&](const QString& path) { return decodedDirectly(*plugin, format, path); });
}

// The pool of helpers starts as pictures are asked for, a helper more
// whenever every one is busy: a small Open of a few pictures for each
// helper first, so that the figures are those of a warm pool, every helper
// started. Its own time is the first Open's, helpers starting.
double warmUp(BoardFixture& f)
{
    QByteArray text;
    for (int i = 0; i < 4 * DecodingService::defaultHelperCount(); ++i) {
        const QString name = QStringLiteral("warm%1.bmp").arg(i);
        f.piece(name);
        text += "\"" + name.toUtf8() + "\",0,0,300,300\r\n";
    }
    const QString posFile = f.textFile(QStringLiteral("warm.pos"), text);
    QElapsedTimer clock;
    clock.start();
    f.open(posFile);
    return clock.nsecsElapsed() / 1e9;
}

OpenFigures measureOpens(BoardFixture& f, const QString& posFile, int runs)
{
    OpenFigures figures;
    std::vector<double> seconds, cpu, helpersCpu;
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer clearing;
        clearing.start();
        f.open(QString());  // clears the board; the dialog is cancelled
        if (run > 0)  // the last run's board; the first holds what came before
            figures.longestClear = std::max(figures.longestClear, clearing.nsecsElapsed() / 1e9);
        // The cleared board's memory goes back on pool threads: done before
        // the clock starts, so that each Open is measured alone.
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
        const double before = currentRssBytes();
        resetPeakRss();
        // The helpers live on between Opens: their CPU for this one is the
        // difference.
        const double helpersBefore = ProcessCpu::descendantsSeconds();

        QElapsedTimer sinceTick;
        double longest = 0;
        QTimer ticker;
        ticker.setTimerType(Qt::PreciseTimer);
        std::unique_ptr<StallWatch> watch;
        if (qEnvironmentVariableIsSet("BOARD_BENCH_STALL_STACKS"))
            watch = std::make_unique<StallWatch>(qEnvironmentVariableIntValue("BOARD_BENCH_STALL_STACKS"));
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            longest = std::max(longest, sinceTick.nsecsElapsed() / 1e9);
            sinceTick.restart();
            if (watch)
                watch->tick();
        });
        ticker.start(1);
        sinceTick.start();

        QElapsedTimer clock;
        clock.start();
        const double cpuBefore = cpuSeconds();
        const QMap<QByteArray, long long> threadsBefore = ProcessCpu::threadTicksByName();
        f.open(posFile);
        f.window->grab();
        seconds.push_back(clock.nsecsElapsed() / 1e9);
        cpu.push_back(cpuSeconds() - cpuBefore);
        figures.threadCpu.clear();
        const QMap<QByteArray, long long> threadsAfter = ProcessCpu::threadTicksByName();
        for (auto it = threadsAfter.begin(); it != threadsAfter.end(); ++it)
            if (const long long ticks = it.value() - threadsBefore.value(it.key()); ticks > 0)
                figures.threadCpu[it.key()] = double(ticks) / double(sysconf(_SC_CLK_TCK));
        longest = std::max(longest, sinceTick.nsecsElapsed() / 1e9);
        ticker.stop();
        helpersCpu.push_back(ProcessCpu::descendantsSeconds() - helpersBefore);
        figures.longestStall = std::max(figures.longestStall, longest);
        figures.peakExtraMb = std::max(figures.peakExtraMb, (peakRssBytes() - before) / 1e6);
        f.dialogs.messages.clear();
    }
    figures.seconds = median(seconds);
    figures.windowCpu = median(cpu);
    figures.helpersCpu = median(helpersCpu);
    figures.placeholders = 0;
    for (int i = 0; i < f.window->ImageCount(); ++i)
        figures.placeholders += f.window->Image1(i)->picture().isPlaceholder() ? 1 : 0;
    QElapsedTimer clearing;
    clearing.start();
    f.open(QString());
    figures.longestClear = std::max(figures.longestClear, clearing.nsecsElapsed() / 1e9);
    figures.longestStall = std::max(figures.longestStall, figures.longestClear);
    QThreadPool::globalInstance()->waitForDone();
    return figures;
}

Figures measureNaive(int n, const QString& posFile, bool& crashed);

// What a board's row is measured against: the decode of its files in this
// process, and the naive design in a child process.
struct Reference {
    double serialDecode = 0;  // one core's CPU time for every file; 0: none in this process
    ParallelDecode keptSerial;  // one thread decoding them in this process, keeping each; zeros: not measured
    ParallelDecode parallel;    // every core doing so
    ParallelDecode parallelDirect;  // every core, through the format's reader itself
    double decodedMb = 0;
    const Figures* naive = nullptr;
};

void printRow(const std::string& row, const OpenFigures& ours, const Reference& reference)
{
    std::printf("%s open_to_painted %.1f ms\n", row.c_str(), ours.seconds * 1e3);
    if (reference.naive && reference.naive->count("open_to_painted") && ours.seconds > 0)
        std::printf("%s ratio naive/ours open_to_painted %.2f\n", row.c_str(),
                    reference.naive->at("open_to_painted") / ours.seconds);
    else
        std::printf("%s ratio naive/ours open_to_painted n/a\n", row.c_str());
    const int cores = ProcessCpu::usableCores();
    if (reference.serialDecode > 0)
        std::printf("%s limit decode_sum/cores %.1f ms (%d cores)\n", row.c_str(),
                    reference.serialDecode / cores * 1e3, cores);
    if (reference.serialDecode > 0 && reference.parallel.seconds > 0) {
        std::printf("%s kept_serial_decode cpu/serial_decode %.2f\n", row.c_str(),
                    reference.keptSerial.cpuSeconds / reference.serialDecode);
        std::printf("%s parallel_decode %.1f ms, cpu/serial_decode %.2f\n", row.c_str(),
                    reference.parallel.seconds * 1e3, reference.parallel.cpuSeconds / reference.serialDecode);
        std::printf("%s ratio parallel_decode/limit %.2f, ours/parallel_decode %.2f\n", row.c_str(),
                    reference.parallel.seconds / (reference.serialDecode / cores),
                    ours.seconds / reference.parallel.seconds);
    }
    if (reference.serialDecode > 0 && reference.parallelDirect.seconds > 0) {
        std::printf("%s parallel_direct_decode %.1f ms, cpu/serial_decode %.2f\n", row.c_str(),
                    reference.parallelDirect.seconds * 1e3,
                    reference.parallelDirect.cpuSeconds / reference.serialDecode);
        std::printf("%s ratio parallel_direct_decode/limit %.2f, ours/parallel_direct_decode %.2f\n", row.c_str(),
                    reference.parallelDirect.seconds / (reference.serialDecode / cores),
                    ours.seconds / reference.parallelDirect.seconds);
    }
    std::printf("%s window_process_cpu %.1f ms\n", row.c_str(), ours.windowCpu * 1e3);
    std::printf("%s helpers_cpu %.1f ms\n", row.c_str(), ours.helpersCpu * 1e3);
    for (auto it = ours.threadCpu.begin(); it != ours.threadCpu.end(); ++it)
        std::printf("%s thread_cpu \"%s\" %.0f ms\n", row.c_str(), it.key().constData(), it.value() * 1e3);
    if (reference.serialDecode > 0)
        targets.check(row, "helpers_cpu/serial_decode", ours.helpersCpu / reference.serialDecode, Bound::AtMost, 1.3);
    std::printf("%s clear_before_open %.1f ms\n", row.c_str(), ours.longestClear * 1e3);
    targets.check(row, "longest_stall", ours.longestStall * 1e3, Bound::AtMost, StallTargetMs, " ms");
    std::printf("%s peak_memory %.1f MB (decoded pixels %.1f MB)\n", row.c_str(), ours.peakExtraMb,
                reference.decodedMb);
    targets.check(row, "peak_memory/(decoded+64MB)", ours.peakExtraMb / (reference.decodedMb + MemoryAllowanceMb),
                  Bound::AtMost, 1);
    if (ours.placeholders > 0)
        std::printf("%s placeholders %d\n", row.c_str(), ours.placeholders);
    std::fflush(stdout);
}

// The targets of the time to painted, which depend on the cores this run
// may use: few (a pinned run) or many.
void checkOpenSpeed(Kind kind, const std::string& row, const OpenFigures& ours, const Reference& reference)
{
    const int cores = ProcessCpu::usableCores();
    const bool few = cores <= 2, many = cores >= 8;
    if (reference.serialDecode > 0 && ours.seconds > 0) {
        const double toLimit = ours.seconds / (reference.serialDecode / cores);
        if (kind == Kind::Gif && (few || many))
            targets.check(row, "ours/limit", toLimit, Bound::AtMost, few ? 1.5 : 3);
        else if (kind == Kind::Jpeg && many)
            targets.check(row, "ours/limit", toLimit, Bound::AtMost, 2);
        else
            std::printf("%s ours/limit %.2f x (no target at %d cores)\n", row.c_str(), toLimit, cores);
    }
    if (kind == Kind::Jpeg && few) {
        if (reference.naive && reference.naive->count("open_to_painted") && ours.seconds > 0)
            targets.check(row, "naive/ours", reference.naive->at("open_to_painted") / ours.seconds, Bound::AtLeast,
                          2.5);
        else
            std::printf("%s naive/ours n/a (target >= 2.5: misses)\n", row.c_str());
    }
    std::fflush(stdout);
}

void measureDistinct(Kind kind, int n, int side, const char* label, bool withNaive)
{
    BoardFixture f;
    f.window->show();
    (void)QTest::qWaitForWindowExposed(f.window.get());
    TestPictures::write(TestPictures::solid(480, 480, QColor(230, 200, 150)), f.path(QStringLiteral("board.bmp")));
    f.chooseBackground(f.path(QStringLiteral("board.bmp")));
    const QStringList names = makeDistinctPictures(f.appDir(), kind, n);
    const QString posFile = writePosFile(f.path(QStringLiteral("distinct.pos")), names);
    Reference reference;
    // The median of as many decodes as there are Opens: the same statistic
    // as ours, so that one slow pass on a shared machine doesn't move the
    // ratio alone.
    std::vector<double> serial;
    for (int run = 0; run < openRuns(); ++run)
        serial.push_back(decodeSeconds(f.appDir(), names, kind));
    reference.serialDecode = median(serial);
    if (kind != Kind::Metafile) {
        reference.keptSerial = decodeInParallel(f.appDir(), names, 1);
        reference.parallel = decodeInParallel(f.appDir(), names, ProcessCpu::usableCores());
        reference.parallelDirect = decodeDirectlyInParallel(f.appDir(), names, kind, ProcessCpu::usableCores());
    }
    reference.decodedMb = double(n) * side * side * 4 / 1e6;
    warmUp(f);
    const double opensFrom = monotonicSeconds();
    const OpenFigures ours = measureOpens(f, posFile, openRuns());
    // For a profile recorded with perf record -k CLOCK_MONOTONIC: perf
    // report --time FROM,TO shows the Opens alone.
    std::printf("%s %d opens, monotonic %.6f,%.6f\n", label, openRuns(), opensFrom, monotonicSeconds());
    Figures naive;
    bool crashed = false;
    if (withNaive)
        naive = measureNaive(n, posFile, crashed);
    if (withNaive && !crashed)
        reference.naive = &naive;
    const std::string row = std::string(label) + " " + std::to_string(n);
    printRow(row, ours, reference);
    checkOpenSpeed(kind, row, ours, reference);
}

// The distinct GIF board with every name in another letter case, in a
// folder of folderFiles files, beside the same board named exactly.
void measureCaseMismatch(int n, int folderFiles)
{
    BoardFixture f;
    f.window->show();
    (void)QTest::qWaitForWindowExposed(f.window.get());
    TestPictures::write(TestPictures::solid(480, 480, QColor(230, 200, 150)), f.path(QStringLiteral("board.bmp")));
    f.chooseBackground(f.path(QStringLiteral("board.bmp")));
    const QStringList names = makeDistinctPictures(f.appDir(), Kind::Gif, n);
    for (int i = n; i < folderFiles; ++i)
        f.textFile(QStringLiteral("pics/other%1.txt").arg(i), "x");
    QStringList mismatched;
    for (const QString& name : names)
        mismatched << otherCase(name);
    const QString exact = writePosFile(f.path(QStringLiteral("exact.pos")), names);
    const QString other = writePosFile(f.path(QStringLiteral("othercase.pos")), mismatched);
    warmUp(f);
    const OpenFigures exactFigures = measureOpens(f, exact, 3);
    const OpenFigures otherFigures = measureOpens(f, other, 3);
    const std::string row = "open_case_mismatch " + std::to_string(n);
    Reference reference;
    reference.decodedMb = double(n) * 32 * 32 * 4 / 1e6;
    printRow(row, otherFigures, reference);
    targets.check(row, "exact_case longest_stall", exactFigures.longestStall * 1e3, Bound::AtMost, StallTargetMs,
                  " ms");
    std::printf("%s exact_case open_to_painted %.1f ms\n", row.c_str(), exactFigures.seconds * 1e3);
    std::printf("%s ratio mismatch/exact %.2f\n", row.c_str(),
                exactFigures.seconds > 0 ? otherFigures.seconds / exactFigures.seconds : 0.0);
    std::fflush(stdout);
}

// --- start-up ---------------------------------------------------------------

// Prints "painted" once the window's first paint is done, then ends the
// event loop: the parent times the whole process, from exec to that line.
void reportFirstPaint()
{
    std::printf("painted\n");
    std::fflush(stdout);
    QCoreApplication::quit();
}

int runStartup(QApplication& app)
{
    ProgramWindow program(app, QStringLiteral("imagepos-bench"));
    program.show(reportFirstPaint);
    return app.exec();
}

// The reference: a main window with a menu bar, shown and painted, and
// nothing else.
int runBareStartup(QApplication& app)
{
    QMainWindow window;
    window.menuBar()->addMenu(QStringLiteral("File"))->addAction(QStringLiteral("Quit"));
    window.resize(320, 240);
    window.show();
    struct FirstExpose : QObject {
        bool eventFilter(QObject* watched, QEvent* event) override
        {
            if (event->type() == QEvent::Expose && static_cast<QWindow*>(watched)->isExposed()) {
                QTimer::singleShot(0, reportFirstPaint);
                watched->removeEventFilter(this);
            }
            return false;
        }
    } firstExpose;
    window.windowHandle()->installEventFilter(&firstExpose);
    return app.exec();
}

double timeToPainted(const QString& flag)
{
    QElapsedTimer clock;
    clock.start();
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), {flag});
    child.waitForReadyRead(30000);
    const double seconds = clock.nsecsElapsed() / 1e9;
    child.waitForFinished(30000);
    return seconds;
}

// Start-up of the program's window and of the bare one, interleaved, so
// that a change in the machine's load falls on both alike.
void measureStartup()
{
    // One pair first, unmeasured: the first start also reads the libraries
    // from the disk.
    timeToPainted(QStringLiteral("--startup"));
    timeToPainted(QStringLiteral("--bare-startup"));
    std::vector<double> ours, bare;
    for (int run = 0; run < 15; ++run) {
        ours.push_back(timeToPainted(QStringLiteral("--startup")));
        bare.push_back(timeToPainted(QStringLiteral("--bare-startup")));
    }
    std::printf("startup_to_painted %.1f ms\n", median(ours) * 1e3);
    std::printf("bare_window_to_painted %.1f ms\n", median(bare) * 1e3);
    targets.check("startup", "startup_to_painted/bare_window", median(ours) / median(bare), Bound::AtMost, 1.3);
}

struct Unit { const char* name; const char* unit; double scale; };
const Unit Units[] = {
    {"open_to_painted", "ms", 1e3}, {"decodes_per_open", "count", 1}, {"drag_move", "ms", 1e3},
    {"clear_fronts", "ms", 1e3},    {"peak_rss", "MB", 1},            {"rss_per_picture", "bytes", 1},
    {"save", "ms", 1e3},
};

// The boards of distinct pictures: at full size, or a few hundred files for
// a smoke run.
void measureDistinctBoards(bool small)
{
    if (small) {
        measureDistinct(Kind::Gif, 300, 32, "open_distinct_gif", true);
        measureDistinct(Kind::Jpeg, 50, 256, "open_distinct_jpeg", true);
        measureDistinct(Kind::Metafile, 20, 32, "open_distinct_metafile", false);
        measureCaseMismatch(300, 400);
    } else {
        measureDistinct(Kind::Gif, 10000, 32, "open_distinct_gif", true);
        measureDistinct(Kind::Gif, 32767, 32, "open_distinct_gif", true);
        measureDistinct(Kind::Jpeg, 2000, 256, "open_distinct_jpeg", true);
        measureDistinct(Kind::Metafile, 500, 32, "open_distinct_metafile", false);
        measureCaseMismatch(32767, 32800);
    }
}

}  // namespace

int main(int argc, char* argv[])
{
    // As the program does at its start.
    DescriptorTable::reserve();
    QTemporaryDir configFolder;
    useExactOffscreenScreen(configFolder.path());
    QApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.value(0) == QLatin1String("--naive"))
        return runNaive(args.value(1).toInt(), args.value(2));
    if (args.value(0) == QLatin1String("--startup"))
        return runStartup(app);
    if (args.value(0) == QLatin1String("--bare-startup"))
        return runBareStartup(app);

    std::vector<int> sizes;
    bool small = false;
    bool distinctOnly = false;
    bool sharedOnly = false;
    bool startupOnly = false;
    for (const QString& arg : args) {
        if (arg == QLatin1String("--small"))
            small = true;
        else if (arg == QLatin1String("--distinct"))
            distinctOnly = true;
        else if (arg == QLatin1String("--shared"))
            sharedOnly = true;
        else if (arg == QLatin1String("--startup-only"))
            startupOnly = true;
        else
            sizes.push_back(arg.toInt());
    }
    if (sizes.empty())
        sizes = {1000, 10000, 32767};

    std::printf("cores %ld, this process may use %d\n", sysconf(_SC_NPROCESSORS_ONLN), ProcessCpu::usableCores());
    std::printf("helpers %s\n", qEnvironmentVariableIsSet("IMAGEPOS_DECODE_HELPERS")
                                    ? qgetenv("IMAGEPOS_DECODE_HELPERS").constData()
                                    : "default");
    std::printf("pixel_budget %.1f Mpixels\n", PictureLoader::defaultPixelBudget() / 1e6);
    std::printf("platform %s\n", qPrintable(QGuiApplication::platformName()));
    measureStartup();
    if (startupOnly) {
        targets.printSummary();
        return 0;
    }
    {
        BoardFixture f;
        f.window->show();
        (void)QTest::qWaitForWindowExposed(f.window.get());
        std::printf("first_open_with_pool_start %.1f ms\n", warmUp(f) * 1e3);
        std::printf("helpers_after_first_open %lld\n", qlonglong(ProcessCpu::childrenOf(QString::number(getpid())).size()));
    }

    if (qEnvironmentVariableIsSet("BOARD_BENCH_SHARED")) {  // the shared board's Open alone, for profiling
        measureSharedOpens(qEnvironmentVariableIntValue("BOARD_BENCH_SHARED"));
        return 0;
    }
    // The shared boards' memory figures are only their own in a process
    // that has held no board of distinct pictures before.
    if (!sharedOnly) {
        std::printf("\nBoards of distinct pictures\n");
        if (qEnvironmentVariableIsSet("BOARD_BENCH_GIFS")) {  // one row alone, for profiling
            measureDistinct(Kind::Gif, qEnvironmentVariableIntValue("BOARD_BENCH_GIFS"), 32, "open_distinct_gif", false);
            targets.printSummary();
            return 0;
        }
        if (qEnvironmentVariableIsSet("BOARD_BENCH_JPEGS")) {
            measureDistinct(Kind::Jpeg, qEnvironmentVariableIntValue("BOARD_BENCH_JPEGS"), 256, "open_distinct_jpeg",
                            false);
            targets.printSummary();
            return 0;
        }
        measureDistinctBoards(small);
    }
    if (distinctOnly) {
        targets.printSummary();
        return 0;
    }

    // Memory per extra picture: the growth from one board size to the next.
    int previousN = 0;
    double previousOurs = 0, previousNaive = 0;
    for (int n : sizes) {
        const Figures ours = measureOurs(n);
        QTemporaryDir folder;
        const QString posFile = makeBoardFiles(folder.path(), n);
        bool crashed = false;
        const Figures naive = measureNaive(n, posFile, crashed);
        std::printf("\nN = %d (open_shared: %d records naming 8 files)\n", n, n);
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
        const std::string row = "open_shared " + std::to_string(n);
        targets.check(row, "longest_stall", ours.at("longest_stall") * 1e3, Bound::AtMost, StallTargetMs, " ms");
        // Eight 32 x 32 pictures decoded: the allowance alone.
        const double decodedMb = 8 * 32 * 32 * 4 / 1e6;
        std::printf("%s peak_memory %.1f MB (decoded pixels %.1f MB)\n", row.c_str(), ours.at("open_peak_mb"), decodedMb);
        targets.check(row, "peak_memory/(decoded+64MB)", ours.at("open_peak_mb") / (decodedMb + MemoryAllowanceMb),
                      Bound::AtMost, 1);
        std::printf("%s read_positions_in_process %.3f ms\n", row.c_str(), ours.at("read_positions") * 1e3);
        std::printf("%s ratio open_to_painted/read_positions_in_process %.2f\n", row.c_str(),
                    ours.at("open_to_painted") / ours.at("read_positions"));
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
    // Each against the whole-board repaint of the same run, and against a
    // frame of a 60 Hz screen.
    for (const char* name : {"delete_first", "undo_delete_first", "nudge", "zoomed_drag_move"}) {
        const double value = deleting.at(name);
        std::printf("%s %d %.3f ms, %.3f x whole_board_repaint, %.3f x a 16.7 ms frame\n", name, largest,
                    value * 1e3, value / deleting.at("whole_board_repaint"), value / (1.0 / 60));
    }
    const Figures rendering = measureRender(largest);
    std::printf("\nimagepos --render, whole process (medians of 3)\n");
    for (const char* name : {"render_sample", "render_many"}) {
        const double value = rendering.at(name);
        std::printf("%s%s %.1f ms, %.2f x imagepos --version\n", name,
                    std::string(name) == "render_many" ? (" " + std::to_string(largest)).c_str() : "", value * 1e3,
                    value / rendering.at("process_start"));
    }
    targets.printSummary();
    return 0;
}
