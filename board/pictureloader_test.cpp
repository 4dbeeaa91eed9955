// Picture loading: every type at its own size, by content, shared, and safe
// against broken files.

#include "appnames.h"
#include "emfwriter.h"
#include "wmfwriter.h"
#include "testing/boardfixture.h"
#include "testing/boardtestmain.h"
#include "testing/loaderrig.h"

#include "testing/scripteddecoder.h"

#include <QBuffer>
#include <mutex>
#include <thread>
#include <limits>
#include <QtEndian>

// Loads pictures from files that the tests write into a BoardFixture folder and checks them
// against sizes worked out by hand. Most tests go through a LoaderRig, whose load() returns a
// finished PictureLoad; two put a ScriptedDecoder behind a PictureLoader instead, to control or
// count what an ordinary file doesn't show, and wait in the event loop for the loaded signal. The
// name tests decode nothing and question the resolver alone. Sizes are in twips, 15 to a pixel
// here, so a picture 10 pixels wide must report 150.
class PictureLoaderTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test pairs a test with the slot of the same name plus _data and runs it once per row;
    // renaming one half alone leaves QFETCH without its columns.
    void rasterTypesLoadAtOwnSize_data();
    void rasterTypesLoadAtOwnSize();
    void gifKeepsTransparency();
    void typeComesFromContentNotName();
    void emptyNameGivesEmptyPicture();
    void failuresSayWhy_data();
    void failuresSayWhy();
    void hugeHeaderIsRefusedBeforeDecoding();
    void truncatedFilesNeverCrash();
    void sameFileIsDecodedOnceAndShared();
    void changedFileIsDecodedAgain();
    void unusedPicturesAreFreedOffTheWindowsThread();
    void windowsNamesResolve_data();
    void windowsNamesResolve();
    void nameIndexIsBuiltOncePerFolder();
    void metafilesLoadAtOwnSize_data();
    void metafilesLoadAtOwnSize();
    void brokenMetafileFailsCleanly();
    void sizeClaimedBesideThePixelsMustBeTheirs_data();
    void sizeClaimedBesideThePixelsMustBeTheirs();
    void hugeDrawingKeepsItsSizeWithBoundedPixels_data();
    void hugeDrawingKeepsItsSizeWithBoundedPixels();
};

void PictureLoaderTest::rasterTypesLoadAtOwnSize_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("bmp") << "a.bmp";
    QTest::newRow("dib") << "a.dib";
    QTest::newRow("ico") << "a.ico";
    QTest::newRow("jpeg") << "a.jpg";
    QTest::newRow("gif") << "a.gif";
}

// The sides differ so that a swapped width and height can't pass: 24 * 15 = 360 twips across, 16 *
// 15 = 240 down.
void PictureLoaderTest::rasterTypesLoadAtOwnSize()
{
    QFETCH(QString, name);
    BoardFixture f;
    const QImage image = TestPictures::solid(24, 16, QColor(0, 0, 255));
    if (name.endsWith(QLatin1String(".dib"))) {
        // A DIB file is a BMP file under another name.
        QVERIFY(image.save(f.path(name), "BMP"));
    } else {
        f.picture(name, image);
    }
    LoaderRig loader(f);
    const PictureLoad load = loader.load(name);
    QVERIFY2(load.ok(), qPrintable(why(load)));
    QCOMPARE(load.picture.widthTwips(), 360.f);
    QCOMPARE(load.picture.heightTwips(), 240.f);
    // The centre of the 24 x 16 pixels. JPEG is lossy, so the blue is held to thresholds and not
    // to an exact colour.
    const QColor middle = load.picture.image().pixelColor(12, 8);
    QVERIFY2(middle.blue() > 200 && middle.red() < 60, qPrintable(middle.name()));
}

// The two pictures have the same size and colour and differ at the corner: the disc leaves (1, 1)
// uncovered, the square fills it. Both are GIFs, so isOpaque() has to follow the pixels and not
// the file type.
void PictureLoaderTest::gifKeepsTransparency()
{
    BoardFixture f;
    f.picture(QStringLiteral("piece.gif"), TestPictures::disc(32, Qt::red));
    f.picture(QStringLiteral("square.gif"), TestPictures::solid(32, 32, Qt::red));
    LoaderRig loader(f);
    const Picture disc = loader.load(QStringLiteral("piece.gif")).picture;
    QCOMPARE(disc.image().pixelColor(1, 1).alpha(), 0);
    QCOMPARE(disc.image().pixelColor(16, 16), QColor(Qt::red));
    QVERIFY(!disc.isOpaque());
    // Without a transparent pixel, it is drawn as opaque.
    const Picture square = loader.load(QStringLiteral("square.gif")).picture;
    QCOMPARE(square.image().pixelColor(1, 1), QColor(Qt::red));
    QVERIFY(square.isOpaque());
}

