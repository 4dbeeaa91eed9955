/*
 * Checks that position files survive writing and reading unchanged, that bad input is reported at
 * the right line, and that a failed save leaves the old file as it was. The writing tests go
 * through a temporary folder and compare raw bytes, while most reading tests hand text straight to
 * the in-memory parser. Tables of named cases drive the parser and the injected system call
 * failures, and the records A and B serve as the known good lines around a problem. Random floats
 * and decimals come from fixed seeds, so a failure can be repeated. Two tests change the locale or
 * the umask of the whole process and put it back before their first assertion.
 */
#include "posfile.h"
#include "posnumber.h"
#include "safesave.h"
#include "textcodec.h"

#include "tempfolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <locale>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using TempDir = TempFolder;

// Compares the stored bytes, so 0 and -0 differ, and a value one unit off in the last place
// differs too.
bool SameBits(float a, float b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// The size check must come first because the loop indexes both vectors. ASSERT_EQ leaves only this
// helper, so the calling test carries on after a mismatch.
void ExpectSameRecords(const std::vector<FrontRecord>& actual, const std::vector<FrontRecord>& expected)
{
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "record " << i);
        EXPECT_EQ(actual[i].PicFile, expected[i].PicFile);
        // Bits, not ==, so that -0 coming back as 0 shows.
        EXPECT_TRUE(SameBits(actual[i].Left, expected[i].Left)) << actual[i].Left;
        EXPECT_TRUE(SameBits(actual[i].Top, expected[i].Top)) << actual[i].Top;
        EXPECT_TRUE(SameBits(actual[i].Width, expected[i].Width)) << actual[i].Width;
        EXPECT_TRUE(SameBits(actual[i].Height, expected[i].Height)) << actual[i].Height;
    }
}

// Each character comes in both encodings so that a test can feed Big5 bytes and expect UTF-8 back.
// The Big5 forms start with 0xB0 and 0xA8, which are trail bytes in UTF-8, so they can't pass as
// valid UTF-8.
const std::string Horse = "\xE9\xA6\xAC";      // 馬 in UTF-8
const std::string HorseBig5 = "\xB0\xA8";      // 馬 in Big5
const std::string Chariot = "\xE8\xBB\x8A";    // 車 in UTF-8
const std::string ChariotBig5 = "\xA8\xAE";    // 車 in Big5

// ---------------------------------------------------------------- writing

TEST(WritePosFile, writesOneCrLfLinePerRecordInIndexOrder)
{
    TempDir dir;
    const std::string path = dir / "set.pos";
    // Covers both number forms: 240 and -15 are whole and take the integer form, -30.5 and 0.25
    // have a fraction, and 1e20 is whole but beyond the 1e9 limit, so it comes out as 1e+20. The
    // last record shows that an empty name still gets its quotes.
    const std::vector<FrontRecord> records = {
        {"knight.gif", 240, 600, 480, 480},
        {"pic\\" + Horse + ".bmp", -15, -30.5f, 0.25f, 1e20f},
        {"", 0, 0, 0, 0},
    };
    ASSERT_TRUE(WritePosFile(path, records).ok());
    EXPECT_EQ(ReadBytes(path),
              "\"knight.gif\",240,600,480,480\r\n"
              "\"pic\\" + Horse + ".bmp\",-15,-30.5,0.25,1e+20\r\n"
              "\"\",0,0,0,0\r\n");
}

TEST(WritePosFile, replacesTheWholeOldFileAndWritesNoRecordsAsAnEmptyFile)
{
    TempDir dir;
    const std::string path = dir / "set.pos";
    // The old file is 1021 bytes and the new text 17, so writing over the old bytes without
    // cutting the file would leave a visible tail.
    WriteBytes(path, std::string(1000, 'x') + "\r\n\"old.gif\",1,2,3,4\r\n");
    ASSERT_TRUE(WritePosFile(path, {{"a.gif", 1, 2, 3, 4}}).ok());
    EXPECT_EQ(ReadBytes(path), "\"a.gif\",1,2,3,4\r\n");

    // No records is a valid board, not an error: the loop adds no text and an empty file replaces
    // the old one.
    ASSERT_TRUE(WritePosFile(path, {}).ok());
    EXPECT_EQ(fs::file_size(path), 0u);
    // Also shows that neither save left a temporary file in the folder.
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"set.pos"});
}

