/*
 * Keeps installed items under a "contents" directory below the root, with manifest.xml listing
 * each item's id, type, version and path, and m_items holding the same list in memory. An add
 * stages into a private staging area, places the file or unpacks the archive there, then commit
 * syncs it, renames it into contents and rewrites the manifest; a failure at any point undoes the
 * earlier steps, and the caller aborts the staged directory. Replacing an existing key first
 * writes journal.xml and moves the current entry into "previous", so a start after a crash can
 * undo or finish it. Removal goes through "trash" in the same way. The constructor runs recover
 * before any other call, and step() reports each durable point to an optional observer.
 */
#include "libcontent/Store.h"

#include "core/FilePath.h"
#include "core/Log.h"
#include "libcontent/File.h"
#include "libcontent/StoreManifest.h"

#include <tinyxml2.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace ZORBEL
{
namespace
{
constexpr int DIRECTORY_MODE = 0755;
// Nothing below the staging area is for others to read until it is committed.
constexpr int STAGING_AREA_MODE = 0700;
// What mkdtemp gives a staged directory; an installed directory left so by an earlier version is
// opened up to DIRECTORY_MODE at start-up.
constexpr int PRIVATE_DIRECTORY_MODE = 0700;
// Entries directly under the store root. journal.xml exists only while a replacement runs: from
// its write in commitReplacing until it is deleted there or in recover.
constexpr const char* MANIFEST_NAME = "manifest.xml";
constexpr const char* UNREADABLE_MANIFEST_NAME = "manifest.xml.unreadable";
constexpr const char* JOURNAL_NAME = "journal.xml";
constexpr const char* STAGING_NAME = "staging";
constexpr const char* PREVIOUS_NAME = "previous";
constexpr const char* TRASH_NAME = "trash";
constexpr const char* ORPHANS_NAME = "orphans";
// A rebuilt file item has no version of its own.
constexpr const char* UNKNOWN_FILE_VERSION = "0.0.0";

// Shared by every Store. Without a reader, rebuildManifest cannot give an unpacked directory a
// version, so every such directory goes to orphans instead of becoming an item.
Store::VersionReader s_versionReader = nullptr;

bool lexists(const String& path)
{
    return file::present(path);
}

TArray<String> entryNames(const String& directory)
{
    return file::entries(directory);
}

// Returns a pointer into path's own buffer, so path must outlive the result. A path with no '/' is
// returned whole.
const char* baseName(const String& path)
{
    const char* slash = std::strrchr(path.c_str(), '/');
    return slash ? slash + 1 : path.c_str();
}

// An id becomes part of a file name: it must not reach another directory.
bool isPlainId(const String& id)
{
    // Empty, "." and ".." would name the directory itself or its parent once formatted into a
    // path.
    if (!id.hasText() || id == "." || id == "..")
        return false;
    for (const char* c = id.c_str(); *c; ++c)
    {
        // Separators of either kind and control characters below 0x20 are refused. For example,
        // "a/b" and "a\b" fail, while "show-42" passes.
        if (*c == '/' || *c == '\\' || static_cast<unsigned char>(*c) < 0x20)
            return false;
    }
    return true;
}

// Reads "<digits>-" at text, returning the number and moving past the "-".
bool readNumberPrefix(const char*& text, u64& value)
{
    const char* p = text;
    value = 0;
    // At least one digit is required. The scan stops at the first non-digit without consuming it,
    // so the caller checks for and skips the '-' itself. On failure text is left where it was.
    if (*p < '0' || *p > '9')
        return false;
    for (; *p >= '0' && *p <= '9'; ++p)
    {
        const u64 digit = static_cast<u64>(*p - '0');
        // Checks for overflow before multiplying. With digit 6, the limit is (18446744073709551615
        // - 6) / 10 = 1844674407370955160, so value 1844674407370955161 is refused rather than
        // wrapping past the u64 maximum.
        if (value > (~0ull - digit) / 10)
            return false;
        value = value * 10 + digit;
    }
    text = p;
    return true;
}
} // namespace

// One replacement in progress, written before the current entry moves. recover reads it back to
// decide whether to undo the replacement, restoring previous and previousVersion, or complete it
// with final and version.
struct Store::Journal
{
    String id;
    u32 type = 0;
    String version;
    String previousVersion;
    // Relative to the store root.
    String staging;
    String final;
    String current;
    String previous;
};

// Static, so one reader serves every Store. Only rebuildManifest uses it.
void Store::setPackageVersionReader(VersionReader reader)
{
    s_versionReader = reader;
}

// step() passes user back unchanged at each STEP_ point of a commit, replacement or removal. A
// null observer turns the reports off.
void Store::setStepObserver(StepObserver observer, void* user)
{
    m_observer = observer;
    m_observerUser = user;
}

Store::Store(const String& root) : m_root(root)
{
    // One spelling of the root, so that paths built from it compare equal to listed ones.
    while (m_root.length() > 1 && m_root[m_root.length() - 1] == '/')
        m_root = m_root.slice(0, static_cast<i32>(m_root.length() - 1));
    m_contents = path("contents");
    // Root and contents must each exist or be made now. Otherwise m_ok is false, which makes
    // stage, commit and both adds refuse, and recover is skipped.
    m_ok = file::isdir(m_root) || file::mkdir(m_root, DIRECTORY_MODE, false);
    if (m_ok)
        m_ok = file::isdir(m_contents) || file::mkdir(m_contents, DIRECTORY_MODE, false);
    if (!m_ok)
    {
        Log::error("Store: cannot make %s", m_contents.c_str());
        return;
    }
    // Recovery runs before any caller can add or remove, so the items already agree with the disk
    // after an interrupted operation.
    recover();
}

Store::~Store() = default;

// The root "/" already ends in a slash, so "/" joined with "x" gives "/x", while "/data" gives
// "/data/x".
String Store::path(const char* name) const
{
    String full(m_root);
    if (!(m_root == "/"))
        full.append("/");
    full.append(name);
    return full;
}

String Store::contentsEntry(const char* name) const
{
    String full(m_contents);
    full.append("/");
    full.append(name);
    return full;
}

void Store::step(EStep reached) const
{
    if (m_observer)
        m_observer(reached, m_observerUser);
}

bool Store::has(const String& id, u32 type) const
{
    return find(id, type) >= 0;
}

// A linear search that matches type and id together: the same id may be stored once under each
// type. Returns the index, or -1.
int Store::find(const String& id, u32 type) const
{
    for (u32 i = 0; i < m_items.count(); ++i)
    {
        if (m_items[i].type() == type && m_items[i].id() == id)
            return static_cast<int>(i);
    }
    return -1;
}

const StoreItem* Store::get(const String& id, u32 type) const
{
    const int index = find(id, type);
    return index >= 0 ? &m_items[static_cast<u32>(index)] : nullptr;
}

// Writes the whole in-memory list. Every commit and removal calls it after changing the disk and
// reverses that change when it fails.
bool Store::updateManifest() const
{
    return StoreManifest::write(path(MANIFEST_NAME), m_root, m_items);
}

u64 Store::availableBytes() const
{
    return file::availableBytes(m_root);
}

// Makes the items and the contents directory agree in both directions. Entries that no item lists
// are deleted, and items whose entry has gone are dropped.
void Store::sync()
{
    const TArray<String> names = entryNames(m_contents);
    TArray<String> listed;
    for (const String& name : names)
    {
        const String entry = contentsEntry(name.c_str());
        bool known = false;
        for (const StoreItem& item : m_items)
            known = known || item.path() == entry;
        if (!known)
        {
            Log::warning("Store: %s is no item's; deleted", entry.c_str());
            file::remove(entry, true);
            continue;
        }
        // Directories committed as mkdtemp made them, before they were opened up.
        if (file::kindOf(entry) == file::KIND_DIRECTORY &&
            file::permissions(entry) == PRIVATE_DIRECTORY_MODE && file::setPermissions(entry, DIRECTORY_MODE))
            Log::warning("Store: %s was readable by its owner only; now by every user", entry.c_str());
        listed.pushBack(entry);
    }
    // Walks backwards, so removing index i does not shift items not yet visited.
    for (u32 i = m_items.count(); i-- > 0;)
    {
        bool present = false;
        for (const String& entry : listed)
            present = present || entry == m_items[i].path();
        if (!present)
        {
            Log::warning("Store: item %s of type %u is gone from %s", m_items[i].id().c_str(),
                         m_items[i].type(), m_items[i].path().c_str());
            m_items.remove(i);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Staging and committing

String Store::stage(const String& id, u32 type)
{
    // Returns an empty string on every failure. An id that is not plain is refused, because it
    // becomes part of the directory name.
    if (!m_ok || !isPlainId(id))
        return String();
    const String area = path(STAGING_NAME);
    if (!file::isdir(area) && !file::mkdir(area, STAGING_AREA_MODE, false))
        return String();
    // An area made by an earlier version is open to all; the mkdir above is subject to the umask.
    if (file::permissions(area) != STAGING_AREA_MODE && !file::setPermissions(area, STAGING_AREA_MODE))
    {
        Log::error("Store: cannot make %s private (%s)", area.c_str(), std::strerror(errno));
        return String();
    }
    String prefix;
    // Type 2 and id 42 give the prefix "<root>/staging/2-42.", to which makeUniqueDirectory adds a
    // unique ending.
    prefix.format("%s/%u-%s.", area.c_str(), type, id.c_str());
    const String staged = file::makeUniqueDirectory(prefix);
    if (!staged.hasText())
        Log::error("Store: cannot stage in %s (%s)", area.c_str(), std::strerror(errno));
    return staged;
}

// Maps a path in staging to its staged directory. For example, "<root>/staging/2-42.x/a.png" gives
// "<root>/staging/2-42.x". Anything outside staging, nested deeper, or with a "." or ".." part
// gives an empty string, which keeps abort and commit inside the staging area.
String Store::stagedDirectory(const String& staging) const
{
    String area = path(STAGING_NAME);
    area.append("/");
    const u32 length = area.length();
    // The compared prefix ends in '/', so a sibling such as "<root>/staging2/x" does not match.
    if (std::strncmp(staging.c_str(), area.c_str(), length) != 0)
        return String();
    const char* rest = staging.c_str() + length;
    const char* slash = std::strchr(rest, '/');
    const String first = slash ? String(rest).slice(0, static_cast<i32>(slash - rest)) : String(rest);
    // The staged directory itself, or one plain file directly inside it.
    if (!isPlainId(first) || (slash && (!isPlainId(String(slash + 1)) || std::strchr(slash + 1, '/'))))
        return String();
    String directory(area);
    directory.append(first);
    return directory;
}

// A staged directory becomes "contents/<type>-<id>", such as "contents/2-42". A staged file keeps
// its name and extension after "<type>-<id>-", such as "contents/2-42-poster.png".
String Store::finalPathFor(const String& staging, const String& id, u32 type) const
{
    String name;
    if (file::isdir(staging))
    {
        name.format("%u-%s", type, id.c_str());
    }
    else
    {
        // Copied files carry the show id as well: two shows' "poster.png" must not collide.
        const FilePath parts(staging.c_str());
        const char* stem = parts.name() ? parts.name() : "";
        if (parts.extension())
            name.format("%u-%s-%s.%s", type, id.c_str(), stem, parts.extension());
        else
            name.format("%u-%s-%s", type, id.c_str(), stem);
    }
    return contentsEntry(name.c_str());
}

// Deletes the whole staged directory, even when given a file inside it. Paths that stagedDirectory
// rejects are left alone, and the result is false.
bool Store::abort(const String& staging)
{
    const String directory = stagedDirectory(staging);
    return directory.hasText() && file::remove(directory, true);
}

bool Store::commit(const String& staging, const String& id, const String& version, u32 type)
{
    if (!m_ok || !isPlainId(id))
        return false;
    const String directory = stagedDirectory(staging);
    const file::EKind kind = file::kindOf(staging);
    // Accepts a directory, or a regular file that is not the staged directory itself. Any other
    // kind of entry, or a path outside staging, is refused.
    if (!directory.hasText() ||
        !(kind == file::KIND_DIRECTORY || (kind == file::KIND_FILE && !(staging == directory))))
    {
        Log::error("Store: %s is not a staged item", staging.c_str());
        return false;
    }
    const String final = finalPathFor(staging, id, type);
    // mkdtemp made the staged directory for its owner only; the installed one is for every user.
    // The private staging area still hides it until the rename.
    if (kind == file::KIND_DIRECTORY && !file::setPermissions(staging, DIRECTORY_MODE))
    {
        Log::error("Store: cannot set the mode of %s (%s)", staging.c_str(), std::strerror(errno));
        return false;
    }
    // The data must reach the disk before the rename makes it visible, so a crash after the rename
    // cannot leave a listed item with missing contents.
    if (!file::syncTree(staging))
        return false;
    step(STEP_STAGING_SYNCED);
    // An existing id and type means a replacement, which needs the journal. A new key needs only a
    // rename and a manifest write.
    const int index = find(id, type);
    const bool committed = index < 0 ? commitFresh(staging, final, id, version, type)
                                     : commitReplacing(staging, final, index, version);
    // A file was moved out of its staged directory, which is left empty.
    if (committed && !(staging == directory))
        file::remove(directory, true);
    return committed;
}

bool Store::commitFresh(const String& staging, const String& final, const String& id, const String& version,
                        u32 type)
{
    // An entry no manifest lists (left from outside) would block the name.
    if (lexists(final))
        file::remove(final, true);
    // The contents directory is synced before the manifest names the new entry, so a listed item
    // is always on disk.
    if (!file::move(staging, final, false) || !file::syncDirectory(m_contents))
    {
        Log::error("Store: cannot move %s to %s (%s)", staging.c_str(), final.c_str(), std::strerror(errno));
        return false;
    }
    step(STEP_STAGING_IN_PLACE);
    m_items.pushBack(StoreItem(id, final, version, type));
    if (!updateManifest())
    {
        // Undoes in reverse order: the item is dropped, then the entry goes back to staging, where
        // the caller's abort deletes it.
        m_items.remove(m_items.count() - 1);
        file::move(final, staging, false);
        return false;
    }
    step(STEP_MANIFEST_WRITTEN);
    return true;
}

bool Store::commitReplacing(const String& staging, const String& final, int index, const String& version)
{
    // item refers into m_items and is changed in place. before is a copy kept so the old state can
    // be put back.
    StoreItem& item = m_items[static_cast<u32>(index)];
    const StoreItem before = item;
    const String aside = path(PREVIOUS_NAME);
    if (!file::isdir(aside) && !file::mkdir(aside, DIRECTORY_MODE, false))
        return false;
    String previous(aside);
    previous.append("/");
    // The previous entry keeps the current entry's name, so "contents/2-42" is set aside as
    // "previous/2-42". A leftover with that name would block the move, so it is removed.
    previous.append(baseName(before.path()));
    if (lexists(previous))
        file::remove(previous, true);

    Journal journal;
    journal.id = before.id();
    journal.type = before.type();
    journal.version = version;
    journal.previousVersion = before.version();
    journal.staging = StoreManifest::location(m_root, staging);
    journal.final = StoreManifest::location(m_root, final);
    journal.current = StoreManifest::location(m_root, before.path());
    journal.previous = StoreManifest::location(m_root, previous);
    // The journal is written whole before anything moves. recover then judges progress from the
    // disk alone: if staging still exists or final is missing, it undoes; otherwise it completes.
    if (!writeJournal(journal))
        return false;
    step(STEP_JOURNAL_WRITTEN);

    const String journalPath = path(JOURNAL_NAME);
    // The current entry may already be gone from disk. In that case there is nothing to move aside
    // now or to move back later.
    const bool hadCurrent = lexists(before.path());
    if (hadCurrent && !file::move(before.path(), previous, false))
    {
        // Nothing on disk has changed yet, so removing the journal fully cancels the replacement.
        file::remove(journalPath, false);
        return false;
    }
    step(STEP_CURRENT_MOVED_ASIDE);
    // final differs from the current path when a stored file's name changes, for example
    // "2-42-a.png" becoming "2-42-b.png". Any unlisted entry already at the new name is cleared
    // first.
    if (!(final == before.path()) && lexists(final))
        file::remove(final, true);
    if (!file::move(staging, final, false) || !file::syncDirectory(m_contents))
    {
        if (hadCurrent)
            file::move(previous, before.path(), false);
        file::remove(journalPath, false);
        return false;
    }
    step(STEP_STAGING_IN_PLACE);
    item.setVersion(version);
    item.setPath(final);
    item.measure();
    if (!updateManifest())
    {
        // The old item comes back; the staged one returns to the caller, who aborts it.
        file::move(final, staging, false);
        if (hadCurrent)
            file::move(previous, before.path(), false);
        item = before;
        file::remove(journalPath, false);
        return false;
    }
    step(STEP_MANIFEST_WRITTEN);
    // The manifest already names the new entry, so the replacement holds. The previous entry is
    // deleted before the journal, so a crash between the two leaves a journal that recover
    // completes, since staging is gone and final exists.
    file::remove(previous, true);
    step(STEP_PREVIOUS_DELETED);
    file::remove(journalPath, false);
    // Syncing the root makes the journal's deletion durable.
    file::syncDirectory(m_root);
    step(STEP_JOURNAL_DELETED);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Adding and removing

bool Store::add(const String& source, const String& id, const String& version, u32 type, bool copy)
{
    // Refuses a key already stored or a source that is not a regular file. The file is staged
    // under its own name, or "file" when it has none.
    if (!m_ok || has(id, type) || !file::isfile(source))
        return false;
    const String directory = stage(id, type);
    if (!directory.hasText())
        return false;
    const FilePath parts(source.c_str());
    String staged(directory);
    staged.append("/");
    staged.append(parts.fileName() ? parts.fileName() : "file");
    const bool placed = copy ? file::copy(source, staged, false) : file::move(source, staged, false);
    if (!placed)
    {
        abort(directory);
        return false;
    }
    if (!commit(staged, id, version, type))
    {
        // A moved source goes back where it was: nothing the caller had is lost.
        if (!copy)
            file::move(staged, source, false);
        abort(directory);
        return false;
    }
    return true;
}

bool Store::add(const String& archive, const String& password, const String& id, const String& version,
                u32 type)
{
    if (!m_ok || has(id, type) || !file::isfile(archive))
        return false;
    const String directory = stage(id, type);
    if (!directory.hasText())
        return false;
    // An empty password is passed to unzip as null, meaning no password.
    const char* secret = password.hasText() ? password.c_str() : nullptr;
    // The unpacked directory itself is committed. Any failure deletes the staged directory
    // together with whatever was unpacked.
    if (!file::unzip(archive, directory, secret) || !commit(directory, id, version, type))
    {
        abort(directory);
        return false;
    }
    return true;
}

bool Store::remove(const String& id, u32 type)
{
    const int index = find(id, type);
    if (index < 0)
        return false;
    // A copy, because removing the item from m_items invalidates a reference to it.
    const StoreItem item = m_items[static_cast<u32>(index)];
    const String trash = path(TRASH_NAME);
    if (!file::isdir(trash) && !file::mkdir(trash, DIRECTORY_MODE, false))
        return false;
    String trashed(trash);
    trashed.append("/");
    trashed.append(baseName(item.path()));
    if (lexists(trashed))
        file::remove(trashed, true);
    const bool onDisk = lexists(item.path());
    // The entry moves into trash before the manifest changes, so it can be moved back. A missing
    // entry still lets the item be removed from the list.
    if (onDisk && !file::move(item.path(), trashed, false))
    {
        Log::error("Store: cannot remove %s (%s)", item.path().c_str(), std::strerror(errno));
        return false;
    }
    step(STEP_REMOVE_TRASHED);
    m_items.remove(static_cast<u32>(index));
    if (!updateManifest())
    {
        if (onDisk)
            file::move(trashed, item.path(), false);
        // On a failed manifest write the item goes back to its old index, keeping the list's
        // order.
        m_items.insertBefore(item, static_cast<u32>(index));
        return false;
    }
    step(STEP_REMOVE_MANIFEST_WRITTEN);
    // The trash is emptied only once the manifest no longer lists the item. A crash before that
    // leaves the entry in trash, which recover empties.
    if (onDisk)
        file::remove(trashed, true);
    step(STEP_REMOVE_TRASH_EMPTIED);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Start-up: the journal, the manifest, the leftovers

bool Store::writeJournal(const Journal& journal) const
{
    tinyxml2::XMLDocument document;
    tinyxml2::XMLElement* element = document.NewElement("store-journal");
    element->SetAttribute("id", journal.id.c_str());
    element->SetAttribute("type", journal.type);
    element->SetAttribute("version", journal.version.c_str());
    element->SetAttribute("previous-version", journal.previousVersion.c_str());
    element->SetAttribute("staging", journal.staging.c_str());
    element->SetAttribute("final", journal.final.c_str());
    element->SetAttribute("current", journal.current.c_str());
    element->SetAttribute("previous", journal.previous.c_str());
    document.InsertFirstChild(element);
    tinyxml2::XMLPrinter printer;
    document.Print(&printer);
    // CStrSize counts the terminating NUL, which is left out of the file.
    return file::writeAtomically(path(JOURNAL_NAME), printer.CStr(),
                                 static_cast<size_t>(printer.CStrSize() - 1));
}

// Returns false unless every attribute is present, the type is unsigned and each path stays in its
// own area. recover treats false as a damaged journal.
bool Store::readJournal(Journal& journal) const
{
    tinyxml2::XMLDocument document;
    if (document.LoadFile(path(JOURNAL_NAME).c_str()) != tinyxml2::XML_SUCCESS)
        return false;
    const tinyxml2::XMLElement* element = document.FirstChildElement("store-journal");
    if (!element)
        return false;
    const char* texts[] = {
        element->Attribute("id"),      element->Attribute("version"), element->Attribute("previous-version"),
        element->Attribute("staging"), element->Attribute("final"),   element->Attribute("current"),
        element->Attribute("previous")};
    for (const char* text : texts)
    {
        if (!text)
            return false;
    }
    unsigned type = 0;
    if (element->QueryUnsignedAttribute("type", &type) != tinyxml2::XML_SUCCESS)
        return false;
    journal.id = texts[0];
    journal.type = type;
    journal.version = texts[1];
    journal.previousVersion = texts[2];
    journal.staging = texts[3];
    journal.final = texts[4];
    journal.current = texts[5];
    journal.previous = texts[6];
    // Every path must stay in its own area of the store.
    const auto inside = [](const String& location, const char* area)
    {
        const size_t length = std::strlen(area);
        const char* rest = location.c_str() + length;
        return std::strncmp(location.c_str(), area, length) == 0 && rest[0] == '/' &&
               !std::strstr(rest, "..");
    };
    return isPlainId(journal.id) && StoreManifest::isContentsEntry(journal.final.c_str()) &&
           StoreManifest::isContentsEntry(journal.current.c_str()) && inside(journal.staging, STAGING_NAME) &&
           inside(journal.previous, PREVIOUS_NAME);
}

void Store::moveToOrphans(const String& entry, const char* name)
{
    const String orphans = path(ORPHANS_NAME);
    if (!file::isdir(orphans))
        file::mkdir(orphans, DIRECTORY_MODE, false);
    // Tries "name", then "name.1" up to "name.999". Only an errno meaning the target is taken
    // (EEXIST or ENOTEMPTY) leads to the next try; any other failure gives up and leaves the entry
    // where it is.
    for (u32 attempt = 0; attempt < 1000; ++attempt)
    {
        String target;
        if (attempt == 0)
            target.format("%s/%s", orphans.c_str(), name);
        else
            target.format("%s/%s.%u", orphans.c_str(), name, attempt);
        if (file::move(entry, target, false))
        {
            Log::warning("Store: %s is no known item; kept as %s", entry.c_str(), target.c_str());
            return;
        }
        if (errno != EEXIST && errno != ENOTEMPTY)
            break;
    }
    Log::error("Store: cannot keep %s aside", entry.c_str());
}

// Rebuilds items from entry names alone. Ids here must be digits, and the type must fit in u32.
void Store::rebuildManifest()
{
    m_items.clear();
    const TArray<String> names = entryNames(m_contents);
    for (const String& name : names)
    {
        const String entry = contentsEntry(name.c_str());
        const file::EKind kind = file::kindOf(entry);
        // "<type>-<id>" for an unpacked archive, "<type>-<id>-<name>" for a stored file.
        const char* cursor = name.c_str();
        u64 type = 0;
        u64 id = 0;
        // "2-42" gives type 2 and id 42 with the cursor at the end, making a directory item.
        // "2-42-poster.png" leaves the cursor at "-poster.png", making a file item. "42", "2-abc"
        // and "x-1" fail to parse.
        bool typed = readNumberPrefix(cursor, type) && type <= 0xFFFFFFFFull && *cursor == '-';
        // idStart skips the '-' so that idText holds only the id's digits.
        const char* idStart = typed ? ++cursor : cursor;
        typed = typed && readNumberPrefix(cursor, id);
        const String idText = typed ? name.slice(static_cast<i32>(idStart - name.c_str()),
                                                 static_cast<i32>(cursor - name.c_str()))
                                    : String();
        if (typed && kind == file::KIND_DIRECTORY && *cursor == '\0')
        {
            String version;
            if (s_versionReader && s_versionReader(entry, version) && version.hasText())
            {
                m_items.pushBack(StoreItem(idText, entry, version, static_cast<u32>(type)));
                continue;
            }
        }
        else if (typed && kind == file::KIND_FILE && cursor[0] == '-' && cursor[1] != '\0')
        {
            m_items.pushBack(StoreItem(idText, entry, String(UNKNOWN_FILE_VERSION), static_cast<u32>(type)));
            continue;
        }
        // Anything else, including a directory the reader cannot version, is moved to orphans
        // rather than deleted.
        moveToOrphans(entry, name.c_str());
    }
    if (names.count() > 0)
        Log::warning("Store: manifest rebuilt from %u entries of %s", names.count(), m_contents.c_str());
}

// Returns whether the list changed, meaning shared entries or repeated keys were dropped, so that
// the caller knows to rewrite the manifest.
bool Store::dropRepeatedItems(const String& source)
{
    TArray<String> dropped;
    bool shared = false;
    for (u32 i = 0; i < m_items.count(); ++i)
    {
        // j advances only when nothing was removed at j, because a removal moves the next item
        // into place j.
        for (u32 j = i + 1; j < m_items.count();)
        {
            const bool sameKey = m_items[j].type() == m_items[i].type() && m_items[j].id() == m_items[i].id();
            if (!sameKey && m_items[j].path() == m_items[i].path())
            {
                // Two keys on one entry: removing either would take the other's files with it.
                // The entry stays with the first; the later item has no files of its own.
                Log::warning(
                    "Store: %s lists %s for item %s of type %u and item %s of type %u; the first is kept",
                    source.c_str(), m_items[i].path().c_str(), m_items[i].id().c_str(), m_items[i].type(),
                    m_items[j].id().c_str(), m_items[j].type());
                m_items.remove(j);
                shared = true;
                continue;
            }
            if (!sameKey)
            {
                ++j;
                continue;
            }
            // The first listed whose entry is on disk is kept, as sync judges items by presence
            // alone: a listed item whose entry is gone would be dropped anyway.
            const StoreItem repeated = m_items[j];
            m_items.remove(j);
            // The first item is replaced by the repeat only when the first's entry is missing and
            // the repeat's is present. Otherwise the first is kept.
            if (!lexists(m_items[i].path()) && lexists(repeated.path()))
            {
                dropped.pushBack(m_items[i].path());
                m_items[i] = repeated;
            }
            else
            {
                dropped.pushBack(repeated.path());
            }
            Log::warning("Store: %s holds item %s of type %u more than once; the one at %s is kept",
                         source.c_str(), repeated.id().c_str(), repeated.type(), m_items[i].path().c_str());
        }
    }
    // The others' entries are set aside as any unlisted entry is, unless a kept item names them.
    for (const String& entry : dropped)
    {
        bool named = false;
        for (const StoreItem& item : m_items)
            named = named || item.path() == entry;
        if (!named && lexists(entry))
            moveToOrphans(entry, baseName(entry));
    }
    return shared || dropped.count() > 0;
}

// Returns whether the manifest must be rewritten. After a rebuild the answer is always true; after
// a good read it is true only when dropRepeatedItems changed the list.
bool Store::loadManifest()
{
    const String manifest = path(MANIFEST_NAME);
    if (file::isfile(manifest))
    {
        if (StoreManifest::read(manifest, m_root, m_items))
            return dropRepeatedItems(manifest);
        // Kept for a person to look at; the list is rebuilt from what is on disk.
        m_items.clear();
        file::move(manifest, path(UNREADABLE_MANIFEST_NAME), true);
    }
    rebuildManifest();
    // Entries left from outside may name one key twice ("2-42-a.png" beside "2-42-b.png"); which
    // one is kept then follows the directory's order.
    dropRepeatedItems(m_contents);
    return true;
}

// Removes each entry inside the named directory; the directory itself stays.
void Store::emptyDirectory(const char* name)
{
    const String directory = path(name);
    const TArray<String> names = entryNames(directory);
    for (const String& entry : names)
    {
        String full(directory);
        full.append("/");
        full.append(entry);
        file::remove(full, true);
    }
}

void Store::recover()
{
    bool rewrite = false;
    Journal journal;
    const bool hasJournal = lexists(path(JOURNAL_NAME));
    const bool journalRead = hasJournal && readJournal(journal);
    bool rolledBack = false;
    if (journalRead)
    {
        const String staging = path(journal.staging.c_str());
        const String final = path(journal.final.c_str());
        const String current = path(journal.current.c_str());
        const String previous = path(journal.previous.c_str());
        // The staged item still exists: the new one never took the old one's place.
        rolledBack = lexists(staging) || !lexists(final);
        // An undo restores the old entry only when it is missing from its own place and is still
        // set aside in previous.
        if (rolledBack && !lexists(current) && lexists(previous))
            file::move(previous, current, false);
        Log::warning("Store: an interrupted replacement of %s was %s", journal.current.c_str(),
                     rolledBack ? "undone" : "completed");
    }
    else if (hasJournal)
    {
        // Written whole or not at all, so only damage from outside gets here; the replaced item is
        // kept rather than deleted.
        const TArray<String> names = entryNames(path(PREVIOUS_NAME));
        for (const String& name : names)
        {
            String full = path(PREVIOUS_NAME);
            full.append("/");
            full.append(name);
            moveToOrphans(full, name.c_str());
        }
    }

    // The manifest is loaded after the journal's disk fix-up, so any rebuild sees the restored
    // entry.
    rewrite = loadManifest();

    if (journalRead)
    {
        // The manifest may have been written before or after the interruption, so the journal
        // decides which path and version the item gets. A missing item is added only if its entry
        // exists.
        const String place = path((rolledBack ? journal.current : journal.final).c_str());
        const String& version = rolledBack ? journal.previousVersion : journal.version;
        const int index = find(journal.id, journal.type);
        if (index >= 0)
        {
            StoreItem& item = m_items[static_cast<u32>(index)];
            item.setPath(place);
            item.setVersion(version);
            item.measure();
        }
        else if (lexists(place))
        {
            m_items.pushBack(StoreItem(journal.id, place, version, journal.type));
        }
        rewrite = true;
    }
    // The journal is deleted only after a manifest rewrite succeeds. If that write fails, the
    // journal stays, and staging and previous are kept for the next start.
    if (rewrite && updateManifest() && hasJournal)
        file::remove(path(JOURNAL_NAME), false);
    else if (!rewrite && hasJournal)
        file::remove(path(JOURNAL_NAME), false);

    // Without a journal, what lies in these areas belongs to no item: staged items never
    // committed, a replaced item already superseded, removed items.
    if (!lexists(path(JOURNAL_NAME)))
    {
        emptyDirectory(STAGING_NAME);
        emptyDirectory(PREVIOUS_NAME);
    }
    // Entries in trash mean a removal was interrupted after the move. They are deleted, and sync
    // then drops any item whose entry went to trash.
    if (entryNames(path(TRASH_NAME)).count() > 0)
    {
        emptyDirectory(TRASH_NAME);
        rewrite = true;
    }
    // Runs last, so deletions of unlisted entries see the final list after every repair above.
    sync();
    // A start that had to finish or undo something leaves a manifest that agrees with the disk.
    if (rewrite)
        updateManifest();
}
} // namespace ZORBEL
