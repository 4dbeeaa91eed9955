// The platform-free metafile checks, on pictures the writers build here.

#include "emfformat.h"
#include "emfwriter.h"
#include "gdiformat.h"
#include "metafilecheck.h"
#include "wmfformat.h"
#include "wmfwriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>

namespace {

using Bytes = std::vector<uint8_t>;

// Builds small WMF and EMF pictures with the two writers, breaks chosen bytes of them, and holds
// the sniffing, size, clean-up, preparation and pixel-size functions to exact expected results.
// Helpers walk the records by their size fields to list types or find a record; a test then
// overwrites a field at a known distance from that record's start. Many tests run a table of cases
// and print the case on failure. u32At copies four bytes, so offset needs no alignment, but offset
// + 4 must lie inside bytes and the host must be little-endian like the files.
uint32_t u32At(const Bytes& bytes, std::size_t offset)
{
    uint32_t value = 0;
    std::memcpy(&value, bytes.data() + offset, 4);
    return value;
}

// The counterpart of u32At, with the same two conditions: the four bytes must already exist, and
// the value is stored in the host's byte order.
void setU32At(Bytes& bytes, std::size_t offset, uint32_t value) { std::memcpy(bytes.data() + offset, &value, 4); }

// The types of an EMF's records, in order, trusting their sizes.
std::vector<uint32_t> emfRecordTypes(const Bytes& bytes)
{
    std::vector<uint32_t> types;
    for (std::size_t offset = 0; offset + 8 <= bytes.size();) {
        types.push_back(u32At(bytes, offset));
        const uint32_t size = u32At(bytes, offset + 4);
        // A size of zero would keep the walk on the same record for ever, and anything below 8
        // would land inside the head just read.
        if (size < 8)
            break;
        offset += size;
    }
    return types;
}

// The functions of a WMF's records after the header, in order.
std::vector<uint16_t> wmfRecordFunctions(const Bytes& bytes)
{
    // A placeable file has 22 bytes in front of the 18-byte plain header, so its records begin at
    // 40 instead of 18.
    std::size_t offset = u32At(bytes, 0) == wmf::PlaceableKey ? 22 + 18 : 18;
    std::vector<uint16_t> functions;
    while (offset + 6 <= bytes.size()) {
        functions.push_back(uint16_t(bytes[offset + 4] | (bytes[offset + 5] << 8)));
        // WMF record sizes count 16-bit words and include the 6-byte head, so a rectangle of 7
        // words moves the walk on by 14 bytes.
        offset += std::size_t(u32At(bytes, offset)) * 2;
    }
    return functions;
}

// Takes the same walk as wmfRecordFunctions and stops at the first match. When the function does
// not occur, the result is where the walk ran out, not a special value, so callers look for
// records they know are there.
std::size_t wmfRecordOffset(const Bytes& bytes, uint16_t function)
{
    std::size_t offset = u32At(bytes, 0) == wmf::PlaceableKey ? 22 + 18 : 18;
    while (offset + 6 <= bytes.size() && uint16_t(bytes[offset + 4] | (bytes[offset + 5] << 8)) != function)
        offset += std::size_t(u32At(bytes, offset)) * 2;
    return offset;
}

EmfWriter smallEmf()
{
    // 1000 px over 250 mm: 4 px to the millimetre.
    return EmfWriter({0, 0, 99, 49}, {0, 0, 2500, 1250});
}

// The sanitizer tests depend on this order. The brush record directly follows the 108-byte header,
// where one case copies it by fixed offsets, and the ellipse after the bitmap shows whether the
// walk goes on once the bitmap record is dropped.
Bytes emfWithRecords()
{
    EmfWriter writer = smallEmf();
    const uint32_t brush = writer.createBrush(gdi::BS_SOLID, gdi::colorRef(255, 0, 0));
    writer.selectObject(brush);
    writer.rectangle({0, 0, 50, 25});
    writer.stretchDib(10, 10, 4, 2, makeDib24(4, 2, {}));
    writer.ellipse({50, 25, 99, 49});
    return writer.bytes();
}

// Offset of the first record of a type.
std::size_t emfRecordOffset(const Bytes& bytes, uint32_t type)
{
    for (std::size_t offset = 0; offset + 8 <= bytes.size(); offset += u32At(bytes, offset + 4)) {
        if (u32At(bytes, offset) == type)
            return offset;
    }
    // The size of the bytes stands for "not found", so such a result must not be used as a place
    // to write.
    return bytes.size();
}

}  // namespace

