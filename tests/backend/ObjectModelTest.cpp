/*
 * Checks the JSON-backed object model. Typed accessors read and convert JSON values, and setters
 * write back into the shared dictionary. Children and date-times are built once and cached, and
 * objects are chosen by kind, default class and surrogates. The tests also cover additional
 * properties, collections, equality and copying, descriptions, patches, error objects and the
 * per-class dispatch table. Helpers parse text, write compact JSON and build a typed object from
 * text.
 */
#include "ModelFixtures.h"

#include "libbackend/base/QRNJSONParser.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

using namespace ZORBEL;
using namespace ZORBEL::test;

namespace
{
JsonValue json(std::string_view text)
{
    Error error;
    std::optional<JsonValue> value = QRNJSONParser::objectWithString(text, &error);
    // Records a parse failure without stopping the test and yields a default JsonValue.
    EXPECT_TRUE(value) << text << ": " << error.failureReason();
    return value.value_or(JsonValue());
}

std::string compact(const JsonValue& value)
{
    // Gives "<unwritable>" when the writer refuses, so the failing comparison shows that instead
    // of an empty string.
    return QRNJSONParser::dataWithObject(&value, false, nullptr).value_or("<unwritable>");
}

template <typename T> std::shared_ptr<T> build(std::string_view text)
{
    return QRNObject::objectWithJSON<T>(json(text));
}
} // namespace

TEST(ObjectModel, ScalarAndTextAccessorsConvertAsTheirRowSays)
{
    struct Case
    {
        const char* document;
        std::int64_t rank;
        std::uint64_t bigID;
        double score;
        bool featured;
        JsonValue showID;
        JsonValue::EType showIDType;
    };
    // Each row lists what the getters return for one document. Numeric text is converted: "-7"
    // gives rank -7, "1.5" is cut to rank 1, and "99999999999999999999", beyond int64, gives 0.
    // Unparsable, null or absent values give 0, 0.0 or false. showID turns "42" into an unsigned
    // 42 and "1.5" into a double, but it leaves "12ab" as text. featured is true for "true", 1 and
    // "  +0009", and false for "no".
    const Case cases[] = {
        {R"({"showName":"A","showID":"42"})", 0, 0, 0.0, false, JsonValue(42), JsonValue::TYPE_UINT},
        {R"({"rank":"-7","showID":"1.5","score":"1.5"})", -7, 0, 1.5, false, JsonValue(1.5),
         JsonValue::TYPE_DOUBLE},
        {R"({"rank":"1.5","id64":"18446744073709551615","featured":"true"})", 1, UINT64_MAX, 0.0, true,
         JsonValue(), JsonValue::TYPE_NULL},
        {R"({"rank":12,"score":2,"featured":"no","showID":"12ab"})", 12, 0, 2.0, false, JsonValue("12ab"),
         JsonValue::TYPE_STRING},
        {R"({"rank":null,"score":"x","featured":1,"showID":-3})", 0, 0, 0.0, true, JsonValue(-3),
         JsonValue::TYPE_INT},
        {R"({"rank":"99999999999999999999","featured":"  +0009"})", 0, 0, 0.0, true, JsonValue(),
         JsonValue::TYPE_NULL},
    };
    for (const Case& c : cases)
    {
        auto show = build<TestShow>(c.document);
        EXPECT_EQ(show->rank(), c.rank) << c.document;
        EXPECT_EQ(show->bigID(), c.bigID) << c.document;
        EXPECT_EQ(show->score(), c.score) << c.document;
        EXPECT_EQ(show->featured(), c.featured) << c.document;
        QRNValue id = show->showID();
        // An absent number field gives nil, not a null JSON value.
        if (c.showIDType == JsonValue::TYPE_NULL)
        {
            EXPECT_TRUE(id.isNil()) << c.document;
        }
        else
        {
            // The type is checked as well as the value, because equality alone would pass across
            // number types.
            EXPECT_EQ(id.json().type(), c.showIDType) << c.document;
            EXPECT_EQ(id.json(), c.showID) << c.document;
        }
    }
    auto show = build<TestShow>(R"({"showName":"A","ratio":"0.25"})");
    EXPECT_EQ(show->showName().asString(), "A");
    // 0.25 is exact as a float, so the exact comparison holds.
    EXPECT_EQ(show->ratio(), 0.25f);
    // A text field hands back what the JSON holds, unchanged.
    EXPECT_EQ(build<TestShow>(R"({"showName":5})")->showName().json(), JsonValue(5));
    EXPECT_TRUE(build<TestShow>("{}")->showName().isNil());
}

