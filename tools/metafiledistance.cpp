// Renders every WMF and EMF under a folder through the real helper process,
// as the program shows them (at 96 dpi), and prints for each file how far
// the render lies from a reference render of the same file: both made
// white where transparent, trimmed to their drawn content, scaled to
// 64 × 64 grey, then the root-mean-square difference over 255. At most
// 0.25 counts as drawn like the reference. A contact sheet shows the worst.
//
//   metafiledistance [--alone] [--apart PATTERN]... HELPER FOLDER SHEET.png [WORST [RENDERS]]
//
// FOLDER holds the metafiles in subfolders (wmf/, emf/, ...) and the
// references as FOLDER/reference/<subfolder>/<name>.png; files without a
// reference are only rendered (damaged files must fail cleanly or draw).
// RENDERS, when given, is a folder that receives each render as a PNG.
// All files go through one helper, one after the other; with --alone each
// goes through a helper of its own that has drawn nothing before, so that
// comparing the two shows whether a file's result depends on the files
// before it. Files whose name matches an --apart pattern (a wildcard, such
// as 'EA-test-file-*') have a reference known to be wrong: they are counted
// on a line of their own, outside the summary and the farthest. Beside the
// summary come the refused and blank files by name and the ten farthest.

#include "decodingservice.h"

#include <QDir>
#include <QEventLoop>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPainter>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>

namespace {

constexpr double TwipsPerPixel = 15;  // 96 dpi
constexpr double Close = 0.25;
constexpr int Side = 64;

QImage onWhite(const QImage& image)
{
    QImage white(image.size(), QImage::Format_RGB32);
    white.fill(Qt::white);
    QPainter painter(&white);
    painter.drawImage(0, 0, image);
    return white;
}

// The bounding box of the pixels that are not (nearly) white.
QRect drawnArea(const QImage& image)
{
    int left = image.width(), top = image.height(), right = -1, bottom = -1;
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (qRed(line[x]) < 250 || qGreen(line[x]) < 250 || qBlue(line[x]) < 250) {
                left = std::min(left, x), right = std::max(right, x);
                top = std::min(top, y), bottom = std::max(bottom, y);
            }
        }
    }
    return right < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

