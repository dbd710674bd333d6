// The JSON-RPC service against the catalogue server and scripted servers on 127.0.0.1: the wire
// format read back from the server's request log, the error values, batches, pages, retries,
// cancelling, waiting and the threads that parse and deliver.

#include "rpc/RpcTestSupport.h"

#include "libbackend/base/NotificationCenter.h"

#include <atomic>
#include <condition_variable>
#include <regex>

using namespace ZORBEL;
using namespace ZORBEL::test;
using namespace std::chrono_literals;

namespace
{
// The thread on which the last Recorded was constructed. It is atomic because construction can
// happen on a parse worker while the test thread reads the value.
std::atomic<std::thread::id> s_builtOn;
std::atomic<std::thread::id> s_childBuiltOn;

// A child object of a result that notes the thread it was built on.
class RecordedChild : public QRNObject
{
    ZORBEL_QRN_CLASS(RecordedChild, QRNObject)
    ZORBEL_QRN_STRING(version, setVersion)

public:
    // Records the building thread in the constructor, so the recorded value is whichever thread
    // created the child during parsing.
    RecordedChild() { s_childBuiltOn = std::this_thread::get_id(); }
};

// A result class that notes the thread it was built on.
class Recorded : public QRNObject
{
    ZORBEL_QRN_CLASS(Recorded, QRNObject)
    ZORBEL_QRN_STRING(version, setVersion)
    ZORBEL_QRN_OBJECT(child, setChild, RecordedChild)

public:
    // Same as RecordedChild, for the top-level result.
    Recorded() { s_builtOn = std::this_thread::get_id(); }
};

// A collection result carrying a next-page token. The paging test reads its items array, merged
// across all pages.
class Listing : public QRNCollectionObject
{
    ZORBEL_QRN_CLASS(Listing, QRNCollectionObject)
    ZORBEL_QRN_STRING(nextPageToken, setNextPageToken)
};

// A query whose pageToken parameter is what later page requests carry.
class ListQuery : public QRNQuery
{
    ZORBEL_QRN_CLASS(ListQuery, QRNQuery)
    ZORBEL_QRN_STRING(pageToken, setPageToken)
};

// Makes a query and sets its expected result class. Callers pass null when they don't check the
// object's type.
std::shared_ptr<QRNQuery> query(const std::string& method, const QRNClass* cls = nullptr)
{
    std::shared_ptr<QRNQuery> made = QRNQuery::queryWithMethodName(method);
    made->setExpectedObjectClass(cls);
    return made;
}

struct CatalogueRpc : VirtualMainLoop
{
    Catalogue catalogue;
    std::shared_ptr<QRNService> service;

    // The base loop's SetUp runs first, then the catalogue server is started, and only then is a
    // service pointed at its URL.
    void SetUp() override
    {
        VirtualMainLoop::SetUp();
        ASSERT_TRUE(catalogue.start());
        service = loopbackService(catalogue.rpcURL());
        service->setApiVersion("v1");
        // A kept-alive connection would hold the server's stop for seconds.
        service->setAdditionalHTTPHeaders({{"Connection", "close"}});
    }
};

// A scripted server answering every request to "/rpc" with handler.
struct ScriptedRpc : VirtualMainLoop
{
    TestServer server;
    std::shared_ptr<QRNService> service;

    // Registers the handler before starting the server, then points a service at it. service stays
    // null until this has been called.
    void start(TestServer::Handler handler)
    {
        server.on("/rpc", std::move(handler));
        server.start();
        service = loopbackService(server.url("/rpc"));
    }
};
} // namespace