TEST(ObjectModel, SettersWriteTheJsonTheGettersRead)
{
    auto show = QRNObject::object<TestShow>();
    // A new object has no dictionary until the first setter creates one.
    EXPECT_TRUE(show->JSON().isNull());
    show->setRank(-7);
    show->setBigID(UINT64_MAX);
    show->setScore(1.5);
    show->setFeatured(true);
    show->setShowName(JsonValue("A"));
    show->setShowID(JsonValue("42"));
    show->setReleaseDate(QRNDateTime::dateTimeWithRFC3339String("2015-06-30T12:34:56.789Z"));
    // Keys appear in the order the setters ran. bigID is stored under "id64" and the date-time as
    // its RFC 3339 text, while showID keeps the text "42" it was given.
    EXPECT_EQ(compact(show->JSON()),
              R"({"rank":-7,"id64":18446744073709551615,"score":1.5,"featured":true,)"
              R"("showName":"A","showID":"42","releaseDate":"2015-06-30T12:34:56.789Z"})");
    // The number getter still reads that text as the number 42.
    EXPECT_EQ(show->showID().json(), JsonValue(42));
    // Nil removes the key; the null value writes an explicit null.
    show->setShowName(QRNValue());
    show->setReleaseDate(QRNObject::nullValue());
    show->setPoster(QRNObject::nullValue());
    EXPECT_EQ(show->JSONValueForKey("showName"), nullptr);
    EXPECT_TRUE(show->JSONValueForKey("releaseDate")->isNull());
    // The typed getters then report null for both the date-time and the child object.
    EXPECT_TRUE(show->releaseDate().isNull());
    EXPECT_TRUE(show->poster().isNull());
}

TEST(ObjectModel, DateTimesAndChildrenAreBuiltOnceAndCached)
{
    auto show = build<TestShow>(R"({"releaseDate":"2015-06-30","poster":{"url":"u"},)"
                                R"("asset_list":[{"url":"a","width":"640"},{"url":"b"}],"extra":{"k":1}})");
    QRNValue date = show->releaseDate();
    ASSERT_TRUE(date.dateTime());
    EXPECT_EQ(date.dateTime()->stringValue(), "2015-06-30");
    // A second call returns the same instance, so the date-time was built once and cached.
    EXPECT_TRUE(date.isSameInstance(show->releaseDate()));

    QRNValue assets = show->assets();
    ASSERT_TRUE(assets.array());
    ASSERT_EQ(assets.array()->size(), 2u);
    auto first = (*assets.array())[0].objectAs<TestImage>();
    ASSERT_TRUE(first);
    // The getter converts "640" to 640, while the JSON keeps the text, as the written output
    // shows.
    EXPECT_EQ(first->width(), 640);
    EXPECT_TRUE(assets.isSameInstance(show->assets()));
    EXPECT_TRUE(show->poster().isSameInstance(show->poster()));
    ASSERT_TRUE(show->extra().object());
    EXPECT_TRUE(show->extra().isSameInstance(show->extra()));

    // Writing through a child reaches the parent's JSON: the child shares its dictionary.
    first->setUrl(JsonValue("changed"));
    // Setting width on the cached poster adds the key inside the parent's "poster" dictionary.
    show->poster().objectAs<TestImage>()->setWidth(100);
    EXPECT_EQ(compact(show->JSON()),
              R"({"releaseDate":"2015-06-30","poster":{"url":"u","width":100},)"
              R"("asset_list":[{"url":"changed","width":"640"},{"url":"b"}],"extra":{"k":1}})");

    // So does a child over an empty dictionary.
    auto bare = build<TestShow>(R"({"poster":{}})");
    bare->poster().objectAs<TestImage>()->setUrl(JsonValue("x"));
    EXPECT_EQ(compact(bare->JSON()), R"({"poster":{"url":"x"}})");

    // Setting a child object writes its dictionary (made when it has none) and later writes follow.
    auto image = QRNObject::object<TestImage>();
    // image has no dictionary yet; setPoster gives it one inside bare's JSON, so the setWidth that
    // follows shows up there.
    bare->setPoster(image);
    image->setWidth(7);
    EXPECT_EQ(compact(bare->JSON()), R"({"poster":{"width":7}})");
    // The getter then returns the very object that was set, not a new one built from JSON.
    EXPECT_TRUE(bare->poster().isSameInstance(QRNValue(image)));

    // An array of objects written back as their dictionaries.
    auto listing = QRNObject::object<TestShow>();
    listing->setAssets(
        QRNValue(std::make_shared<const QRNArray>(QRNArray{QRNValue(image), QRNValue(JsonValue(3))})));
    // Objects in the array are written as their dictionaries, and plain JSON values as they are.
    EXPECT_EQ(compact(listing->JSON()), R"({"asset_list":[{"width":7},3]})");
}

