// The audio engine's streaming and mixing beside references on the same input in the same run:
// an Ogg Vorbis file restocked and resampled through a data source against Tremor's ov_read
// alone, a WAVE file restocked one to one against reading its bytes with FileStream, and 128
// voices mixing one 512-frame block against OpenAL Soft rendering 128 looping stereo sources on
// a loopback device.
#include <benchmark/benchmark.h>

#include "audio/AudPlayer.h"
#include "audio/AudResource.h"
#include "audio/AudServices.h"
#include "audio/AudioDataSource.h"
#include "audio/AudioHooks.h"
#include "audio/AudioSystem.h"
#include "audio/BiquadBinauralFilter.h"
#include "core/FileStream.h"
#include "core/FileSystemLocator.h"
#include "core/JobQueue.h"
#include "core/LocalFileSystem.h"
#include "core/Uri.h"
#include "support/SoundFileWriter.h"
#include "support/TempDir.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <tremor/ivorbisfile.h>

#include <cfloat>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

using namespace ZORBEL;

namespace
{
// Frames per mix block. Stereo output buffers hold BLOCK * 2 interleaved i16 samples.
constexpr u32 BLOCK = 512;
// The mixer benchmarks and the OpenAL references share this voice count, so both sides render the
// same number of voices.
constexpr u32 VOICES = 128;

// The fixtures, made once in a temporary directory. The Ogg files come from the external
// sound-generator process, the two WAVE files are written here, and the HRTF file is the raw bytes
// of 1250 generated nodes.
struct Files
{
    test::TempDir dir;
    std::string ogg;
    std::string wave;
    std::string shortWave;
    std::string quad;
    std::string hrtf;

    Files()
    {
        // A local file system is added only when no default one is registered yet.
        if (!FileSystemLocator::getDefault())
            FileSystemLocator::addFileSystem(new LocalFileSystem());
        // The mix routines are set to linear rolloff before any benchmark builds a mixer or a
        // voice.
        initializeAudioMixRoutines(ROLLOFF_CURVE_LINEAR);
        // The sound writer encodes (libvorbis must not share this process with Tremor).
        const std::string command =
            std::string("\"") + ZORBEL_SOUNDGEN_BINARY + "\" --fixtures \"" + dir.path() + "\"";
        // A failing generator only prints a message. The Ogg paths are still assigned, and the
        // benchmarks that open them then find no file.
        if (std::system(command.c_str()) != 0)
            std::fprintf(stderr, "audio_bench: %s failed\n", command.c_str());
        ogg = dir.file("stereo44k.ogg");
        wave = dir.file("long.wav");
        test::TempDir::write(wave, test::makeWave(test::makeSamples(48000 * 10, 2), test::WaveShape()));
        shortWave = dir.file("short.wav");
        test::TempDir::write(shortWave, test::makeWave(test::makeSamples(48000, 2), test::WaveShape()));
        quad = dir.file("quad48k.ogg");
        hrtf = dir.file("set.hrtf");
        const std::vector<BiquadHRTFNode> nodes = hrtfNodes(1250);
        // Each node is written as sizeof(BiquadHRTFNode) raw bytes, one after another.
        // BM_MixerBlock loads this file as the listener's HRTF set.
        test::TempDir::write(hrtf, std::string(reinterpret_cast<const char*>(nodes.data()),
                                               nodes.size() * sizeof(BiquadHRTFNode)));
    }