TEST_F(CatalogueRpc, TheRequestBodyAndHeadersAreTheWireFormat)
{
    std::shared_ptr<QRNQuery> inventory = query("showListingAPI.getFullInventory");
    inventory->setCustomParameter(JsonValue(1), "page");
    RpcOutcome outcome;
    std::shared_ptr<QRNServiceTicket> ticket = service->executeQuery(inventory, outcome.handler());
    ASSERT_TRUE(ticket);
    // The fetcher exists as soon as executeQuery returns, before any reply arrives. Its comment is
    // the method name.
    EXPECT_EQ(ticket->objectFetcher()->mutableRequest().url->string(), catalogue.rpcURL());
    EXPECT_EQ(ticket->objectFetcher()->comment(), "showListingAPI.getFullInventory");
    ASSERT_TRUE(outcome.runUntilCalled());
    EXPECT_FALSE(outcome.error);
    EXPECT_EQ(ticket->statusCode(), 200);

    RpcOutcome version;
    ASSERT_TRUE(service->executeQuery(query("showListingAPI.getLatestIPAVersion"), version.handler()));
    ASSERT_TRUE(version.runUntilCalled());

    // The log holds both requests in the order they were sent.
    const std::vector<catalogue::LoggedRequest> log = catalogue.server->requests();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].method, "POST");
    EXPECT_EQ(log[0].path, "/api/rpc");
    // Compact, with exactly these members.
    EXPECT_EQ(log[0].body.find(' '), std::string::npos) << log[0].body;
    Json body = parsed(log[0].body);
    ASSERT_TRUE(body.is_object()) << log[0].body;
    std::vector<std::string> keys;
    for (const auto& item : body.items())
        keys.push_back(item.key());
    std::sort(keys.begin(), keys.end());
    // The keys are sorted before comparing, so member order on the wire doesn't matter, but no key
    // may be missing or extra.
    EXPECT_EQ(keys, (std::vector<std::string>{"apiVersion", "id", "jsonrpc", "method", "params"}));
    EXPECT_EQ(body["jsonrpc"], "2.0");
    EXPECT_EQ(body["method"], "showListingAPI.getFullInventory");
    EXPECT_TRUE(std::regex_match(body["id"].get<std::string>(), std::regex("qrn_[0-9]+")));
    // The wire id is the query's own request id.
    EXPECT_EQ(body["id"], inventory->requestID());
    EXPECT_EQ(body["apiVersion"], "v1");
    EXPECT_EQ(body["params"], Json({{"page", 1}}));
    // A query with no parameters leaves "params" out entirely instead of sending an empty object.
    EXPECT_FALSE(parsed(log[1].body).contains("params")) << log[1].body;

    EXPECT_EQ(log[0].header("Accept"), "application/json-rpc");
    EXPECT_EQ(log[0].header("Content-Type"), "application/json-rpc; charset=utf-8");
    EXPECT_EQ(log[0].header("Cache-Control"), "no-cache");
    // The default agent has four space-separated tokens, with ZorbelRPC/2.0 second, followed by
    // "(gzip)".
    EXPECT_TRUE(std::regex_match(log[0].header("User-Agent"),
                                 std::regex("\\S+ ZorbelRPC/2\\.0 \\S+ \\S+ \\(gzip\\)")))
        << log[0].header("User-Agent");
    // An exact agent replaces the first token, and the addition goes just before "(gzip)". The
    // result here is "app/1 ZorbelRPC/2.0 <system> extra (gzip)".
    service->setExactUserAgent("app/1");
    service->setUserAgentAddition("extra");
    EXPECT_EQ(service->requestUserAgent(),
              "app/1 ZorbelRPC/2.0 " + QRZSystemVersionString() + " extra (gzip)");
    // An exact agent that already names the library, here in lower case, is returned unchanged
    // with nothing appended.
    service->setExactUserAgent("Mine zorbelrpc/9");
    EXPECT_EQ(service->requestUserAgent(), "Mine zorbelrpc/9");
}

TEST_F(CatalogueRpc, AnAPIKeyIsAddedUnlessTheQueryHasOneAndEmptyVersionsAreLeftOut)
{
    struct Case
    {
        const char* key;
        const char* apiVersion;
        Json params; // of the query; null for none
        Json sent;   // "params" on the wire; null for none
    };
    // In the first case the query brings its own "key", and that value is sent instead of the
    // service's. In the second the query has no parameters, so the key alone becomes "params". In
    // the third both the key and the version are empty, so neither "params" nor "apiVersion" is
    // sent.
    const Case cases[] = {
        {"secret", "v1", Json({{"key", "mine"}, {"page", 1}}), Json({{"key", "mine"}, {"page", 1}})},
        {"secret", "v1", Json(), Json({{"key", "secret"}})},
        {"", "", Json(), Json()},
    };
    for (const Case& c : cases)
    {
        // Clears the log on each pass so that request [0] belongs to this case.
        catalogue.server->clearRequests();
        service->setAPIKey(c.key);
        service->setApiVersion(c.apiVersion);
        std::shared_ptr<QRNQuery> q = query("showListingAPI.getLatestIPAVersion");
        // Copies the case's parameters into the query. Only string and integer values occur.
        for (const auto& item : c.params.items())
            q->setCustomParameter(item.value().is_string() ? JsonValue(item.value().get<std::string>())
                                                           : JsonValue(item.value().get<int>()),
                                  item.key());
        RpcOutcome outcome;
        ASSERT_TRUE(service->executeQuery(q, outcome.handler()));
        ASSERT_TRUE(outcome.runUntilCalled());
        ASSERT_EQ(catalogue.server->requests().size(), 1u);
        const Json body = parsed(catalogue.server->requests()[0].body);
        EXPECT_EQ(body.contains("params"), !c.sent.is_null()) << body;
        if (!c.sent.is_null())
        {
            EXPECT_EQ(body["params"], c.sent);
        }
        // "apiVersion" is sent exactly when the version is non-empty.
        EXPECT_EQ(body.contains("apiVersion"), *c.apiVersion != '\0') << body;
    }
}

