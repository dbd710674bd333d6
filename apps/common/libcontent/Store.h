#pragma once

#include "core/NonCopyable.h"
#include "core/String.h"
#include "core/TArray.h"
#include "core/Types.h"
#include "libcontent/ContentRecords.h"

namespace ZORBEL
{
// Installed content on disk: one file or unpacked directory per (show id, resource type), listed in
// "manifest.xml" so the installed set survives restarts and crashes. Used on one thread only.
//
// Layout below the store root:
//   manifest.xml              the item list (StoreManifest)
//   contents/<type>-<id>      an unpacked archive
//   contents/<type>-<id>-<name>.<ext>
//                             a stored file ("<type>-<id>-<name>" without extension)
//   staging/                  items being prepared (stage), same file system as contents;
//                             private to the owner until commit renames an item out of it
//   previous/, journal.xml    the item being replaced, and the record of the replacement
//   trash/                    items being removed
//   orphans/                  entries a rebuilt manifest could not account for, kept for a person
//
// Installing goes through stage, then commit (or abort). A crash at any point leaves either the
// old item or the new one, and the next Store on the root finishes or undoes what was under way.
class Store : public NonCopyable
{
public:
    // Reads a package directory's version (from its signed header) when a lost manifest is rebuilt;
    // false when the directory has none.
    using VersionReader = bool (*)(const String& directory, String& version);
    static void setPackageVersionReader(VersionReader reader);

    // Points where commit and remove may be interrupted; observed by the crash tests.
    enum EStep : u32
    {
        STEP_STAGING_SYNCED = 0,
        STEP_JOURNAL_WRITTEN = 1,
        STEP_CURRENT_MOVED_ASIDE = 2,
        STEP_STAGING_IN_PLACE = 3,
        STEP_MANIFEST_WRITTEN = 4,
        STEP_PREVIOUS_DELETED = 5,
        STEP_JOURNAL_DELETED = 6,
        STEP_REMOVE_TRASHED = 7,
        STEP_REMOVE_MANIFEST_WRITTEN = 8,
        STEP_REMOVE_TRASH_EMPTIED = 9,
    };
    using StepObserver = void (*)(EStep step, void* user);
    void setStepObserver(StepObserver observer, void* user);

    explicit Store(const String& root);
    virtual ~Store();

    // False when the store root or its contents directory cannot be made; every add then fails.
    bool isOk() const { return m_ok; }
    const String& root() const { return m_root; }
    const String& contents() const { return m_contents; }
    const TArray<StoreItem>& items() const { return m_items; }

    bool has(const String& id, u32 type) const;
    // Index of the item, or -1.
    int find(const String& id, u32 type) const;
    const StoreItem* get(const String& id, u32 type) const;

    // Stores a single file, copied or moved; false when the item exists, the source is not a
    // regular file, or the store is not ok. A moved source that cannot be stored is put back.
    bool add(const String& source, const String& id, const String& version, u32 type, bool copy);
    // Stores an unpacked archive; false under the same conditions or when unpacking fails.
    bool add(const String& archive, const String& password, const String& id, const String& version,
             u32 type);
    // Deletes the item and its files; false when there is no such item.
    bool remove(const String& id, u32 type);

    // A fresh directory inside the store to prepare an item in: unpack an archive into it, or put
    // one file inside it. "" when it cannot be made.
    String stage(const String& id, u32 type);
    // Makes the staged directory (or the one file inside a staged directory) the item for id and
    // type, replacing an existing item only once the new one is complete.
    bool commit(const String& staging, const String& id, const String& version, u32 type);
    // Deletes a staged directory (or the staged directory holding the given file).
    bool abort(const String& staging);

    // Bytes still free for the store's file system.
    u64 availableBytes() const;

    bool updateManifest() const;
    // Deletes entries of contents that are no item's, and drops items whose path is gone.
    void sync();

private:
    struct Journal;

    String path(const char* name) const;
    String contentsEntry(const char* name) const;
    // The staged directory that holds staging, or "" when staging is not inside the staging area.
    String stagedDirectory(const String& staging) const;
    String finalPathFor(const String& staging, const String& id, u32 type) const;
    void step(EStep reached) const;

    void recover();
    bool loadManifest();
    // Keeps one item per id and type where the list read from source (the manifest, or the
    // contents rebuilt from) holds one more than once, and one item per location; true when any
    // was dropped.
    bool dropRepeatedItems(const String& source);
    void rebuildManifest();
    void moveToOrphans(const String& entry, const char* name);
    bool readJournal(Journal& journal) const;
    bool writeJournal(const Journal& journal) const;
    void emptyDirectory(const char* name);

    bool commitFresh(const String& staging, const String& final, const String& id, const String& version,
                     u32 type);
    bool commitReplacing(const String& staging, const String& final, int index, const String& version);

    bool m_ok = false;
    String m_root;
    TArray<StoreItem> m_items;
    String m_contents;
    StepObserver m_observer = nullptr;
    void* m_observerUser = nullptr;
};
} // namespace ZORBEL
