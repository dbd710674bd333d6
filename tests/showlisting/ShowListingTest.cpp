// The show-listing API classes, the mapping of listings into show records, and the two backend
// calls against the catalogue server (and scripted servers for replies it cannot give) on 127.0.0.1.

#include "libbackend/base/QRNJSONParser.h"
#include "libcontent/hostfarm/showListingAPI/ShowListingBackendClient.h"
#include "rpc/RpcTestSupport.h"
#include "support/ClosedPort.h"

#include <cmath>
#include <utility>

using namespace ZORBEL;
using namespace ZORBEL::test;
using namespace std::chrono_literals;

namespace
{
// Builds a reply the way the client receives one: the Json is dumped to text, parsed, and turned
// into a typed value of the full show listing class.
QRNValue listingOf(const Json& result)
{
    const std::string text = result.dump();
    std::optional<JsonValue> json = QRNJSONParser::objectWithData(text, nullptr);
    return QRNObject::objectForJSON(*json, &QRNShowListingAPIFullShowListing::staticClass(), nullptr,
                                    nullptr);
}

// Collects the package texts into a std::vector, so one EXPECT_EQ can compare all of them at once.
std::vector<std::string> packagesOf(const glintway_show& show)
{
    std::vector<std::string> texts;
    for (u32 i = 0; i < show.packages.count(); ++i)
        texts.push_back(show.packages[i].text());
    return texts;
}

// What one call of either kind reported.
struct Heard
{
    // The number of times the callback fired; the tests expect exactly 1 for answered calls and 0
    // for cancelled or orphaned ones.
    int calls = 0;
    std::string version;
    std::vector<glintway_show> shows;
    endpoint_status status;
    // The thread the callback ran on, compared with the test's own thread to show that replies are
    // delivered on the main loop.
    std::thread::id thread;

    // A static function matching the client's callback signature; the void* user pointer carries
    // the Heard to fill in.
    static void onVersion(const String& version, const endpoint_status& status, void* user)
    {
        Heard* heard = static_cast<Heard*>(user);
        ++heard->calls;
        heard->version = version.c_str();
        heard->status = status;
        heard->thread = std::this_thread::get_id();
    }
    // The list is cleared first, so only the shows of the latest call are kept.
    static void onInventory(TArray<glintway_show>&& shows, const endpoint_status& status, void* user)
    {
        Heard* heard = static_cast<Heard*>(user);
        ++heard->calls;
        heard->shows.clear();
        for (u32 i = 0; i < shows.count(); ++i)
            heard->shows.push_back(shows[i]);
        heard->status = status;
        heard->thread = std::this_thread::get_id();
    }
    bool wait() const
    {
        // Spins the main run loop until the first callback arrives, with a one-hour limit; the
        // result is what the ASSERT_TRUE calls check.
        return RunLoop::main().runUntil([this] { return calls > 0; }, 1h);
    }
};

// A catalogue in the packaging tool's format, hand-edited for the odd rows.
struct CatalogueBackend : VirtualMainLoop
{
    TempDir dir;
    std::unique_ptr<catalogue::CatalogueServer> server;

    void SetUp() override
    {
        // Three shows are copied from one template with IDs 1, 2 and 8589934592 (2^33). The 2^33
        // ID and the flags value 5000000000 both need more than 32 bits.
        VirtualMainLoop::SetUp();
        std::filesystem::create_directories(dir.file("catalogue/files"));
        const Json show = {
            {"showName", "A"},
            {"releaseDate", "2015-06-30T12:34:56.789Z"},
            {"specialBitFlags", 5000000000LL},
            {"colorScheme", {{"accent", 1}, {"credits", 2}, {"highlight", 3}, {"primary", 4}, {"text", 5}}},
            {"package",
             {{"file", "a.zip"},
              {"assetVersion", "1.2.3"},
              {"sizeInBytes", 10},
              {"sizeInBytesUnpacked", 30}}},
            {"poster", "a.png"}};
        Json shows = Json::array();
        for (const auto& [id, name] :
             std::vector<std::pair<Json, const char*>>{{1, "A"}, {2, "B"}, {8589934592LL, "C"}})
        {
            Json one = show;
            one["showID"] = id;
            one["showName"] = name;
            shows.push_back(one);
        }
        TempDir::write(dir.file("catalogue/catalogue.json"),
                       Json({{"latestVersion", "2.1.0"}, {"shows", shows}}).dump());
        catalogue::ServerOptions options;
        options.catalogueDirectory = dir.file("catalogue");
        server = std::make_unique<catalogue::CatalogueServer>(options);
        std::string error;
        // A failing ASSERT here ends SetUp, so the test body does not run against a server that
        // never started.
        ASSERT_TRUE(server->start(error)) << error;
    }

