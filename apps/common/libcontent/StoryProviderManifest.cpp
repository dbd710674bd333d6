/*
 * Saves the show inventory as an XML document with tinyxml2 and reads it back. print builds a
 * provider-manifest root holding one story-provider element, with the version and show count, and
 * under it one show element per show; write hands that text to file::writeAtomically. read loads
 * the file through a size check and requires story-provider as the root's first child. It turns
 * each child of story-provider into a show through readShow, appends what it can, and returns
 * false if any show was skipped or read only in part. The write and read helpers come in pairs
 * that use the same attribute and element names.
 */
#include "libcontent/StoryProviderManifest.h"

#include "core/Log.h"
#include "libcontent/File.h"

#include <tinyxml2.h>

#include <cmath>
#include <cstdio>
#include <cstring>

namespace ZORBEL
{
namespace
{
using tinyxml2::XMLElement;

constexpr u64 LOW_MASK = 0xFFFFFFFFull;

// Writes value as "<name>-low" and "<name>-hi": for 0x0000000500000003 named flags that gives
// flags-low="3" and flags-hi="5". The 64-byte key buffer bounds name, and snprintf cuts a longer
// one.
void setSplitAttribute(XMLElement* element, const char* name, u64 value)
{
    char key[64];
    std::snprintf(key, sizeof(key), "%s-low", name);
    element->SetAttribute(key, static_cast<unsigned>(value & LOW_MASK));
    std::snprintf(key, sizeof(key), "%s-hi", name);
    element->SetAttribute(key, static_cast<unsigned>(value >> 32));
}

// Both halves must read; otherwise the value is 0 and the library's error is returned.
tinyxml2::XMLError querySplitAttribute(const XMLElement* element, const char* name, u64& value)
{
    value = 0;
    if (!element)
        return tinyxml2::XML_NO_ATTRIBUTE;
    char key[64];
    unsigned low = 0;
    unsigned high = 0;
    std::snprintf(key, sizeof(key), "%s-low", name);
    tinyxml2::XMLError error = element->QueryUnsignedAttribute(key, &low);
    if (error != tinyxml2::XML_SUCCESS)
        return error;
    std::snprintf(key, sizeof(key), "%s-hi", name);
    error = element->QueryUnsignedAttribute(key, &high);
    if (error != tinyxml2::XML_SUCCESS)
        return error;
    value = static_cast<u64>(high) << 32 | low;
    return tinyxml2::XML_SUCCESS;
}

// Sizes are stored as doubles; one that is negative, not a number or beyond 2^64 reads as 0.
u64 sizeFromDouble(double value)
{
    // The negated test also catches NaN, since every comparison with NaN is false. The upper bound
    // keeps the cast defined, because converting a double at or beyond 2^64 to u64 is undefined
    // behaviour.
    if (!(value >= 0.0) || value >= 18446744073709551616.0)
        return 0;
    return static_cast<u64>(value);
}

void writeUri(tinyxml2::XMLDocument& document, XMLElement* parent, const Uri& uri, const char* type)
{
    // An invalid Uri is left out: an element without a type would fail the whole show on reading.
    if (!uri.isValid())
        return;
    XMLElement* element = document.NewElement("uri");
    element->SetAttribute("type", type);
    element->SetText(uri.text());
    parent->InsertEndChild(element);
}

void writeStyle(tinyxml2::XMLDocument& document, XMLElement* show, const ui_style& style)
{
    XMLElement* element = document.NewElement("ui-style");
    element->SetAttribute("accent-color", style.accent);
    element->SetAttribute("credits-color", style.credits);
    element->SetAttribute("highlight-color", style.highlight);
    element->SetAttribute("primary-color", style.primary);
    element->SetAttribute("text-color", style.text);
    show->InsertEndChild(element);
}

void writeBonusItem(tinyxml2::XMLDocument& document, XMLElement* show, const bonus_item& item)
{
    // Other kinds give no resources; an item without both Uris could not be read back whole.
    if ((item.kind != bonus_item::KIND_IMAGE && item.kind != bonus_item::KIND_VIDEO) ||
        !item.preview.isValid() || !item.media.isValid())
        return;
    XMLElement* element = document.NewElement("bonus-item");
    element->SetAttribute("version", item.version.c_str());
    writeUri(document, element, item.preview, "preview");
    // The media element's type carries the kind, so readBonusItem can set KIND_IMAGE or KIND_VIDEO
    // from it.
    writeUri(document, element, item.media, item.kind == bonus_item::KIND_IMAGE ? "image" : "video");
    show->InsertEndChild(element);
}

void writeShow(tinyxml2::XMLDocument& document, XMLElement* provider, const glintway_show& show)
{
    XMLElement* element = document.NewElement("show");
    // Only the low 32 bits go into id. For id 0x000000010000002A this writes id="42" here and
    // id-hi="1" further down; readShow treats a missing id-hi as a zero high half.
    element->SetAttribute("id", static_cast<unsigned>(show.id.value & LOW_MASK));
    element->SetAttribute("name", show.name.c_str());
    element->SetAttribute("version", show.version.c_str());
    element->SetAttribute("date", show.date);
    element->SetAttribute("price", show.price);
    element->SetAttribute("size", static_cast<double>(show.size));
    element->SetAttribute("download-size", static_cast<double>(show.downloadSize));
    setSplitAttribute(element, "flags", show.flags);
    if (show.id.value > LOW_MASK)
        element->SetAttribute("id-hi", static_cast<unsigned>(show.id.value >> 32));
    writeStyle(document, element, show.style);
    for (const Uri& package : show.packages)
        writeUri(document, element, package, "package");
    writeUri(document, element, show.poster, "poster");
    writeUri(document, element, show.resumeBanner, "resume-banner");
    writeUri(document, element, show.strings, "strings");
    for (const bonus_item& item : show.bonusItems)
        writeBonusItem(document, element, item);
    provider->InsertEndChild(element);
}

// The type text and, when the element has text, the Uri; false without a type.
bool readUri(const XMLElement& element, Uri& uri, String& type)
{
    // A missing type attribute becomes empty text, so an element with no type and one with type=""
    // are both rejected.
    const char* typeText = element.Attribute("type");
    type = typeText ? typeText : "";
    if (!type.hasText())
        return false;
    if (const char* text = element.GetText())
        uri = Uri(text);
    return true;
}

void readStyle(const XMLElement& element, ui_style& style)
{
    element.QueryUnsignedAttribute("accent-color", &style.accent);
    element.QueryUnsignedAttribute("credits-color", &style.credits);
    element.QueryUnsignedAttribute("highlight-color", &style.highlight);
    element.QueryUnsignedAttribute("primary-color", &style.primary);
    element.QueryUnsignedAttribute("text-color", &style.text);
}

bool readBonusItem(const XMLElement& element, bonus_item& item)
{
    if (const char* version = element.Attribute("version"))
        item.version = version;
    bool preview = false;
    bool media = false;
    // The loop ends as soon as both a preview and a media Uri have been seen, and later children
    // are ignored. Until then, a later Uri in the same role replaces the earlier one. Typeless uri
    // children and unknown types are passed over without failing the item.
    for (const XMLElement* child = element.FirstChildElement(); child && !(preview && media);
         child = child->NextSiblingElement())
    {
        Uri uri;
        String type;
        if (!readUri(*child, uri, type))
            continue;
        if (type == "preview")
        {
            item.preview = uri;
            preview = true;
        }
        else if (type == "image" || type == "video")
        {
            item.media = uri;
            item.kind = type == "image" ? bonus_item::KIND_IMAGE : bonus_item::KIND_VIDEO;
            media = true;
        }
    }
    return preview && media;
}

// How readShow ended. Partial and skipped both make read return false, but only a skipped show is
// left out of the result.
enum EShowResult
{
    SHOW_READ,
    SHOW_PARTIAL, // appended, but something in it could not be read
    SHOW_SKIPPED, // no readable id or name
};

// Only a readable id and name are required; no other attribute can make the show partial. A
// missing size reads as 0, and flags read as 0 unless both halves are readable.
EShowResult readShow(const XMLElement& element, glintway_show& show)
{
    unsigned low = 0;
    const char* name = element.Attribute("name");
    if (element.QueryUnsignedAttribute("id", &low) != tinyxml2::XML_SUCCESS || !name)
        return SHOW_SKIPPED;
    u64 id = low;
    if (element.Attribute("id-hi"))
    {
        unsigned high = 0;
        // An id-hi that is present but not an unsigned number skips the show, rather than keeping
        // an id built from the low half alone.
        if (element.QueryUnsignedAttribute("id-hi", &high) != tinyxml2::XML_SUCCESS)
            return SHOW_SKIPPED;
        id |= static_cast<u64>(high) << 32;
    }
    show.id = ShowId(id);
    show.name = name;

    double size = 0;
    element.QueryDoubleAttribute("size", &size);
    show.size = sizeFromDouble(size);
    double downloadSize = 0;
    element.QueryDoubleAttribute("download-size", &downloadSize);
    show.downloadSize = sizeFromDouble(downloadSize);
    if (const char* version = element.Attribute("version"))
        show.version = version;
    element.QueryDoubleAttribute("date", &show.date);
    element.QueryDoubleAttribute("price", &show.price);
    querySplitAttribute(&element, "flags", show.flags);

    EShowResult result = SHOW_READ;
    // Children are matched by element name. Names other than uri, ui-style and bonus-item are
    // ignored, and so are uri types other than the four written by writeShow.
    for (const XMLElement* child = element.FirstChildElement(); child; child = child->NextSiblingElement())
    {
        const char* kind = child->Value();
        if (std::strcmp(kind, "uri") == 0)
        {
            Uri uri;
            String type;
            if (!readUri(*child, uri, type))
            {
                result = SHOW_PARTIAL;
                continue;
            }
            if (type == "package")
                show.packages.pushBack(uri);
            else if (type == "poster")
                show.poster = uri;
            else if (type == "resume-banner")
                show.resumeBanner = uri;
            else if (type == "strings")
                show.strings = uri;
        }
        else if (std::strcmp(kind, "ui-style") == 0)
        {
            readStyle(*child, show.style);
        }
        else if (std::strcmp(kind, "bonus-item") == 0)
        {
            bonus_item item;
            if (readBonusItem(*child, item))
                show.bonusItems.pushBack(item);
            else
                result = SHOW_PARTIAL;
        }
    }
    return result;
}

// Loads the document without reading a file larger than the limit into memory.
bool load(const String& path, tinyxml2::XMLDocument& document)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return false;
    bool ok = std::fseek(file, 0, SEEK_END) == 0;
    const long size = ok ? std::ftell(file) : -1;
    // The file is measured before anything is parsed, then rewound to its start. A failing seek, a
    // negative ftell or a size above MAX_FILE_SIZE stops the load here.
    ok = ok && size >= 0 && static_cast<u64>(size) <= StoryProviderManifest::MAX_FILE_SIZE &&
         std::fseek(file, 0, SEEK_SET) == 0;
    if (!ok)
        Log::error("StoryProviderManifest: %s is not readable or larger than %llu bytes", path.c_str(),
                   static_cast<unsigned long long>(StoryProviderManifest::MAX_FILE_SIZE));
    // Parsing runs only when the checks passed; the file is closed on every path once it was
    // opened.
    ok = ok && document.LoadFile(file) == tinyxml2::XML_SUCCESS;
    std::fclose(file);
    return ok;
}
} // namespace

