#pragma once
// Turns stored picture names into files, for one command: a name found as
// written costs one stat; a name from Windows ("\" separators, another letter
// case) or a missing one costs a lookup in an index of its folder, built the
// first time the command needs that folder and kept until the command ends.
// A name no system could open (a path over PATH_MAX, a part over NAME_MAX)
// is not found without asking the file system. The cost of a name grows
// with its length, never faster: names come from files anyone can write.

#include <QHash>
#include <QSet>
#include <QString>

#include <cstdint>
#include <vector>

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
    int foldersIndexed() const { return foldersIndexed_; }

    // What resolving has cost so far.
    struct Work {
        qint64 fileSystemCalls = 0;  // stat and opendir
        qint64 characters = 0;       // of the names and paths read, built or looked up,
                                     // a folder's listing aside
    };
    const Work& work() const { return work_; }

    // The fewest bytes a name on disk can take and still match this one
    // regardless of case ("K" the Kelvin sign matches "k", 3 bytes against
    // 1): when even that is over the system's limits, nothing can match.
    static qsizetype fewestBytes(QStringView name);

private:
    // A folder or file some name reached, known by its parent and its name on
    // disk: a step costs the length of its part, never that of the path
    // so far, and the path is spelled out only to ask the system about it.
    struct Place {
        QString name;              // on disk; "/" or "" for the tops
        int parent = -1;           // -1 for "/" and for the start of a relative path
        qsizetype bytes = 0;       // of the whole path, encoded
        bool keptUp = false;       // a ".." left in the path: nothing before it to undo
        QHash<QString, int> below; // places reached from here, by name on disk
        bool listed = false;
        QSet<QString> entries;                 // every entry as it is on disk
        QHash<QString, QString> byFoldedName;  // case-folded entry -> first entry in sorted order
    };
    int top(bool absolute);
    int child(int parent, const QString& name);
    int up(int from);
    QString pathOf(int at);
    Place& listed(int at);
    QString matchInFolder(int folder, const QString& entry);
    bool knownMissing(const QString& exact);
    bool statFile(const QString& path, ResolvedName& into);
    int walk(const QString& written);

    std::vector<Place> places_;
    int root_ = -1;
    int relativeStart_ = -1;
    int appDir_ = -1;
    QString appDirPath_;
    int foldersIndexed_ = 0;
    Work work_;
};
