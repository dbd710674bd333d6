/*
 * Serves HTTP or HTTPS with cpp-httplib. It offers a JSON-RPC show-listing API at /api/rpc built
 * from catalogue.json, files from the catalogue's files directory with entity tags and byte
 * ranges, analytics hits at /collect and /batch, and 404 for anything else. start loads the
 * catalogue, registers the handlers, binds, and runs the listen loop on its own thread; stop ends
 * that loop and joins the thread. Handlers run on the server library's threads and share the
 * request log, collected hits and per-path fault rules under m_mutex. Every reply goes through
 * sendBody, where a fault rule for the request's path can replace the status and body, add
 * headers, slow the chunks down or cut the body short.
 */
#include "catalogue/CatalogueServer.h"

#include <fcntl.h>
#include <httplib.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <sstream>
#include <strings.h>

namespace ZORBEL::catalogue
{
namespace
{
using Json = nlohmann::json;

constexpr const char* JSON_TYPE = "application/json; charset=utf-8";
constexpr const char* METHOD_PREFIX = "showListingAPI.";
constexpr size_t CHUNK_BYTES = 64 * 1024;
constexpr size_t SLOW_CHUNK_BYTES = 4 * 1024;
// Standard JSON-RPC 2.0 error codes.
constexpr int JSONRPC_PARSE_ERROR = -32700;
constexpr int JSONRPC_INVALID_REQUEST = -32600;
constexpr int JSONRPC_METHOD_NOT_FOUND = -32601;
constexpr int JSONRPC_INVALID_PARAMS = -32602;

std::string dump(const Json& value)
{
    // Compact output; invalid UTF-8 in strings is replaced rather than thrown on.
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

Json errorAnswer(int code, const char* message, const Json& id)
{
    return Json{{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", code}, {"message", message}}}};
}

// UTC to whole seconds; for example, time 0 gives "1970-01-01T00:00:00Z".
std::string rfc3339(std::time_t when)
{
    std::tm parts{};
    gmtime_r(&when, &parts);
    char text[32];
    std::strftime(text, sizeof(text), "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}

// 32-bit FNV-1a over the raw bytes, so any change to the catalogue file, whitespace included,
// normally changes the hash.
uint32_t fnv1a(const std::string& text)
{
    uint32_t hash = 2166136261u;
    for (const char c : text)
        hash = (hash ^ static_cast<uint8_t>(c)) * 16777619u;
    return hash;
}

// A body read by offset: a text, or a range of an open file.
class BodySource
{
public:
    virtual ~BodySource() = default;
    virtual size_t size() const = 0;
    // Fills exactly length bytes from offset; callers keep offset + length within size().
    virtual bool read(size_t offset, char* out, size_t length) const = 0;
};

class TextSource : public BodySource
{
public:
    explicit TextSource(std::string text) : m_text(std::move(text)) {}
    size_t size() const override { return m_text.size(); }
    bool read(size_t offset, char* out, size_t length) const override
    {
        m_text.copy(out, length, offset);
        return true;
    }

private:
    std::string m_text;
};

class FileSource : public BodySource
{
public:
    // Owns fd and closes it on destruction. Since sendBody's provider holds the source by
    // shared_ptr, the file stays open until the response is finished. It serves the window [start,
    // start + length).
    FileSource(int fd, size_t start, size_t length) : m_fd(fd), m_start(start), m_length(length) {}
    ~FileSource() override { ::close(m_fd); }
    size_t size() const override { return m_length; }
    bool read(size_t offset, char* out, size_t length) const override
    {
        size_t done = 0;
        while (done < length)
        {
            // pread leaves the shared file position alone and may return short counts, so the loop
            // continues. EINTR is retried; end of file or an error fails the read.
            const ssize_t got =
                ::pread(m_fd, out + done, length - done, static_cast<off_t>(m_start + offset + done));
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                return false;
            done += static_cast<size_t>(got);
        }
        return true;
    }

private:
    int m_fd;
    size_t m_start;
    size_t m_length;
};

// Sends the body in chunks, slowed down or cut off as the rule says. Returning false from the
// provider makes the server drop the connection, so a cut-off body arrives short of its length.
void sendBody(httplib::Response& response, int status, std::shared_ptr<BodySource> source,
              const std::string& contentType, const FaultRule& rule)
{
    response.status = status;
    for (const auto& [name, value] : rule.headers)
        response.set_header(name, value);
    const std::string type = rule.contentType.empty() ? contentType : rule.contentType;
    // An empty body is answered at once: a cut beyond a body's end cuts nothing, and a provider of
    // no bytes would be called for ever.
    if (source->size() == 0)
    {
        response.set_content("", type);
        return;
    }
    // Slowed bodies go out in 4 KiB chunks with a sleep before each one; other bodies go out in 64
    // KiB chunks.
    const size_t chunk = rule.chunkDelayMilliseconds > 0 ? SLOW_CHUNK_BYTES : CHUNK_BYTES;
    const int64_t closeAfter = rule.closeAfterBytes;
    const int delay = rule.chunkDelayMilliseconds;
    response.set_content_provider(
        source->size(), type,
        [source, chunk, closeAfter, delay](size_t offset, size_t length, httplib::DataSink& sink)
        {
            // A negative closeAfter means no cut. For a 10000-byte body with closeAfter 5000, the
            // first call sends at most 5000 bytes. The call at offset 5000 returns false, and the
            // connection drops.
            if (closeAfter >= 0 && offset >= static_cast<size_t>(closeAfter))
                return false;
            size_t take = std::min(length, chunk);
            if (closeAfter >= 0)
                take = std::min(take, static_cast<size_t>(closeAfter) - offset);
            if (delay > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(delay));
            std::string block(take, '\0');
            if (!source->read(offset, block.data(), take))
                return false;
            return sink.write(block.data(), block.size());
        });
}

// "bytes=A-B", "bytes=A-" or "bytes=-N" against size: 1 with the range, 0 when the header is to
// be ignored (malformed or several ranges: the whole file is sent), -1 when unsatisfiable.
int parseRange(const std::string& header, size_t size, size_t& first, size_t& last)
{
    // For size 1000: "bytes=0-99" gives 0..99, "bytes=900-" and "bytes=-100" give 900..999, and
    // "bytes=-5000" and "bytes=0-5000" are clipped to the file. "bytes=1000-" returns -1, and
    // "bytes=5-2" returns 0.
    const std::string prefix = "bytes=";
    if (header.compare(0, prefix.size(), prefix) != 0 || header.find(',') != std::string::npos)
        return 0;
    const std::string spec = header.substr(prefix.size());
    const size_t dash = spec.find('-');
    if (dash == std::string::npos)
        return 0;
    const std::string from = spec.substr(0, dash);
    const std::string to = spec.substr(dash + 1);
    const auto number = [](const std::string& text, size_t& value)
    {
        // At most 19 digits always fit in 64 bits. Digits only also keeps out the sign and leading
        // blanks that stoull would accept.
        if (text.empty() || text.size() > 19 || text.find_first_not_of("0123456789") != std::string::npos)
            return false;
        value = static_cast<size_t>(std::stoull(text));
        return true;
    };
    size_t a = 0;
    size_t b = 0;
    if (from.empty())
    {
        if (!number(to, b))
            return 0;
        // A suffix of zero bytes, or any suffix of an empty file, cannot be satisfied.
        if (b == 0 || size == 0)
            return -1;
        first = b >= size ? 0 : size - b;
        last = size - 1;
        return 1;
    }
    if (!number(from, a) || (!to.empty() && !number(to, b)) || (!to.empty() && b < a))
        return 0;
    if (a >= size)
        return -1;
    first = a;
    last = to.empty() || b >= size ? size - 1 : b;
    return 1;
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// "+" is a blank; "%XY" a byte. False for a cut or non-hexadecimal escape.
bool formDecode(std::string_view text, std::string& out)
{
    out.clear();
    for (size_t i = 0; i < text.size(); ++i)
    {
        const char c = text[i];
        if (c == '+')
            out += ' ';
        else if (c == '%')
        {
            // Two characters must follow '%': a trailing "%4" fails, while a trailing "%41"
            // decodes to one byte.
            if (i + 2 >= text.size())
                return false;
            const int high = hexDigit(text[i + 1]);
            const int low = hexDigit(text[i + 2]);
            if (high < 0 || low < 0)
                return false;
            out += static_cast<char>(high * 16 + low);
            i += 2;
        }
        else
            out += c;
    }
    return true;
}

// Accepts a single path component: no slash, backslash or NUL, and not "." or "..". Appended to a
// directory, it names an entry directly inside it.
bool isPlainFileName(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos && name.find('\\') == std::string::npos;
}
} // namespace

struct CatalogueServer::Catalogue
{
    // Defaults to "1.0.0" when the file has no latestVersion.
    std::string latestVersion;
    uint32_t inventoryHash = 0;
    Json shows = Json::array();
};

// The first header matching the name regardless of case, or "" when none does.
std::string LoggedRequest::header(const std::string& name) const
{
    for (const auto& [key, value] : headers)
    {
        if (strcasecmp(key.c_str(), name.c_str()) == 0)
            return value;
    }
    return "";
}

CatalogueServer::CatalogueServer(ServerOptions options) : m_options(std::move(options)) {}

CatalogueServer::~CatalogueServer()
{
    stop();
}

// Parses with exceptions off, so bad JSON shows up as a discarded value. A single show without an
// integer showID or a plain package file name rejects the whole file. m_catalogue is then left as
// it was. Shows are kept whole so handleRpc can read their optional fields later.
bool CatalogueServer::loadCatalogue(std::string& error)
{
    const std::string path = m_options.catalogueDirectory + "/catalogue.json";
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    const Json source = Json::parse(text.str(), nullptr, false);
    if (!in || source.is_discarded() || !source.is_object() || !source.contains("shows") ||
        !source["shows"].is_array())
    {
        error = path + " is not a catalogue";
        return false;
    }
    auto catalogue = std::make_unique<Catalogue>();
    catalogue->latestVersion = source.value("latestVersion", std::string("1.0.0"));
    catalogue->inventoryHash = fnv1a(text.str());
    for (const Json& show : source["shows"])
    {
        if (!show.is_object() || !show.contains("showID") || !show["showID"].is_number_integer() ||
            !show.contains("package") || !show["package"].is_object() || !show["package"].contains("file") ||
            !show["package"]["file"].is_string() ||
            !isPlainFileName(show["package"]["file"].get<std::string>()))
        {
            error = path + ": a show lacks its id or package file";
            return false;
        }
        catalogue->shows.push_back(show);
    }
    m_catalogue = std::move(catalogue);
    return true;
}

bool CatalogueServer::start(std::string& error)
{
    // After stop resets m_server, start may run again.
    if (m_server)
    {
        error = "already started";
        return false;
    }
    if (!loadCatalogue(error))
        return false;
    // TLS is chosen if either path is set; main insists on both.
    const bool tls = !m_options.tlsCertificate.empty() || !m_options.tlsKey.empty();
    if (tls)
        m_server =
            std::make_unique<httplib::SSLServer>(m_options.tlsCertificate.c_str(), m_options.tlsKey.c_str());
    else
        m_server = std::make_unique<httplib::Server>();
    // An SSLServer whose certificate or key failed to load reports itself invalid here.
    if (!m_server->is_valid())
    {
        error = "the TLS certificate or key cannot be loaded";
        m_server.reset();
        return false;
    }
    m_server->set_read_timeout(READ_TIMEOUT_SECONDS, 0);
    m_server->set_payload_max_length(MAX_BODY_BYTES);
    // Headers and body leave in separate writes: without this the body waits for the client's
    // delayed acknowledgement of the headers.
    m_server->set_tcp_nodelay(true);
    // cpp-httplib tries handlers in registration order, so these routes must be registered before
    // the ".*" catch-alls below.
    m_server->Post("/api/rpc", [this](const httplib::Request& request, httplib::Response& response)
                   { serveRpc(request, response); });
    m_server->Get("/files/(.*)", [this](const httplib::Request& request, httplib::Response& response)
                  { serveFile(request, response); });
    // Answers 404 unless a fault rule with a nonzero status exists for the exact path.
    const auto other = [this](const httplib::Request& request, httplib::Response& response)
    {
        record(request);
        FaultRule rule;
        if (faultFor(request.path, rule) && rule.status != 0)
            sendBody(response, rule.status, std::make_shared<TextSource>(rule.body), "text/plain", rule);
        else
            sendBody(response, 404, std::make_shared<TextSource>("not found\n"), "text/plain", rule);
    };
    // The ContentReader form streams the body instead of filling request.body, so serveCollect
    // receives and logs the collected text itself.
    const auto collect = [this](const httplib::Request& request, httplib::Response& response,
                                const httplib::ContentReader& reader)
    {
        // httplib inflates gzip and deflate bodies as they arrive; the inflated size is capped here,
        // since the cap of the server library counts only the bytes on the wire.
        std::string body;
        bool tooLarge = false;
        reader(
            [&](const char* data, size_t length)
            {
                if (body.size() + length > MAX_BODY_BYTES)
                {
                    tooLarge = true;
                    return false;
                }
                body.append(data, length);
                return true;
            });
        if (tooLarge)
        {
            response.status = 413;
            response.set_content("too large\n", "text/plain");
            return;
        }
        serveCollect(request, body, response);
    };
    m_server->Post("/collect", collect);
    m_server->Post("/batch", collect);
    // A GET hit carries its fields in the query string, which serveCollect reads from the raw
    // target.
    m_server->Get("/collect", [this](const httplib::Request& request, httplib::Response& response)
                  { serveCollect(request, std::string(), response); });
    m_server->Get(".*", other);
    m_server->Post(".*", other);

    // bind_to_any_port returns the chosen port; a fixed port becomes -1 when binding fails.
    if (m_options.port == 0)
        m_port = m_server->bind_to_any_port(m_options.bind);
    else
        m_port = m_server->bind_to_port(m_options.bind, m_options.port) ? m_options.port : -1;
    if (m_port <= 0)
    {
        error = "cannot bind " + m_options.bind + ":" + std::to_string(m_options.port);
        m_server.reset();
        return false;
    }
    if (!m_options.publicUrl.empty())
    {
        m_url = m_options.publicUrl;
        // Trailing slashes are removed so URIs built as base + "/files/" contain one slash.
        while (!m_url.empty() && m_url.back() == '/')
            m_url.pop_back();
    }
    else
    {
        // A wildcard bind is advertised as loopback, and an IPv6 literal is bracketed, for example
        // "::1" becomes "[::1]".
        const std::string host = m_options.bind == "0.0.0.0"                     ? "127.0.0.1"
                                 : m_options.bind.find(':') != std::string::npos ? "[" + m_options.bind + "]"
                                                                                 : m_options.bind;
        m_url = std::string(tls ? "https" : "http") + "://" + host + ":" + std::to_string(m_port);
    }
    m_thread = std::thread([this] { m_server->listen_after_bind(); });
    // The server library's stop() does nothing until its loop runs: a stop right after start would
    // leave the loop running for ever. Start returns once the loop has begun.
    while (!m_server->is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return true;
}

// Safe to call repeatedly; the destructor calls it too.
void CatalogueServer::stop()
{
    if (!m_server)
        return;
    m_server->stop();
    if (m_thread.joinable())
        m_thread.join();
    m_server.reset();
}

void CatalogueServer::setFaultRule(const std::string& path, const FaultRule& rule)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Keyed by the exact request path without its query; a later rule for the same path replaces
    // the earlier one.
    m_faults[path] = rule;
}

void CatalogueServer::clearFaultRules()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_faults.clear();
}

std::vector<LoggedRequest> CatalogueServer::requests() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requests;
}

// Clears both the request log and the collected hits, but leaves the fault rules.
void CatalogueServer::clearRequests()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_requests.clear();
    m_collected.clear();
}

// Copies the rule out so the caller can use it after the lock is released.
bool CatalogueServer::faultFor(const std::string& path, FaultRule& rule) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto found = m_faults.find(path);
    if (found == m_faults.end())
        return false;
    rule = found->second;
    return true;
}

void CatalogueServer::record(const httplib::Request& request)
{
    LoggedRequest logged;
    logged.method = request.method;
    logged.path = request.path;
    logged.headers.assign(request.headers.begin(), request.headers.end());
    // For the streamed collect routes request.body stays empty, which is why serveCollect logs its
    // own entry.
    logged.body = request.body;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_requests.push_back(std::move(logged));
}

// The first parameter with this exact name, or "" when there is none.
std::string CollectedHit::parameter(const std::string& name) const
{
    for (const auto& [key, value] : parameters)
    {
        if (key == name)
            return value;
    }
    return "";
}

// Each '\n'-separated line is one hit of '&'-separated name=value items, each form-decoded. An
// empty line fails the whole body, which includes a body ending in '\n'. Empty items are skipped,
// an item without '=' gets an empty value, and duplicate names are kept in order. On failure, hits
// may be partly filled.
bool CatalogueServer::parseCollectBody(const std::string& body,
                                       std::vector<std::vector<std::pair<std::string, std::string>>>& hits)
{
    size_t start = 0;
    while (start <= body.size())
    {
        size_t end = body.find('\n', start);
        if (end == std::string::npos)
            end = body.size();
        const std::string_view line(body.data() + start, end - start);
        if (line.empty())
            return false;
        std::vector<std::pair<std::string, std::string>> hit;
        size_t itemStart = 0;
        while (itemStart <= line.size())
        {
            size_t itemEnd = line.find('&', itemStart);
            if (itemEnd == std::string_view::npos)
                itemEnd = line.size();
            const std::string_view item = line.substr(itemStart, itemEnd - itemStart);
            if (!item.empty())
            {
                const size_t equals = item.find('=');
                std::string name;
                std::string value;
                if (!formDecode(item.substr(0, equals), name) ||
                    (equals != std::string_view::npos && !formDecode(item.substr(equals + 1), value)))
                    return false;
                hit.emplace_back(std::move(name), std::move(value));
            }
            itemStart = itemEnd + 1;
        }
        hits.push_back(std::move(hit));
        start = end + 1;
    }
    return true;
}

std::vector<CollectedHit> CatalogueServer::collectedHits() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_collected;
}

void CatalogueServer::serveCollect(const httplib::Request& request, const std::string& body,
                                   httplib::Response& response)
{
    // Logged before the fault check and parsing, so faulted and malformed hits still appear in
    // requests().
    LoggedRequest logged;
    logged.method = request.method;
    logged.path = request.path;
    logged.headers.assign(request.headers.begin(), request.headers.end());
    logged.body = body;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_requests.push_back(logged);
    }
    FaultRule rule;
    if (faultFor(request.path, rule) && rule.status != 0)
    {
        sendBody(response, rule.status, std::make_shared<TextSource>(rule.body), "text/plain", rule);
        return;
    }
    std::string text = body;
    // For a GET the hit text is the raw query, keeping its encoding and order; a POST uses the
    // inflated body.
    if (request.method == "GET")
    {
        // The query as sent: the server library has split it into parameters already.
        const size_t question = request.target.find('?');
        text = question == std::string::npos ? std::string() : request.target.substr(question + 1);
    }
    std::vector<std::vector<std::pair<std::string, std::string>>> hits;
    // An empty body or query is rejected like a malformed one.
    if (text.empty() || !parseCollectBody(text, hits))
    {
        sendBody(response, 400, std::make_shared<TextSource>("malformed hits\n"), "text/plain", rule);
        return;
    }
    // The encoding as sent, such as "gzip", although the body was already inflated.
    const std::string encoding = logged.header("Content-Encoding");
    const double now =
        std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The log is opened and closed per request under the lock, so lines from concurrent
        // requests never interleave. If it cannot be opened, hits are still collected.
        std::FILE* log =
            m_options.collectLog.empty() ? nullptr : std::fopen(m_options.collectLog.c_str(), "a");
        for (auto& parameters : hits)
        {
            CollectedHit hit{request.method, request.path, encoding, std::move(parameters)};
            if (log)
            {
                // For duplicate names the first value wins, matching CollectedHit::parameter.
                Json fields = Json::object();
                for (const auto& [name, value] : hit.parameters)
                {
                    if (!fields.contains(name))
                        fields[name] = value;
                }
                // One JSON object per line; time is seconds since the epoch with a fraction.
                const Json line = {{"time", now},
                                   {"method", hit.method},
                                   {"path", hit.path},
                                   {"encoding", hit.encoding},
                                   {"parameters", fields}};
                std::fprintf(log, "%s\n", dump(line).c_str());
            }
            m_collected.push_back(std::move(hit));
        }
        if (log)
            std::fclose(log);
    }
    sendBody(response, 200, std::make_shared<TextSource>("ok\n"), "text/plain", rule);
}

