#pragma once
// The chess pieces of the samples: each a silhouette in a 48 x 48 box, one
// outline (with a hole for the bishop's slit), so that the raster and the
// metafile samples show the same shape.

#include <QColor>
#include <QImage>
#include <QPainterPath>
#include <QString>
#include <QList>

namespace ChessPieces {

inline constexpr int Side = 48;

enum class Kind { King, Queen, Rook, Bishop, Knight, Pawn };

struct Colours {
    QColor fill;
    QColor outline;
};

// "king", "queen", ... as the sample file names spell them.
QString kindName(Kind kind);
QList<Kind> allKinds();

// The outline of a piece in the 48 x 48 box; every piece stands on the same
// base, which fills y = 38 to 44 from x = 9 to 39.
QPainterPath silhouette(Kind kind);

Colours whiteColours();
Colours blackColours();

// The piece drawn at its own size on a transparent background, or on
// background when one is given (for formats without transparency).
QImage render(Kind kind, const Colours& colours, QColor background = Qt::transparent);

}  // namespace ChessPieces