void PictureLoaderTest::typeComesFromContentNotName()
{
    BoardFixture f;
    TestPictures::write(TestPictures::solid(10, 12, Qt::white), f.path(QStringLiteral("real.jpg")));
    QFile::rename(f.path(QStringLiteral("real.jpg")), f.path(QStringLiteral("looks.gif")));
    LoaderRig loader(f);
    const PictureLoad load = loader.load(QStringLiteral("looks.gif"));
    QVERIFY2(load.ok(), qPrintable(why(load)));
    QCOMPARE(load.picture.widthTwips(), 150.f);
}

// An empty name is a valid request for no picture, so it succeeds, unlike the name of a missing
// file. The count of 0 shows that nothing went to the decoder.
void PictureLoaderTest::emptyNameGivesEmptyPicture()
{
    BoardFixture f;
    LoaderRig loader(f);
    const PictureLoad load = loader.load(QString());
    QVERIFY(load.ok());
    QVERIFY(load.picture.isEmpty());
    QCOMPARE(loader.decodeCount(), 0);
}

void PictureLoaderTest::failuresSayWhy_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");  // null: no such file
    QTest::addColumn<QString>("reason");
    QTest::newRow("missing") << "gone.bmp" << QByteArray() << "找不到檔案";
    QTest::newRow("not a picture") << "text.bmp" << QByteArray("just some words") << "不是可辨識的圖檔";
    // QByteArray("") is empty but not null, so the test still creates the file; with QByteArray()
    // this row would turn into a second missing file.
    QTest::newRow("empty file") << "zero.gif" << QByteArray("") << "檔案是空的";
}

void PictureLoaderTest::failuresSayWhy()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(QString, reason);
    BoardFixture f;
    if (!content.isNull())
        f.textFile(name, content);
    LoaderRig loader(f);
    const PictureLoad load = loader.load(name);
    QVERIFY(!load.ok());
    QVERIFY(load.picture.isEmpty());
    QVERIFY2(why(load).contains(reason), qPrintable(why(load)));
}

// The limit has to act on what the header claims, before memory for the pixels is asked for: 30000
// * 30000 is 900 million pixels, claimed by a file made from 8 x 8.
void PictureLoaderTest::hugeHeaderIsRefusedBeforeDecoding()
{
    BoardFixture f;
    // A small JPEG whose frame header claims 30000 x 30000 pixels.
    QByteArray jpeg;
    {
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        TestPictures::solid(8, 8, Qt::white).save(&buffer, "JPEG");
    }
    // FF C0 opens a baseline JPEG frame header. indexOf() gives -1 if there is none, and the check
    // stops the test before the writes below hit a wrong offset.
    const qsizetype frame = jpeg.indexOf(QByteArray("\xff\xc0", 2));
    QVERIFY(frame > 0);
    // After the two marker bytes come two of length and one of sample precision, so the height
    // stands at +5 and the width at +7, both big-endian as JPEG stores them.
    qToBigEndian<quint16>(30000, jpeg.data() + frame + 5);
    qToBigEndian<quint16>(30000, jpeg.data() + frame + 7);
    f.textFile(QStringLiteral("huge.bmp"), jpeg);
    LoaderRig loader(f);
    const PictureLoad load = loader.load(QStringLiteral("huge.bmp"));
    QVERIFY(!load.ok());
    // The reason matters here: the patched header no longer fits the pixel data, so a decoder that
    // went ahead could fail too, but for another cause.
    QVERIFY2(why(load).contains(QStringLiteral("圖片過大")), qPrintable(why(load)));
}

