// Reading a 10 MB deflated zip member forward through ZipEntry, beside the floor it cannot beat:
// inflating the same member's compressed bytes straight with zlib, from memory.
#include "core/Types.h"
#include "core/ZipArchive.h"
#include "support/TempDir.h"
#include "support/ZipWriter.h"

#include <benchmark/benchmark.h>
#include <zip.h>
#include <zlib.h>

#include <string>
#include <vector>

using namespace ZORBEL;

namespace
{
// The member is 10 MiB of uncompressed bytes, and both benchmarks check that they read back
// exactly this many.
constexpr size_t MEMBER_SIZE = 10u * 1024u * 1024u;
const char* const MEMBER_NAME = "story/scene.bin";

// Model-like data: runs of repeated records with noise, so deflate packs it about 3:1.
std::string makeMember()
{
    std::string data(MEMBER_SIZE, '\0');
    u32 state = 0x2545F491u;
    // Each byte advances a xorshift state. Every fourth byte (i % 4 == 3) takes the state's low
    // byte as noise, and the rest cycle through the 17-character string; for example, i = 4 gives
    // 'e' and i = 3 gives noise.
    for (size_t i = 0; i < data.size(); ++i)
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        data[i] =
            (i % 4 == 3) ? static_cast<char>(state & 0xFF) : static_cast<char>("vertex normal uv "[i % 17]);
    }
    return data;
}

// One archive for the whole program, in a temporary directory removed at exit.
struct Fixture
{
    test::TempDir dir;
    std::string path;
    std::string original;
    std::vector<u8> compressed;
    bool ready = false;

    // Any failed step returns early and leaves ready false, which makes both benchmarks skip.
    Fixture()
    {
        if (!dir.isValid())
            return;
        path = dir.file("archive_000.zip");
        original = makeMember();
        if (!test::writeZip(path, {{MEMBER_NAME, original}}))
            return;

        // The member's raw deflate stream, for the zlib reference.
        int error = 0;
        zip_t* reader = zip_open(path.c_str(), ZIP_RDONLY, &error);
        if (!reader)
            return;
        zip_stat_t stat;
        zip_file_t* raw = nullptr;
        // ZIP_FL_COMPRESSED opens the member's stored bytes without inflating them. ready is set
        // only when the whole comp_size was read.
        if (zip_stat(reader, MEMBER_NAME, 0, &stat) == 0 &&
            (raw = zip_fopen(reader, MEMBER_NAME, ZIP_FL_COMPRESSED)))
        {
            compressed.resize(stat.comp_size);
            ready = zip_fread(raw, compressed.data(), compressed.size()) ==
                    static_cast<zip_int64_t>(compressed.size());
            zip_fclose(raw);
        }
        // The archive was opened read-only, so it is discarded rather than closed and written.
        zip_discard(reader);
    }
};

Fixture& fixture()
{
    // The fixture is built on the first call and shared by both benchmarks, so the archive is
    // written and read once for the whole program.
    static Fixture s_fixture;
    return s_fixture;
}

void BM_ZipEntryForwardRead(benchmark::State& state)
{
    Fixture& f = fixture();
    ZipArchive archive;
    // The archive is opened only when the fixture is ready, so entry stays null when either step
    // fails.
    ZipEntry* entry = f.ready && archive.open(f.path.c_str()) ? archive.getEntryByName(MEMBER_NAME) : nullptr;
    if (!entry)
    {
        state.SkipWithError("could not build or open the archive");
        return;
    }
    const u64 chunk = static_cast<u64>(state.range(0));
    std::vector<u8> buffer(chunk);
    for (auto _ : state)
    {
        // Reopening the entry each iteration starts the read at the member's beginning. The loop
        // below ends when read returns 0.
        entry->open();
        u64 total = 0;
        while (const u64 got = entry->read(buffer.data(), chunk))
            total += got;
        if (total != MEMBER_SIZE)
        {
            state.SkipWithError("short read");
            return;
        }
        benchmark::DoNotOptimize(buffer.data());
    }
    entry->close();
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(MEMBER_SIZE));
}

void BM_ZlibInflateReference(benchmark::State& state)
{
    Fixture& f = fixture();
    if (!f.ready)
    {
        state.SkipWithError("could not build the archive");
        return;
    }
    const size_t chunk = static_cast<size_t>(state.range(0));
    std::vector<u8> buffer(chunk);
    for (auto _ : state)
    {
        z_stream stream{};
        stream.next_in = f.compressed.data();
        stream.avail_in = static_cast<uInt>(f.compressed.size());
        // A negative window size selects raw deflate with no zlib header, which is the form a zip
        // member's data takes.
        if (inflateInit2(&stream, -MAX_WBITS) != Z_OK)
        {
            state.SkipWithError("inflateInit2 failed");
            return;
        }
        size_t total = 0;
        int status = Z_OK;
        // Each pass reuses the buffer and adds the bytes inflate wrote (chunk minus what is left
        // in avail_out). The loop stops on Z_STREAM_END or on any error.
        while (status == Z_OK)
        {
            stream.next_out = buffer.data();
            stream.avail_out = static_cast<uInt>(chunk);
            status = inflate(&stream, Z_NO_FLUSH);
            total += chunk - stream.avail_out;
        }
        inflateEnd(&stream);
        if (status != Z_STREAM_END || total != MEMBER_SIZE)
        {
            state.SkipWithError("inflate failed");
            return;
        }
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(MEMBER_SIZE));
}
} // namespace

// The argument is the read chunk size, so each path is timed with 4 KiB and 64 KiB buffers.
BENCHMARK(BM_ZipEntryForwardRead)->Arg(4096)->Arg(65536)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibInflateReference)->Arg(4096)->Arg(65536)->Unit(benchmark::kMillisecond);
