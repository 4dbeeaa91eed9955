// How fast the pool turns many distinct files into pixels, by helper
// count: warm helpers, every request handed over at once, timed until the
// last answer is in; and what the helpers' CPU for each kind comes to
// against decoding the same files one after another in this process.
// Prints figures; no thresholds.
//
//   decoding_bench [gifs [jpegs [metafiles [helpers]]]]
//   (default 32767, 2000, 500; helpers 1, 2, 4, 8 and the cores)

#include "decodingservice.h"

#include "hostilefixtures.h"
#include "picturedecoder.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <sstream>
#include <vector>

using namespace HostileFixtures;

namespace {

QStringList writeFiles(const QTemporaryDir& dir, const char* stem, int count, QByteArray (*make)(int))
{
    QStringList paths;
    for (int i = 0; i < count; ++i) {
        const QString path = dir.filePath(QStringLiteral("%1%2").arg(stem).arg(i));
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(make(i));
        paths.append(path);
    }
    return paths;
}

QImage tinted(int side, int i)
{
    QImage image = quarters(side, side);
    image.setPixel(i % side, (i / side) % side, qRgb(i % 251, (i * 7) % 253, 9));
    return image;
}

// Milliseconds from handing over every path until the last answer. The
// pictures are kept until then, as a board keeps them: releasing shared
// memory is the cost of a later clearing, not of this.
double decodeAll(DecodingService& service, const QStringList& paths, int& failures)
{
    int answered = 0;
    failures = 0;
    QEventLoop loop;
    std::vector<QImage> kept;
    kept.reserve(std::size_t(paths.size()));
    const auto connection =
        QObject::connect(&service, &DecodingService::picturesDecoded, &loop, [&](const QList<DecodedAnswer>& answers) {
            for (const DecodedAnswer& answer : answers) {
                failures += answer.picture.ok() ? 0 : 1;
                kept.push_back(answer.picture.image);
            }
            answered += int(answers.size());
            if (answered == paths.size())
                loop.quit();
        });
    QElapsedTimer timer;
    timer.start();
    for (const QString& path : paths) {
        PictureRequest request;
        request.path = path;
        service.decodePicture(request);
    }
    loop.exec();
    const double elapsed = double(timer.nsecsElapsed()) / 1e6;
    QObject::disconnect(connection);
    return elapsed;
}

double threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// Reading each file and decoding it here, one after another: the work
// the helpers share out, without a process boundary. The pictures are
// kept until the end, as a board keeps them and as decodeAll does.
double serialDecodeCpuMs(const QStringList& paths)
{
    std::vector<QImage> kept;
    kept.reserve(std::size_t(paths.size()));
    const double start = threadCpuMs();
    for (const QString& path : paths) {
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        PictureDecodeResult result = decodePictureBytes(file.readAll(), PictureDecodeParams{});
        if (result.failure != DecodeFailure::None)
            std::printf("serial decode of %s failed\n", qPrintable(path));
        kept.push_back(std::move(result.image));
    }
    const double spent = threadCpuMs() - start;
    return spent;
}

// User and system time of the helpers so far, from /proc.
double helpersCpuMs(const QList<qint64>& pids)
{
    const double tick = 1e3 / double(sysconf(_SC_CLK_TCK));
    double total = 0;
    for (const qint64 pid : pids) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        std::getline(stat, line);
        const std::size_t end = line.rfind(')');
        if (end == std::string::npos)
            continue;
        std::istringstream fields(line.substr(end + 2));
        std::string field;
        unsigned long long utime = 0, stime = 0;
        for (int i = 3; i <= 15 && fields >> field; ++i) {
            if (i == 14)
                utime = std::stoull(field);
            if (i == 15)
                stime = std::stoull(field);
        }
        total += double(utime + stime) * tick;
    }
    return total;
}

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    const auto countArgument = [&](int index, int fallback) {
        return argc > index ? std::max(1, std::atoi(argv[index])) : fallback;
    };
    const int gifs = countArgument(1, 32767);
    const int jpegs = countArgument(2, 2000);
    const int metafiles = countArgument(3, 500);
    QTemporaryDir dir;
    struct Kind {
        const char* name;
        QStringList paths;
    };
    const Kind kinds[] = {
        {"distinct_gif_32", writeFiles(dir, "g", gifs, [](int i) { return gif(tinted(32, i)); })},
        {"distinct_jpeg_256", writeFiles(dir, "j", jpegs, [](int i) { return encoded(tinted(256, i), "JPEG"); })},
        {"distinct_metafile", writeFiles(dir, "m", metafiles,
                                         [](int i) { return i % 2 ? smallWmf() + QByteArray() : smallEmf(); })},
    };
    const int cores = QThread::idealThreadCount();
    std::printf("%-20s %6s %8s %10s %12s %9s\n", "row", "files", "helpers", "ms", "us/file", "failures");
    std::vector<int> helperCounts = {1, 2, 4, 8, cores};
    if (argc > 4)
        helperCounts = {countArgument(4, cores)};
    for (const int helpers : helperCounts) {
        DecodingService::Options options;
        options.helperExecutable = QCoreApplication::applicationDirPath() + QStringLiteral("/../app/imagepos-decoder");
        options.helpers = helpers;
        DecodingService service(options);
        int failures = 0;
        // Warm: every helper started and past its first picture.
        decodeAll(service, kinds[0].paths.mid(0, helpers * 2), failures);
        for (const Kind& kind : kinds) {
            const QList<qint64> before = service.helperProcessIds();
            const double cpuBefore = helpersCpuMs(before);
            const double ms = decodeAll(service, kind.paths, failures);
            // Helpers started during the row count whole; one that ended
            // took its CPU with it.
            const QList<qint64> after = service.helperProcessIds();
            const bool helperEnded =
                std::any_of(before.begin(), before.end(), [&](qint64 pid) { return !after.contains(pid); });
            const double cpu = helpersCpuMs(after) - cpuBefore;
            std::printf("%-20s %6lld %8d %10.1f %12.1f %9d\n", kind.name, qint64(kind.paths.size()), helpers, ms,
                        ms * 1000 / double(kind.paths.size()), failures);
            const double serial = serialDecodeCpuMs(kind.paths);
            std::printf("%-20s helpers_cpu %.1f ms, serial in-process decode %.1f ms: %.2f x (target <= 1.3)%s\n",
                        kind.name, cpu, serial, serial > 0 ? cpu / serial : 0.0,
                        helperEnded ? " (a helper ended during the row: its CPU is missing)" : "");
        }
    }
    return 0;
}