// Cuts four types of file at several lengths, from one byte to all but the last. A cut near the
// end can still leave a usable picture, so success is accepted if the full width is reported, 40 *
// 15 = 600.
void PictureLoaderTest::truncatedFilesNeverCrash()
{
    BoardFixture f;
    const QImage image = TestPictures::disc(40, Qt::darkBlue);
    const QString names[] = {"t.bmp", "t.ico", "t.jpg", "t.gif"};
    for (const QString& name : names) {
        f.picture(name, image);
        const QByteArray whole = f.bytesOf(name);
        for (int cut : {1, 6, 14, 30, int(whole.size() / 2), int(whole.size()) - 1}) {
            const QString part = QStringLiteral("cut%1_%2").arg(cut).arg(name);
            f.textFile(part, whole.left(cut));
            LoaderRig loader(f);
            const PictureLoad load = loader.load(part);
            // Either a clear failure or a partial picture of the right size.
            if (load.ok())
                QCOMPARE(load.picture.widthTwips(), 600.f);
            else
                QVERIFY(!why(load).isEmpty());
        }
    }
}

// Both spellings lead to one file, so sharing must go by the resolved file and not by the name
// asked for. The first picture is still held during the second load, and equal looks aren't
// enough: the pixels must be the same ones.
void PictureLoaderTest::sameFileIsDecodedOnceAndShared()
{
    BoardFixture f;
    f.piece(QStringLiteral("a.bmp"));
    LoaderRig loader(f);
    const PictureLoad first = loader.load(QStringLiteral("a.bmp"));
    const PictureLoad second = loader.load(QStringLiteral("./a.bmp"));
    QCOMPARE(loader.decodeCount(), 1);
    QVERIFY(first.picture.sharesWith(second.picture));
}

// A picture already held must not hide a newer file of the same name: 10 * 15 = 150 twips at
// first, then 30 * 15 = 450, with one decode for each version. The budget ends at 900 pixels, not
// at 100 + 900.
void PictureLoaderTest::changedFileIsDecodedAgain()
{
    BoardFixture f;
    f.piece(QStringLiteral("a.bmp"), 10);
    LoaderRig loader(f);
    QCOMPARE(loader.load(QStringLiteral("a.bmp")).picture.widthTwips(), 150.f);
    f.piece(QStringLiteral("a.bmp"), 30);  // a different size, so the file differs
    QCOMPARE(loader.load(QStringLiteral("a.bmp")).picture.widthTwips(), 450.f);
    QCOMPARE(loader.decodeCount(), 2);
    // The older picture gave way, in the budget too.
    QCOMPARE(loader.loader.pixelsHeld(), 30 * 30);
}

// Forgetting the pictures of a cleared board of thousands gives their
// memory back on another thread: the window goes on at once.
void PictureLoaderTest::unusedPicturesAreFreedOffTheWindowsThread()
{
    BoardFixture f;
    ScriptedDecoder decoder;
    // Pixels may be freed on another thread, so the callback that counts and the wait that adds up
    // both take this mutex.
    std::mutex mutex;
    int freedHere = 0, freedElsewhere = 0;
    const std::thread::id window = std::this_thread::get_id();
    decoder.pixelsFreed = [&] {
        const std::lock_guard lock(mutex);
        ++(std::this_thread::get_id() == window ? freedHere : freedElsewhere);
    };
    PictureLoader loader(f.appDir(), TwipScale(), 1.0, decoder);
    NameResolver names(f.appDir());
    constexpr int Count = 40;
    int answered = 0;
    connect(&loader, &PictureLoader::loaded, this, [&] { ++answered; });
    {
        // Stands in for the elements of a board: these copies keep the pictures in use until the
        // closing brace lets go of them together.
        std::vector<Picture> shown;
        connect(&loader, &PictureLoader::loaded, this,
                [&](PictureLoader::Ticket, const PictureLoad& load) { shown.push_back(load.picture); });
        for (int i = 0; i < Count; ++i)
            loader.request(f.piece(QStringLiteral("p%1.bmp").arg(i)), names);
        QVERIFY(QTest::qWaitFor([&] { return answered == Count; }, 10000));
        QCOMPARE(int(shown.size()), Count);
    }  // no element shows them any more
    // Has to come after the block above: while shown still held its copies, the pictures were in
    // use and there was nothing to free.
    loader.releaseUnused();
    QVERIFY(QTest::qWaitFor(
        [&] {
            const std::lock_guard lock(mutex);
            return freedHere + freedElsewhere == Count;
        },
        10000));
    QCOMPARE(freedHere, 0);
    QCOMPARE(freedElsewhere, Count);
}