    // The RPC route answers with this status, type and body instead of the catalogue.
    void answerRpcWith(int status, const char* contentType, const std::string& body)
    {
        catalogue::FaultRule rule;
        rule.status = status;
        rule.body = body;
        rule.contentType = contentType;
        // The rule replaces every later answer on the RPC route until another rule is set, so each
        // case in a loop sees its own answer.
        server->setFaultRule("/api/rpc", rule);
    }

    std::unique_ptr<ShowListingBackendClient> client()
    {
        ShowListingBackendConfig config;
        // allowInsecureQueries is needed because the catalogue server speaks plain http. The last
        // test shows that the flag is honoured only on a loopback host.
        config.baseURL = server->url() + "/";
        config.allowInsecureQueries = true;
        auto made = std::make_unique<ShowListingBackendClient>(config);
        // A kept-alive connection would hold the server's stop for seconds.
        made->service()->setAdditionalHTTPHeaders({{"Connection", "close"}});
        // Cookies are not stored, so no call carries state left over from an earlier one.
        made->service()->setCookieStorageMethod(kQRZHTTPFetcherCookieStorageMethodNone);
        return made;
    }
};
} // namespace

TEST(ShowListingAPI, ClassesBuildTheirArraysAndQueriesCarryTheirMethods)
{
    // The listing nests arrays of objects, an array of plain strings and a nested object. This
    // checks that each typed accessor yields values of the right class.
    const QRNValue listing =
        listingOf({{"showListings",
                    {{{"iosAssets", {{{"URI", "https://h/a"}}, {{"URI", "https://h/b"}}}},
                      {"pelluxAssets", {{{"assetVersion", "p"}}}},
                      {"bonusMaterialsURI", {{"assetURIs", {"https://h/1", "https://h/2"}}}},
                      {"colorScheme", {{"text", 9}}}}}},
                   {"lastiOSVersion", {{"version", "3.0"}}},
                   {"nextCheckBackDate", "2026-12-14T00:00:00Z"}});
    std::shared_ptr<QRNShowListingAPIFullShowListing> full =
        listing.objectAs<QRNShowListingAPIFullShowListing>();
    ASSERT_TRUE(full);
    EXPECT_EQ(full->lastiOSVersion().objectAs<QRNShowListingAPIIPAVersionString>()->version().asString(),
              "3.0");
    EXPECT_TRUE(full->nextCheckBackDate().dateTime());
    ASSERT_TRUE(full->showListings().array());
    std::shared_ptr<QRNShowListingAPIModelGlintwayShowV4> show =
        (*full->showListings().array())[0].objectAs<QRNShowListingAPIModelGlintwayShowV4>();
    ASSERT_TRUE(show);
    ASSERT_EQ(show->iosAssets().array()->size(), 2u);
    const QRNValue assets = show->iosAssets();
    for (const QRNValue& asset : *assets.array())
        EXPECT_TRUE(asset.objectAs<QRNShowListingAPIGWAsset>());
    EXPECT_EQ((*show->iosAssets().array())[1].objectAs<QRNShowListingAPIGWAsset>()->URI().asString(),
              "https://h/b");
    ASSERT_EQ(show->pelluxAssets().array()->size(), 1u);
    EXPECT_TRUE((*show->pelluxAssets().array())[0].objectAs<QRNShowListingAPIGWAsset>());
    std::shared_ptr<QRNShowListingAPIGWBonusAsset> bonus =
        show->bonusMaterialsURI().objectAs<QRNShowListingAPIGWBonusAsset>();
    ASSERT_TRUE(bonus && bonus->assetURIs().array());
    ASSERT_EQ(bonus->assetURIs().array()->size(), 2u);
    EXPECT_EQ((*bonus->assetURIs().array())[1].json().asString(), "https://h/2");
    EXPECT_EQ(show->colorScheme().objectAs<QRNShowListingAPIGWColorScheme>()->text().json().asInt64(), 9);

    struct Case
    {
        std::shared_ptr<QRNQueryShowListingAPI> query;
        const char* method;
        const QRNClass* result;
    };
    const Case cases[] = {
        {QRNQueryShowListingAPI::queryForGetPelluxVersion(), "showListingAPI.getPelluxVersion",
         &QRNShowListingAPIPelluxVersionString::staticClass()},
        {QRNQueryShowListingAPI::queryForGetFullInventoryWithPage(1), "showListingAPI.getFullInventory",
         &QRNShowListingAPIFullShowListing::staticClass()},
        {QRNQueryShowListingAPI::queryForGetInventoryHash(), "showListingAPI.getInventoryHash",
         &QRNShowListingAPIHashRepresentation::staticClass()},
        {QRNQueryShowListingAPI::queryForGetLatestIPAVersion(), "showListingAPI.getLatestIPAVersion",
         &QRNShowListingAPIIPAVersionString::staticClass()},
        {QRNQueryShowListingAPI::queryForGetNextQueryDate(), "showListingAPI.getNextQueryDate",
         &QRNShowListingAPIDateRet::staticClass()},
    };
    // Each query factory must name its RPC method and the class its result is parsed into.
    for (const Case& c : cases)
    {
        ASSERT_TRUE(c.query);
        EXPECT_EQ(c.query->methodName(), c.method);
        EXPECT_EQ(c.query->expectedObjectClass(), c.result);
        // Only the full inventory query is paged, so only its parameters object carries "page".
        const bool paged = std::string(c.method) == "showListingAPI.getFullInventory";
        EXPECT_EQ(c.query->parameters().isObject() && c.query->parameters().asObject()->contains("page"),
                  paged)
            << c.method;
    }
    EXPECT_EQ(cases[1].query->page(), 1);
    EXPECT_EQ(cases[1].query->parameters().asObject()->find("page")->asInt64(), 1);
}