TEST_F(ScriptedRpc, RepliesMapToTheirObjectOrErrorValue)
{
    struct Case
    {
        int status;
        const char* contentType;
        const char* body;
        bool object;
        const char* domain; // "" for no error
        std::int64_t code;
        const char* reason;
    };
    // Each case gives the status, the content type, the body, and the object or error expected.
    // Some points: a JSON-RPC error wins over a 500 status. An error with no code gives code 0. An
    // HTML 200 gives neither an object nor an error. A reply with neither result nor error gives
    // -3000. A null result gives nothing. Broken JSON gives a JSON error whose reason isn't
    // checked.
    const Case cases[] = {
        {200, "application/json", R"({"id":"1","result":{"version":"2.1"}})", true, "", 0, ""},
        {500, "application/json", R"({"error":{"code":7,"message":"m"}})", false, kQRNJSONRPCErrorDomain, 7,
         "(m)"},
        {404, "text/plain", "x", false, kQRZHTTPFetcherStatusDomain, 404, "x"},
        {200, "application/json", R"({"id":"1","error":{"code":-32601,"message":"Method not found"}})", false,
         kQRNJSONRPCErrorDomain, -32601, "(Method not found)"},
        {200, "application/json", R"({"id":"1","error":{"message":"z"}})", false, kQRNJSONRPCErrorDomain, 0,
         "(z)"},
        {200, "application/json", R"({"id":"1","error":"text"})", false, kQRNJSONRPCErrorDomain, 0, ""},
        {200, "text/html", "<html>portal</html>", false, "", 0, ""},
        {500, "application/json", R"({"oops":1})", false, kQRZHTTPFetcherStatusDomain, 500, R"({"oops":1})"},
        {200, "application/json", R"({"jsonrpc":"2.0","id":"1"})", false, kQRNServiceErrorDomain, -3000, ""},
        {200, "application/json", R"({"id":"1","result":null})", false, "", 0, ""},
        {200, "application/json", "{broken", false, JSON_ERROR_DOMAIN, JSON_ERROR_CODE, nullptr},
        {404, "text/plain", "", false, kQRZHTTPFetcherStatusDomain, 404, ""},
    };
    // The handler runs on the server's thread. The mutex guards current, which the test thread
    // moves to the next case before each send.
    std::mutex mutex;
    const Case* current = nullptr;
    start(
        [&](const httplib::Request&, httplib::Response& response)
        {
            std::lock_guard<std::mutex> lock(mutex);
            response.status = current->status;
            response.set_content(current->body, current->contentType);
        });
    for (const Case& c : cases)
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            current = &c;
        }
        RpcOutcome outcome;
        ASSERT_TRUE(service->executeQuery(query("m.x", &Recorded::staticClass()), outcome.handler()));
        ASSERT_TRUE(outcome.runUntilCalled()) << c.body;
        EXPECT_EQ(outcome.calls, 1);
        // Only the first case yields a Recorded object.
        EXPECT_EQ(outcome.object.objectAs<Recorded>() != nullptr, c.object) << c.body;
        ASSERT_EQ(outcome.error.has_value(), *c.domain != '\0') << c.body;
        if (outcome.error)
        {
            EXPECT_EQ(outcome.error->domain, c.domain) << c.body;
            EXPECT_EQ(outcome.error->code, c.code) << c.body;
            // A null reason leaves the failure reason unchecked.
            if (c.reason)
            {
                EXPECT_EQ(outcome.error->failureReason(), c.reason) << c.body;
            }
        }
    }
}