// Returns an empty string when nothing is to be answered: a lone notification, or a batch of
// notifications only. serveRpc then replies 204.
std::string CatalogueServer::handleRpc(const std::string& body) const
{
    const Json request = Json::parse(body, nullptr, false);
    if (request.is_discarded())
        return dump(errorAnswer(JSONRPC_PARSE_ERROR, "Parse error", nullptr));
    const std::string base = m_url;
    const Catalogue* catalogue = m_catalogue.get();
    // One call: its answer, or null for a notification.
    const auto call = [&](const Json& one) -> Json
    {
        const bool hasId = one.is_object() && one.contains("id");
        // An id of any other type, such as an object, makes the call an Invalid Request answered
        // with a null id.
        const Json id = hasId && (one["id"].is_string() || one["id"].is_number() || one["id"].is_null())
                            ? one["id"]
                            : Json(nullptr);
        if (!one.is_object() || !one.contains("jsonrpc") || one["jsonrpc"] != "2.0" ||
            !one.contains("method") || !one["method"].is_string() ||
            (hasId && !(one["id"].is_string() || one["id"].is_number() || one["id"].is_null())) ||
            (one.contains("params") && !one["params"].is_object() && !one["params"].is_array()))
            return errorAnswer(JSONRPC_INVALID_REQUEST, "Invalid Request", id);
        const std::string method = one["method"].get<std::string>();
        // params defaults to an empty object. Array params pass validation, but getFullInventory
        // rejects them.
        const Json params = one.value("params", Json::object());
        Json result;
        if (!catalogue)
            return hasId ? errorAnswer(JSONRPC_METHOD_NOT_FOUND, "Method not found", id) : Json();
        // Both names answer with the same version.
        if (method == std::string(METHOD_PREFIX) + "getLatestIPAVersion" ||
            method == std::string(METHOD_PREFIX) + "getPelluxVersion")
        {
            result = {{"version", catalogue->latestVersion}};
        }
        else if (method == std::string(METHOD_PREFIX) + "getInventoryHash")
        {
            result = {{"theHash", catalogue->inventoryHash}};
        }
        else if (method == std::string(METHOD_PREFIX) + "getNextQueryDate")
        {
            // Always one day after the current time.
            result = {{"date", rfc3339(std::time(nullptr) + 24 * 3600)}};
        }
        else if (method == std::string(METHOD_PREFIX) + "getFullInventory")
        {
            int64_t page = 1;
            if (params.is_object() && params.contains("page"))
            {
                const Json& value = params["page"];
                if (!value.is_number_integer() || value.get<int64_t>() < 1)
                    return errorAnswer(JSONRPC_INVALID_PARAMS,
                                       "Invalid params: page must be an integer from 1", id);
                page = value.get<int64_t>();
            }
            else if (!params.is_object())
            {
                return errorAnswer(JSONRPC_INVALID_PARAMS, "Invalid params: named parameters expected", id);
            }
            Json listings = Json::array();
            // Every show is on page 1.
            for (const Json& show : page == 1 ? catalogue->shows : Json::array())
            {
                const Json& package = show["package"];
                Json listing = {
                    {"showID", show["showID"]},
                    {"showName", show.value("showName", std::string())},
                    {"releaseDate", show.value("releaseDate", std::string())},
                    {"specialBitFlags", show.value("specialBitFlags", Json(0))},
                    {"colorScheme", show.value("colorScheme", Json::object())},
                    {"iosAssets",
                     Json::array({{{"URI", base + "/files/" + package["file"].get<std::string>()},
                                   {"assetVersion", package.value("assetVersion", std::string())},
                                   {"sizeInBytes", package.value("sizeInBytes", Json(0))},
                                   {"sizeInBytesUnpacked", package.value("sizeInBytesUnpacked", Json(0))}}})},
                    {"pelluxAssets", Json::array()},
                };
                if (show.contains("poster") && show["poster"].is_string())
                    listing["posterImageURI"] = base + "/files/" + show["poster"].get<std::string>();
                listings.push_back(listing);
            }
            result = {{"showListings", listings},
                      {"lastiOSVersion", {{"version", catalogue->latestVersion}}},
                      {"lastPelluxVersion", {{"version", catalogue->latestVersion}}},
                      {"lastHash", {{"theHash", catalogue->inventoryHash}}},
                      {"nextCheckBackDate", rfc3339(std::time(nullptr) + 24 * 3600)}};
        }
        else
        {
            // Notifications for unknown methods get no answer at all.
            return hasId ? errorAnswer(JSONRPC_METHOD_NOT_FOUND, "Method not found", id) : Json();
        }
        if (!hasId)
            return Json();
        return Json{{"jsonrpc", "2.0"}, {"id", id}, {"result", result}};
    };
    // The catalogue's own values are all of the right types, but a damaged catalogue must not end
    // the server: the JSON library reports a wrong type by throwing.
    try
    {
        if (request.is_array())
        {
            // An empty batch is answered with a single error object rather than an array.
            if (request.empty())
                return dump(errorAnswer(JSONRPC_INVALID_REQUEST, "Invalid Request", nullptr));
            Json answers = Json::array();
            for (const Json& one : request)
            {
                Json answered = call(one);
                if (!answered.is_null())
                    answers.push_back(std::move(answered));
            }
            // A batch of only notifications yields an empty string and so a 204.
            return answers.empty() ? std::string() : dump(answers);
        }
        const Json answered = call(request);
        return answered.is_null() ? std::string() : dump(answered);
    }
    catch (const Json::exception& failure)
    {
        return dump(errorAnswer(-32603, "Internal error", nullptr));
    }
}

