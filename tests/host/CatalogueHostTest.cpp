// The host's catalogue front end as a user drives it: the real ferrowe_host lists, installs,
// removes and plays the demo from catalogues the real packaging tool made, served by the catalogue
// server inside the host ("local") or by the zorbel_catalogue program (HTTPS, a server gone), into
// a content root on disk.

#include "catalogue/CatalogueServer.h"
#include "host/HostTestSupport.h"
#include "support/ClosedPort.h"
#include "support/TempDir.h"
#include "support/TlsFiles.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// Declared so that Child can pass this process's environment on to each program it spawns.
extern char** environ;

using namespace ZORBEL::test;

namespace
{
namespace fs = std::filesystem;

// A run ended by a signal has no exit status and reports −1, which matches no expected code.
int exitCode(const CommandRun& run)
{
    return WIFEXITED(run.status) ? WEXITSTATUS(run.status) : -1;
}

// The --list fields of a show: id, name, catalogue version, installed version, download size.
std::vector<std::string> listed(const CommandRun& run, const std::string& name)
{
    // Each line is split on whitespace. Only a line of exactly five words whose second word is the
    // name matches, so headers and messages are skipped. The result is empty when nothing matches.
    std::istringstream lines(run.output);
    for (std::string line; std::getline(lines, line);)
    {
        std::istringstream words(line);
        std::vector<std::string> fields;
        for (std::string word; words >> word;)
            fields.push_back(word);
        if (fields.size() == 5 && fields[1] == name)
            return fields;
    }
    return {};
}

// Built in the same shape that versionsOf returns, so the two can be compared with one EXPECT_EQ.
std::vector<std::string> versions(const std::string& catalogue, const std::string& installed)
{
    return {catalogue, installed};
}

std::vector<std::string> versionsOf(const CommandRun& run)
{
    const std::vector<std::string> fields = listed(run, "demo");
    // Returns the catalogue version and the installed version, where "-" means not installed. An
    // unlisted show gives an empty vector, so the comparison fails with both values shown.
    return fields.empty() ? fields : std::vector<std::string>{fields[2], fields[3]};
}

// Lets a play test skip instead of fail when the host reports that it could not get a GLES 3
// context.
bool noContext(const CommandRun& run)
{
    return run.output.find("no OpenGL ES 3 context") != std::string::npos;
}

// A program started with its output on a pipe, read line by line.
class Child
{
public:
    explicit Child(const std::vector<std::string>& arguments, const std::string& extraEnvironment = "")
    {
        // If the pipe cannot be made, the object keeps no process and no stream, so readUntil
        // returns false at once.
        int pipeFds[2];
        if (::pipe(pipeFds) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The child's stdout and stderr both go to the pipe's write end, and the child's copy of
        // the read end is closed, so only this process reads.
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
        posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
        // argv points into arguments, which outlive the spawn. posix_spawn takes argv[0] as a
        // path; it does not search for a name.
        std::vector<char*> argv;
        for (const std::string& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        // The child gets this process's environment plus at most one extra NAME=value entry; this
        // is how the install pause is set.
        std::vector<char*> envp;
        for (char** variable = environ; *variable; ++variable)
            envp.push_back(*variable);
        if (!extraEnvironment.empty())
            envp.push_back(const_cast<char*>(extraEnvironment.c_str()));
        envp.push_back(nullptr);
        // A failed spawn leaves m_pid at −1, so the destructor kills nothing.
        if (posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(pipeFds[1]);
        m_out = ::fdopen(pipeFds[0], "r");
    }
    ~Child()
    {
        // A child that is still running is killed and reaped, so no test leaves a process behind.
        if (m_pid > 0)
        {
            ::kill(m_pid, SIGKILL);
            wait();
        }
        if (m_out)
            std::fclose(m_out);
    }
    // Reads until a line holding text; false at the end of the output.
    bool readUntil(const std::string& text)
    {
        char line[1024];
        // Lines longer than 1023 bytes arrive in pieces and are matched piece by piece. Everything
        // read is appended to m_output, so output() holds all lines up to the last match, across
        // calls.
        while (m_out && std::fgets(line, sizeof(line), m_out))
        {
            m_output += line;
            if (std::string(line).find(text) != std::string::npos)
                return true;
        }
        return false;
    }
    int wait()
    {
        int status = 0;
        // m_pid is cleared only once the child has been reaped, so the destructor does not kill it
        // again. The raw status is returned for WIFSIGNALED and the like.
        if (m_pid > 0 && ::waitpid(m_pid, &status, 0) == m_pid)
            m_pid = -1;
        return status;
    }
    void kill() { ::kill(m_pid, SIGKILL); }
    const std::string& output() const { return m_output; }

private:
    pid_t m_pid = -1;
    FILE* m_out = nullptr;
    std::string m_output;
};

// A plain static file server on 127.0.0.1, as a CDN would be: GET of the files below a directory,
// range requests answered by the HTTP library. The first transfer of one file can be cut off after
// half its body, as a server that dies does.
class FileServer
{
public:
    // One request as the server saw it: its path and its Range header, which is empty when none
    // was sent.
    struct Seen
    {
        std::string path;
        std::string range;
    };

    explicit FileServer(std::string directory) : m_directory(std::move(directory))
    {
        m_server.Get("/(.*)", [this](const httplib::Request& request, httplib::Response& response)
                     { serve(request, response); });
        // One request per connection, so a resumed download has to arrive on a new connection.
        m_server.set_keep_alive_max_count(1);
        // Binding before listening fixes the port, so url() is valid as soon as the constructor
        // returns; the loop then waits until the listener thread is accepting.
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        while (!m_server.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~FileServer()
    {
        m_server.stop();
        m_thread.join();
    }

    std::string url() const { return "http://127.0.0.1:" + std::to_string(m_port); }
    // Arms a one-shot cut: only the next request for exactly this path is cut, and serve then
    // clears the rule.
    void cutFirstTransferOf(const std::string& path)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_cut = path;
    }
    // Returns a filtered copy, taken under the lock because serve appends from the server's
    // threads.
    std::vector<Seen> seen(const std::string& path) const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<Seen> found;
        for (const Seen& one : m_seen)
            if (one.path == path)
                found.push_back(one);
        return found;
    }

private:
    void serve(const httplib::Request& request, httplib::Response& response)
    {
        // name is the path without its leading slash, as captured by the route's pattern.
        const std::string name = request.matches[1];
        bool cut = false;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // Every request is logged before the file is looked up, so requests for missing files
            // also appear in seen().
            m_seen.push_back({request.path, request.get_header_value("Range")});
            cut = request.path == m_cut;
            if (cut)
                m_cut.clear();
        }
        // A name containing ".." is never read. Such a name, a missing file and an empty file all
        // give 404.
        const std::string bytes =
            name.find("..") == std::string::npos ? TempDir::read(m_directory + "/" + name) : std::string();
        if (bytes.empty())
        {
            response.status = 404;
            return;
        }
        if (!cut)
        {
            response.set_content(bytes, "application/octet-stream");
            return;
        }
        // The provider declares the full length but writes only half and returns false, which ends
        // the response. The client sees a body cut at bytes.size() / 2, the point where the resume
        // is expected to start.
        response.set_content_provider(bytes.size(), "application/octet-stream",
                                      [bytes](size_t, size_t, httplib::DataSink& sink)
                                      {
                                          sink.write(bytes.data(), bytes.size() / 2);
                                          return false;
                                      });
    }

    std::string m_directory;
    httplib::Server m_server;
    int m_port = 0;
    std::thread m_thread;
    mutable std::mutex m_mutex;
    // The path whose next transfer is cut; empty when no cut is armed.
    std::string m_cut;
    // Every request in arrival order, guarded by m_mutex.
    std::vector<Seen> m_seen;
};

// A server on 127.0.0.1 that answers every request with the same raw reply and closes the
// connection (or, held, keeps it open and silent until the client goes): a catalogue that answers
// badly, or a package server that stops sending.
class RawReplyServer
{
public:
    explicit RawReplyServer(std::string reply, bool hold = false) : m_reply(std::move(reply)), m_hold(hold)
    {
        // SOCK_CLOEXEC keeps this socket out of the programs the test spawns.
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        // The port is left at zero so the system picks a free one, which getsockname reads back.
        // On any failure m_port stays 0, which the tests assert against.
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
            ::listen(m_fd, 16) != 0 ||
            ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        m_port = ntohs(address.sin_port);
        m_thread = std::thread(
            [this]
            {
                // Serves one connection at a time. The loop ends when accept fails, which the
                // destructor brings about by shutting the socket down.
                for (;;)
                {
                    const int client = ::accept(m_fd, nullptr, nullptr);
                    if (client < 0)
                        return;
                    // The request head; its body (the call) is not needed.
                    char buffer[4096];
                    (void)::recv(client, buffer, sizeof(buffer), 0);
                    (void)::send(client, m_reply.data(), m_reply.size(), MSG_NOSIGNAL);
                    // When held, the server reads and discards input until the client closes or
                    // errs, sending nothing more, so the client has to give up by its own timeout.
                    while (m_hold && ::recv(client, buffer, sizeof(buffer), 0) > 0)
                    {
                    }
                    ::close(client);
                }
            });
    }
    ~RawReplyServer()
    {
        // The socket is shut down before the join so the thread's accept returns; the descriptor
        // is closed only after the thread can no longer use it.
        if (m_fd >= 0)
            ::shutdown(m_fd, SHUT_RDWR);
        if (m_thread.joinable())
            m_thread.join();
        if (m_fd >= 0)
            ::close(m_fd);
    }
    int port() const { return m_port; }

private:
    std::string m_reply;
    bool m_hold = false;
    int m_fd = -1;
    int m_port = 0;
    std::thread m_thread;
};

class CatalogueHost : public ::testing::Test
{
protected:
    // Each test gets its own temporary directory, and m_root, the content root passed to every
    // host run, lies inside it.
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_root = m_dir.file("content");
    }

    // environment is put in front of the binary on the command line, and every run is given the
    // fixture's content root.
    CommandRun host(const std::string& arguments, const std::string& environment = "")
    {
        return runCommand(environment + " " + shellWord(ZORBEL_HOST_BINARY) + " --content-root " +
                          shellWord(m_root) + " " + arguments);
    }
    // Uses the host's built-in catalogue server over a directory, which is the build's catalogue
    // unless another is given.
    CommandRun local(const std::string& arguments, const std::string& catalogue = ZORBEL_BUILD_CATALOGUE)
    {
        return host("--catalogue local --catalogue-dir " + shellWord(catalogue) + " " + arguments);
    }

    // A catalogue of the demo at version, signed with the build's test key.
    std::string makeCatalogue(const std::string& version, const std::string& latestVersion = "1.0.0")
    {
        // The output directory is named by both versions, so calls with the same versions write to
        // the same place. The second makeCatalogue("1.1.0") in the update test builds over the
        // tampered one.
        const std::string out = m_dir.file("catalogue-" + version + "-" + latestVersion);
        const std::string source = out + ".json";
        // One show, id 1 named demo; only the version changes from call to call.
        nlohmann::json show = {{"id", 1},
                               {"name", "demo"},
                               {"version", version},
                               {"date", "2026-12-01T00:00:00Z"},
                               {"story", "demo"},
                               {"common", "common"},
                               {"colors", nlohmann::json::object()}};
        // latestVersion sits beside the shows. A catalogue built with 1.1.0 here is the one the
        // update test expects the host to refuse with exit 7.
        TempDir::write(source, nlohmann::json({{"latestVersion", latestVersion}, {"shows", {show}}}).dump());
        const CommandRun made = runCommand(
            shellWord(ZORBEL_PACKAGE_BINARY) + " catalogue --source " + shellWord(source) + " --stories " +
            shellWord(ZORBEL_BUILD_STORIES) + " --key " + shellWord(ZORBEL_TEST_KEY) + " --cert " +
            shellWord(ZORBEL_TEST_CERTIFICATE) + " --out " + shellWord(out));
        EXPECT_EQ(exitCode(made), 0) << made.output;
        return out;
    }

    // Plays the installed demo headless along the look-around; the saved frames are compared with
    // the references. Empty when there is no EGL display (the caller skips).
    CommandRun playAndCompare(const std::string& catalogueArguments, std::vector<unsigned> frames)
    {
        // Each play writes to its own numbered directory, so frames from an earlier play are never
        // compared.
        const fs::path output = m_dir.file("frames-" + std::to_string(++m_plays));
        std::string save;
        // Frames are joined with commas, so {1, 20, 80, 160} gives "1,20,80,160". The run lasts
        // frames.back() frames, so the list must not be empty and must end with its largest frame.
        for (unsigned frame : frames)
            save += (save.empty() ? "" : ",") + std::to_string(frame);
        const CommandRun play =
            host(catalogueArguments + " --play demo --headless --size " + SIZE + " --frames " +
                 std::to_string(frames.back()) + " -fixedtimestep 33 --motion " +
                 shellWord(ZORBEL_DEMO_MOTION) + " --save " + save + " --output " + shellWord(output));
        // A failed run is returned before any image is read, so the caller can check noContext and
        // skip.
        if (exitCode(play) != 0)
            return play;
        for (unsigned frame : frames)
        {
            std::string error;
            ZORBEL::PngImage image;
            ZORBEL::PngImage expected;
            EXPECT_TRUE(ZORBEL::readPng((output / frameName(frame)).c_str(), image, error)) << error;
            EXPECT_TRUE(ZORBEL::readPng(
                (fs::path(ZORBEL_REFERENCE_DIR) / ("demo-" + frameName(frame))).c_str(), expected, error))
                << error;
            // Each saved frame must match its reference within the outlier share, not pixel for
            // pixel.
            EXPECT_LE(compare(image, expected).outlierShare, OUTLIER_SHARE) << "frame " << frame;
        }
        return play;
    }

    std::vector<std::string> storeEntries() const
    {
        std::vector<std::string> names;
        std::error_code ec;
        // The error code turns a missing store into an empty list instead of an exception.
        for (const auto& entry : fs::directory_iterator(m_root + "/store/contents", ec))
            names.push_back(entry.path().filename().string());
        return names;
    }

    TempDir m_dir;
    std::string m_root;
    int m_plays = 0;
};
} // namespace

TEST_F(CatalogueHost, TheMainRoadListsInstallsAndPlaysTheDemo)
{
    // The build catalogue lists the demo with id 1, catalogue version 1.0.0, "-" for not
    // installed, and its package's size on disk as the download size.
    const CommandRun list = local("--list");
    ASSERT_EQ(exitCode(list), 0) << list.output;
    const std::vector<std::string> fields = listed(list, "demo");
    ASSERT_EQ(fields.size(), 5u) << list.output;
    EXPECT_EQ(fields[0], "1");
    EXPECT_EQ(versionsOf(list), versions("1.0.0", "-"));
    EXPECT_EQ(fields[4],
              std::to_string(fs::file_size(std::string(ZORBEL_BUILD_CATALOGUE) + "/files/demo-1-1.0.0.zip")));

    const CommandRun installed = local("--install demo");
    ASSERT_EQ(exitCode(installed), 0) << installed.output;
    // The three messages must appear in this order. The separate check that done was found
    // matters: if done were missing, both EXPECT_LT checks would still pass whenever the other two
    // messages were found.
    const size_t downloading = installed.output.find("downloading demo 1.0.0");
    const size_t installing = installed.output.find("installing\n");
    const size_t done = installed.output.find("installed in " + m_root + "/store/contents/1-1\n");
    EXPECT_LT(downloading, installing) << installed.output;
    EXPECT_LT(installing, done) << installed.output;
    EXPECT_NE(done, std::string::npos) << installed.output;
    EXPECT_EQ(versionsOf(local("--list")), versions("1.0.0", "1.0.0"));

    // Four frames along the look-around are compared, and the run lasts 160 frames.
    const CommandRun play = playAndCompare(
        "--catalogue local --catalogue-dir " + shellWord(ZORBEL_BUILD_CATALOGUE), {1, 20, 80, 160});
    if (noContext(play))
        GTEST_SKIP() << play.output;
    ASSERT_EQ(exitCode(play), 0) << play.output;
    EXPECT_NE(play.output.find("demo: lookingAt watcher at frame 33"), std::string::npos) << play.output;

    // Installing what is installed changes nothing; an unknown show is exit 1.
    const CommandRun again = local("--install 1");
    // The show was asked for by id 1 rather than by name. Exit 0 with "is installed in" shows that
    // the id resolves to the installed demo and nothing is done.
    EXPECT_EQ(exitCode(again), 0) << again.output;
    EXPECT_NE(again.output.find("is installed in"), std::string::npos) << again.output;
    const CommandRun unknown = local("--install nothing");
    EXPECT_EQ(exitCode(unknown), 1) << unknown.output;
    EXPECT_NE(unknown.output.find("no show \"nothing\""), std::string::npos) << unknown.output;

    // Removed, the story is gone and --play says so.
    const CommandRun removed = local("--remove demo");
    ASSERT_EQ(exitCode(removed), 0) << removed.output;
    // Removal deletes the store item's directory itself.
    EXPECT_FALSE(fs::exists(m_root + "/store/contents/1-1"));
    const CommandRun notInstalled = local("--play demo --headless --frames 1");
    EXPECT_EQ(exitCode(notInstalled), 1) << notInstalled.output;
    EXPECT_NE(notInstalled.output.find("demo is not installed"), std::string::npos) << notInstalled.output;
}

TEST_F(CatalogueHost, OfflineTheStoredCatalogueListsAndPlaysTheInstalledDemo)
{
    // The install stores the listing in the content root; everything after it runs against a port
    // nothing listens on.
    ASSERT_EQ(exitCode(local("--install demo")), 0);
    const std::string gone = "--catalogue 'http://127.0.0.1:" + std::to_string(closedPort()) +
                             "/api/rpc?prettyPrint=false' --certificate " +
                             shellWord(ZORBEL_TEST_CERTIFICATE);
    const CommandRun list = host(gone + " --list");
    ASSERT_EQ(exitCode(list), 0) << list.output;
    EXPECT_EQ(versionsOf(list), versions("1.0.0", "1.0.0")) << list.output;
    // The stored listing is used, with a warning and exit 0.
    EXPECT_NE(list.output.find("warning: the catalogue cannot be reached"), std::string::npos) << list.output;
    const CommandRun play = playAndCompare(gone, {1});
    if (noContext(play))
        GTEST_SKIP() << play.output;
    EXPECT_EQ(exitCode(play), 0) << play.output;

    // Nothing stored and nothing reachable: exit 6.
    const CommandRun empty = runCommand(shellWord(ZORBEL_HOST_BINARY) + " --content-root " +
                                        shellWord(m_dir.file("empty")) + " " + gone + " --list");
    // A fresh content root has no stored listing, so the same unreachable catalogue gives exit 6
    // instead of a warning.
    EXPECT_EQ(exitCode(empty), 6) << empty.output;
}

TEST_F(CatalogueHost, UpdatesInstallOnlyWhatVerifiesAndReplaceTheOldVersionWhole)
{
    ASSERT_EQ(exitCode(local("--install demo")), 0);

    // 1.1.0 whose package has one byte changed: refused, and 1.0.0 still plays.
    const std::string tampered = makeCatalogue("1.1.0");
    // The package to damage lies inside the catalogue the packaging tool just built.
    const fs::path package = fs::path(tampered) / "files" / "demo-1-1.1.0.zip";
    {
        // Reads the byte at offset 200 and writes it back XORed with 0x5a, which changes the byte
        // but keeps the file's length.
        std::fstream file(package, std::ios::in | std::ios::out | std::ios::binary);
        file.seekg(200);
        const char byte = char(file.get());
        file.seekp(200);
        file.put(char(byte ^ 0x5a));
    }
    const CommandRun refused = local("--install demo", tampered);
    // Exit 4 with the signature message. The listing still shows 1.0.0 installed, so nothing of
    // 1.1.0 was taken in.
    EXPECT_EQ(exitCode(refused), 4) << refused.output;
    EXPECT_NE(refused.output.find("Signature verification failed."), std::string::npos) << refused.output;
    EXPECT_EQ(versionsOf(local("--list")), versions("1.0.0", "1.0.0"));
    // With the tampered catalogue as the source, the installed 1.0.0 is what plays.
    const CommandRun old = playAndCompare("--catalogue local --catalogue-dir " + shellWord(tampered), {1});
    if (noContext(old))
        GTEST_SKIP() << old.output;
    EXPECT_EQ(exitCode(old), 0) << old.output;

    // A good 1.1.0 replaces 1.0.0: one item for the show, nothing of 1.0.0 left.
    const std::string good = makeCatalogue("1.1.0");
    const CommandRun updated = local("--install demo", good);
    ASSERT_EQ(exitCode(updated), 0) << updated.output;
    EXPECT_EQ(versionsOf(local("--list", good)), versions("1.1.0", "1.1.0"));
    // Exactly one store item, named 1-1 as before, shows that 1.1.0 replaced the old directory
    // rather than being added beside it.
    EXPECT_EQ(storeEntries(), std::vector<std::string>{"1-1"});
    const std::string manifest = TempDir::read(m_root + "/store/manifest.xml");
    EXPECT_NE(manifest.find("size=\"1\""), std::string::npos) << manifest;
    EXPECT_NE(manifest.find("version=\"1.1.0\""), std::string::npos) << manifest;
    // The installed signature file no longer names 1.0.0, so no file of the old version survived
    // in the item.
    EXPECT_EQ(TempDir::read(m_root + "/store/contents/1-1/CERT.SF").find("version: 1.0.0"),
              std::string::npos);

    // A catalogue that needs a newer host: nothing is listed or installed (exit 7), the installed
    // story still plays.
    const std::string newer = makeCatalogue("1.1.0", "1.1.0");
    // Both list and install exit 7, and the installed version is untouched.
    EXPECT_EQ(exitCode(local("--list", newer)), 7);
    EXPECT_EQ(exitCode(local("--install demo", newer)), 7);
    const CommandRun stillPlays =
        playAndCompare("--catalogue local --catalogue-dir " + shellWord(newer), {1});
    EXPECT_EQ(exitCode(stillPlays), 0) << stillPlays.output;
}

TEST_F(CatalogueHost, AnInstallKilledWhileInstallingLeavesTheOldVersionWhole)
{
    ASSERT_EQ(exitCode(local("--install demo")), 0);
    const std::string update = makeCatalogue("1.1.0");
    {
        // The host holds its install at its start, so the kill lands while it runs.
        Child child({ZORBEL_HOST_BINARY, "--content-root", m_root, "--catalogue", "local", "--catalogue-dir",
                     update, "--install", "demo"},
                    "ZORBEL_HOST_INSTALL_PAUSE_MS=20000");
        // readUntil blocks until that line arrives. If the host exits first, it returns false and
        // the test stops with the output so far.
        ASSERT_TRUE(child.readUntil("installing")) << child.output();
        child.kill();
        const int status = child.wait();
        // The child must have died from the kill, not have finished the install.
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    }
    const CommandRun list = local("--list");
    ASSERT_EQ(exitCode(list), 0) << list.output;
    // After the kill, the old version is still listed and is still the only store item.
    EXPECT_EQ(versionsOf(list), versions("1.0.0", "1.0.0")) << list.output;
    EXPECT_EQ(storeEntries(), std::vector<std::string>{"1-1"});
    std::error_code ec;
    // Staging may be absent or empty, and no file anywhere under the store may have "journal" in
    // its name, so the interrupted install left no partial state behind.
    EXPECT_TRUE(!fs::exists(m_root + "/store/staging") || fs::is_empty(m_root + "/store/staging", ec));
    for (const auto& entry : fs::recursive_directory_iterator(m_root + "/store", ec))
        EXPECT_EQ(entry.path().filename().string().find("journal"), std::string::npos) << entry.path();
    const CommandRun play = playAndCompare("--catalogue local", {1});
    if (noContext(play))
        GTEST_SKIP() << play.output;
    EXPECT_EQ(exitCode(play), 0) << play.output;
}

TEST_F(CatalogueHost, AnHttpsCatalogueNeedsItsCaFile)
{
    // makeTlsFiles writes the certificate and key the catalogue program serves with; ca.pem is
    // also the file the host must be told to trust.
    ASSERT_TRUE(makeTlsFiles(m_dir.file("ca.pem"), m_dir.file("key.pem")));
    // Port 0 lets the catalogue program choose its port, so its URL is read from the "listening on
    // " line it prints.
    Child server({ZORBEL_CATALOGUE_BINARY, "--catalogue", ZORBEL_BUILD_CATALOGUE, "--bind", "127.0.0.1",
                  "--port", "0", "--tls-cert", m_dir.file("ca.pem"), "--tls-key", m_dir.file("key.pem")});
    ASSERT_TRUE(server.readUntil("listening on ")) << server.output();
    // 13 is the length of "listening on ", so the URL runs from there to the end of that line.
    const std::string listening = server.output().substr(server.output().find("listening on ") + 13);
    const std::string url = listening.substr(0, listening.find('\n'));
    // rfind at position 0 only tests whether url starts with the https prefix.
    ASSERT_EQ(url.rfind("https://127.0.0.1:", 0), 0u) << url;
    const std::string catalogue = "--catalogue '" + url + "/api/rpc?prettyPrint=false' --certificate " +
                                  shellWord(std::string(ZORBEL_BUILD_CATALOGUE) + "/package-signer.der");

    const CommandRun untrusted = host(catalogue + " --list");
    // Without --ca-file the server's certificate is not trusted. The host exits 6, the code for no
    // reachable catalogue and nothing stored, and mentions the certificate.
    EXPECT_EQ(exitCode(untrusted), 6) << untrusted.output;
    EXPECT_NE(untrusted.output.find("certificate"), std::string::npos) << untrusted.output;

    const std::string trusted = catalogue + " --ca-file " + shellWord(m_dir.file("ca.pem"));
    const CommandRun list = host(trusted + " --list");
    EXPECT_EQ(exitCode(list), 0) << list.output;
    EXPECT_EQ(versionsOf(list), versions("1.0.0", "-")) << list.output;
    const CommandRun installed = host(trusted + " --install demo");
    EXPECT_EQ(exitCode(installed), 0) << installed.output;
    // Killed here; the Child destructor then reaps it.
    server.kill();
}

// The listing comes from the catalogue server and the packages from a plain file server elsewhere
// (the catalogue server's --public-url): the demo installs from there, a transfer cut off resumes
// with a range request, and the installed demo plays.
TEST_F(CatalogueHost, PackagesServedApartFromTheListingInstallAndPlay)
{
    // Packages come from this file server over the build catalogue directory, and publicUrl points
    // the host at it for downloads.
    FileServer files(ZORBEL_BUILD_CATALOGUE);
    ZORBEL::catalogue::ServerOptions options;
    options.catalogueDirectory = ZORBEL_BUILD_CATALOGUE;
    options.publicUrl = files.url() + "/";
    ZORBEL::catalogue::CatalogueServer listing(options);
    std::string error;
    ASSERT_TRUE(listing.start(error)) << error;
    const std::string arguments = "--catalogue 'http://127.0.0.1:" + std::to_string(listing.port()) +
                                  "/api/rpc?prettyPrint=false' --certificate " +
                                  shellWord(std::string(ZORBEL_BUILD_CATALOGUE) + "/package-signer.der");
    const std::string package = "/files/demo-1-1.0.0.zip";
    const auto size = fs::file_size(std::string(ZORBEL_BUILD_CATALOGUE) + package);

    // The first transfer dies half way: nothing is installed, the bytes received are kept.
    files.cutFirstTransferOf(package);
    // The package is cut at half its body: the install fails, and the list still shows nothing
    // installed.
    const CommandRun cut = host(arguments + " --install demo");
    EXPECT_NE(exitCode(cut), 0) << cut.output;
    EXPECT_EQ(versionsOf(host(arguments + " --list")), versions("1.0.0", "-"));

    const CommandRun installed = host(arguments + " --install demo");
    ASSERT_EQ(exitCode(installed), 0) << installed.output;
    EXPECT_NE(installed.output.find("installed in " + m_root + "/store/contents/1-1\n"), std::string::npos)
        << installed.output;
    const std::vector<FileServer::Seen> asked = files.seen(package);
    // Exactly two package requests are made: the first without a Range, and the second resuming at
    // size / 2, the same half the file server sent before cutting.
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0].range, "");
    EXPECT_EQ(asked[1].range, "bytes=" + std::to_string(size / 2) + "-");
    // Nothing but the listing was asked of the catalogue server.
    for (const ZORBEL::catalogue::LoggedRequest& request : listing.requests())
        EXPECT_EQ(request.path.rfind("/files/", 0), std::string::npos) << request.path;

    // Frames 1 and 80 are compared, and the run lasts 80 frames.
    const CommandRun play = playAndCompare(arguments, {1, 80});
    if (noContext(play))
        GTEST_SKIP() << play.output;
    EXPECT_EQ(exitCode(play), 0) << play.output;
}

