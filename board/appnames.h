#pragma once
// App-relative names: how the program keeps, stores and opens file names.
// A chosen file becomes its path relative to the application directory, and a
// stored name is opened against that directory, whatever the current folder.

#include <QString>

namespace AppNames {

// The directory that holds the program's executable, symbolic links resolved.
QString applicationDirectory();

// The board folder: where every file dialog starts and what stored names are
// relative to. It is the application directory whenever the program may
// write there (run from its build folder, or installed into a prefix of the
// user's own), so nothing changes for those. Installed read-only (a package
// under /usr) it is userFolder, made on first use with a copy of the
// samples (every file of appDir that isn't a program, sub-folders kept);
// names are then stored relative to it instead, and the copied sample
// position file opens as it is. An existing userFolder is taken as it is,
// so samples the user deleted don't come back. When userFolder can't be
// made, it stays the application directory.
QString boardDirectory(const QString& appDir, const QString& userFolder);
// The same with the answer to whether the program may write into appDir.
QString boardDirectory(const QString& appDir, const QString& userFolder, bool appDirWritable);

// userFolder for boardDirectory(): "imagepos" in the user's documents
// folder, which is XDG_DOCUMENTS_DIR when the environment sets it (an
// absolute path, or one starting with $HOME), else the one user-dirs.dirs
// names, else ~/Documents.
QString userBoardFolder();

// The name that opens fullPath from appDir: the bare file name for a file in
// appDir, "sub/a.gif" below it, "../pieces/a.gif" beside it. Empty when
// fullPath is empty.
QString toAppRelative(const QString& appDir, const QString& fullPath);

// The full path a stored name stands for. Names from Windows may use "\" as
// separator and differ in letter case from the file on disk: "\" is read as
// "/", and when the name doesn't exist as written, a file whose name differs
// only in case is taken (the first in sorted order, so the choice is stable).
// Returns the path as written when nothing matches, so errors name it.
// One name alone; a command that resolves many names keeps a NameResolver.
QString resolve(const QString& appDir, const QString& name);

}  // namespace AppNames
