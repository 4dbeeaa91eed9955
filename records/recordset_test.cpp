/*
 * Exercises the record set through its public calls, with no window or picture files behind it.
 * AddPicture and SetOf build a filled set by the grow, fill, count-in sequence, NamesOf reduces a
 * set to its picture names for short comparisons, and ExpectInvariants checks that count, size and
 * current index agree. One table of removal cases drives two parameterised tests, the removal
 * itself and its undo through insertRecord. The remaining tests cover the state between growing
 * and counting in, refused indices, the modified flag and its listener, and the 32767-record
 * limit.
 */
#include "recordset.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The steps every command that adds a picture takes: make room, fill the
// record at FrontCount, count it in.
void AddPicture(FrontRecordSet& set, const std::string& name, float left)
{
    // Read before growing, because this is where the fresh record will land. The two fill calls
    // below reach it although it isn't counted yet, since holdsRecord goes by the size of FrontPos
    // and not by FrontCount.
    const int16_t index = set.FrontCount();
    ASSERT_TRUE(set.growByOne());
    ASSERT_TRUE(set.setPicFile(index, name));
    ASSERT_TRUE(set.storeGeometry(index, left, left + 1, left + 2, left + 3));
    ASSERT_TRUE(set.countIn());
}

// Lefts run 0, 100, 200 and so on, with the other three values offset by 1 to 3, so records differ
// in geometry even where names repeat. None of the steps touches the modified flag or CurFront, so
// a set from here starts unmodified with current index 0. An ASSERT failing in AddPicture leaves
// only that helper, and the loop goes on.
FrontRecordSet SetOf(const std::vector<std::string>& names)
{
    FrontRecordSet set;
    for (std::size_t i = 0; i < names.size(); ++i)
        AddPicture(set, names[i], static_cast<float>(100 * i));
    return set;
}

std::vector<std::string> NamesOf(const FrontRecordSet& set)
{
    std::vector<std::string> names;
    for (const FrontRecord& record : set.FrontPos())
        names.push_back(record.PicFile);
    return names;
}

// Holds only when no grown record is waiting: after growByOne or startAfresh the size is one ahead
// of the count until countIn runs. CurFront is checked only against 0, because it may point past
// the end.
void ExpectInvariants(const FrontRecordSet& set)
{
    EXPECT_GE(set.FrontCount(), 0);
    EXPECT_EQ(set.FrontCount() == 0, set.FrontPos().empty());
    if (set.FrontCount() > 0) {
        EXPECT_EQ(set.FrontPos().size(), static_cast<std::size_t>(set.FrontCount()));
        EXPECT_EQ(set.upperBound(), set.FrontCount() - 1);
    }
    EXPECT_GE(set.CurFront(), 0);
}

TEST(FrontRecordSet, startsEmptyWithNoUpperBound)
{
    FrontRecordSet set;
    EXPECT_TRUE(set.FrontPos().empty());
    EXPECT_EQ(set.FrontCount(), 0);
    EXPECT_EQ(set.CurFront(), 0);
    EXPECT_FALSE(set.isModified());
    EXPECT_FALSE(set.upperBound().has_value());
    EXPECT_FALSE(set.holdsRecord(0));
}

TEST(FrontRecordSet, growByOneOnEmptySetGivesOneFreshRecordAndCountStaysZero)
{
    FrontRecordSet set;
    ASSERT_TRUE(set.growByOne());
    ASSERT_EQ(set.FrontPos().size(), 1u);
    EXPECT_EQ(set.FrontPos()[0], FrontRecord{});
    EXPECT_EQ(set.FrontCount(), 0);
    // upperBound follows the size of FrontPos, so it already names index 0 while FrontCount is
    // still 0.
    EXPECT_EQ(set.upperBound(), 0);
    ASSERT_TRUE(set.countIn());
    EXPECT_EQ(set.FrontCount(), 1);
    ExpectInvariants(set);
}

