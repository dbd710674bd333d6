// The backend client's JSON parser and writer beside nlohmann-json on the same bytes, and model
// property reads beside plain lookups in the same object's dictionary, each pair in the same run.
#include "backend/ModelFixtures.h"
#include "libbackend/base/QRNJSONParser.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <malloc.h>

#include <string>

using namespace ZORBEL;
using namespace ZORBEL::test;

namespace
{
// Both writers build a string of about 600 KB per call. glibc hands such blocks back to the kernel
// on free and faults the pages in again on the next call, so that the order in which the
// benchmarks run, not the writers, decided their times; keep freed memory in the process instead.
const bool s_keepFreedMemory = []
{
    mallopt(M_MMAP_THRESHOLD, 64 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    return true;
}();

// An inventory reply of 500 shows, about 600 KB.
const std::string& inventory()
{
    static const std::string s_text = []
    {
        std::string text = R"({"jsonrpc":"2.0","id":"qrn_1","result":{"kind":"test#listing","items":[)";
        for (int i = 0; i < 500; ++i)
        {
            std::string n = std::to_string(i);
            text += i ? "," : "";
            text += R"({"identifier":"show-)" + n + R"(","showName":"The Lighthouse Keeper, part )" + n +
                    R"(","showID":")" + std::to_string(9000000000000000000ull + static_cast<unsigned>(i)) +
                    R"(","rank":)" + n + R"(,"score":)" + std::to_string(i * 0.37) + R"(,"featured":)" +
                    (i % 3 ? "false" : "true") +
                    R"(,"releaseDate":"2015-06-30T12:34:56.789Z","description":")" + std::string(420, 'x') +
                    R"(","poster":{"url":"https://cdn.example.invalid/posters/)" + n +
                    R"(.jpg","width":"1024","height":1536},"asset_list":[)";
            for (int a = 0; a < 4; ++a)
            {
                text += a ? "," : "";
                text += R"({"url":"https://cdn.example.invalid/assets/)" + n + "/" + std::to_string(a) +
                        R"(.zip","width":)" + std::to_string(a * 512) +
                        R"(,"sha":"0123456789abcdef0123456789abcdef"})";
            }
            text += R"(],"tags":["drama","360","\u00e9t\u00e9"],"extra":null})";
        }
        return text + "]}}";
    }();
    return s_text;
}

void BM_ParseJsonValue(benchmark::State& state)
{
    const std::string& text = inventory();
    for (auto _ : state)
    {
        std::optional<JsonValue> value = QRNJSONParser::objectWithData(text, nullptr);
        benchmark::DoNotOptimize(value);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseJsonValue);

void BM_ParseNlohmannReference(benchmark::State& state)
{
    const std::string& text = inventory();
    for (auto _ : state)
    {
        nlohmann::json value = nlohmann::json::parse(text);
        benchmark::DoNotOptimize(value);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseNlohmannReference);

void BM_WriteJsonValue(benchmark::State& state)
{
    std::optional<JsonValue> value = QRNJSONParser::objectWithData(inventory(), nullptr);
    for (auto _ : state)
    {
        std::optional<std::string> text = QRNJSONParser::dataWithObject(&*value, false, nullptr);
        benchmark::DoNotOptimize(text);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * inventory().size()));
}
BENCHMARK(BM_WriteJsonValue);

void BM_WriteNlohmannReference(benchmark::State& state)
{
    nlohmann::json value = nlohmann::json::parse(inventory());
    for (auto _ : state)
    {
        std::string text = value.dump();
        benchmark::DoNotOptimize(text);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * inventory().size()));
}
BENCHMARK(BM_WriteNlohmannReference);

std::shared_ptr<TestShow> firstShow()
{
    std::optional<JsonValue> value = QRNJSONParser::objectWithData(inventory(), nullptr);
    JsonValue show = *value->asObject()->find("result")->asObject()->find("items")->asArray()->at(0);
    return QRNObject::objectWithJSON<TestShow>(show);
}

// A built child read again: the accessor's binding, then the child cache.
void BM_CachedPropertyRead(benchmark::State& state)
{
    auto show = firstShow();
    (void)show->poster();
    for (auto _ : state)
    {
        QRNValue poster = show->poster();
        benchmark::DoNotOptimize(poster);
    }
}
BENCHMARK(BM_CachedPropertyRead);

// The same key looked up in the object's own dictionary.
void BM_PlainLookupReference(benchmark::State& state)
{
    auto show = firstShow();
    for (auto _ : state)
    {
        const JsonValue* poster = show->JSON().asObject()->find("poster");
        JsonValue copy = *poster;
        benchmark::DoNotOptimize(copy);
    }
}
BENCHMARK(BM_PlainLookupReference);

// The first, converting read: a fresh object over the same JSON and its array of four assets built.
void BM_FirstConvertingRead(benchmark::State& state)
{
    auto show = firstShow();
    for (auto _ : state)
    {
        auto fresh = QRNObject::objectWithJSON<TestShow>(show->JSON());
        QRNValue assets = fresh->assets();
        benchmark::DoNotOptimize(assets);
    }
}
BENCHMARK(BM_FirstConvertingRead);

// A number read from text ("showID") each time: no cache for numbers.
void BM_NumberFromTextRead(benchmark::State& state)
{
    auto show = firstShow();
    for (auto _ : state)
    {
        QRNValue id = show->showID();
        benchmark::DoNotOptimize(id);
    }
}
BENCHMARK(BM_NumberFromTextRead);
} // namespace