TEST_F(CatalogueHost, AnOlderOfferKeepsTheInstalledVersionAtOnce)
{
    ASSERT_EQ(exitCode(local("--install demo")), 0);
    // A catalogue offering 0.9.0, which is older than the installed 1.0.0.
    const std::string older = makeCatalogue("0.9.0");
    // A wait for a download that never starts would end only at the timeout, with exit 3.
    const CommandRun kept = local("--install demo --timeout 30", older);
    EXPECT_EQ(exitCode(kept), 0) << kept.output;
    EXPECT_NE(kept.output.find("demo 1.0.0 is installed in " + m_root +
                               "/store/contents/1-1; the catalogue "
                               "offers the older 0.9.0, kept 1.0.0"),
              std::string::npos)
        << kept.output;
    // No download was started at all.
    EXPECT_EQ(kept.output.find("downloading"), std::string::npos) << kept.output;
    // The list shows the offer and the kept version side by side: 0.9.0 in the catalogue, 1.0.0
    // installed.
    EXPECT_EQ(versionsOf(local("--list", older)), versions("0.9.0", "1.0.0"));
}

TEST_F(CatalogueHost, AFailedDownloadOrCatalogueCallSaysWhyAndWhere)
{
    // The listing from the catalogue server, the packages from a port nothing listens on.
    // (It prints the public URL, so it is given a port of its own.)
    const std::string gone = "http://127.0.0.1:" + std::to_string(closedPort());
    // closedPort is called twice: one port stays dead for the packages, and the catalogue program
    // binds the other.
    const std::string port = std::to_string(closedPort());
    Child server({ZORBEL_CATALOGUE_BINARY, "--catalogue", ZORBEL_BUILD_CATALOGUE, "--bind", "127.0.0.1",
                  "--port", port, "--public-url", gone});
    ASSERT_TRUE(server.readUntil("listening on ")) << server.output();
    const std::string url = "http://127.0.0.1:" + port;
    const std::string certificate =
        " --certificate " + shellWord(std::string(ZORBEL_BUILD_CATALOGUE) + "/package-signer.der");
    // The host gets its listing, then fails to fetch from the dead public URL with exit 3, and the
    // message names the package URL under gone.
    const CommandRun failed = host("--catalogue '" + url + "/api/rpc?prettyPrint=false'" + certificate +
                                   " --install demo --timeout 30");
    EXPECT_EQ(exitCode(failed), 3) << failed.output;
    EXPECT_NE(failed.output.find("cannot install demo 1.0.0: Download failed. (" + gone + "/"),
              std::string::npos)
        << failed.output;
    // "onnect" matches the connection error whether it starts with a capital C or not.
    EXPECT_NE(failed.output.find("onnect"), std::string::npos) << failed.output;
    server.kill();

    // Catalogues that answer, but badly: the cause is that of the call, not of a probe made after it.
    struct Row
    {
        const char* label;
        std::string reply;
        std::string cause;
    };
    // Each reply is raw HTTP. The first declares 1000 bytes but sends ten and closes, the second
    // is HTML, and the third is a 500 with an empty body.
    const Row rows[] = {
        {"cut short",
         "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 1000\r\n\r\n{\"result\":",
         "partial file"},
        {"not JSON", "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 13\r\n\r\n<html></html>",
         "the reply is not JSON-RPC"},
        {"server error", "HTTP/1.1 500 Internal Server Error\r\nContent-Length: 0\r\n\r\n",
         "HTTP status 500"},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.label);
        // A fresh server per row, each on its own port, so each endpoint URL differs.
        RawReplyServer bad(row.reply);
        ASSERT_NE(bad.port(), 0);
        const std::string endpoint = "http://127.0.0.1:" + std::to_string(bad.port()) + "/api/rpc";
        const CommandRun list = host("--catalogue '" + endpoint + "'" + certificate + " --list --timeout 30");
        // The catalogue listed above is stored: a warning, and the stored listing.
        EXPECT_EQ(exitCode(list), 0) << list.output;
        EXPECT_NE(list.output.find("warning: the catalogue at " + endpoint +
                                   " answered with no usable show listing: "),
                  std::string::npos)
            << list.output;
        EXPECT_NE(list.output.find(row.cause), std::string::npos) << list.output;
        EXPECT_EQ(list.output.find("not as a show-listing backend"), std::string::npos) << list.output;
    }
}

