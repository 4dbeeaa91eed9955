// Writes the seeds of the metafile fuzzers with the project's own writers,
// so they follow the writers as features are added: EMF+ pictures of every
// record family, and plain EMF records of the newer paths (raster
// operations, glyph-number and Chinese text). Usage: metafileseeds DIR
// (whole EMF files) PLUSDIR (EMF+ record streams, for emfplus_fuzz).

#include "dibwriter.h"
#include "emfformat.h"
#include "emfplusformat.h"
#include "emfpluswriter.h"
#include "emfwriter.h"
#include "gdiformat.h"
#include "lebytes.h"

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

using Fill = EmfPlusWriter::Fill;

// The page of all the seeds: 100 by 50 device units on a frame of 25 by 12.5 mm, a quarter
// millimetre to the unit.
EmfWriter page() { return EmfWriter({0, 0, 99, 49}, {0, 0, 2500, 1250}); }

// Creates no directories: if the path can't be opened, the stream is already failed, the write
// does nothing and the result is false.
bool save(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(out);
}

// The records inside an EMF+ picture's comments, back to back: what
// emfplus_fuzz wraps in a picture of its own.
std::vector<uint8_t> plusRecords(const std::vector<uint8_t>& emf)
{
    std::vector<uint8_t> records;
    for (std::size_t at = 0; at + 8 <= emf.size();) {
        const uint32_t type = *lebytes::u32(emf, at), size = *lebytes::u32(emf, at + 4);
        // A size below 8 could not even hold the type and size fields, and zero would keep the
        // loop in place. The subtraction can't wrap, because the loop condition leaves at least 8
        // bytes.
        if (size < 8 || size > emf.size() - at)
            break;
        if (type == emf::EMR_COMMENT && size >= 16 && lebytes::u32(emf, at + 12) == emfplus::CommentSignature) {
            // This count starts at the signature, which is not copied: a count of 40 yields 36
            // bytes, from offset 16 to 52. The minimum keeps the copy inside the record.
            const uint32_t bytes = *lebytes::u32(emf, at + 8);
            records.insert(records.end(), emf.begin() + std::ptrdiff_t(at + 16),
                           emf.begin() + std::ptrdiff_t(at + 12 + std::min<std::size_t>(bytes, size - 12)));
        }
        at += size;
    }
    return records;
}

std::vector<uint8_t> plusShapes()
{
    EmfPlusWriter w(page());
    // The first argument is the number later records use to name the object, so each brush, pen,
    // path and region has to be written before it is drawn with.
    w.setAntiAlias(true).solidBrush(1, 0xFFFF0000).pen(2, 3, 0xFF0000FF, 0, 1).hatchBrush(3, 4, 0xFF000000, 0x80FFFFFF);
    w.linearGradientBrush(4, {0, 0, 100, 50}, 0xFFFF0000, 0xFF00FF00);
    w.fillRects(Fill::brush(1), {{5, 5, 20, 20}}).drawRects(2, {{30, 5, 20, 20}});
    w.fillEllipse(Fill::brush(3), {55, 5, 20, 20}).drawEllipse(2, {80, 5, 15, 15});
    w.fillPie(Fill::brush(4), {5, 25, 20, 20}, 30, 120).drawArc(2, {30, 25, 20, 20}, -45, 270);
    w.fillPolygon(Fill::color(0x8000FF00), {{55, 45}, {65, 25}, {75, 45}});
    w.drawLines(2, {{80, 25}, {95, 30}, {85, 45}}, true);
    w.drawCurve(2, {{0, 0}, {50, 40}, {100, 0}}, 0.7f).fillClosedCurve(Fill::brush(1), {{10, 10}, {20, 5}, {30, 20}}, 0.5f);
    w.drawBeziers(2, {{0, 50}, {30, 0}, {70, 0}, {100, 50}});
    w.path(5, {{10, 10}, {40, 10}, {40, 40}, {60, 10}, {90, 10}, {90, 40}}, {0, 1, 0x81, 0, 3, 0x83});
    w.fillPath(5, Fill::brush(4)).drawPath(5, 2);
    w.regionExcluding(6, {0, 0, 100, 50}, {20, 10, 60, 30}).fillRegion(6, Fill::color(0x400000FF));
    w.clear(0x00FFFFFF);
    return w.endOfFile().bytes();
}

