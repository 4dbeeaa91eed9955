// The client and the helper process together: pictures at their own size,
// refusals before anything is sent, broken and mutated files, a helper that
// is killed, hangs or talks nonsense, and the protocol between them.

#include "emfformat.h"
#include "emfwriter.h"
#include "gdiformat.h"
#include "metafilemessages.h"
#include "metafileworker.h"
#include "wmfwriter.h"
#include "workerprotocol.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <sys/wait.h>
#include <thread>

using namespace gdi;
using namespace std::chrono_literals;

namespace {

// The QByteArray constructor copies the bytes, so the vector may be a temporary, as writer.bytes()
// can be in the calls below.
QByteArray toQByteArray(const std::vector<uint8_t>& bytes)
{
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
}

// One inch by half an inch: 96 × 48 pixels at 15 twips a pixel, a red
// square in the top-left tenth, magenta text.
QByteArray placeableWmf()
{
    // The last argument is the number of units to the inch: 1440 of them make the width 1440
    // twips, and 1440 / 15 = 96 pixels.
    WmfWriter writer = WmfWriter::placeable(0, 0, 1440, 720, 1440);
    // With no pen the square has no outline, so its corner is pure red for the pixel check.
    writer.selectObject(writer.createPen(PS_NULL, 0, 0));
    writer.selectObject(writer.createBrush(BS_SOLID, colorRef(255, 0, 0)));
    writer.rectangle(0, 0, 144, 144);
    writer.selectObject(writer.createPen(PS_SOLID, 10, colorRef(0, 0, 0)));
    writer.selectObject(writer.createBrush(BS_HATCHED, colorRef(0, 128, 0), HS_CROSS));
    writer.ellipse(300, 100, 900, 600);
    writer.polygon({{1000, 100}, {1400, 100}, {1200, 500}});
    writer.selectObject(writer.createFont(-120, CHINESEBIG5_CHARSET, "Microsoft JhengHei"));
    // Magenta is used for nothing but text, which lets a test find the text by counting pixels of
    // that colour.
    writer.setTextColor(colorRef(255, 0, 255));
    writer.textOut(200, 550, "\xa4\xa4\xa4\xe5 Big5");
    // The advances go one to a byte, not one to a character: 120 for the first byte of each
    // two-byte Big5 character and 0 for the second.
    writer.extTextOut(900, 550, "\xa4\xe5\xa6\x72", {120, 0, 120, 0});
    writer.stretchDib(1100, 500, 200, 150, makeDib24(2, 2, {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00}));
    return toQByteArray(writer.bytes());
}

// The same size as an EMF: a frame of 25.4 × 12.7 mm.
QByteArray sampleEmf()
{
    // The second rectangle is the frame in hundredths of a millimetre: 2540 is 25.4 mm, one inch,
    // hence 1440 twips.
    EmfWriter writer({0, 0, 101, 50}, {0, 0, 2540, 1270});
    writer.selectObject(writer.createPen(PS_NULL, 0, 0));
    writer.selectObject(writer.createBrush(BS_SOLID, colorRef(255, 0, 0)));
    writer.rectangle({0, 0, 10, 10});
    writer.selectObject(writer.createPen(PS_SOLID, 2, colorRef(0, 0, 0)));
    writer.ellipse({20, 5, 60, 45});
    writer.polygon({{70, 5}, {95, 5}, {82, 30}});
    writer.selectObject(writer.createFont(-12, u"Noto Sans CJK TC"));
    writer.setTextColor(colorRef(255, 0, 255)).setBkMode(emf::BkModeTransparent);
    writer.textOut(10, 30, u"中文 EMF");
    writer.stretchDib(70, 32, 25, 15, makeDib24(2, 2, {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00}));
    return toQByteArray(writer.bytes());
}

// Counts fully opaque pixels whose red, green and blue each differ from the colour by less than
// 60. Against magenta (255, 0, 255), the pixel (200, 40, 210) counts, while (195, 0, 255) is off
// by exactly 60 and does not. The margin allows for smoothed glyph edges.
int pixelsLike(const QImage& image, const QColor& color)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            count += pixel.alpha() == 255 && std::abs(pixel.red() - color.red()) < 60
                && std::abs(pixel.green() - color.green()) < 60 && std::abs(pixel.blue() - color.blue()) < 60;
        }
    }
    return count;
}