// Only a catalogue that nothing answers is called unreachable; one that answers badly is said to
// have answered, with what came back, whether a catalogue is stored (a warning) or not (exit 6).
TEST_F(CatalogueHost, ACatalogueThatAnswersBadlyIsNotCalledUnreachable)
{
    // The catalogue server runs in this process, so its reply to /api/rpc can be changed for each
    // row with a fault rule.
    ZORBEL::catalogue::ServerOptions options;
    options.catalogueDirectory = ZORBEL_BUILD_CATALOGUE;
    ZORBEL::catalogue::CatalogueServer server(options);
    std::string error;
    ASSERT_TRUE(server.start(error)) << error;
    const std::string served = "http://127.0.0.1:" + std::to_string(server.port()) + "/api/rpc";
    const std::string gone = "http://127.0.0.1:" + std::to_string(closedPort()) + "/api/rpc";
    struct Row
    {
        const char* label;
        int status; // 0: nothing answers
        const char* contentType;
        std::string body;
        const char* cause;
    };
    // Each row pairs a reply with the words that must show up as its cause. The oversized body is
    // (16u << 20) + 1 = 16777217 spaces. Status 0 is never sent, because that row uses the closed
    // port instead.
    const Row rows[] = {
        {"server error", 500, "text/plain", "down", "(HTTP status 500)"},
        {"not JSON", 200, "text/html", "<html>captive portal</html>", "(the reply is not JSON-RPC"},
        // One byte over the JSON-RPC reply limit of 16 MiB.
        {"over the reply limit", 200, "application/json", std::string((16u << 20) + 1, ' '),
         "(the reply is larger than 16 MiB)"},
        {"unreachable", 0, "", "", "onnect"},
    };
    // Stores a listing in the fixture's content root; the runs on the "empty" root below have
    // none.
    ASSERT_EQ(exitCode(local("--list")), 0);
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.label);
        ZORBEL::catalogue::FaultRule rule;
        rule.status = row.status;
        rule.body = row.body;
        rule.contentType = row.contentType;
        server.setFaultRule("/api/rpc", rule);
        // Only the unreachable row goes to the closed port; the other rows reach the server with
        // the fault rule just set.
        const std::string endpoint = row.status != 0 ? served : gone;
        const std::string arguments = "--catalogue '" + endpoint + "' --certificate " +
                                      shellWord(std::string(ZORBEL_BUILD_CATALOGUE) + "/package-signer.der") +
                                      " --list --timeout 30";
        // The same arguments run twice. With nothing stored the host must exit 6; with the stored
        // listing it must exit 0 with a warning.
        const CommandRun empty = runCommand(shellWord(ZORBEL_HOST_BINARY) + " --content-root " +
                                            shellWord(m_dir.file("empty")) + " " + arguments);
        const CommandRun stored = host(arguments);
        EXPECT_EQ(exitCode(empty), 6) << empty.output;
        EXPECT_EQ(exitCode(stored), 0) << stored.output;
        if (row.status != 0)
        {
            EXPECT_NE(empty.output.find("the catalogue at " + endpoint +
                                        " answered with no usable show listing and nothing is stored: "),
                      std::string::npos)
                << empty.output;
            EXPECT_NE(stored.output.find("warning: the catalogue at " + endpoint +
                                         " answered with no usable show listing: "),
                      std::string::npos)
                << stored.output;
        }
        else
        {
            EXPECT_NE(empty.output.find("the catalogue at " + endpoint +
                                        " cannot be reached and nothing is stored: "),
                      std::string::npos)
                << empty.output;
            EXPECT_NE(stored.output.find("warning: the catalogue cannot be reached at " + endpoint + ": "),
                      std::string::npos)
                << stored.output;
        }
        // For both runs the cause is shown, and no "Failed writing" appears. A catalogue that
        // answered is never called unreachable, and an unreachable one is never said to have
        // answered.
        for (const CommandRun* run : {&empty, &stored})
        {
            EXPECT_NE(run->output.find(row.cause), std::string::npos) << run->output;
            EXPECT_EQ(run->output.find("Failed writing"), std::string::npos) << run->output;
            EXPECT_EQ(run->output.find(row.status != 0 ? "cannot be reached" : "answered"), std::string::npos)
                << run->output;
        }
    }
}

