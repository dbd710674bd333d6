#pragma once

// Scripted cpp-httplib servers on 127.0.0.1 (plain and TLS with a throwaway certificate that the
// tests hand the fetcher as its CA file), a scratch directory, and a fixture that puts the main
// run loop on a virtual clock.

#include "libbackend/http/QRZHTTPFetcher.h"

#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ZORBEL::test
{

// A certificate for "localhost" and 127.0.0.1, its own issuer, and its key.
struct ThrowawayCertificate
{
    EVP_PKEY* key = nullptr;
    X509* cert = nullptr;

    ThrowawayCertificate()
    {
        key = EVP_EC_gen("P-256");
        cert = X509_new();
        X509_set_version(cert, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
        X509_gmtime_adj(X509_getm_notBefore(cert), -60);
        X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
        X509_set_pubkey(cert, key);
        X509_NAME* name = X509_get_subject_name(cert);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>("localhost"), -1, -1, 0);
        X509_set_issuer_name(cert, name);
        addExtension(NID_basic_constraints, "critical,CA:TRUE");
        addExtension(NID_key_usage, "critical,digitalSignature,keyCertSign");
        addExtension(NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1");
        X509_sign(cert, key, EVP_sha256());
    }
    ~ThrowawayCertificate()
    {
        X509_free(cert);
        EVP_PKEY_free(key);
    }
    ThrowawayCertificate(const ThrowawayCertificate&) = delete;
    ThrowawayCertificate& operator=(const ThrowawayCertificate&) = delete;

    bool writePEM(const std::string& path) const
    {
        FILE* file = std::fopen(path.c_str(), "w");
        bool ok = file && PEM_write_X509(file, cert) == 1;
        if (file)
        {
            std::fclose(file);
        }
        return ok;
    }

private:
    void addExtension(int nid, const char* value)
    {
        X509V3_CTX context;
        X509V3_set_ctx_nodb(&context);
        X509V3_set_ctx(&context, cert, cert, nullptr, nullptr, 0);
        X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
        if (extension)
        {
            X509_add_ext(cert, extension, -1);
            X509_EXTENSION_free(extension);
        }
    }
};

struct SeenRequest
{
    std::string method;
    std::string path;
    httplib::Headers headers;
    std::string body;

    std::string header(const char* name) const
    {
        auto it = headers.find(name);
        return it == headers.end() ? std::string() : it->second;
    }
    bool has(const char* name) const { return headers.count(name) > 0; }
};

// A server on 127.0.0.1 and a port of its own; handlers are added before start().
class TestServer
{
public:
    using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

    explicit TestServer(const ThrowawayCertificate* tls = nullptr)
        : m_server(tls ? std::unique_ptr<httplib::Server>(
                             std::make_unique<httplib::SSLServer>(tls->cert, tls->key))
                       : std::make_unique<httplib::Server>()),
          m_scheme(tls ? "https" : "http")
    {
    }
    ~TestServer() { stop(); }
    TestServer(const TestServer&) = delete;
    TestServer& operator=(const TestServer&) = delete;

    // Any method on the path pattern; the request is logged first.
    void on(const std::string& pattern, Handler handler)
    {
        auto logged = [this, handler](const httplib::Request& request, httplib::Response& response)
        {
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_seen.push_back({request.method, request.path, request.headers, request.body});
            }
            handler(request, response);
        };
        m_server->Get(pattern, logged);
        m_server->Post(pattern, logged);
        m_server->Put(pattern, logged);
    }

    void start()
    {
        // One request per connection: a kept-alive connection would hold stop() for seconds.
        m_server->set_keep_alive_max_count(1);
        m_port = m_server->bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server->listen_after_bind(); });
        // stop() only breaks an accept that has begun: one called earlier would leave the
        // listening thread waiting for ever.
        while (!m_server->is_running())
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    void stop()
    {
        if (m_thread.joinable())
        {
            m_server->stop();
            m_thread.join();
        }
    }

    int port() const { return m_port; }
    std::string url(const std::string& path, const char* host = "127.0.0.1") const
    {
        return m_scheme + "://" + host + ":" + std::to_string(m_port) + path;
    }
    std::vector<SeenRequest> seen() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_seen;
    }
    std::size_t count(const std::string& path) const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::size_t n = 0;
        for (const SeenRequest& request : m_seen)
        {
            n += request.path == path ? 1 : 0;
        }
        return n;
    }

private:
    std::unique_ptr<httplib::Server> m_server;
    std::string m_scheme;
    int m_port = 0;
    std::thread m_thread;
    mutable std::mutex m_mutex;
    std::vector<SeenRequest> m_seen;
};

struct ScratchDir
{
    std::string path;
    ScratchDir()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "zorbel-http-XXXXXX").string();
        path = ::mkdtemp(pattern.data()) ? pattern : std::string();
    }
    ~ScratchDir()
    {
        std::error_code ignored;
        std::filesystem::permissions(path, std::filesystem::perms::owner_all, ignored);
        std::filesystem::remove_all(path, ignored);
    }
    std::vector<std::string> entries() const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(path))
        {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }
};

// What a fetch reported.
struct Outcome
{
    int calls = 0;
    QRZHTTPFetcher::Data data;
    std::optional<Error> error;
    std::thread::id thread;

    QRZHTTPFetcher::CompletionHandler handler()
    {
        return [this](const QRZHTTPFetcher::Data& d, const std::optional<Error>& e)
        {
            ++calls;
            data = d;
            error = e;
            thread = std::this_thread::get_id();
        };
    }
};

// The main run loop on a virtual clock for the test; transfers in flight keep it waiting for real.
struct VirtualMainLoop : ::testing::Test
{
    std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();

    void SetUp() override { RunLoop::main().setClock(clock); }
    void TearDown() override
    {
        // Whatever a failed test left posted runs now, before the clock goes back.
        RunLoop::main().runUntil([] { return false; }, std::chrono::milliseconds(1));
        RunLoop::main().setClock(nullptr);
    }

    // Runs the main loop until the fetch has reported (or an hour of loop time has passed).
    static bool runUntilCalled(const Outcome& outcome, int calls = 1)
    {
        return RunLoop::main().runUntil([&] { return outcome.calls >= calls; }, std::chrono::hours(1));
    }
};

inline double seconds(Duration d)
{
    return std::chrono::duration<double>(d).count();
}

} // namespace ZORBEL::test