void PictureLoaderTest::windowsNamesResolve_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("expected");  // relative to the folder
    QTest::newRow("backslashes") << "Pieces\\Knight.gif" << "Pieces/Knight.gif";
    QTest::newRow("other case") << "pieces\\KNIGHT.GIF" << "Pieces/Knight.gif";
    QTest::newRow("exact match wins over case match") << "Pieces/knight.gif" << "Pieces/knight.gif";
    QTest::newRow("nothing alike") << "pieces/queen.gif" << "pieces/queen.gif";
    // A file with this very name exists, so the name as written has to be tried before the
    // backslash is read as a separator.
    QTest::newRow("a backslash that is part of a Linux name") << "odd\\name.gif" << "odd\\name.gif";
}

// The same three files exist for each row, so a wrong match has something to hit. KNIGHT.GIF fits
// both knights once case is ignored, and the capitalised one is expected.
void PictureLoaderTest::windowsNamesResolve()
{
    QFETCH(QString, stored);
    QFETCH(QString, expected);
    BoardFixture f;
    f.piece(QStringLiteral("Pieces/Knight.gif"));
    f.piece(QStringLiteral("Pieces/knight.gif"));
    f.piece(QStringLiteral("odd\\name.gif"));
    QCOMPARE(AppNames::resolve(f.appDir(), stored), f.path(expected));
}

void PictureLoaderTest::nameIndexIsBuiltOncePerFolder()
{
    BoardFixture f;
    QDir(f.appDir()).mkdir(QStringLiteral("Pieces"));
    // The lengths run from 1 to 50 bytes, so the size in a stamp tells which file was found:
    // Piece7.gif holds 8.
    for (int i = 0; i < 50; ++i)
        f.textFile(QStringLiteral("Pieces/Piece%1.gif").arg(i), QByteArray(i + 1, 'x'));
    NameResolver names(f.appDir());
    // Names as written cost a stat each and list nothing.
    for (int i = 0; i < 50; ++i)
        QVERIFY(names.resolve(QStringLiteral("Pieces/Piece%1.gif").arg(i)).found);
    QCOMPARE(names.foldersIndexed(), 0);
    // Names in another case, with "\", or missing: one listing per folder,
    // the app folder and Pieces, however many names.
    for (int i = 0; i < 50; ++i) {
        const ResolvedName file = names.resolve(QStringLiteral("pieces\\PIECE%1.GIF").arg(i));
        QVERIFY(file.found && file.regularFile);
        QCOMPARE(file.path, f.path(QStringLiteral("Pieces/Piece%1.gif").arg(i)));
        QCOMPARE(file.stamp.size, std::int64_t(i + 1));
        // A missing name can't be told from one in another case without the listing, so these 50
        // must reuse it too.
        QVERIFY(!names.resolve(QStringLiteral("Pieces/gone%1.gif").arg(i)).found);
    }
    QCOMPARE(names.foldersIndexed(), 2);
    // A folder is no file.
    const ResolvedName folder = names.resolve(QStringLiteral("PIECES"));
    QVERIFY(folder.found && !folder.regularFile);
    // The index belongs to the command: a new one sees files made since.
    f.textFile(QStringLiteral("Pieces/late.gif"), "x");
    QVERIFY(NameResolver(f.appDir()).resolve(QStringLiteral("pieces/LATE.gif")).found);
}

static QByteArray bytesOf(const std::vector<uint8_t>& bytes)
{
    // Copies the bytes, so the result doesn't depend on the writer's vector living on.
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
}

// A blue square over the whole frame, 1 inch by half an inch.
static QByteArray blueWmf()
{
    WmfWriter wmf = WmfWriter::placeable(0, 0, 1000, 500, 1000);
    wmf.setMapMode(8).setWindowOrg(0, 0).setWindowExt(1000, 500);  // MM_ANISOTROPIC
    // Windows colours are laid out as 0x00BBGGRR, so 0x00FF0000 is blue, not red.
    wmf.selectObject(wmf.createBrush(0, 0x00FF0000));
    wmf.selectObject(wmf.createPen(5, 0, 0));  // PS_NULL
    wmf.rectangle(0, 0, 1001, 501);
    return bytesOf(wmf.bytes());
}

// The same as an EMF: a frame of 25.4 x 12.7 mm.
static QByteArray blueEmf()
{
    // The bounds include their last pixel, so 0 to 95 is 96 pixels. The frame counts hundredths of
    // a millimetre: 2540 is 25.4 mm, one inch or 1440 twips.
    EmfWriter emf({0, 0, 95, 47}, {0, 0, 2540, 1270}, {96, 96}, {254, 254});
    emf.selectObject(emf.createBrush(0, 0x00FF0000));
    emf.selectObject(emf.createPen(5, 0, 0));
    emf.rectangle({0, 0, 96, 48});
    return bytesOf(emf.bytes());
}