TEST_F(CatalogueHost, ADownloadThatStopsSendingIsGivenUpAfterTimeoutSeconds)
{
    // The first 4 KiB of a package, then nothing: only new bytes are progress.
    RawReplyServer stalled(
        "HTTP/1.1 200 OK\r\nContent-Type: application/zip\r\nContent-Length: 1000000\r\n\r\n" +
            std::string(4096, 'x'),
        true);
    // The stalled server sends its headers and 4096 bytes of a declared 1000000, then holds the
    // connection open in silence.
    ASSERT_NE(stalled.port(), 0);
    // A free port for the catalogue program, whose --public-url sends package downloads to the
    // stalled server.
    const std::string port = std::to_string(closedPort());
    Child server({ZORBEL_CATALOGUE_BINARY, "--catalogue", ZORBEL_BUILD_CATALOGUE, "--bind", "127.0.0.1",
                  "--port", port, "--public-url", "http://127.0.0.1:" + std::to_string(stalled.port())});
    ASSERT_TRUE(server.readUntil("listening on ")) << server.output();
    // Elapsed time is measured around the whole host run.
    const auto start = std::chrono::steady_clock::now();
    const CommandRun stuck =
        host("--catalogue 'http://127.0.0.1:" + port + "/api/rpc?prettyPrint=false' --certificate " +
             shellWord(std::string(ZORBEL_BUILD_CATALOGUE) + "/package-signer.der") +
             " --install demo --timeout 3");
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start).count();
    // Exit 3 with the no-progress message: the first 4096 bytes count once, and with nothing new
    // after them the 3-second timeout ends the install.
    EXPECT_EQ(exitCode(stuck), 3) << stuck.output;
    EXPECT_NE(stuck.output.find("cannot install demo: no progress within 3 seconds"), std::string::npos)
        << stuck.output;
    // Far sooner than the transfer's own stall limit of a minute.
    EXPECT_LT(seconds, 40) << stuck.output;
    // Killed here; the Child destructor then reaps it.
    server.kill();
}
