// Queries, batch queries, batch results and tickets on their own: request ids, copies, the id map,
// filing of batch replies and the description texts.

#include "libbackend/base/QRNJSONParser.h"
#include "libbackend/rpc/QRNQuery.h"
#include "libbackend/rpc/QRNReply.h"
#include "libbackend/rpc/QRNService.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

using namespace ZORBEL;

namespace
{
// A query whose two generated accessors read and write entries named after them ("pageToken",
// "maxResults") in the query's parameter dictionary.
class PagedQuery : public QRNQuery
{
    ZORBEL_QRN_CLASS(PagedQuery, QRNQuery)
    ZORBEL_QRN_STRING(pageToken, setPageToken)
    ZORBEL_QRN_INT64(maxResults, setMaxResults)
};

// A result class with a single string property. The batch test files the entry with id "a" as this
// class.
class Named : public QRNObject
{
    ZORBEL_QRN_CLASS(Named, QRNObject)
    ZORBEL_QRN_STRING(name, setName)
};

// Takes a request id such as "qrn_17" and returns 17. The prefix check uses EXPECT rather than
// ASSERT, so a bad id is reported and parsing still goes on. std::stoul throws if no digits follow
// the four prefix characters.
unsigned long counterOf(const std::string& id)
{
    EXPECT_EQ(id.rfind("qrn_", 0), 0u) << id;
    return std::stoul(id.substr(4));
}

// Parses a JSON literal for the tests below. Every text passed here is well formed, so the result
// is dereferenced straight away.
JsonValue json(const char* text)
{
    return *QRNJSONParser::objectWithData(text, nullptr);
}
} // namespace

// Each query created with a method name draws the next number from a shared counter, so two
// queries made back to back get counters one apart. An empty method name gives no query at all.
TEST(Query, RequestIdsCountUpAndCopiesKeepTheirSourcesId)
{
    EXPECT_EQ(QRNQuery::queryWithMethodName(""), nullptr);
    std::shared_ptr<QRNQuery> first = QRNQuery::queryWithMethodName("a.b");
    std::shared_ptr<QRNQuery> second = QRNQuery::queryWithMethodName("a.c");
    ASSERT_TRUE(first && second);
    EXPECT_GE(counterOf(first->requestID()), 1u);
    // Worked example: if first is qrn_5, second must be qrn_6.
    EXPECT_EQ(counterOf(second->requestID()), counterOf(first->requestID()) + 1);

    first->setCustomParameter(JsonValue("v"), "k");
    first->setURLQueryParameters({{"q", "1"}});
    std::shared_ptr<QRNQuery> copy = first->copy();
    // With first at qrn_5 and second at qrn_6, the copy draws qrn_7 and then takes qrn_5. The next
    // draw is therefore qrn_8, which is second's counter plus two.
    EXPECT_EQ(copy->requestID(), first->requestID());
    EXPECT_EQ(copy->methodName(), "a.b");
    EXPECT_EQ(copy->urlQueryParameters(), first->urlQueryParameters());
    // The copy drew an id of its own before taking the source's.
    EXPECT_EQ(counterOf(QRNQuery::nextRequestID()), counterOf(second->requestID()) + 2);
    // Parameters are copied deeply.
    copy->setCustomParameter(JsonValue("w"), "k");
    EXPECT_EQ(first->parameters().asObject()->find("k")->asString(), "v");
    // Setting nullopt removes the key from the dictionary rather than storing a null under it.
    first->setCustomParameter(std::nullopt, "k");
    EXPECT_FALSE(first->parameters().asObject()->contains("k"));
}

TEST(Query, GeneratedParametersReadAndWriteTheParameterDictionary)
{
    std::shared_ptr<PagedQuery> query = QRNQuery::queryWithMethodName<PagedQuery>("list");
    ASSERT_TRUE(query);
    // A fresh query has no parameter dictionary at all: the value is null, not an empty object,
    // until the first parameter is set.
    EXPECT_TRUE(query->parameters().isNull());
    // 5000000000 is beyond 32-bit range, so reading it back unchanged shows the int64 accessor
    // keeps all 64 bits.
    query->setMaxResults(5000000000LL);
    query->setPageToken(QRNValue(JsonValue("t1")));
    EXPECT_EQ(query->parameters().asObject()->find("maxResults")->asInt64(), 5000000000LL);
    EXPECT_EQ(query->pageToken().asString(), "t1");
    std::shared_ptr<QRNQuery> copy = query->copy();
    // The copy keeps the dynamic class, which is what makes the static_pointer_cast on the next
    // line valid.
    EXPECT_EQ(&copy->objectClass(), &PagedQuery::staticClass());
    EXPECT_EQ(std::static_pointer_cast<PagedQuery>(copy)->maxResults(), 5000000000LL);
    // The address changes from run to run, so any hex digits are accepted. The parenthesised list
    // names the parameter dictionary's keys.
    EXPECT_TRUE(std::regex_match(
        query->description(),
        std::regex("PagedQuery 0x[0-9a-f]+: \\{method:list params:\\(maxResults,pageToken\\)\\}")))
        << query->description();
}