TEST(ShowMapping, ListingsBecomeShowRecordsByTheMappingRules)
{
    const Json asset1 = {{"URI", "https://cdn/a1.zip"},
                         {"assetVersion", "1.0"},
                         {"sizeInBytes", 100},
                         {"sizeInBytesUnpacked", 300}};
    const Json asset2 = {{"URI", "https://cdn/a2.zip"},
                         {"assetVersion", "2.0"},
                         {"sizeInBytes", 200},
                         {"sizeInBytesUnpacked", 600}};
    const Json listing = {
        {"showListings",
         {{{"showID", 1},
           {"showName", "A"},
           {"releaseDate", "2015-06-30T12:34:56.789Z"},
           {"specialBitFlags", 5000000000LL},
           {"priceSet", {{"USD", 2.99}}},
           {"colorScheme", {{"accent", 1}, {"credits", 2}, {"highlight", 3}, {"primary", 4}, {"text", -1}}},
           {"iosAssets", {asset1, asset2}},
           {"posterImageURI", "https://cdn/a.png"},
           {"resumePosterURI", "file:///etc/passwd"},
           {"stringLocalizationURI", "http://cdn/strings"},
           {"bonusMaterialsURI", {{"assetURIs", {"https://cdn/bonus"}}}}},
          {{"showID", 8589934592LL},
           {"showName", "B"},
           {"releaseDate", "2015-06-30"},
           {"iosAssets",
            {{{"assetVersion", "9"}, {"sizeInBytes", -4}},
             {{"URI", "https://cdn/b.zip"}, {"sizeInBytes", -4}}}}},
          {{"showName", "no id"}},
          {{"showID", "x12"}, {"showName", "text id"}},
          {{"showID", -5}, {"showName", "C"}},
          {{"showID", "77"}}}}};
    TArray<glintway_show> shows;
    // Six listings go in and four come out: the one with no showID and the one with the
    // non-numeric "x12" are dropped, while the string "77" is accepted as an ID.
    ASSERT_TRUE(mapShowInventory(listingOf(listing), ShowMappingRules(), shows));
    ASSERT_EQ(shows.count(), 4u);
    // Reversed: the listing's last show first.
    EXPECT_EQ(shows[0].id.value, 77u);
    // −5 converted to an unsigned 64-bit value is 2^64 − 5.
    EXPECT_EQ(shows[1].id.value, 18446744073709551611ull); // -5 widened with its sign
    EXPECT_STREQ(shows[1].name.c_str(), "C");
    EXPECT_EQ(shows[2].id.value, 8589934592ull); // kept whole, not cut to 32 bits
    const glintway_show& a = shows[3];
    EXPECT_EQ(a.id.value, 1u);
    EXPECT_STREQ(a.name.c_str(), "A");
    // a.date exceeds b.date below by 2096.789 seconds, which is exactly 34 minutes 56.789 seconds
    // after noon.
    EXPECT_NEAR(a.date, 457360496.789, 1e-6);
    EXPECT_EQ(a.flags, 5000000000ull);
    // priceSet holds 2.99 USD, yet the mapped price is expected to stay 0.
    EXPECT_EQ(a.price, 0.0);
    EXPECT_EQ(a.style.accent, 1u);
    EXPECT_EQ(a.style.credits, 2u);
    EXPECT_EQ(a.style.highlight, 3u);
    EXPECT_EQ(a.style.primary, 4u);
    // A colour of −1 becomes 0xFFFFFFFF when taken as a 32-bit unsigned value.
    EXPECT_EQ(a.style.text, 0xFFFFFFFFu);
    EXPECT_EQ(packagesOf(a), (std::vector<std::string>{"https://cdn/a1.zip", "https://cdn/a2.zip"}));
    // Version and sizes belong to the package that is installed: the first.
    EXPECT_STREQ(a.version.c_str(), "1.0");
    // 300 is asset1's sizeInBytesUnpacked and 100 its sizeInBytes; asset2's values are ignored.
    EXPECT_EQ(a.size, 300u);
    EXPECT_EQ(a.downloadSize, 100u);
    EXPECT_STREQ(a.poster.text(), "https://cdn/a.png");
    EXPECT_FALSE(a.resumeBanner.isValid()); // file: is not fetched
    EXPECT_FALSE(a.strings.isValid());      // plain http off loopback
    // bonusMaterialsURI is given, yet no bonus items are expected.
    EXPECT_EQ(a.bonusItems.count(), 0u);

    const glintway_show& b = shows[2];
    EXPECT_DOUBLE_EQ(b.date, 457358400.0); // a date alone is noon UTC
    // The asset without a URI adds nothing; the package's own version and sizes (negative: 0).
    EXPECT_EQ(packagesOf(b), (std::vector<std::string>{"https://cdn/b.zip"}));
    // B's first asset has version "9" but no URI, so it is skipped. The remaining package has no
    // version, and its sizeInBytes of −4 becomes 0.
    EXPECT_STREQ(b.version.c_str(), "");
    EXPECT_EQ(b.downloadSize, 0u);
    // C has no assets, no colorScheme and no releaseDate, so all three stay zero.
    EXPECT_EQ(shows[1].packages.count(), 0u);
    EXPECT_EQ(shows[1].style.primary, 0u);
    EXPECT_EQ(shows[1].date, 0.0);

    // Plain http to loopback stays when the backend is on loopback.
    ShowMappingRules loopback;
    loopback.allowLoopbackHttp = true;
    const Json local = {{"showListings",
                         {{{"showID", 4},
                           {"posterImageURI", "http://127.0.0.1:9/p.png"},
                           {"resumePosterURI", "http://example.com/r.png"}}}}};
    ASSERT_TRUE(mapShowInventory(listingOf(local), loopback, shows));
    // The same shows array goes back with one entry where four were before, so the mapping
    // replaces the output rather than appending to it.
    ASSERT_EQ(shows.count(), 1u);
    EXPECT_STREQ(shows[0].poster.text(), "http://127.0.0.1:9/p.png");
    EXPECT_FALSE(shows[0].resumeBanner.isValid());
    ASSERT_TRUE(mapShowInventory(listingOf(local), ShowMappingRules(), shows));
    EXPECT_FALSE(shows[0].poster.isValid());

    // What is not a listing fails; an empty one succeeds with no shows.
    EXPECT_FALSE(mapShowInventory(listingOf({{"lastHash", {{"theHash", 1}}}}), ShowMappingRules(), shows));
    EXPECT_FALSE(mapShowInventory(listingOf({{"showListings", "none"}}), ShowMappingRules(), shows));
    EXPECT_FALSE(mapShowInventory(QRNValue(JsonValue(3)), ShowMappingRules(), shows));
    EXPECT_FALSE(mapShowInventory(QRNValue(), ShowMappingRules(), shows));
    EXPECT_TRUE(mapShowInventory(listingOf({{"showListings", Json::array()}}), ShowMappingRules(), shows));
    // The empty listing also leaves the output empty.
    EXPECT_EQ(shows.count(), 0u);
}