std::vector<uint8_t> plusStateAndClip()
{
    EmfPlusWriter w(page());
    w.save(1).translateWorldTransform(10, 5).scaleWorldTransform(0.5f, 2, true).rotateWorldTransform(30);
    w.multiplyWorldTransform({1, 0.2f, 0, 1, 3, 4}, false).setPageTransform(emfplus::UnitMillimeter, 0.5f);
    // The second square lies wholly inside the first, so the exclusive-or cuts a hole in the clip,
    // from 10 to 20 both ways.
    w.setClipRect({0, 0, 40, 40}, emfplus::CombineReplace).setClipRect({10, 10, 10, 10}, emfplus::CombineXor);
    w.path(1, {{0, 0}, {50, 0}, {25, 40}}, {0, 1, 0x81}).setClipPath(1, emfplus::CombineIntersect);
    w.regionExcluding(2, {0, 0, 80, 40}, {5, 5, 5, 5}).setClipRegion(2, emfplus::CombineComplement);
    w.fillRects(Fill::color(0xFFFF0000), {{0, 0, 100, 100}}).restore(1);
    w.beginContainer({50, 0, 50, 50}, {0, 0, 100, 100}, 9).fillEllipse(Fill::color(0xFF00FF00), {0, 0, 100, 100});
    w.endContainer(9).resetClip().resetWorldTransform();
    // Lets the plain EMF records that follow take part in EMF+ playback; without it a player of
    // the EMF+ records would pass over them.
    w.getDc();
    EmfWriter& plain = w.emf();
    plain.setRop2(7).selectObject(plain.createPen(0, 2, gdi::colorRef(0, 0, 255))).moveTo(0, 0).lineTo(99, 49);
    return w.endOfFile().bytes();
}

