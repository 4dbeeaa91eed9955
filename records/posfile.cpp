#include "posfile.h"

#include "safesave.h"
#include "textcodec.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <new>
#include <system_error>

namespace {

// Far beyond any real file (32767 lines of a few hundred bytes), yet small
// enough that a wrong file chosen by mistake can't exhaust memory.
constexpr off_t MaxFileSize = 256 * 1024 * 1024;

// Writes value at out, which has room for 16 characters; returns its end.
char* PutNumber(char* out, float value)
{
    // Twips are whole numbers almost always; the integer form is much faster
    // than the shortest float form and keeps 1000000 from becoming 1e+06.
    // -0 takes the float form, which keeps its sign.
    if (value == std::trunc(value) && std::fabs(value) < 1e9f && !(value == 0 && std::signbit(value)))
        return std::to_chars(out, out + 16, static_cast<long>(value)).ptr;
    // The longest shortest form, such as "-1.17549435e-38", has 15 characters.
    return std::to_chars(out, out + 16, value).ptr;
}

void AppendNumber(std::string& out, float value)
{
    char buffer[16];
    out.append(buffer, PutNumber(buffer, value));
}

// The numbers go through one buffer and one append; appending them piece by
// piece took longer than formatting them.
void AppendLine(std::string& out, const FrontRecord& record, bool withLineEnd)
{
    char buffer[4 * 17 + 2];
    char* end = buffer;
    for (float value : {record.Left, record.Top, record.Width, record.Height}) {
        *end++ = ',';
        end = PutNumber(end, value);
    }
    if (withLineEnd) {
        *end++ = '\r';
        *end++ = '\n';
    }
    out += '"';
    out += record.PicFile;
    out += '"';
    out.append(buffer, end);
}

// The reader must give back every name exactly, and the line form has no
// escapes: a name it couldn't give back is refused before anything is written.
const char* WhyNotWritable(const std::string& name)
{
    // A plain loop: find_first_of searches the set once per character.
    for (char c : name) {
        if (c == '"')
            return "holds a double quote";
        if (c == '\r' || c == '\n')
            return "holds a line break";
    }
    // A file that isn't UTF-8 is read as Big5, which would change the name.
    if (!IsValidUtf8(name))
        return "is not valid UTF-8";
    return nullptr;
}

PosFileResult Refusal(PosFileProblem problem, int index, const std::string& what)
{
    PosFileResult result;
    result.problem = problem;
    result.recordIndex = index;
    result.detail = "record " + std::to_string(index) + " " + what;
    return result;
}

ReadPosResult ReadFailure(PosFileProblem problem, std::string detail)
{
    ReadPosResult result;
    result.status.problem = problem;
    result.status.detail = std::move(detail);
    return result;
}

// Reads the whole file: the parser works on memory, and a position file is
// a few megabytes at most.
ReadPosResult ReadWholeFile(const std::string& path, std::string& bytes)
{
    // O_NONBLOCK keeps a FIFO without a writer from hanging the open; the
    // regular-file test below refuses it anyway.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return ReadFailure(PosFileProblem::CannotOpen, std::system_category().message(errno));
    // Closes on every return, the out-of-memory exception included.
    struct Closer {
        int fd;
        ~Closer() { close(fd); }
    } closer{fd};

    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return ReadFailure(PosFileProblem::CannotOpen, "not a regular file");
    if (st.st_size > MaxFileSize)
        return ReadFailure(PosFileProblem::ReadFailed, "the file is larger than 256 MiB");

    // One byte more than the size, so a file that grew meanwhile is noticed.
    bytes.resize(static_cast<std::size_t>(st.st_size) + 1);
    std::size_t used = 0;
    for (;;) {
        if (used == bytes.size()) {
            if (bytes.size() > static_cast<std::size_t>(MaxFileSize))
                return ReadFailure(PosFileProblem::ReadFailed, "the file is larger than 256 MiB");
            bytes.resize(bytes.size() * 2);
        }
        const ssize_t got = read(fd, bytes.data() + used, bytes.size() - used);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return ReadFailure(PosFileProblem::ReadFailed, std::system_category().message(errno));
        }
        if (got == 0)
            break;
        used += static_cast<std::size_t>(got);
    }
    bytes.resize(used);
    return {};
}

}  // namespace

std::string FormatPosNumber(float value)
{
    std::string text;
    AppendNumber(text, value);
    return text;
}

std::string FormatPosLine(const FrontRecord& record)
{
    std::string line;
    AppendLine(line, record, false);
    return line;
}

PosFileResult WritePosFile(const std::string& path, const std::vector<FrontRecord>& FrontPos)
{
    try {
        std::size_t size = 0;
        for (std::size_t i = 0; i < FrontPos.size(); ++i) {
            const FrontRecord& record = FrontPos[i];
            if (const char* why = WhyNotWritable(record.PicFile))
                return Refusal(PosFileProblem::NameNotWritable, static_cast<int>(i),
                               std::string("has a picture name that ") + why);
            for (float value : {record.Left, record.Top, record.Width, record.Height})
                if (!std::isfinite(value))
                    return Refusal(PosFileProblem::WriteFailed, static_cast<int>(i),
                                   "holds a number that is not finite");
            size += record.PicFile.size() + 64;
        }

        std::string text;
        text.reserve(size);
        for (const FrontRecord& record : FrontPos)
            AppendLine(text, record, true);
        return SaveFileSafely(path, text);
    } catch (const std::bad_alloc&) {
        PosFileResult result;
        result.problem = PosFileProblem::WriteFailed;
        result.detail = "out of memory";
        return result;
    } catch (...) {
        PosFileResult result;
        result.problem = PosFileProblem::WriteFailed;
        result.detail = "unexpected failure";
        return result;
    }
}

ReadPosResult ReadPosFile(const std::string& path, std::size_t maxRecords)
{
    try {
        std::string bytes;
        ReadPosResult opened = ReadWholeFile(path, bytes);
        if (!opened.status.ok())
            return opened;
        return ReadPosText(bytes, maxRecords);
    } catch (const std::bad_alloc&) {
        return ReadFailure(PosFileProblem::ReadFailed, "out of memory");
    } catch (...) {
        return ReadFailure(PosFileProblem::ReadFailed, "unexpected failure");
    }
}

bool IsWritablePicFile(const std::string& name)
{
    return WhyNotWritable(name) == nullptr;
}