TEST(ObjectModel, BuildChildrenFillsTheCachesTheGettersRead)
{
    auto listing = build<TestListing>(R"({"kind":"k","items":[)"
                                      R"({"showName":"a","releaseDate":"2015-06-30","poster":{"url":"p"},)"
                                      R"("asset_list":[{"url":"x"},3],"extra":{"k":1}},)"
                                      R"({"releaseDate":5,"poster":null},7]})");
    // Walks the listing and its children, building every typed child and storing it in the cache
    // under its JSON key.
    QRNRuntimeCommon::buildChildren(QRNValue(listing));

    // Everything a typed getter builds is there before any getter ran, of the getters' classes.
    const QRNValue items = listing->cacheChildForKey("items");
    ASSERT_TRUE(items.array());
    // "items" holds two dictionaries built as TestShow and the bare number 7.
    ASSERT_EQ(items.array()->size(), 3u);
    auto first = (*items.array())[0].objectAs<TestShow>();
    ASSERT_TRUE(first);
    const QRNValue date = first->cacheChildForKey("releaseDate");
    ASSERT_TRUE(date.dateTime());
    EXPECT_EQ(date.dateTime()->stringValue(), "2015-06-30");
    const QRNValue poster = first->cacheChildForKey("poster");
    ASSERT_TRUE(poster.objectAs<TestImage>());
    // The cache is keyed by the JSON key "asset_list", not by the accessor name assets.
    const QRNValue assets = first->cacheChildForKey("asset_list");
    ASSERT_TRUE(assets.array());
    ASSERT_EQ(assets.array()->size(), 2u);
    EXPECT_TRUE((*assets.array())[0].objectAs<TestImage>());
    // Array elements that are not dictionaries stay plain JSON.
    EXPECT_EQ((*assets.array())[1].json().asInt64(), 3);
    // An untyped field is not built ahead: what it becomes is the reader's business.
    EXPECT_TRUE(first->cacheChildForKey("extra").isNil());

    // The getters hand out the very instances built.
    EXPECT_TRUE(listing->items().isSameInstance(items));
    EXPECT_TRUE(first->releaseDate().isSameInstance(date));
    EXPECT_TRUE(first->poster().isSameInstance(poster));
    EXPECT_TRUE(first->assets().isSameInstance(assets));
    EXPECT_EQ((*first->assets().array())[0].objectAs<TestImage>()->url().asString(), "x");

    // Values that are no date-time text or no dictionary stay as the getters give them.
    auto second = (*items.array())[1].objectAs<TestShow>();
    ASSERT_TRUE(second);
    // 5 is not date-time text, so nothing is cached and the getter returns the raw number.
    EXPECT_TRUE(second->cacheChildForKey("releaseDate").isNil());
    EXPECT_EQ(second->releaseDate().json().asInt64(), 5);
    EXPECT_TRUE(second->poster().isNull());

    // Nothing to build: no change, no failure.
    QRNRuntimeCommon::buildChildren(QRNValue());
    QRNRuntimeCommon::buildChildren(QRNValue(JsonValue("text")));
    auto empty = QRNObject::object<TestShow>();
    QRNRuntimeCommon::buildChildren(QRNValue(empty));
    // Building over an object without a dictionary does not create one.
    EXPECT_TRUE(empty->JSON().isNull());
}

