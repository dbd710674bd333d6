#pragma once

#include <filesystem>
#include <string>
#include <system_error>

namespace ZORBEL::test
{
// Makes a directory the working directory (the engine writes "log.txt" there) for a scope.
class WorkingDirectory
{
public:
    explicit WorkingDirectory(const std::string& path)
    {
        std::error_code error;
        m_previous = std::filesystem::current_path(error);
        std::filesystem::current_path(path, error);
    }
    ~WorkingDirectory()
    {
        std::error_code ignored;
        std::filesystem::current_path(m_previous, ignored);
    }
    WorkingDirectory(const WorkingDirectory&) = delete;
    WorkingDirectory& operator=(const WorkingDirectory&) = delete;

private:
    std::filesystem::path m_previous;
};
} // namespace ZORBEL::test