void PictureLoaderTest::metafilesLoadAtOwnSize_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<qreal>("ratio");
    QTest::newRow("wmf") << "blue.wmf" << blueWmf() << 1.0;
    QTest::newRow("emf") << "blue.emf" << blueEmf() << 1.0;
    QTest::newRow("wmf named .gif, twice as sharp") << "blue.gif" << blueWmf() << 2.0;
    QTest::newRow("emf, twice as sharp") << "blue.emf" << blueEmf() << 2.0;
}

// A drawing has no pixels of its own, so the ratio decides how many are made: at 2.0 the inch
// becomes 192 pixels and is still 1440 twips wide.
void PictureLoaderTest::metafilesLoadAtOwnSize()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(qreal, ratio);
    BoardFixture f;
    f.textFile(name, bytes);
    LoaderRig loader(f, ratio);
    const PictureLoad load = loader.load(name);
    QVERIFY2(load.ok(), qPrintable(why(load)));
    // The size in twips doesn't depend on the screen's scale; the pixels do.
    QCOMPARE(load.picture.widthTwips(), 1440.f);
    QCOMPARE(load.picture.heightTwips(), 720.f);
    const QImage& image = load.picture.image();
    QCOMPARE(image.size(), QSize(qRound(96 * ratio), qRound(48 * ratio)));
    QCOMPARE(image.devicePixelRatio(), ratio);
    QCOMPARE(image.pixelColor(image.width() / 2, image.height() / 2), QColor(Qt::blue));
}

void PictureLoaderTest::brokenMetafileFailsCleanly()
{
    BoardFixture f;
    QByteArray cut = blueEmf();
    cut.truncate(60);  // inside the header record
    f.textFile(QStringLiteral("cut.emf"), cut);
    LoaderRig loader(f);
    const PictureLoad load = loader.load(QStringLiteral("cut.emf"));
    QVERIFY(!load.ok());
    QVERIFY(!why(load).isEmpty());
    // The next picture loads as if nothing had happened.
    f.textFile(QStringLiteral("good.wmf"), blueWmf());
    QVERIFY(loader.load(QStringLiteral("good.wmf")).ok());
}

void PictureLoaderTest::sizeClaimedBesideThePixelsMustBeTheirs_data()
{
    QTest::addColumn<QSize>("pixels");
    QTest::addColumn<qreal>("drawnAt");
    QTest::addColumn<float>("widthTwips");
    QTest::addColumn<float>("heightTwips");
    QTest::addColumn<bool>("believed");
    // Comparisons with NaN are false, so a check that looks for too large a difference would let
    // it through; this row needs one that demands a small enough difference.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    QTest::newRow("raster, its own size") << QSize(16, 12) << 1.0 << 240.f << 180.f << true;
    QTest::newRow("raster, no size given") << QSize(16, 12) << 1.0 << 0.f << 0.f << true;
    // The pixels cover 16 * 15 = 240 by 12 * 15 = 180 twips. The claim is off by 7 each way, less
    // than half a pixel, which rounding a drawing to whole pixels can cause.
    QTest::newRow("drawing, size rounded to whole pixels") << QSize(16, 12) << 1.0 << 247.f << 173.f << true;
    QTest::newRow("drawing over the limits, at a lower ratio") << QSize(100, 50) << 0.1 << 15000.f << 7500.f << true;
    QTest::newRow("16 x 16 pixels claiming 1e9 twips") << QSize(16, 16) << 1.0 << 1e9f << 1e9f << false;
    QTest::newRow("one side claimed too large") << QSize(16, 16) << 1.0 << 240.f << 480.f << false;
    QTest::newRow("lower ratio, ten times the size") << QSize(100, 50) << 0.1 << 150000.f << 75000.f << false;
    // The size does fit, 32 / 2 * 15 = 240. What is refused is the ratio of 2, as the loader was
    // made for 1.
    QTest::newRow("sharper than asked") << QSize(32, 32) << 2.0 << 240.f << 240.f << false;
    QTest::newRow("not a number") << QSize(16, 16) << 1.0 << nan << 240.f << false;
}