TEST(Query, ABatchFindsQueriesAddedAfterItsMapWasBuiltAndCopiesWithoutURLParameters)
{
    std::shared_ptr<QRNBatchQuery> batch = QRNBatchQuery::batchQuery();
    std::shared_ptr<QRNQuery> a = QRNQuery::queryWithMethodName("m.one");
    std::shared_ptr<QRNQuery> b = QRNQuery::queryWithMethodName("m.two");
    batch->addQuery(a);
    // The first lookup finds a, which was already added. b has not been added yet, so it is not
    // found. After the next addQuery it is found, so adding a query updates the id map even after
    // lookups have used it.
    EXPECT_EQ(batch->queryForRequestID(a->requestID()), a);
    EXPECT_EQ(batch->queryForRequestID(b->requestID()), nullptr);
    batch->addQuery(b);
    EXPECT_EQ(batch->queryForRequestID(b->requestID()), b);

    batch->setURLQueryParameters({{"x", "1"}});
    batch->setAdditionalHTTPHeaders({{"H", "v"}});
    batch->setShouldSkipAuthorization(true);
    // Copying a batch copies each member query: the copies are new objects with the same request
    // ids. URL query parameters are dropped, while headers and the skip-authorization flag are
    // carried over.
    std::shared_ptr<QRNBatchQuery> copy = batch->copy();
    ASSERT_EQ(copy->queries().size(), 2u);
    EXPECT_NE(copy->queries()[0], a);
    EXPECT_EQ(copy->queries()[0]->requestID(), a->requestID());
    EXPECT_TRUE(copy->urlQueryParameters().empty());
    EXPECT_EQ(copy->additionalHTTPHeaders(), batch->additionalHTTPHeaders());
    EXPECT_TRUE(copy->shouldSkipAuthorization());
    // The description gives the query count and the method names in the order they were added,
    // joined by commas.
    EXPECT_TRUE(std::regex_match(batch->description(),
                                 std::regex("QRNBatchQuery 0x[0-9a-f]+ \\(queries:2 methods:m.one,m.two\\)")))
        << batch->description();

    bool called = false;
    a->setCompletionBlock([&](QRNServiceTicket&, const QRNValue&, const std::optional<Error>&)
                          { called = true; });
    // Stopping execution clears every member query's completion block without calling it. That is
    // why called stays false.
    batch->executionDidStop();
    EXPECT_FALSE(a->completionBlock());
    EXPECT_FALSE(called);
}

