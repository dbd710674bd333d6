/*
 * Stands in for a real provider in the queue tests by overriding every protected partner of the
 * public operations to record its name, its arguments as text and the name of the thread it ran
 * on. Only the two provider-listener partners also pass on to the base, so registration still
 * works while content operations touch nothing. flush and run send any function through the same
 * queue, which lets tests wait for everything queued earlier, block the queue's thread or check
 * order. A test calls public operations, flushes, then reads calls().
 */
#pragma once

// A provider that records the protected calls the public operations queue, for the provider's
// own tests; the item tests use the real content items through it as well.

#include "libcontent/ContentProvider.h"

#include <pthread.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace ZORBEL::test
{
class RecordingProvider : public ContentProvider
{
public:
    struct Call
    {
        std::string name;
        std::string arguments;
        std::string thread;
    };

    using ContentProvider::ContentProvider;
    // cancel runs here, while m_calls and m_mutex still exist, so no queued call reaches record
    // after this object's members are gone.
    ~RecordingProvider() override { cancel(); }

    u32 contentType() const override { return 1; }

    // Waits until every call queued before it has run; false when the queue is stopped.
    bool flush()
    {
        std::mutex mutex;
        std::condition_variable changed;
        bool done = false;
        std::function<void()> mark = [&]
        {
            std::lock_guard<std::mutex> lock(mutex);
            done = true;
            changed.notify_all();
        };
        // dispatch refuses once the queue is stopped, and flush then returns false without
        // waiting.
        if (!dispatch<RecordingProvider>(this, &RecordingProvider::run, mark))
            return false;
        std::unique_lock<std::mutex> lock(mutex);
        // Returns false when mark has not run within 30 s.
        return changed.wait_for(lock, std::chrono::seconds(30), [&] { return done; });
    }

    // Runs a function on "provider".
    void run(std::function<void()> function) { function(); }

    std::vector<Call> calls() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_calls;
    }

protected:
    void doAddListener(IProviderListener* listener) override
    {
        record("doAddListener", listener ? "listener" : "null");
        ContentProvider::doAddListener(listener);
    }
    void doRemoveListener(IProviderListener* listener) override
    {
        record("doRemoveListener", listener ? "listener" : "null");
        ContentProvider::doRemoveListener(listener);
    }
    // The content-listener partners only record, so no content item is looked up and nullptr
    // listeners are accepted.
    void doAddContentListener(long content, IContentListener*) override
    {
        record("doAddContentListener", std::to_string(content));
    }
    void doRemoveContentListener(long content, IContentListener*) override
    {
        record("doRemoveContentListener", std::to_string(content));
    }
    void doUnloadContentResource(long content, Type type, unsigned long instance) override
    {
        record("doUnloadContentResource", join({content, long(type), long(instance)}));
    }
    void doUnloadContentResources(bool silent) override
    {
        record("doUnloadContentResources", silent ? "1" : "0");
    }
    void doLoadContentResource(long content, Type type, unsigned long instance, const Uri& local,
                               const Uri& signature, bool removeSource) override
    {
        record("doLoadContentResource", join({content, long(type), long(instance)}) + " " + local.text() +
                                            " " + signature.text() + (removeSource ? " 1" : " 0"));
    }
    void doDownloadResource(long content, Type type, unsigned long instance, const Uri& signature) override
    {
        record("doDownloadResource", join({content, long(type), long(instance)}) + " " + signature.text());
    }
    void doCancelDownloadResource(long content, Type type, unsigned long instance) override
    {
        record("doCancelDownloadResource", join({content, long(type), long(instance)}));
    }

private:
    // Puts commas between the values with none before the first; {15, 2, 4} gives "15,2,4".
    static std::string join(std::initializer_list<long> values)
    {
        std::string text;
        for (long value : values)
            text += (text.empty() ? "" : ",") + std::to_string(value);
        return text;
    }

    void record(const char* name, const std::string& arguments)
    {
        // The zeroed 32-byte buffer leaves the text empty if the name cannot be read.
        char thread[32] = {};
        pthread_getname_np(pthread_self(), thread, sizeof(thread));
        std::lock_guard<std::mutex> lock(m_mutex);
        m_calls.push_back({name, arguments, thread});
    }

    mutable std::mutex m_mutex;
    std::vector<Call> m_calls;
};

// A provider listener that counts what it hears.
class CountingProviderListener : public IProviderListener
{
public:
    void onRequiredAppVersion(ContentProvider*, const Version&) override {}
    void onContentAdded(ContentProvider*, long) override {}
    void onContentRemoved(ContentProvider*, long) override {}
    // Only shutdowns are counted; the other notifications are accepted and ignored.
    void onShutdown(ContentProvider*) override { ++shutdowns; }
    void onError(ContentProvider*, const char*, int) override {}

    int shutdowns = 0;
};
} // namespace ZORBEL::test
