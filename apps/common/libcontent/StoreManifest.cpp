/*
 * Converts the store's item list to and from the manifest XML with tinyxml2, keeping each item's
 * path relative to the store root. print builds the document and strips the root from every path
 * with location, and write saves that text through file::writeAtomically. read goes the other way:
 * it checks each stored location with isContentsEntry and puts the root back in front. Paths only
 * round-trip when read and print are given the same root.
 */
#include "libcontent/StoreManifest.h"

#include "core/Log.h"
#include "libcontent/File.h"

#include <tinyxml2.h>

#include <cstring>

namespace ZORBEL
{
namespace
{
constexpr const char* CONTENTS_PREFIX = "contents/";

bool endsWithSlash(const String& text)
{
    const u32 length = text.length();
    return length > 0 && text[length - 1] == '/';
}
} // namespace

bool StoreManifest::isContentsEntry(const char* location)
{
    const size_t prefix = std::strlen(CONTENTS_PREFIX);
    // A location passes only as "contents/" followed by one non-empty name with no slash or
    // backslash that is not "." or "..": "contents/1-42" passes, while "contents/", "contents/a/b"
    // and "contents/.." fail.
    if (!location || std::strncmp(location, CONTENTS_PREFIX, prefix) != 0)
        return false;
    const char* name = location + prefix;
    if (name[0] == '\0' || std::strchr(name, '/') || std::strchr(name, '\\'))
        return false;
    return std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0;
}

String StoreManifest::location(const String& root, const String& path)
{
    const u32 rootLength = root.length();
    // An empty root, or a path that does not start with root, gives the path back whole. With root
    // "/s" and path "/s/contents/1-42", skip grows from 2 to 3 past the slash and the result is
    // "contents/1-42"; root "/s/" also gives skip 3 and the same result.
    if (rootLength == 0 || std::strncmp(path.c_str(), root.c_str(), rootLength) != 0)
        return path;
    u32 skip = rootLength;
    if (!endsWithSlash(root) && path[skip] == '/')
        ++skip;
    return String(path.c_str() + skip);
}

bool StoreManifest::read(const String& path, const String& root, TArray<StoreItem>& items)
{
    tinyxml2::XMLDocument document;
    if (document.LoadFile(path.c_str()) != tinyxml2::XML_SUCCESS)
    {
        Log::error("StoreManifest: cannot load %s (%s)", path.c_str(), document.ErrorStr());
        return false;
    }
    const tinyxml2::XMLElement* manifest = document.FirstChildElement();
    const tinyxml2::XMLElement* list = manifest ? manifest->FirstChildElement() : nullptr;
    if (!list || std::strcmp(list->Value(), "items") != 0)
    {
        Log::error("StoreManifest: %s has no item list", path.c_str());
        return false;
    }
    // Mirrors location: a root without a trailing slash gets one inserted, so root "/s" and place
    // "contents/1-42" give "/s/contents/1-42".
    const char* separator = endsWithSlash(root) ? "" : "/";
    for (const tinyxml2::XMLElement* item = list->FirstChildElement("item"); item;
         item = item->NextSiblingElement("item"))
    {
        const char* id = item->Attribute("id");
        const char* place = item->Attribute("location");
        const char* version = item->Attribute("version");
        unsigned type = 0;
        // An item lacking id, location or version, or whose type is not an unsigned number, is
        // dropped without a log, and the rest of the list is still read.
        if (!id || !place || !version || item->QueryUnsignedAttribute("type", &type) != tinyxml2::XML_SUCCESS)
            continue;
        if (!isContentsEntry(place))
        {
            Log::warning("StoreManifest: item %s at \"%s\" is not in the store's contents; skipped", id,
                         place);
            continue;
        }
        String full(root);
        full.append(separator);
        full.append(place);
        items.pushBack(StoreItem(String(id), full, String(version), type));
    }
    // True even when every item was skipped; items is only appended to, so entries already in it
    // are kept.
    return true;
}

String StoreManifest::print(const String& root, const TArray<StoreItem>& items)
{
    tinyxml2::XMLDocument document;
    tinyxml2::XMLElement* manifest = document.NewElement("store-manifest");
    manifest->SetAttribute("version", "1.0");
    document.InsertFirstChild(manifest);
    tinyxml2::XMLElement* list = document.NewElement("items");
    // Written for readers of the file only: read ignores it and walks the item elements instead.
    list->SetAttribute("size", items.count());
    manifest->InsertEndChild(list);
    for (const StoreItem& stored : items)
    {
        tinyxml2::XMLElement* item = document.NewElement("item");
        item->SetAttribute("id", stored.id().c_str());
        // A path outside root is written as it stands, and read then skips it unless it happens to
        // read as a contents entry.
        item->SetAttribute("location", location(root, stored.path()).c_str());
        item->SetAttribute("version", stored.version().c_str());
        item->SetAttribute("type", stored.type());
        list->InsertEndChild(item);
    }
    tinyxml2::XMLPrinter printer;
    document.Print(&printer);
    return String(printer.CStr());
}

bool StoreManifest::write(const String& path, const String& root, const TArray<StoreItem>& items)
{
    const String text = print(root, items);
    return file::writeAtomically(path, text.c_str(), text.length());
}
} // namespace ZORBEL
