/*
 * Checks TcpSocket against plain POSIX sockets on loopback. Each test gives one role (listener or
 * connecting client) to TcpSocket and the other to a raw descriptor, so what the peer actually
 * receives is observed independently of the class. Helpers make ephemeral-port listeners, connect,
 * drain a socket to end of stream and build deterministic byte patterns. The tests cover whole
 * delivery of large writes, empty writes, and writes after the peer vanished or stopped reading.
 * They also cover failed set-up leaving the socket closed, which addresses a listener takes, and
 * address parsing.
 */
#include "core/network/TcpSocket.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

using namespace ZORBEL;

namespace
{
// A plain descriptor closed on scope exit.
struct Fd
{
    // -1 marks "nothing to close". Copies are deleted, so each descriptor is closed exactly once.
    int value = -1;
    Fd() = default;
    explicit Fd(int fd) : value(fd) {}
    ~Fd()
    {
        if (value >= 0)
            ::close(value);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
};

sockaddr_in loopback(unsigned short port, const char* address = "127.0.0.1")
{
    sockaddr_in result{};
    result.sin_family = AF_INET;
    // inet_addr already returns network byte order; only the port needs htons.
    result.sin_addr.s_addr = ::inet_addr(address);
    result.sin_port = htons(port);
    return result;
}

int connectTo(unsigned short port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    const sockaddr_in address = loopback(port);
    // If socket() failed, fd is -1 and connect fails too, so callers need to check only for -1.
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0)
    {
        ::close(fd);
        return -1;
    }
    return fd;
}

// A raw listener on 127.0.0.1 and a port of its own.
int rawListener(unsigned short* port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // Port 0 lets the kernel pick a free port; getsockname reads the chosen one back into address.
    sockaddr_in address = loopback(0);
    socklen_t length = sizeof(address);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || ::listen(fd, 4) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    {
        ::close(fd);
        return -1;
    }
    *port = ntohs(address.sin_port);
    return fd;
}

// True when the address and port pair is free. The probe descriptor closes on return, releasing
// the binding at once.
bool bindsTo(const char* address, unsigned short port)
{
    Fd fd(::socket(AF_INET, SOCK_STREAM, 0));
    const sockaddr_in where = loopback(port, address);
    return ::bind(fd.value, reinterpret_cast<const sockaddr*>(&where), sizeof(where)) == 0;
}

// Blocks until recv returns 0 (peer closed) or an error, and returns everything received up to
// then.
std::string readAll(int fd)
{
    std::string received;
    char chunk[65536];
    for (;;)
    {
        const ssize_t n = ::recv(fd, chunk, sizeof(chunk), 0);
        if (n <= 0)
            return received;
        received.append(chunk, static_cast<std::size_t>(n));
    }
}

// Deterministic bytes: i=1 gives 7, i=2 gives 14, and i=1021 gives (7147+1)&0xFF = 236. The i/1021
// term shifts the sequence every 1021 bytes, so it does not repeat every 256 bytes and a lost or
// duplicated block shows up as a mismatch.
std::string pattern(std::size_t size)
{
    std::string text(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        text[i] = static_cast<char>((i * 7 + i / 1021) & 0xFF);
    return text;
}
} // namespace

TEST(TcpSocket, ListenerAcceptsAConnectionAndWritesWholeMessages)
{
    TcpSocket server;
    ASSERT_TRUE(server.listen(0, true));
    // Listening on port 0 takes an ephemeral port, and getListenPort reports which.
    const unsigned short port = server.getListenPort();
    ASSERT_NE(port, 0);

    EXPECT_FALSE(server.connectionWaiting());
    Fd client(connectTo(port));
    ASSERT_GE(client.value, 0);
    // The handshake may finish on the listener's side a moment after connect() returns.
    bool waiting = server.connectionWaiting();
    for (int i = 0; i < 1000 && !waiting; ++i)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        waiting = server.connectionWaiting();
    }
    EXPECT_TRUE(waiting);
    ASSERT_TRUE(server.accept());
    EXPECT_TRUE(server.isConnected());

    // Larger than the socket buffers, so write() has to loop over partial sends.
    const std::string message = pattern(4 * 1024 * 1024 + 3);
    std::string received;
    // The reader runs on its own thread because write() blocks once the socket buffers fill.
    // readAll returns only when close() ends the stream, so close must come before the join.
    std::thread reader([&] { received = readAll(client.value); });
    EXPECT_TRUE(server.write(message.data(), static_cast<unsigned>(message.size())));
    server.close();
    reader.join();
    // Compared with == rather than EXPECT_EQ, so a failure prints only the sizes and not 4 MiB of
    // bytes.
    EXPECT_TRUE(received == message) << "received " << received.size() << " of " << message.size()
                                     << " bytes";
}

TEST(TcpSocket, ConnectingSideDeliversToItsPeer)
{
    unsigned short port = 0;
    Fd listener(rawListener(&port));
    ASSERT_GE(listener.value, 0);

    TcpSocket client;
    // The same TcpSocket object is reused for both modes, so close() must leave it able to connect
    // again.
    for (bool blocking : {true, false})
    {
        SCOPED_TRACE(blocking ? "blocking" : "non-blocking");
        ASSERT_TRUE(client.connect(TcpSocket::makeAddress("127.0.0.1"), port, blocking));
        // The connection already sits in the listener's backlog, so this accept returns without
        // waiting.
        Fd peer(::accept(listener.value, nullptr, nullptr));
        ASSERT_GE(peer.value, 0);
        EXPECT_TRUE(client.write("hello", 5));
        client.close();
        EXPECT_FALSE(client.isConnected());
        EXPECT_EQ(readAll(peer.value), "hello");
    }
}