TEST(FormatPosNumber, writesWholeValuesWithoutPointAndOthersShortest)
{
    // The whole values from 240 to 123456792 take the integer form, apart from -0, which would
    // lose its sign there. 16777217 is 2^24 + 1, which a float can't hold, so the literal is
    // already 16777216 before it reaches the formatter.
    const struct {
        float value;
        const char* text;
    } cases[] = {
        {240, "240"},
        {-15, "-15"},
        {0, "0"},
        {-0.0f, "-0"},
        {1000000, "1000000"},
        {123456792, "123456792"},
        {1.5f, "1.5"},
        {-0.5f, "-0.5"},
        {0.1f, "0.1"},
        {1e20f, "1e+20"},
        {1e-5f, "1e-05"},
        {16777217.0f, "16777216"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatPosNumber(c.value), c.text) << c.value;
}

// Runs both the writer and the reader under a locale with a decimal comma. A conversion that
// followed the locale would write 1,5, and its comma would then split one item into two.
TEST(WritePosFile, usesAPeriodWhateverTheLocaleSays)
{
    const char* candidates[] = {"de_DE.UTF-8", "de_DE.utf8", "de_DE", "fr_FR.UTF-8", "fr_FR.utf8",
                                "nl_NL.UTF-8", "ru_RU.UTF-8", "es_ES.UTF-8", "it_IT.UTF-8", "pt_BR.UTF-8"};
    // Copied into a string because a later setlocale call may overwrite the text that the returned
    // pointer refers to.
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    const char* chosen = nullptr;
    for (const char* name : candidates) {
        // setlocale gives null for a locale that isn't installed. The decimal point is tested as
        // well, since a locale that loads without using a comma would prove nothing.
        if (std::setlocale(LC_ALL, name) && std::string(std::localeconv()->decimal_point) == ",") {
            chosen = name;
            break;
        }
    }
    if (!chosen) {
        // A candidate may have been set and then rejected for its decimal point, so the old locale
        // is restored on this path too.
        std::setlocale(LC_ALL, previous.c_str());
        GTEST_SKIP() << "no locale with a decimal comma is installed";
    }
    // The C locale is already set; this sets the C++ one too, which streams created from here on
    // pick up.
    const std::locale previousGlobal = std::locale::global(std::locale(chosen));

    TempDir dir;
    const std::string path = dir / "set.pos";
    const std::vector<FrontRecord> records = {{"a.gif", 1.5f, -2.25f, 1e-5f, 1234.5f}};
    const PosFileResult written = WritePosFile(path, records);
    const std::string bytes = ReadBytes(path);
    const ReadPosResult read = ReadPosFile(path);

    // Both locales are restored before the first assertion, because a failing ASSERT returns at
    // once and would leave the comma locale to the tests that follow. The C locale comes last,
    // since setting a named global C++ locale also sets the C one.
    std::locale::global(previousGlobal);
    std::setlocale(LC_ALL, previous.c_str());

    ASSERT_TRUE(written.ok()) << written.detail;
    EXPECT_EQ(bytes, "\"a.gif\",1.5,-2.25,1e-05,1234.5\r\n") << "locale " << chosen;
    ASSERT_TRUE(read.status.ok()) << read.status.detail;
    ExpectSameRecords(read.records, records);
}

TEST(WritePosFile, refusesANameItCouldNotGiveBackAndLeavesTheFileAlone)
{
    // A quote or line break would end the name or the line early, as the format has no escapes.
    // The Big5 name has neither, but the reader would return it converted to UTF-8, so it wouldn't
    // come back as the same bytes.
    const struct {
        std::string name;
        PosFileProblem problem;
    } cases[] = {
        {"say \"hi\".gif", PosFileProblem::NameNotWritable},
        {"two\r\nlines.gif", PosFileProblem::NameNotWritable},
        {"line\nfeed.gif", PosFileProblem::NameNotWritable},
        {"cr\r.gif", PosFileProblem::NameNotWritable},
        {HorseBig5 + ".gif", PosFileProblem::NameNotWritable},  // not UTF-8
    };
    TempDir dir;
    const std::string path = dir / "set.pos";
    const std::string old = "\"old.gif\",1,2,3,4\r\n";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Written afresh in each round, so that one case that damages the file can't affect the
        // next.
        WriteBytes(path, old);
        // The bad name stands second, after a record that is fine. That shows the reported index
        // is the real one, and that a good first record doesn't get the file replaced before the
        // second is checked.
        const PosFileResult result = WritePosFile(path, {{"fine.gif", 0, 0, 1, 1}, {c.name, 0, 0, 1, 1}});
        EXPECT_EQ(result.problem, c.problem);
        EXPECT_EQ(result.recordIndex, 1);
        EXPECT_FALSE(result.detail.empty());
        EXPECT_EQ(ReadBytes(path), old);
        // The same rule answers before a name is ever taken into a record.
        EXPECT_FALSE(IsWritablePicFile(c.name));
    }
    EXPECT_TRUE(IsWritablePicFile("pieces/\xe9\xa6\xac.gif"));
    // A number that isn't finite is refused with the record's index as well, but as WriteFailed,
    // since the name isn't at fault. The file still holds the old line from the last round above.
    for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        const PosFileResult result = WritePosFile(path, {{"a.gif", 0, 0, 1, 1}, {"b.gif", 0, bad, 1, 1}});
        EXPECT_EQ(result.problem, PosFileProblem::WriteFailed);
        EXPECT_EQ(result.recordIndex, 1);
        EXPECT_EQ(ReadBytes(path), old);
    }
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"set.pos"});
}

// ---------------------------------------------------------------- round trip

