/*
 * Delivers posted notifications to registered observers whose name and sender filters match.
 * post() takes a snapshot of the matching observers under the list mutex, then calls each one
 * outside it while holding that observer's own recursive mutex. removeObserver() unlinks the
 * observer and then takes the same per-observer mutex to set its removed flag. So it waits out a
 * call that is running on another thread, and later entries in any snapshot skip that observer.
 */
#include "libbackend/base/NotificationCenter.h"

namespace ZORBEL
{

NotificationCenter& NotificationCenter::defaultCenter()
{
    // A function-local static, built once and thread-safely on first use.
    static NotificationCenter s_center;
    return s_center;
}

NotificationCenter::ObserverId NotificationCenter::addObserver(std::string name, const void* object,
                                                               Function fn)
{
    auto observer = std::make_shared<Observer>();
    observer->name = std::move(name);
    observer->object = object;
    observer->fn = std::move(fn);
    std::lock_guard<std::mutex> lock(m_mutex);
    // The id is assigned under the lock, so concurrent adds get distinct, increasing ids starting
    // at 1.
    observer->id = m_nextId++;
    m_observers.push_back(observer);
    return observer->id;
}

void NotificationCenter::removeObserver(ObserverId id)
{
    std::shared_ptr<Observer> observer;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (auto it = m_observers.begin(); it != m_observers.end(); ++it)
        {
            if ((*it)->id == id)
            {
                observer = *it;
                m_observers.erase(it);
                break;
            }
        }
    }
    // An unknown id finds nothing and does nothing. The per-observer mutex is taken only after the
    // list lock is released, so a running call that adds, removes or posts cannot deadlock against
    // it.
    if (observer)
    {
        std::lock_guard<std::recursive_mutex> calling(observer->callMutex);
        observer->removed = true;
    }
}

void NotificationCenter::post(const Notification& notification)
{
    // The snapshot holds shared pointers, so an observer removed while the loop runs stays alive
    // until the loop is done with it.
    std::vector<std::shared_ptr<Observer>> matching;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const std::shared_ptr<Observer>& observer : m_observers)
        {
            if ((observer->name.empty() || observer->name == notification.name) &&
                (!observer->object || observer->object == notification.object))
            {
                matching.push_back(observer);
            }
        }
    }
    // Called outside the center's lock: observers may add, remove and post themselves.
    for (const std::shared_ptr<Observer>& observer : matching)
    {
        std::lock_guard<std::recursive_mutex> calling(observer->callMutex);
        // Covers observers removed after the snapshot was taken.
        if (!observer->removed)
        {
            observer->fn(notification);
        }
    }
}

void NotificationCenter::post(std::string name, const void* object, std::map<std::string, std::any> userInfo)
{
    Notification notification{std::move(name), object, std::move(userInfo)};
    post(notification);
}

} // namespace ZORBEL