void CatalogueServer::serveRpc(const httplib::Request& request, httplib::Response& response)
{
    // Recorded before the fault check, so faulted calls are logged too.
    record(request);
    FaultRule rule;
    const bool faulty = faultFor(request.path, rule);
    if (faulty && rule.status != 0)
    {
        sendBody(response, rule.status, std::make_shared<TextSource>(rule.body), "text/plain", rule);
        return;
    }
    const std::string answer = handleRpc(request.body);
    sendBody(response, answer.empty() ? 204 : 200, std::make_shared<TextSource>(answer), JSON_TYPE, rule);
}

void CatalogueServer::serveFile(const httplib::Request& request, httplib::Response& response)
{
    record(request);
    // The server library would cut the body to the requested range once more after this handler;
    // ranges are answered here (with entity tags and 416), so its parsed copy is dropped. The
    // request object is the server's own, not a constant.
    const_cast<httplib::Request&>(request).ranges.clear();
    FaultRule rule;
    const bool faulty = faultFor(request.path, rule);
    if (faulty && rule.status != 0)
    {
        sendBody(response, rule.status, std::make_shared<TextSource>(rule.body), "text/plain", rule);
        return;
    }
    // The text captured after /files/. Names with slashes are refused, so subdirectories are
    // unreachable, and O_NOFOLLOW refuses a symbolic link as the final component.
    const std::string name = request.matches.size() > 1 ? request.matches[1].str() : std::string();
    const int fd = isPlainFileName(name) ? ::open((m_options.catalogueDirectory + "/files/" + name).c_str(),
                                                  O_RDONLY | O_NOFOLLOW | O_CLOEXEC)
                                         : -1;
    struct stat info;
    // Directories and other non-regular files answer 404 like missing ones.
    if (fd < 0 || ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
    {
        if (fd >= 0)
            ::close(fd);
        sendBody(response, 404, std::make_shared<TextSource>("not found\n"), "text/plain", rule);
        return;
    }
    const size_t size = static_cast<size_t>(info.st_size);
    char tag[64];
    // Size and modification time in nanoseconds, both hexadecimal: 4096 bytes modified at exactly
    // 1 s gives "\"1000-3b9aca00\"".
    std::snprintf(tag, sizeof(tag), "\"%zx-%llx\"", size,
                  static_cast<unsigned long long>(info.st_mtim.tv_sec) * 1000000000ull +
                      static_cast<unsigned long long>(info.st_mtim.tv_nsec));
    response.set_header("ETag", tag);
    response.set_header("Accept-Ranges", "bytes");
    const std::string type = name.size() > 4 && name.compare(name.size() - 4, 4, ".png") == 0 ? "image/png"
                             : name.size() > 4 && name.compare(name.size() - 4, 4, ".zip") == 0
                                 ? "application/zip"
                                 : "application/octet-stream";
    // An exact string comparison, so a list of tags or a weak tag never matches.
    if (request.get_header_value("If-None-Match") == tag)
    {
        ::close(fd);
        sendBody(response, 304, std::make_shared<TextSource>(""), type, rule);
        return;
    }
    size_t first = 0;
    size_t last = 0;
    // A rule with ignoreRange behaves as if no Range header were sent.
    const int range = rule.ignoreRange || !request.has_header("Range")
                          ? 0
                          : parseRange(request.get_header_value("Range"), size, first, last);
    if (range < 0)
    {
        ::close(fd);
        response.set_header("Content-Range", "bytes */" + std::to_string(size));
        sendBody(response, 416, std::make_shared<TextSource>(""), "text/plain", rule);
        return;
    }
    // wholeAsPartial sends the whole file with status 206 and no Content-Range.
    if (range > 0 && rule.wholeAsPartial)
    {
        sendBody(response, 206, std::make_shared<FileSource>(fd, 0, size), type, rule);
        return;
    }
    if (range > 0)
    {
        response.set_header("Content-Range", "bytes " + std::to_string(first) + "-" + std::to_string(last) +
                                                 "/" + std::to_string(size));
        // "bytes=0-99" on a 1000-byte file sends 100 bytes with "bytes 0-99/1000".
        sendBody(response, 206, std::make_shared<FileSource>(fd, first, last - first + 1), type, rule);
        return;
    }
    sendBody(response, 200, std::make_shared<FileSource>(fd, 0, size), type, rule);
}
} // namespace ZORBEL::catalogue