TEST(PosFileRoundTrip, givesBackEveryNameAndValueExactly)
{
    const float huge = std::numeric_limits<float>::max();
    const float tiny = std::numeric_limits<float>::denorm_min();
    // The names hold what the format could trip over: commas, blanks at both ends, a tab, both
    // kinds of slash and a NUL byte, whose string needs an explicit length or it would end at the
    // NUL. The values sit at the edges of float and around the switch between number forms;
    // 999999999 rounds to 1e9 as a float and so just misses the integer form.
    const std::vector<FrontRecord> records = {
        {"knight.gif", 240, 600, 480, 480},
        {"", -240, -0.0f, 0, 15},
        {"a,b,,c.gif", 0.1f, 1.5f, -2.75f, 1.0f / 3},
        {Horse + Chariot + ".gif", 1e20f, -1e20f, huge, -huge},
        {"  spaced name .gif  ", tiny, -tiny, std::numeric_limits<float>::min(), 1e-30f},
        {"sub\\dir/with\ttab.gif", 123456.789f, 16777215, 16777216, 999999999.0f},
        {std::string("nul\0byte", 8), 3.14159265f, 2.71828f, 1e9f, 1e-9f},
    };
    TempDir dir;
    const std::string path = dir / "set.pos";
    ASSERT_TRUE(WritePosFile(path, records).ok());
    const ReadPosResult read = ReadPosFile(path);
    ASSERT_TRUE(read.status.ok()) << read.status.detail << " at line " << read.status.line;
    ExpectSameRecords(read.records, records);
}

TEST(PosFileRoundTrip, everyFiniteFloatComesBackBitForBit)
{
    // The standard fixes the sequence mt19937 gives for a seed, so every run tries the same
    // values.
    std::mt19937 random(20240607);
    std::string text;
    std::vector<FrontRecord> records;
    // 30000 records give 120000 values and stay below the reader's default limit of 32767 records,
    // beyond which the text would be refused.
    while (records.size() < 30000) {
        float values[4];
        for (float& value : values) {
            // Random bits reach every exponent evenly, tiny and huge values included, which a
            // uniform range of numbers would hardly do. About one pattern in 256 has all exponent
            // bits set, meaning infinity or NaN, and is drawn again because the writer refuses
            // those.
            do {
                const std::uint32_t bits = random();
                std::memcpy(&value, &bits, sizeof value);
            } while (!std::isfinite(value));
        }
        records.push_back({"r.gif", values[0], values[1], values[2], values[3]});
        // FormatPosLine leaves out the line end, so it is added here.
        text += FormatPosLine(records.back()) + "\r\n";
    }
    const ReadPosResult read = ReadPosText(text);
    ASSERT_TRUE(read.status.ok()) << read.status.detail << " at line " << read.status.line;
    ExpectSameRecords(read.records, records);
}

// ---------------------------------------------------------------- reading

struct GoodText {
    // Also becomes part of the test's name, so it must be unique in its suite and made of letters,
    // digits or underscores.
    const char* name;
    std::string text;
    std::vector<FrontRecord> records;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const GoodText& c, std::ostream* out) { *out << c.name; }

class ReadGoodText : public testing::TestWithParam<GoodText> {};

TEST_P(ReadGoodText, givesEveryRecord)
{
    const ReadPosResult read = ReadPosText(GetParam().text);
    EXPECT_TRUE(read.status.ok()) << read.status.detail << " at line " << read.status.line;
    EXPECT_EQ(read.status.line, 0);
    ExpectSameRecords(read.records, GetParam().records);
}

// The two known records in these tables. Their numbers run from 1 to 8 without a repeat, so
// swapped items or swapped records show up.
const FrontRecord A{"a.gif", 1, 2, 3, 4};
const FrontRecord B{"b.gif", 5, 6, 7, 8};

// What the reader tolerates: either line end, a missing last one, blanks around items, a UTF-8
// byte order mark, and blank lines as long as no record follows them. In the Big5 case one plain
// ASCII line stands between two encoded ones, and all three must come out right.
INSTANTIATE_TEST_SUITE_P(
    Forms, ReadGoodText,
    testing::Values(
        GoodText{"empty", "", {}},
        GoodText{"crlf", "\"a.gif\",1,2,3,4\r\n\"b.gif\",5,6,7,8\r\n", {A, B}},
        GoodText{"lfAlone", "\"a.gif\",1,2,3,4\n\"b.gif\",5,6,7,8\n", {A, B}},
        GoodText{"noLineEndAtTheEnd", "\"a.gif\",1,2,3,4\r\n\"b.gif\",5,6,7,8", {A, B}},
        GoodText{"blankLinesAtTheEnd", "\"a.gif\",1,2,3,4\r\n\r\n \t\r\n\n", {A}},
        GoodText{"onlyABlankLine", "\r\n", {}},
        GoodText{"spacesAroundItems", " \t\"a.gif\" , 1 ,\t2,3 , 4 \t\r\n", {A}},
        GoodText{"commaInName", "\"x,y\",1,2,3,4\r\n", {{"x,y", 1, 2, 3, 4}}},
        GoodText{"spacesInsideQuotesKept", "\" a b \",1,2,3,4\r\n", {{" a b ", 1, 2, 3, 4}}},
        GoodText{"emptyName", "\"\",1,2,3,4\r\n", {{"", 1, 2, 3, 4}}},
        GoodText{"utf8Bom", "\xEF\xBB\xBF\"a.gif\",1,2,3,4\r\n", {A}},
        GoodText{"utf8Name", "\"" + Horse + ".gif\",1,2,3,4\r\n", {{Horse + ".gif", 1, 2, 3, 4}}},
        GoodText{"big5Names",
                 "\"" + HorseBig5 + ".gif\",1,2,3,4\r\n\"plain.gif\",5,6,7,8\r\n\"" + ChariotBig5 + HorseBig5 +
                     "\",0,0,0,0\r\n",
                 {{Horse + ".gif", 1, 2, 3, 4}, {"plain.gif", 5, 6, 7, 8}, {Chariot + Horse, 0, 0, 0, 0}}}),
    [](const testing::TestParamInfo<GoodText>& info) { return std::string(info.param.name); });