TEST(ShowMapping, URIsOfOneServerAreEachJudgedWhole)
{
    // One listing's URIs in a row, most on one server: each is kept exactly when the rules allow
    // its own whole text, whatever the URI before it was.
    const std::vector<std::string> texts = {
        "http://127.0.0.1:9/a.png",
        "http://127.0.0.1:9/a b.png",      // a blank in the path
        "http://127.0.0.1:9/q?x=1\x7f",    // a control character in the query
        "http://127.0.0.1:9/ok#frag ment", // after "#": not checked
        "http://127.0.0.1:9",              // no path
        "http://127.0.0.1:99999/a.png",    // no port
        "http://127.0.0.1:9/again.png",    // the server again after one refused
        "http://user@127.0.0.1:9/a.png",   // credentials
        "http://example.com/a.png",        // plain http off loopback
        "https://example.com/a.png",
        "HTTPS://example.com/b.png",
        "https://example.com/c d.png",
        "http://[::1]:9/v6.png",
        "http://localhost/l.png",
        "ftp://127.0.0.1/f.png",
        "https:/example.com/x.png",
        "https://",
    };
    Json listings = Json::array();
    for (std::size_t i = 0; i < texts.size(); ++i)
        listings.push_back(
            {{"showID", int(i)}, {"posterImageURI", texts[i]}, {"iosAssets", {{{"URI", texts[i]}}}}});
    for (const bool loopback : {false, true})
    {
        SCOPED_TRACE(loopback);
        ShowMappingRules rules;
        rules.allowLoopbackHttp = loopback;
        TArray<glintway_show> shows;
        ASSERT_TRUE(mapShowInventory(listingOf({{"showListings", listings}}), rules, shows));
        ASSERT_EQ(shows.count(), texts.size());
        int kept = 0;
        for (u32 i = 0; i < shows.count(); ++i)
        {
            const glintway_show& show = shows[i];
            // Shows come back reversed, so each one is matched to its text by ID rather than by
            // position.
            const std::string& text = texts[show.id.value];
            SCOPED_TRACE(text);
            // The rules' own isAllowedURI is the oracle, so the test checks that mapping judges
            // each URI the same way, whatever the URI before it was.
            const bool allowed = rules.isAllowedURI(text);
            EXPECT_EQ(show.poster.isValid(), allowed);
            EXPECT_EQ(show.packages.count(), allowed ? 1u : 0u);
            if (allowed)
            {
                EXPECT_STREQ(show.poster.text(), text.c_str());
                ++kept;
            }
        }
        // The table holds both kinds under either rule.
        EXPECT_GT(kept, 0);
        // Strictly between zero and the table's size, so under each rule some URIs are kept and
        // some refused.
        EXPECT_LT(kept, int(texts.size()));
    }
}

