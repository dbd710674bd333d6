#pragma once

#include "core/Types.h"

namespace ZORBEL
{
// A file path split into directory, name and extension. All parts point into one owned block
// holding a split copy and a whole copy of the path. A path without "/" is taken relative to
// ".", so directory() is never null after a successful parse. Backslashes are ordinary characters.
//
//   "data/model.bin"  directory "data", name "model", extension "bin", fileName "model.bin"
//   "model.bin"       directory ".",    path "./model.bin"
//   "a/b"             extension null
//   "/"               directory "/", name, extension and fileName null
class FilePath
{
public:
    FilePath() = default;
    explicit FilePath(const char* path);
    FilePath(const FilePath& other);
    FilePath& operator=(const FilePath& other);
    ~FilePath();

    // Splits path, replacing what was held. False, with every part null, for a null path.
    bool parse(const char* path);

    // The part before the last "/".
    const char* directory() const { return m_directory; }
    // The part after the last "/" up to the last "." of it.
    const char* name() const { return m_name; }
    // The part after the last "." of the file name, or null when the file name has no ".".
    const char* extension() const { return m_extension; }
    // The whole path (with "./" in front when the given path had no "/").
    const char* path() const { return m_path; }
    // Name and extension together, as they stand in path().
    const char* fileName() const { return m_fileName; }

private:
    void release();

    char* m_directory = nullptr;
    char* m_name = nullptr;
    char* m_extension = nullptr;
    char* m_path = nullptr;
    char* m_fileName = nullptr;
};
} // namespace ZORBEL