TEST(FrontRecordSet, growByOneKeepsEarlierRecordsAndAddsAFreshOneAtFrontCount)
{
    FrontRecordSet set = SetOf({"a.gif", "b.gif"});
    // A copy, not a reference: growing may reallocate the vector, and the comparison needs the
    // records as they were.
    const std::vector<FrontRecord> before = set.FrontPos();
    ASSERT_TRUE(set.growByOne());
    ASSERT_EQ(set.FrontPos().size(), 3u);
    EXPECT_EQ(set.FrontPos()[0], before[0]);
    EXPECT_EQ(set.FrontPos()[1], before[1]);
    EXPECT_EQ(set.FrontPos()[2], FrontRecord{});
    EXPECT_EQ(set.FrontCount(), 2);

    // A second Grow without Count in replaces the half-filled record with a
    // fresh one rather than growing past FrontCount + 1.
    ASSERT_TRUE(set.setPicFile(2, "half.gif"));
    // With FrontCount 2 and three records held, the resize cuts back to two and the append makes
    // three again, so "half.gif" is gone.
    ASSERT_TRUE(set.growByOne());
    ASSERT_EQ(set.FrontPos().size(), 3u);
    EXPECT_EQ(set.FrontPos()[2], FrontRecord{});
}

TEST(FrontRecordSet, countInNeedsARecordToCount)
{
    FrontRecordSet set;
    // FrontCount is 0 and index 0 holds nothing, so there is nothing to count. After startAfresh
    // index 0 exists and the first call succeeds; the next one looks for index 1 and is refused.
    EXPECT_FALSE(set.countIn());
    EXPECT_EQ(set.FrontCount(), 0);
    set.startAfresh();
    EXPECT_TRUE(set.countIn());
    EXPECT_FALSE(set.countIn());
    EXPECT_EQ(set.FrontCount(), 1);
    ExpectInvariants(set);
}

TEST(FrontRecordSet, startAfreshDropsEverythingForOneFreshRecord)
{
    FrontRecordSet set = SetOf({"a.gif", "b.gif", "c.gif"});
    // The order matters: startAfresh replaces the records but leaves FrontCount alone, so without
    // eraseAll first the count would still say 3 beside a single record.
    set.eraseAll();
    set.startAfresh();
    ASSERT_EQ(set.FrontPos().size(), 1u);
    EXPECT_EQ(set.FrontPos()[0], FrontRecord{});
    EXPECT_EQ(set.FrontCount(), 0);
}

TEST(FrontRecordSet, newAfterClearingKeepsCurFrontFromTheEarlierSet)
{
    FrontRecordSet set = SetOf({"a.gif", "b.gif", "c.gif", "d.gif"});
    set.setCurrent(3);
    set.eraseAll();
    set.setFrontFile("knight.gif");
    set.startAfresh();
    ASSERT_TRUE(set.setPicFile(0, set.FrontFile()));
    ASSERT_TRUE(set.storeGeometry(0, 0, 0, 480, 480));
    set.markModified();
    ASSERT_TRUE(set.countIn());

    ASSERT_EQ(set.FrontPos().size(), 1u);
    EXPECT_EQ(set.FrontPos()[0].PicFile, "knight.gif");
    EXPECT_EQ(set.FrontCount(), 1);
    EXPECT_TRUE(set.isModified());
    // Index 3 now lies past the only record. A current index beyond the end is an allowed state,
    // which removeCurrent treats like the last record.
    EXPECT_EQ(set.CurFront(), 3);
}

TEST(FrontRecordSet, eraseAllKeepsCurFrontFrontFileAndFlag)
{
    FrontRecordSet set = SetOf({"a.gif", "b.gif", "c.gif"});
    set.setCurrent(2);
    set.setFrontFile("c.gif");
    set.markModified();
    set.eraseAll();
    EXPECT_TRUE(set.FrontPos().empty());
    EXPECT_EQ(set.FrontCount(), 0);
    EXPECT_EQ(set.CurFront(), 2);
    EXPECT_EQ(set.FrontFile(), "c.gif");
    EXPECT_TRUE(set.isModified());
    ExpectInvariants(set);
}