TEST(TcpSocket, WriteOfNothingAndWriteWithoutConnection)
{
    TcpSocket idle;
    // Without a connection even an empty write fails; on a connected socket (below) it succeeds
    // and sends nothing.
    EXPECT_FALSE(idle.write("x", 1));
    EXPECT_FALSE(idle.write("", 0));

    unsigned short port = 0;
    Fd listener(rawListener(&port));
    ASSERT_GE(listener.value, 0);
    TcpSocket client;
    ASSERT_TRUE(client.connect(TcpSocket::makeAddress("127.0.0.1"), port, true));
    Fd peer(::accept(listener.value, nullptr, nullptr));
    ASSERT_GE(peer.value, 0);

    EXPECT_TRUE(client.write("", 0));
    EXPECT_TRUE(client.isConnected());
    char byte = 0;
    // MSG_DONTWAIT makes recv return -1 with EAGAIN when nothing has arrived, instead of blocking
    // the test.
    EXPECT_EQ(::recv(peer.value, &byte, 1, MSG_DONTWAIT), -1) << "an empty write sent something";
    EXPECT_TRUE(errno == EAGAIN || errno == EWOULDBLOCK);
}

TEST(TcpSocket, WriteToAPeerThatHasGoneFailsAndClosesTheSocket)
{
    unsigned short port = 0;
    Fd listener(rawListener(&port));
    ASSERT_GE(listener.value, 0);
    TcpSocket client;
    ASSERT_TRUE(client.connect(TcpSocket::makeAddress("127.0.0.1"), port, true));
    {
        // The inner scope closes the accepted peer at once, while the client side stays open.
        Fd peer(::accept(listener.value, nullptr, nullptr));
        ASSERT_GE(peer.value, 0);
    }

    // The first writes may still land in the send buffer; once the peer's reset arrives a
    // write fails (without SIGPIPE ending this process).
    const std::string chunk = pattern(1024);
    bool failed = false;
    // At most 200 tries 5 ms apart, about one second, for the reset to reach the client.
    for (int i = 0; i < 200 && !failed; ++i)
    {
        failed = !client.write(chunk.data(), static_cast<unsigned>(chunk.size()));
        if (!failed)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(failed);
    EXPECT_FALSE(client.isConnected());
    EXPECT_FALSE(client.write(chunk.data(), 1));
}

TEST(TcpSocket, SetUpFailuresLeaveTheSocketClosed)
{
    TcpSocket fresh;
    // Closing a socket that was never opened must be harmless.
    fresh.close();
    EXPECT_FALSE(fresh.isConnected());
    EXPECT_FALSE(fresh.isListening());
    EXPECT_FALSE(fresh.connectionWaiting());
    EXPECT_FALSE(fresh.accept());

    TcpSocket first;
    ASSERT_TRUE(first.listen(0, false));
    const unsigned short port = first.getListenPort();
    TcpSocket second;
    EXPECT_FALSE(second.listen(port, false)) << "listened on a port already in use";
    EXPECT_FALSE(second.isListening());

    // Accepting with nobody waiting on a non-blocking listener fails and closes it.
    EXPECT_FALSE(first.accept());
    EXPECT_FALSE(first.isListening());

    // The port is free again, and nobody listens there any more.
    TcpSocket client;
    // The connection is refused because the listener closed with the failed accept.
    EXPECT_FALSE(client.connect(TcpSocket::makeAddress("127.0.0.1"), port, true));
    EXPECT_FALSE(client.isConnected());
}

TEST(TcpSocket, ListenerStaysOnLoopbackUnlessAskedForEveryAddress)
{
    // 127.0.0.2 is another loopback address: its port is free only when the listener did not
    // take every address.
    TcpSocket local;
    ASSERT_TRUE(local.listen(0, false));
    EXPECT_TRUE(bindsTo("127.0.0.2", local.getListenPort()));

    TcpSocket open;
    // The third argument asks to listen on every address, which also takes the port on 127.0.0.2.
    ASSERT_TRUE(open.listen(0, false, true));
    EXPECT_FALSE(bindsTo("127.0.0.2", open.getListenPort()));
}

TEST(TcpSocket, NonBlockingListenerHandsOutNonBlockingConnections)
{
    // A server loop must not hang on a client that stops reading: once the socket buffers
    // are full, write() reports failure instead of waiting.
    TcpSocket server;
    ASSERT_TRUE(server.listen(0, false));
    Fd client(connectTo(server.getListenPort()));
    ASSERT_GE(client.value, 0);
    // Waits up to about a second for the connection to reach the listener.
    for (int i = 0; i < 1000 && !server.connectionWaiting(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(server.accept());

    const std::string chunk = pattern(1024 * 1024);
    bool failed = false;
    // Up to 256 MiB may be offered. The client never reads, so the buffers fill long before that
    // and a write reports failure.
    for (int i = 0; i < 256 && !failed; ++i)
        failed = !server.write(chunk.data(), static_cast<unsigned>(chunk.size()));
    EXPECT_TRUE(failed);
    EXPECT_FALSE(server.isConnected());
}

TEST(TcpSocket, MakeAddressReadsDottedText)
{
    EXPECT_EQ(TcpSocket::makeAddress("127.0.0.1"), htonl(0x7F000001u));
    EXPECT_EQ(TcpSocket::makeAddress("10.1.2.3"), htonl(0x0A010203u));
    EXPECT_EQ(TcpSocket::makeAddress("not an address"), INADDR_NONE);
    EXPECT_EQ(TcpSocket::makeAddress(nullptr), INADDR_NONE);
}