TEST_F(ScriptedRpc, AServiceUnavailableTwiceThenAReplySucceedsThroughTheRetries)
{
    std::atomic<int> count{0};
    start(
        [&](const httplib::Request&, httplib::Response& response)
        {
            // The first two requests get a 503 with no body. The third gets a real reply.
            if (++count <= 2)
            {
                response.status = 503;
                return;
            }
            response.set_content(R"({"id":"1","result":{"version":"3"}})", "application/json");
        });
    service->setRetryEnabled(true);
    std::vector<bool> proposals;
    // The hook sees each failure together with the service's own proposal. Returning willRetry
    // keeps that proposal, and the recorded list shows two proposals to retry.
    service->setRetryBlock(
        [&](QRNServiceTicket&, bool willRetry, const Error& error)
        {
            EXPECT_EQ(error.code, 503);
            proposals.push_back(willRetry);
            return willRetry;
        });
    RpcOutcome outcome;
    ASSERT_TRUE(service->executeQuery(query("m.x", &Recorded::staticClass()), outcome.handler()));
    ASSERT_TRUE(outcome.runUntilCalled());
    EXPECT_FALSE(outcome.error);
    ASSERT_TRUE(outcome.object.objectAs<Recorded>());
    EXPECT_EQ(outcome.object.objectAs<Recorded>()->version().asString(), "3");
    // Two refused requests plus one successful one make three.
    EXPECT_EQ(count.load(), 3);
    EXPECT_EQ(proposals, (std::vector<bool>{true, true}));

    // The hook may refuse: the first failure is then final.
    count = 0;
    service->setRetryBlock([](QRNServiceTicket&, bool, const Error&) { return false; });
    RpcOutcome refused;
    ASSERT_TRUE(service->executeQuery(query("m.x"), refused.handler()));
    ASSERT_TRUE(refused.runUntilCalled());
    ASSERT_TRUE(refused.error);
    EXPECT_EQ(refused.error->code, 503);
    // The hook refused, so the server saw exactly one request.
    EXPECT_EQ(count.load(), 1);
}

TEST_F(ScriptedRpc, BatchesFileEachQuerysOutcomeByItsId)
{
    std::mutex mutex;
    std::string answer;
    start(
        [&](const httplib::Request& request, httplib::Response& response)
        {
            std::lock_guard<std::mutex> lock(mutex);
            const Json batch = parsed(request.body);
            // Replaces the placeholders with the real ids in the order of the request array, so
            // the reply can name each query.
            std::string text = answer;
            // "ID0", "ID1", "ID2" stand for the ids of the request.
            for (std::size_t i = 0; i < batch.size(); ++i)
                text = std::regex_replace(text, std::regex("ID" + std::to_string(i)),
                                          batch[i]["id"].get<std::string>());
            response.set_content(text, "application/json");
        });
    struct Case
    {
        const char* reply;
        std::vector<std::int64_t> codes; // per query: 0 success, else the error code
    };
    // Case 1 answers in order, and even the empty result builds a Recorded. Case 2 answers out of
    // order and leaves out ID2, so the third query gets -3000. Case 3 is an object, not an array,
    // so every query gets -3000. In case 4 the element without an id is skipped: ID0 and ID2 get
    // -3000 and ID1 succeeds.
    const Case cases[] = {
        {R"([{"id":"ID0","result":{"version":"a"}},{"id":"ID1","error":{"code":9}},{"id":"ID2","result":{}}])",
         {0, 9, 0}},
        {R"([{"id":"ID1","error":{"code":9}},{"id":"ID0","result":{"version":"a"}}])", {0, 9, -3000}},
        {R"({"id":"ID0","result":{"version":"a"}})", {-3000, -3000, -3000}},
        {R"([{"result":{"version":"a"}},{"id":"ID1","result":{}}])", {-3000, 0, -3000}},
    };
    for (const Case& c : cases)
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            answer = c.reply;
        }
        // Each query has its own outcome, and the batch as a whole reports to whole.
        std::vector<RpcOutcome> outcomes(3);
        std::shared_ptr<QRNBatchQuery> batch = QRNBatchQuery::batchQuery();
        for (RpcOutcome& outcome : outcomes)
        {
            std::shared_ptr<QRNQuery> q = query("m.x", &Recorded::staticClass());
            q->setCompletionBlock(outcome.handler());
            batch->addQuery(q);
        }
        RpcOutcome whole;
        std::shared_ptr<QRNServiceTicket> ticket = service->executeQuery(batch, whole.handler());
        ASSERT_TRUE(ticket);
        ASSERT_TRUE(whole.runUntilCalled()) << c.reply;
        // The batch call succeeds even when some of its queries fail; the failures go to each
        // query's own handler.
        EXPECT_FALSE(whole.error);
        EXPECT_TRUE(whole.object.objectAs<QRNBatchResult>()) << c.reply;
        for (std::size_t i = 0; i < outcomes.size(); ++i)
        {
            EXPECT_EQ(outcomes[i].calls, 1) << c.reply << " " << i;
            if (c.codes[i] == 0)
            {
                EXPECT_FALSE(outcomes[i].error) << c.reply << " " << i;
                EXPECT_TRUE(outcomes[i].object.objectAs<Recorded>()) << c.reply << " " << i;
            }
            else
            {
                ASSERT_TRUE(outcomes[i].error) << c.reply << " " << i;
                EXPECT_EQ(outcomes[i].error->code, c.codes[i]) << c.reply << " " << i;
                EXPECT_EQ(outcomes[i].error->domain,
                          c.codes[i] == -3000 ? kQRNServiceErrorDomain : kQRNJSONRPCErrorDomain);
            }
        }
        // The ticket finds the queries of its batch; the sent copies gave up their handlers, the
        // caller's keep theirs.
        EXPECT_TRUE(ticket->queryForRequestID(batch->queries()[1]->requestID()));
        // The ticket's copy of query 0 has no completion block.
        EXPECT_FALSE(ticket->queryForRequestID(batch->queries()[0]->requestID())->completionBlock());
        // The caller's query 0 still has its completion block.
        EXPECT_TRUE(batch->queries()[0]->completionBlock());
    }

    // What is not sent at all: nothing reaches the server.
    const std::size_t before = server.seen().size();
    std::shared_ptr<QRNQuery> one = query("m.x");
    std::shared_ptr<QRNQuery> twin = query("m.y");
    // Two queries sharing one request id make the batch unsendable.
    twin->setRequestID(one->requestID());
    RpcOutcome never;
    EXPECT_FALSE(service->executeQuery(QRNBatchQuery::batchQueryWithQueries({one, twin}), never.handler()));
    // An empty batch is refused too.
    EXPECT_FALSE(service->executeQuery(QRNBatchQuery::batchQuery(), never.handler()));
    std::shared_ptr<QRNQuery> upload = query("m.up");
    upload->setUploadParameters(std::make_shared<QRNUploadParameters>());
    // This query, carrying upload parameters, is also refused without being sent.
    EXPECT_FALSE(service->executeQuery(upload, never.handler()));
    // An empty method name is refused.
    EXPECT_FALSE(service->fetchObjectWithMethodNamed("", JsonValue(), nullptr, never.handler()));
    // Runs the loop for 50 ms so that anything wrongly sent would reach the server before the
    // count is checked.
    RunLoop::main().runUntil([] { return false; }, 50ms);
    EXPECT_EQ(server.seen().size(), before);
    EXPECT_EQ(never.calls, 0);
}