TEST(ShowMapping, AtMostTenThousandShowsAreMapped)
{
    Json listings = Json::array();
    for (int i = 0; i < 10005; ++i)
        listings.push_back({{"showID", i}});
    TArray<glintway_show> shows;
    // The 5 listings past the cap are dropped, leaving the first 10000 in listing order (IDs 0 to
    // 9999).
    ASSERT_TRUE(mapShowInventory(listingOf({{"showListings", listings}}), ShowMappingRules(), shows));
    ASSERT_EQ(shows.count(), 10000u);
    // After the reversal, ID 9999 comes first and ID 0 last.
    EXPECT_EQ(shows[0].id.value, 9999u);
    EXPECT_EQ(shows[9999].id.value, 0u);
}

TEST_F(CatalogueBackend, TheInventoryAndTheVersionArriveOnTheMainLoop)
{
    std::unique_ptr<ShowListingBackendClient> backend = client();
    Heard inventory;
    Heard version;
    // Both calls are issued before either wait, so both are in flight at once.
    backend->getRequiredAppVersion(&Heard::onVersion, &version);
    backend->getFullShowInventory(&Heard::onInventory, &inventory);
    ASSERT_TRUE(version.wait());
    ASSERT_TRUE(inventory.wait());
    EXPECT_EQ(version.calls, 1);
    EXPECT_EQ(version.version, "2.1.0");
    EXPECT_EQ(version.status.code, 0);
    EXPECT_EQ(inventory.calls, 1);
    EXPECT_EQ(inventory.status.code, 0);
    EXPECT_STREQ(inventory.status.message.c_str(), "");
    EXPECT_EQ(inventory.thread, std::this_thread::get_id());
    // Shows arrive reversed from the catalogue order A, B, C.
    ASSERT_EQ(inventory.shows.size(), 3u);
    EXPECT_STREQ(inventory.shows[0].name.c_str(), "C");
    EXPECT_EQ(inventory.shows[0].id.value, 8589934592ull);
    EXPECT_STREQ(inventory.shows[1].name.c_str(), "B");
    EXPECT_STREQ(inventory.shows[2].name.c_str(), "A");
    const glintway_show& a = inventory.shows[2];
    EXPECT_NEAR(a.date, 457360496.789, 1e-6);
    EXPECT_EQ(a.flags, 5000000000ull);
    EXPECT_STREQ(a.version.c_str(), "1.2.3");
    EXPECT_EQ(a.downloadSize, 10u);
    // The catalogue's relative file "a.zip" is expected as a full URL under the server's /files/
    // path.
    EXPECT_EQ(packagesOf(a), (std::vector<std::string>{server->url() + "/files/a.zip"}));
    EXPECT_EQ(std::string(a.poster.text()), server->url() + "/files/a.png");
    // No calls remain pending once both callbacks have fired.
    EXPECT_EQ(backend->pendingCalls(), 0u);

    // Both calls are in flight at once: the server may log them in either order.
    const std::vector<catalogue::LoggedRequest> log = server->requests();
    ASSERT_EQ(log.size(), 2u);
    Json first = parsed(log[0].body);
    Json second = parsed(log[1].body);
    if (first["method"] == "showListingAPI.getFullInventory")
        std::swap(first, second);
    EXPECT_EQ(first["method"], "showListingAPI.getLatestIPAVersion");
    // The version call carries no params, while the inventory call asks for page 1 with apiVersion
    // "v1".
    EXPECT_FALSE(first.contains("params"));
    EXPECT_EQ(second["method"], "showListingAPI.getFullInventory");
    EXPECT_EQ(second["apiVersion"], "v1");
    EXPECT_EQ(second["params"], Json({{"page", 1}}));
}

