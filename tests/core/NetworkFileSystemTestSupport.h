#pragma once

#include "core/FileSystem.h"
#include "core/String.h"
#include "support/ZipWriter.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace ZORBEL::test
{
// Reads from the handle in chunks of n bytes until nothing comes back.
inline std::string readHandle(FileSystem& fs, FileHandle handle, u32 chunk)
{
    std::string out;
    std::vector<char> buffer(chunk);
    for (;;)
    {
        const u32 got = fs.read(buffer.data(), 1, chunk, handle);
        if (got == 0)
            break;
        out.append(buffer.data(), got);
    }
    return out;
}

// A scratch directory holding chunk archives named as the story manager names them.
class ChunkFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char base[] = "/tmp/zorbel-nfs-XXXXXX";
        ASSERT_NE(mkdtemp(base), nullptr);
        m_dir = base;
    }
    void TearDown() override
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_dir, ignored);
    }

    std::string chunk(u32 id) const
    {
        String name;
        name.format("archive_%03u.zip", id);
        return m_dir + "/" + name.c_str();
    }
    std::string makeChunk(u32 id, const std::vector<ZipMember>& members)
    {
        const std::string path = chunk(id);
        EXPECT_TRUE(writeZip(path, members)) << path;
        return path;
    }

    std::string m_dir;
};
} // namespace ZORBEL::test