TEST_F(ScriptedRpc, PagesAreFollowedTwentySevenTimesAndMergedIntoOneCallback)
{
    std::atomic<int> page{0};
    start(
        [&](const httplib::Request& request, httplib::Response& response)
        {
            const Json body = parsed(request.body);
            // Page n answers with the items n*10 and n*10+1 and the token "t<n>". Page 3, for
            // example, gives [30, 31] and "t3".
            const int n = ++page;
            const Json reply = {
                {"id", body["id"]},
                {"result", {{"items", {n * 10, n * 10 + 1}}, {"nextPageToken", "t" + std::to_string(n)}}}};
            response.set_content(reply.dump(), "application/json");
        });
    service->setShouldFetchNextPages(true);
    std::vector<std::string> comments;
    // Records the fetcher comment each time parsing starts, which shows how each page is labelled.
    NotificationCenter::ObserverId observer = NotificationCenter::defaultCenter().addObserver(
        kQRNServiceTicketParsingStartedNotification, nullptr,
        [&](const Notification& n)
        {
            const auto* ticket = static_cast<const QRNServiceTicket*>(n.object);
            comments.push_back(ticket->objectFetcher()->comment());
        });
    std::shared_ptr<ListQuery> list = QRNQuery::queryWithMethodName<ListQuery>("m.list");
    list->setExpectedObjectClass(&Listing::staticClass());
    RpcOutcome outcome;
    std::shared_ptr<QRNServiceTicket> ticket = service->executeQuery(list, outcome.handler());
    ASSERT_TRUE(ticket);
    ASSERT_TRUE(outcome.runUntilCalled());
    RunLoop::main().runUntil([] { return false; }, 50ms);
    NotificationCenter::defaultCenter().removeObserver(observer);
    EXPECT_EQ(outcome.calls, 1);
    // Every reply carries a next token, so the count of 27 shows that the service stops following
    // after that many pages on its own.
    EXPECT_EQ(page.load(), 27);
    EXPECT_EQ(server.seen().size(), 27u);
    ASSERT_FALSE(outcome.error);
    std::shared_ptr<Listing> listing = outcome.object.objectAs<Listing>();
    ASSERT_TRUE(listing);
    const JsonValue* items = listing->JSONValueForKey("items");
    ASSERT_TRUE(items && items->isArray());
    ASSERT_EQ(items->asArray()->size(), 54u);
    // Item i came from page i/2+1 at offset i%2. For example, i = 5 gives page 3, offset 1, and
    // the value 31.
    for (std::size_t i = 0; i < 54; ++i)
        EXPECT_EQ(items->asArray()->at(i)->asInt64(), static_cast<std::int64_t>((i / 2 + 1) * 10 + i % 2));
    // Every later page asked for the previous page's token, under the same id.
    const std::vector<SeenRequest> seen = server.seen();
    // The first request carries no token and so no "params".
    EXPECT_FALSE(parsed(seen[0].body).contains("params"));
    // Request 27 asks for the token that page 26 returned.
    EXPECT_EQ(parsed(seen[26].body)["params"]["pageToken"], "t26");
    EXPECT_EQ(parsed(seen[26].body)["id"], list->requestID());
    ASSERT_EQ(comments.size(), 27u);
    EXPECT_EQ(comments[0], "m.list");
    EXPECT_EQ(comments[1], "m.list (page 2)");
    EXPECT_EQ(comments[26], "m.list (page 27)");
}