struct RemovalCase {
    const char* name;
    std::vector<std::string> before;
    int16_t current;
    std::vector<std::string> after;
    int16_t currentAfter;
    int16_t movedFrom;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name in failure messages
// instead of the raw bytes of the struct.
void PrintTo(const RemovalCase& c, std::ostream* out) { *out << c.name; }

class RemoveCurrent : public testing::TestWithParam<RemovalCase> {};

TEST_P(RemoveCurrent, movesLaterRecordsDownOrDropsTheLast)
{
    const RemovalCase& c = GetParam();
    FrontRecordSet set = SetOf(c.before);
    set.setCurrent(c.current);
    const std::vector<FrontRecord> old = set.FrontPos();

    const FrontRecordSet::Removal removal = set.removeCurrent();

    EXPECT_TRUE(removal.removed);
    EXPECT_EQ(NamesOf(set), c.after);
    EXPECT_EQ(set.CurFront(), c.currentAfter);
    EXPECT_EQ(removal.movedFrom, c.movedFrom);
    EXPECT_EQ(removal.lastIndex, static_cast<int16_t>(c.before.size() - 1));
    // Whole records move, geometry with the name.
    for (std::size_t i = 0; i < set.FrontPos().size(); ++i) {
        // Maps an index after the removal to the one before it. For "middle" movedFrom is 1, so
        // record 0 comes from 0, 1 from 2 and 2 from 3; for "last" movedFrom is 2 and only indices
        // 0 and 1 remain, so nothing is shifted.
        const std::size_t source = i < static_cast<std::size_t>(c.movedFrom) ? i : i + 1;
        EXPECT_EQ(set.FrontPos()[i], old[source]) << "record " << i;
    }
    // The window's StoreFrontPos sets the flag, not the removal.
    EXPECT_FALSE(set.isModified());
    ExpectInvariants(set);
}

// In "pastTheEnd" index 7 is not below the last index 2, so the last record goes, CurFront drops
// to 0 and movedFrom equals lastIndex. GoogleTest needs the generated names to be unique and made
// of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, RemoveCurrent,
    testing::Values(
        RemovalCase{"first", {"a", "b", "c"}, 0, {"b", "c"}, 0, 0},
        RemovalCase{"middle", {"a", "b", "c", "d"}, 1, {"a", "c", "d"}, 1, 1},
        RemovalCase{"last", {"a", "b", "c"}, 2, {"a", "b"}, 0, 2},
        RemovalCase{"pastTheEnd", {"a", "b", "c"}, 7, {"a", "b"}, 0, 2},
        RemovalCase{"firstOfTwo", {"a", "b"}, 0, {"b"}, 0, 0},
        RemovalCase{"lastOfTwo", {"a", "b"}, 1, {"a"}, 0, 1}),
    [](const testing::TestParamInfo<RemovalCase>& info) { return std::string(info.param.name); });

// Putting back what a removal took gives the set before it, for every
// removal case: how undo of Delete restores the board.
TEST_P(RemoveCurrent, insertRecordPutsBackWhatTheRemovalTook)
{
    const RemovalCase& c = GetParam();
    FrontRecordSet set = SetOf(c.before);
    set.setCurrent(c.current);
    const std::vector<FrontRecord> old = set.FrontPos();
    // The index of the record that really goes: current when it names a record, otherwise the
    // last. For "pastTheEnd" that is 2, not 7. CurFront isn't compared afterwards, as insertRecord
    // doesn't restore it.
    const int16_t taken = c.current < static_cast<int16_t>(c.before.size()) ? c.current
                                                                            : static_cast<int16_t>(c.before.size() - 1);
    const FrontRecord record = old[static_cast<std::size_t>(taken)];
    ASSERT_TRUE(set.removeCurrent().removed);

    ASSERT_TRUE(set.insertRecord(taken, record));
    EXPECT_EQ(set.FrontPos(), old);
    ExpectInvariants(set);
}