// --- sniffing ---------------------------------------------------------------

TEST(MetafileSniff, judgesByContentAlone)
{
    const Bytes placeable = WmfWriter::placeable(0, 0, 100, 100, 1440).bytes();
    const Bytes plain = WmfWriter::plain().setWindowExt(10, 10).bytes();
    const Bytes emf = smallEmf().bytes();
    Bytes wrongVersion = plain;
    // Offset 4 is the low byte of the version word. The known versions, 0x0100 and 0x0300, both
    // have zero there, so the header now differs from a valid one in its version alone.
    wrongVersion[4] = 0x02;
    Bytes wrongSignature = emf;
    // The signature " EMF" starts at offset 40. The record type at offset 0 stays right, so this
    // case fails if the type alone is taken as proof.
    wrongSignature[40] = 'X';
    const Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R', 0, 0, 0, 1};
    // The key is correct but the rest of its header is gone, so the length test has to reject
    // these four bytes.
    const Bytes keyOnly(placeable.begin(), placeable.begin() + 4);

    const struct {
        const char* name;
        Bytes bytes;
        MetafileKind expected;
    } cases[] = {
        {"placeable WMF", placeable, MetafileKind::Wmf},
        {"plain WMF", plain, MetafileKind::Wmf},
        {"EMF", emf, MetafileKind::Emf},
        {"plain WMF of an unknown version", wrongVersion, MetafileKind::NotMetafile},
        {"EMF header without the signature", wrongSignature, MetafileKind::NotMetafile},
        {"PNG", png, MetafileKind::NotMetafile},
        {"placeable key alone", keyOnly, MetafileKind::NotMetafile},
        {"empty", {}, MetafileKind::NotMetafile},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sniffMetafile(c.bytes), c.expected) << c.name;
}

// --- own size ---------------------------------------------------------------

TEST(MetafileSize, placeableWmfIsFrameOverUnitsPerInch)
{
    // A side in twips is its distance divided by inch, times 1440: from 100 to -100 is 200 units,
    // and 200 / 576 × 1440 = 500. A zero inch would divide by zero and a zero side has no size, so
    // both expect nullopt.
    const struct {
        int16_t left, top, right, bottom;
        uint16_t inch;
        std::optional<std::pair<double, double>> expected;
    } cases[] = {
        {0, 0, 1440, 720, 1440, std::pair(1440.0, 720.0)},
        {100, 50, -100, 250, 576, std::pair(500.0, 500.0)},  // reversed sides count by their distance
        {0, 0, 254, 127, 2540, std::pair(144.0, 72.0)},
        {0, 0, 100, 100, 0, std::nullopt},                  // no units per inch
        {10, 0, 10, 100, 1440, std::nullopt},               // no width
    };
    for (const auto& c : cases) {
        const auto size = wmfSizeTwips(WmfWriter::placeable(c.left, c.top, c.right, c.bottom, c.inch).bytes());
        ASSERT_EQ(size.has_value(), c.expected.has_value()) << c.left << "," << c.right << " inch " << c.inch;
        if (size) {
            EXPECT_DOUBLE_EQ(size->width, c.expected->first);
            EXPECT_DOUBLE_EQ(size->height, c.expected->second);
        }
    }
}