TEST(Query, BatchRepliesAreFiledByIdAndMalformedElementsAreSkipped)
{
    // Only id "a" has a class, so its result is built as a Named. Results under ids with no entry
    // stay raw JSON, as the "3" check reads it.
    QRNBatchClassMap classes = {{"a", &Named::staticClass()}};
    // Element by element: "a" becomes a success holding a Named, and "b" a failure with code 4.
    // "c" is a success whose value is null. The element with no id, the one whose id is an array,
    // and the bare 7 are all skipped. The numeric id 3 is filed under the string "3". That gives
    // three successes and one failure.
    const JsonValue reply =
        json(R"([{"id":"a","result":{"name":"n"}},{"id":"b","error":{"code":4,"message":"no"}},
        {"id":"c","result":null},{"result":{"name":"lost"}},{"id":["x"],"result":1},7,{"id":3,"result":"three"}])");
    QRNValue built = QRNObject::objectForJSON(reply, &QRNBatchResult::staticClass(), nullptr, &classes);
    std::shared_ptr<QRNBatchResult> result = built.objectAs<QRNBatchResult>();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->successes().size(), 3u);
    ASSERT_TRUE(result->successes().at("a").objectAs<Named>());
    EXPECT_EQ(result->successes().at("a").objectAs<Named>()->name().asString(), "n");
    EXPECT_TRUE(result->successes().at("c").isNull());
    // A numeric id is turned into its decimal string as the key. The value keeps its JSON because
    // no class is listed for "3".
    EXPECT_EQ(result->successes().at("3").json().asString(), "three");
    ASSERT_EQ(result->failures().count("b"), 1u);
    EXPECT_EQ(result->failures().at("b")->foundationError().code, 4);
    EXPECT_TRUE(std::regex_match(result->batchDescription(),
                                 std::regex("QRNBatchResult 0x[0-9a-f]+ \\(successes:3 failures:1\\)")));

    struct Case
    {
        const char* id;
        const char* domain;
        std::int64_t code;
    };
    // An empty domain means no error is expected. "a" is a success. "b" takes the JSON-RPC domain
    // and its own code. An id that is absent from the result gets the service domain with -3000.
    const Case cases[] = {
        {"a", "", 0}, {"b", kQRNJSONRPCErrorDomain, 4}, {"missing", kQRNServiceErrorDomain, -3000}};
    for (const Case& c : cases)
    {
        QRNValue object;
        std::optional<Error> error;
        // Looks up one id in the built result and writes either the object or an error through the
        // two out-pointers.
        QRNReply::batchOutcome(built, std::nullopt, c.id, &object, &error);
        EXPECT_EQ(error.has_value(), *c.domain != '\0') << c.id;
        if (error)
        {
            EXPECT_EQ(error->domain, c.domain) << c.id;
            EXPECT_EQ(error->code, c.code) << c.id;
            // When an error is reported, no object is handed back alongside it.
            EXPECT_TRUE(object.isNil());
        }
    }

    // An object in place of the array names no query.
    QRNValue object = QRNObject::objectForJSON(json(R"({"a":{"id":"a","result":1}})"),
                                               &QRNBatchResult::staticClass(), nullptr, &classes);
    // A JSON object instead of an array still builds a batch result, but both maps stay empty
    // because nothing in it is filed.
    ASSERT_TRUE(object.objectAs<QRNBatchResult>());
    EXPECT_TRUE(object.objectAs<QRNBatchResult>()->successes().empty());
    EXPECT_TRUE(object.objectAs<QRNBatchResult>()->failures().empty());
}

TEST(Query, TicketsTakeTheServiceSettingsAndDescribeThemselves)
{
    std::shared_ptr<QRNService> service = QRNService::create();
    // Defaults of a new service: upload chunks of 1000000, retries off with a zero maximum
    // interval, and a parse queue and fetcher service already present.
    EXPECT_EQ(service->serviceUploadChunkSize(), 1000000u);
    EXPECT_FALSE(service->isRetryEnabled());
    EXPECT_EQ(service->maxRetryInterval(), 0.0);
    EXPECT_TRUE(service->parseQueue());
    EXPECT_TRUE(service->fetcherService());
    service->setAPIKey("k123");
    service->setRetryEnabled(true);
    service->setMaxRetryInterval(9);
    service->setShouldFetchNextPages(true);
    service->setServiceProperty("p", 5);
    service->setServiceUserData(std::string("u"));
    service->setServiceProperty("gone", 1);
    // Setting an empty std::any removes the property, which is why the ticket later finds no
    // "gone".
    service->setServiceProperty("gone", std::any());
    // The ticket copies the service's settings, API key, properties and user data when it is
    // created.
    std::shared_ptr<QRNServiceTicket> ticket = QRNServiceTicket::ticketForService(service);
    EXPECT_TRUE(ticket->isRetryEnabled());
    EXPECT_EQ(ticket->maxRetryInterval(), 9);
    EXPECT_TRUE(ticket->shouldFetchNextPages());
    EXPECT_EQ(ticket->APIKey(), "k123");
    ASSERT_TRUE(ticket->propertyForKey("p"));
    EXPECT_EQ(std::any_cast<int>(*ticket->propertyForKey("p")), 5);
    EXPECT_EQ(std::any_cast<std::string>(*ticket->userData()), "u");
    EXPECT_FALSE(ticket->propertyForKey("gone"));
    EXPECT_EQ(ticket->statusCode(), 0);
    EXPECT_EQ(ticket->queryForRequestID("x"), nullptr);
    EXPECT_FALSE(ticket->isUploadPaused());
    ticket->pauseUpload();
    // This ticket was never executed and so has no fetcher, as the description's "(null)" shows.
    // Pausing therefore leaves it unpaused.
    EXPECT_FALSE(ticket->isUploadPaused());
    EXPECT_TRUE(std::regex_match(ticket->description(),
                                 std::regex("QRNServiceTicket 0x[0-9a-f]+: \\{service:QRNService 0x[0-9a-f]+ "
                                            "devKey:k123 fetcher:\\(null\\) \\}")))
        << ticket->description();
    // Cancelling detaches the ticket from its service and empties its properties.
    ticket->cancelTicket();
    EXPECT_FALSE(ticket->service());
    EXPECT_TRUE(ticket->properties().empty());
}