QImage thumbnail(const QImage& image)
{
    const QImage white = onWhite(image);
    const QRect area = drawnArea(white);
    if (area.isEmpty())
        return QImage();
    return white.copy(area)
        .scaled(Side, Side, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
        .convertToFormat(QImage::Format_Grayscale8);
}

// nullopt when either image has nothing drawn.
std::optional<double> distance(const QImage& rendered, const QImage& reference)
{
    const QImage a = thumbnail(rendered), b = thumbnail(reference);
    if (a.isNull() || b.isNull())
        return std::nullopt;
    double sum = 0;
    for (int y = 0; y < Side; ++y) {
        for (int x = 0; x < Side; ++x) {
            const double d = double(a.constScanLine(y)[x]) - double(b.constScanLine(y)[x]);
            sum += d * d;
        }
    }
    return std::sqrt(sum / (Side * Side)) / 255.0;
}

struct Outcome {
    QString name;
    bool rendered = false;
    QString error;
    std::optional<double> distance;  // nullopt: no reference, or a blank side
    bool hasReference = false;
    QImage image;
    QImage reference;
    double milliseconds = 0;
};

QImage fitted(const QImage& image, QSize box)
{
    if (image.isNull())
        return image;
    return onWhite(image).scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

void writeSheet(const QList<const Outcome*>& worst, const QString& path)
{
    constexpr int Cell = 220, Label = 18, Margin = 8;
    const int width = Margin + 2 * (Cell + Margin);
    const int height = Margin + int(worst.size()) * (Cell + Label + Margin) + Label;
    QImage sheet(width, std::max(height, 40), QImage::Format_RGB32);
    sheet.fill(QColor(0xE0, 0xE0, 0xE0));
    QPainter painter(&sheet);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(12);
    painter.setFont(font);
    painter.drawText(QPointF(Margin, 13), QStringLiteral("ours (left) and the reference (right), worst first"));
    int y = Label + Margin;
    for (const Outcome* outcome : worst) {
        const QString caption = outcome->distance ? QStringLiteral("%1  %2").arg(outcome->name).arg(*outcome->distance, 0, 'f', 3)
                                                  : QStringLiteral("%1  %2").arg(outcome->name, outcome->error.isEmpty() ? QStringLiteral("blank") : QStringLiteral("refused"));
        painter.drawText(QPointF(Margin, y + 13), caption);
        const QImage sides[2] = {fitted(outcome->image, QSize(Cell, Cell)), fitted(outcome->reference, QSize(Cell, Cell))};
        for (int i = 0; i < 2; ++i) {
            const QRect cell(Margin + i * (Cell + Margin), y + Label, Cell, Cell);
            painter.fillRect(cell, Qt::white);
            if (!sides[i].isNull())
                painter.drawImage(cell.topLeft() + QPoint((Cell - sides[i].width()) / 2, (Cell - sides[i].height()) / 2),
                                  sides[i]);
        }
        y += Cell + Label + Margin;
    }
    painter.end();
    sheet.save(path);
}

struct RenderedFile {
    bool ok = false;
    QImage image;
    QString error;
};

// One file through the helper, waiting for its answer in an event loop.
RenderedFile render(DecodingService& service, const QString& path)
{
    PictureRequest request;
    request.path = path;
    request.twipsPerPixelX = TwipsPerPixel;
    request.twipsPerPixelY = TwipsPerPixel;
    QEventLoop loop;
    RenderedFile rendered;
    const DecodingService::Ticket ticket = service.decodePicture(request);
    const QMetaObject::Connection answer = QObject::connect(
        &service, &DecodingService::picturesDecoded, &loop, [&](const QList<DecodedAnswer>& answers) {
            for (const DecodedAnswer& answer : answers) {
                if (answer.ticket != ticket)
                    continue;
                const DecodedPicture& picture = answer.picture;
                rendered.ok = picture.ok();
                rendered.image = picture.image;  // keeps the shared memory mapped while it lives
                if (!picture.ok())
                    rendered.error = QStringLiteral("failure %1").arg(int(picture.failure));
                loop.quit();
            }
        });
    loop.exec();
    QObject::disconnect(answer);
    return rendered;
}

}  // namespace

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    const bool alone = args.removeAll(QStringLiteral("--alone")) > 0;
    QStringList apartPatterns;
    for (qsizetype i = args.indexOf(QStringLiteral("--apart")); i >= 0 && i + 1 < args.size();
         i = args.indexOf(QStringLiteral("--apart"))) {
        apartPatterns.append(args[i + 1]);
        args.remove(i, 2);
    }
    if (args.size() < 3) {
        std::fprintf(stderr, "usage: metafiledistance [--alone] [--apart PATTERN]... HELPER FOLDER SHEET.png [WORST [RENDERS]]\n");
        return 2;
    }
    const QString helper = args[0];
    const QDir folder(args[1]);
    const int worstCount = args.size() > 3 ? args[3].toInt() : 12;
    const QString rendersFolder = args.size() > 4 ? args[4] : QString();

    QStringList files;
    QDirIterator it(folder.absolutePath(), {QStringLiteral("*.wmf"), QStringLiteral("*.emf")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (!folder.relativeFilePath(path).startsWith(QLatin1String("reference/")))
            files.append(path);
    }
    files.sort();

    DecodingService::Options options;
    options.helperExecutable = helper;
    options.helpers = 1;  // one at a time, so each file's time is its own
    options.timeoutPerRequest = std::chrono::seconds(20);
    std::optional<DecodingService> shared;
    if (!alone)
        shared.emplace(options);
    std::vector<Outcome> outcomes;
    for (const QString& path : files) {
        std::optional<DecodingService> own;
        if (alone)
            own.emplace(options);
        DecodingService& service = alone ? *own : *shared;
        Outcome outcome;
        outcome.name = folder.relativeFilePath(path);
        const QFileInfo info(path);
        const QString referencePath = folder.absoluteFilePath(QStringLiteral("reference/%1/%2.png")
                                                                  .arg(info.dir().dirName(), info.completeBaseName()));
        QElapsedTimer timer;
        timer.start();
        // A helper of its own starts with this request: with --alone the
        // time includes its start-up.
        const RenderedFile decoded = render(service, path);
        outcome.milliseconds = double(timer.nsecsElapsed()) / 1e6;
        outcome.rendered = decoded.ok;
        outcome.error = decoded.error;
        outcome.image = decoded.image;
        if (!rendersFolder.isEmpty() && decoded.ok)
            decoded.image.save(QDir(rendersFolder).absoluteFilePath(info.completeBaseName() + QStringLiteral(".png")));
        if (QFileInfo::exists(referencePath)) {
            outcome.hasReference = true;
            outcome.reference = QImage(referencePath);
            if (decoded.ok)
                outcome.distance = distance(decoded.image, outcome.reference);
        }
        std::printf("%-50s %s %8.1f ms  %s\n", qPrintable(outcome.name),
                    !decoded.ok ? "refused " : outcome.distance ? "drawn   " : "blank?  ", outcome.milliseconds,
                    outcome.distance ? qPrintable(QString::number(*outcome.distance, 'f', 3))
                                     : qPrintable(decoded.ok ? QStringLiteral("-") : decoded.error));
        std::fflush(stdout);
        outcomes.push_back(std::move(outcome));
    }

    // Files whose reference is known to be wrong are measured and listed
    // apart, so that the summary counts only references worth meeting.
    const auto isApart = [&](const Outcome& outcome) {
        const QString name = QFileInfo(outcome.name).fileName();
        return std::any_of(apartPatterns.begin(), apartPatterns.end(), [&](const QString& pattern) {
            return QRegularExpression(QRegularExpression::wildcardToRegularExpression(pattern)).match(name).hasMatch();
        });
    };
    int withReference = 0, close = 0, refused = 0, blank = 0, apart = 0, apartClose = 0;
    double total = 0;
    QList<const Outcome*> ranked;
    QStringList refusedNames, blankNames;
    for (const Outcome& outcome : outcomes) {
        if (!outcome.rendered) {
            ++refused;
            refusedNames.append(QStringLiteral("%1 (%2)").arg(outcome.name, outcome.error));
        }
        if (!outcome.hasReference)
            continue;
        if (outcome.rendered && !outcome.distance)
            blankNames.append(outcome.name);
        if (isApart(outcome)) {
            ++apart;
            if (outcome.distance && *outcome.distance <= Close)
                ++apartClose;
            continue;
        }
        ++withReference;
        ranked.append(&outcome);
        if (outcome.rendered && !outcome.distance)
            ++blank;
        if (outcome.distance) {
            total += *outcome.distance;
            if (*outcome.distance <= Close)
                ++close;
        }
    }
    std::sort(ranked.begin(), ranked.end(), [](const Outcome* a, const Outcome* b) {
        return a->distance.value_or(2.0) > b->distance.value_or(2.0);
    });
    const int measured = withReference - blank - int(std::count_if(ranked.begin(), ranked.end(), [](const Outcome* o) { return !o->rendered; }));
    std::printf("\n%d files, %d refused; %d with a reference: %d within %.2f, %d blank, mean distance %.3f\n",
                int(outcomes.size()), refused, withReference, close, Close, blank,
                measured > 0 ? total / measured : 0.0);
    if (!apartPatterns.isEmpty())
        std::printf("apart (%s): %d with a reference, %d within %.2f\n", qPrintable(apartPatterns.join(QLatin1Char(' '))),
                    apart, apartClose, Close);
    std::printf("refused: %s\n", refusedNames.isEmpty() ? "none" : qPrintable(refusedNames.join(QStringLiteral(", "))));
    std::printf("blank: %s\n", blankNames.isEmpty() ? "none" : qPrintable(blankNames.join(QStringLiteral(", "))));
    std::printf("farthest:\n");
    int listed = 0;
    for (const Outcome* outcome : ranked) {
        if (!outcome->distance || listed == 10)
            continue;
        std::printf("  %-50s %.3f%s\n", qPrintable(outcome->name), *outcome->distance,
                    *outcome->distance > Close ? "" : "  (within)");
        ++listed;
    }
    writeSheet(ranked.mid(0, worstCount), args[2]);
    return 0;
}