TEST(ReadPosText, takesTheNumberFormsOfOlderWriters)
{
    // Forms that WritePosFile doesn't produce for these values but the reader must accept, such as
    // a missing zero before the point, a plus sign, or extra zeros. 0.30000001 checks rounding:
    // the nearest float is the same as for 0.3.
    const struct {
        const char* text;
        float value;
    } cases[] = {
        {".5", 0.5f},         {"-.5", -0.5f},       {"+1", 1},           {"+.25", 0.25f},
        {"1E+20", 1e20f},     {"1.5E-05", 1.5e-5f}, {"1e3", 1000},       {"-2.5e+2", -250},
        {"5.", 5},            {"007", 7},           {"240.000", 240},    {"-0", -0.0f},
        {"12345678", 12345678}, {"0.30000001", 0.3f}, {"3.4028235E+38", std::numeric_limits<float>::max()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The number stands both first, where a comma ends it, and last, where the line end does,
        // so both ways of finding its end are tried.
        const ReadPosResult read = ReadPosText(std::string("\"a\",") + c.text + ",0,0," + c.text + "\r\n");
        ASSERT_TRUE(read.status.ok()) << read.status.detail;
        ASSERT_EQ(read.records.size(), 1u);
        EXPECT_TRUE(SameBits(read.records[0].Left, c.value)) << read.records[0].Left;
        EXPECT_TRUE(SameBits(read.records[0].Height, c.value)) << read.records[0].Height;
    }
}

// The parser's own conversion, checked against from_chars as the reference:
// random decimals of every length, and decimals close to the midpoint of two
// floats, where a conversion that rounds twice would go wrong.
TEST(ScanPosNumber, agreesWithFromCharsBitForBit)
{
    std::mt19937_64 random(424242);
    std::vector<std::string> texts;
    for (int i = 0; i < 100000; ++i) {
        std::string text = random() % 8 == 0 ? "-" : "";
        // Lengths run from 1 to 20 digits; a number of 20 digits may no longer fit in 64 bits.
        const int digits = 1 + static_cast<int>(random() % 20);
        // The point goes in only before digits 1 to digits - 1. With 3 digits the draw is 0 to 4:
        // 1 gives d.dd, 2 gives dd.d, and 0, 3 and 4 give no point, so no text starts or ends with
        // one.
        const int point = static_cast<int>(random() % (digits + 2));  // past the end: no point
        for (int d = 0; d < digits; ++d) {
            if (d == point && d > 0)
                text += '.';
            text += static_cast<char>('0' + random() % 10);
        }
        // A third of the texts get an exponent from -45 to 45. Some of these leave the range of
        // float, as 5e45 does, and so reach the out of range branch below.
        if (random() % 3 == 0)
            text += "e" + std::to_string(static_cast<int>(random() % 91) - 45);
        texts.push_back(text);
    }
    for (int i = 0; i < 50000; ++i) {
        float low;
        do {
            const auto bits = static_cast<std::uint32_t>(random());
            std::memcpy(&low, &bits, sizeof low);
        } while (!std::isfinite(low) || std::fabs(low) >= std::numeric_limits<float>::max());
        const float high = std::nextafter(low, std::numeric_limits<float>::infinity());
        // Exact in double: neighbouring floats have 24 significant bits and their midpoint needs
        // one more, far below the 53 available. For low = 1 it is 1 + 2^-24.
        const double middle = (static_cast<double>(low) + static_cast<double>(high)) / 2;
        // The precision counts digits after the point, so the texts have 9 to 17 significant
        // digits. The shorter ones land slightly off the midpoint, and 17 digits are enough to
        // identify the double itself.
        for (int precision : {8, 11, 14, 15, 16}) {
            // A text just beside the midpoint must round to the nearer float. If it were rounded
            // to double first, it could fall exactly on the midpoint and then be rounded again to
            // the wrong side.
            for (double near : {middle, std::nextafter(middle, 0.0), std::nextafter(middle, 1e300)}) {
                char buffer[64];
                const auto end = std::to_chars(buffer, buffer + sizeof buffer, near, std::chars_format::scientific,
                                               precision).ptr;
                texts.emplace_back(buffer, end);
            }
        }
    }

    for (const std::string& text : texts) {
        const char* const first = text.data();
        const char* const last = first + text.size();
        float expected = 0;
        const auto reference = std::from_chars(first, last, expected);
        float actual = 0;
        const PosNumberScan scan = ScanPosNumber(first, last, actual);
        // from_chars reports numbers too large and too small for float this way, and the scanner
        // must refuse the same ones. There is no value to compare, so the loop moves on.
        if (reference.ec == std::errc::result_out_of_range) {
            ASSERT_EQ(scan.error, PosNumberError::OutOfRange) << text;
            continue;
        }
        ASSERT_EQ(reference.ec, std::errc{}) << text;
        ASSERT_EQ(scan.error, PosNumberError::None) << text;
        // The scan must take the whole text; stopping early could still give a matching value when
        // only the last digits are dropped.
        ASSERT_EQ(scan.end, last) << text;
        // ASSERT rather than EXPECT throughout this loop: one broken rule could otherwise print a
        // failure for each of some 850000 texts.
        ASSERT_TRUE(SameBits(actual, expected)) << text << ": " << actual << " instead of " << expected;
    }
}

// One text the parser must refuse. The line is 1-based, and since each good line gives one record,
// it equals goodRecords + 1 in these cases.
struct BadText {
    const char* name;
    std::string text;
    std::size_t goodRecords;
    PosFileProblem problem;
    long line;
    const char* detail;  // a part of the detail
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const BadText& c, std::ostream* out) { *out << c.name; }

class ReadBadText : public testing::TestWithParam<BadText> {};

TEST_P(ReadBadText, stopsAtTheProblemWithTheRecordsBeforeIt)
{
    const BadText& c = GetParam();
    const ReadPosResult read = ReadPosText(c.text);
    EXPECT_EQ(read.status.problem, c.problem);
    EXPECT_EQ(read.status.line, c.line);
    EXPECT_NE(read.status.detail.find(c.detail), std::string::npos) << read.status.detail;
    // Checked with ASSERT before the loop, because the loop tests only the records that were
    // returned and would pass on an empty result.
    ASSERT_EQ(read.records.size(), c.goodRecords);
    // Relies on the table: the good lines before a problem are A, then B, in turn. A new case must
    // keep to that order.
    for (std::size_t i = 0; i < read.records.size(); ++i)
        EXPECT_EQ(read.records[i], (i % 2 == 0 ? A : B)) << i;
}

const std::string Good2 = "\"a.gif\",1,2,3,4\r\n\"b.gif\",5,6,7,8\r\n";

// Some cases show less obvious rules. An unclosed quote is reported on its own line even though a
// good line follows. 1e-50 is refused rather than read as 0. A byte order mark promises UTF-8, so
// Big5 bytes after it are an error. CR alone doesn't end a line, so the text with old line ends is
// one line whose fifth item starts with 4 and runs on into the next name.
INSTANTIATE_TEST_SUITE_P(
    Lines, ReadBadText,
    testing::Values(
        BadText{"fourItems", Good2 + "\"c\",1,2,3\r\n", 2, PosFileProblem::BadLine, 3, "expected 5 items, found 4"},
        BadText{"sixItems", Good2 + "\"c\",1,2,3,4,5\r\n", 2, PosFileProblem::BadLine, 3, "expected 5 items, found 6"},
        BadText{"nameOnly", "\"a.gif\",1,2,3,4\n\"c\"\n", 1, PosFileProblem::BadLine, 2, "expected 5 items, found 1"},
        BadText{"unquotedName", Good2 + "c.gif,1,2,3,4\r\n", 2, PosFileProblem::BadLine, 3, "not in double quotes"},
        BadText{"unclosedQuote", "\"a.gif\",1,2,3,4\r\n\"c,1,2,3,4\r\n\"b.gif\",5,6,7,8\r\n", 1,
                PosFileProblem::BadLine, 2, "no closing quote"},
        BadText{"endOfFileInsideName", Good2 + "\"c.gif,1,2", 2, PosFileProblem::BadLine, 3, "ends inside"},
        BadText{"textAfterName", "\"c\"x,1,2,3,4\r\n", 0, PosFileProblem::BadLine, 1, "after the closing quote"},
        BadText{"word", Good2 + "\"c\",1,two,3,4\r\n", 2, PosFileProblem::BadLine, 3, "item 3 (Top) is not a number"},
        BadText{"emptyItem", Good2 + "\"c\",1,2,3,\r\n", 2, PosFileProblem::BadLine, 3, "item 5 (Height)"},
        BadText{"nan", "\"c\",nan,2,3,4\r\n", 0, PosFileProblem::BadLine, 1, "not a number"},
        BadText{"inf", "\"c\",1,-inf,3,4\r\n", 0, PosFileProblem::BadLine, 1, "not a number"},
        BadText{"trailingJunk", "\"c\",1,2,3,4x\r\n", 0, PosFileProblem::BadLine, 1, "not a number"},
        BadText{"hex", "\"c\",0x10,2,3,4\r\n", 0, PosFileProblem::BadLine, 1, "not a number"},
        BadText{"twoSigns", "\"c\",+-1,2,3,4\r\n", 0, PosFileProblem::BadLine, 1, "not a number"},
        BadText{"spaceInside", "\"c\",1 2,2,3,4\r\n", 0, PosFileProblem::BadLine, 1, "not a number"},
        BadText{"bareExponent", "\"c\",1e,2,3,4\r\n", 0, PosFileProblem::BadLine, 1, "not a number"},
        BadText{"tooLarge", Good2 + "\"c\",1e39,2,3,4\r\n", 2, PosFileProblem::BadLine, 3, "out of the range"},
        BadText{"tooNegative", "\"c\",1,-3.5e38,3,4\r\n", 0, PosFileProblem::BadLine, 1, "out of the range"},
        BadText{"tooSmall", "\"c\",1,2,1e-50,4\r\n", 0, PosFileProblem::BadLine, 1, "out of the range"},
        BadText{"blankLineInTheMiddle", "\"a.gif\",1,2,3,4\r\n\r\n\"b.gif\",5,6,7,8\r\n", 1, PosFileProblem::BadLine, 2,
                "empty line"},
        BadText{"notBig5Either", Good2 + "\"\xFF\xFF\",1,2,3,4\r\n", 2, PosFileProblem::BadLine, 3,
                "neither UTF-8 nor Big5"},
        BadText{"bomThenNotUtf8", "\xEF\xBB\xBF" + Good2 + "\"" + HorseBig5 + "\",1,2,3,4\r\n", 2,
                PosFileProblem::BadLine, 3, "not valid UTF-8"},
        BadText{"oldMacLineEnds", "\"a.gif\",1,2,3,4\r\"b.gif\",5,6,7,8\r", 0, PosFileProblem::BadLine, 1,
                "not a number"}),
    [](const testing::TestParamInfo<BadText>& info) { return std::string(info.param.name); });

TEST(ReadPosText, stopsAfterMaxRecordsWithTooManyRecords)
{
    std::string text;
    for (int i = 0; i < 5; ++i)
        text += i % 2 == 0 ? "\"a.gif\",1,2,3,4\r\n" : "\"b.gif\",5,6,7,8\r\n";

    // With a limit of 3 the fourth line is the first refused, and the three records before it are
    // kept.
    const ReadPosResult three = ReadPosText(text, 3);
    EXPECT_EQ(three.status.problem, PosFileProblem::TooManyRecords);
    EXPECT_EQ(three.status.line, 4);
    ExpectSameRecords(three.records, {A, B, A});

    // Exactly as many records as the limit allows is no problem, and the blank lines after them
    // don't count as a further record.
    const ReadPosResult five = ReadPosText(text + "\r\n\r\n", 5);
    EXPECT_TRUE(five.status.ok());
    EXPECT_EQ(five.records.size(), 5u);
}

TEST(ReadPosFile, holdsAFullBoardAndRefusesTheLineAfterIt)
{
    TempDir dir;
    const std::string path = dir / "full.pos";
    std::vector<FrontRecord> records;
    // 32767 is the default limit of ReadPosFile. The row number goes into Left, so a lost or moved
    // record shows; a float holds whole numbers of this size exactly.
    for (int i = 0; i < 32767; ++i)
        records.push_back({"p" + std::to_string(i % 8) + ".gif", static_cast<float>(i), 2, 3, 4});
    ASSERT_TRUE(WritePosFile(path, records).ok());
    const ReadPosResult full = ReadPosFile(path);
    ASSERT_TRUE(full.status.ok()) << full.status.detail;
    EXPECT_EQ(full.records, records);

    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the file is read again.
    std::ofstream(path, std::ios::binary | std::ios::app) << "\"extra.gif\",1,2,3,4\r\n";
    const ReadPosResult over = ReadPosFile(path);
    EXPECT_EQ(over.status.problem, PosFileProblem::TooManyRecords);
    EXPECT_EQ(over.status.line, 32768);
    EXPECT_EQ(over.records, records);
}

TEST(ReadPosFile, reportsAFileItCannotOpen)
{
    TempDir dir;
    const ReadPosResult missing = ReadPosFile(dir / "missing.pos");
    EXPECT_EQ(missing.status.problem, PosFileProblem::CannotOpen);
    EXPECT_EQ(missing.status.detail, std::strerror(ENOENT));
    EXPECT_TRUE(missing.records.empty());

    // A folder can be opened for reading, so it is the reader's test for a regular file that
    // refuses this one, not the open call.
    const ReadPosResult folder = ReadPosFile(dir.path().string());
    EXPECT_EQ(folder.status.problem, PosFileProblem::CannotOpen);
}

TEST(IsValidUtf8, acceptsOnlyWellFormedText)
{
    // The cases sit on the borders of the encoding: the first two-byte character, U+10FFFF and the
    // value after it, surrogates, and characters written with more bytes than they need. One
    // literal is split before its letter a, which would otherwise be read as a further hex digit
    // of the escape.
    const struct {
        std::string bytes;
        bool valid;
    } cases[] = {
        {"", true},
        {"plain ascii, long enough for the fast path", true},
        {Horse + Chariot, true},
        {"\xC2\x80", true},
        {"\xEF\xBF\xBF", true},          // U+FFFF
        {"\xF0\x9F\x98\x80", true},      // U+1F600
        {"\xF4\x8F\xBF\xBF", true},      // U+10FFFF
        {"\xC0\x80", false},             // overlong NUL
        {"\xC1\xBF", false},             // overlong
        {"\xE0\x80\xAF", false},         // overlong '/'
        {"\xF0\x8F\xBF\xBF", false},     // overlong U+FFFF
        {"\xED\xA0\x80", false},         // surrogate
        {"\xED\xBF\xBF", false},         // surrogate
        {"\xF4\x90\x80\x80", false},     // above U+10FFFF
        {"\xF5\x80\x80\x80", false},
        {"\x80", false},                 // stray trail byte
        {"abcdefgh" + Horse.substr(0, 2), false},  // cut short at the end
        {"\xE9\xA6" "a", false},
        {HorseBig5, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsValidUtf8(c.bytes), c.valid) << testing::PrintToString(c.bytes);
}

// ---------------------------------------------------------------- safe saving

TEST(WritePosFile, reportsWhyItCouldNotWrite)
{
    TempDir dir;
    // A plain file used as a folder in the path gives ENOTDIR, which is kept apart from a folder
    // that doesn't exist. The folder named like a position file takes the place of the target
    // itself.
    WriteBytes(dir / "plain", "not a folder");
    fs::create_directory(dir.path() / "folder.pos");
    const struct {
        std::string path;
        PosFileProblem problem;
        const char* detail;
    } cases[] = {
        {dir / "missing/set.pos", PosFileProblem::FolderMissing, std::strerror(ENOENT)},
        {dir / "plain/set.pos", PosFileProblem::WriteFailed, std::strerror(ENOTDIR)},
        {dir / "folder.pos", PosFileProblem::WriteFailed, "not a regular file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const PosFileResult result = WritePosFile(c.path, {A});
        EXPECT_EQ(result.problem, c.problem);
        EXPECT_NE(result.detail.find(c.detail), std::string::npos) << result.detail;
    }
    // A refused save must leave whatever stood in the way untouched and add nothing beside it.
    EXPECT_TRUE(fs::is_directory(dir.path() / "folder.pos"));
    EXPECT_EQ(ReadBytes(dir / "plain"), "not a folder");
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"folder.pos", "plain"}));
}

