#pragma once
// Turns stored picture names into files, for one command: a name found as
// written costs one stat; a name from Windows ("\" separators, another letter
// case) or a missing one costs a lookup in an index of its folder, built the
// first time the command needs that folder and kept until the command ends.

#include <QHash>
#include <QString>

#include <cstdint>

// What one stat of a file says, kept to tell an unchanged file from a
// changed one. The modification time is the raw time the file system keeps:
// no time-zone conversion, so no zone file is read per picture.
struct FileStamp {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t modifiedSeconds = 0;
    std::int64_t modifiedNanoseconds = 0;
    std::int64_t size = 0;
    bool operator==(const FileStamp&) const = default;
};

struct ResolvedName {
    QString path;         // the file's full path; the name as written when not found
    bool found = false;
    bool regularFile = false;
    FileStamp stamp;      // valid when found
};

class NameResolver {
public:
    explicit NameResolver(QString appDir);

    // An app-relative or absolute name; "." and ".." are taken as written.
    ResolvedName resolve(const QString& name);

    // Folders listed so far (each once, whatever the number of names).
    int foldersIndexed() const { return int(folders_.size()); }

private:
    struct Folder {
        bool listed = false;
        QHash<QString, QString> byFoldedName;  // case-folded entry -> first entry in sorted order
        QHash<QString, bool> entries;          // every entry as it is on disk
    };
    Folder& folder(const QString& path);
    QString matchInFolder(const QString& folderPath, const QString& entry);

    QString appDir_;
    QHash<QString, Folder> folders_;
};
