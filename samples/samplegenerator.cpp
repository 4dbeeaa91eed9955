// Writes the sample files into the application folder: a chess board as the
// background, the pieces in every picture format the program reads, and a
// position file that sets some of them up on the board.
//
//   imagepos-samples APP_DIR

#include "chesspieces.h"
#include "gifwriter.h"
#ifdef IMAGEPOS_SAMPLE_METAFILES
#include "metafilepieces.h"
#endif

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <cstdio>

using ChessPieces::Kind;

namespace {

constexpr int Squares = 8;
constexpr int SquarePixels = 60;
constexpr int TwipsPerPixel = 15;
const QColor LightSquare(0xf0, 0xd9, 0xb5);
const QColor DarkSquare(0xb5, 0x88, 0x63);

bool isLight(int file, int row) { return (file + row) % 2 == 0; }

QImage board()
{
    QImage image(Squares * SquarePixels, Squares * SquarePixels, QImage::Format_RGB32);
    QPainter painter(&image);
    for (int row = 0; row < Squares; ++row)
        for (int file = 0; file < Squares; ++file)
            painter.fillRect(file * SquarePixels, row * SquarePixels, SquarePixels, SquarePixels,
                             isLight(file, row) ? LightSquare : DarkSquare);
    return image;
}

QString pieceName(bool white, Kind kind, const char* suffix)
{
    return QStringLiteral("pieces/%1-%2.%3")
        .arg(white ? QStringLiteral("white") : QStringLiteral("black"), ChessPieces::kindName(kind),
             QLatin1String(suffix));
}

ChessPieces::Colours colours(bool white)
{
    return white ? ChessPieces::whiteColours() : ChessPieces::blackColours();
}

struct Placement {
    QString picture;
    int file;  // 0 is the a-file, on the left
    int row;   // 0 is the top row (rank 8)
};

// The record of a piece centred on its square, in the position file's form.
QByteArray positionLine(const Placement& placement)
{
    const int inset = (SquarePixels - ChessPieces::Side) / 2;
    const int left = (placement.file * SquarePixels + inset) * TwipsPerPixel;
    const int top = (placement.row * SquarePixels + inset) * TwipsPerPixel;
    const int side = ChessPieces::Side * TwipsPerPixel;
    return QStringLiteral("\"%1\",%2,%3,%4,%5\r\n")
        .arg(placement.picture)
        .arg(left)
        .arg(top)
        .arg(side)
        .arg(side)
        .toUtf8();
}

// A game in the middle: pieces of every raster format the program shows.
// The h-file stays empty: the window shows the board from 8 pixels in, so
// the board's rightmost 8 pixels lie beyond the client area.
QList<Placement> samplePosition()
{
    return {
        {pieceName(false, Kind::King, "gif"), 6, 0},   {pieceName(false, Kind::Queen, "gif"), 3, 0},
        {pieceName(false, Kind::Bishop, "jpg"), 2, 0}, {pieceName(false, Kind::Rook, "gif"), 5, 0},
        {pieceName(false, Kind::Knight, "gif"), 2, 2}, {pieceName(false, Kind::Pawn, "gif"), 5, 1},
        {pieceName(false, Kind::Pawn, "gif"), 6, 1},   {pieceName(false, Kind::Pawn, "gif"), 0, 1},
        {pieceName(false, Kind::Pawn, "gif"), 4, 3},   {pieceName(true, Kind::King, "gif"), 6, 7},
        {pieceName(true, Kind::Queen, "gif"), 3, 7},   {pieceName(true, Kind::Rook, "gif"), 0, 7},
        {pieceName(true, Kind::Bishop, "gif"), 2, 4},  {pieceName(true, Kind::Knight, "ico"), 5, 5},
        {pieceName(true, Kind::Pawn, "gif"), 5, 6},    {pieceName(true, Kind::Pawn, "gif"), 6, 6},
        {pieceName(true, Kind::Pawn, "gif"), 0, 6},    {pieceName(true, Kind::Pawn, "gif"), 4, 4},
    };
}

class Writer {
public:
    explicit Writer(QDir dir) : dir_(std::move(dir)) {}

    void image(const QString& name, const QImage& image, int quality = -1, const char* format = nullptr)
    {
        check(name, image.save(dir_.filePath(name), format, quality));
    }
    void gif(const QString& name, const QImage& image) { check(name, GifWriter::write(image, dir_.filePath(name))); }
    void bytes(const QString& name, const QByteArray& bytes)
    {
        QFile file(dir_.filePath(name));
        check(name, file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.flush());
    }
    bool ok() const { return ok_; }

private:
    void check(const QString& name, bool written)
    {
        if (!written) {
            std::fprintf(stderr, "imagepos-samples: cannot write %s\n", qPrintable(dir_.filePath(name)));
            ok_ = false;
        }
    }

    QDir dir_;
    bool ok_ = true;
};

#ifdef IMAGEPOS_SAMPLE_METAFILES
QByteArray asBytes(const std::vector<uint8_t>& bytes)
{
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
}
#endif

}  // namespace

int main(int argc, char* argv[])
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: imagepos-samples APP_DIR\n");
        return 2;
    }
    QDir dir(QFile::decodeName(argv[1]));
    if (!dir.mkpath(QStringLiteral("pieces"))) {
        std::fprintf(stderr, "imagepos-samples: cannot create %s/pieces\n", argv[1]);
        return 1;
    }

    Writer write(dir);
    write.image(QStringLiteral("board.bmp"), board());
    for (const bool white : {true, false})
        for (const Kind kind : ChessPieces::allKinds())
            write.gif(pieceName(white, kind, "gif"), ChessPieces::render(kind, colours(white)));

    // The formats without transparency, or with another kind of it.
    write.image(pieceName(true, Kind::Knight, "ico"), ChessPieces::render(Kind::Knight, colours(true)));
    // On the colour of the light square it stands on in the sample position.
    write.image(pieceName(false, Kind::Bishop, "jpg"),
                ChessPieces::render(Kind::Bishop, colours(false), LightSquare).convertToFormat(QImage::Format_RGB32),
                95);
    // A DIB file is a BMP file under the other name Windows gives it.
    write.image(pieceName(true, Kind::Pawn, "dib"),
                ChessPieces::render(Kind::Pawn, colours(true), LightSquare).convertToFormat(QImage::Format_RGB32),
                -1, "BMP");
#ifdef IMAGEPOS_SAMPLE_METAFILES
    write.bytes(pieceName(true, Kind::Rook, "wmf"), asBytes(MetafilePieces::wmf(Kind::Rook, colours(true))));
    write.bytes(pieceName(false, Kind::Knight, "emf"), asBytes(MetafilePieces::emf(Kind::Knight, colours(false))));
#endif

    QByteArray position;
    for (const Placement& placement : samplePosition())
        position += positionLine(placement);
    write.bytes(QStringLiteral("sample.pos"), position);
    return write.ok() ? 0 : 1;
}
