/*
 * Creates a uniquely named scratch directory under the system temporary directory, gives out paths
 * inside it, and reads or writes whole files in binary mode so test bytes pass through unchanged.
 * The directory and everything in it is removed when the object is destroyed.
 */
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>

namespace ZORBEL::test
{
// A fresh directory under the system's temporary directory, removed with everything in it.
class TempDir
{
public:
    TempDir()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "zorbel-test-XXXXXX").string();
        // mkdtemp replaces the trailing XXXXXX in place. If it fails, m_path stays empty, isValid
        // reports false, and the destructor removes nothing.
        if (::mkdtemp(pattern.data()))
            m_path = pattern;
    }
    ~TempDir()
    {
        if (!m_path.empty())
        {
            std::error_code ignored;
            std::filesystem::remove_all(m_path, ignored);
        }
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    bool isValid() const { return !m_path.empty(); }
    const std::string& path() const { return m_path; }
    std::string file(const std::string& name) const { return m_path + "/" + name; }

    static std::string read(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    static void write(const std::string& path, const std::string& text)
    {
        std::ofstream out(path, std::ios::binary);
        out << text;
    }

private:
    std::string m_path;
};
} // namespace ZORBEL::test