TEST_F(ScriptedRpc, ACancelledTicketNeverCallsBack)
{
    start([](const httplib::Request&, httplib::Response& response)
          { response.set_content(R"({"id":"1","result":{"version":"v"}})", "application/json"); });
    // One parse worker, held at a gate: the reply waits to be parsed.
    auto queue = std::make_shared<OperationQueue>(1);
    service->setParseQueue(queue);
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;
    // Enqueues a job that blocks the queue's only worker until release. A reply's parse job then
    // waits behind it.
    auto gate = [&]
    {
        queue->add(
            [&](Operation&)
            {
                std::unique_lock<std::mutex> lock(mutex);
                changed.wait(lock, [&] { return open; });
            });
    };
    auto release = [&]
    {
        std::lock_guard<std::mutex> lock(mutex);
        open = true;
        changed.notify_all();
    };
    // The gate has to be in place before sending, or the parse could run before the cancel.
    gate();
    int started = 0;
    NotificationCenter::ObserverId observer = NotificationCenter::defaultCenter().addObserver(
        kQRNServiceTicketParsingStartedNotification, nullptr, [&](const Notification&) { ++started; });
    RpcOutcome held;
    std::shared_ptr<QRNServiceTicket> ticket = service->executeQuery(query("m.x"), held.handler());
    ASSERT_TRUE(ticket);
    // The started notification fires once the parse has been scheduled. The one-hour limit is
    // effectively no limit.
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return started == 1; }, 1h));
    // The parse job exists but is still stuck behind the gate.
    ASSERT_TRUE(ticket->parseOperation());
    // The cancel comes first and the release second, so cancellation happens while the parse is
    // still pending.
    ticket->cancelTicket();
    release();
    // Lets both the gate and the cancelled parse finish before going on.
    queue->waitUntilAllFinished();

    // Parsed already, its delivery waiting on the loop: cancelled before the loop runs it.
    RpcOutcome parsedFirst;
    std::shared_ptr<QRNServiceTicket> second = service->executeQuery(query("m.x"), parsedFirst.handler());
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return started == 2; }, 1h));
    // Waiting on this parse job leaves its delivery queued on the main loop. That loop doesn't run
    // again before the cancel below.
    std::shared_ptr<Operation> operation = second->parseOperation();
    ASSERT_TRUE(operation);
    operation->waitUntilFinished();
    second->cancelTicket();

    // In flight: stopped before any reply.
    RpcOutcome inFlight;
    std::shared_ptr<QRNServiceTicket> third = service->executeQuery(query("m.x"), inFlight.handler());
    // Cancelled straight after sending, while the request is still in flight.
    third->cancelTicket();
    // Gives any stray delivery 100 ms of loop time to show up.
    RunLoop::main().runUntil([] { return false; }, 100ms);
    NotificationCenter::defaultCenter().removeObserver(observer);
    EXPECT_EQ(held.calls, 0);
    EXPECT_EQ(parsedFirst.calls, 0);
    EXPECT_EQ(inFlight.calls, 0);
    EXPECT_FALSE(ticket->hasCalledCallback());
}

