#pragma once

#include "core/String.h"
#include "core/TArray.h"
#include "libcontent/ContentRecords.h"

namespace ZORBEL
{
// The store's list of items on disk, "manifest.xml" in the store root:
//
//   <store-manifest version="1.0">
//       <items size="N">
//           <item id="42" location="contents/1-42" version="1.2.3" type="1"/>
//
// Locations are relative to the store root.
class StoreManifest
{
public:
    // Appends the items of the document at path, their paths rebuilt under root. Items lacking an
    // attribute are skipped, and so is a location that is not an entry directly inside
    // "contents": a damaged or planted manifest must not point the store at other files. False
    // when the file cannot be loaded, has no root element, or the root's first child is not
    // "items".
    static bool read(const String& path, const String& root, TArray<StoreItem>& items);

    // Replaces the document at path whole (a failed write leaves the previous one).
    static bool write(const String& path, const String& root, const TArray<StoreItem>& items);

    // The document's text, as write saves it.
    static String print(const String& root, const TArray<StoreItem>& items);

    // The item's location as the manifest stores it: its path without the store root in front.
    static String location(const String& root, const String& path);
    // Whether a stored location names an entry directly inside "contents".
    static bool isContentsEntry(const char* location);
};
} // namespace ZORBEL
