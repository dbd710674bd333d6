/*
 * Keeps owned StoryContent items in a vector and implements ContentProvider's protected operations
 * by finding the item with the given content id and forwarding the call to it. Requests for an id
 * with no item are dropped. The public helpers send work to the provider's thread through dispatch
 * and block until it has run, so items are created, removed and read there. flush is an empty call
 * that the tests use to wait for work posted earlier.
 */
#pragma once

// A content provider of stories for the provider's tests and benchmark: items are kept in a list,
// and each protected operation forwards to the item it names.

#include "libcontent/ContentItem.h"
#include "libcontent/ContentProvider.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace ZORBEL::test
{
// A provider of stories; items are added on "provider" and live until the provider goes.
class ItemProvider : public ContentProvider
{
public:
    using ContentProvider::ContentProvider;
    ~ItemProvider() override
    {
        // Calls cancel while the items still exist, then frees them.
        cancel();
        m_items.clear();
    }

    u32 contentType() const override { return StoryContent::storyContentType(); }

    // Runs function on "provider" and waits for it.
    bool call(std::function<void()> function)
    {
        // The mutex, condition variable and flag live on the caller's stack, and the wrapped
        // function refers to them; call waits up to 60 seconds for it to run and returns false if
        // dispatch refuses the work or the wait times out.
        std::mutex mutex;
        std::condition_variable changed;
        bool done = false;
        std::function<void()> wrapped = [&]
        {
            function();
            std::lock_guard<std::mutex> lock(mutex);
            done = true;
            changed.notify_all();
        };
        if (!dispatch<ItemProvider>(this, &ItemProvider::run, wrapped))
            return false;
        std::unique_lock<std::mutex> lock(mutex);
        // The predicate covers a function that finished before the wait began, as well as spurious
        // wakeups.
        return changed.wait_for(lock, std::chrono::seconds(60), [&] { return done; });
    }
    bool flush()
    {
        return call([] {});
    }

    // The story is built on the provider thread with this provider as its owner; nullptr comes
    // back if the call did not run.
    StoryContent* addStory(unsigned long long id, const StoryMetaData& metadata)
    {
        StoryContent* added = nullptr;
        call(
            [&]
            {
                m_items.push_back(
                    std::make_unique<StoryContent>(identifier<unsigned long long>(id), metadata, this));
                added = m_items.back().get();
            });
        return added;
    }
    void removeStory(StoryContent* story)
    {
        call(
            [&]
            {
                // Only the first matching entry is erased, and erasing it destroys the story
                // through its unique_ptr.
                for (auto it = m_items.begin(); it != m_items.end(); ++it)
                    if (it->get() == story)
                    {
                        m_items.erase(it);
                        break;
                    }
            });
    }

    // The member function that dispatch invokes on the provider thread; it runs the function it is
    // given.
    void run(std::function<void()> function) { function(); }

protected:
    // A linear search by content id; nullptr when no item has that id, so each override below does
    // nothing for an unknown id.
    StoryContent* find(long content) const
    {
        for (const auto& item : m_items)
            if (item->contentId() == content)
                return item.get();
        return nullptr;
    }
    void doAddContentListener(long content, IContentListener* listener) override
    {
        if (StoryContent* item = find(content))
            item->addListener(listener);
    }
    void doRemoveContentListener(long content, IContentListener* listener) override
    {
        if (StoryContent* item = find(content))
            item->removeListener(listener);
    }
    void doUnloadContentResource(long content, Type type, unsigned long instance) override
    {
        if (StoryContent* item = find(content))
            item->unloadResource(type, instance, false);
    }
    void doUnloadContentResources(bool silent) override
    {
        // Reaches every item, not only one content id.
        for (const auto& item : m_items)
            item->unloadResources(silent);
    }
    void doLoadContentResource(long content, Type type, unsigned long instance, const Uri& local,
                               const Uri& signature, bool removeSource) override
    {
        if (StoryContent* item = find(content))
            item->loadResource(type, instance, local, signature, removeSource);
    }
    void doDownloadResource(long content, Type type, unsigned long instance, const Uri& signature) override
    {
        if (StoryContent* item = find(content))
            item->downloadResource(type, instance, signature);
    }
    void doCancelDownloadResource(long content, Type type, unsigned long instance) override
    {
        if (StoryContent* item = find(content))
            item->cancelDownloadResource(type, instance, false);
    }

private:
    std::vector<std::unique_ptr<StoryContent>> m_items;
};

} // namespace ZORBEL::test
