#include "core/FilePath.h"

#include <cstdlib>
#include <cstring>
#include <utility>

namespace ZORBEL
{
FilePath::FilePath(const char* path)
{
    parse(path);
}

FilePath::FilePath(const FilePath& other)
{
    parse(other.m_path);
}

FilePath& FilePath::operator=(const FilePath& other)
{
    if (this != &other)
    {
        FilePath copy(other);
        std::swap(m_directory, copy.m_directory);
        std::swap(m_name, copy.m_name);
        std::swap(m_extension, copy.m_extension);
        std::swap(m_path, copy.m_path);
        std::swap(m_fileName, copy.m_fileName);
    }
    return *this;
}

FilePath::~FilePath()
{
    release();
}

void FilePath::release()
{
    // The split copy starts the block.
    std::free(m_directory);
    m_directory = m_name = m_extension = m_path = m_fileName = nullptr;
}

bool FilePath::parse(const char* path)
{
    release();
    if (!path)
        return false;

    const size_t given = std::strlen(path);
    const size_t prefix = std::strchr(path, '/') ? 0 : 2;
    const size_t length = given + prefix;

    // The split copy gets one spare byte: a path whose only "/" leads needs room for "/" + NUL.
    const size_t splitSize = length + 2;
    char* const block = static_cast<char*>(std::malloc(splitSize + length + 1));
    if (!block)
        return false;
    char* const whole = block + splitSize;
    if (prefix)
        std::memcpy(whole, "./", 2);
    std::memcpy(whole + prefix, path, given + 1);
    std::memcpy(block, whole, length + 1);

    m_directory = block;
    m_path = whole;
    if (length == 1)
        return true; // a lone "/": neither name nor extension

    const size_t slash = static_cast<size_t>(std::strrchr(whole, '/') - whole);
    if (slash == 0)
    {
        // "/file": the directory is the root itself.
        block[0] = '/';
        block[1] = '\0';
        std::memcpy(block + 2, whole + 1, length);
        m_name = block + 2;
    }
    else
    {
        block[slash] = '\0';
        m_name = block + slash + 1;
    }
    m_fileName = whole + slash + 1;

    // The extension is searched in the file name only; a "." in a directory name is no extension.
    if (char* const dot = std::strrchr(m_name, '.'))
    {
        *dot = '\0';
        m_extension = dot + 1;
    }
    return true;
}
} // namespace ZORBEL
