// The sample generator's files: written into a fresh folder by the
// generator itself, then read back the way the program reads them.

#include "chesspieces.h"
#include "posfile.h"

#ifdef IMAGEPOS_SAMPLES_TEST_METAFILES
#include "metafilecheck.h"
#include "metafilerender.h"
#endif

#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Side in pixels of a board square. The generator keeps its own constant for this, so changing the
// square size there means changing it here too.
constexpr int Square = 60;
// Gap on each side of a centred piece: with a 48-pixel piece, (60 - 48) / 2 = 6.
constexpr int Inset = (Square - ChessPieces::Side) / 2;
constexpr int TwipsPerPixel = 15;
// The window shows the board from 8 px in, the client area as wide as the
// board: its rightmost 8 px stay hidden.
constexpr int VisibleBoardWidth = 480 - 8;

QImage readPicture(const QString& path)
{
    QImageReader reader(path);
    // Goes by the bytes rather than the suffix, so a file name that disagrees with its contents
    // does not decide how it is read. A failed read gives a null image, which the callers' size,
    // null or pixel checks turn into a test failure.
    reader.setDecideFormatFromContent(true);
    return reader.read();
}

// An unopenable file gives an empty array, the same as an empty file; the checks on the contents
// then fail.
QByteArray readBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

// Qt Test runs initTestCase first, and that one call fills dir_. The other tests only read from
// the folder, so they do not depend on each other's order. The temporary folder is removed when
// the object is destroyed.
class SamplesTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    QString path(const QString& name) const { return dir_.filePath(name); }