void PictureLoaderTest::sizeClaimedBesideThePixelsMustBeTheirs()
{
    QFETCH(QSize, pixels);
    QFETCH(qreal, drawnAt);
    QFETCH(float, widthTwips);
    QFETCH(float, heightTwips);
    QFETCH(bool, believed);
    BoardFixture f;
    f.textFile(QStringLiteral("p.emf"), "p");
    ScriptedDecoder decoder;
    DecodedPicture answer;
    answer.image = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
    answer.image.fill(Qt::red);
    answer.image.setDevicePixelRatio(drawnAt);
    answer.widthTwips = widthTwips;
    answer.heightTwips = heightTwips;
    answer.pixelSize = pixels;
    decoder.failures.insert(QStringLiteral("p.emf"), answer);
    PictureLoader loader(f.appDir(), TwipScale(), 1.0, decoder);
    NameResolver names(f.appDir());
    PictureLoad load;
    bool done = false;
    connect(&loader, &PictureLoader::loaded, this, [&](PictureLoader::Ticket, const PictureLoad& answered) {
        load = answered;
        done = true;
    });
    loader.request(QStringLiteral("p.emf"), names);
    QVERIFY(QTest::qWaitFor([&] { return done; }));

    QCOMPARE(load.ok(), believed);
    if (!believed) {
        // A claim that isn't believed is reported as a failure of the helper, and its pixels must
        // not stay in the budget.
        QCOMPARE(load.failure, DecodeFailure::HelperFailed);
        QCOMPARE(loader.pixelsHeld(), 0);
        return;
    }
    // Shown at the size its pixels cover at the ratio they were drawn at.
    const QSizeF covered = QSizeF(pixels) / drawnAt * 15;
    // One pixel of slack, 15 twips, covers the rounded sizes. The row that gives no size must
    // still come out near its pixels' own 240 x 180.
    QVERIFY(std::abs(load.picture.widthTwips() - covered.width()) <= 15);
    QVERIFY(std::abs(load.picture.heightTwips() - covered.height()) <= 15);
}

// A frame of 100 m by 100 m, or 30000 units at 96 to the inch: tiny files
// that claim a drawing far beyond any screen.
static QByteArray hugeEmf()
{
    EmfWriter emf({0, 0, 99, 99}, {0, 0, 10000000, 10000000}, {96, 96}, {254, 254});
    emf.selectObject(emf.createBrush(0, 0x00FF0000));
    emf.rectangle({0, 0, 100, 100});
    return bytesOf(emf.bytes());
}

static QByteArray hugeWmf()
{
    WmfWriter wmf = WmfWriter::placeable(0, 0, 30000, 30000, 96);
    wmf.setMapMode(8).setWindowOrg(0, 0).setWindowExt(30000, 30000);
    wmf.selectObject(wmf.createBrush(0, 0x00FF0000));
    wmf.rectangle(0, 0, 30000, 30000);
    return bytesOf(wmf.bytes());
}

void PictureLoaderTest::hugeDrawingKeepsItsSizeWithBoundedPixels_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<float>("twips");
    // From hundredths of a millimetre to inches, then to twips: 10000000 / 2540 * 1440 is about
    // 5.67 million.
    QTest::newRow("EMF, 100 m") << hugeEmf() << float(10000000 / 2540.0 * 1440);
    QTest::newRow("WMF, 30000 units at 96 dpi") << hugeWmf() << 30000.f * 15;
}

// The limit falls on the pixels and not on the size: the picture keeps its twips, while the image
// has fewer pixels and a ratio below 1 to make up for it.
void PictureLoaderTest::hugeDrawingKeepsItsSizeWithBoundedPixels()
{
    QFETCH(QByteArray, bytes);
    QFETCH(float, twips);
    BoardFixture f;
    f.textFile(QStringLiteral("huge.emf"), bytes);
    LoaderRig loader(f);
    const PictureLoad load = loader.load(QStringLiteral("huge.emf"));
    QVERIFY2(load.ok(), qPrintable(why(load)));
    QVERIFY(std::abs(load.picture.widthTwips() - twips) <= twips * 1e-3);
    const QImage& image = load.picture.image();
    // Widened before multiplying: at full size the 100 m drawing would be some 378000 pixels a
    // side, and that product overflows an int.
    QVERIFY(qint64(image.width()) * image.height() <= PictureLoader::MaxPixels);
    QVERIFY(image.devicePixelRatio() < 1);
}

// The class above uses Q_OBJECT inside a .cpp, so moc's output has to be included after it;
// otherwise its meta-object is missing when linking.
BOARD_TEST_MAIN(PictureLoaderTest)
#include "pictureloader_test.moc"
