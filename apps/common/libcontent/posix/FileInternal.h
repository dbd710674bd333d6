#pragma once

#include <unistd.h>

#include <cstddef>

namespace ZORBEL::file
{
// Writes every byte through the write seam, retrying short writes and interruptions.
bool writeAll(int fd, const void* data, size_t size);

// Closes a descriptor when it goes out of scope.
class Fd
{
public:
    explicit Fd(int fd = -1) : m_fd(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    void reset(int fd = -1)
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }
    // Closes now and reports close(2)'s result: a delayed write error shows there.
    bool close()
    {
        const int fd = m_fd;
        m_fd = -1;
        return fd < 0 || ::close(fd) == 0;
    }

private:
    int m_fd;
};
} // namespace ZORBEL::file
