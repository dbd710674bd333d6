#pragma once

// The application's resources directory: "strings/<language>.strings", credits and about texts
// ("<name>.txt"), images ("images/<name>.png"), preload trees ("preload/<package>/") and package
// archives ("<package>.zip"). Every name goes through isSafeName; a refused name finds nothing.

#include <optional>
#include <string>

namespace ZORBEL
{

class Bundle
{
public:
    // Images may live apart from the other resources (the build draws them into its own tree);
    // without imagesDir they are the resources' "images" folder.
    explicit Bundle(std::string resourcesDir, std::string imagesDir = {})
        : m_dir(std::move(resourcesDir)),
          m_imagesDir(imagesDir.empty() ? m_dir + "/images" : std::move(imagesDir))
    {
    }

    const std::string& resourcesDir() const { return m_dir; }
    std::string stringsDir() const { return m_dir + "/strings"; }

    // The path of "<name>.<type>" when it exists; a leading "/" of name is ignored.
    std::optional<std::string> pathForResource(const std::string& name, const std::string& type) const;
    // The whole text of a resource, or nothing when it is missing or unreadable.
    std::optional<std::string> readText(const std::string& name, const std::string& type) const;
    // "<images dir>/<name>.png" when it exists.
    std::optional<std::string> imagePath(const std::string& name) const;
    // "<package>.zip" when it exists.
    std::optional<std::string> archivePath(const std::string& package) const;

private:
    std::string m_dir;
    std::string m_imagesDir;
};

} // namespace ZORBEL
