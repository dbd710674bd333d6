#pragma once

#include "core/NonCopyable.h"

namespace ZORBEL
{
// A thin IPv4 TCP endpoint: either a listener that polls for and accepts one connection, or a
// connecting side. Every failure is a false result; after a failed accept, connect or write the
// socket is closed entirely and has to be set up again with listen() or connect().
// One thread uses a socket at a time.
class TcpSocket : public NonCopyable
{
public:
    TcpSocket();
    ~TcpSocket();

    // Listens on `port` with a backlog of 128. The listener binds the loopback address unless
    // `anyAddress` is set, so a debugging port is not opened to the network by default.
    // Without `blocking` the listening descriptor, and every connection it accepts, is
    // non-blocking.
    bool listen(unsigned short port, bool blocking, bool anyAddress = false);
    // Whether a connection waits to be accepted; never waits itself.
    bool connectionWaiting() const;
    bool accept();

    // `address` is an IPv4 address in network byte order, as makeAddress() gives it.
    bool connect(unsigned address, unsigned short port, bool blocking);

    // Sends all `size` bytes. A peer that has gone away gives false (never SIGPIPE) and closes
    // the socket.
    bool write(const void* data, unsigned size);
    void close();

    bool isConnected() const { return m_connected; }
    bool isListening() const { return m_listenFd >= 0; }
    // The port the listener is bound to (useful after listening on port 0), or 0.
    unsigned short getListenPort() const;

    // Dotted IPv4 text to an address in network byte order (inet_addr).
    static unsigned makeAddress(const char* text);

private:
    int m_listenFd;
    int m_connectionFd;
    bool m_listenBlocking;
    bool m_connected;
};
} // namespace ZORBEL