    // A measured set's size: 1250 directions, six stable sections per ear.
    static std::vector<BiquadHRTFNode> hrtfNodes(u32 count)
    {
        // The seed is fixed at 5, so the same count always gives the same nodes. BM_NearestRecord
        // calls this again and gets the records that are in the file.
        std::mt19937 random(5);
        std::uniform_real_distribution<f32> unit(-1.0f, 1.0f);
        std::vector<BiquadHRTFNode> nodes(count);
        for (BiquadHRTFNode& node : nodes)
        {
            // Zeroing first means any field not set below stays zero.
            std::memset(&node, 0, sizeof(node));
            // Azimuth falls in -180 to 180 and elevation in -90 to 90, the same ranges
            // BM_NearestRecord draws its queries from.
            node.azimuth = 180.0f * unit(random);
            node.elevation = 90.0f * unit(random);
            node.itd = 0.6f * unit(random);
            for (BiquadCoefficients* ear : {&node.left, &node.right})
            {
                ear->gain = 0.8f;
                for (auto& section : ear->sections)
                {
                    // The first value of a section falls in [0.5, 0.9]. The rest stay within ±0.3,
                    // ±0.1, ±0.3 and ±0.2.
                    section[0] = 0.7f + 0.2f * unit(random);
                    section[1] = 0.3f * unit(random);
                    section[2] = 0.1f * unit(random);
                    section[3] = 0.3f * unit(random);
                    section[4] = 0.2f * unit(random);
                }
            }
        }
        return nodes;
    }
};

// Made at the first call, which every benchmark makes before its timed loop: the sound writer
// runs for seconds.
Files& files()
{
    // A function-local static, built on the first call and reused after that, so the generator
    // runs at most once per process.
    static Files s_files;
    return s_files;
}

Uri fileUri(const std::string& path)
{
    return Uri(("file:" + path).c_str());
}

// The mixer's side of streaming: the render thread takes every frame as it comes.
u64 streamWhole(AudServices& services, const std::string& path)
{
    // Returns 0 frames when attaching or creating the PCM source fails. Otherwise it counts every
    // frame the source delivers until it reports end of data.
    AudResource resource;
    resource.initialize(&services);
    if (resource.attachUri(1, fileUri(path), false, false) != MAUX_OK)
        return 0;
    std::unique_ptr<AudioDataSource> source = resource.getNewPcmSource();
    if (!source)
        return 0;
    source->preroll(true);
    u64 frames = 0;
    for (;;)
    {
        u32 available = 0;
        // Takes up to 4096 ready frames and releases them at once. When none are ready and the
        // stream has not ended, it yields so the restock can run.
        if (source->getDecoded(4096, available))
        {
            source->releaseDecoded(available);
            frames += available;
            continue;
        }
        if (source->getFlowStatus() == MAUX_END_OF_DATA)
            break;
        std::this_thread::yield();
    }
    return frames;
}

void BM_OggRestockResampled(benchmark::State& state)
{
    JobQueue queue("aud_stream", true);
    AudServices services(&queue);
    const std::string& path = files().ogg;
    u64 frames = 0;
    // Frames add up over all iterations and are reported as a rate. The benchmark uses real time,
    // since the loop spends time yielding while it waits for restocks.
    for (auto _ : state)
        frames += streamWhole(services, path);
    state.counters["frames/s"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_OggRestockResampled)->Unit(benchmark::kMillisecond)->UseRealTime();

size_t fileRead(void* ptr, size_t size, size_t count, void* file)
{
    return std::fread(ptr, size, count, static_cast<std::FILE*>(file));
}
int fileSeek(void* file, ogg_int64_t offset, int whence)
{
    return std::fseek(static_cast<std::FILE*>(file), static_cast<long>(offset), whence);
}
// Does not close the file. The benchmark closes it itself with fclose after ov_clear.
int fileClose(void*)
{
    return 0;
}
long fileTell(void* file)
{
    return std::ftell(static_cast<std::FILE*>(file));
}

// Reference: Tremor decoding the same file, nothing else.
void BM_OggReadReference(benchmark::State& state)
{
    const std::string& path = files().ogg;
    std::vector<char> buffer(16384);
    u64 frames = 0;
    for (auto _ : state)
    {
        std::FILE* file = std::fopen(path.c_str(), "rb");
        OggVorbis_File vf;
        // Opens with no bytes read ahead of time and stdio callbacks. Failing to open either the
        // file or the stream skips the benchmark.
        if (!file || ov_open_callbacks(file, &vf, nullptr, 0, {fileRead, fileSeek, fileClose, fileTell}) != 0)
        {
            state.SkipWithError("cannot open the Ogg file");
            break;
        }
        int bitstream = 0;
        long got;
        while ((got = ov_read(&vf, buffer.data(), static_cast<int>(buffer.size()), &bitstream)) > 0)
            frames += static_cast<u64>(got) / 4;
        ov_clear(&vf);
        std::fclose(file);
    }
    state.counters["frames/s"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_OggReadReference)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_WaveRestockOneToOne(benchmark::State& state)
{
    JobQueue queue("aud_stream", true);
    AudServices services(&queue);
    const std::string& path = files().wave;
    u64 frames = 0;
    for (auto _ : state)
        frames += streamWhole(services, path);
    state.counters["frames/s"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_WaveRestockOneToOne)->Unit(benchmark::kMillisecond)->UseRealTime();

// Reference: the same bytes read with FileStream in stock-sized pieces.
void BM_WaveFileStreamReference(benchmark::State& state)
{
    const std::string& path = files().wave;
    std::vector<char> buffer(16384);
    u64 frames = 0;
    for (auto _ : state)
    {
        FileStream stream;
        if (!stream.open(FileSystemLocator::getDefault(), path.c_str(), "rb"))
        {
            state.SkipWithError("cannot open the WAVE file");
            break;
        }
        // Skips 44 bytes of header, then counts the remaining bytes as 4-byte frames. The stream
        // is closed when it goes out of scope at the end of each iteration.
        stream.seek(44, FileSystem::ORIGIN_START);
        u32 got;
        while ((got = stream.read(buffer.data(), 1, static_cast<u32>(buffer.size()))) > 0)
            frames += got / 4;
    }
    state.counters["frames/s"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_WaveFileStreamReference)->Unit(benchmark::kMillisecond)->UseRealTime();

// 128 stereo voices, volume and pan set without a ramp, one mixdown each per 512-frame block.
// Argument 0: resources decoded at load; 1: streamed from memory through "aud_stream".
void BM_Mix128Voices(benchmark::State& state)
{
    // Argument 1 selects streaming. attachUri's last flag is !streamed, so argument 0 decodes the
    // resource at load.
    const bool streamed = state.range(0) != 0;
    JobQueue queue("aud_stream", true);
    AudServices services(&queue);
    AudResource resource;
    resource.initialize(&services);
    if (resource.attachUri(1, fileUri(files().shortWave), true, !streamed) != MAUX_OK ||
        resource.finishLoad() != MAUX_OK)
    {
        state.SkipWithError("cannot load the WAVE file");
        return;
    }
    std::vector<std::unique_ptr<AudPlayer>> voices;
    for (u32 i = 0; i < VOICES; ++i)
    {
        auto voice = std::make_unique<AudPlayer>();
        voice->initialize(&services);
        // All 128 voices share the one resource, with ids 1 to 128.
        if (voice->attach(i + 1, &resource, 0, 0) != MAUX_OK)
        {
            state.SkipWithError("cannot attach a voice");
            return;
        }
        // Volumes rise from 0.5 to 0.5 + 0.003 x 127 = 0.881. Pan rises from 0 to 127/128.
        voice->setVolume(0.5f + 0.003f * static_cast<f32>(i), 0);
        voice->setPanPosition(static_cast<f32>(i) / VOICES, 0);
        voice->setLoopMode(true);
        voice->preroll(true);
        voice->setPlayState(MAUX_PLAYSTATE_PLAYING);
        voices.push_back(std::move(voice));
    }
    std::vector<i16> out(BLOCK * 2);
    for (auto _ : state)
    {
        // The block is zeroed before the 128 mixdowns, which all write into this same buffer.
        std::fill(out.begin(), out.end(), 0);
        for (auto& voice : voices)
            voice->mixdown(BLOCK, out.data());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
        if (streamed)
        {
            // Real time gives the restocks a whole block to run; the benchmark waits for them
            // outside the timing instead, so that no voice starves.
            state.PauseTiming();
            for (auto& voice : voices)
            {
                // Spins until each voice's source has no restock job pending, so the next timed
                // block starts with every voice stocked.
                while (voice->getSource()->isJobPending())
                    std::this_thread::yield();
            }
            state.ResumeTiming();
        }
    }
    // Voices are detached explicitly before they and the resource are destroyed.
    for (auto& voice : voices)
        voice->detach();
}
BENCHMARK(BM_Mix128Voices)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// An OpenAL Soft loopback device rendering 48 kHz 16-bit stereo, with or without its HRTF, and
// its current context; closed when it goes. valid() is false when the library has no loopback.
class OpenALLoopback
{
public:
    explicit OpenALLoopback(bool hrtf)
    {
        // Both extension functions are looked up by name. If either is missing, no device is
        // opened and valid() reports false.
        auto openLoopback = reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(
            alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
        m_render =
            reinterpret_cast<LPALCRENDERSAMPLESSOFT>(alcGetProcAddress(nullptr, "alcRenderSamplesSOFT"));
        m_device = openLoopback && m_render ? openLoopback(nullptr) : nullptr;
        if (!m_device)
            return;
        // A zero-terminated list: stereo, 16-bit, 48 kHz, HRTF as requested, no mono sources and
        // 128 stereo sources.
        const ALCint attributes[] = {ALC_FORMAT_CHANNELS_SOFT,
                                     ALC_STEREO_SOFT,
                                     ALC_FORMAT_TYPE_SOFT,
                                     ALC_SHORT_SOFT,
                                     ALC_FREQUENCY,
                                     48000,
                                     ALC_HRTF_SOFT,
                                     hrtf ? ALC_TRUE : ALC_FALSE,
                                     ALC_MONO_SOURCES,
                                     0,
                                     ALC_STEREO_SOURCES,
                                     static_cast<ALCint>(VOICES),
                                     0};
        m_context = alcCreateContext(m_device, attributes);
        // The context is made current, so the al* calls that follow in a benchmark apply to this
        // device.
        alcMakeContextCurrent(m_context);
    }
    ~OpenALLoopback()
    {
        // The context is released from being current before it is destroyed.
        alcMakeContextCurrent(nullptr);
        if (m_context)
            alcDestroyContext(m_context);
        if (m_device)
            alcCloseDevice(m_device);
    }
    OpenALLoopback(const OpenALLoopback&) = delete;
    OpenALLoopback& operator=(const OpenALLoopback&) = delete;

    bool valid() const { return m_context != nullptr; }
    bool hrtfEnabled() const
    {
        ALCint status = ALC_FALSE;
        // Asks the device whether HRTF actually ended up on, which can differ from what was
        // requested.
        alcGetIntegerv(m_device, ALC_HRTF_STATUS_SOFT, 1, &status);
        return status == ALC_HRTF_ENABLED_SOFT;
    }
    // Writes frames x 2 i16 samples, since the device renders 16-bit stereo.
    void render(i16* out, u32 frames) { m_render(m_device, out, static_cast<ALCsizei>(frames)); }

private:
    LPALCRENDERSAMPLESSOFT m_render = nullptr;
    ALCdevice* m_device = nullptr;
    ALCcontext* m_context = nullptr;
};

// Reference: OpenAL Soft on a loopback device, 48 kHz 16-bit stereo without HRTF, 128 looping
// stereo sources playing their channels directly, 512 frames per render.
void BM_OpenALLoopback128Sources(benchmark::State& state)
{
    OpenALLoopback openal(false);
    if (!openal.valid())
    {
        state.SkipWithError("no OpenAL loopback device");
        return;
    }
    const auto samples = test::makeSamples(48000, 2);
    ALuint buffer = 0;
    alGenBuffers(1, &buffer);
    // Size in bytes: two bytes per i16 sample.
    alBufferData(buffer, AL_FORMAT_STEREO16, samples.data(), static_cast<ALsizei>(samples.size() * 2), 48000);
    std::vector<ALuint> sources(VOICES);
    alGenSources(VOICES, sources.data());
    for (u32 i = 0; i < VOICES; ++i)
    {
        alSourcei(sources[i], AL_BUFFER, static_cast<ALint>(buffer));
        alSourcei(sources[i], AL_LOOPING, AL_TRUE);
        // Direct channels play each stereo source's channels without spatialising them.
        alSourcei(sources[i], AL_DIRECT_CHANNELS_SOFT, AL_TRUE);
        // Uses the same gain formula as the voices in BM_Mix128Voices.
        alSourcef(sources[i], AL_GAIN, 0.5f + 0.003f * static_cast<f32>(i));
        alSourcePlay(sources[i]);
    }
    // One error check covers all the setup. If it failed, the loop skips on its first pass and the
    // sources and buffer are still deleted.
    const bool ok = alGetError() == AL_NO_ERROR;
    std::vector<i16> out(BLOCK * 2);
    for (auto _ : state)
    {
        if (!ok)
        {
            state.SkipWithError("OpenAL refused the sources");
            break;
        }
        openal.render(out.data(), BLOCK);
        benchmark::DoNotOptimize(out.data());
    }
    alDeleteSources(VOICES, sources.data());
    alDeleteBuffers(1, &buffer);
}
BENCHMARK(BM_OpenALLoopback128Sources)->Unit(benchmark::kMicrosecond);

// The mixer on the headless driver: 120 stereo voices panned into the output and 8 four-channel
// voices each routed to an ambisonic emitter of its own, one 512-frame block per iteration.
// Argument: the number of four-channel voices and emitters (8 for the whole block, 1 with no
// stereo voice for one emitter alone).
void BM_MixerBlock(benchmark::State& state)
{
    // Argument 8 gives 120 stereo voices plus 8 four-channel voices. Argument 1 gives one
    // four-channel voice and no stereo voices.
    const u32 ambisonic = static_cast<u32>(state.range(0));
    const u32 stereo = ambisonic == 1 ? 0 : VOICES - ambisonic;
    // Clears the registered audio hooks before the mixer is built.
    AudioHooks::registered() = {};
    AudioSystem mixer;
    const AUDIOSYSTEMCONFIG config = {48000, 48000, 4, VOICES, 8, BLOCK, 0};
    if (mixer.allInitialize(&config) != MAUX_OK || mixer.setListenerHRTF(files().hrtf.c_str()) != MAUX_OK)
    {
        state.SkipWithError("no mixer");
        return;
    }
    u32 stereoResource = 0;
    u32 quadResource = 0;
    // Each resource must report load pending on reserve and then load successfully. Otherwise the
    // benchmark skips.
    if (mixer.reserveResource(fileUri(files().shortWave), 2, &stereoResource) != MAUX_LOAD_PENDING ||
        mixer.loadResource(stereoResource) != MAUX_OK ||
        mixer.reserveResource(fileUri(files().quad), 2, &quadResource) != MAUX_LOAD_PENDING ||
        mixer.loadResource(quadResource) != MAUX_OK)
    {
        state.SkipWithError("cannot load the sounds");
        return;
    }
    for (u32 i = 0; i < stereo + ambisonic; ++i)
    {
        u32 player = 0;
        // The first "stereo" players take the stereo resource, and the rest take the four-channel
        // one.
        if (mixer.getPlayer(i < stereo ? stereoResource : quadResource, 4, 0, &player) != MAUX_OK)
        {
            state.SkipWithError("no voice");
            return;
        }
        mixer.setPlayerLooping(player, true);
        mixer.setPlayerVolume(player, 0.3f);
        // i % 64 spreads the pan over 0 to 63/64 and repeats every 64 voices.
        mixer.setPlayerPanPosition(player, static_cast<f32>(i % 64) / 64.0f);
        if (i >= stereo)
        {
            u32 emitter = 0;
            // Each four-channel voice gets an ambisonic emitter of its own, rotated about the Y
            // axis by 0.3 x i radians. For example, i = 121 gives 36.3.
            mixer.getEmitter(EMITTERTYPE_AMBISONIC, &emitter);
            mixer.setEmitter3dPosition(emitter, Vector3(),
                                       Quaternion(Vector3(0.0f, 1.0f, 0.0f), Radian(0.3f * i)));
            if (mixer.setPlayerEmitter(player, emitter) != MAUX_OK)
            {
                state.SkipWithError("cannot route a voice");
                return;
            }
        }
        mixer.setPlayerState(player, MAUX_PLAYSTATE_PLAYING);
    }
    auto* driver = static_cast<HeadlessAudioDriver*>(mixer.getDriver());
    std::vector<i16> out(BLOCK * 2);
    // The first pull fills the driver's ring; from then on each pull mixes one block.
    driver->render(out.data(), BLOCK);
    for (auto _ : state)
    {
        driver->render(out.data(), BLOCK);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_MixerBlock)->Arg(8)->Arg(1)->Unit(benchmark::kMicrosecond);

// Reference: OpenAL Soft rendering through its HRTF (fails when HRTF is not on): 120 looping
// stereo sources played directly and 8 first-order B-format sources (argument 8), or one
// B-format source alone (argument 1), 512 frames per render.
void BM_OpenALHrtfBlock(benchmark::State& state)
{
    const u32 ambisonic = static_cast<u32>(state.range(0));
    const u32 stereo = ambisonic == 1 ? 0 : VOICES - ambisonic;
    OpenALLoopback openal(true);
    if (!openal.valid())
    {
        state.SkipWithError("no OpenAL loopback device");
        return;
    }
    if (!openal.hrtfEnabled())
    {
        state.SkipWithError("OpenAL Soft did not enable HRTF");
        return;
    }
    const auto stereoSamples = test::makeSamples(48000, 2);
    const auto quadSamples = test::makeSamples(48000, 4, 3);
    ALuint buffers[2] = {};
    alGenBuffers(2, buffers);
    alBufferData(buffers[0], AL_FORMAT_STEREO16, stereoSamples.data(),
                 static_cast<ALsizei>(stereoSamples.size() * 2), 48000);
    // The B-format enum is looked up by name at run time.
    alBufferData(buffers[1], alGetEnumValue("AL_FORMAT_BFORMAT3D_16"), quadSamples.data(),
                 static_cast<ALsizei>(quadSamples.size() * 2), 48000);
    std::vector<ALuint> sources(stereo + ambisonic);
    alGenSources(static_cast<ALsizei>(sources.size()), sources.data());
    for (u32 i = 0; i < sources.size(); ++i)
    {
        alSourcei(sources[i], AL_BUFFER, static_cast<ALint>(buffers[i < stereo ? 0 : 1]));
        alSourcei(sources[i], AL_LOOPING, AL_TRUE);
        // Only the stereo sources bypass spatialising. The B-format sources go through the HRTF.
        if (i < stereo)
            alSourcei(sources[i], AL_DIRECT_CHANNELS_SOFT, AL_TRUE);
        alSourcef(sources[i], AL_GAIN, 0.3f);
        alSourcePlay(sources[i]);
    }
    const bool ok = alGetError() == AL_NO_ERROR;
    std::vector<i16> out(BLOCK * 2);
    for (auto _ : state)
    {
        if (!ok)
        {
            state.SkipWithError("OpenAL refused the sources");
            break;
        }
        openal.render(out.data(), BLOCK);
        benchmark::DoNotOptimize(out.data());
    }
    alDeleteSources(static_cast<ALsizei>(sources.size()), sources.data());
    alDeleteBuffers(2, buffers);
}
BENCHMARK(BM_OpenALHrtfBlock)->Arg(8)->Arg(1)->Unit(benchmark::kMicrosecond);

// The nearest of 1250 records: through the kd-tree (argument 1) or a linear scan of the same
// records (argument 0); the tree's build time is reported.
void BM_NearestRecord(benchmark::State& state)
{
    const bool tree = state.range(0) != 0;
    // The same seed and count as the HRTF file, so the tree and the scan search the same records.
    const std::vector<BiquadHRTFNode> nodes = Files::hrtfNodes(1250);
    BiquadBinauralFilter filter(48000.0f);
    // The build is timed once around setHRTFDataset, outside the benchmark loop.
    const auto start = std::chrono::steady_clock::now();
    filter.setHRTFDataset(nodes.data(), static_cast<u32>(nodes.size()));
    const double buildMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    std::mt19937 random(9);
    std::uniform_real_distribution<f32> azimuth(-180.0f, 180.0f);
    std::uniform_real_distribution<f32> elevation(-90.0f, 90.0f);
    std::vector<std::pair<f32, f32>> queries(1024);
    for (auto& q : queries)
        q = {azimuth(random), elevation(random)};
    u32 i = 0;
    for (auto _ : state)
    {
        // i & 1023 cycles through the 1024 precomputed queries.
        const auto& q = queries[i++ & 1023];
        const BiquadHRTFNode* found = nullptr;
        if (tree)
        {
            found = filter.getNearestHRTFNode(q.first, q.second, nullptr);
        }
        else
        {
            // The scan compares squared differences in azimuth and elevation. The test is strict,
            // so on a tie the earlier node is kept.
            f32 best = FLT_MAX;
            for (const BiquadHRTFNode& node : nodes)
            {
                const f32 da = q.first - node.azimuth;
                const f32 de = q.second - node.elevation;
                if (da * da + de * de < best)
                {
                    best = da * da + de * de;
                    found = &node;
                }
            }
        }
        benchmark::DoNotOptimize(found);
    }
    // The build time is only reported in the tree case, where a tree was built.
    if (tree)
        state.counters["build ms"] = buildMs;
}
BENCHMARK(BM_NearestRecord)->Arg(1)->Arg(0)->Unit(benchmark::kNanosecond);
} // namespace