TEST(FrontRecordSet, insertRecordAndRemoveLastRefuseWhatWouldBreakTheCount)
{
    FrontRecordSet set = SetOf({"a", "b"});
    EXPECT_FALSE(set.insertRecord(-1, FrontRecord{}));
    // With two records the valid positions are 0 to 2; index 2 equals FrontCount and appends.
    EXPECT_FALSE(set.insertRecord(3, FrontRecord{}));
    ASSERT_TRUE(set.insertRecord(2, FrontRecord{"c", 1, 2, 3, 4}));
    EXPECT_EQ(NamesOf(set), (std::vector<std::string>{"a", "b", "c"}));
    ASSERT_TRUE(set.removeLast());
    EXPECT_EQ(NamesOf(set), (std::vector<std::string>{"a", "b"}));
    ExpectInvariants(set);
    // A grown record not yet counted in: neither may act.
    ASSERT_TRUE(set.growByOne());
    EXPECT_FALSE(set.insertRecord(0, FrontRecord{}));
    EXPECT_FALSE(set.removeLast());
    EXPECT_EQ(set.FrontPos().size(), 3u);
    FrontRecordSet empty;
    EXPECT_FALSE(empty.removeLast());
    // Full: no record more.
    FrontRecordSet full;
    // The counter is an int because an int16_t could never reach a value that ends the loop.
    // Inserting at the current count appends, so no records are moved.
    for (int i = 0; i < FrontRecordSet::MaxFronts; ++i)
        ASSERT_TRUE(full.insertRecord(static_cast<int16_t>(i), FrontRecord{}));
    EXPECT_FALSE(full.insertRecord(0, FrontRecord{}));
    EXPECT_EQ(full.FrontCount(), FrontRecordSet::MaxFronts);
}

TEST(FrontRecordSet, removeCurrentWithFewerThanTwoPicturesChangesNothing)
{
    for (const std::vector<std::string>& names : {std::vector<std::string>{}, std::vector<std::string>{"a"}}) {
        FrontRecordSet set = SetOf(names);
        set.setCurrent(0);
        const std::vector<FrontRecord> before = set.FrontPos();
        EXPECT_FALSE(set.removeCurrent().removed);
        EXPECT_EQ(set.FrontPos(), before);
        EXPECT_EQ(set.FrontCount(), static_cast<int16_t>(names.size()));
        EXPECT_EQ(set.CurFront(), 0);
        EXPECT_FALSE(set.isModified());
    }
}

TEST(FrontRecordSet, removeCurrentRefusesWhileARecordAwaitsCountIn)
{
    FrontRecordSet set = SetOf({"a", "b", "c"});
    ASSERT_TRUE(set.growByOne());
    EXPECT_FALSE(set.removeCurrent().removed);
    EXPECT_EQ(set.FrontPos().size(), 4u);
    EXPECT_EQ(set.FrontCount(), 3);
}

TEST(FrontRecordSet, recordsCopiedByRemovalAreIndependent)
{
    FrontRecordSet set = SetOf({"a.gif", "b.gif", "c.gif"});
    set.setCurrent(0);
    ASSERT_TRUE(set.removeCurrent().removed);
    ASSERT_TRUE(set.setPicFile(0, "changed.gif"));
    EXPECT_EQ(NamesOf(set), (std::vector<std::string>{"changed.gif", "c.gif"}));

    std::string name = "x.gif";
    ASSERT_TRUE(set.setPicFile(1, name));
    name[0] = 'y';
    EXPECT_EQ(set.FrontPos()[1].PicFile, "x.gif");
}

