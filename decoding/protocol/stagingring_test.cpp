#include "stagingring.h"

#include "decoderprotocol.h"

#include <gtest/gtest.h>

#include <deque>
#include <random>
#include <vector>

namespace {

using namespace DecoderProtocol;

struct Staging {
    std::vector<std::uint64_t> words = std::vector<std::uint64_t>((StagingHeaderBytes + StagingPixelBytes) / 8);
    unsigned char* memory() { return reinterpret_cast<unsigned char*>(words.data()); }
    unsigned char* ring() { return memory() + StagingHeaderBytes; }
};

struct Taken {
    std::uint64_t offset;
    std::size_t bytes;
    std::uint64_t end;
};

// Results of every size the ring takes, copied out in order at random
// moments, as the program does: no result is ever placed over one not yet
// copied out, each lies inside the ring, and each starts cleared.
TEST(StagingRingTest, neverWritesOverWhatIsNotCopiedOut)
{
    Staging staging;
    StagingWriter writer(staging.memory());
    StagingReader reader(staging.memory());
    std::mt19937 random(7);
    std::deque<Taken> waiting;
    int refused = 0, placed = 0;
    for (int step = 0; step < 20000; ++step) {
        if (!waiting.empty() && random() % 3 == 0) {
            const Taken done = waiting.front();
            waiting.pop_front();
            // What the helper wrote is still there when it is copied out.
            const unsigned char* pixels = reader.pixels(done.offset, done.bytes, done.end);
            ASSERT_NE(pixels, nullptr);
            EXPECT_EQ(pixels[0], std::uint8_t(done.end));
            EXPECT_EQ(pixels[done.bytes - 1], std::uint8_t(done.end));
            reader.release(done.end);
            continue;
        }
        const std::size_t bytes = 1 + random() % MaxStagedPictureBytes;
        std::uint64_t offset = 0;
        unsigned char* room = writer.take(bytes, offset);
        if (!room) {
            ++refused;
            continue;
        }
        ++placed;
        ASSERT_EQ(room, staging.ring() + offset);
        ASSERT_LE(offset + bytes, StagingPixelBytes);
        EXPECT_EQ(room[0], 0);
        EXPECT_EQ(room[bytes - 1], 0);
        for (const Taken& other : waiting)
            ASSERT_TRUE(offset + bytes <= other.offset || other.offset + other.bytes <= offset) << step;
        const Taken mine{offset, bytes, writer.end()};
        room[0] = room[bytes - 1] = std::uint8_t(mine.end);
        waiting.push_back(mine);
    }
    // Both ways were taken many times.
    EXPECT_GT(placed, 5000);
    EXPECT_GT(refused, 1000);
}

TEST(StagingRingTest, rewoundRoomIsTakenAgain)
{
    Staging staging;
    StagingWriter writer(staging.memory());
    std::uint64_t first = 0, second = 0;
    ASSERT_NE(writer.take(1000, first), nullptr);
    const std::uint64_t before = writer.end();
    ASSERT_NE(writer.take(MaxStagedPictureBytes, second), nullptr);
    writer.rewind(before);
    std::uint64_t again = 0;
    ASSERT_NE(writer.take(MaxStagedPictureBytes, again), nullptr);
    EXPECT_EQ(again, second);
}

// What the helper can't have: more than the ring's share, or nothing.
TEST(StagingRingTest, refusesSizesTheRingIsNotFor)
{
    Staging staging;
    StagingWriter writer(staging.memory());
    std::uint64_t offset = 0;
    EXPECT_EQ(writer.take(0, offset), nullptr);
    EXPECT_EQ(writer.take(MaxStagedPictureBytes + 1, offset), nullptr);
    EXPECT_NE(writer.take(MaxStagedPictureBytes, offset), nullptr);
}

// A program that claims to have copied out more than was ever taken has
// lost count: the helper stops using the ring rather than guess.
TEST(StagingRingTest, aCountPastWhatWasTakenStopsTheWriter)
{
    Staging staging;
    StagingWriter writer(staging.memory());
    StagingReader reader(staging.memory());
    reader.release(4096);
    std::uint64_t offset = 0;
    EXPECT_EQ(writer.take(64, offset), nullptr);
}

struct ReplyCase {
    const char* name;
    std::uint64_t offset;
    std::size_t bytes;
    std::uint64_t end;
    bool believed;
};

class StagedReply : public ::testing::TestWithParam<ReplyCase> {};

// Every place a reply names is checked before a byte is read there.
TEST_P(StagedReply, isBelievedOnlyInsideTheRing)
{
    Staging staging;
    StagingReader reader(staging.memory());
    reader.release(1 << 20);
    const ReplyCase& c = GetParam();
    const unsigned char* pixels = reader.pixels(c.offset, c.bytes, c.end);
    if (c.believed)
        EXPECT_EQ(pixels, staging.ring() + c.offset);
    else
        EXPECT_EQ(pixels, nullptr);
}

constexpr std::uint64_t Released = 1 << 20;

INSTANTIATE_TEST_SUITE_P(
    Cases, StagedReply,
    ::testing::Values(ReplyCase{"inside", 4096, 65536, Released + 65536, true},
                      ReplyCase{"at_the_end", StagingPixelBytes - 64, 64, Released + 64, true},
                      ReplyCase{"past_the_end", StagingPixelBytes - 64, 128, Released + 128, false},
                      ReplyCase{"offset_outside", StagingPixelBytes + 1, 1, Released + 1, false},
                      ReplyCase{"offset_wraps_the_sum", ~std::uint64_t(0) - 10, 64, Released + 64, false},
                      ReplyCase{"end_not_past_what_was_copied", 0, 64, Released, false},
                      ReplyCase{"end_more_than_a_ring_ahead", 0, 64, Released + StagingPixelBytes + 64, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