TEST(WritePosFile, readOnlyFolderKeepsTheOldFile)
{
    // Root isn't bound by the permission bits, so the save would succeed and the test would fail
    // for no good reason.
    if (geteuid() == 0)
        GTEST_SKIP() << "root writes to read-only folders; the injected failures cover this path";
    TempDir dir;
    const std::string path = dir / "set.pos";
    WriteBytes(path, "\"old.gif\",1,2,3,4\r\n");
    // Without write permission on the folder no new file can be made in it, although the old file
    // itself could still be written.
    fs::permissions(dir.path(), fs::perms::owner_read | fs::perms::owner_exec);
    const PosFileResult result = WritePosFile(path, {A, B});
    // Write permission comes back before the checks, since nothing in the folder can be deleted
    // without it.
    fs::permissions(dir.path(), fs::perms::owner_all);
    EXPECT_EQ(result.problem, PosFileProblem::PermissionDenied);
    EXPECT_EQ(ReadBytes(path), "\"old.gif\",1,2,3,4\r\n");
}

// The system call that is made to fail. WriteLater lets the first write through in part and fails
// the next.
enum class Step { Open, Write, WriteLater, Fsync, Rename };

// One failure: the call to break, the errno it sets, and the problem the caller must be told.
struct InjectedFailure {
    const char* name;
    Step step;
    int error;
    PosFileProblem problem;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const InjectedFailure& c, std::ostream* out) { *out << c.name; }

