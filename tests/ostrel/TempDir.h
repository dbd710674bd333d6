/*
 * Gives a test its own directory, made with mkdtemp under the system temporary folder and removed
 * together with its contents in the destructor. file joins a name onto the path. The static read
 * and write helpers move a whole file as a binary string.
 */
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

// A fresh directory under the system's temporary folder, removed with everything in it.
class TempDir
{
public:
    TempDir()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "ostrel-XXXXXX").string();
        // mkdtemp replaces the XXXXXX in place, so pattern becomes the created path; if it fails,
        // m_path stays empty, valid reports false and the destructor removes nothing.
        if (mkdtemp(pattern.data()))
            m_path = pattern;
    }
    ~TempDir()
    {
        // Removal errors go into a local error_code instead of being thrown from the destructor.
        std::error_code ignored;
        if (!m_path.empty())
            std::filesystem::remove_all(m_path, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    bool valid() const { return !m_path.empty(); }
    std::string file(const char* name) const { return m_path + "/" + name; }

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