TEST_F(CatalogueBackend, FailuresGiveTheFixedMessageAndAnEmptyResult)
{
    struct Case
    {
        int status;
        const char* contentType;
        const char* body;
    };
    // A JSON-RPC error with its own code and message, a plain 404, and a 200 HTML page all count
    // as failures.
    const Case cases[] = {
        {500, "application/json", R"({"error":{"code":7,"message":"m"}})"},
        {404, "text/plain", "x"},
        {200, "text/html", "<html>captive portal</html>"},
    };
    std::unique_ptr<ShowListingBackendClient> backend = client();
    // One client serves every case, and the fault rule is swapped between them.
    for (const Case& c : cases)
    {
        answerRpcWith(c.status, c.contentType, c.body);
        Heard inventory;
        Heard version;
        backend->getFullShowInventory(&Heard::onInventory, &inventory);
        backend->getRequiredAppVersion(&Heard::onVersion, &version);
        ASSERT_TRUE(inventory.wait());
        ASSERT_TRUE(version.wait());
        EXPECT_EQ(inventory.status.code, -1) << c.body;
        // The server's own error code 7 and message "m" do not reach the caller; only the fixed
        // message and code −1 do.
        EXPECT_STREQ(inventory.status.message.c_str(), "Error retrieving show inventory from remote server");
        EXPECT_TRUE(inventory.shows.empty());
        EXPECT_EQ(version.status.code, -1) << c.body;
        EXPECT_STREQ(version.status.message.c_str(), "Error retrieving app version from remote server");
        EXPECT_EQ(version.version, "");
    }
}

