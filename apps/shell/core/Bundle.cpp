/*
 * Resolves resource names to existing regular files under the bundle's resources and images
 * directories. Any name or type that isSafeName refuses is rejected before a path is built.
 * readText finds exactly what pathForResource finds and then reads that file whole.
 */
#include "shell/core/Bundle.h"

#include "shell/core/Files.h"

#include <sys/stat.h>

#include <fstream>
#include <sstream>

namespace ZORBEL
{

namespace
{

std::optional<std::string> existingFile(const std::string& path)
{
    struct stat info;
    // A failed stat gives nothing, and so does anything that is not a regular file, such as a
    // directory carrying a resource's name.
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
    {
        return std::nullopt;
    }
    return path;
}

} // namespace

std::optional<std::string> Bundle::pathForResource(const std::string& name, const std::string& type) const
{
    // Only one leading slash is dropped: "/a" becomes "a", while "//a" becomes "/a" for isSafeName
    // to judge.
    const std::string bare = !name.empty() && name[0] == '/' ? name.substr(1) : name;
    if (!isSafeName(bare) || !isSafeName(type))
    {
        return std::nullopt;
    }
    return existingFile(m_dir + "/" + bare + "." + type);
}

std::optional<std::string> Bundle::readText(const std::string& name, const std::string& type) const
{
    const auto path = pathForResource(name, type);
    if (!path)
    {
        return std::nullopt;
    }
    std::ifstream file(*path, std::ios::binary);
    if (!file)
    {
        return std::nullopt;
    }
    std::ostringstream text;
    text << file.rdbuf();
    // Only a hard read error counts as failure, so an empty file gives an empty string.
    if (file.bad())
    {
        return std::nullopt;
    }
    return text.str();
}

std::optional<std::string> Bundle::imagePath(const std::string& name) const
{
    if (!isSafeName(name))
    {
        return std::nullopt;
    }
    return existingFile(m_imagesDir + "/" + name + ".png");
}

std::optional<std::string> Bundle::archivePath(const std::string& package) const
{
    if (!isSafeName(package))
    {
        return std::nullopt;
    }
    return existingFile(m_dir + "/" + package + ".zip");
}

} // namespace ZORBEL
