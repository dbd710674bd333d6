/*
 * Checks how FilePath splits a path string into directory, base name, extension and file name, and
 * how it rebuilds the full path. Parts can be present, empty or null, and orNull makes null parts
 * comparable so that one table covers all three. The expectations show that only '/' separates
 * directories, that the extension is whatever follows the last dot of the final component, and
 * that a path without a directory reports "." and rebuilds as "./name".
 */
#include "core/FilePath.h"

#include <gtest/gtest.h>

#include <string>

using namespace ZORBEL;

namespace
{
// Turns a null part into "(null)", so EXPECT_STREQ tells an absent part from an empty one and
// prints both readably.
const char* orNull(const char* text)
{
    return text ? text : "(null)";
}
} // namespace

TEST(FilePathTest, SplitsDirectoryNameAndExtension)
{
    struct Case
    {
        const char* given;
        const char* directory;
        const char* name;
        const char* extension;
        const char* fileName;
        const char* path;
    };
    // Traced through the table: "c.tar.gz" splits at the last dot into "c.tar" and "gz". ".hidden"
    // has an empty name and extension "hidden". A trailing slash gives an empty name, no
    // extension, and a path kept as given. "file." gives an empty extension rather than null. "/"
    // has no name at all.
    const Case cases[] = {
        {"data/model.bin", "data", "model", "bin", "model.bin", "data/model.bin"},
        {"model.bin", ".", "model", "bin", "model.bin", "./model.bin"},
        {"a/b", "a", "b", nullptr, "b", "a/b"},
        {"x", ".", "x", nullptr, "x", "./x"},
        {"/", "/", nullptr, nullptr, nullptr, "/"},
        {"a/b/c.tar.gz", "a/b", "c.tar", "gz", "c.tar.gz", "a/b/c.tar.gz"},
        {"/abs/dir/f.lua", "/abs/dir", "f", "lua", "f.lua", "/abs/dir/f.lua"},
        {"a/.hidden", "a", "", "hidden", ".hidden", "a/.hidden"},
        {"a/b/", "a/b", "", nullptr, "", "a/b/"},
        {"file.", ".", "file", "", "file.", "./file."},
        {"", ".", "", nullptr, "", "./"},
        // Backslashes are ordinary characters.
        {"C:\\dir\\f.txt", ".", "C:\\dir\\f", "txt", "C:\\dir\\f.txt", "./C:\\dir\\f.txt"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.given);
        const FilePath path(c.given);
        EXPECT_STREQ(orNull(path.directory()), orNull(c.directory));
        EXPECT_STREQ(orNull(path.name()), orNull(c.name));
        EXPECT_STREQ(orNull(path.extension()), orNull(c.extension));
        EXPECT_STREQ(orNull(path.fileName()), orNull(c.fileName));
        EXPECT_STREQ(orNull(path.path()), orNull(c.path));
    }
}

TEST(FilePathTest, DotsInDirectoriesAreNoExtension)
{
    struct Case
    {
        const char* given;
        const char* directory;
        const char* name;
    };
    // Dots in directory components never create an extension, because only the final component is
    // searched for a dot.
    const Case cases[] = {
        {"dir.d/README", "dir.d", "README"},
        {"../data/README", "../data", "README"},
        {"./x", ".", "x"},
        {"stories/com.glintway.show/manifest", "stories/com.glintway.show", "manifest"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.given);
        const FilePath path(c.given);
        EXPECT_STREQ(orNull(path.directory()), c.directory);
        EXPECT_STREQ(orNull(path.name()), c.name);
        EXPECT_EQ(path.extension(), nullptr);
        EXPECT_STREQ(orNull(path.fileName()), c.name);
    }
}

TEST(FilePathTest, FileDirectlyUnderTheRootStaysInsideThePath)
{
    // A file directly under the root gets directory "/", and the rebuilt path carries no doubled
    // slash.
    const FilePath path("/file.txt");
    EXPECT_STREQ(orNull(path.directory()), "/");
    EXPECT_STREQ(orNull(path.name()), "file");
    EXPECT_STREQ(orNull(path.extension()), "txt");
    EXPECT_STREQ(orNull(path.fileName()), "file.txt");
    EXPECT_STREQ(orNull(path.path()), "/file.txt");
}

TEST(FilePathTest, EmptyAndReparsedPaths)
{
    FilePath path;
    EXPECT_EQ(path.directory(), nullptr);
    EXPECT_EQ(path.path(), nullptr);
    // Parsing null fails and leaves every part null.
    EXPECT_FALSE(path.parse(nullptr));
    EXPECT_EQ(path.name(), nullptr);

    ASSERT_TRUE(path.parse("one/first.a"));
    // Reparsing replaces all earlier parts, so the "one" directory from the previous path is gone.
    ASSERT_TRUE(path.parse("second.b"));
    EXPECT_STREQ(path.directory(), ".");
    EXPECT_STREQ(path.extension(), "b");

    // Copies own their parts.
    FilePath copy(path);
    FilePath assigned("z/z.z");
    assigned = path;
    // This reparse must not reach copy or assigned, which keep "second.b".
    path.parse("other/thing");
    EXPECT_STREQ(copy.name(), "second");
    EXPECT_STREQ(assigned.fileName(), "second.b");
    EXPECT_STREQ(assigned.path(), "./second.b");

    // Assigning a default FilePath clears every part back to null.
    assigned = FilePath();
    EXPECT_EQ(assigned.path(), nullptr);
}

TEST(FilePathTest, LongPathsAreSplitWhole)
{
    const std::string directory = "root/" + std::string(3000, 'd');
    // The directory is over 3000 characters and the name 2000, so every part must come back at
    // full length.
    const FilePath path((directory + "/" + std::string(2000, 'n') + ".ext").c_str());
    EXPECT_EQ(std::string(orNull(path.directory())), directory);
    EXPECT_EQ(std::string(orNull(path.name())), std::string(2000, 'n'));
    EXPECT_STREQ(orNull(path.extension()), "ext");
}
