// JSON bytes built into model objects of a show-listing shape (nested objects, arrays of objects,
// date-times, numbers as text) through objectForJSON. Every getter runs, down through the built
// children; then the descriptions, and a copy that must compare equal to its source.

#include "FuzzSupport.h"

#include "backend/ModelFixtures.h"
#include "libbackend/base/QRNJSONParser.h"

#include <string_view>

using namespace ZORBEL;
using namespace ZORBEL::test;

namespace
{
// Reads the url and width only when the value builds as a TestImage; any other value, nil
// included, is passed over.
void readImage(const QRNValue& value)
{
    if (auto image = value.objectAs<TestImage>())
    {
        (void)image->url();
        (void)image->width();
    }
}

// Calls every getter of a show and then reads its poster, assets and extra properties; a value
// that does not build as a TestShow, or a depth past 4, returns before any getter runs.
void readShow(const QRNValue& value, unsigned depth)
{
    auto show = value.objectAs<TestShow>();
    if (!show || depth > 4)
    {
        return;
    }
    (void)show->showName();
    (void)show->showID();
    (void)show->rank();
    (void)show->bigID();
    (void)show->score();
    (void)show->ratio();
    (void)show->featured();
    // The date is read further only when it built as a date-time; other JSON in that field leaves
    // dateTime() null.
    QRNValue date = show->releaseDate();
    if (date.dateTime())
    {
        (void)date.dateTime()->stringValue();
        (void)date.dateTime()->date();
    }
    readImage(show->poster());
    QRNValue assets = show->assets();
    if (assets.array())
    {
        for (const QRNValue& asset : *assets.array())
        {
            readImage(asset);
        }
        // A second call to assets() must hand back the very array the loop walked, not a new build
        // of it.
        FUZZ_CHECK(assets.isSameInstance(show->assets()));
    }
    (void)show->extra();
    for (const auto& property : show->additionalProperties())
    {
        (void)property.second.kind();
    }
    // The same value read again as the subclass; objectAs gives null unless the built object is a
    // TestSpecialShow.
    if (auto special = value.objectAs<TestSpecialShow>())
    {
        (void)special->badge();
    }
}

// The copy must equal its source in both directions and print the same fields, and patching the
// object from that equal copy must return null.
void checkObject(const std::shared_ptr<QRNObject>& object)
{
    (void)object->description();
    (void)object->fieldsDescription();
    (void)object->JSONString();
    std::shared_ptr<QRNObject> copy = object->copy();
    FUZZ_CHECK(copy->isEqual(*object));
    FUZZ_CHECK(object->isEqual(*copy));
    FUZZ_CHECK(copy->fieldsDescription() == object->fieldsDescription());
    FUZZ_CHECK(object->patchObjectFromOriginal(*copy) == nullptr);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The static initializer runs once per process, so both kinds are registered before the first
    // input is built.
    static const bool s_registered = []
    {
        QRNObject::registerObjectClassForKind(TestSpecialShow::staticClass(), "test#special");
        QRNObject::registerObjectClassForKind(TestListing::staticClass(), "test#listing");
        return true;
    }();
    (void)s_registered;

    // Input that does not parse as JSON ends the run here.
    std::optional<JsonValue> json =
        QRNJSONParser::objectWithData(std::string_view(reinterpret_cast<const char*>(data), size), nullptr);
    if (!json)
    {
        return 0;
    }
    // The same JSON is built twice: here with TestListing as the expected class, and below with
    // TestShow.
    QRNValue built = QRNObject::objectForJSON(*json, &TestListing::staticClass(), nullptr, nullptr);
    if (auto listing = built.objectAs<TestListing>())
    {
        (void)listing->kind();
        std::size_t count = listing->items().array() ? listing->items().array()->size() : 0;
        for (std::size_t i = 0; i < count; ++i)
        {
            readShow(listing->itemAtIndex(i), 0);
        }
        // The index one past the last item must give nil.
        FUZZ_CHECK(listing->itemAtIndex(count).isNil());
        (void)listing->itemForIdentifier(JsonValue("a"));
    }
    readShow(built, 0);
    if (built.object())
    {
        checkObject(built.object());
    }
    QRNValue show = QRNObject::objectForJSON(*json, &TestShow::staticClass(), nullptr, nullptr);
    readShow(show, 0);
    if (show.object())
    {
        checkObject(show.object());
    }
    return 0;
}