TEST_F(ScriptedRpc, ParsingRunsOnTheParseQueueAndDeliveryOnTheSendingLoop)
{
    start(
        [](const httplib::Request&, httplib::Response& response)
        {
            response.set_content(R"({"id":"1","result":{"version":"v","child":{"version":"c"}}})",
                                 "application/json");
        });
    // Both ids are reset to the default id, so a non-default value later proves a construction
    // happened during this test.
    s_builtOn = std::thread::id();
    s_childBuiltOn = std::thread::id();
    int started = 0;
    int stopped = 0;
    NotificationCenter::ObserverId a = NotificationCenter::defaultCenter().addObserver(
        kQRNServiceTicketParsingStartedNotification, nullptr, [&](const Notification&) { ++started; });
    NotificationCenter::ObserverId b = NotificationCenter::defaultCenter().addObserver(
        kQRNServiceTicketParsingStoppedNotification, nullptr, [&](const Notification&) { ++stopped; });
    RpcOutcome outcome;
    bool selectorCalled = false;
    // Uses the selector form of handler. Its callback receives the same ticket that executeQuery
    // returned.
    std::shared_ptr<QRNServiceTicket> ticket = service->executeQuery(
        query("m.x", &Recorded::staticClass()),
        QRNFinishedSelector{"onFinished:",
                            [&](QRNServiceTicket& t, const QRNValue& object, const std::optional<Error>&)
                            {
                                selectorCalled = true;
                                EXPECT_EQ(&t, ticket.get());
                                outcome.object = object;
                                outcome.thread = std::this_thread::get_id();
                                ++outcome.calls;
                            }});
    ASSERT_TRUE(ticket);
    EXPECT_EQ(ticket->objectFetcher()->comment(), "m.x");
    ASSERT_TRUE(outcome.runUntilCalled());
    NotificationCenter::defaultCenter().removeObserver(a);
    NotificationCenter::defaultCenter().removeObserver(b);
    EXPECT_TRUE(selectorCalled);
    // Delivery happens on the thread that sent the query and runs the main loop.
    EXPECT_EQ(outcome.thread, std::this_thread::get_id());
    EXPECT_NE(s_builtOn.load(), std::thread::id());
    // The result was built on a parse worker, not on this thread.
    EXPECT_NE(s_builtOn.load(), std::this_thread::get_id());
    // The result's children too were built there, before the handler could read them.
    EXPECT_EQ(s_childBuiltOn.load(), s_builtOn.load());
    EXPECT_EQ(started, 1);
    EXPECT_EQ(stopped, 1);
    EXPECT_TRUE(ticket->hasCalledCallback());
    EXPECT_TRUE(ticket->fetchedObject().objectAs<Recorded>());

    // Without a parse queue, parsing happens on the sending thread.
    service->setParseQueue(nullptr);
    RpcOutcome direct;
    ASSERT_TRUE(service->executeQuery(query("m.x", &Recorded::staticClass()), direct.handler()));
    ASSERT_TRUE(direct.runUntilCalled());
    // With the parse queue removed, the result and its child are both built on this thread.
    EXPECT_EQ(s_builtOn.load(), std::this_thread::get_id());
    EXPECT_EQ(s_childBuiltOn.load(), std::this_thread::get_id());
    ASSERT_TRUE(direct.object.objectAs<Recorded>());
    EXPECT_EQ(direct.object.objectAs<Recorded>()->child().objectAs<RecordedChild>()->version().asString(),
              "c");
}

