#include "pictureloader.h"

#include "appnames.h"
#include "metafilecheck.h"
#include "metafileworker.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>

PictureLoader::PictureLoader(QString appDir, TwipScale scale, qreal devicePixelRatio,
                             QString metafileWorkerPath)
    : appDir_(std::move(appDir)),
      scale_(scale),
      devicePixelRatio_(devicePixelRatio),
      workerPath_(std::move(metafileWorkerPath))
{
}

PictureLoader::~PictureLoader() = default;

PictureLoader::Batch::~Batch()
{
    if (--loader_.batchDepth_ == 0)
        loader_.batch_.clear();
}

PictureLoad PictureLoader::load(const QString& name)
{
    if (name.isEmpty())
        return PictureLoad{};
    if (batchDepth_ > 0) {
        auto found = batch_.constFind(name);
        if (found != batch_.constEnd())
            return *found;
    }

    const QString path = AppNames::resolve(appDir_, name);
    const QFileInfo info(path);
    PictureLoad result;
    if (!info.exists()) {
        result.error = QStringLiteral("找不到檔案");
    } else if (!info.isFile()) {
        result.error = QStringLiteral("不是檔案");
    } else {
        const QDateTime modified = info.lastModified();
        const qint64 size = info.size();
        auto cached = cache_.constFind(path);
        if (cached != cache_.constEnd() && cached->modified == modified && cached->size == size) {
            result = cached->result;
        } else {
            result = decodeFile(path);
            cache_.insert(path, CacheEntry{modified, size, result});
        }
    }
    if (batchDepth_ > 0)
        batch_.insert(name, result);
    return result;
}

void PictureLoader::releaseUnused()
{
    for (auto it = cache_.begin(); it != cache_.end();) {
        // The cache itself holds one reference; no element holds another.
        if (it->result.picture.useCount() <= 1)
            it = cache_.erase(it);
        else
            ++it;
    }
}

PictureLoad PictureLoader::decodeFile(const QString& path)
{
    ++decodes_;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return PictureLoad{Picture(), QStringLiteral("無法讀取檔案（%1）").arg(file.errorString())};
    // Pictures worth showing are far smaller; this bounds what a wrong file
    // can make us read into memory.
    constexpr qint64 MaxFileBytes = 512LL * 1024 * 1024;
    if (file.size() > MaxFileBytes)
        return PictureLoad{Picture(), QStringLiteral("檔案過大")};
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return PictureLoad{Picture(), QStringLiteral("無法讀取檔案（%1）").arg(file.errorString())};
    if (bytes.isEmpty())
        return PictureLoad{Picture(), QStringLiteral("檔案是空的")};

    const auto* data = reinterpret_cast<const uint8_t*>(bytes.constData());
    if (sniffMetafile(std::span<const uint8_t>(data, size_t(bytes.size()))) != MetafileKind::NotMetafile)
        return decodeMetafile(bytes);
    return decodeRaster(bytes);
}

PictureLoad PictureLoader::decodeRaster(const QByteArray& bytes)
{
    QByteArray data = bytes;
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    if (reader.format().isEmpty())
        return PictureLoad{Picture(), QStringLiteral("不是可辨識的圖檔")};
    const QSize size = reader.size();
    if (size.isValid()
        && (size.width() > MaxSide || size.height() > MaxSide
            || qint64(size.width()) * size.height() > MaxPixels))
        return PictureLoad{Picture(), QStringLiteral("圖片過大（%1 × %2 像素）").arg(size.width()).arg(size.height())};

    QImage image;
    if (!reader.read(&image) || image.isNull())
        return PictureLoad{Picture(), QStringLiteral("圖檔內容損毀或無法解碼")};
    if (image.hasAlphaChannel())
        image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const float width = scale_.xToTwips(image.width());
    const float height = scale_.yToTwips(image.height());
    return PictureLoad{Picture(QPixmap::fromImage(std::move(image)), width, height), QString()};
}

PictureLoad PictureLoader::decodeMetafile(const QByteArray& bytes)
{
    // The helper starts with the first metafile and stays for the next.
    if (!worker_)
        worker_ = std::make_unique<MetafileWorker>(workerPath_);
    const MetafileDecodeResult decoded =
        worker_->decode(bytes, scale_.twipsPerPixelX(), scale_.twipsPerPixelY(), devicePixelRatio_);
    if (!decoded.ok)
        return PictureLoad{Picture(), decoded.error.isEmpty() ? QStringLiteral("向量檔無法解碼") : decoded.error};
    return PictureLoad{Picture(QPixmap::fromImage(decoded.image), float(decoded.widthTwips),
                               float(decoded.heightTwips)),
                       QString()};
}
