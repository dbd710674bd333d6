/*
 * Builds a throwaway HTTPS endpoint for tests. The constructor makes a P-256 key and signs a
 * self-signed certificate with it, loads both into an OpenSSL server context and writes the
 * certificate as PEM. It then opens a loopback listener and starts one accept thread. That thread
 * serves one connection at a time: handshake, read the request head, send a fixed reply, shut
 * down. The destructor raises the stop flag, joins the thread and only then closes the listener
 * and frees the context, so the context outlives every SSL object made from it.
 */
#include "network/LoopbackTlsServer.h"
#include "network/LoopbackListener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>

namespace ZORBEL::test
{
namespace
{
// Builds one X.509v3 extension from its text form and appends it last (-1). The certificate is
// passed as both issuer and subject, as a self-signed certificate needs. The local extension is
// freed whether or not it was added, so a failure leaks nothing.
bool addExtension(X509* cert, int nid, const char* value)
{
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, cert, cert, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    if (!extension)
        return false;
    const bool added = X509_add_ext(cert, extension, -1) == 1;
    X509_EXTENSION_free(extension);
    return added;
}

// A self-signed certificate for "localhost" and 127.0.0.1, valid for an hour.
X509* makeCertificate(EVP_PKEY* key)
{
    X509* cert = X509_new();
    if (!cert)
        return nullptr;
    // Version value 2 means X.509 v3, the version that may carry the extensions added below.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    // notBefore is set a minute in the past, so a client whose clock runs slightly behind still
    // accepts the certificate at once.
    X509_gmtime_adj(X509_getm_notBefore(cert), -60);
    X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("localhost"),
                               -1, -1, 0);
    // Issuer name equals subject name, which makes the certificate self-signed.
    X509_set_issuer_name(cert, name);
    // CA:TRUE with keyCertSign lets a client that trusts this PEM as a root accept it as its own
    // issuer. The alt-name entries carry both the DNS and the IP form of the host. Signing comes
    // last so the signature covers every extension. The && chain stops at the first failure.
    const bool ok = addExtension(cert, NID_basic_constraints, "critical,CA:TRUE") &&
                    addExtension(cert, NID_key_usage, "critical,digitalSignature,keyCertSign") &&
                    addExtension(cert, NID_subject_key_identifier, "hash") &&
                    addExtension(cert, NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1") &&
                    X509_sign(cert, key, EVP_sha256()) > 0;
    // On any failure the half-built certificate is freed, so the caller gets either a complete
    // signed certificate or null.
    if (!ok)
    {
        X509_free(cert);
        return nullptr;
    }
    return cert;
}
} // namespace

LoopbackTlsServer::LoopbackTlsServer(const std::string& directory)
{
    // Each step runs only if the one before it produced something; a null simply flows through to
    // ok being false.
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* cert = key ? makeCertificate(key) : nullptr;
    SSL_CTX* context = cert ? SSL_CTX_new(TLS_server_method()) : nullptr;
    bool ok =
        context && SSL_CTX_use_certificate(context, cert) == 1 && SSL_CTX_use_PrivateKey(context, key) == 1;

    if (ok)
    {
        m_certificatePath = directory + "/server-cert.pem";
        FILE* file = std::fopen(m_certificatePath.c_str(), "w");
        ok = file && PEM_write_X509(file, cert) == 1;
        if (file)
            std::fclose(file);
    }
    // These frees drop only the local references, since the context keeps what it loaded. Both
    // free calls accept null, so they also run on failure.
    X509_free(cert);
    EVP_PKEY_free(key);
    // The context is stored even on failure, so the destructor frees it; the same SSL_CTX_free
    // call handles null.
    m_context = context;
    if (!ok)
        return;

    m_listenFd = openLoopbackListener(16, m_port);
    if (m_listenFd < 0)
        return;
    // m_ready is set only after the certificate file and the listener both exist; when isReady()
    // is false, no thread runs.
    m_ready = true;
    m_thread = std::thread(&LoopbackTlsServer::acceptLoop, this);
}

LoopbackTlsServer::~LoopbackTlsServer()
{
    // The loop sees the flag within one 20 ms poll, or after the connection in progress ends,
    // which the 2 s socket timeouts bound.
    m_stopping.store(true);
    if (m_thread.joinable())
        m_thread.join();
    // The listener is closed only after the join, so the thread never polls a closed descriptor.
    if (m_listenFd >= 0)
        ::close(m_listenFd);
    SSL_CTX_free(static_cast<SSL_CTX*>(m_context));
}

std::string LoopbackTlsServer::url(const std::string& path) const
{
    return "https://127.0.0.1:" + std::to_string(m_port) + path;
}

void LoopbackTlsServer::acceptLoop()
{
    // sizeof minus one drops the string's terminating NUL, so exactly the header and the 5-byte
    // body go out.
    static const char reply[] = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nConnection: close\r\n\r\nhello";
    // A TLS write to a client that has gone must not raise SIGPIPE in the test process.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    // The mask applies only to this thread, and SIGPIPE goes to the thread that writes, so the
    // test process keeps its own handling.
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    while (!m_stopping.load())
    {
        pollfd entry{m_listenFd, POLLIN, 0};
        // Timeouts and poll errors just loop back to recheck the stop flag.
        if (::poll(&entry, 1, 20) <= 0)
            continue;
        const int fd = ::accept(m_listenFd, nullptr, nullptr);
        if (fd < 0)
            continue;
        // A client that stops talking cannot keep the server from stopping.
        timeval limit{2, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof(limit));

        SSL* ssl = SSL_new(static_cast<SSL_CTX*>(m_context));
        // A failed handshake skips the exchange but still reaches the cleanup below; only
        // successful handshakes are counted.
        if (ssl && SSL_set_fd(ssl, fd) == 1 && SSL_accept(ssl) == 1)
        {
            m_handshakes.fetch_add(1);
            std::string head;
            char chunk[1024];
            // Reads until the blank line that ends the header, or until 16 KiB has arrived. No
            // body is read, and the request is not inspected.
            while (head.find("\r\n\r\n") == std::string::npos && head.size() < 16384)
            {
                const int n = SSL_read(ssl, chunk, sizeof(chunk));
                if (n <= 0)
                    break;
                head.append(chunk, static_cast<std::size_t>(n));
            }
            // The reply goes out even when the head was incomplete or the read failed.
            SSL_write(ssl, reply, sizeof(reply) - 1);
            SSL_shutdown(ssl);
        }
        // Empties this thread's OpenSSL error queue, so one connection's failures do not surface
        // in the next connection's calls.
        ERR_clear_error();
        SSL_free(ssl);
        ::close(fd);
    }
}
} // namespace ZORBEL::test