TEST(ObjectModel, BuildingFromJsonTable)
{
    // Registration is process-wide; from here on, any document of kind "test#special" builds
    // TestSpecialShow.
    QRNObject::registerObjectClassForKind(TestSpecialShow::staticClass(), "test#special");
    struct Case
    {
        const char* name;
        JsonValue json;
        const QRNClass* defaultClass;
        QRNValue::EKind kind;
        const QRNClass* builtClass;
        bool hasJSON;
    };
    // A registered kind wins over the default class, an unregistered one falls back to it, and
    // with no default class a dictionary becomes a plain QRNObject. An empty dictionary gives an
    // object without JSON when a default class is given, and nil otherwise. Null gives nil, and
    // scalars come back unchanged as JSON.
    const Case cases[] = {
        {"kind over the default class", json(R"({"kind":"test#special","badge":"b"})"),
         &TestOther::staticClass(), QRNValue::KIND_OBJECT, &TestSpecialShow::staticClass(), true},
        {"unregistered kind", json(R"({"kind":"test#unknown"})"), &TestShow::staticClass(),
         QRNValue::KIND_OBJECT, &TestShow::staticClass(), true},
        {"no default class: the receiver", json(R"({"a":1})"), nullptr, QRNValue::KIND_OBJECT,
         &QRNObject::staticClass(), true},
        {"empty dictionary with a default class", json("{}"), &TestShow::staticClass(), QRNValue::KIND_OBJECT,
         &TestShow::staticClass(), false},
        {"empty dictionary without one", json("{}"), nullptr, QRNValue::KIND_NIL, nullptr, false},
        {"null", JsonValue(), &TestShow::staticClass(), QRNValue::KIND_NIL, nullptr, false},
        {"bare text", JsonValue("ok"), &TestShow::staticClass(), QRNValue::KIND_JSON, nullptr, false},
        {"bare number", JsonValue(7), nullptr, QRNValue::KIND_JSON, nullptr, false},
    };
    for (const Case& c : cases)
    {
        QRNValue built = QRNObject::objectForJSON(c.json, c.defaultClass, nullptr, nullptr);
        EXPECT_EQ(built.kind(), c.kind) << c.name;
        if (c.builtClass)
        {
            ASSERT_TRUE(built.object()) << c.name;
            EXPECT_EQ(&built.object()->objectClass(), c.builtClass) << c.name;
            // hasJSON tells an object holding the dictionary apart from one built over an empty
            // document.
            EXPECT_EQ(!built.object()->JSON().isNull(), c.hasJSON) << c.name;
        }
        if (c.kind == QRNValue::KIND_JSON)
        {
            EXPECT_EQ(built.json(), c.json) << c.name;
        }
    }
    // The kind alone is enough, even without a default class.
    auto special =
        QRNObject::objectForJSON(json(R"({"kind":"test#special","badge":"b"})"), nullptr, nullptr, nullptr)
            .objectAs<TestSpecialShow>();
    ASSERT_TRUE(special);
    EXPECT_EQ(special->badge().asString(), "b");
}

TEST(ObjectModel, SurrogatesReplaceClassesAndAreHandedDown)
{
    // Each entry maps a class to the class built in its place.
    auto surrogates = std::make_shared<const QRNSurrogates>(QRNSurrogates{
        {&TestShow::staticClass(), &TestSpecialShow::staticClass()},
        {&TestImage::staticClass(), &TestBigImage::staticClass()},
    });
    QRNValue built = QRNObject::objectForJSON(json(R"({"poster":{"url":"p"},"asset_list":[{"url":"a"}]})"),
                                              &TestShow::staticClass(), surrogates, nullptr);
    auto show = built.objectAs<TestSpecialShow>();
    ASSERT_TRUE(show);
    // The map is stored on the object and reaches its children: the poster and the asset elements
    // that the getters build are TestBigImage.
    EXPECT_EQ(show->surrogates(), surrogates);
    auto poster = show->poster().object();
    ASSERT_TRUE(poster);
    EXPECT_EQ(&poster->objectClass(), &TestBigImage::staticClass());
    EXPECT_EQ(&(*show->assets().array())[0].object()->objectClass(), &TestBigImage::staticClass());
    // The inherited accessor works on the surrogate class.
    EXPECT_EQ(show->poster().objectAs<TestImage>()->url().asString(), "p");
}

TEST(ObjectModel, AdditionalPropertiesAreTheKeysNoFieldNames)
{
    auto show = build<TestShow>(R"({"showName":"A","id64":1,"asset_list":[],"zeta":{"url":"z"},"n":5})");
    // Keys are compared by JSON key, so "id64" and "asset_list" are not additional; the rest come
    // in document order.
    EXPECT_EQ(show->additionalJSONKeys(), (std::vector<std::string>{"zeta", "n"}));
    EXPECT_TRUE(show->additionalPropertyForName("zeta").object()); // a plain QRNObject
    EXPECT_EQ(show->additionalPropertyForName("n").json(), JsonValue(5));
    EXPECT_TRUE(show->additionalPropertyForName("missing").isNil());
    // With no additional keys the result is an empty optional, not an empty vector.
    EXPECT_FALSE(build<TestShow>(R"({"showName":"A"})")->additionalJSONKeys().has_value());

    // The subclass builds them into its additional-properties class.
    auto special = build<TestSpecialShow>(R"({"badge":"b","zeta":{"url":"z"}})");
    auto zeta = special->additionalPropertyForName("zeta").objectAs<TestImage>();
    ASSERT_TRUE(zeta);
    EXPECT_EQ(zeta->url().asString(), "z");
    // The built additional property is cached, so it is the same instance each time.
    EXPECT_TRUE(special->additionalPropertyForName("zeta").isSameInstance(QRNValue(zeta)));
    special->setAdditionalProperty(QRNValue(JsonValue(9)), "zeta");
    EXPECT_EQ(special->additionalPropertyForName("zeta").json(), JsonValue(9));
    auto added = QRNObject::object<TestImage>();
    // The added object gets its dictionary inside special's JSON, so the setUrl after this call
    // still appears in the output.
    special->setAdditionalProperty(added, "more");
    added->setUrl(JsonValue("m"));
    EXPECT_EQ(compact(special->JSON()), R"({"badge":"b","zeta":9,"more":{"url":"m"}})");
    auto all = special->additionalProperties();
    ASSERT_EQ(all.size(), 2u);
    // additionalProperties follows JSON key order: "zeta" first, then "more".
    EXPECT_EQ(all[1].first, "more");
    EXPECT_TRUE(all[1].second.isSameInstance(QRNValue(added)));

    // The subclass's own declarations come first.
    EXPECT_EQ(QRNObject::allDeclaredProperties(TestSpecialShow::staticClass()).front(), "badge");
    std::vector<std::string> known = QRNObject::allKnownKeys(TestShow::staticClass());
    // Known keys use JSON key names, so "asset_list" is present and the accessor name "assets" is
    // not.
    EXPECT_NE(std::find(known.begin(), known.end(), "asset_list"), known.end());
    EXPECT_EQ(std::find(known.begin(), known.end(), "assets"), known.end());
}

TEST(ObjectModel, CollectionsByIndexIdentifierAndIteration)
{
    auto listing =
        build<TestListing>(R"({"kind":"k","items":[{"identifier":"a","showName":"1"},{"showName":"2"},)"
                           R"({"identifier":null},{"identifier":"a","showName":"4"},{"identifier":7}]})");
    ASSERT_EQ(listing->items().array()->size(), 5u);
    EXPECT_TRUE(listing->itemAtIndex(4).objectAs<TestShow>());
    // Index 5 is one past the end and -1 is negative; both give nil rather than failing.
    EXPECT_TRUE(listing->itemAtIndex(5).isNil());
    EXPECT_TRUE((*listing)[-1].isNil());
    EXPECT_TRUE((*listing)[0].isSameInstance(listing->itemAtIndex(0)));
    // Two items have the identifier "a", and the first one, with showName "1", is returned.
    EXPECT_EQ(listing->itemForIdentifier(JsonValue("a")).objectAs<TestShow>()->showName().asString(), "1");
    // Identifiers compare by numeric value, so 7.0 finds the item whose identifier is 7.
    EXPECT_TRUE(listing->itemForIdentifier(JsonValue(7.0)).object());
    // A null identifier matches nothing, even though one item has null as its identifier.
    EXPECT_TRUE(listing->itemForIdentifier(JsonValue()).isNil());
    // The map stays until reset.
    listing->itemAtIndex(1).object()->setJSONValue(JsonValue("b"), "identifier");
    // The identifier map built by the earlier lookups is not refreshed by edits, so "b" is found
    // only after resetIdentifierMap.
    EXPECT_TRUE(listing->itemForIdentifier(JsonValue("b")).isNil());
    listing->resetIdentifierMap();
    EXPECT_EQ(listing->itemForIdentifier(JsonValue("b")).objectAs<TestShow>()->showName().asString(), "2");
    int count = 0;
    // Iteration visits every item, including those without identifiers.
    for (const QRNValue& item : *listing)
    {
        count += item.objectAs<TestShow>() ? 1 : 0;
    }
    EXPECT_EQ(count, 5);
    EXPECT_TRUE(QRNObject::object<TestListing>()->itemAtIndex(0).isNil());

    auto result = QRNObject::objectWithJSON<QRNResultArray>(json(R"([{"url":"a"},{"url":"b"}])"));
    QRNValue images = result->itemsWithItemClass(&TestImage::staticClass());
    ASSERT_TRUE(images.array());
    EXPECT_EQ((*images.array())[1].objectAs<TestImage>()->url().asString(), "b");
    // The array built for an item class is cached, so a second call returns the same instance.
    EXPECT_TRUE(images.isSameInstance(result->itemsWithItemClass(&TestImage::staticClass())));
    auto notArray = QRNObject::objectWithJSON<QRNResultArray>(json(R"({"a":1})"));
    // When the JSON is not an array, the JSON itself is returned.
    EXPECT_TRUE(notArray->itemsWithItemClass(&TestImage::staticClass()).json().isObject());
}

TEST(ObjectModel, EqualityHashAndCopy)
{
    const char* document = R"({"showName":"A","poster":{"url":"u"}})";
    struct Case
    {
        std::shared_ptr<QRNObject> a;
        std::shared_ptr<QRNObject> b;
        bool equal;
    };
    // Equality ignores class when one class derives from the other, in either order, but TestOther
    // with the same JSON is unequal. Different JSON is unequal, and two objects without JSON are
    // equal.
    const Case cases[] = {
        {build<TestShow>(document), build<TestShow>(document), true},
        {build<TestShow>(document), build<TestSpecialShow>(document), true},
        {build<TestSpecialShow>(document), build<TestShow>(document), true},
        {build<TestShow>(document), build<TestOther>(document), false},
        {build<TestShow>(document), build<TestShow>(R"({"showName":"B"})"), false},
        {QRNObject::object<TestShow>(), QRNObject::object<TestShow>(), true},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.a->isEqual(*c.b), c.equal) << c.a->description() << " vs " << c.b->description();
        // Hashes must match on every row, the unequal ones included.
        EXPECT_EQ(c.a->hash(), c.b->hash());
    }
    auto original = build<TestShow>(document);
    original->setProperty(std::string("mine"), "note");
    ASSERT_TRUE(original->poster().object()); // fills the child cache
    // The copy keeps the class and the JSON, but it does not keep values set through setProperty,
    // and it builds its own children.
    auto copied = std::static_pointer_cast<TestShow>(original->copy());
    EXPECT_EQ(&copied->objectClass(), &TestShow::staticClass());
    EXPECT_TRUE(copied->isEqual(*original));
    EXPECT_EQ(copied->propertyForKey("note"), nullptr);
    EXPECT_FALSE(copied->poster().isSameInstance(original->poster()));
    // Changing the copy's poster leaves the original untouched, so the dictionary was duplicated
    // rather than shared.
    copied->poster().objectAs<TestImage>()->setUrl(JsonValue("other"));
    EXPECT_EQ(original->poster().objectAs<TestImage>()->url().asString(), "u");
    EXPECT_EQ(std::any_cast<std::string>(*original->propertyForKey("note")), "mine");
    // An empty std::any removes the property.
    original->setProperty(std::any(), "note");
    EXPECT_EQ(original->propertyForKey("note"), nullptr);
    original->setUserData(42);
    EXPECT_EQ(std::any_cast<int>(*original->userData()), 42);
}

TEST(ObjectModel, DescriptionsOfANestedDocument)
{
    auto show =
        build<TestShow>(R"({"showName":"A","Zed":1.5,"poster":{"url":"u","width":3,"tags":[]},)"
                        R"("asset_list":[{"url":"a","meta":{"b":true}}],"extra":null,"n":[],"flag":false})");
    char prefix[64];
    std::snprintf(prefix, sizeof(prefix), "TestShow %p: {", static_cast<const void*>(show.get()));
    // Declared fields print bare and undeclared ones with "?"; a child object lists its keys, an
    // array its count, null prints as <null> and false as 0. fieldsDescription joins nested keys
    // with "/" and puts array element fields in parentheses.
    EXPECT_EQ(show->description(), std::string(prefix) + R"(showName:"A" Zed?:1.5 poster:{url,width,tags} )"
                                                         R"(asset_list:[1] extra:<null> n?:[0] flag?:0})");
    // Keys sorted without case; nulls and empty arrays contribute nothing.
    EXPECT_EQ(show->fieldsDescription(), "asset_list(meta/b,url),flag,poster/url,poster/width,showName,Zed");
    auto empty = QRNObject::object<TestShow>();
    std::snprintf(prefix, sizeof(prefix), "TestShow %p: {}", static_cast<const void*>(empty.get()));
    EXPECT_EQ(empty->description(), prefix);
    EXPECT_EQ(empty->fieldsDescription(), "");
    // JSONString writes indented text with two spaces per level.
    EXPECT_NE(show->JSONString().find("\n  \"showName\": \"A\""), std::string::npos);
}

TEST(ObjectModel, PatchOfTwoDocuments)
{
    auto original = build<TestShow>(R"({"a":1,"b":{"x":1,"y":2},"c":"same","d":[1],"gone":true})");
    auto changed = build<TestShow>(R"({"a":2,"b":{"x":1,"y":3,"z":4},"c":"same","d":[1,2],"new":null})");
    // The patch holds only what changed: new values for "a" and "d" (arrays are replaced whole),
    // the changed and added keys inside "b" but not the equal "x", null for the removed "gone",
    // and "new" with its null value. "c" is left out.
    auto patch = changed->patchObjectFromOriginal(*original);
    ASSERT_TRUE(patch);
    EXPECT_EQ(&patch->objectClass(), &TestShow::staticClass());
    EXPECT_EQ(compact(patch->JSON()), R"({"a":2,"b":{"y":3,"z":4},"d":[1,2],"gone":null,"new":null})");
    // Identical documents give no patch at all.
    EXPECT_EQ(changed->patchObjectFromOriginal(*changed->copy()), nullptr);
    // Against a null original, the whole dictionary is the patch.
    EXPECT_EQ(compact(QRNObject::patchDictionaryForJSON(json(R"({"k":1})"), JsonValue())), R"({"k":1})");
}

TEST(ObjectModel, ErrorObjects)
{
    auto error =
        QRNObject::objectForJSON(
            json(R"({"code":-32601,"message":"No such method","data":[{"domain":"d","reason":"r"}]})"),
            &QRNErrorObject::staticClass(), nullptr, nullptr)
            .objectAs<QRNErrorObject>();
    ASSERT_TRUE(error);
    // Elements of "data" are built as QRNErrorObjectData.
    auto data = (*error->data().array())[0].objectAs<QRNErrorObjectData>();
    ASSERT_TRUE(data);
    EXPECT_EQ(data->reason().asString(), "r");
    Error value = error->foundationError();
    EXPECT_EQ(value.domain, kQRNJSONRPCErrorDomain);
    EXPECT_EQ(value.code, -32601);
    // The failure reason wraps the message in parentheses, and kQRNServerErrorStringKey holds it
    // unwrapped.
    EXPECT_EQ(value.failureReason(), "(No such method)");
    EXPECT_EQ(value.stringForKey(kQRNServerErrorStringKey), "No such method");
    // The Error leads back to the same error object instance.
    EXPECT_EQ(QRNErrorObject::underlyingObjectForError(value), error);
    Error bare = build<QRNErrorObject>("{}")->foundationError();
    // An empty error object gives code 0 and no reason.
    EXPECT_EQ(bare.code, 0);
    EXPECT_TRUE(bare.failureReason().empty());
}

TEST(ObjectModel, StoredDispatchPerClass)
{
    auto special = build<TestSpecialShow>(R"({"asset_list":[{"url":"a"}]})");
    // Calling the getter first binds the accessor, which stores its dispatch entry.
    ASSERT_TRUE(special->assets().array());
    const QRNClass* returnClass = nullptr;
    const QRNClass* containedClass = nullptr;
    std::string key;
    // Stored for the object's class, with that class's maps.
    EXPECT_TRUE(QRNRuntimeCommon::getStoredDispatch(TestSpecialShow::staticClass(), "assets",
                                                    TestSpecialShow::staticClass(), &returnClass,
                                                    &containedClass, &key));
    // The entry gives the JSON key, the array class as return class and TestImage as element
    // class.
    EXPECT_EQ(key, "asset_list");
    EXPECT_EQ(returnClass, &QRNClass::arrayClass());
    EXPECT_EQ(containedClass, &TestImage::staticClass());
    // A lookup walks up from the class, but not past the ancestor.
    QRNRuntimeCommon::setStoredDispatch(TestImage::staticClass(), "probe", nullptr, nullptr, "probe_key",
                                        PROPERTY_STRING);
    // The entry is found on TestImage when the lookup walks up from TestBigImage toward QRNObject.
    EXPECT_TRUE(QRNRuntimeCommon::getStoredDispatch(TestBigImage::staticClass(), "probe",
                                                    QRNObject::staticClass(), nullptr, nullptr, &key));
    EXPECT_EQ(key, "probe_key");
    // With TestBigImage as the ancestor, the walk stops before reaching TestImage.
    EXPECT_FALSE(QRNRuntimeCommon::getStoredDispatch(TestBigImage::staticClass(), "probe",
                                                     TestBigImage::staticClass(), nullptr, nullptr, nullptr));
    // Setters match the field's name with its first letter in either case; unknown names bind nothing.
    EXPECT_TRUE(QRNRuntimeCommon::resolveInstanceMethod("setShowName:", TestSpecialShow::staticClass(),
                                                        QRNObject::staticClass()));
    // "ShowName" resolves despite the capital letter, while "showNam" matches no field.
    EXPECT_TRUE(QRNRuntimeCommon::resolveInstanceMethod("ShowName", TestShow::staticClass(),
                                                        QRNObject::staticClass()));
    EXPECT_FALSE(QRNRuntimeCommon::resolveInstanceMethod("showNam", TestShow::staticClass(),
                                                         QRNObject::staticClass()));
    // "badge" is declared only on TestSpecialShow, so TestShow cannot resolve it.
    EXPECT_FALSE(
        QRNRuntimeCommon::resolveInstanceMethod("badge", TestShow::staticClass(), QRNObject::staticClass()));
}
