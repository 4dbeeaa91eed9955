#pragma once
// Renders a Windows metafile (WMF or EMF) into an image of a given pixel
// size, the picture's frame filling the image. EMF records are played by
// our own player (emfplayer.h), WMF by libwmf's record player onto a
// drawing layer on QPainter. Neither is meant for hostile files: call
// this only inside the helper process (imagepos-decoder), never in
// the program itself. Needs a QGuiApplication for fonts.

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

#include <functional>

// Why a metafile gave no image; the helper turns it into its answer's cause
// and the window into words.
enum class MetafileProblem {
    None,
    NotMetafile,  // neither WMF nor EMF
    Damaged,      // the records can't be read or drawn as a picture
    TooLarge,     // the image asked for can't be allocated
    CannotDraw,   // the drawing itself failed
};

struct MetafileRenderResult {
    QImage image;  // ARGB32 premultiplied, transparent where nothing is drawn
    MetafileProblem problem = MetafileProblem::None;
    bool ok() const { return problem == MetafileProblem::None; }
};

// Where the picture is drawn: an image of the size given, ARGB32
// premultiplied, or a null image when there is no memory for it. The
// helper hands out the memory it shares with the program, so that a large
// drawing is drawn straight into it, never copied.
using MetafileCanvas = std::function<QImage(QSize)>;
QImage ownCanvas(QSize pixels);

MetafileRenderResult renderMetafile(const QByteArray& bytes, QSize pixels, const MetafileCanvas& canvas = ownCanvas);

// How many images of its pixel size drawing the metafile holds at once: 2
// for a picture whose raster operations are worked out on a page pair, 1
// for any other (and for bytes that are no metafile). A drawing's pixels
// are chosen so that all of them fit the limits.
int metafileWorkingImages(const QByteArray& bytes);

// The two paths, for the dispatcher above and for tests; both expect bytes
// of their own kind and a sane pixel size.
MetafileRenderResult renderEmf(const QByteArray& bytes, QSize pixels, const MetafileCanvas& canvas = ownCanvas);
MetafileRenderResult renderWmf(const QByteArray& bytes, QSize pixels, const MetafileCanvas& canvas = ownCanvas);
