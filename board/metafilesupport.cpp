#include "metafilesupport.h"

// Temporary until the metafile worker lands.


namespace MetafileSupport {
bool isMetafile(const QByteArray&) { return false; }
std::unique_ptr<MetafileWorker> startWorker(const QString&) { return std::make_unique<MetafileWorker>(); }
Decoded decode(MetafileWorker&, const QByteArray&, const TwipScale&, qreal)
{
    return Decoded{QImage(), 0, 0, QStringLiteral("不支援")};
}
}  // namespace MetafileSupport
