/*
 * Builds picture files as byte arrays in memory. The JPEG and the two palette BMPs are put
 * together field by field, with small helpers that append big-endian numbers for JPEG and
 * little-endian ones for BMP. The metafiles come from the project's writers, the other rasters
 * from Qt or, for GIF, through a temporary file. Each function works on local variables and
 * returns its result by value, so calls need no order.
 */
#include "hostilefixtures.h"

#include "emfwriter.h"
#include "gdiformat.h"
#include "gifwriter.h"
#include "wmfwriter.h"

#include <QBuffer>
#include <QFile>
#include <QImageWriter>
#include <QPainter>
#include <QTemporaryDir>

#include <string>

namespace HostileFixtures {

namespace {

void putU16be(QByteArray& out, int value)
{
    out.append(char((value >> 8) & 0xff));
    out.append(char(value & 0xff));
}

void putU16(QByteArray& out, quint32 value)
{
    out.append(char(value & 0xff));
    out.append(char((value >> 8) & 0xff));
}

void putU32(QByteArray& out, quint32 value)
{
    putU16(out, value & 0xffff);
    putU16(out, value >> 16);
}

// The length counts its own two bytes but not the marker: a 65-byte table is written with length
// 67. Being 16 bits wide, it limits the body to 65533 bytes.
void segment(QByteArray& out, int marker, const QByteArray& body)
{
    out.append(char(0xff));
    out.append(char(marker));
    putU16be(out, int(body.size()) + 2);
    out.append(body);
}

QByteArray fromVector(const std::vector<uint8_t>& bytes)
{
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
}

}  // namespace

// Writes the tables and one DC scan, then the same AC scan again and again. At side 2048 there are
// 65536 blocks, yet each added scan costs 18 bytes: 10 of header and 8 of data. The runs cover the
// picture exactly when side is a multiple of 1024.
QByteArray scanBombJpeg(int scans, int side)
{
    QByteArray out("\xff\xd8", 2);
    segment(out, 0xdb, QByteArray(1, '\0') + QByteArray(64, '\1'));  // every quantizer 1
    QByteArray frame;
    frame.append(char(8));
    putU16be(frame, side);
    putU16be(frame, side);
    frame.append("\x01\x01\x11\x00", 4);  // one component, 1x1, table 0
    segment(out, 0xc2, frame);  // progressive
    // DC: one code "0" for difference category 0. AC: "0" for EOB14 (a run
    // of 2^14 blocks and more), "10" for EOB.
    QByteArray dc("\x00", 1);
    dc.append(QByteArray("\x01", 1) + QByteArray(15, '\0'));
    dc.append('\0');
    segment(out, 0xc4, dc);
    QByteArray ac("\x10", 1);
    ac.append(QByteArray("\x01\x01", 2) + QByteArray(14, '\0'));
    ac.append("\xe0\x00", 2);
    segment(out, 0xc4, ac);

    const int blocks = (side / 8) * (side / 8);
    // DC scan: one 0 bit per block.
    segment(out, 0xda, QByteArray("\x01\x01\x00\x00\x00\x00", 6));
    out.append(QByteArray((blocks + 7) / 8, '\0'));
    // Each AC scan: runs of 16384 blocks, 15 bits each (0, then 14 zero
    // bits), padded with ones.
    const int runs = blocks / 16384;
    // At side 2048, 4 runs take 60 bits, so 8 bytes with 4 bits left over, and the last byte
    // becomes 0x0f. Padding fills at most 7 bits, so it can't make a 0xff, which JPEG data would
    // have to follow with a zero byte.
    QByteArray acData((runs * 15 + 7) / 8, '\0');
    const int usedBits = runs * 15;
    if (usedBits % 8)
        acData[acData.size() - 1] = char((1 << (8 - usedBits % 8)) - 1);
    for (int i = 0; i < scans; ++i) {
        segment(out, 0xda, QByteArray("\x01\x01\x00\x01\x01\x00", 6));
        out.append(acData);
    }
    out.append("\xff\xd9", 2);
    return out;
}

// The file is 64 bytes whatever the width and height: 62 of headers and palette, then the two-byte
// end code.
QByteArray rleBombBmp(int width, int height)
{
    const quint32 palette = 2 * 4;
    const quint32 data = 2;
    const quint32 offBits = 14 + 40 + palette;
    QByteArray out("BM", 2);
    putU32(out, offBits + data);
    putU32(out, 0);
    putU32(out, offBits);
    putU32(out, 40);
    putU32(out, quint32(width));
    putU32(out, quint32(height));
    putU16(out, 1);
    putU16(out, 8);
    putU32(out, 1);  // BI_RLE8
    putU32(out, data);
    putU32(out, 2835);
    putU32(out, 2835);
    putU32(out, 2);
    putU32(out, 0);
    putU32(out, 0x00ffffff);
    putU32(out, 0x000000ff);
    out.append("\x00\x01", 2);  // end of bitmap
    return out;
}

// Rows of 4 bytes need no padding, so the two rows take exactly 8 bytes and the file 70.
QByteArray shortPaletteBmp()
{
    // 4 by 2 pixels of 8 bits, two palette entries, pixels naming index 200.
    const quint32 offBits = 14 + 40 + 8;
    QByteArray out("BM", 2);
    putU32(out, offBits + 8);
    putU32(out, 0);
    putU32(out, offBits);
    putU32(out, 40);
    putU32(out, 4);
    putU32(out, 2);
    putU16(out, 1);
    putU16(out, 8);
    putU32(out, 0);  // BI_RGB
    putU32(out, 8);
    putU32(out, 2835);
    putU32(out, 2835);
    putU32(out, 2);
    putU32(out, 0);
    putU32(out, 0x00ffffff);
    putU32(out, 0x000000ff);
    out.append(QByteArray(8, char(200)));
    return out;
}

QByteArray encoded(const QImage& image, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

QByteArray progressiveJpeg(const QImage& image)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setProgressiveScanWrite(true);
    writer.write(image);
    return buffer.data();
}

QByteArray cutBmp(const QImage& image, int keptBytes)
{
    return encoded(image.convertToFormat(QImage::Format_RGB888), "BMP").left(keptBytes);
}

// The writer takes a path, so the picture goes through a temporary directory. It must be read back
// before the function returns, when the directory is removed.
QByteArray gif(const QImage& image)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("p.gif"));
    GifWriter::write(image, path);
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