class SafeSaveFailure : public testing::TestWithParam<InjectedFailure> {};

TEST_P(SafeSaveFailure, leavesTheOldFileByteIdenticalAndNoTemporaryFile)
{
    const InjectedFailure& c = GetParam();
    TempDir dir;
    const std::string path = dir / "set.pos";
    const std::string old = "\"old.gif\",1,2,3,4\r\n\"older.gif\",5,6,7,8\r\n";
    WriteBytes(path, old);

    // Starts as the real calls; the switch then replaces just one of them, so the steps before it
    // really happen on disk and there is something to clean up.
    SafeSaveSystem system = SafeSaveSystem::Real();
    const SafeSaveSystem real = SafeSaveSystem::Real();
    // Behaves like a failing system call. errno is set at the moment of the call, so that earlier
    // calls can't overwrite it.
    auto fail = [&c]() {
        errno = c.error;
        return -1;
    };
    switch (c.step) {
    case Step::Open:
        system.open = [fail](const char*, int, mode_t) { return fail(); };
        break;
    case Step::Write:
        system.write = [fail](int, const void*, std::size_t) -> ssize_t { return fail(); };
        break;
    case Step::WriteLater:
        // Some bytes reach the temporary file before the disk fills up.
        system.write = [fail, real, calls = 0](int fd, const void* data, std::size_t size) mutable -> ssize_t {
            // Half of the data is really written and the short count returned. That is no error in
            // itself, so the saver has to call again for the rest, and this second call fails.
            if (calls++ == 0)
                return real.write(fd, data, size / 2);
            return fail();
        };
        break;
    case Step::Fsync:
        system.fsync = [fail](int) { return fail(); };
        break;
    case Step::Rename:
        system.rename = [fail](const char*, const char*) { return fail(); };
        break;
    }

    const PosFileResult result = SaveFileSafely(path, std::string(100000, 'n'), system);
    EXPECT_EQ(result.problem, c.problem);
    // The detail must carry the system's own text for the error, not just the broad problem.
    EXPECT_NE(result.detail.find(std::strerror(c.error)), std::string::npos) << result.detail;
    EXPECT_EQ(ReadBytes(path), old);
    // Only the target remains, so the temporary file was removed after the failure.
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"set.pos"});
}

