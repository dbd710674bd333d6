#pragma once

// The content items' fixtures: a provider holding stories, a listener that records every call with
// its thread, signed packages made with a key of the test's own, and the catalogue server serving
// them on 127.0.0.1.

#include "catalogue/CatalogueServer.h"
#include "provider/ItemProvider.h"
#include "core/network/HTTPDownloader.h"
#include "libcontent/ContentItem.h"
#include "libcontent/ContentProvider.h"
#include "libcontent/PackageSignature.h"
#include "packaging/Packager.h"
#include "support/TempDir.h"
#include "support/TlsFiles.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ZORBEL::test
{
// Every content listener call, as text, with the thread it came on.
class RecordingListener : public IContentListener
{
public:
    struct Event
    {
        std::string text;
        std::thread::id thread;
    };

    void onDownload(Reason reason, ContentProvider*, long, const ContentResource& resource) override
    {
        record("reason " + std::to_string(reason));
        (void)resource;
    }
    void onDownloadProgress(ContentProvider*, long, const ContentResource&, float) override
    {
        record("progress");
    }
    void onDownloadError(ContentProvider*, long, const ContentResource&, const char* message, Status status,
                         const char* cause) override
    {
        // The cause first: a test that wakes on the error reads it at once.
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_causes.push_back(cause ? cause : "");
        }
        record("error " + std::to_string(status) + " " + message);
    }
    // The causes of the errors so far, in order.
    std::vector<std::string> causes() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_causes;
    }
    void onMetaDataUpdated(long, const StoryMetaData& metadata) override
    {
        record("metadata " + std::string(metadata.name().c_str()));
    }
    void onResourceUpdated(long, const ContentResource& resource) override
    {
        record("updated " + std::to_string(resource.type()) + " " +
               (resource.local()
                    ? std::string(resource.localUri().text()) + " " + resource.localVersion().str().c_str()
                    : std::string("remote")));
    }

    // The calls so far without progress reports.
    std::vector<std::string> texts(bool withProgress = false) const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<std::string> out;
        for (const Event& event : m_events)
            if (withProgress || event.text != "progress")
                out.push_back(event.text);
        return out;
    }
    std::vector<Event> events() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_events;
    }
    void clear()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events.clear();
        m_causes.clear();
    }
    // Waits for a call whose text starts with prefix.
    bool waitFor(const std::string& prefix, std::chrono::seconds timeout = std::chrono::seconds(60))
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, timeout,
                                  [&]
                                  {
                                      for (const Event& event : m_events)
                                          if (event.text.rfind(prefix, 0) == 0)
                                              return true;
                                      return false;
                                  });
    }
    // Waits for an install or a failure.
    bool waitForEnd()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(60),
                                  [&]
                                  {
                                      for (const Event& event : m_events)
                                          if (event.text == "reason 3" || event.text.rfind("error", 0) == 0)
                                              return true;
                                      return false;
                                  });
    }

private:
    void record(const std::string& text)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events.push_back({text, std::this_thread::get_id()});
        m_changed.notify_all();
    }

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Event> m_events;
    std::vector<std::string> m_causes;
};

// One signer for the program (key generation is slow) and a second one for re-signed packages.
struct TestKeys
{
    packaging::Signer signer;
    packaging::Signer other;

    static const TestKeys& get()
    {
        static const std::unique_ptr<TestKeys> s_keys = []
        {
            auto keys = std::make_unique<TestKeys>();
            std::string error;
            keys->signer.key = packaging::generateKey(error);
            keys->other.key = packaging::generateKey(error);
            if (!keys->signer.key || !keys->other.key ||
                !packaging::makeCertificate(keys->signer.key.get(), "provider test", 30, 21,
                                            keys->signer.certificate, error) ||
                !packaging::makeCertificate(keys->other.key.get(), "someone else", 30, 22,
                                            keys->other.certificate, error))
                ADD_FAILURE() << error;
            return keys;
        }();
        return *s_keys;
    }
};

inline packaging::Bytes bytesOf(const std::string& text)
{
    return packaging::Bytes(text.begin(), text.end());
}

// How a test package differs from a good one.
enum EPackageFault : u32
{
    PACKAGE_GOOD = 0,
    PACKAGE_UNSIGNED = 1,
    PACKAGE_TAMPERED = 2,
    PACKAGE_OTHER_KEY = 3,
};

// A package of show id with the story "NAME": its script says which version it is, padded with
// filler bytes so transfers take several writes.
inline bool makePackage(const std::string& path, long long id, const std::string& version,
                        EPackageFault fault, size_t filler = 256 * 1024)
{
    const TestKeys& keys = TestKeys::get();
    std::vector<packaging::Member> members{
        {"NAME/scripts/app.lua", bytesOf("-- version " + version + "\nApplication = {}\n")},
        {"NAME/data/filler.bin", packaging::Bytes(filler, 0)},
    };
    for (size_t i = 0; i < filler; ++i)
        members[1].data[i] = static_cast<uint8_t>((i * 2654435761u) >> 13);
    std::string error;
    if (fault != PACKAGE_UNSIGNED)
    {
        packaging::Member signatureFile{package::SIGNATURE_FILE_NAME, {}};
        packaging::Member block{package::SIGNATURE_BLOCK_NAME, {}};
        const packaging::Signer& signer = fault == PACKAGE_OTHER_KEY ? keys.other : keys.signer;
        if (!packaging::makeSignatureFile(id, "NAME", version, members, signatureFile.data, error) ||
            !packaging::makeSignatureBlock(signer, signatureFile.data, block.data, error))
            return false;
        members.push_back(std::move(signatureFile));
        members.push_back(std::move(block));
    }
    if (fault == PACKAGE_TAMPERED)
        members[0].data.push_back('!');
    return packaging::writeArchive(path, std::move(members), "", error);
}

// A clock for the downloader that moves a second at every reading, so every progress callback of
// libcurl reports.
inline u64 fastClock(void*)
{
    static std::atomic<u64> s_now{0};
    return s_now.fetch_add(1000000) + 1000000;
}
} // namespace ZORBEL::test
