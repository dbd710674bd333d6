// A second process on the same store: the child is this program again (fork, then exec, so that it
// starts with threads of its own), told by its environment what to do before main() runs.

#include "libanalytics/QRWDataStore.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <regex>

using namespace ZORBEL;
using ZORBEL::test::TempDir;

namespace
{
const char* CHILD_MODE = "ZORBEL_ANALYTICS_STORE_CHILD";
const char* CHILD_DIR = "ZORBEL_ANALYTICS_STORE_DIR";
const char* CHILD_CLIENT_ID = "ZORBEL_ANALYTICS_STORE_CLIENT_ID";
const uid_t UNPRIVILEGED = 65534;

int fail(int code, const char* what)
{
    std::fprintf(stderr, "store child: %s\n", what);
    return code;
}

// The second process reads the 2000 hits and the client id the first one stored, then adds one.
int readStoredHits(const std::string& dir, const std::string& clientId)
{
    QRWDataStore store(dir);
    if (store.hitCount() != 2000)
        return fail(10, "hit count is not 2000");
    std::vector<QRWStoredHit> hits = store.fetchHitsWithLimit(0);
    if (hits.size() != 2000 || hits.front().timestamp != 2.0 || hits.back().timestamp != 2001.0)
        return fail(11, "not the 2000 newest hits");
    if (store.clientId() != clientId)
        return fail(12, "another client id");
    store.addHit({{"&cd", "child"}}, 3000.0);
    if (!store.save())
        return fail(13, "save failed");
    return 0;
}

// The current file cannot be opened: hits wait in memory until its mode is restored.
int storeUnreadable(const std::string& dir)
{
    std::string file = dir + "/" + QRWDataStore::CURRENT_FILE;
    QRWDataStore store(dir);
    if (store.isAvailable())
        return fail(20, "an unreadable file was opened");
    store.addHit({{"&cd", "waiting"}}, 5.0);
    if (store.save())
        return fail(21, "save reported success without a file");
    std::vector<QRWStoredHit> hits = store.fetchHitsWithLimit(0);
    if (hits.size() != 1 || hits[0].parameters.at("&cd") != "waiting")
        return fail(22, "the waiting hit is not fetched");
    if (::chmod(file.c_str(), 0600) != 0)
        return fail(23, "chmod failed");
    if (!store.save() || !store.isAvailable())
        return fail(24, "save after the mode was restored failed");
    return 0;
}

const int s_childResult = []
{
    const char* mode = std::getenv(CHILD_MODE);
    if (!mode)
        return 0;
    std::string dir = std::getenv(CHILD_DIR) ? std::getenv(CHILD_DIR) : "";
    int code = 1;
    if (std::string(mode) == "read")
        code = readStoredHits(dir, std::getenv(CHILD_CLIENT_ID) ? std::getenv(CHILD_CLIENT_ID) : "");
    else if (std::string(mode) == "unreadable")
        code = storeUnreadable(dir);
    std::fflush(nullptr);
    ::_exit(code);
}();

// Runs this program as the child; uid other than 0 drops to that user first. Returns the exit
// status, or -1 when the child could not run.
int runChild(const std::string& mode, const std::string& dir, const std::string& clientId, uid_t uid = 0)
{
    // Everything the child needs is made before fork: after it only async-signal-safe calls.
    std::vector<std::string> environment = {std::string(CHILD_MODE) + "=" + mode,
                                            std::string(CHILD_DIR) + "=" + dir,
                                            std::string(CHILD_CLIENT_ID) + "=" + clientId};
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS", "LSAN_OPTIONS", "PATH"})
    {
        if (const char* value = std::getenv(name))
            environment.push_back(std::string(name) + "=" + value);
    }
    std::vector<char*> envp;
    for (std::string& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    char self[4096] = {};
    ssize_t length = ::readlink("/proc/self/exe", self, sizeof(self) - 1);
    if (length <= 0)
        return -1;
    char* argv[] = {self, nullptr};

    pid_t pid = ::fork();
    if (pid == 0)
    {
        if (uid != 0 && (::setgid(uid) != 0 || ::setuid(uid) != 0))
            ::_exit(126);
        ::execve(self, argv, envp.data());
        ::_exit(127);
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}
} // namespace

TEST(AnalyticsStoreConcurrency, TheNewest2000SurviveAndASecondProcessReadsThem)
{
    ASSERT_EQ(s_childResult, 0);
    TempDir dir;
    QRWDataStore store(dir.path());
    for (int i = 1; i <= 1500; ++i)
        store.addHit({{"&cd", std::to_string(i)}}, i);
    ASSERT_TRUE(store.save());
    for (int i = 1501; i <= 2001; ++i)
        store.addHit({{"&cd", std::to_string(i)}}, i);
    ASSERT_TRUE(store.save());
    EXPECT_EQ(store.hitCount(), 2000);
    std::string clientId = store.clientId();
    EXPECT_TRUE(std::regex_match(clientId,
                                 std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[0-9a-f]{4}-[0-9a-f]{12}")))
        << clientId;

    // The first store stays open while the second process reads and writes.
    EXPECT_EQ(runChild("read", dir.path(), clientId), 0);
    std::vector<QRWStoredHit> hits = store.fetchHitsWithLimit(0);
    ASSERT_EQ(hits.size(), 2000u);
    EXPECT_EQ(hits.front().timestamp, 3.0);
    EXPECT_EQ(hits.back().parameters.at("&cd"), "child");
}

TEST(AnalyticsStoreConcurrency, AnUnreadableFileIsLeftAloneAndHitsWaitInMemory)
{
    TempDir dir;
    std::string file = dir.file(QRWDataStore::CURRENT_FILE);
    {
        QRWDataStore store(dir.path());
        store.addHit({{"&cd", "before"}}, 1.0);
        ASSERT_TRUE(store.save());
    }
    uid_t uid = 0;
    if (::geteuid() == 0)
    {
        // Root ignores file modes: the child runs as an unprivileged user that owns the store.
        uid = UNPRIVILEGED;
        for (const std::string& path : {dir.path(), file, dir.file(QRWDataStore::OLDER_FILE)})
            ASSERT_EQ(::chown(path.c_str(), uid, uid), 0) << path;
        for (const char* suffix : {"-wal", "-shm"})
            (void)::chown((file + suffix).c_str(), uid, uid);
        for (const char* suffix : {"-wal", "-shm"})
            (void)::chown((dir.file(QRWDataStore::OLDER_FILE) + suffix).c_str(), uid, uid);
    }
    ASSERT_EQ(::chmod(file.c_str(), 0), 0);
    int result = runChild("unreadable", dir.path(), "", uid);
    if (result == 126 || result == 127)
        GTEST_SKIP() << "the child could not run as user " << uid << " (exit " << result << ")";
    EXPECT_EQ(result, 0);
    QRWDataStore store(dir.path());
    std::vector<QRWStoredHit> hits = store.fetchHitsWithLimit(0);
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_EQ(hits[0].parameters.at("&cd"), "before");
    EXPECT_EQ(hits[1].parameters.at("&cd"), "waiting");
}