std::vector<uint8_t> plusImagesAndText()
{
    EmfPlusWriter w(page());
    std::vector<uint32_t> pixels(64);
    for (std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = i % 3 == 0 ? 0xFFFF0000 : 0x8000FF00;
    // The 64 pixels take 256 bytes, more than the limit of 64, so the image is spread over several
    // object records. The higher limit then keeps the later objects in one piece.
    w.splitObjectsAt(64).pixelImage(1, 8, 8, pixels).splitObjectsAt(32000);
    // Three corners place the second copy: upper left, upper right and lower left. The fourth
    // follows from them, here (75, 45), so the image is drawn slanted.
    w.drawImage(1, {0, 0, 8, 8}, {5, 5, 30, 30}).drawImagePoints(1, {2, 2, 4, 4}, {{{40, 5}, {70, 10}, {45, 40}}});
    w.font(2, 12, emfplus::UnitPixel, emfplus::FontBold | emfplus::FontItalic, u"Times New Roman");
    w.stringFormat(3, emfplus::FormatNoWrap, emfplus::AlignCenter, emfplus::AlignFar);
    w.drawString(2, Fill::color(0xFF000000), 3, u"EMF+ 文字", {0, 0, 100, 50});
    w.font(4, 9, emfplus::UnitPoint, 0, u"新細明體");
    w.drawDriverString(4, Fill::color(0xFF0000FF), u"中文", {{10, 45}, {22, 45}});
    return w.endOfFile().bytes();
}

// Text under world transforms that stretch it far more one way than the
// other, and shear it: the glyphs are filled as outlines there.
std::vector<uint8_t> plusStretchedText()
{
    EmfPlusWriter w(page());
    w.font(1, 60, emfplus::UnitPixel, 0, u"Arial");
    // Stretches 32 times across and shrinks 32 times down: the start (-3.5, 400) lands at (-112,
    // 12.5), and a 60-pixel font is under 2 pixels high. The large coordinates below only make up
    // for the matrix.
    w.setWorldTransform({32, 0, 0, 1.0f / 32, 0, 0});
    w.drawString(1, Fill::color(0xFFFF0000), 0xFFFFFFFF, u"AgÁ", {-3.5f, 400, 0, 0});
    w.drawDriverString(1, Fill::color(0xFF0000FF), u"AA", {{-3.5f, 1200}, {-1, 1200}});
    w.setWorldTransform({1.0f / 32, 0, 0, 32, 0, 0});
    w.drawString(1, Fill::color(0xFF008000), 0xFFFFFFFF, u"WW", {1500, 0, 0, 0});
    // Shear: x grows by 40 for each unit of y.
    w.setWorldTransform({1, 0, 40, 1, 0, 0});
    w.drawString(1, Fill::color(0xFF000000), 0xFFFFFFFF, u"Hi", {0, 0, 0, 0});
    return w.endOfFile().bytes();
}

// ExtTextOutW as a record of its own: glyph numbers with ETO_GLYPH_INDEX.
std::vector<uint8_t> textRecord(int32_t x, int32_t y, uint32_t options, const std::u16string& units)
{
    std::vector<uint8_t> p;
    for (const int32_t v : {0, 0, 99, 49, 1})
        lebytes::putU32(p, uint32_t(v));
    lebytes::putU32(p, 0x3F800000);  // scales 1.0
    lebytes::putU32(p, 0x3F800000);
    lebytes::putU32(p, uint32_t(x));
    lebytes::putU32(p, uint32_t(y));
    lebytes::putU32(p, uint32_t(units.size()));
    // Offsets count from the start of the record: 8 bytes of type and size, then 17 fields of 4
    // bytes, make 76.
    lebytes::putU32(p, 76);  // the string right after the fixed fields
    lebytes::putU32(p, options);
    for (const int32_t v : {0, 0, 99, 49})
        lebytes::putU32(p, uint32_t(v));
    // The advances start after the string, rounded up to 4 bytes. Three units take 6 bytes, padded
    // to 8, so the offset is 84; the zero bytes appended below must agree with it.
    lebytes::putU32(p, uint32_t(76 + (units.size() * 2 + 3) / 4 * 4));
    for (const char16_t c : units)
        lebytes::putU16(p, uint16_t(c));
    while (p.size() % 4 != 0)
        p.push_back(0);
    // One advance for each unit, as the count field above promises.
    for (std::size_t i = 0; i < units.size(); ++i)
        lebytes::putU32(p, 9);
    return p;
}

std::vector<uint8_t> plainRopsAndText()
{
    EmfWriter w = page();
    w.selectObject(w.createBrush(0, gdi::colorRef(0, 128, 255)));
    w.patBlt({0, 0, 50, 25}, 0x005A0049);  // PATINVERT
    for (const uint32_t mode : {2u, 7u, 10u, 15u}) {
        w.setRop2(mode);
        w.selectObject(w.createPen(0, 3, gdi::colorRef(255, 0, 0)));
        w.ellipse({int32_t(mode * 5), 5, int32_t(mode * 5 + 20), 40});
    }
    const Dib dib = makeDib24(2, 2, {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF});
    // All four go to the same rectangle, so each combines the bitmap with what the one before left
    // there.
    for (const uint32_t rop : {0x008800C6u, 0x00EE0086u, 0x00660046u, 0x00440328u})
        w.stretchDib(10, 10, 30, 20, dib, rop);
    w.selectObject(w.createFont(-16, u"新細明體", 400, 136));
    w.textOut(5, 30, u"中文字");
    w.selectObject(w.createFont(-16, u"DejaVu Sans", 400, 1));
    // The three units are glyph numbers, not characters, so what they draw depends on the font
    // selected just before.
    w.record(emf::EMR_EXTTEXTOUTW, textRecord(5, 10, 0x10 | 0x2, u"\x0024\x0048\x004F"));
    return w.bytes();
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s EMF-DIR EMFPLUS-RECORDS-DIR\n", argv[0]);
        return 2;
    }
    const std::string whole = argv[1], records = argv[2];
    bool ok = save(whole + "/plain_rops_text.emf", plainRopsAndText());
    const std::pair<const char*, std::vector<uint8_t>> plus[] = {
        {"emfplus_shapes", plusShapes()},
        {"emfplus_state_clip", plusStateAndClip()},
        {"emfplus_images_text", plusImagesAndText()},
        {"emfplus_stretched_text", plusStretchedText()},
    };
    for (const auto& [name, bytes] : plus) {
        // The save stands before "&& ok" so that it runs even after an earlier failure: one bad
        // path doesn't keep the other seeds from being written, but still makes the exit code 1.
        ok = save(whole + "/" + name + ".emf", bytes) && ok;
        ok = save(records + "/" + name + ".bin", plusRecords(bytes)) && ok;
    }
    return ok ? 0 : 1;
}
