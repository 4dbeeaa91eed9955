#pragma once
// App-relative names: how the program keeps, stores and opens file names.
// A chosen file becomes its path relative to the application directory, and a
// stored name is opened against that directory, whatever the current folder.

#include <QString>

namespace AppNames {

// The directory that holds the program's executable, symbolic links resolved.
QString applicationDirectory();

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
