#pragma once
// The position file: one text line per record,
//   "name",left,top,width,height CR LF
// WritePosFile replaces the file safely (the old file survives any failure);
// ReadPosFile returns the records read before any problem and says where it
// stopped. Neither throws, neither shows anything.

#include "frontrecord.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

enum class PosFileProblem {
    None,
    CannotOpen,       // missing, not a regular file, no permission
    ReadFailed,       // an I/O error while reading
    BadLine,          // a line that isn't a record; line names it
    TooManyRecords,   // more lines than the board can hold; line is the first refused
    NameNotWritable,  // a name holding '"', CR or LF, or not UTF-8; recordIndex names it
    FolderMissing,    // the target's folder doesn't exist
    PermissionDenied, // the folder or file can't be written
    ReadOnly,         // the file exists and its own permission forbids writing it
    DiskFull,
    WriteFailed,      // any other failure while writing, syncing or renaming
};

struct PosFileResult {
    PosFileProblem problem = PosFileProblem::None;
    long line = 0;          // 1-based line of a read problem, 0 otherwise
    int recordIndex = -1;   // record of a NameNotWritable problem (or of a number that isn't finite)
    std::string detail;     // short English detail (system error text, what was expected)
    bool ok() const { return problem == PosFileProblem::None; }
};

struct ReadPosResult {
    std::vector<FrontRecord> records;  // the good records before the problem
    PosFileResult status;
};

// Reads at most maxRecords records; one more line gives TooManyRecords.
ReadPosResult ReadPosFile(const std::string& path, std::size_t maxRecords = 32767);
// ReadPosFile on a file's bytes already in memory.
ReadPosResult ReadPosText(std::string_view bytes, std::size_t maxRecords = 32767);
PosFileResult WritePosFile(const std::string& path, const std::vector<FrontRecord>& FrontPos);
// Whether a picture name can stand in a line of a position file: the line
// quotes it, so it can hold no double quote and no line break, and it must
// be UTF-8 to be read back as the same name.
bool IsWritablePicFile(const std::string& name);

// The text forms, exposed for tests, the fuzzer and the benchmark.
std::string FormatPosLine(const FrontRecord& record);       // without the CR LF
std::string FormatPosNumber(float value);                   // shortest round-trip form
