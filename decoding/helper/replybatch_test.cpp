// The helper's batch of small replies: what is added goes out without a
// flush within the reply delay, whether the thread that sends late is
// looking already or has gone quiet, and quick replies share a packet.

#include "replybatch.h"

#include "fdpassing.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace DecoderProtocol;
using namespace std::chrono_literals;

namespace {

class ReplyBatchTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends_), 0); }
    void TearDown() override
    {
        close(ends_[0]);
        close(ends_[1]);
    }
    static PictureReply reply(std::uint64_t id, std::uint32_t inlineBytes)
    {
        PictureReply r;
        r.id = id;
        r.inlineBytes = inlineBytes;
        return r;
    }
    // The replies of the next packet that comes within limit; none if none.
    std::vector<std::uint64_t> nextPacket(std::chrono::milliseconds limit)
    {
        pollfd readable{ends_[1], POLLIN, 0};
        if (poll(&readable, 1, int(limit.count())) != 1)
            return {};
        std::vector<char> bytes(MaxReplyPacketBytes);
        const ReceivedPacket packet = receivePacket(ends_[1], bytes.data(), bytes.size(), 0);
        std::vector<std::uint64_t> ids;
        for (std::size_t at = 0; packet.length > 0 && at + sizeof(PictureReply) <= std::size_t(packet.length);) {
            PictureReply r;
            std::memcpy(&r, bytes.data() + at, sizeof r);
            ids.push_back(r.id);
            at += sizeof r + r.inlineBytes;
        }
        return ids;
    }
    int ends_[2] = {-1, -1};
};

TEST_F(ReplyBatchTest, quickRepliesShareAPacketThatGoesOutWithoutAFlush)
{
    ReplyBatch batch(ends_[0]);
    const std::vector<char> pixels(1024, 'p');
    for (std::uint64_t id = 1; id <= 3; ++id)
        ASSERT_TRUE(batch.add(reply(id, 1024), pixels.data(), pixels.size()));
    EXPECT_EQ(nextPacket(2s), (std::vector<std::uint64_t>{1, 2, 3}));
    // A full packet goes at once, the rest after it.
    for (std::uint64_t id = 10; id < 10 + MaxRepliesPerPacket + 1; ++id)
        ASSERT_TRUE(batch.add(reply(id, 0), nullptr, 0));
    EXPECT_EQ(nextPacket(2s).size(), MaxRepliesPerPacket);
    EXPECT_EQ(nextPacket(2s), (std::vector<std::uint64_t>{10 + MaxRepliesPerPacket}));
}

TEST_F(ReplyBatchTest, aReplyAfterAQuietSpellStillGoesOutUnflushed)
{
    ReplyBatch batch(ends_[0]);
    ASSERT_TRUE(batch.add(reply(1, 0), nullptr, 0));
    EXPECT_EQ(nextPacket(2s), (std::vector<std::uint64_t>{1}));
    // Long enough for the late thread to stop looking by itself.
    std::this_thread::sleep_for(200ms);
    ASSERT_TRUE(batch.add(reply(2, 0), nullptr, 0));
    EXPECT_EQ(nextPacket(2s), (std::vector<std::uint64_t>{2}));
    // Flushed, nothing more comes.
    ASSERT_TRUE(batch.add(reply(3, 0), nullptr, 0));
    ASSERT_TRUE(batch.flush());
    EXPECT_EQ(nextPacket(2s), (std::vector<std::uint64_t>{3}));
    EXPECT_TRUE(nextPacket(100ms).empty());
}

}  // namespace
