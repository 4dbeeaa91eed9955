#pragma once
// Loads the picture files the commands name: BMP/DIB, ICO, JPEG, GIF through
// Qt's image readers, WMF and EMF through a helper process. The type comes
// from the file's content, not its name. Each file is decoded once while it
// is unchanged on disk; every element that shows it shares the pixels.

#include "picture.h"
#include "twips.h"

#include <QDateTime>
#include <QHash>
#include <QString>
#include <memory>

class MetafileWorker;

struct PictureLoad {
    Picture picture;
    QString error;  // why the file gave no picture, for the user; empty on success
    bool ok() const { return error.isEmpty(); }
};

class PictureLoader {
public:
    PictureLoader(QString appDir, TwipScale scale, qreal devicePixelRatio, QString metafileWorkerPath);
    ~PictureLoader();

    // An app-relative name; the empty name gives the empty picture.
    PictureLoad load(const QString& name);

    // Inside a batch, a name met before is answered from memory without
    // looking at the disk again: an Open of thousands of records that name a
    // handful of files costs a handful of loads.
    class Batch {
    public:
        explicit Batch(PictureLoader& loader) : loader_(loader) { ++loader_.batchDepth_; }
        ~Batch();
        Batch(const Batch&) = delete;
        Batch& operator=(const Batch&) = delete;
    private:
        PictureLoader& loader_;
    };

    // Forgets decoded pictures that no element shows any more.
    void releaseUnused();

    int decodeCount() const { return decodes_; }
    const QString& applicationDirectory() const { return appDir_; }

    // Larger pictures are refused before they are decoded.
    static constexpr qint64 MaxPixels = 64LL * 1024 * 1024;
    static constexpr int MaxSide = 32767;

private:
    PictureLoad decodeFile(const QString& path);
    PictureLoad decodeRaster(const QByteArray& bytes);
    PictureLoad decodeMetafile(const QByteArray& bytes);

    struct CacheEntry {
        QDateTime modified;
        qint64 size = 0;
        PictureLoad result;
    };

    QString appDir_;
    TwipScale scale_;
    qreal devicePixelRatio_;
    QString workerPath_;
    std::unique_ptr<MetafileWorker> worker_;
    QHash<QString, CacheEntry> cache_;   // by resolved path
    QHash<QString, PictureLoad> batch_;  // by name as given, during a batch
    int batchDepth_ = 0;
    int decodes_ = 0;
};
