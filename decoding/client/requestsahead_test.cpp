// A helper's requests ahead: more for one that answers quickly, never more
// than its socket holds, however the sizes and the pace go.

#include "requestsahead.h"

#include <gtest/gtest.h>

#include <deque>
#include <random>

using namespace std::chrono_literals;

namespace {

struct PaceCase {
    const char* name;
    std::chrono::nanoseconds pace;  // of every answer; 0: none yet
    std::size_t limit;
};

const PaceCase PaceCases[] = {
    {"no_answer_yet", 0ns, RequestsAhead::Usual},
    {"jpeg_of_a_third_of_a_millisecond", 330us, RequestsAhead::Usual},
    {"just_above_the_usual", 31us, RequestsAhead::Usual},
    {"middling", 20us, 25},
    {"tiny_gif", 11us, RequestsAhead::Most},
    {"quicker_still", 1us, RequestsAhead::Most},
};

class Pace : public ::testing::TestWithParam<PaceCase> {};

TEST_P(Pace, setsHowManyGoAhead)
{
    RequestsAhead ahead;
    if (GetParam().pace.count() > 0) {
        for (int i = 0; i < 100; ++i)
            ahead.answered(0, false, GetParam().pace);
    }
    EXPECT_EQ(ahead.limit(0), GetParam().limit);
}

INSTANTIATE_TEST_SUITE_P(Answers, Pace, ::testing::ValuesIn(PaceCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A quick helper fed as the pool feeds it (a packet of up to eight
// whenever eight more fit), reading a packet only once it answered the one
// before: what waits unread stays within the socket's bytes and queue at
// every send, with files of every size up to the largest sent inline.
TEST(RequestsAhead, neverOverfillsTheSocket)
{
    using DecoderProtocol::MaxInlineFileBytes;
    using DecoderProtocol::MaxRequestsPerPacket;
    using DecoderProtocol::Request;
    std::mt19937 random(11);
    for (const std::size_t largest : {std::size_t(64), std::size_t(MaxInlineFileBytes) / 4,
                                      std::size_t(MaxInlineFileBytes)}) {
        SCOPED_TRACE(largest);
        RequestsAhead ahead;
        struct Sent {
            std::size_t bytes;
            bool opensPacket;
        };
        std::deque<Sent> inFlight;
        std::deque<std::size_t> packets;  // bytes of each not done; the front one is read, the rest wait
        std::size_t most = 0;
        for (int step = 0; step < 20000; ++step) {
            if (inFlight.size() + MaxRequestsPerPacket <= ahead.limit(inFlight.size())) {
                std::size_t packet = 0;
                const std::size_t count = 1 + random() % MaxRequestsPerPacket;
                for (std::size_t i = 0; i < count; ++i) {
                    const std::size_t bytes = sizeof(Request) + random() % (largest + 1);
                    inFlight.push_back({bytes, i == 0});
                    packet += bytes;
                }
                ahead.sentPacket(packet);
                packets.push_back(packet);
                std::size_t waiting = 0;
                for (std::size_t i = 1; i < packets.size(); ++i)
                    waiting += packets[i];
                ASSERT_LE(waiting, RequestsAhead::SocketBytes);
                ASSERT_LE(packets.size() - 1, RequestsAhead::MostPackets);
                most = std::max(most, inFlight.size());
                continue;
            }
            // Answers the oldest, quickly: the next packet is read once the
            // last request of the one before is answered.
            const Sent done = inFlight.front();
            inFlight.pop_front();
            ahead.answered(done.bytes, done.opensPacket, 5us);
            if (inFlight.empty() || inFlight.front().opensPacket)
                packets.pop_front();
        }
        // Small files let a quick helper have more than the usual ahead.
        if (largest <= MaxInlineFileBytes / 4) {
            EXPECT_GT(most, RequestsAhead::Usual);
        }
        EXPECT_LE(most, RequestsAhead::Most);
    }
}

// A helper gone takes what waited in its socket with it.
TEST(RequestsAhead, clearedWhenTheHelperGoes)
{
    RequestsAhead ahead;
    for (int i = 0; i < 50; ++i)
        ahead.answered(0, false, 2us);
    for (int i = 0; i < int(RequestsAhead::MostPackets); ++i)
        ahead.sentPacket(1000);
    EXPECT_EQ(ahead.limit(RequestsAhead::Usual + 4), RequestsAhead::Usual + 4) << "no more while the queue is full";
    ahead.clear();
    EXPECT_EQ(ahead.limit(0), RequestsAhead::Most);
}

}  // namespace
