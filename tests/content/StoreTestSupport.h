#pragma once

// A store root in a temporary directory, with helpers to lay out archives and files for it and to
// check that a store, its manifest and its directories agree.

#include "libcontent/File.h"
#include "libcontent/Store.h"
#include "libcontent/StoreManifest.h"

#include "content/ContentTestSupport.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace ZORBEL::test
{
inline String str(const std::string& text)
{
    return String(text.c_str());
}

// Item id, type, version and relative location, for comparing lists.
inline std::vector<std::string> describe(const String& root, const TArray<StoreItem>& items)
{
    std::vector<std::string> out;
    for (const StoreItem& item : items)
    {
        out.push_back(std::string(item.id().c_str()) + " " + std::to_string(item.type()) + " " +
                      item.version().c_str() + " " + StoreManifest::location(root, item.path()).c_str());
    }
    std::sort(out.begin(), out.end());
    return out;
}

// The store's list, the manifest file and the contents directory say the same, and nothing is left
// in the store's working areas.
inline void expectConsistent(const Store& store)
{
    const std::string root = store.root().c_str();
    TArray<StoreItem> fromFile;
    ASSERT_TRUE(StoreManifest::read(str(root + "/manifest.xml"), store.root(), fromFile));
    EXPECT_EQ(describe(store.root(), fromFile), describe(store.root(), store.items()));
    std::vector<std::string> onDisk;
    for (const String& path : file::list(store.contents(), false))
        onDisk.push_back(std::string("contents/") + (path.c_str() + store.contents().length() + 1));
    std::vector<std::string> listed;
    for (const StoreItem& item : store.items())
        listed.push_back(StoreManifest::location(store.root(), item.path()).c_str());
    std::sort(onDisk.begin(), onDisk.end());
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(onDisk, listed);
    for (const char* area : {"/staging", "/previous", "/trash"})
        EXPECT_TRUE(file::list(str(root + area), true).isEmpty()) << area;
    EXPECT_FALSE(file::exists(str(root + "/journal.xml")));
}
} // namespace ZORBEL::test