TEST(MetafileSize, plainWmfIsWindowExtentInItsMappingModesUnit)
{
    // Expected sizes are twips. Modes without a physical unit count 96-dpi pixels of 15 twips, so
    // 100 becomes 1500. In MM_LOMETRIC 254 tenths of a millimetre are one inch, or 1440, and -508
    // gives 2880 because the sign only sets a direction.
    const struct {
        const char* name;
        std::optional<uint16_t> mapMode;
        int16_t x, y;
        double width, height;
    } cases[] = {
        {"MM_TEXT", wmf::MM_TEXT, 100, 50, 1500, 750},
        {"MM_LOMETRIC", wmf::MM_LOMETRIC, 254, -508, 1440, 2880},
        {"MM_HIMETRIC", wmf::MM_HIMETRIC, 2540, 1270, 1440, 720},
        {"MM_LOENGLISH", wmf::MM_LOENGLISH, 100, 200, 1440, 2880},
        {"MM_HIENGLISH", wmf::MM_HIENGLISH, 1000, 500, 1440, 720},
        {"MM_TWIPS", wmf::MM_TWIPS, 1440, 720, 1440, 720},
        {"MM_ISOTROPIC", wmf::MM_ISOTROPIC, 96, 48, 1440, 720},
        {"MM_ANISOTROPIC", wmf::MM_ANISOTROPIC, -96, 96, 1440, 1440},
        {"no mapping mode", std::nullopt, 10, 20, 150, 300},
    };
    for (const auto& c : cases) {
        WmfWriter writer = WmfWriter::plain();
        // Without a value no mapping mode record is written, and the reader must fall back to
        // pixels: 10 × 15 = 150.
        if (c.mapMode)
            writer.setMapMode(*c.mapMode);
        // The 10 × 10 box matches none of the extents in the table, so a size taken from the
        // drawing instead of the window would fail.
        writer.setWindowExt(c.x, c.y).rectangle(0, 0, 10, 10);
        const auto size = wmfSizeTwips(writer.bytes());
        ASSERT_TRUE(size) << c.name;
        EXPECT_NEAR(size->width, c.width, 1e-9) << c.name;
        EXPECT_NEAR(size->height, c.height, 1e-9) << c.name;
    }
}

TEST(MetafileSize, plainWmfWithoutUsableExtentHasNone)
{
    // Records alone do not make a size: the first case sets only a mode and a colour. One zero
    // side spoils the whole extent, and mode 9 lies beyond the eight defined modes, so its unit is
    // unknown.
    const struct {
        const char* name;
        std::function<void(WmfWriter&)> build;
    } cases[] = {
        {"no extent, nothing drawn", [](WmfWriter& w) { w.setMapMode(wmf::MM_ANISOTROPIC).setTextColor(0); }},
        {"zero extent", [](WmfWriter& w) { w.setWindowExt(0, 100); }},
        {"unknown mapping mode", [](WmfWriter& w) { w.setMapMode(9).setWindowExt(100, 100); }},
    };
    for (const auto& c : cases) {
        WmfWriter writer = WmfWriter::plain();
        c.build(writer);
        EXPECT_FALSE(wmfSizeTwips(writer.bytes())) << c.name;
    }
}

// Without a window the picture is as large as what it draws: shapes by
// their points, text by its font's height and half that a character.
TEST(MetafileSize, plainWmfWithoutWindowIsItsDrawnExtent)
{
    // Apart from MM_TWIPS, a unit is 15 twips. The two shapes together span 100 × 80 units, giving
    // 1500 × 1200, and the polygon runs from -10 to 30 and from 0 to 40, giving 600 × 600. Four
    // characters of a font 20 high take 4 × 10 = 40 units, or 600 twips. The late window does not
    // count, so 4 × 2 units stay 60 × 30.
    const struct {
        const char* name;
        std::function<void(WmfWriter&)> build;
        double width, height;
    } cases[] = {
        {"a rectangle", [](WmfWriter& w) { w.setMapMode(wmf::MM_ANISOTROPIC).rectangle(10, 20, 110, 70); }, 1500, 750},
        {"shapes apart", [](WmfWriter& w) { w.rectangle(0, 0, 5, 5).ellipse(50, 60, 100, 80); }, 1500, 1200},
        {"a polygon", [](WmfWriter& w) { w.polygon({{-10, 0}, {30, 40}, {0, 10}}); }, 600, 600},
        {"text", [](WmfWriter& w) {
             w.selectObject(w.createFont(20, gdi::ANSI_CHARSET, "Arial")).textOut(0, 0, "abcd");
         },
         600, 300},
        {"a window set only after drawing starts", [](WmfWriter& w) { w.rectangle(0, 0, 4, 2).setWindowExt(100, 100); },
         60, 30},
        {"a metric mapping mode", [](WmfWriter& w) { w.setMapMode(wmf::MM_TWIPS).rectangle(0, 0, 1440, -720); },
         1440, 720},
        // The player is handed one NUL for a box filled without text: it
        // must not widen the picture.
        {"a box filled without text at the drawing's edge", [](WmfWriter& w) {
             // The empty text sits on the right edge on purpose: one stray character, 10 units
             // wide at this font height, would reach 110 and turn 1500 twips into 1650.
             w.selectObject(w.createFont(20, gdi::ANSI_CHARSET, "Arial")).rectangle(0, 0, 100, 50);
             w.extTextOut(100, 0, 0x0002 /* ETO_OPAQUE */, 0, 0, 100, 50, "");
         },
         1500, 750},
    };
    for (const auto& c : cases) {
        WmfWriter writer = WmfWriter::plain();
        c.build(writer);
        const auto size = wmfSizeTwips(writer.bytes());
        ASSERT_TRUE(size) << c.name;
        EXPECT_NEAR(size->width, c.width, 1e-9) << c.name;
        EXPECT_NEAR(size->height, c.height, 1e-9) << c.name;
        // Preparing adds a PATBLT over the frame, so the copy is measured again to show that the
        // addition does not count as part of the drawing. The two sizes are compared exactly,
        // without the tolerance used above.
        const auto prepared = prepareWmfForPlayer(writer.bytes());
        ASSERT_TRUE(prepared) << c.name;
        const auto preparedSize = wmfSizeTwips(prepared->bytes);
        ASSERT_TRUE(preparedSize) << c.name;
        EXPECT_EQ(preparedSize->width, size->width) << c.name << ": the player's copy keeps the size";
        EXPECT_EQ(preparedSize->height, size->height) << c.name;
    }
}

