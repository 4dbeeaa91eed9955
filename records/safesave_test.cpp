// The safe save against what happens outside the program: files made
// read-only, files of other owners, saves killed in the middle.

#include "posfile.h"
#include "safesave.h"

#include "tempfolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Folder = TempFolder;

// The real calls, except that the file system makes no unnamed files, as
// on a file system without O_TMPFILE.
SafeSaveSystem WithoutUnnamedFiles()
{
    SafeSaveSystem system = SafeSaveSystem::Real();
    const auto open = system.open;
    system.open = [open](const char* path, int flags, mode_t mode) {
        if ((flags & O_TMPFILE) == O_TMPFILE) {
            errno = EOPNOTSUPP;
            return -1;
        }
        return open(path, flags, mode);
    };
    return system;
}

// A position file of the board's largest size, about 1.4 MB.
std::string LargeContents(char mark)
{
    std::string contents;
    for (int i = 0; i < 32767; ++i)
        contents += std::string("\"pieces/") + mark + std::to_string(i) + ".gif\",123456,654321,720,720\r\n";
    return contents;
}

struct Way {
    const char* name;
    bool unnamed;
};
void PrintTo(const Way& way, std::ostream* out) { *out << way.name; }

SafeSaveSystem SystemFor(const Way& way)
{
    return way.unnamed ? SafeSaveSystem::Real() : WithoutUnnamedFiles();
}

class SafeSaveWay : public testing::TestWithParam<Way> {};

// A temporary file gets the program's own pattern of names, which is what
// the clean-up looks for; the unnamed one gets it only for the rename.
TEST_P(SafeSaveWay, renamesFromANameOfTheTemporaryPatternAndLeavesOnlyTheTarget)
{
    Folder folder;
    const std::string path = folder / "set.pos";
    WriteBytes(path, "old\r\n");
    SafeSaveSystem system = SystemFor(GetParam());
    std::vector<std::string> renamedFrom;
    const auto rename = system.rename;
    system.rename = [&](const char* from, const char* to) {
        renamedFrom.push_back(fs::path(from).filename().string());
        return rename(from, to);
    };
    ASSERT_TRUE(SaveFileSafely(path, "new\r\n", system).ok());
    ASSERT_EQ(renamedFrom.size(), 1u);
    EXPECT_TRUE(IsTemporaryNameOf(renamedFrom[0], "set.pos")) << renamedFrom[0];
    EXPECT_EQ(ReadBytes(path), "new\r\n");
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"set.pos"});
}