// Only a call that nothing answered calls the catalogue unreachable; one answered badly says what
// came back, in the client's account and in the line it logs (the shell's log of a failed call).
TEST_F(CatalogueBackend, OnlyACallNothingAnsweredCallsTheCatalogueUnreachable)
{
    struct Case
    {
        const char* label;
        int status; // 0: the call goes to a port nothing listens on
        const char* contentType;
        std::string body;
        const char* cause;
    };
    const Case cases[] = {
        {"server error", 500, "text/plain", "down", "HTTP status 500"},
        {"not JSON", 200, "text/html", "<html>captive portal</html>",
         "the reply is not JSON-RPC (Content-Type \"text/html\")"},
        {"one byte over the reply limit", 200, "application/json",
         std::string(QRNService::MAX_REPLY_BYTES + 1, ' '), "the reply is larger than 16 MiB"},
        {"unreachable", 0, "", "", "onnect"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        // A fresh client per case, so lastFailure and the logged line belong to this case alone.
        std::unique_ptr<ShowListingBackendClient> backend = client();
        if (c.status == 0)
        {
            // The RPC URL points at a port with no listener, so the call gets no answer at all.
            backend->service()->setRpcURL("http://127.0.0.1:" + std::to_string(closedPort()) + "/api/rpc");
        }
        else
        {
            answerRpcWith(c.status, c.contentType, c.body);
        }
        Heard inventory;
        ::testing::internal::CaptureStderr();
        backend->getFullShowInventory(&Heard::onInventory, &inventory);
        const bool heard = inventory.wait();
        // Capture is ended before the ASSERT, so a failed wait cannot return with stderr still
        // captured.
        const std::string log = ::testing::internal::GetCapturedStderr();
        ASSERT_TRUE(heard);
        EXPECT_EQ(inventory.status.code, -1);
        EXPECT_EQ(backend->lastFailureAnswered(), c.status != 0);
        EXPECT_NE(backend->lastFailure().find(c.cause), std::string::npos) << backend->lastFailure();
        const std::string said =
            "show listing backend: the catalogue at " + *backend->service()->rpcURL() +
            (c.status != 0 ? " answered with no usable reply: " : " cannot be reached: ");
        EXPECT_NE(log.find(said + backend->lastFailure() + "\n"), std::string::npos) << log;
    }
}

TEST(ShowListingReplies, MissingResultsFailAndAnEmptyListingSucceeds)
{
    struct Case
    {
        const char* body;
        int inventoryCode;
        int versionCode;
    };
    const Case cases[] = {
        {R"({"id":"1","result":null})", -1, -1},
        {R"({"id":"1","result":"text"})", -1, -1},
        {R"({"id":"1","result":{"lastHash":{"theHash":1}}})", -1, 0},
        {"", -1, -1},
        {R"({"id":"1","result":{"showListings":[]}})", 0, 0},
    };
    std::mutex mutex;
    // The handler runs on the server's thread, so the case it answers with is read and swapped
    // under the mutex.
    const Case* current = nullptr;
    TestServer server;
    server.on("/api/rpc",
              [&](const httplib::Request&, httplib::Response& response)
              {
                  std::lock_guard<std::mutex> lock(mutex);
                  response.set_content(current->body, "application/json");
              });
    server.start();
    ShowListingBackendConfig config;
    // rpcURL is set directly here, instead of being derived from baseURL.
    config.rpcURL = server.url("/api/rpc");
    config.allowInsecureQueries = true;
    ShowListingBackendClient backend(config);
    for (const Case& c : cases)
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            current = &c;
        }
        Heard inventory;
        Heard version;
        backend.getFullShowInventory(&Heard::onInventory, &inventory);
        backend.getRequiredAppVersion(&Heard::onVersion, &version);
        // Both callbacks must arrive within 30 seconds before the codes are checked.
        ASSERT_TRUE(RunLoop::main().runUntil([&] { return inventory.calls && version.calls; }, 30s));
        EXPECT_EQ(inventory.status.code, c.inventoryCode) << c.body;
        EXPECT_TRUE(inventory.shows.empty());
        EXPECT_EQ(version.status.code, c.versionCode) << c.body;
    }
    // A null callback is allowed: the reply is converted and dropped.
    backend.getFullShowInventory(nullptr, nullptr);
    // pendingCalls reaching 0 shows that the call completed even though it has no callback.
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return backend.pendingCalls() == 0; }, 30s));
}