private slots:
    // A failure here makes Qt Test skip the remaining tests, so none of them runs against a
    // half-written folder.
    void initTestCase()
    {
        QVERIFY(dir_.isValid());
        QProcess generator;
        generator.start(QStringLiteral(IMAGEPOS_SAMPLES_GENERATOR), {dir_.path()});
        // Also false when the generator could not be started, not just when the 60 seconds run
        // out.
        QVERIFY(generator.waitForFinished(60000));
        // Checked before the exit code, which means nothing after a crash.
        QCOMPARE(generator.exitStatus(), QProcess::NormalExit);
        // The generator returns 1 when a file could not be written and 2 for wrong arguments.
        QCOMPARE(generator.exitCode(), 0);
    }

    void boardIsEightByEightAlternatingSquaresWithALightCorner()
    {
        const QImage board = readPicture(path(QStringLiteral("board.bmp")));
        QCOMPARE(board.size(), QSize(8 * Square, 8 * Square));
        QCOMPARE(board.hasAlphaChannel(), false);
        // The two colours are taken from the first two squares of the top row instead of being
        // repeated here; the checks below then hold the rest of the board to them.
        const QRgb light = board.pixel(0, 0);
        const QRgb dark = board.pixel(Square, 0);
        QVERIFY(light != dark);
        QVERIFY(qGray(light) > qGray(dark));
        for (int row = 0; row < 8; ++row)
            for (int file = 0; file < 8; ++file) {
                // An even sum is light: row 0, file 0 is light, and row 0, file 7 is dark. The
                // farthest corner looked at is 7 * 60 + 59 = 479, the last pixel of the 480-pixel
                // board.
                const QRgb wanted = (row + file) % 2 == 0 ? light : dark;
                // Each square's corners: a square of one colour, edge to edge.
                for (const QPoint corner : {QPoint(0, 0), QPoint(Square - 1, 0), QPoint(0, Square - 1),
                                            QPoint(Square - 1, Square - 1)})
                    QCOMPARE(board.pixel(file * Square + corner.x(), row * Square + corner.y()), wanted);
            }
    }

    void pieceIsOpaqueOnItsBaseAndTransparentAroundIt_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QColor>("fill");
        for (const char* colour : {"white", "black"})
            for (const ChessPieces::Kind kind : ChessPieces::allKinds()) {
                const QString name = QStringLiteral("pieces/%1-%2.gif").arg(QLatin1String(colour), ChessPieces::kindName(kind));
                const bool white = QLatin1String(colour) == QLatin1String("white");
                QTest::newRow(qPrintable(name))
                    << name << (white ? ChessPieces::whiteColours() : ChessPieces::blackColours()).fill;
            }
        // The icon carries its transparency in another way than a GIF but must pass the same
        // checks.
        QTest::newRow("icon") << QStringLiteral("pieces/white-knight.ico") << ChessPieces::whiteColours().fill;
    }
    void pieceIsOpaqueOnItsBaseAndTransparentAroundIt()
    {
        QFETCH(QString, name);
        QFETCH(QColor, fill);
        // Brings palette and true-colour pictures to one pixel form, so that colour and alpha can
        // be compared alike.
        const QImage piece = readPicture(path(name)).convertToFormat(QImage::Format_ARGB32);
        QCOMPARE(piece.size(), QSize(ChessPieces::Side, ChessPieces::Side));
        // The base every piece stands on, in the fill colour exactly: the
        // GIF palette holds the picture's own colours.
        QCOMPARE(QColor::fromRgba(piece.pixel(24, 41)), fill);
        QCOMPARE(qAlpha(piece.pixel(24, 41)), 255);
        // The last point lies halfway down near the left edge, so that more than the four corners
        // must be clear.
        for (const QPoint corner : {QPoint(0, 0), QPoint(47, 0), QPoint(0, 47), QPoint(47, 47), QPoint(2, 24)})
            QCOMPARE(qAlpha(piece.pixel(corner)), 0);
    }

    void jpegPieceStandsOnTheLightSquaresColour()
    {
        const QImage piece = readPicture(path(QStringLiteral("pieces/black-bishop.jpg")));
        const QImage board = readPicture(path(QStringLiteral("board.bmp")));
        QCOMPARE(piece.size(), QSize(ChessPieces::Side, ChessPieces::Side));
        const QColor corner = piece.pixelColor(1, 1);
        const QColor light = board.pixelColor(0, 0);
        // JPEG is lossy, so each channel may be off by up to 6 instead of matching exactly.
        QVERIFY2(qAbs(corner.red() - light.red()) <= 6 && qAbs(corner.green() - light.green()) <= 6
                     && qAbs(corner.blue() - light.blue()) <= 6,
                 qPrintable(corner.name()));
        QVERIFY(qGray(piece.pixel(24, 41)) < 80);  // a black piece on it
    }

    void samplePositionCentresExistingPiecesOnSquaresInView()
    {
        const ReadPosResult read = ReadPosFile(QFile::encodeName(path(QStringLiteral("sample.pos"))).toStdString());
        QVERIFY2(read.status.ok(), read.status.detail.c_str());
        // Keeps an empty or nearly empty file from passing merely because the loop below has
        // little to check.
        QVERIFY(read.records.size() >= 8);
        QSet<int> squares;
        QSet<QString> suffixes;
        for (const FrontRecord& record : read.records) {
            const QString name = QString::fromStdString(record.PicFile);
            QVERIFY2(!readPicture(path(name)).isNull(), qPrintable(name));
            suffixes.insert(name.section(QLatin1Char('.'), -1));
            QCOMPARE(record.Width, float(ChessPieces::Side * TwipsPerPixel));
            QCOMPARE(record.Height, float(ChessPieces::Side * TwipsPerPixel));
            // Back from twips to pixels: a piece on file 6 has Left (6 * 60 + 6) * 15 = 5490,
            // which gives 366, and 366 - 6 is a multiple of 60.
            const int left = int(record.Left) / TwipsPerPixel;
            const int top = int(record.Top) / TwipsPerPixel;
            QCOMPARE((left - Inset) % Square, 0);
            QCOMPARE((top - Inset) % Square, 0);
            // File 6 ends at 366 + 48 = 414 and fits within 472; file 7 would end at 474 and fail.
            QVERIFY2(left + ChessPieces::Side <= VisibleBoardWidth, qPrintable(name));
            // Numbers the squares 0 to 63 by row; the integer divisions drop the inset. Row 7,
            // file 6 gives 7 * 8 + 6 = 62.
            const int square = (top / Square) * 8 + left / Square;
            QVERIFY2(!squares.contains(square), qPrintable(QStringLiteral("two pieces on square %1").arg(square)));
            squares.insert(square);
        }
        // Raster formats the program reads without its helper, all of them.
        QCOMPARE(suffixes, (QSet<QString>{QStringLiteral("gif"), QStringLiteral("ico"), QStringLiteral("jpg")}));
        // And in the file's own form: CR LF after every line.
        const QByteArray bytes = readBytes(path(QStringLiteral("sample.pos")));
        // Together with the next check this rules out a bare LF: both counts must equal the number
        // of records.
        QCOMPARE(bytes.count("\r\n"), qsizetype(read.records.size()));
        QCOMPARE(bytes.count('\n'), qsizetype(read.records.size()));
        QVERIFY(bytes.endsWith("\r\n"));
    }

