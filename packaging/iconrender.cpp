// Renders the scalable icon as a square PNG of the size an icon theme asks
// for, so that only the SVG is kept in the sources.
//
//   imagepos-iconrender ICON.svg SIZE OUT.png

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <cstdio>

int main(int argc, char* argv[])
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: imagepos-iconrender ICON.svg SIZE OUT.png\n");
        return 2;
    }
    QSvgRenderer renderer(QFile::decodeName(argv[1]));
    if (!renderer.isValid()) {
        std::fprintf(stderr, "imagepos-iconrender: cannot read %s\n", argv[1]);
        return 1;
    }
    bool isNumber = false;
    const int size = QString::fromLatin1(argv[2]).toInt(&isNumber);
    if (!isNumber || size < 1 || size > 4096) {
        std::fprintf(stderr, "imagepos-iconrender: bad size %s\n", argv[2]);
        return 2;
    }
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter);
    painter.end();
    if (!image.save(QFile::decodeName(argv[3]), "PNG")) {
        std::fprintf(stderr, "imagepos-iconrender: cannot write %s\n", argv[3]);
        return 1;
    }
    return 0;
}