TEST(MetafileSize, emfIsFrameOrElseBoundsAtTheDevicesSize)
{
    // The frame counts by the difference of its sides: 2540 hundredths of a millimetre are one
    // inch, or 1440 twips. The bounds include both edges, so 0 to 99 is 100 pixels and 0 to -1 is
    // none. A device of zero millimetres gives pixels no size, which leaves nothing to fall back
    // on.
    const struct {
        const char* name;
        EmfWriter::Rect bounds, frame;
        EmfWriter::Size millimeters;
        std::optional<std::pair<double, double>> expected;
    } cases[] = {
        {"frame", {0, 0, 9, 9}, {0, 0, 2540, 1270}, {250, 250}, std::pair(1440.0, 720.0)},
        {"reversed frame", {0, 0, 9, 9}, {2540, 1270, 0, 0}, {250, 250}, std::pair(1440.0, 720.0)},
        // 100 × 50 pixels at 0.25 mm each.
        {"empty frame", {0, 0, 99, 49}, {0, 0, 0, 0}, {250, 250}, std::pair(25 / 25.4 * 1440, 12.5 / 25.4 * 1440)},
        {"empty frame, device without size", {0, 0, 99, 49}, {0, 0, 0, 0}, {0, 0}, std::nullopt},
        {"empty frame and empty bounds", {0, 0, -1, -1}, {0, 0, 0, 0}, {250, 250}, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto size = emfSizeTwips(EmfWriter(c.bounds, c.frame, {1000, 1000}, c.millimeters).bytes());
        ASSERT_EQ(size.has_value(), c.expected.has_value()) << c.name;
        if (size) {
            EXPECT_NEAR(size->width, c.expected->first, 1e-9) << c.name;
            EXPECT_NEAR(size->height, c.expected->second, 1e-9) << c.name;
        }
    }
    const Bytes emf = smallEmf().bytes();
    EXPECT_FALSE(emfSizeTwips(Bytes(emf.begin(), emf.begin() + 80))) << "header cut short";
    EXPECT_TRUE(metafileSizeTwips(emf));
    // Two hundred zero bytes are long enough for either kind of header, so it is the content that
    // rules them out.
    EXPECT_FALSE(metafileSizeTwips(Bytes(200, 0)));
}

// --- EMF sanitizer ----------------------------------------------------------

TEST(EmfSanitizer, wellFormedPictureComesThroughUnchanged)
{
    const Bytes emf = emfWithRecords();
    // Checked first, so that a fault in the writer is not mistaken for one in sanitizeEmf. The
    // comparison after it is byte for byte and covers the header's sizes and counts too.
    ASSERT_TRUE(isWellFormedEmf(emf));
    EXPECT_EQ(sanitizeEmf(emf), emf);
}

TEST(EmfSanitizer, keepsWholeConsistentRecordsAndEndsWithEof)
{
    using namespace emf;
    const Bytes original = emfWithRecords();
    // The offsets come from the undamaged picture. Each case changes a fresh copy with the same
    // layout, so they still point at the right records there.
    const std::size_t rectangle = emfRecordOffset(original, EMR_RECTANGLE);
    const std::size_t bitmap = emfRecordOffset(original, EMR_STRETCHDIBITS);
    const std::size_t eof = emfRecordOffset(original, EMR_EOF);
    const std::vector<uint32_t> all = emfRecordTypes(original);
    // The two lists show the two outcomes. A record whose size cannot be trusted ends the walk,
    // and an end record is put after what came before it; a record with a sound size but bad
    // contents is left out alone, and the walk goes on to the ellipse.
    const std::vector<uint32_t> beforeRectangle = {EMR_HEADER, EMR_CREATEBRUSHINDIRECT, EMR_SELECTOBJECT, EMR_EOF};
    const std::vector<uint32_t> withoutBitmap = {EMR_HEADER, EMR_CREATEBRUSHINDIRECT, EMR_SELECTOBJECT,
                                                 EMR_RECTANGLE, EMR_ELLIPSE, EMR_EOF};

    const struct {
        const char* name;
        // In the bitmap record, offset 48 holds where the bitmap's header starts, 56 where its
        // bits start and 60 their length; the header itself is at 80, with its height at +8 and
        // its compression at +16. Values such as 0xFFFFFFF0 are close to 2^32, so a check that
        // adds offset and length in 32 bits would wrap round and accept them.
        std::function<void(Bytes&)> damage;
        std::vector<uint32_t> expected;
    } cases[] = {
        {"cut inside a record", [&](Bytes& b) { b.resize(rectangle + 12); }, beforeRectangle},
        {"cut inside a record head", [&](Bytes& b) { b.resize(rectangle + 5); }, beforeRectangle},
        {"record size past the end", [&](Bytes& b) { setU32At(b, rectangle + 4, 0x7FFFFFF0); }, beforeRectangle},
        {"record size not a multiple of 4", [&](Bytes& b) { setU32At(b, rectangle + 4, 22); }, beforeRectangle},
        {"record size below its head", [&](Bytes& b) { setU32At(b, rectangle + 4, 4); }, beforeRectangle},
        // The box's last half then reads as a broken record head.
        {"record too short for its fields", [&](Bytes& b) { setU32At(b, rectangle + 4, 16); }, beforeRectangle},
        {"bitmap bits past the record", [&](Bytes& b) { setU32At(b, bitmap + 56, 0x1000); }, withoutBitmap},
        {"bitmap size past the record", [&](Bytes& b) { setU32At(b, bitmap + 60, 0xFFFFFFF0); }, withoutBitmap},
        {"bitmap header past the record", [&](Bytes& b) { setU32At(b, bitmap + 48, 0xFFFFFFFC); }, withoutBitmap},
        {"bitmap claims more rows than its bits", [&](Bytes& b) { setU32At(b, bitmap + 80 + 8, 3000); },
         withoutBitmap},
        {"bitmap compressed", [&](Bytes& b) { setU32At(b, bitmap + 80 + 16, 1); }, withoutBitmap},
        {"missing end record", [&](Bytes& b) { b.resize(eof); }, all},
        {"records after the end record", [&](Bytes& b) {
             const Bytes brushRecord(original.begin() + 108, original.begin() + 132);
             b.insert(b.end(), brushRecord.begin(), brushRecord.end());
         },
         all},
        {"second header", [&](Bytes& b) {
             // The copied header is whole and its size is true, so only its type and its place
             // after the first record can get it dropped.
             const Bytes header(original.begin(), original.begin() + 108);
             b.insert(b.begin() + std::ptrdiff_t(eof), header.begin(), header.end());
         },
         all},
    };
    for (const auto& c : cases) {
        Bytes damaged = original;
        c.damage(damaged);
        const auto sanitized = sanitizeEmf(damaged);
        ASSERT_TRUE(sanitized) << c.name;
        EXPECT_TRUE(isWellFormedEmf(*sanitized)) << c.name;
        EXPECT_EQ(emfRecordTypes(*sanitized), c.expected) << c.name;
        // The output has to satisfy the function's own rules: a second pass finds nothing left to
        // cut or correct.
        EXPECT_EQ(sanitizeEmf(*sanitized), sanitized) << c.name << ": sanitizing twice changes it";
    }
}

TEST(EmfSanitizer, clearsTheDescriptionAndRejectsAHeaderThatIsNotWhole)
{
    Bytes described = smallEmf().bytes();
    // The description claims 1000 characters starting at offset 100, far past the end of this
    // small file. The picture must survive with both fields zeroed, not be refused.
    setU32At(described, emf::HeaderDescriptionChars, 1000);
    setU32At(described, emf::HeaderDescriptionOffset, 100);
    const auto sanitized = sanitizeEmf(described);
    ASSERT_TRUE(sanitized);
    EXPECT_EQ(u32At(*sanitized, emf::HeaderDescriptionChars), 0u);
    EXPECT_EQ(u32At(*sanitized, emf::HeaderDescriptionOffset), 0u);

    const Bytes emf = smallEmf().bytes();
    Bytes headerPastEnd = emf;
    // Four more than the whole file keeps the size a multiple of 4, so it fails only for running
    // past the end.
    setU32At(headerPastEnd, 4, uint32_t(emf.size() + 4));
    Bytes headerTooShort = emf;
    // 84 is a multiple of 4 and lies inside the file, but the basic fields of an EMF header take
    // 88 bytes.
    setU32At(headerTooShort, 4, 84);
    EXPECT_FALSE(sanitizeEmf(Bytes(emf.begin(), emf.begin() + 100))) << "cut inside the header";
    EXPECT_FALSE(sanitizeEmf(headerPastEnd));
    EXPECT_FALSE(sanitizeEmf(headerTooShort));
    EXPECT_FALSE(sanitizeEmf(WmfWriter::plain().setWindowExt(1, 1).bytes()));
}

TEST(EmfSanitizer, dropsRecordsWhoseCountsRunPastThem)
{
    EmfWriter writer = smallEmf();
    writer.polygon({{0, 0}, {10, 0}, {10, 10}});
    writer.textOut(5, 5, u"abc");
    Bytes emf = writer.bytes();
    const std::size_t polygon = emfRecordOffset(emf, emf::EMR_POLYGON16);
    const std::size_t text = emfRecordOffset(emf, emf::EMR_EXTTEXTOUTW);
    // Three points of 4 bytes after the 28 bytes in front of them make a record of 40 bytes; a
    // count of four would need 44. The size fields of both records stay true, so each is dropped
    // singly and the walk still reaches the end record.
    setU32At(emf, polygon + 24, 4);    // four points in a record of three
    setU32At(emf, text + 44, 100000);  // characters far past the record
    EXPECT_EQ(emfRecordTypes(*sanitizeEmf(emf)), (std::vector<uint32_t>{emf::EMR_HEADER, emf::EMR_EOF}));
}

// --- WMF preparation --------------------------------------------------------

TEST(WmfPreparation, putsFrameMarkerBeforeTheFirstDrawing)
{
    using namespace wmf;
    WmfWriter writer = WmfWriter::plain();
    writer.setMapMode(MM_ANISOTROPIC).setWindowOrg(-50, 20).setWindowExt(200, -100);
    const uint16_t pen = writer.createPen(gdi::PS_SOLID, 1, 0);
    // The pen is made and selected before anything is drawn, so the expected list below also shows
    // that the marker goes directly before the rectangle, after the state and object records.
    writer.selectObject(pen).rectangle(0, 0, 10, 10).ellipse(0, 0, 5, 5);
    const auto prepared = prepareWmfForPlayer(writer.bytes());
    ASSERT_TRUE(prepared);
    EXPECT_TRUE(isWellFormedWmf(prepared->bytes));
    EXPECT_FALSE(prepared->truncated);
    EXPECT_EQ(wmfRecordFunctions(prepared->bytes),
              (std::vector<uint16_t>{META_SETMAPMODE, META_SETWINDOWORG, META_SETWINDOWEXT, META_CREATEPENINDIRECT,
                                     META_SELECTOBJECT, META_PATBLT, META_RECTANGLE, META_ELLIPSE, META_EOF}));
    // The marker: do-nothing ROP, then height, width, top, left; the
    // negative extent puts the frame's top at org + ext.
    const Bytes& b = prepared->bytes;
    const std::size_t marker = wmfRecordOffset(b, META_PATBLT);
    // Parameters follow the 6-byte head as 16-bit words. They are read as signed because the
    // frame's corner may be negative.
    const auto word = [&](std::size_t i) { return int16_t(b[marker + 6 + 2 * i] | (b[marker + 7 + 2 * i] << 8)); };
    // The raster operation is stored low word first. Going through uint16_t keeps a negative word
    // from spreading its sign over the upper half.
    EXPECT_EQ(uint16_t(word(0)) | (uint32_t(uint16_t(word(1))) << 16), RopDstCopy);
    EXPECT_EQ(word(2), 100);
    EXPECT_EQ(word(3), 200);
    // Origin 20 plus extent -100 is -80, the smaller y of the frame; the height above is the
    // extent without its sign.
    EXPECT_EQ(word(4), -80);
    EXPECT_EQ(word(5), -50);
}

TEST(WmfPreparation, mirrorsOnlyWhereThePlayerGetsTheMappingModeWrong)
{
    // MM_TEXT ignores extents but the player does not, so negative ones must be turned back on
    // both axes. With MM_LOMETRIC and positive extents only the y-up direction is lost. With
    // MM_HIMETRIC and y = -100 the two errors cancel out, and nothing is mirrored. The isotropic
    // and anisotropic modes really use the extents, so there the player is right.
    const struct {
        uint16_t mapMode;
        int16_t x, y;
        bool mirrorX, mirrorY;
    } cases[] = {
        {wmf::MM_TEXT, 100, 100, false, false},
        {wmf::MM_TEXT, -100, -100, true, true},
        {wmf::MM_LOMETRIC, 100, 100, false, true},
        {wmf::MM_HIMETRIC, 100, -100, false, false},
        {wmf::MM_TWIPS, -100, 100, true, true},
        {wmf::MM_ANISOTROPIC, -100, -100, false, false},
        {wmf::MM_ISOTROPIC, 100, 100, false, false},
    };
    for (const auto& c : cases) {
        const auto prepared = prepareWmfForPlayer(
            WmfWriter::plain().setMapMode(c.mapMode).setWindowExt(c.x, c.y).rectangle(0, 0, 1, 1).bytes());
        ASSERT_TRUE(prepared) << c.mapMode;
        EXPECT_EQ(prepared->mirrorX, c.mirrorX) << "mode " << c.mapMode << " ext " << c.x << "," << c.y;
        EXPECT_EQ(prepared->mirrorY, c.mirrorY) << "mode " << c.mapMode << " ext " << c.x << "," << c.y;
    }
}

TEST(WmfPreparation, cutsAtABrokenRecordAndRefusesWhatHasNoFrame)
{
    WmfWriter writer = WmfWriter::placeable(0, 0, 100, 100, 1440);
    writer.rectangle(0, 0, 10, 10).ellipse(10, 10, 20, 20);
    const Bytes whole = writer.bytes();
    // The end record takes 6 bytes, so dropping 10 also removes the last 4 of the ellipse's 14.
    const Bytes cut(whole.begin(), whole.end() - 10);  // inside the ellipse
    const auto prepared = prepareWmfForPlayer(cut);
    ASSERT_TRUE(prepared);
    EXPECT_TRUE(prepared->truncated);
    EXPECT_TRUE(isWellFormedWmf(prepared->bytes));
    EXPECT_EQ(wmfRecordFunctions(prepared->bytes),
              (std::vector<uint16_t>{wmf::META_PATBLT, wmf::META_RECTANGLE, wmf::META_EOF}));
    EXPECT_FALSE(isWellFormedWmf(cut));

    EXPECT_FALSE(prepareWmfForPlayer(WmfWriter::plain().setTextColor(0).bytes())) << "no window, nothing drawn";
    EXPECT_FALSE(prepareWmfForPlayer(WmfWriter::placeable(0, 0, 0, 10, 1440).bytes())) << "empty frame";
    // Thirty bytes hold the 22-byte placeable header and only 8 of the 18 bytes of the plain one.
    EXPECT_FALSE(prepareWmfForPlayer(Bytes(whole.begin(), whole.begin() + 30))) << "header cut short";
}

// --- render size ------------------------------------------------------------

TEST(RenderSize, roundsToPixelsAndRefusesWhatIsTooLarge)
{
    // A side is twips / 15 × ratio: 1500 at 1.25 gives 125, and 15 gives 1.25, rounded to 1. 8192
    // × 8192 pixels of 4 bytes are exactly 256 MiB and still allowed; one more row is not.
    const struct {
        const char* name;
        TwipsSize size;
        double twipsPerPixel, devicePixelRatio;
        std::optional<std::pair<int, int>> expected;
    } cases[] = {
        {"96 dpi", {1440, 720}, 15, 1, std::pair(96, 48)},
        {"device pixel ratio 2", {1440, 720}, 15, 2, std::pair(192, 96)},
        {"ratio 1.25 rounds", {1500, 15}, 15, 1.25, std::pair(125, 1)},
        {"below a pixel stays one", {1, 1}, 15, 1, std::pair(1, 1)},
        {"widest side allowed", {32767 * 15.0, 15}, 15, 1, std::pair(32767, 1)},
        {"side too long", {32768 * 15.0, 15}, 15, 1, std::nullopt},
        {"exactly the byte limit", {8192 * 15.0, 8192 * 15.0}, 15, 1, std::pair(8192, 8192)},
        {"over the byte limit", {8192 * 15.0, 8193 * 15.0}, 15, 1, std::nullopt},
        {"no scale", {1440, 1440}, 0, 1, std::nullopt},
        {"scale not a number", {1440, 1440}, std::nan(""), 1, std::nullopt},
        {"infinite size", {INFINITY, 1440}, 15, 1, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto pixels = renderPixelSize(c.size, c.twipsPerPixel, c.twipsPerPixel, c.devicePixelRatio);
        ASSERT_EQ(pixels.has_value(), c.expected.has_value()) << c.name;
        if (pixels) {
            EXPECT_EQ(pixels->width, c.expected->first) << c.name;
            EXPECT_EQ(pixels->height, c.expected->second) << c.name;
        }
    }
    EXPECT_FALSE(isSaneRenderSize(0, 10));
    // 32767 × 2048 × 4 is 268,427,264 bytes, 8192 below the limit, while another row adds 131,068.
    EXPECT_TRUE(isSaneRenderSize(32767, 2048));
    EXPECT_FALSE(isSaneRenderSize(32767, 2049));
}

// --- writers ----------------------------------------------------------------

TEST(MetafileWriters, newObjectsTakeTheLowestFreeSlot)
{
    WmfWriter wmfWriter = WmfWriter::plain();
    const uint16_t first = wmfWriter.createPen(gdi::PS_SOLID, 1, 0);
    const uint16_t second = wmfWriter.createBrush(gdi::BS_SOLID, 0);
    wmfWriter.deleteObject(first);
    EXPECT_EQ(wmfWriter.createBrush(gdi::BS_NULL, 0), first);
    // Slot first is taken again by now, so the next object goes after second.
    EXPECT_EQ(wmfWriter.createBrush(gdi::BS_NULL, 0), second + 1);
    // The object count is the 16-bit word at offset 10; the mask removes the field read along with
    // it. Four objects were created, but no more than three existed at once, and the table needs
    // only that many slots.
    EXPECT_EQ(u32At(wmfWriter.bytes(), 10) & 0xFFFF, 3u) << "object table size in the header";

    EmfWriter emfWriter = smallEmf();
    EXPECT_EQ(emfWriter.createPen(gdi::PS_SOLID, 1, 0), 1u);
    EXPECT_EQ(emfWriter.createBrush(gdi::BS_SOLID, 0), 2u);
    emfWriter.deleteObject(1);
    // A font takes the slot a pen has left: all kinds of object share one numbering, which starts
    // at 1 here.
    EXPECT_EQ(emfWriter.createFont(12, u"Arial"), 1u);
    EXPECT_TRUE(isWellFormedEmf(emfWriter.bytes()));
}
