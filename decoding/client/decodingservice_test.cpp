// The decoding service as the window uses it: real helpers, real files the
// tests write, answers awaited on the event loop.

#include "decoderprotocol.h"
#include "decodingservice.h"
#include "fileopening.h"

#include "hostilefixtures.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <map>
#include <set>
#include <sched.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

using namespace HostileFixtures;
using namespace std::chrono_literals;

namespace {

DecodingService::Options helperOptions(int helpers = 2, std::chrono::milliseconds timeout = 5000ms)
{
    DecodingService::Options options;
    options.helperExecutable = QStringLiteral(IMAGEPOS_DECODER);
    options.helpers = helpers;
    options.timeoutPerRequest = timeout;
    return options;
}

// Collects answers by ticket and runs the event loop until the wanted ones
// are in, or the time is up.
class Answers : public QObject {
public:
    explicit Answers(DecodingService& service)
    {
        connect(&service, &DecodingService::picturesDecoded, this, [this](const QList<DecodedAnswer>& batch) {
            EXPECT_FALSE(batch.isEmpty());
            for (const DecodedAnswer& answer : batch) {
                EXPECT_TRUE(answered.insert(answer.ticket).second) << "answered twice";
                pictures[answer.ticket] = answer.picture;
                ++count;
            }
            batchSizes.push_back(int(batch.size()));
        });
        connect(&service, &DecodingService::positionsRead, this,
                [this](DecodingService::Ticket ticket, const ReadPosResult& result) {
                    positions[ticket] = result;
                    ++count;
                });
    }
    bool waitFor(int wanted, std::chrono::milliseconds limit = 20000ms)
    {
        QElapsedTimer timer;
        timer.start();
        while (count < wanted && timer.elapsed() < limit.count()) {
            QEventLoop loop;
            QTimer::singleShot(10, &loop, &QEventLoop::quit);
            loop.exec();
        }
        return count >= wanted;
    }
    // The event loop for a while, answers or not.
    static void spin(std::chrono::milliseconds time)
    {
        QEventLoop loop;
        QTimer::singleShot(time, &loop, &QEventLoop::quit);
        loop.exec();
    }
    std::map<DecodingService::Ticket, DecodedPicture> pictures;
    std::map<DecodingService::Ticket, ReadPosResult> positions;
    std::set<DecodingService::Ticket> answered;
    std::vector<int> batchSizes;  // pictures in each batch, in order
    int count = 0;
};

class DecodingServiceTest : public ::testing::Test {
protected:
    QString write(const QString& name, const QByteArray& bytes)
    {
        const QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }
    PictureRequest request(const QString& path)
    {
        PictureRequest r;
        r.path = path;
        return r;
    }
    DecodedPicture decodeOne(DecodingService& service, const QString& path)
    {
        Answers answers(service);
        const auto ticket = service.decodePicture(request(path));
        EXPECT_TRUE(answers.waitFor(1));
        return answers.pictures[ticket];
    }
    QTemporaryDir dir;
};

struct TypeCase {
    const char* name;
    QByteArray (*make)();
    QSize pixels;
    QRgb topLeft;  // 0 when only the size is checked
};

QImage sample() { return quarters(64, 40); }

const TypeCase typeCases[] = {
    {"bmp", [] { return encoded(sample(), "BMP"); }, {64, 40}, qRgb(200, 30, 30)},
    {"dib", [] { return encoded(sample().convertToFormat(QImage::Format_Indexed8), "BMP"); }, {64, 40},
     qRgb(200, 30, 30)},
    {"ico", [] { return encoded(quarters(32, 32), "ICO"); }, {32, 32}, qRgb(200, 30, 30)},
    {"jpeg", [] { return encoded(sample(), "JPEG"); }, {64, 40}, 0},
    {"gif", [] { return gif(sample()); }, {64, 40}, qRgb(200, 30, 30)},
    {"wmf", smallWmf, {96, 48}, 0},
    {"emf", smallEmf, {96, 48}, 0},
};

class EveryType : public DecodingServiceTest, public ::testing::WithParamInterface<TypeCase> {};

TEST_P(EveryType, decodesThroughTheHelper)
{
    const TypeCase& c = GetParam();
    DecodingService service(helperOptions());
    const DecodedPicture picture = decodeOne(service, write(QString("p.") + c.name, c.make()));
    ASSERT_EQ(picture.failure, DecodeFailure::None);
    EXPECT_EQ(picture.image.size(), c.pixels);
    EXPECT_EQ(picture.pixelSize, c.pixels);
    EXPECT_TRUE(picture.image.format() == QImage::Format_ARGB32_Premultiplied
                || picture.image.format() == QImage::Format_RGB32);
    EXPECT_GT(picture.widthTwips, 0);
    EXPECT_GT(picture.heightTwips, 0);
    if (c.topLeft) {
        EXPECT_EQ(picture.image.pixel(2, 2), c.topLeft);
    }
    // Something was drawn: not one colour all over.
    EXPECT_NE(picture.image.pixel(2, 2), picture.image.pixel(c.pixels.width() - 3, c.pixels.height() - 3))
        << "the picture came back as one colour";
}

INSTANTIATE_TEST_SUITE_P(Types, EveryType, ::testing::ValuesIn(typeCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DecodingServiceTest, metafileSizeFollowsScaleAndPixelRatio)
{
    DecodingService service(helperOptions());
    Answers answers(service);
    PictureRequest r = request(write("p.wmf", smallWmf()));
    r.devicePixelRatio = 2;
    r.twipsPerPixelX = 10;
    const auto ticket = service.decodePicture(r);
    ASSERT_TRUE(answers.waitFor(1));
    const DecodedPicture& picture = answers.pictures[ticket];
    ASSERT_TRUE(picture.ok());
    EXPECT_EQ(picture.image.size(), QSize(288, 96));
    EXPECT_EQ(picture.image.devicePixelRatio(), 2);
    EXPECT_FLOAT_EQ(picture.widthTwips, 1440);
    EXPECT_FLOAT_EQ(picture.heightTwips, 720);
}

TEST_F(DecodingServiceTest, readsPositionFiles)
{
    DecodingService service(helperOptions());
    Answers answers(service);
    const QString good = write("good.pos", "\"a.gif\",1,2,3,4\r\n\"b c.bmp\",15,30.5,45,60\r\n");
    const QString bad = write("bad.pos", "\"a.gif\",1,2,3,4\r\nnot a record\r\n");
    const QString many = write("many.pos", "\"a\",1,2,3,4\r\n\"b\",1,2,3,4\r\n\"c\",1,2,3,4\r\n");
    const auto goodTicket = service.readPositions(good, 32767);
    const auto badTicket = service.readPositions(bad, 32767);
    const auto manyTicket = service.readPositions(many, 2);
    const auto missingTicket = service.readPositions(dir.filePath("none.pos"), 32767);
    const auto procTicket = service.readPositions(QStringLiteral("/proc/self/pagemap"), 32767);
    ASSERT_TRUE(answers.waitFor(5));

    const ReadPosResult& read = answers.positions[goodTicket];
    EXPECT_TRUE(read.status.ok());
    ASSERT_EQ(read.records.size(), 2u);
    EXPECT_EQ(read.records[1], (FrontRecord{"b c.bmp", 15, 30.5f, 45, 60}));
    EXPECT_EQ(answers.positions[badTicket].status.problem, PosFileProblem::BadLine);
    EXPECT_EQ(answers.positions[badTicket].status.line, 2);
    EXPECT_EQ(answers.positions[badTicket].records.size(), 1u);
    EXPECT_EQ(answers.positions[manyTicket].status.problem, PosFileProblem::TooManyRecords);
    EXPECT_EQ(answers.positions[manyTicket].records.size(), 2u);
    EXPECT_EQ(answers.positions[missingTicket].status.problem, PosFileProblem::CannotOpen);
    // Today's reader takes the size procfs reports (0) and reads gigabytes.
    EXPECT_EQ(answers.positions[procTicket].status.problem, PosFileProblem::CannotOpen);
}

struct RefusalCase {
    const char* name;
    DecodeFailure expected;
};

class Refusals : public DecodingServiceTest, public ::testing::WithParamInterface<RefusalCase> {
protected:
    QString prepare(const std::string& name)
    {
        if (name == "missing")
            return dir.filePath("none.bmp");
        if (name == "folder")
            return dir.path();
        if (name == "fifo") {
            const QString path = dir.filePath("fifo");
            mkfifo(path.toLocal8Bit().constData(), 0600);
            return path;
        }
        if (name == "device")
            return QStringLiteral("/dev/zero");
        if (name == "procfs")
            return QStringLiteral("/proc/self/pagemap");
        if (name == "sysfs")
            return QStringLiteral("/sys/kernel/mm/transparent_hugepage/enabled");
        if (name == "empty")
            return write("empty.bmp", QByteArray());
        if (name == "text")
            return write("text.bmp", "just some words, no picture");
        if (name == "png")
            return write("p.png", encoded(sample(), "PNG"));
        if (name == "huge_rle")
            return write("huge.bmp", rleBombBmp(40000, 40000));
        if (name == "side_over")
            return write("wide.bmp", rleBombBmp(32768, 2));
        if (name == "cut_bmp")
            return write("cut.bmp", cutBmp(quarters(400, 300), 300000 / 2));
        if (name == "cut_wmf")
            return write("cut.wmf", smallWmf().left(18 + 22 + 10));
        if (name == "cut_emf")
            return write("cut.emf", smallEmf().left(120));
        if (name == "cut_jpeg_header")
            return write("cut.jpg", encoded(sample(), "JPEG").left(100));
        return QString();
    }
};

TEST_P(Refusals, nameTheCause)
{
    const RefusalCase& c = GetParam();
    DecodingService service(helperOptions(1));
    const DecodedPicture picture = decodeOne(service, prepare(c.name));
    EXPECT_EQ(picture.failure, c.expected);
    EXPECT_TRUE(picture.image.isNull());
}

INSTANTIATE_TEST_SUITE_P(Files, Refusals,
                         ::testing::Values(RefusalCase{"missing", DecodeFailure::NotFound},
                                           RefusalCase{"folder", DecodeFailure::NotAFile},
                                           RefusalCase{"fifo", DecodeFailure::NotAFile},
                                           RefusalCase{"device", DecodeFailure::NotAFile},
                                           RefusalCase{"procfs", DecodeFailure::NotAFile},
                                           RefusalCase{"sysfs", DecodeFailure::NotAFile},
                                           RefusalCase{"empty", DecodeFailure::Empty},
                                           RefusalCase{"text", DecodeFailure::NotPicture},
                                           RefusalCase{"png", DecodeFailure::NotPicture},
                                           RefusalCase{"huge_rle", DecodeFailure::TooLarge},
                                           RefusalCase{"side_over", DecodeFailure::TooLarge},
                                           RefusalCase{"cut_bmp", DecodeFailure::Damaged},
                                           RefusalCase{"cut_wmf", DecodeFailure::Damaged},
                                           RefusalCase{"cut_emf", DecodeFailure::Damaged},
                                           RefusalCase{"cut_jpeg_header", DecodeFailure::Damaged}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DecodingServiceTest, tooLargeSaysHowLarge)
{
    DecodingService service(helperOptions(1));
    const DecodedPicture picture = decodeOne(service, write("huge.bmp", rleBombBmp(40000, 30000)));
    EXPECT_EQ(picture.failure, DecodeFailure::TooLarge);
    EXPECT_EQ(picture.pixelSize, QSize(40000, 30000));
}

// 48 megapixels: inside the limit, above Qt's own default allocation limit.
TEST_F(DecodingServiceTest, pictureInsideTheLimitIsNotRefusedAsDamaged)
{
    DecodingService service(helperOptions(1));
    const DecodedPicture picture = decodeOne(service, write("big.bmp", rleBombBmp(8000, 6000)));
    ASSERT_EQ(picture.failure, DecodeFailure::None);
    EXPECT_EQ(picture.image.size(), QSize(8000, 6000));
    // The RLE data ends at once: the rest is palette colour 0, everywhere.
    EXPECT_EQ(picture.image.pixel(7999, 0), qRgb(255, 255, 255));
    EXPECT_EQ(picture.image.pixel(4000, 3000), qRgb(255, 255, 255));
}
}  // namespace

namespace {

// Counts how often the event loop ran a 10 ms timer while the service
// worked, and the longest gap between two runs.
class LoopWatch : public QObject {
public:
    LoopWatch()
    {
        timer_.start();
        connect(&tick_, &QTimer::timeout, this, [this] {
            longest = std::max(longest, timer_.restart());
            ++ticks;
        });
        tick_.start(10);
    }
    qint64 longest = 0;
    int ticks = 0;

private:
    QTimer tick_;
    QElapsedTimer timer_;
};

struct SlowCase {
    const char* name;
    QByteArray (*make)();
    double twipsPerPixel;
};

class SlowFiles : public DecodingServiceTest, public ::testing::WithParamInterface<SlowCase> {};

// A scan-bomb JPEG takes the reader tens of seconds; a WMF of wide smooth
// ellipses over a large frame about ten. Either ends as TooSlow at the
// time-out, the event loop running all the while, and the pool goes on.
TEST_P(SlowFiles, endAsTooSlowWithoutStoppingAnything)
{
    const SlowCase& c = GetParam();
    DecodingService service(helperOptions(1, 800ms));
    Answers answers(service);
    PictureRequest slow = request(write("slow", c.make()));
    slow.twipsPerPixelX = slow.twipsPerPixelY = c.twipsPerPixel;
    LoopWatch watch;
    QElapsedTimer elapsed;
    elapsed.start();
    const auto slowTicket = service.decodePicture(slow);
    const auto nextTicket = service.decodePicture(request(write("next.bmp", encoded(sample(), "BMP"))));
    ASSERT_TRUE(answers.waitFor(2));
    EXPECT_EQ(answers.pictures[slowTicket].failure, DecodeFailure::TooSlow);
    EXPECT_LT(elapsed.elapsed(), 5000);
    EXPECT_TRUE(answers.pictures[nextTicket].ok());
    // Had the loop waited on the decoder, one gap would span the time-out.
    EXPECT_GT(watch.ticks, 10);
    EXPECT_LT(watch.longest, 500);
}

INSTANTIATE_TEST_SUITE_P(Hostile, SlowFiles,
                         ::testing::Values(SlowCase{"scan_bomb_jpeg", [] { return scanBombJpeg(20000); }, 15},
                                           SlowCase{"slow_wmf", [] { return slowWmf(1000); }, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

// The time-out counts from the start of each request, however long the
// helper has been at work before it: a slow picture after a quick one
// gets its whole time, and no more.
TEST_F(DecodingServiceTest, timeOutCountsFromEachRequestsStart)
{
    DecodingService service(helperOptions(1, 800ms));
    Answers answers(service);
    const auto quick = service.decodePicture(request(write("quick.bmp", encoded(sample(), "BMP"))));
    ASSERT_TRUE(answers.waitFor(1));
    EXPECT_TRUE(answers.pictures[quick].ok());
    {
        QEventLoop idle;
        QTimer::singleShot(500, &idle, &QEventLoop::quit);
        idle.exec();
    }
    QElapsedTimer sinceAsked;
    sinceAsked.start();
    PictureRequest slow = request(write("slow", scanBombJpeg(20000)));
    slow.twipsPerPixelX = slow.twipsPerPixelY = 15;
    const auto slowTicket = service.decodePicture(slow);
    ASSERT_TRUE(answers.waitFor(2));
    EXPECT_EQ(answers.pictures[slowTicket].failure, DecodeFailure::TooSlow);
    EXPECT_GE(sinceAsked.elapsed(), 790);
    EXPECT_LT(sinceAsked.elapsed(), 5000);
}

TEST_F(DecodingServiceTest, requestsAreSpreadOverTheHelpers)
{
    // Time enough for eight slow pictures on a loaded machine of two cores:
    // this is about where they go, not how fast.
    DecodingService service(helperOptions(4, 30000ms));
    Answers answers(service);
    const QString slow = write("slow.wmf", slowWmf(30));
    QList<DecodingService::Ticket> tickets;
    for (int i = 0; i < 8; ++i) {
        PictureRequest r = request(slow);
        r.twipsPerPixelX = r.twipsPerPixelY = 2;
        tickets.append(service.decodePicture(r));
    }
    EXPECT_EQ(service.pendingCount(), 8);
    QElapsedTimer elapsed;
    elapsed.start();
    ASSERT_TRUE(answers.waitFor(8));
    EXPECT_EQ(service.helperProcessIds().size(), 4);
    for (const auto ticket : tickets)
        EXPECT_TRUE(answers.pictures[ticket].ok());
    EXPECT_EQ(service.pendingCount(), 0);
}

// A few pictures, one of them slow: none waits behind the slow one while
// another helper is free, so a Cancel during the slow one loses only that
// one.
TEST_F(DecodingServiceTest, quickPicturesDontWaitBehindASlowOne)
{
    DecodingService service(helperOptions(2, 10000ms));
    Answers answers(service);
    PictureRequest slow = request(write("slow.wmf", slowWmf(1000)));
    slow.twipsPerPixelX = slow.twipsPerPixelY = 2;
    const auto slowTicket = service.decodePicture(slow);
    QList<DecodingService::Ticket> quick;
    for (int i = 0; i < 3; ++i)
        quick.append(service.decodePicture(request(write(QStringLiteral("q%1.gif").arg(i), gif(sample())))));
    ASSERT_TRUE(answers.waitFor(3));
    for (const auto ticket : quick)
        EXPECT_TRUE(answers.pictures[ticket].ok());
    EXPECT_FALSE(answers.pictures.contains(slowTicket)) << "the slow picture was meant to take seconds";
    service.cancel(slowTicket);
}

TEST_F(DecodingServiceTest, helperThatDiesFailsOnlyItsRequestAndIsReplaced)
{
    DecodingService service(helperOptions(1, 10000ms));
    Answers answers(service);
    PictureRequest slow = request(write("slow.wmf", slowWmf(1000)));
    slow.twipsPerPixelX = slow.twipsPerPixelY = 2;
    const auto slowTicket = service.decodePicture(slow);
    const auto nextTicket = service.decodePicture(request(write("next.gif", gif(sample()))));
    Answers::spin(300ms);
    ASSERT_EQ(service.helperProcessIds().size(), 1);
    const qint64 first = service.helperProcessIds().first();
    ::kill(pid_t(first), SIGSEGV);
    ASSERT_TRUE(answers.waitFor(2));
    EXPECT_EQ(answers.pictures[slowTicket].failure, DecodeFailure::HelperFailed);
    EXPECT_TRUE(answers.pictures[nextTicket].ok());
    ASSERT_EQ(service.helperProcessIds().size(), 1);
    EXPECT_NE(service.helperProcessIds().first(), first);
}

// Requests made while held reach the helpers only once the last hold ends,
// all of them; a cancel made meanwhile still holds.
TEST_F(DecodingServiceTest, heldRequestsGoOnTogetherWhenTheHoldEnds)
{
    DecodingService service(helperOptions(2, 10000ms));
    Answers answers(service);
    const QString quick = write("quick.bmp", encoded(sample(), "BMP"));
    service.holdRequests(true);
    service.holdRequests(true);
    std::vector<DecodingService::Ticket> tickets;
    for (int i = 0; i < 40; ++i)
        tickets.push_back(service.decodePicture(request(quick)));
    service.cancel(tickets[5]);
    Answers::spin(300ms);
    EXPECT_EQ(answers.count, 0);
    EXPECT_TRUE(service.helperProcessIds().isEmpty());  // nothing reached the pool's thread
    service.holdRequests(false);
    Answers::spin(300ms);
    EXPECT_EQ(answers.count, 0);
    service.holdRequests(false);
    ASSERT_TRUE(answers.waitFor(39));
    Answers::spin(100ms);
    EXPECT_EQ(answers.count, 39);
    EXPECT_EQ(answers.pictures.count(tickets[5]), 0u);
    // Not held, a request goes on by itself as before.
    const auto alone = service.decodePicture(request(quick));
    ASSERT_TRUE(answers.waitFor(40));
    EXPECT_TRUE(answers.pictures[alone].ok());
}

TEST_F(DecodingServiceTest, cancelledRequestsGetNoAnswer)
{
    DecodingService service(helperOptions(1, 10000ms));
    Answers answers(service);
    PictureRequest slow = request(write("slow.wmf", slowWmf(1000)));
    slow.twipsPerPixelX = slow.twipsPerPixelY = 2;
    const QString quick = write("quick.bmp", encoded(sample(), "BMP"));
    const auto running = service.decodePicture(slow);
    const auto queued = service.decodePicture(request(quick));
    const auto kept = service.decodePicture(request(quick));
    Answers::spin(200ms);
    const qint64 busy = service.helperProcessIds().value(0);
    service.cancel(queued);
    service.cancel(running);
    EXPECT_EQ(service.pendingCount(), 1);
    ASSERT_TRUE(answers.waitFor(1));
    Answers::spin(300ms);
    EXPECT_EQ(answers.count, 1);
    EXPECT_TRUE(answers.pictures[kept].ok());
    // The helper that held the cancelled picture was stopped, not waited for.
    EXPECT_NE(service.helperProcessIds().value(0), busy);
    EXPECT_EQ(::kill(pid_t(busy), 0), -1);

    const auto a = service.decodePicture(request(quick));
    const auto b = service.readPositions(write("p.pos", "\"a\",1,2,3,4\r\n"), 10);
    service.cancelAll();
    EXPECT_EQ(service.pendingCount(), 0);
    Answers::spin(300ms);
    EXPECT_EQ(answers.pictures.count(a) + answers.positions.count(b), 0u);
}

TEST_F(DecodingServiceTest, destructorEndsEveryHelperAtOnce)
{
    QList<qint64> pids;
    QElapsedTimer elapsed;
    {
        DecodingService service(helperOptions(3, 30000ms));
        const QString bomb = write("bomb.jpg", scanBombJpeg(20000));
        for (int i = 0; i < 3; ++i)
            service.decodePicture(request(bomb));
        Answers::spin(300ms);
        pids = service.helperProcessIds();
        elapsed.start();
    }
    EXPECT_LT(elapsed.elapsed(), 500);
    ASSERT_EQ(pids.size(), 3);
    for (const qint64 pid : pids)
        EXPECT_EQ(::kill(pid_t(pid), 0), -1) << "helper " << pid << " still runs";
}

// Without running the event loop: the service's own thread finishes the
// answers meanwhile, and they wait to be handed out.
bool waitUntilFinished(const DecodingService& service, int answers)
{
    for (int i = 0; i < 20000 && service.answersWaiting() < answers; ++i)
        usleep(1000);
    return service.answersWaiting() == answers;
}

int openDescriptors()
{
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size());
}

struct BatchCase {
    const char* name;
    int count;
    int side;      // of each square picture
    int perBatch;  // the most a batch may hold of them
};

class Batches : public DecodingServiceTest, public ::testing::WithParamInterface<BatchCase> {};

// Everything finished while the window's thread was busy comes in as few
// events as the bounds on a batch allow (512 pictures, 8 MiB of pixels),
// every picture once.
TEST_P(Batches, answersFinishedMeanwhileComeInBatchesWithinTheBounds)
{
    const BatchCase c = GetParam();
    DecodingService service(helperOptions(2));
    Answers answers(service);
    const QByteArray picture = gif(quarters(c.side, c.side));
    QList<DecodingService::Ticket> tickets;
    for (int i = 0; i < c.count; ++i)
        tickets.append(service.decodePicture(request(write(QStringLiteral("%1.gif").arg(i), picture))));
    ASSERT_TRUE(waitUntilFinished(service, c.count));
    EXPECT_EQ(service.pendingCount(), c.count);
    ASSERT_TRUE(answers.waitFor(c.count));
    const std::size_t expectedBatches = std::size_t((c.count + c.perBatch - 1) / c.perBatch);
    ASSERT_EQ(answers.batchSizes.size(), expectedBatches);
    for (std::size_t i = 0; i + 1 < expectedBatches; ++i)
        EXPECT_EQ(answers.batchSizes[i], c.perBatch);
    EXPECT_EQ(answers.batchSizes.back(), c.count - c.perBatch * int(expectedBatches - 1));
    for (const auto ticket : tickets)
        EXPECT_TRUE(answers.pictures[ticket].ok());
    EXPECT_EQ(service.pendingCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(Sizes, Batches,
                         ::testing::Values(BatchCase{"few_small", 40, 8, 512}, BatchCase{"many_small", 600, 8, 512},
                                           BatchCase{"large", 40, 256, 32}),
                         [](const auto& info) { return std::string(info.param.name); });

struct LateCancel {
    const char* name;
    bool all;  // cancelAll, else the middle request alone
};

class LateCancels : public DecodingServiceTest, public ::testing::WithParamInterface<LateCancel> {};

// The answer is built and waits for the window's thread when the cancel
// comes: it is dropped all the same.
TEST_P(LateCancels, answerBuiltBeforeTheCancelIsNotHandedOut)
{
    DecodingService service(helperOptions(2));
    Answers answers(service);
    const QString quick = write("quick.gif", gif(sample()));
    const auto first = service.decodePicture(request(quick));
    const auto middle = service.readPositions(write("p.pos", "\"a\",1,2,3,4\r\n"), 10);
    const auto last = service.decodePicture(request(quick));
    ASSERT_TRUE(waitUntilFinished(service, 3));
    if (GetParam().all)
        service.cancelAll();
    else
        service.cancel(middle);
    EXPECT_EQ(service.pendingCount(), GetParam().all ? 0 : 2);
    const auto after = service.decodePicture(request(quick));
    ASSERT_TRUE(answers.waitFor(GetParam().all ? 1 : 3));
    Answers::spin(100ms);
    EXPECT_EQ(answers.positions.count(middle), 0u);
    EXPECT_EQ(answers.pictures.count(first) + answers.pictures.count(last), GetParam().all ? 0u : 2u);
    EXPECT_TRUE(answers.pictures[after].ok());
    EXPECT_EQ(service.pendingCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(Kinds, LateCancels,
                         ::testing::Values(LateCancel{"one", false}, LateCancel{"all", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Gone while its thread reads and builds answers: every helper ends at
// once, nothing it held stays open and nothing more is handed out.
TEST_F(DecodingServiceTest, destroyedWhileAnswersStreamInLeavesNothingBehind)
{
    const QByteArray picture = gif(quarters(16, 16));
    QStringList paths;
    for (int i = 0; i < 2000; ++i)
        paths << write(QStringLiteral("%1.gif").arg(i), picture);
    const int descriptorsBefore = openDescriptors();
    QList<qint64> pids;
    int answeredBefore = 0;
    std::unique_ptr<Answers> answers;
    QElapsedTimer elapsed;
    {
        DecodingService service(helperOptions(4));
        answers = std::make_unique<Answers>(service);
        for (const QString& path : paths)
            service.decodePicture(request(path));
        ASSERT_TRUE(answers->waitFor(1));
        pids = service.helperProcessIds();
        answeredBefore = answers->count;
        elapsed.start();
    }
    EXPECT_LT(elapsed.elapsed(), 500);
    EXPECT_LT(answeredBefore, 2000) << "meant to go while answers still come";
    Answers::spin(100ms);
    EXPECT_EQ(answers->count, answeredBefore);
    EXPECT_FALSE(pids.isEmpty());
    for (const qint64 pid : pids)
        EXPECT_EQ(::kill(pid_t(pid), 0), -1) << "helper " << pid << " still runs";
    EXPECT_EQ(openDescriptors(), descriptorsBefore);
}

TEST_F(DecodingServiceTest, helperOutOfMemoryFailsItsPictureAsOutOfMemory)
{
    DecodingService::Options options = helperOptions(1);
    options.helperMemoryMegabytes = 48;
    DecodingService service(options);
    Answers answers(service);
    const auto big = service.decodePicture(request(write("big.bmp", rleBombBmp(6000, 6000))));
    const auto small = service.decodePicture(request(write("small.bmp", encoded(sample(), "BMP"))));
    ASSERT_TRUE(answers.waitFor(2));
    EXPECT_EQ(answers.pictures[big].failure, DecodeFailure::OutOfMemory);
    EXPECT_TRUE(answers.pictures[small].ok());
}

// Each picture costs what it costs alone, whatever the helper drew before:
// GIFs large enough for Qt to convert them on two worker threads, then a
// drawing that needs most of the helper's memory, through the same helper.
TEST_F(DecodingServiceTest, pictureAfterOthersFitsAsItDoesAlone)
{
    DecodingService::Options options = helperOptions(1);
    options.helperMemoryMegabytes = 200;
    // 3840 x 3840: drawn, then copied into shared memory, 118 MB at once.
    const QString drawing = write("drawing.emf", filledEmf(3840, 3840, 0x00336699));
    const auto drawnWell = [](const DecodedPicture& picture) {
        return picture.ok() && picture.image.size() == QSize(3840, 3840)
            && picture.image.pixel(1920, 1920) == qRgb(0x99, 0x66, 0x33);
    };
    {
        DecodingService alone(options);
        ASSERT_TRUE(drawnWell(decodeOne(alone, drawing))) << "the drawing must fit a fresh helper";
    }
    DecodingService service(options);
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(decodeOne(service, write(QString("g%1.gif").arg(i), gif(quarters(400 + i, 400)))).ok());
    const QList<qint64> before = service.helperProcessIds();
    const DecodedPicture picture = decodeOne(service, drawing);
    EXPECT_TRUE(drawnWell(picture)) << "failure " << int(picture.failure);
    // Drawn by the helper that drew the GIFs: it kept nothing of them.
    EXPECT_EQ(service.helperProcessIds(), before);
}

// A picture too large for any helper: the helper that had served others
// may have been short only because of them, so a fresh one tries it once
// more; a fresh helper's refusal is the answer. Either way every request
// gets one answer, and nothing goes on trying.
class TooLargeForAnyHelper : public DecodingServiceTest, public ::testing::WithParamInterface<int> {};

TEST_P(TooLargeForAnyHelper, isRefusedOnceAfterOneTryOnAFreshHelper)
{
    DecodingService::Options options = helperOptions(GetParam());
    options.helperMemoryMegabytes = 48;
    DecodingService service(options);
    const QString big = write("big.bmp", rleBombBmp(6000, 6000));
    const QString small = write("small.bmp", encoded(sample(), "BMP"));

    // To a fresh helper first: refused at once, and the helper stays.
    EXPECT_EQ(decodeOne(service, big).failure, DecodeFailure::OutOfMemory);
    const QList<qint64> first = service.helperProcessIds();
    ASSERT_EQ(first.size(), 1);
    EXPECT_TRUE(decodeOne(service, small).ok());
    EXPECT_EQ(service.helperProcessIds(), first);

    // Now to helpers that served others, several at once.
    Answers answers(service);
    QList<DecodingService::Ticket> bigs;
    for (int i = 0; i < 3; ++i)
        bigs.append(service.decodePicture(request(big)));
    const auto alongside = service.decodePicture(request(small));
    ASSERT_TRUE(answers.waitFor(4));
    EXPECT_EQ(answers.count, 4);
    EXPECT_EQ(service.pendingCount(), 0);
    for (const auto ticket : bigs)
        EXPECT_EQ(answers.pictures[ticket].failure, DecodeFailure::OutOfMemory);
    EXPECT_TRUE(answers.pictures[alongside].ok());
    // The helper that refused after serving others made way for a fresh one.
    EXPECT_FALSE(service.helperProcessIds().contains(first.front()));
    EXPECT_LE(service.helperProcessIds().size(), GetParam());
}

INSTANTIATE_TEST_SUITE_P(Helpers, TooLargeForAnyHelper, ::testing::Values(1, 2),
                         [](const auto& info) { return std::to_string(info.param) + "_helpers"; });

TEST_F(DecodingServiceTest, helperThatCannotStartFailsEveryRequest)
{
    DecodingService::Options options = helperOptions(2);
    options.helperExecutable = dir.filePath("no-such-helper");
    DecodingService service(options);
    Answers answers(service);
    const auto one = service.decodePicture(request(write("a.bmp", encoded(sample(), "BMP"))));
    const auto two = service.readPositions(write("p.pos", "\"a\",1,2,3,4\r\n"), 10);
    ASSERT_TRUE(answers.waitFor(2));
    EXPECT_EQ(answers.pictures[one].failure, DecodeFailure::HelperFailed);
    EXPECT_EQ(answers.positions[two].status.problem, PosFileProblem::ReadFailed);
}

TEST(DecodingServiceSetting, helperCountFromTheEnvironmentWithinTheCap)
{
    qputenv("IMAGEPOS_DECODE_HELPERS", "3");
    EXPECT_EQ(DecodingService::defaultHelperCount(), 3);
    qputenv("IMAGEPOS_DECODE_HELPERS", "500");
    EXPECT_EQ(DecodingService::defaultHelperCount(), 16);
    qunsetenv("IMAGEPOS_DECODE_HELPERS");
    EXPECT_GE(DecodingService::defaultHelperCount(), 1);
    EXPECT_LE(DecodingService::defaultHelperCount(), 16);
}

TEST(DecodingServiceSetting, aCoreIsLeftForTheWindowWhenThereAreMoreThanTwo)
{
    const std::vector<std::pair<int, int>> helpersByCores = {{1, 1}, {2, 2}, {3, 2}, {4, 3}, {15, 14}};
    for (const auto& [cores, helpers] : helpersByCores)
        EXPECT_EQ(DecodingService::helpersForCores(cores), helpers) << cores << " cores";
}

// Pins the calling thread (and what it starts) to the first `count` of the
// cores it may use, for as long as it lives.
class PinnedCores {
public:
    explicit PinnedCores(int count)
    {
        sched_getaffinity(0, sizeof before_, &before_);
        cpu_set_t pinned;
        CPU_ZERO(&pinned);
        for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < count; ++cpu) {
            if (CPU_ISSET(cpu, &before_)) {
                CPU_SET(cpu, &pinned);
                ++taken;
            }
        }
        ok_ = CPU_COUNT(&pinned) == count && sched_setaffinity(0, sizeof pinned, &pinned) == 0;
    }
    ~PinnedCores() { sched_setaffinity(0, sizeof before_, &before_); }
    bool ok() const { return ok_; }

private:
    cpu_set_t before_;
    bool ok_ = false;
};

// The scheduling policy of a process, from /proc.
int schedulingPolicy(qint64 pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    std::istringstream fields(line.substr(line.rfind(')') + 2));
    std::string field;
    for (int i = 3; i <= 41 && fields >> field; ++i) {
        if (i == 41)
            return std::stoi(field);
    }
    return -1;
}

TEST(DecodingServiceSetting, helperCountFollowsTheCoresThisProcessMayUse)
{
    qunsetenv("IMAGEPOS_DECODE_HELPERS");
    for (const int cores : {1, 2}) {
        const PinnedCores pinned(cores);
        if (!pinned.ok())
            GTEST_SKIP() << "fewer than " << cores << " cores";
        EXPECT_EQ(DecodingService::usableCores(), cores);
        EXPECT_EQ(DecodingService::defaultHelperCount(), cores);
    }
}

// Helpers give way to the program's threads, which feed them and show
// what they decode, as many of them as the cores or fewer.
TEST_F(DecodingServiceTest, helpersGiveWayToTheProgramsThreads)
{
    const PinnedCores pinned(2);
    if (!pinned.ok())
        GTEST_SKIP() << "fewer than 2 cores";
    for (const int helpers : {2, 1}) {
        DecodingService service(helperOptions(helpers));
        EXPECT_TRUE(decodeOne(service, write("p.gif", gif(sample()))).ok());
        const QList<qint64> pids = service.helperProcessIds();
        ASSERT_FALSE(pids.isEmpty());
        for (const qint64 pid : pids)
            EXPECT_EQ(schedulingPolicy(pid), SCHED_BATCH) << helpers << " helpers";
    }
}

}  // namespace

namespace {

TEST_F(DecodingServiceTest, emfInjectingAnImageShowsNoneOfIt)
{
    const QString secret = dir.filePath("secret.png");
    QImage red(200, 200, QImage::Format_RGB32);
    red.fill(qRgb(250, 0, 0));
    ASSERT_TRUE(red.save(secret, "PNG"));
    DecodingService service(helperOptions(1));
    const DecodedPicture picture = decodeOne(service, write("inject.emf", injectingEmf(secret)));
    if (picture.ok()) {
        for (int y = 0; y < picture.image.height(); y += 4) {
            for (int x = 0; x < picture.image.width(); x += 4)
                ASSERT_NE(picture.image.pixel(x, y), qRgb(250, 0, 0)) << x << "," << y;
        }
    }
}

struct CutCase {
    const char* name;
    QByteArray (*make)();
};

class CutPictures : public DecodingServiceTest, public ::testing::WithParamInterface<CutCase> {};

// What a reader leaves undecoded is the same on every run, in helpers that
// decoded other pictures before: never what the memory held. Enough others
// that memory a helper writes over and over comes round to the same place.
TEST_P(CutPictures, showTheSamePixelsEveryTime)
{
    const CutCase& c = GetParam();
    const QString cut = write("cut", c.make());
    const QString other = write("other.bmp", encoded(quarters(300, 200), "BMP"));
    QList<QImage> seen;
    for (const int others : {0, 1, 10}) {
        DecodingService service(helperOptions(1));
        Answers answers(service);
        for (int i = 0; i < others; ++i)
            service.decodePicture(request(other));
        const auto ticket = service.decodePicture(request(cut));
        ASSERT_TRUE(answers.waitFor(others + 1));
        const DecodedPicture& picture = answers.pictures[ticket];
        if (!picture.ok()) {
            EXPECT_EQ(picture.failure, DecodeFailure::Damaged);
            return;
        }
        seen.append(picture.image.copy());
    }
    EXPECT_EQ(seen[0], seen[1]);
    EXPECT_EQ(seen[0], seen[2]);
}

INSTANTIATE_TEST_SUITE_P(
    Types, CutPictures,
    ::testing::Values(CutCase{"jpeg", [] { return encoded(quarters(300, 200), "JPEG").chopped(3000); }},
                      CutCase{"gif", [] { return gif(quarters(300, 200)).chopped(200); }},
                      // Small enough to go back inline, in the helper's own memory.
                      CutCase{"small_gif", [] { return gif(quarters(100, 100)).chopped(100); }},
                      CutCase{"rle_bmp", [] { return rleBombBmp(300, 200); }},
                      CutCase{"ico", [] { return encoded(quarters(64, 64), "ICO").chopped(2000); }},
                      CutCase{"emf", [] { return smallEmf().chopped(30); }},
                      CutCase{"wmf", [] { return smallWmf().chopped(10); }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// Bitmaps of some bytes each that decode to millions of pixels: decoded in
// the helpers, in parallel, the window's loop running meanwhile; their
// pixels arrive in shared memory, never copied into this process's heap.
TEST_F(DecodingServiceTest, bombBitmapSetDecodesInTheHelpers)
{
    DecodingService service(helperOptions(4));
    Answers answers(service);
    QList<DecodingService::Ticket> tickets;
    for (int i = 0; i < 8; ++i)
        tickets.append(service.decodePicture(request(write(QString("bomb%1.bmp").arg(i), rleBombBmp(2800 + i, 2800)))));
    LoopWatch watch;
    ASSERT_TRUE(answers.waitFor(8));
    for (int i = 0; i < 8; ++i) {
        const DecodedPicture& picture = answers.pictures[tickets[i]];
        ASSERT_TRUE(picture.ok());
        EXPECT_EQ(picture.image.size(), QSize(2800 + i, 2800));
        EXPECT_EQ(picture.image.pixel(1400, 1400), qRgb(255, 255, 255));
    }
    EXPECT_LT(watch.longest, 500);
}

}  // namespace

namespace {

// The fake helper answers one picture the way FAKE_DECODER_MODE says.
class FakeHelperTest : public DecodingServiceTest, public ::testing::WithParamInterface<const char*> {
protected:
    DecodedPicture decodeThroughFake()
    {
        qputenv("FAKE_DECODER_MODE", GetParam());
        DecodingService::Options options = helperOptions(1, 1000ms);
        options.helperExecutable = QStringLiteral(FAKE_DECODER);
        DecodingService service(options);
        const DecodedPicture picture = decodeOne(service, write("p.bmp", encoded(sample(), "BMP")));
        qunsetenv("FAKE_DECODER_MODE");
        return picture;
    }
};

class HostileHelper : public FakeHelperTest {};

// A helper that answers wrongly costs its picture and nothing else: never
// a mapping of memory it could still change or shrink, never a size past
// the limits, never a crash of this process.
TEST_P(HostileHelper, answerIsRefused)
{
    const DecodedPicture picture = decodeThroughFake();
    EXPECT_EQ(picture.failure, std::string(GetParam()) == "silent" ? DecodeFailure::TooSlow : DecodeFailure::HelperFailed);
    EXPECT_TRUE(picture.image.isNull());
}

class WellBehavedFake : public FakeHelperTest {};

TEST_P(WellBehavedFake, isBelieved)
{
    // The same fake, answering by the rules, in shared memory, inline or
    // staged:
    // the refusals above are for what each mode breaks, not for the fake
    // itself.
    const DecodedPicture picture = decodeThroughFake();
    ASSERT_TRUE(picture.ok());
    EXPECT_EQ(picture.image.size(), QSize(64, 64));
    EXPECT_EQ(picture.image.pixel(10, 10), qRgb(0x7f, 0x7f, 0x7f));
}

INSTANTIATE_TEST_SUITE_P(Modes, WellBehavedFake, ::testing::Values("none", "inline", "staged"),
                         [](const auto& info) { return std::string(info.param); });

INSTANTIATE_TEST_SUITE_P(Modes, HostileHelper,
                         ::testing::Values("keep_mapping", "too_big", "stride_lie", "wrong_format", "small_grant",
                                           "no_such_grant", "wrong_id", "bad_failure", "nan_twips", "ratio_too_high", "ratio_nan", "garbage",
                                           "sends_descriptor", "silent", "inline_short", "inline_size_lie",
                                           "inline_too_big", "inline_on_failure", "inline_and_grant", "batch_trailing",
                                           "batch_granted", "batch_too_many", "batch_too_many_pixels",
                                           "staged_past_the_ring", "staged_end_not_ahead", "staged_and_inline"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace

namespace {

TEST_F(DecodingServiceTest, rasterPicturesKeepTheirOwnPixelsAtAnyRatio)
{
    DecodingService service(helperOptions(1));
    Answers answers(service);
    PictureRequest r = request(write("p.bmp", encoded(sample(), "BMP")));
    r.devicePixelRatio = 2;
    const auto ticket = service.decodePicture(r);
    ASSERT_TRUE(answers.waitFor(1));
    const DecodedPicture& picture = answers.pictures[ticket];
    ASSERT_TRUE(picture.ok());
    EXPECT_EQ(picture.image.size(), QSize(64, 40));
    EXPECT_EQ(picture.image.devicePixelRatio(), 1);
    EXPECT_FLOAT_EQ(picture.widthTwips, 64 * 15);
}

}  // namespace

namespace {

// Small results come inline, large ones in shared memory that the helper
// holds ahead or asks for while more requests wait in its socket; small
// files go inline too, larger ones as descriptors, mixed in one packet:
// every picture comes back whole and in its own colours, whichever way it
// and its file came, opened ahead or as it is sent.
TEST_F(DecodingServiceTest, smallAndLargePicturesInTurnComeBackWhole)
{
    for (const int openers : {2, 0}) {
        SCOPED_TRACE(openers);
        DecodingService::Options options = helperOptions(1);
        options.openerThreads = openers;
        DecodingService service(options);
        Answers answers(service);
        std::map<DecodingService::Ticket, std::pair<QSize, QRgb>> wanted;
        for (int i = 0; i < 24; ++i) {
            // 32 x 32 fits in a reply; 160 x 160 does not.
            const int side = i % 3 == 0 ? 160 : 32;
            QImage image(side, side, QImage::Format_RGB32);
            const QRgb colour = qRgb(10 * i, 255 - 10 * i, i % 2 ? 40 : 200);
            image.fill(colour);
            const QString path = write(QStringLiteral("p%1.bmp").arg(i), encoded(image, "BMP"));
            wanted[service.decodePicture(request(path))] = {QSize(side, side), colour};
        }
        ASSERT_TRUE(answers.waitFor(24));
        for (const auto& [ticket, expected] : wanted) {
            const DecodedPicture& picture = answers.pictures[ticket];
            ASSERT_TRUE(picture.ok()) << int(picture.failure);
            EXPECT_EQ(picture.image.size(), expected.first);
            EXPECT_EQ(picture.image.pixel(0, 0), expected.second);
            EXPECT_EQ(picture.image.pixel(expected.first.width() - 1, expected.first.height() - 1), expected.second);
        }
        // No helper was lost on the way.
        EXPECT_EQ(service.helperProcessIds().size(), 1);
    }
}

// A helper that answers quickly gets more requests ahead of it, but never
// more than its socket holds: hundreds of quick pictures whose files all
// go inline near the largest size that does, to one helper, come back
// whole from the helper they started with.
TEST_F(DecodingServiceTest, quickPicturesWithLargeInlineFilesNeverOverfillTheSocket)
{
    DecodingService service(helperOptions(1));
    Answers answers(service);
    // A 4 x 4 bitmap whose pixels start 7400 bytes past its header: as
    // quick to decode as the smallest, as large as any that goes inline.
    QImage image(4, 4, QImage::Format_RGB888);
    image.fill(qRgb(30, 160, 90));
    const QByteArray bitmap = encoded(image, "BMP");
    const auto le32 = [](quint32 value) {
        const char bytes[4] = {char(value), char(value >> 8), char(value >> 16), char(value >> 24)};
        return QByteArray(bytes, 4);
    };
    const quint32 pixelsAt = quint32(uchar(bitmap[10])) | quint32(uchar(bitmap[11])) << 8;
    QByteArray bytes = bitmap.left(pixelsAt) + QByteArray(7400, '\0') + bitmap.mid(pixelsAt);
    bytes.replace(2, 4, le32(quint32(bytes.size())));
    bytes.replace(10, 4, le32(pixelsAt + 7400));
    ASSERT_LE(bytes.size(), qsizetype(DecoderProtocol::MaxInlineFileBytes));
    ASSERT_GT(bytes.size(), qsizetype(DecoderProtocol::MaxInlineFileBytes) * 9 / 10);
    constexpr int Count = 2000;
    QStringList paths;
    for (int i = 0; i < Count; ++i)
        paths << write(QStringLiteral("q%1.bmp").arg(i), bytes);
    (void)decodeOne(service, paths.first());
    const QList<qint64> started = service.helperProcessIds();
    Answers many(service);
    std::vector<DecodingService::Ticket> tickets;
    // All at once, as an Open sends them: the helper has a long queue.
    service.holdRequests(true);
    for (const QString& path : paths)
        tickets.push_back(service.decodePicture(request(path)));
    service.holdRequests(false);
    ASSERT_TRUE(many.waitFor(Count));
    for (const DecodingService::Ticket ticket : tickets) {
        const DecodedPicture& picture = many.pictures[ticket];
        ASSERT_TRUE(picture.ok()) << int(picture.failure);
        EXPECT_EQ(picture.image.pixel(3, 3), qRgb(30, 160, 90));
    }
    EXPECT_EQ(service.helperProcessIds(), started);
}

}  // namespace

namespace {

// A file up to the size asked for is read whole here and closed; a larger
// one stays open for the helper, unread.
TEST_F(DecodingServiceTest, smallFilesAreReadWholeLargerOnesStayOpen)
{
    struct statfs where {};
    ASSERT_EQ(statfs(dir.path().toLocal8Bit().constData(), &where), 0);
    if (isRemoteFileSystem(long(where.f_type)))
        GTEST_SKIP() << "the temporary folder is on a network file system, where nothing is read ahead";
    constexpr std::size_t Bound = 1000;
    for (const std::size_t size : {std::size_t(0), std::size_t(1), Bound, Bound + 1, 4 * Bound}) {
        SCOPED_TRACE(size);
        QByteArray bytes(qsizetype(size), '\0');
        for (std::size_t i = 0; i < size; ++i)
            bytes[qsizetype(i)] = char(i * 7 + 3);
        const QString path = write(QStringLiteral("f%1.bin").arg(size), bytes);
        OpenedFile file = openForDecoding(path.toStdString(), Bound);
        ASSERT_TRUE(file.ok());
        if (size <= Bound) {
            EXPECT_TRUE(file.inlined);
            EXPECT_EQ(file.fd, -1);
            EXPECT_EQ(file.contents, bytes.toStdString());
        } else {
            EXPECT_FALSE(file.inlined);
            ASSERT_GE(file.fd, 0);
            EXPECT_TRUE(file.contents.empty());
            EXPECT_EQ(lseek(file.fd, 0, SEEK_CUR), 0) << "the helper reads it from the start";
            close(file.fd);
        }
    }
    // Without a bound every file stays open, and a refusal is still one.
    OpenedFile open = openForDecoding(write(QStringLiteral("tiny"), "x").toStdString());
    EXPECT_FALSE(open.inlined);
    EXPECT_GE(open.fd, 0);
    close(open.fd);
    const OpenedFile folder = openForDecoding(dir.path().toStdString(), Bound);
    EXPECT_FALSE(folder.ok());
    EXPECT_EQ(folder.failure, DecodeFailure::NotAFile);
}

}  // namespace

namespace {

// Files on these are never read ahead in the program: a read may wait
// without end there, and only the helper's is timed.
TEST(FileOpening, networkAndUserSpaceFileSystemsAreToldFromLocalOnes)
{
    const std::pair<unsigned long, bool> cases[] = {
        {0x6969, true},      {0x517b, true},      {0xff534d42, true},  {0xfe534d42, true},
        {0x65735546, true},  {0x00c36400, true},  {0x01021997, true},  {0xef53, false},     // ext4
        {0x01021994, false} /* tmpfs */,          {0x794c7630, false} /* overlay */,
        {0x9123683e, false} /* btrfs */,          {0x58465342, false} /* xfs */,
    };
    for (const auto& [magic, remote] : cases)
        EXPECT_EQ(isRemoteFileSystem(long(magic)), remote) << std::hex << magic;
}

TEST(DecodingServiceSetting, aPoolThreadServesAtMostFiveHelpers)
{
    const std::pair<int, int> cases[] = {{1, 1}, {2, 1}, {5, 1}, {6, 2}, {10, 2}, {11, 3}, {14, 3}, {16, 4}};
    for (const auto& [helpers, threads] : cases)
        EXPECT_EQ(DecodingService::poolThreadsFor(helpers), threads) << helpers << " helpers";
}

// More helpers than one pool thread serves: the requests are shared out
// between the threads, each answered once, cancels reach whichever thread
// holds the request, and every helper of either thread is counted. Held,
// the requests and cancels reach each thread together, so that it starts
// every one of its helpers at once and no cancel stops a helper at work.
TEST_F(DecodingServiceTest, helpersOfSeveralPoolThreadsAnswerAsOne)
{
    constexpr int Helpers = 6;
    ASSERT_EQ(DecodingService::poolThreadsFor(Helpers), 2);
    DecodingService service(helperOptions(Helpers, 30000ms));
    Answers answers(service);
    std::map<DecodingService::Ticket, QRgb> wanted;
    std::set<DecodingService::Ticket> cancelled;
    service.holdRequests(true);
    for (int i = 0; i < 120; ++i) {
        QImage image(8, 8, QImage::Format_RGB32);
        const QRgb colour = qRgb(i, 255 - i, 7);
        image.fill(colour);
        const auto ticket = service.decodePicture(request(write(QStringLiteral("s%1.gif").arg(i), gif(image))));
        // Cancels of neighbours land on both threads.
        if (i % 10 == 3 || i % 10 == 4)
            cancelled.insert(ticket);
        else
            wanted[ticket] = colour;
    }
    for (const auto ticket : cancelled)
        service.cancel(ticket);
    const auto positions = service.readPositions(write("set.pos", "\"a\",1,2,3,4\r\n"), 10);
    service.holdRequests(false);
    ASSERT_TRUE(answers.waitFor(int(wanted.size()) + 1));
    Answers::spin(200ms);
    EXPECT_EQ(answers.count, int(wanted.size()) + 1);
    ASSERT_EQ(answers.positions.count(positions), 1u);
    EXPECT_EQ(answers.positions[positions].records.size(), 1u);
    for (const auto& [ticket, colour] : wanted) {
        ASSERT_TRUE(answers.pictures[ticket].ok()) << ticket;
        EXPECT_EQ(answers.pictures[ticket].image.pixel(4, 4), colour) << ticket;
    }
    for (const auto ticket : cancelled)
        EXPECT_EQ(answers.pictures.count(ticket), 0u) << ticket;
    EXPECT_EQ(service.pendingCount(), 0);
    const QList<qint64> ids = service.helperProcessIds();
    EXPECT_EQ(ids.size(), Helpers);
    EXPECT_EQ(std::set<qint64>(ids.begin(), ids.end()).size(), std::size_t(Helpers));
}

}  // namespace
