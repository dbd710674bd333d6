#include "core/network/TcpSocket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace ZORBEL
{
namespace
{
bool setNonBlocking(int fd)
{
    const int flags = ::fcntl(fd, F_GETFL, 0);
    return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

void closeFd(int& fd)
{
    if (fd >= 0)
    {
        ::close(fd);
        fd = -1;
    }
}
} // namespace

TcpSocket::TcpSocket() : m_listenFd(-1), m_connectionFd(-1), m_listenBlocking(true), m_connected(false) {}

TcpSocket::~TcpSocket()
{
    close();
}

bool TcpSocket::listen(unsigned short port, bool blocking, bool anyAddress)
{
    closeFd(m_listenFd);

    m_listenFd = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (m_listenFd < 0)
    {
        close();
        return false;
    }

    // A connection this port served lingers in TIME_WAIT for a minute after it closes; without
    // this the port could not be listened on again until then. Two listeners still cannot share it.
    const int reuse = 1;
    ::setsockopt(m_listenFd, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof(reuse));

    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(anyAddress ? INADDR_ANY : INADDR_LOOPBACK);
    address.sin_port = htons(port);

    if (::bind(m_listenFd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(m_listenFd, 128) != 0 || (!blocking && !setNonBlocking(m_listenFd)))
    {
        close();
        return false;
    }
    m_listenBlocking = blocking;
    return true;
}

bool TcpSocket::connectionWaiting() const
{
    if (m_listenFd < 0)
        return false;
    // poll rather than select: a descriptor number above FD_SETSIZE must not overrun an fd_set.
    pollfd entry{};
    entry.fd = m_listenFd;
    entry.events = POLLIN;
    return ::poll(&entry, 1, 0) > 0 && (entry.revents & POLLIN) != 0;
}

bool TcpSocket::accept()
{
    closeFd(m_connectionFd);
    if (m_listenFd >= 0)
    {
        // A connection accepted by a non-blocking listener is non-blocking too, so a server
        // loop never stalls on a client that stops reading.
        m_connectionFd = ::accept4(m_listenFd, nullptr, nullptr, m_listenBlocking ? 0 : SOCK_NONBLOCK);
    }
    if (m_connectionFd < 0)
    {
        close();
        return false;
    }
    m_connected = true;
    return true;
}

bool TcpSocket::connect(unsigned address, unsigned short port, bool blocking)
{
    closeFd(m_connectionFd);
    m_connected = false;

    m_connectionFd = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (m_connectionFd < 0)
    {
        close();
        return false;
    }

    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_addr.s_addr = address;
    remote.sin_port = htons(port);

    if (::connect(m_connectionFd, reinterpret_cast<const sockaddr*>(&remote), sizeof(remote)) != 0 ||
        (!blocking && !setNonBlocking(m_connectionFd)))
    {
        close();
        return false;
    }
    m_connected = true;
    return true;
}

bool TcpSocket::write(const void* data, unsigned size)
{
    if (!m_connected)
        return false;
    if (size == 0)
        return true;
    if (!data)
        return false;

    const char* bytes = static_cast<const char*>(data);
    unsigned sent = 0;
    while (sent < size)
    {
        // MSG_NOSIGNAL: a peer that has closed gives EPIPE here instead of killing the process.
        const ssize_t n = ::send(m_connectionFd, bytes + sent, size - sent, MSG_NOSIGNAL);
        if (n <= 0)
        {
            close();
            return false;
        }
        sent += static_cast<unsigned>(n);
    }
    return true;
}

void TcpSocket::close()
{
    closeFd(m_listenFd);
    closeFd(m_connectionFd);
    m_connected = false;
}

unsigned short TcpSocket::getListenPort() const
{
    if (m_listenFd < 0)
        return 0;
    sockaddr_in address{};
    socklen_t length = sizeof(address);
    if (::getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return 0;
    return ntohs(address.sin_port);
}

unsigned TcpSocket::makeAddress(const char* text)
{
    if (!text)
        return INADDR_NONE;
    return ::inet_addr(text);
}
} // namespace ZORBEL