TEST(FrontRecordSet, operationsOnARecordItDoesNotHoldChangeNothing)
{
    for (int records : {0, 2}) {
        std::vector<std::string> names(static_cast<std::size_t>(records), "a.gif");
        FrontRecordSet set = SetOf(names);
        const std::vector<FrontRecord> before = set.FrontPos();
        // 40000 doesn't fit in 16 bits; the index parameters are int, so it arrives unchanged and
        // is refused as too large instead of wrapping to a negative number.
        for (int index : {-1, records, records + 1, 40000}) {
            SCOPED_TRACE(testing::Message() << records << " records, index " << index);
            EXPECT_FALSE(set.holdsRecord(index));
            EXPECT_FALSE(set.storeGeometry(index, 1, 2, 3, 4));
            EXPECT_FALSE(set.setPicFile(index, "b.gif"));
            EXPECT_FALSE(set.setRecord(index, FrontRecord{"b.gif", 1, 2, 3, 4}));
            EXPECT_EQ(set.FrontPos(), before);
        }
    }
}

TEST(FrontRecordSet, setRecordAndStoreGeometryWriteTheGivenValues)
{
    FrontRecordSet set = SetOf({"a.gif", "b.gif"});
    ASSERT_TRUE(set.setRecord(1, FrontRecord{"n.gif", -15, 30.5f, 480, 240}));
    EXPECT_EQ(set.FrontPos()[1], (FrontRecord{"n.gif", -15, 30.5f, 480, 240}));
    ASSERT_TRUE(set.storeGeometry(0, 1, 2, 3, 4));
    EXPECT_EQ(set.FrontPos()[0], (FrontRecord{"a.gif", 1, 2, 3, 4}));
}

TEST(FrontRecordSet, setCurrentIgnoresNegativeIndices)
{
    FrontRecordSet set = SetOf({"a", "b"});
    set.setCurrent(1);
    set.setCurrent(-1);
    EXPECT_EQ(set.CurFront(), 1);
}

TEST(FrontRecordSet, listenerHearsOnlyChangesOfTheFlag)
{
    FrontRecordSet set;
    std::vector<bool> heard;
    set.setModifiedListener([&](bool modified) { heard.push_back(modified); });

    // The flag starts false, so this call is silent. Of the six calls only the second, fourth and
    // sixth change the value, which gives true, false, true.
    set.markSaved();
    set.markModified();
    set.markModified();
    set.markSaved();
    set.markSaved();
    set.markModified();

    EXPECT_EQ(heard, (std::vector<bool>{true, false, true}));
    EXPECT_TRUE(set.isModified());
}

TEST(FrontRecordSet, holdsMaxFrontsRecordsAndRefusesOneMore)
{
    FrontRecordSet set;
    for (int i = 0; i < FrontRecordSet::MaxFronts; ++i) {
        ASSERT_FALSE(set.isFull()) << i;
        ASSERT_TRUE(set.growByOne()) << i;
        ASSERT_TRUE(set.countIn()) << i;
    }
    EXPECT_EQ(set.FrontCount(), 32767);
    EXPECT_EQ(set.upperBound(), 32766);
    EXPECT_TRUE(set.isFull());
    ExpectInvariants(set);

    EXPECT_FALSE(set.growByOne());
    EXPECT_FALSE(set.countIn());
    EXPECT_EQ(set.FrontCount(), 32767);
    EXPECT_EQ(set.FrontPos().size(), 32767u);

    // Removing one makes room again.
    set.setCurrent(32766);
    // Index 32766 is the last record, so it is dropped without moving any other, and the count
    // falls to 32766, one below the limit.
    ASSERT_TRUE(set.removeCurrent().removed);
    EXPECT_FALSE(set.isFull());
    EXPECT_TRUE(set.growByOne());
    EXPECT_TRUE(set.countIn());
    EXPECT_EQ(set.FrontCount(), 32767);
}

}  // namespace