// Deterministic pseudo-random numbers for the mutated copies.
class XorShift {
public:
    // The seed must not be 0: shifts and XORs of 0 give 0 for ever.
    explicit XorShift(uint32_t seed) : state_(seed) {}
    uint32_t next()
    {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return state_;
    }

private:
    uint32_t state_;
};

// Works on its own copy, so the fixture stays whole, but advances the caller's generator, so
// successive calls give different damage. The bytes must not be empty, since the position is taken
// modulo their size.
QByteArray mutated(QByteArray bytes, XorShift& random)
{
    const int flips = 1 + int(random.next() % 8);
    for (int i = 0; i < flips; ++i) {
        const qsizetype at = qsizetype(random.next() % uint32_t(bytes.size()));
        // The mask lies between 1 and 255, never 0, so each flip changes its byte; only a later
        // flip at the same place could undo it.
        bytes[at] = char(bytes[at] ^ char(1 + random.next() % 255));
    }
    return bytes;
}

// Blocks until a killed child has died all the way (every thread, every
// file closed), without reaping it: its end is the client's to notice.
void waitUntilDead(qint64 pid)
{
    // Gives up after 400 rounds of 5 ms, about two seconds, and returns without a word; the test's
    // own checks then have to show the failure.
    for (int i = 0; i < 400; ++i) {
        // Zeroed each round because, with WNOHANG, waitid() also returns 0 when the child has not
        // ended; only si_pid tells the two apart.
        siginfo_t info{};
        // WNOWAIT leaves the exit status in place for QProcess to collect. ECHILD means that it
        // has been collected already, so the child is dead as well.
        const int waited = ::waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT);
        if ((waited == 0 && info.si_pid == pid_t(pid)) || (waited < 0 && errno == ECHILD))
            return;
        std::this_thread::sleep_for(5ms);
    }
}

class MetafileWorkerTest : public testing::Test {
protected:
    // Each test gets a new fixture, and with it a worker whose counts start at 0 and whose helper
    // is not yet started.
    MetafileWorker worker{QStringLiteral(METAFILE_WORKER_PATH)};

    void expectGoodPicture(const char* when)
    {
        const MetafileDecodeResult result = worker.decode(placeableWmf(), 15, 1);
        EXPECT_TRUE(result.ok) << when << ": " << qPrintable(result.error);
        EXPECT_EQ(result.image.size(), QSize(96, 48)) << when;
    }
};

}  // namespace

TEST_F(MetafileWorkerTest, rendersEachKindAtItsOwnSize)
{
    const struct {
        const char* name;
        QByteArray bytes;
        qreal devicePixelRatio;
        QSize pixels;
    } cases[] = {
        {"WMF", placeableWmf(), 1, QSize(96, 48)},
        {"WMF on a 2× screen", placeableWmf(), 2, QSize(192, 96)},
        {"EMF", sampleEmf(), 1, QSize(96, 48)},
        {"EMF on a 1.5× screen", sampleEmf(), 1.5, QSize(144, 72)},
    };
    for (const auto& c : cases) {
        const MetafileDecodeResult result = worker.decode(c.bytes, 15, c.devicePixelRatio);
        ASSERT_TRUE(result.ok) << c.name << ": " << qPrintable(result.error);
        // The size in twips belongs to the file, so it stays the same whatever the screen's ratio;
        // only the pixel count below grows with it.
        EXPECT_DOUBLE_EQ(result.widthTwips, 1440) << c.name;
        EXPECT_DOUBLE_EQ(result.heightTwips, 720) << c.name;
        EXPECT_EQ(result.image.size(), c.pixels) << c.name;
        EXPECT_EQ(result.image.devicePixelRatio(), c.devicePixelRatio) << c.name;
        // The WMF square is 144 / 15 = 9.6 pixels wide at ratio 1, so (2, 2) lies well inside it,
        // and further inside at higher ratios.
        EXPECT_EQ(result.image.pixelColor(2, 2), QColor(255, 0, 0)) << c.name << ": the red corner";
        // Halfway across, the second row is above the ellipse and left of the polygon, so it shows
        // that the background stays transparent rather than white.
        EXPECT_EQ(result.image.pixelColor(c.pixels.width() / 2, 1).alpha(), 0) << c.name << ": nothing drawn";
        EXPECT_GT(pixelsLike(result.image, QColor(255, 0, 255)), 10) << c.name << ": text drawn in the helper";
    }
    EXPECT_EQ(worker.decodeCount(), 4);
    EXPECT_EQ(worker.restartCount(), 0) << "one helper for every picture";
}