QByteArray slowWmf(int ellipses)
{
    // 8000 units at 1440 an inch: about 5.5 inches, 533 pixels at 96 dpi,
    // drawn large by the test's scale.
    WmfWriter wmf = WmfWriter::placeable(0, 0, 8000, 8000, 1440);
    const uint16_t pen = wmf.createPen(0, 400, 0x000000ff);
    const uint16_t brush = wmf.createBrush(0, 0x0000ff00);
    wmf.selectObject(pen).selectObject(brush);
    // The moduli share no factor, so no two of the default 3000 ellipses are alike: number 50 has
    // corners (0, 13) and (7991, 7993). All stay within the 8000-unit frame and within 16 bits.
    for (int i = 0; i < ellipses; ++i)
        wmf.ellipse(int16_t(i % 50), int16_t(i % 37), int16_t(8000 - i % 41), int16_t(8000 - i % 43));
    return fromVector(wmf.bytes());
}

QByteArray injectingEmf(const QString& imagePath)
{
    EmfWriter emf({0, 0, 199, 199}, {0, 0, 5000, 5000});
    const uint32_t font = emf.createFont(20, u"DejaVu Sans");
    emf.selectObject(font);
    // The text ends the CDATA section, names the path both plainly and as a file URL, then opens a
    // new section for the converter to close, so the SVG stays well formed. The path goes in
    // unescaped: it should be absolute and hold no quote or ampersand.
    const QString markup = QStringLiteral(
                               "a]]></text><image x=\"0\" y=\"0\" width=\"200\" height=\"200\" "
                               "xlink:href=\"%1\"/><image x=\"0\" y=\"0\" width=\"200\" height=\"200\" "
                               "xlink:href=\"file://%1\"/><text><![CDATA[b")
                               .arg(imagePath);
    emf.textOut(10, 10, markup.toStdU16String());
    return fromVector(emf.bytes());
}

QByteArray smallWmf()
{
    WmfWriter wmf = WmfWriter::placeable(0, 0, 1440, 720, 1440);
    const uint16_t brush = wmf.createBrush(0, 0x000000ff);
    wmf.selectObject(brush).rectangle(0, 0, 720, 720);
    return fromVector(wmf.bytes());
}

QByteArray smallEmf()
{
    EmfWriter emf({0, 0, 99, 49}, {0, 0, 2540, 1270});
    const uint32_t brush = emf.createBrush(0, 0x00ff0000);
    emf.selectObject(brush).rectangle({0, 0, 49, 49});
    return fromVector(emf.bytes());
}

QByteArray filledEmf(int width, int height, quint32 colorRef)
{
    // The frame, in 0.01 mm, gives the size: 2540 of them make an inch.
    const int32_t right = int32_t(std::int64_t(width) * 2540 / 96);
    const int32_t bottom = int32_t(std::int64_t(height) * 2540 / 96);
    // Reference-device pixels of a quarter millimetre each.
    const int32_t deviceRight = right / 25, deviceBottom = bottom / 25;
    EmfWriter emf({0, 0, deviceRight, deviceBottom}, {0, 0, right, bottom});
    const uint32_t brush = emf.createBrush(0, colorRef);
    // Reaches past the bounds on every side, so that the outline of the default pen falls outside
    // and only the fill shows. For a width of 96 the bounds end at 101 and the rectangle runs from
    // -1 to 103.
    emf.selectObject(brush).rectangle({-1, -1, deviceRight + 2, deviceBottom + 2});
    return fromVector(emf.bytes());
}

// The image starts uninitialised, so the four rectangles must cover it all. With an odd size the
// right and bottom parts take the extra pixel: 5 splits into 2 and 3.
QImage quarters(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.fillRect(0, 0, width / 2, height / 2, QColor(200, 30, 30));
    painter.fillRect(width / 2, 0, width - width / 2, height / 2, QColor(30, 200, 30));
    painter.fillRect(0, height / 2, width / 2, height - height / 2, QColor(30, 30, 200));
    painter.fillRect(width / 2, height / 2, width - width / 2, height - height / 2, QColor(230, 230, 30));
    return image;
}

}  // namespace HostileFixtures