// Only leftovers of this target's killed saves go: files of the pattern
// that no running save holds, beside this target.
TEST_P(SafeSaveWay, removesLeftoversOfKilledSavesOfThatTargetOnly)
{
    Folder folder;
    const std::string path = folder / "set.pos";
    WriteBytes(path, "old\r\n");
    const std::vector<std::string> leftovers = {".set.pos.0123abcd.tmp", ".set.pos.ffffffff.tmp"};
    const std::vector<std::string> others = {
        ".other.pos.0123abcd.tmp",  // another target's
        ".set.pos.0123ABCD.tmp",    // not the program's digits
        ".set.pos.0123abc.tmp",     // too short
        ".set.pos.0123abcd.tmp~",   // someone's backup of one
        "set.pos.0123abcd.tmp",     // not hidden
    };
    for (const auto& name : leftovers)
        WriteBytes(folder / name, "half a save");
    for (const auto& name : others)
        WriteBytes(folder / name, "keep");
    fs::create_directory(folder / ".set.pos.00000000.tmp");  // not a file
    // One that a save running at this moment holds.
    const std::string live = folder / ".set.pos.11111111.tmp";
    WriteBytes(live, "being written");
    const int liveFd = open(live.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(liveFd, 0);
    ASSERT_EQ(flock(liveFd, LOCK_EX), 0);

    const PosFileResult result = SaveFileSafely(path, "new\r\n", SystemFor(GetParam()));
    close(liveFd);
    ASSERT_TRUE(result.ok()) << result.detail;

    std::vector<std::string> expected = others;
    expected.push_back("set.pos");
    expected.push_back(".set.pos.00000000.tmp");
    expected.push_back(".set.pos.11111111.tmp");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(folder.entries(), expected);
    for (const auto& name : others)
        EXPECT_EQ(ReadBytes(folder / name), "keep") << name;
}

// Saves killed at random moments, many times: the target always holds the
// old or the new contents whole, nothing but at most the one file of the
// save just killed lies beside it, and the next save leaves the target
// alone in its folder.
TEST_P(SafeSaveWay, aSaveKilledAnywhereLeavesTheOldOrTheNewFileAndNothingElse)
{
    Folder folder;
    const std::string path = folder / "set.pos";
    const std::string first = LargeContents('a');
    const std::string second = LargeContents('b');
    WriteBytes(path, first);
    const SafeSaveSystem system = SystemFor(GetParam());

    std::mt19937 random(20261218);
    int leftoversSeen = 0;
    constexpr int Kills = 60;
    for (int kill = 0; kill < Kills; ++kill) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (int i = 0;; ++i)
                (void)SaveFileSafely(path, i % 2 ? first : second, system);
        }
        usleep(std::uniform_int_distribution<useconds_t>(0, 30000)(random));
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status));

        const std::string now = ReadBytes(path);
        ASSERT_TRUE(now == first || now == second) << "after kill " << kill << ": " << now.size() << " bytes";
        const std::vector<std::string> entries = folder.entries();
        ASSERT_LE(entries.size(), 2u) << "after kill " << kill;
        for (const auto& entry : entries) {
            if (entry != "set.pos") {
                EXPECT_TRUE(IsTemporaryNameOf(entry, "set.pos")) << entry;
                ++leftoversSeen;
            }
        }
    }
    ASSERT_TRUE(SaveFileSafely(path, first, system).ok());
    EXPECT_EQ(ReadBytes(path), first);
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"set.pos"});
    RecordProperty("leftovers_seen_after_kills", leftoversSeen);
}

INSTANTIATE_TEST_SUITE_P(Ways, SafeSaveWay,
                         testing::Values(Way{"unnamedTemporaryFile", true}, Way{"namedTemporaryFile", false}),
                         [](const testing::TestParamInfo<Way>& info) { return std::string(info.param.name); });

TEST(SaveFileSafely, refusesAReadOnlyTargetAndLeavesItByteIdentical)
{
    Folder folder;
    const std::string path = folder / "set.pos";
    const std::string old = "\"old.gif\",1,2,3,4\r\n";
    WriteBytes(path, old);
    fs::permissions(path, fs::perms(0444));
    const PosFileResult result = WritePosFile(path, {{"a.gif", 1, 2, 3, 4}});
    EXPECT_EQ(result.problem, PosFileProblem::ReadOnly);
    EXPECT_NE(result.detail.find(path), std::string::npos) << result.detail;
    EXPECT_NE(result.detail.find("read-only"), std::string::npos) << result.detail;
    EXPECT_EQ(ReadBytes(path), old);
    EXPECT_EQ(static_cast<int>(fs::status(path).permissions()), 0444);
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"set.pos"});
}

TEST(SaveFileSafely, keepsTheOwnerGroupAndModeOfTheFileItReplaces)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "only root may give a file to another owner";
    Folder folder;
    const std::string path = folder / "shared.pos";
    WriteBytes(path, "old\r\n");
    ASSERT_EQ(chown(path.c_str(), 4321, 8765), 0);
    ASSERT_EQ(chmod(path.c_str(), 02664), 0);
    ASSERT_TRUE(WritePosFile(path, {{"a.gif", 1, 2, 3, 4}}).ok());
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 4321u);
    EXPECT_EQ(st.st_gid, 8765u);
    EXPECT_EQ(st.st_mode & 07777, 02664u);
    EXPECT_EQ(ReadBytes(path), "\"a.gif\",1,2,3,4\r\n");
}

}  // namespace