TEST_F(MetafileWorkerTest, refusesBeforeSendingAnything)
{
    const struct {
        const char* name;
        QByteArray bytes;
        QString error;
    } cases[] = {
        {"not a metafile", QByteArray("\x89PNG\r\n\x1a\n0000IHDR", 16), MetafileMessage::notMetafile()},
        {"no size", toQByteArray(WmfWriter::plain().setTextColor(0).bytes()), MetafileMessage::noSize()},
        // 30000 inches wide.
        {"too large", toQByteArray(WmfWriter::placeable(0, 0, 30000, 10, 1).bytes()), MetafileMessage::tooLarge()},
    };
    // The too-large case comes to 30000 × 1440 / 15 = 2,880,000 pixels across. The plain WMF has
    // no placeable header to give its size.
    for (const auto& c : cases) {
        const MetafileDecodeResult result = worker.decode(c.bytes, 15, 1);
        EXPECT_FALSE(result.ok) << c.name;
        EXPECT_EQ(result.error, c.error) << c.name;
    }
    EXPECT_EQ(worker.decodeCount(), 0);
    // The constructor only stores the path; decode() starts the helper, and only once its own
    // checks have passed.
    EXPECT_EQ(worker.workerProcessId(), 0) << "no helper started for nothing";
}

// The helper may fail on a broken file, or even crash; the program must
// get an answer for every one, and the next good picture must work.
TEST_F(MetafileWorkerTest, brokenAndMutatedFilesNeverTakeTheProgramDown)
{
    std::vector<QByteArray> files;
    for (const QByteArray& fixture : {placeableWmf(), sampleEmf()}) {
        // Cuts the file at about sixty evenly spaced lengths, from the empty file upwards. The
        // step is at least 1, or a fixture under 60 bytes would loop for ever.
        for (qsizetype length = 0; length < fixture.size(); length += std::max<qsizetype>(1, fixture.size() / 60))
            files.push_back(fixture.left(length));
        // Seeded from the fixture's size, so an unchanged fixture gives the same mutations on
        // every run and a failure can be repeated.
        XorShift random(uint32_t(fixture.size()));
        for (int i = 0; i < 200; ++i)
            files.push_back(mutated(fixture, random));
    }
    int rendered = 0;
    const auto started = std::chrono::steady_clock::now();
    for (const QByteArray& file : files) {
        const MetafileDecodeResult result = worker.decode(file, 15, 1);
        // Either outcome is accepted, since a mutated file may still be drawable; a failure must
        // merely come with a message.
        if (result.ok)
            ++rendered;
        else
            EXPECT_FALSE(result.error.isEmpty());
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf("%zu broken or mutated files: %d rendered, %zu refused, %d helper restarts, %.2f ms each\n",
                files.size(), rendered, files.size() - std::size_t(rendered), worker.restartCount(),
                seconds * 1000 / double(files.size()));
    expectGoodPicture("after the broken files");
}

TEST_F(MetafileWorkerTest, helperKilledWhileDecodingCostsThatPictureOnly)
{
    expectGoodPicture("first");
    const qint64 pid = worker.workerProcessId();
    ASSERT_GT(pid, 0);
    // Frozen, it cannot answer before it dies.
    ::kill(pid_t(pid), SIGSTOP);
    // The 200 ms leave time for the request to go into the pipe, so the death comes while the
    // reply is awaited and is not retried. They are also far below the 5 s time-out, which would
    // give a different error.
    std::thread killer([pid] {
        std::this_thread::sleep_for(200ms);
        ::kill(pid_t(pid), SIGKILL);
    });
    const MetafileDecodeResult killed = worker.decode(placeableWmf(), 15, 1);
    killer.join();
    EXPECT_FALSE(killed.ok);
    EXPECT_EQ(killed.error, MetafileMessage::workerCrashed());
    EXPECT_DOUBLE_EQ(killed.widthTwips, 1440) << "the size is known all the same";
    expectGoodPicture("after the kill");
    EXPECT_NE(worker.workerProcessId(), pid);
    EXPECT_EQ(worker.restartCount(), 1);
}

TEST_F(MetafileWorkerTest, helperKilledBetweenPicturesIsReplacedUnnoticed)
{
    expectGoodPicture("first");
    const qint64 pid = worker.workerProcessId();
    ::kill(pid_t(pid), SIGKILL);
    // SIGKILL takes effect a little later than kill() returns. Without this wait the next request
    // could still be delivered to the dying helper, and that picture would fail instead of going
    // to a new one.
    waitUntilDead(pid);
    expectGoodPicture("after the kill");
    EXPECT_EQ(worker.restartCount(), 1);
}

TEST_F(MetafileWorkerTest, hangingHelperTimesOutAndIsReplaced)
{
    expectGoodPicture("first");
    const qint64 pid = worker.workerProcessId();
    ::kill(pid_t(pid), SIGSTOP);
    // Shortened so that the test need not sit out the full 5 s. A stopped process still counts as
    // running, so only the deadline can end this decode.
    worker.setTimeout(300ms);
    const MetafileDecodeResult hung = worker.decode(placeableWmf(), 15, 1);
    EXPECT_FALSE(hung.ok);
    EXPECT_EQ(hung.error, MetafileMessage::workerTimedOut());
    // The next picture needs a newly started helper, so it gets the normal time again.
    worker.setTimeout(5s);
    expectGoodPicture("after the time-out");
    EXPECT_NE(worker.workerProcessId(), pid);
}

TEST(MetafileWorkerHelper, missingOrMisbehavingHelperFailsThePicture)
{
    const struct {
        const char* name;
        QString executable;
        QString error;
    } cases[] = {
        {"no such program", QStringLiteral("/nonexistent/imagepos-metafile-worker"), MetafileMessage::workerMissing()},
        // cat answers each request with the request itself.
        {"a helper that talks nonsense", QStringLiteral("/bin/cat"), MetafileMessage::workerGarbled()},
        {"a helper that leaves at once", QStringLiteral("/bin/true"), MetafileMessage::workerCrashed()},
    };
    // The program that leaves at once may be gone before the request is written, which uses up
    // both attempts, or after it, which ends the wait for a reply. Both paths end in the same
    // workerCrashed message.
    for (const auto& c : cases) {
        MetafileWorker worker(c.executable);
        const MetafileDecodeResult result = worker.decode(placeableWmf(), 15, 1);
        EXPECT_FALSE(result.ok) << c.name;
        EXPECT_EQ(result.error, c.error) << c.name;
        EXPECT_EQ(worker.workerProcessId(), 0) << c.name << ": nothing left running";
    }
}

TEST(WorkerProtocol, repliesComeThroughWholeAndNothingElseDoes)
{
    using namespace WorkerProtocol;
    QImage image(3, 2, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(10, 20, 30));
    // One odd pixel in the last column of the last row makes swapped or shifted rows and columns
    // show up in the comparison.
    image.setPixelColor(2, 1, QColor(200, 100, 50));

    // Two replies in one buffer: takeReply() must remove exactly the first and leave the second
    // intact, then leave nothing. decode() relies on this when it treats leftover bytes as a
    // garbled reply.
    QByteArray buffer = encodeReply(image, QString()) + encodeReply(QImage(), QStringLiteral("向量檔內容損毀"));
    Reply first;
    Reply second;
    ASSERT_EQ(takeReply(buffer, first), ReplyState::Complete);
    EXPECT_EQ(first.image, image);
    EXPECT_TRUE(first.error.isEmpty());
    ASSERT_EQ(takeReply(buffer, second), ReplyState::Complete);
    EXPECT_TRUE(second.image.isNull());
    EXPECT_EQ(second.error, QStringLiteral("向量檔內容損毀"));
    EXPECT_TRUE(buffer.isEmpty());

    const QByteArray whole = encodeReply(image, QString());
    // Takes its bytes by value because takeReply() consumes the buffer it is given, and whole is
    // used again.
    const auto stateOf = [](QByteArray bytes) {
        Reply reply;
        return takeReply(bytes, reply);
    };
    QByteArray wrongSize = whole;
    // The first four bytes are the length, byte 4 is the status, and the width starts at byte 5,
    // low byte first.
    wrongSize[5] = 4;  // width 4 for the pixels of width 3
    QByteArray badStatus = whole;
    badStatus[4] = 7;
    EXPECT_EQ(stateOf(whole.left(whole.size() - 1)), ReplyState::Incomplete);
    // Three bytes do not even complete the length, so more must be awaited.
    EXPECT_EQ(stateOf(whole.left(3)), ReplyState::Incomplete);
    EXPECT_EQ(stateOf(wrongSize), ReplyState::Broken);
    EXPECT_EQ(stateOf(badStatus), ReplyState::Broken);
    // The length says 5 and five bytes follow, so the reply is all there; waiting would not mend
    // it, hence Broken and not Incomplete.
    EXPECT_EQ(stateOf(QByteArray("\x05\x00\x00\x00\x00\x00\x00\x00\x00", 9)), ReplyState::Broken);
    // An absurd length is refused from the prefix alone; as Incomplete it would keep the client
    // waiting until its deadline.
    EXPECT_EQ(stateOf(QByteArray("\xff\xff\xff\xff", 4)), ReplyState::Broken);

    // mid(4) drops the length prefix, as decodeRequestBody() expects the body alone.
    const auto request = decodeRequestBody(encodeRequest("metafile", QSize(40, 30)).mid(4));
    ASSERT_TRUE(request);
    EXPECT_EQ(request->pixels, QSize(40, 30));
    EXPECT_EQ(request->metafile, QByteArray("metafile"));
    // encodeRequest() lets a side of 40000 pixels through, so the decoding end has to refuse it.
    EXPECT_FALSE(decodeRequestBody(encodeRequest("metafile", QSize(40000, 30)).mid(4)));
}

// Not a timed test: the figures are printed for the record.
TEST_F(MetafileWorkerTest, timePerPicture)
{
    for (const auto& [name, bytes] : {std::pair("WMF", placeableWmf()), std::pair("EMF", sampleEmf())}) {
        // Kept out of the measurement, since the first call also pays for starting the process.
        worker.decode(bytes, 15, 1);  // the helper started and warm
        const int rounds = 50;
        const auto started = std::chrono::steady_clock::now();
        for (int i = 0; i < rounds; ++i)
            ASSERT_TRUE(worker.decode(bytes, 15, 2).ok);
        // Covers the whole round trip of 50 pictures, pipes and parsing included, not the drawing
        // alone.
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        std::printf("%s through the helper, 192 × 96 pixels: %.2f ms per picture\n", name, seconds * 1000 / rounds);
    }
}