TEST_F(CatalogueBackend, CancelledCallsAndCallsOfADestroyedClientNeverAnswer)
{
    std::unique_ptr<ShowListingBackendClient> backend = client();
    Heard cancelled;
    Heard kept;
    Heard orphaned;
    const IShowListingBackend::CallId call = backend->getFullShowInventory(&Heard::onInventory, &cancelled);
    backend->getRequiredAppVersion(&Heard::onVersion, &kept);
    // Cancelling happens before the loop runs, so the reply, once it arrives, is not delivered.
    backend->cancel(call);
    ASSERT_TRUE(kept.wait());
    backend->getFullShowInventory(&Heard::onInventory, &orphaned);
    // The client is destroyed while its call is still in flight.
    backend.reset();
    // Running the loop for 100 ms gives any late reply a chance to arrive, so the zero counts
    // below mean something.
    RunLoop::main().runUntil([] { return false; }, 100ms);
    EXPECT_EQ(cancelled.calls, 0);
    EXPECT_EQ(orphaned.calls, 0);
    EXPECT_EQ(kept.calls, 1);

    // Nothing can be sent without an endpoint: the failure answers once, unless cancelled.
    ShowListingBackendClient unconfigured{ShowListingBackendConfig()};
    Heard failed;
    Heard dropped;
    unconfigured.getRequiredAppVersion(&Heard::onVersion, &failed);
    // The inventory call is cancelled straight away, so its failure is not delivered, while the
    // version call's failure is.
    unconfigured.cancel(unconfigured.getFullShowInventory(&Heard::onInventory, &dropped));
    RunLoop::main().runUntil([] { return false; }, 10ms);
    EXPECT_EQ(failed.calls, 1);
    EXPECT_EQ(failed.status.code, -1);
    EXPECT_EQ(dropped.calls, 0);
}

TEST_F(CatalogueBackend, TheRegisteredBackendIsMadeOnceAndReachedThroughTheHook)
{
    ShowListingBackendConfig config;
    config.baseURL = server->url();
    config.allowInsecureQueries = true;
    EXPECT_TRUE(registerShowListingBackend(config));
    ShowListingBackendConfig other;
    other.rpcURL = "https://elsewhere.invalid/api/rpc";
    // A second registration is refused, even with a different endpoint.
    EXPECT_FALSE(registerShowListingBackend(other));
    ASSERT_TRUE(ShowListingHooks::registered().isComplete());
    auto* registered = static_cast<ShowListingBackendClient*>(ShowListingHooks::registered().backend);
    // The RPC URL is derived from baseURL by appending "/api/rpc?prettyPrint=false".
    EXPECT_EQ(*registered->service()->rpcURL(), server->url() + "/api/rpc?prettyPrint=false");
    EXPECT_TRUE(registered->service()->isRetryEnabled());
    EXPECT_EQ(registered->service()->apiVersion(), "v1");
    // The header is added after registration, because this client was made by the register call
    // and not by client().
    registered->service()->setAdditionalHTTPHeaders({{"Connection", "close"}});
    Heard version;
    // The free function reaches the client through the registered hook.
    getRequiredAppVersion(&Heard::onVersion, &version);
    ASSERT_TRUE(version.wait());
    EXPECT_EQ(version.version, "2.1.0");

    // Insecure queries are honoured for a loopback host only.
    ShowListingBackendConfig remote;
    remote.baseURL = "http://example.com";
    remote.allowInsecureQueries = true;
    ShowListingBackendClient refused(remote);
    // The flag is turned off for a host that is not loopback, even though the config asked for it.
    EXPECT_FALSE(refused.service()->allowInsecureQueries());
    EXPECT_EQ(*refused.service()->rpcURL(), "http://example.com/api/rpc?prettyPrint=false");
}
