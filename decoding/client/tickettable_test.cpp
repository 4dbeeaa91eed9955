/*
 * Checks the ticket table two ways: a long seeded random run beside a std::map, compared after
 * every step and in full at the end, and a short fixed sequence for refused tickets and restarting
 * once empty.
 */
#include "tickettable.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <vector>

namespace {

// Against a map doing the same: tickets ascending with gaps, taken out in
// random order, some of them twice or never held.
TEST(TicketTable, holdsWhatAMapHolds)
{
    std::mt19937 random(7);
    TicketTable<int> table;
    std::map<std::uint64_t, int> expected;
    std::uint64_t next = 1;
    for (int step = 0; step < 20000; ++step) {
        if (random() % 3 != 0) {
            next += 1 + random() % 3;
            ASSERT_TRUE(table.insert(next, step));
            expected[next] = step;
        } else {
            // Up to 39 back from the newest ticket. Early on this can wrap below zero: 3 - 5 gives
            // 2^64 - 2, which the table must report as not held.
            const std::uint64_t ticket = next - random() % 40;
            const auto it = expected.find(ticket);
            const std::optional<int> taken = table.take(ticket);
            ASSERT_EQ(taken.has_value(), it != expected.end()) << "ticket " << ticket;
            if (it != expected.end()) {
                EXPECT_EQ(*taken, it->second);
                expected.erase(it);
            }
        }
        ASSERT_EQ(table.size(), expected.size());
    }
    std::vector<std::pair<std::uint64_t, int>> held;
    table.forEach([&](std::uint64_t ticket, int value) { held.emplace_back(ticket, value); });
    const std::vector<std::pair<std::uint64_t, int>> inMap(expected.begin(), expected.end());
    // The map iterates in ascending key order, so this checks forEach's order as well as its
    // contents.
    EXPECT_EQ(held, inMap);
    for (const auto& [ticket, value] : expected)
        EXPECT_EQ(*table.find(ticket), value);
}

TEST(TicketTable, refusesATicketNotAboveTheLastAndStartsAnewOnceEmpty)
{
    TicketTable<int> table;
    ASSERT_TRUE(table.insert(10, 1));
    EXPECT_FALSE(table.insert(10, 2));
    EXPECT_FALSE(table.insert(3, 2));
    EXPECT_EQ(*table.find(10), 1);
    EXPECT_EQ(table.size(), 1u);
    ASSERT_TRUE(table.erase(10));
    EXPECT_FALSE(table.erase(10));
    // Once nothing is held, any ticket starts the table again.
    ASSERT_TRUE(table.insert(4, 3));
    // The base is now 4 with one slot, so 10 lies at distance 6, past the end.
    EXPECT_FALSE(table.contains(10));
    EXPECT_EQ(*table.find(4), 3);
    table.clear();
    EXPECT_TRUE(table.empty());
    // clear() leaves the base at 4; only the empty slots make this lookup fail.
    EXPECT_FALSE(table.contains(4));
}

}  // namespace
