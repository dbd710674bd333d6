#pragma once

#include <atomic>
#include <string>
#include <thread>

namespace ZORBEL::test
{
// An HTTPS server on 127.0.0.1 with a throwaway self-signed certificate (CN localhost, valid
// for 127.0.0.1), made at construction. Each connection that completes the TLS handshake gets
// "200 OK" with the body "hello". The certificate is also written as PEM to certificatePath(),
// so a client can be told to trust it.
class LoopbackTlsServer
{
public:
    // `directory` receives the certificate file.
    explicit LoopbackTlsServer(const std::string& directory);
    ~LoopbackTlsServer();

    LoopbackTlsServer(const LoopbackTlsServer&) = delete;
    LoopbackTlsServer& operator=(const LoopbackTlsServer&) = delete;

    bool isReady() const { return m_ready; }
    std::string url(const std::string& path) const;
    const std::string& certificatePath() const { return m_certificatePath; }
    // Connections whose TLS handshake succeeded.
    int handshakes() const { return m_handshakes.load(); }

private:
    void acceptLoop();

    void* m_context = nullptr; // SSL_CTX
    int m_listenFd = -1;
    unsigned short m_port = 0;
    bool m_ready = false;
    std::string m_certificatePath;
    std::atomic<bool> m_stopping{false};
    std::atomic<int> m_handshakes{0};
    std::thread m_thread;
};
} // namespace ZORBEL::test