TEST(RpcWait, WaitingForATicketThatDoesNotAnswerInTimeGivesMinus3001)
{
    std::mutex mutex;
    std::condition_variable changed;
    bool done = false;
    TestServer server;
    server.on("/rpc",
              [&](const httplib::Request&, httplib::Response& response)
              {
                  std::unique_lock<std::mutex> lock(mutex);
                  // The server holds every reply until done is set, so the first wait has to run
                  // out of time.
                  changed.wait(lock, [&] { return done; });
                  response.set_content(R"({"id":"1","result":{"version":"v"}})", "application/json");
              });
    server.start();
    std::shared_ptr<QRNService> service = loopbackService(server.url("/rpc"));
    // An empty handler is passed; the outcome is read only through waitForTicket.
    std::shared_ptr<QRNServiceTicket> ticket = service->executeQuery(query("m.x"), QRNCompletionHandler());
    ASSERT_TRUE(ticket);
    QRNValue object;
    std::optional<Error> error;
    // Waits 0.05 seconds, fails, and reports -3001 in the service domain.
    EXPECT_FALSE(service->waitForTicket(ticket, 0.05, &object, &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain, kQRNServiceErrorDomain);
    EXPECT_EQ(error->code, -3001);
    {
        std::lock_guard<std::mutex> lock(mutex);
        done = true;
        changed.notify_all();
    }
    EXPECT_TRUE(service->waitForTicket(ticket, 30, &object, &error));
    EXPECT_FALSE(error);
    EXPECT_FALSE(object.isNil());
}

TEST_F(ScriptedRpc, HttpsRepliesArriveWhenTheCAFileTrustsTheServer)
{
    // A throwaway certificate for the TLS server. Its PEM is written to a scratch directory so
    // that it can later serve as the CA file.
    ThrowawayCertificate certificate;
    ScratchDir scratch;
    const std::string caFile = scratch.path + "/ca.pem";
    ASSERT_TRUE(certificate.writePEM(caFile));
    TestServer tls(&certificate);
    tls.on("/rpc", [](const httplib::Request&, httplib::Response& response)
           { response.set_content(R"({"id":"1","result":{"version":"s"}})", "application/json"); });
    tls.start();
    // A new service pointed at the TLS server, with cookie storage turned off.
    std::shared_ptr<QRNService> secure = QRNService::create();
    secure->setRpcURL(tls.url("/rpc"));
    secure->setCookieStorageMethod(kQRZHTTPFetcherCookieStorageMethodNone);
    RpcOutcome untrusted;
    ASSERT_TRUE(secure->executeQuery(query("m.x"), untrusted.handler()));
    ASSERT_TRUE(untrusted.runUntilCalled());
    // Without the CA file the server isn't trusted, and the query ends in an error.
    EXPECT_TRUE(untrusted.error);

    // From here on, the written certificate is trusted, so the same kind of query succeeds.
    secure->setCAFile(caFile);
    RpcOutcome trusted;
    ASSERT_TRUE(secure->executeQuery(query("m.x", &Recorded::staticClass()), trusted.handler()));
    ASSERT_TRUE(trusted.runUntilCalled());
    EXPECT_FALSE(trusted.error);
    EXPECT_TRUE(trusted.object.objectAs<Recorded>());
}

TEST_F(ScriptedRpc, RestRequestsCarryEntityTagsAndTheDataWrapper)
{
    start([](const httplib::Request& request, httplib::Response& response)
          { response.set_content(R"({"data":{"version":"r"},"version":"plain"})", "application/json"); });
    service->setAPIKey("k");
    std::shared_ptr<Recorded> body = QRNObject::object<Recorded>();
    body->setVersion(QRNValue(JsonValue("sent")));
    // The body carries a weak etag, yet the PUT case expects no If-Match header.
    body->setJSONValue(JsonValue("W/\"weak\""), "etag");
    struct Case
    {
        std::function<std::shared_ptr<QRNServiceTicket>(RpcOutcome&)> send;
        const char* method;
        const char* ifNoneMatch;
        const char* ifMatch;
    };
    const std::string url = server.url("/rpc");
    // GET sends its etag argument as If-None-Match, and DELETE sends its own as If-Match. PUT and
    // POST send neither header.
    const Case cases[] = {
        {[&](RpcOutcome& o) {
             return service->fetchObjectWithURL(url, nullptr, nullptr, "\"e1\"", "", true, {}, o.handler(),
                                                nullptr);
         },
         "GET", "\"e1\"", ""},
        {[&](RpcOutcome& o) { return service->deleteResourceURL(url, "\"e2\"", o.handler()); }, "DELETE", "",
         "\"e2\""},
        {[&](RpcOutcome& o) { return service->fetchObjectByUpdatingObject(body, url, o.handler()); }, "PUT",
         "", ""},
        {[&](RpcOutcome& o) { return service->fetchObjectByInsertingObject(body, url, o.handler()); }, "POST",
         "", ""},
    };
    for (bool wrapped : {false, true})
    {
        service->setRESTDataWrapperRequired(wrapped);
        for (const Case& c : cases)
        {
            const std::size_t before = server.seen().size();
            RpcOutcome outcome;
            std::shared_ptr<QRNServiceTicket> ticket = c.send(outcome);
            ASSERT_TRUE(ticket);
            // Copies the request before the loop runs, so the headers checked are the ones the
            // ticket was built with.
            const QRZURLRequest request = ticket->objectFetcher()->mutableRequest();
            ASSERT_TRUE(outcome.runUntilCalled());
            EXPECT_EQ(request.method, c.method);
            EXPECT_EQ(request.valueForHTTPHeaderField("If-None-Match").value_or(""), c.ifNoneMatch)
                << c.method;
            EXPECT_EQ(request.valueForHTTPHeaderField("If-Match").value_or(""), c.ifMatch) << c.method;
            EXPECT_EQ(request.valueForHTTPHeaderField("Accept").value_or(""), "application/json");
            EXPECT_EQ(request.valueForHTTPHeaderField("Content-Type").value_or(""),
                      "application/json; charset=utf-8");
            // The service's API key travels in the URL query as key=k.
            EXPECT_NE(request.url->query.find("key=k"), std::string::npos);
            // Only PUT and POST send a body, so only they are checked against what the server saw.
            if (std::string(c.method) == "PUT" || std::string(c.method) == "POST")
            {
                ASSERT_EQ(server.seen().size(), before + 1);
                const Json sent = parsed(server.seen().back().body);
                // With the wrapper required, the object is sent inside a "data" member; otherwise
                // it is sent bare.
                EXPECT_EQ(wrapped ? sent["data"]["version"] : sent["version"], "sent") << sent;
                ASSERT_TRUE(outcome.object.objectAs<Recorded>()) << c.method;
                EXPECT_EQ(outcome.object.objectAs<Recorded>()->version().asString(), wrapped ? "r" : "plain");
            }
        }
    }
    // With no URL there is nothing to fetch, so no ticket is returned.
    EXPECT_FALSE(service->fetchObjectWithURL(std::nullopt, QRNCompletionHandler()));
}