// Several errors share one answer: EACCES, EROFS and EPERM all mean PermissionDenied, and a used
// up quota counts as a full disk. A full disk may show only at fsync, so it must be recognised
// there as well; the remaining errors become WriteFailed.
INSTANTIATE_TEST_SUITE_P(
    Steps, SafeSaveFailure,
    testing::Values(InjectedFailure{"openDenied", Step::Open, EACCES, PosFileProblem::PermissionDenied},
                    InjectedFailure{"openReadOnlyFs", Step::Open, EROFS, PosFileProblem::PermissionDenied},
                    InjectedFailure{"diskFull", Step::Write, ENOSPC, PosFileProblem::DiskFull},
                    InjectedFailure{"quota", Step::WriteLater, EDQUOT, PosFileProblem::DiskFull},
                    InjectedFailure{"diskFullMidway", Step::WriteLater, ENOSPC, PosFileProblem::DiskFull},
                    InjectedFailure{"ioError", Step::Write, EIO, PosFileProblem::WriteFailed},
                    InjectedFailure{"syncFails", Step::Fsync, EIO, PosFileProblem::WriteFailed},
                    InjectedFailure{"syncDiskFull", Step::Fsync, ENOSPC, PosFileProblem::DiskFull},
                    InjectedFailure{"renameBusy", Step::Rename, EBUSY, PosFileProblem::WriteFailed},
                    InjectedFailure{"renameDenied", Step::Rename, EPERM, PosFileProblem::PermissionDenied}),
    [](const testing::TestParamInfo<InjectedFailure>& info) { return std::string(info.param.name); });

