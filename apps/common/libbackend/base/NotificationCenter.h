#pragma once

// Observers by notification name and sending object. post() calls the matching observers on the
// posting thread, in the order they were added. removeObserver() may be called from any thread:
// once it returns, that observer's function is not running on another thread and will not be
// called again (removing an observer from inside its own function is allowed too).

#include "core/NonCopyable.h"

#include <any>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace ZORBEL
{

struct Notification
{
    std::string name;
    const void* object = nullptr; // the sender; compared by address only, never dereferenced
    std::map<std::string, std::any> userInfo;
};

class NotificationCenter : public NonCopyable
{
public:
    using ObserverId = std::uint64_t;
    using Function = std::function<void(const Notification&)>;

    NotificationCenter() = default;
    static NotificationCenter& defaultCenter();

    // An empty name matches every name; a null object matches every sender.
    ObserverId addObserver(std::string name, const void* object, Function fn);
    void removeObserver(ObserverId id);
    void post(const Notification& notification);
    void post(std::string name, const void* object, std::map<std::string, std::any> userInfo = {});

private:
    struct Observer
    {
        ObserverId id;
        std::string name;
        const void* object;
        Function fn;
        // Held while the function runs, so that removal from another thread waits for it; recursive
        // so that the function may remove itself.
        std::recursive_mutex callMutex;
        bool removed = false;
    };

    std::mutex m_mutex;
    std::vector<std::shared_ptr<Observer>> m_observers;
    ObserverId m_nextId = 1;
};

} // namespace ZORBEL
