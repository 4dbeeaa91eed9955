// Position file speed on a full board (32767 records), next to a bare scan
// for line ends over the same bytes, the floor any reader stands on.

#include "posfile.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

std::vector<FrontRecord> FullBoard()
{
    const std::string names[] = {
        "knight.gif", "pawn.gif", "pic\\rook.bmp", "queen.jpg",
        "\xE9\xA6\xAC.gif", "\xE8\xBB\x8A.gif", "pieces\\\xE7\x82\xAE.wmf", "",
    };
    std::mt19937 random(7);
    std::uniform_int_distribution<int> twips(-200, 8000);
    std::vector<FrontRecord> records;
    for (int i = 0; i < 32767; ++i) {
        FrontRecord record;
        record.PicFile = names[i % 8];
        // Mostly whole pixels (15 twips each), as a drag leaves them; every
        // fourth record has fractional values from a scaled window.
        const bool fractional = i % 4 == 3;
        for (float* value : {&record.Left, &record.Top, &record.Width, &record.Height}) {
            *value = static_cast<float>(twips(random) * 15);
            if (fractional)
                *value /= 7.0f;
        }
        records.push_back(std::move(record));
    }
    return records;
}

const std::vector<FrontRecord>& Board()
{
    static const std::vector<FrontRecord> board = FullBoard();
    return board;
}

std::string BoardText()
{
    std::string text;
    for (const FrontRecord& record : Board())
        text += FormatPosLine(record) + "\r\n";
    return text;
}

const std::string& Text()
{
    static const std::string text = BoardText();
    return text;
}

// A file in folder that the benchmark removes at its end.
std::string TempPath(const char* folder)
{
    std::string pattern = std::string(folder) + "/posfile_bench.XXXXXX";
    const int fd = mkstemp(pattern.data());
    if (fd < 0)
        return {};
    close(fd);
    return pattern;
}

const std::string& DiskPath()
{
    static const std::string path = TempPath("/tmp");
    return path;
}

// tmpfs, where fsync costs nothing: what is left is the writer's own work.
const std::string& MemoryPath()
{
    static const std::string path = TempPath("/dev/shm");
    return path;
}

void BM_MemchrLineScan(benchmark::State& state)
{
    const std::string& text = Text();
    for (auto _ : state) {
        std::size_t lines = 0;
        const char* p = text.data();
        const char* const end = p + text.size();
        while (const void* found = std::memchr(p, '\n', static_cast<std::size_t>(end - p))) {
            ++lines;
            p = static_cast<const char*>(found) + 1;
        }
        benchmark::DoNotOptimize(lines);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_MemchrLineScan);

void BM_ReadPosText(benchmark::State& state)
{
    const std::string& text = Text();
    for (auto _ : state) {
        ReadPosResult result = ReadPosText(text);
        if (!result.status.ok() || result.records.size() != 32767)
            state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(result);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReadPosText);

void BM_ReadPosFile(benchmark::State& state)
{
    const std::string& path = DiskPath();
    if (!WritePosFile(path, Board()).ok())
        state.SkipWithError("write failed");
    for (auto _ : state) {
        ReadPosResult result = ReadPosFile(path);
        if (!result.status.ok() || result.records.size() != 32767)
            state.SkipWithError("read failed");
        benchmark::DoNotOptimize(result);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Text().size()));
}
BENCHMARK(BM_ReadPosFile);

void WriteBoard(benchmark::State& state, const std::string& path)
{
    if (path.empty()) {
        state.SkipWithError("no temporary file");
        return;
    }
    for (auto _ : state) {
        if (!WritePosFile(path, Board()).ok())
            state.SkipWithError("write failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Text().size()));
}

void BM_WritePosFileTmpfs(benchmark::State& state)
{
    WriteBoard(state, MemoryPath());
}
BENCHMARK(BM_WritePosFileTmpfs);

// The whole save with its fsync to a real disk, which sets most of this
// figure; real time, as the wait for the disk is no CPU time.
void BM_WritePosFileDisk(benchmark::State& state)
{
    WriteBoard(state, DiskPath());
}
BENCHMARK(BM_WritePosFileDisk)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    std::printf("full board: %zu records, %zu bytes\n", Board().size(), Text().size());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (const std::string* path : {&DiskPath(), &MemoryPath()})
        if (!path->empty())
            std::remove(path->c_str());
    return 0;
}