TEST(SaveFileSafely, writesEverythingThroughShortAndInterruptedWrites)
{
    TempDir dir;
    const std::string path = dir / "set.pos";
    SafeSaveSystem system = SafeSaveSystem::Real();
    const SafeSaveSystem real = SafeSaveSystem::Real();
    // Every third call is interrupted before it writes anything, and the others take 7 bytes at
    // most. The saver must try again after EINTR and go on from where a short write stopped,
    // without skipping or repeating bytes.
    system.write = [real, calls = 0](int fd, const void* data, std::size_t size) mutable -> ssize_t {
        if (++calls % 3 == 0) {
            errno = EINTR;
            return -1;
        }
        return real.write(fd, data, std::min<std::size_t>(size, 7));
    };
    // The 50 lines come to 780 bytes, so at least 112 writes must succeed, with interruptions in
    // between. The differing names and numbers make a lost or doubled piece visible.
    std::string contents;
    for (int i = 0; i < 50; ++i)
        contents += FormatPosLine({"n" + std::to_string(i), static_cast<float>(i), 1, 2, 3}) + "\r\n";
    ASSERT_TRUE(SaveFileSafely(path, contents, system).ok());
    EXPECT_EQ(ReadBytes(path), contents);
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"set.pos"});
}

TEST(WritePosFile, keepsThePermissionBitsOfTheFileItReplaces)
{
    TempDir dir;
    // A strict umask makes the two outcomes differ: it would take the group and other bits from a
    // newly created file, so 0664 can survive only if the old file's bits are carried over.
    const mode_t previousMask = umask(077);
    const std::string existing = dir / "shared.pos";
    WriteBytes(existing, "old\r\n");
    fs::permissions(existing, fs::perms(0664));
    const PosFileResult replaced = WritePosFile(existing, {A});
    const PosFileResult created = WritePosFile(dir / "new.pos", {A});
    // Put back before the checks, as the umask belongs to the whole process and a failing ASSERT
    // would skip this line.
    umask(previousMask);

    ASSERT_TRUE(replaced.ok()) << replaced.detail;
    ASSERT_TRUE(created.ok()) << created.detail;
    EXPECT_EQ(static_cast<int>(fs::status(existing).permissions()), 0664);
    // A new file gets what the umask leaves of 0666.
    EXPECT_EQ(static_cast<int>(fs::status(dir / "new.pos").permissions()), 0600);
}

TEST(WritePosFile, writesThroughASymbolicLinkAndKeepsTheLink)
{
    TempDir dir;
    fs::create_directory(dir.path() / "real");
    WriteBytes(dir / "real/set.pos", "old\r\n");
    // link1 -> link2 -> real/set.pos, both relative, to follow a chain.
    fs::create_symlink("real/set.pos", dir.path() / "link2.pos");
    // A relative link target counts from the folder of the link, not from the current directory,
    // and the saver has to resolve it that way.
    fs::create_symlink("link2.pos", dir.path() / "link1.pos");
    ASSERT_TRUE(WritePosFile(dir / "link1.pos", {A}).ok());
    // Renaming the new file onto link1.pos itself would put a regular file in the link's place.
    // symlink_status looks at the link and doesn't follow it.
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir.path() / "link1.pos")));
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir.path() / "link2.pos")));
    EXPECT_EQ(ReadBytes(dir / "real/set.pos"), "\"a.gif\",1,2,3,4\r\n");
    EXPECT_EQ(fs::read_symlink(dir.path() / "link1.pos"), "link2.pos");

    // A link to a file that doesn't exist yet creates that file.
    fs::create_symlink(dir.path() / "real/later.pos", dir.path() / "dangling.pos");
    // The target doesn't exist, so the path can't be resolved to an existing file, yet the new
    // file must appear where the link points and not in place of the link.
    ASSERT_TRUE(WritePosFile(dir / "dangling.pos", {B}).ok());
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir.path() / "dangling.pos")));
    EXPECT_EQ(ReadBytes(dir / "real/later.pos"), "\"b.gif\",5,6,7,8\r\n");
    // Nothing but the three links and the real folder may stand here: no temporary file is left
    // beside the links.
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"dangling.pos", "link1.pos", "link2.pos", "real"}));
}

}  // namespace
