#pragma once
// The picture loader's door to metafile decoding, which runs in a helper
// process because the metafile libraries are not safe against broken files.

#include "twips.h"

#include <QByteArray>
#include <QImage>
#include <QString>
#include <memory>

class MetafileWorker {};  // temporary

namespace MetafileSupport {

// WMF (placeable or plain) or EMF, by content.
bool isMetafile(const QByteArray& bytes);

std::unique_ptr<MetafileWorker> startWorker(const QString& workerPath);

struct Decoded {
    QImage image;
    float widthTwips = 0;
    float heightTwips = 0;
    QString error;  // empty on success
};
Decoded decode(MetafileWorker& worker, const QByteArray& bytes, const TwipScale& scale, qreal devicePixelRatio);

}  // namespace MetafileSupport
