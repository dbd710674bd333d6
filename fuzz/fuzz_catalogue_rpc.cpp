// Request bodies through the catalogue server's JSON-RPC handler, in process, over a small
// catalogue. Every answer is JSON-RPC 2.0: one error or one result per answer, and the ids of the
// requests that carry one come back, none invented.

#include "FuzzSupport.h"

#include "catalogue/CatalogueServer.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <map>
#include <memory>

using Json = nlohmann::json;

namespace
{
// Made once in LLVMFuzzerInitialize and shared by every run, so each input meets the same one-show
// catalogue.
std::unique_ptr<ZORBEL::catalogue::CatalogueServer> s_server;

// An answer may carry a null id as well as a string or number one, e.g. the parse-error answer
// below.
bool isValidId(const Json& id)
{
    return id.is_string() || id.is_number() || id.is_null();
}

void checkAnswer(const Json& answer)
{
    FUZZ_CHECK(answer.is_object());
    FUZZ_CHECK(answer.value("jsonrpc", "") == "2.0");
    FUZZ_CHECK(answer.contains("id") && isValidId(answer["id"]));
    // Exactly one of the two members: both or neither fails.
    FUZZ_CHECK(answer.contains("result") != answer.contains("error"));
    if (answer.contains("error"))
    {
        FUZZ_CHECK(answer["error"]["code"].is_number_integer());
        FUZZ_CHECK(answer["error"]["message"].is_string());
    }
}
} // namespace

// Writes a catalogue with a single show to the scratch directory and aborts if the server cannot
// load it, so no run starts against an empty server.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    const std::string directory = ZORBEL::fuzz::scratchFile("catalogue");
    std::filesystem::create_directories(directory);
    const Json catalogue = {
        {"latestVersion", "1.0.0"},
        {"shows",
         {{{"showID", 1},
           {"showName", "demo"},
           {"releaseDate", "2026-12-01T00:00:00Z"},
           {"package", {{"file", "demo.zip"}, {"assetVersion", "1.0.0"}, {"sizeInBytes", 10}}},
           {"poster", "demo.png"}}}},
    };
    const std::string text = catalogue.dump();
    ZORBEL::fuzz::writeFile(directory + "/catalogue.json", text);
    ZORBEL::catalogue::ServerOptions options;
    options.catalogueDirectory = directory;
    s_server = std::make_unique<ZORBEL::catalogue::CatalogueServer>(options);
    std::string error;
    if (!s_server->loadCatalogue(error))
        std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string body(reinterpret_cast<const char*>(data), size);
    const std::string answerText = s_server->handleRpc(body);
    // Exceptions off: malformed JSON yields a discarded value instead of throwing.
    const Json request = Json::parse(body, nullptr, false);
    if (answerText.empty())
    {
        // Nothing to answer only for notifications.
        FUZZ_CHECK(!request.is_discarded());
        // A notification is an object without an id; a non-empty batch may be all notifications.
        FUZZ_CHECK((request.is_object() && !request.contains("id")) ||
                   (request.is_array() && !request.empty()));
        return 0;
    }
    const Json answer = Json::parse(answerText, nullptr, false);
    FUZZ_CHECK(!answer.is_discarded());
    // The ids the requests carry, counted, and those the answers carry.
    std::multimap<std::string, int> expected;
    // Only string and number ids are counted, keyed by their dumped text, so 1 and "1" stay
    // distinct.
    const auto note = [&](const Json& one)
    {
        if (one.is_object() && one.contains("id") && (one["id"].is_string() || one["id"].is_number()))
            expected.emplace(one["id"].dump(), 0);
    };
    if (request.is_discarded())
    {
        checkAnswer(answer);
        // -32700 is the JSON-RPC parse-error code.
        FUZZ_CHECK(answer["error"]["code"] == -32700);
        return 0;
    }
    // A single answer is wrapped so that the loop below treats both shapes alike.
    const Json answers = answer.is_array() ? answer : Json::array({answer});
    if (request.is_array() && !request.empty())
    {
        FUZZ_CHECK(answer.is_array());
        for (const Json& one : request)
            note(one);
    }
    else
    {
        note(request);
    }
    for (const Json& one : answers)
    {
        checkAnswer(one);
        // Null ids cannot be matched to any request and are left out.
        if (one["id"].is_null())
            continue;
        const auto found = expected.find(one["id"].dump());
        FUZZ_CHECK(found != expected.end());
        // One entry per answer: a request batch using id 7 twice needs two answers with id 7, and
        // a third would find nothing.
        expected.erase(found);
    }
    // Every request that carried an id was answered.
    FUZZ_CHECK(expected.empty());
    return 0;
}