#ifdef IMAGEPOS_SAMPLES_TEST_METAFILES
    void metafilePieceHasTheRasterPiecesSizeAndLook_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<MetafileKind>("kind");
        QTest::addColumn<QString>("raster");
        QTest::newRow("wmf") << QStringLiteral("pieces/white-rook.wmf") << MetafileKind::Wmf
                             << QStringLiteral("pieces/white-rook.gif");
        QTest::newRow("emf") << QStringLiteral("pieces/black-knight.emf") << MetafileKind::Emf
                             << QStringLiteral("pieces/black-knight.gif");
    }
    void metafilePieceHasTheRasterPiecesSizeAndLook()
    {
        QFETCH(QString, name);
        QFETCH(MetafileKind, kind);
        QFETCH(QString, raster);
        const QByteArray bytes = readBytes(path(name));
        // A view into bytes, not a copy, so bytes must outlive it and stay unmodified.
        const auto span = std::span(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size()));
        QCOMPARE(sniffMetafile(span), kind);
        QVERIFY(kind == MetafileKind::Wmf ? isWellFormedWmf(span) : isWellFormedEmf(span));
        const auto size = metafileSizeTwips(span);
        QVERIFY(size);
        QCOMPARE(size->width, double(ChessPieces::Side * TwipsPerPixel));
        QCOMPARE(size->height, double(ChessPieces::Side * TwipsPerPixel));

        // Rendered at the raster piece's own size, so that pixels at the same coordinates can be
        // compared directly.
        const MetafileRenderResult rendered = renderMetafile(bytes, QSize(ChessPieces::Side, ChessPieces::Side));
        QVERIFY2(rendered.ok(), qPrintable(QString::number(int(rendered.problem))));
        const QImage image = rendered.image.convertToFormat(QImage::Format_ARGB32);
        const QImage piece = readPicture(path(raster)).convertToFormat(QImage::Format_ARGB32);
        // The same outline: inside and outside agree wherever the raster
        // piece is clearly one or the other, well away from its edges.
        int compared = 0;
        for (int y = 0; y < ChessPieces::Side; ++y)
            for (int x = 0; x < ChessPieces::Side; ++x) {
                if (!clearlyInsideOrOutside(piece, x, y))
                    continue;
                ++compared;
                const QRgb want = piece.pixel(x, y);
                const QRgb got = image.pixel(x, y);
                // The raster side is fully clear or not, while the rendered side may be partly
                // transparent, so half opacity decides which it counts as.
                QVERIFY2((qAlpha(want) == 0) == (qAlpha(got) < 128), qPrintable(QStringLiteral("at %1,%2").arg(x).arg(y)));
                if (qAlpha(want) != 0)
                    QVERIFY2(qAbs(qGray(want) - qGray(got)) <= 24, qPrintable(QStringLiteral("at %1,%2").arg(x).arg(y)));
            }
        // More than 1152 of the 2304 pixels must have been compared, or the loop could pass by
        // skipping nearly everything.
        QVERIFY(compared > ChessPieces::Side * ChessPieces::Side / 2);
    }

private:
    // A pixel whose 5 x 5 neighbourhood is all transparent or all the fill.
    static bool clearlyInsideOrOutside(const QImage& piece, int x, int y)
    {
        const QRgb centre = piece.pixel(x, y);
        for (int dy = -2; dy <= 2; ++dy)
            for (int dx = -2; dx <= 2; ++dx) {
                const QPoint p(x + dx, y + dy);
                // Beyond the picture counts as transparent, so a clear pixel at the border can
                // still qualify but an opaque one cannot.
                const QRgb near = piece.rect().contains(p) ? piece.pixel(p) : 0;
                // A transparent centre needs only transparent neighbours, whatever colour they
                // hold; any other centre needs neighbours of exactly its own value.
                if (qAlpha(centre) == 0 ? qAlpha(near) != 0 : near != centre)
                    return false;
            }
        return true;
    }
#endif
};

// Supplies main(). The moc file is included below because the Q_OBJECT class is defined in this
// source file, not in a header.
QTEST_MAIN(SamplesTest)
#include "samples_test.moc"