String StoryProviderManifest::print(const Version& version, const TArray<glintway_show>& shows)
{
    tinyxml2::XMLDocument document;
    XMLElement* root = document.NewElement("provider-manifest");
    root->SetAttribute("version", "1.0");
    document.InsertFirstChild(root);
    XMLElement* provider = document.NewElement("story-provider");
    provider->SetAttribute("version", version.str().c_str());
    provider->SetAttribute("size", shows.count());
    root->InsertEndChild(provider);
    for (const glintway_show& show : shows)
        writeShow(document, provider, show);
    tinyxml2::XMLPrinter printer;
    document.Print(&printer);
    return String(printer.CStr());
}

bool StoryProviderManifest::write(const String& path, const Version& version,
                                  const TArray<glintway_show>& shows)
{
    const String text = print(version, shows);
    return file::writeAtomically(path, text.c_str(), text.length());
}

bool StoryProviderManifest::read(const String& path, Version& version, TArray<glintway_show>& shows)
{
    tinyxml2::XMLDocument document;
    if (!load(path, document))
        return false;
    const XMLElement* root = document.FirstChildElement();
    const XMLElement* provider = root ? root->FirstChildElement() : nullptr;
    // Only the root's first child element is examined; the root's own name is not checked.
    if (!provider || std::strcmp(provider->Value(), "story-provider") != 0)
        return false;
    const char* versionText = provider->Attribute("version");
    // Version is set before any show is read, so it stays set even when read returns false. A
    // missing attribute gives empty text, which the Version parse rejects.
    version = String(versionText ? versionText : "");
    bool whole = true;
    // Every child element of story-provider is read as a show, whatever its name, and shows are
    // appended to whatever the array already holds.
    for (const XMLElement* element = provider->FirstChildElement(); element;
         element = element->NextSiblingElement())
    {
        glintway_show show;
        const EShowResult result = readShow(*element, show);
        if (result != SHOW_SKIPPED)
            shows.pushBack(show);
        whole = whole && result == SHOW_READ;
    }
    return whole;
}
} // namespace ZORBEL
