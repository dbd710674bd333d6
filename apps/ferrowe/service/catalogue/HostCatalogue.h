#pragma once

#include "ferrowe/service/host/HostOptions.h"
#include "libcatalogue/CatalogueConnection.h"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ZORBEL
{
class StoryProvider;

// The host's catalogue front end: it drives the story provider only through its public operations
// and its listeners, as the application shell's content bridge does. Listener calls arrive on the
// provider's threads and are re-posted to the main run loop, where this object keeps what it
// knows of each show; every method runs on the main thread.
//
// "local" serves the catalogue directory with the catalogue server inside this process on
// 127.0.0.1 (a free port); the backend client reaches it over HTTP as it would a remote server.
class HostCatalogue
{
public:
    // What the host knows of one show.
    struct Show
    {
        long content = 0;
        unsigned long long id = 0;
        std::string name;
        std::string version;
        uint64_t downloadSize = 0;
        bool offered = false; // the catalogue has a package for it
        bool installed = false;
        std::string installedVersion;
        std::string installedPath;
    };

    HostCatalogue(const HostOptions& options, FILE* out, FILE* err);
    ~HostCatalogue();

    HostCatalogue(const HostCatalogue&) = delete;
    HostCatalogue& operator=(const HostCatalogue&) = delete;

    // Runs the actions of the options in order (list, install, remove, then finds the story to
    // play). Returns an exit code (EHostExit); with --play and 0, storyDirectory is the installed
    // story's directory (its scripts/app.lua inside).
    int run(std::string& storyDirectory);

    // Runs what other threads posted to the main run loop, without waiting; the frame loops call
    // it once per frame.
    static void pumpMainLoop();

    // The shows as last heard, in the provider's order.
    std::vector<Show> shows() const;

private:
    struct Model;
    class Relay;

    int open();
    int list();
    int install(const std::string& which);
    int remove(const std::string& which);
    int findStory(const std::string& which, std::string& storyDirectory);
    // Waits (pumping the main loop) until the provider ran everything queued so far and its
    // listener calls reached the model.
    bool settle();
    bool waitFor(const std::function<bool()>& done, double seconds);
    // The show named by its name or its id; null with a message when there is none.
    const Show* find(const std::string& which);

    HostOptions m_options;
    FILE* m_out;
    FILE* m_err;
    std::string m_endpoint;
    std::shared_ptr<Model> m_model;
    std::unique_ptr<Relay> m_relay;
    CatalogueConnection m_connection;
    // Declared last: destroyed first, while the relay and the server still exist.
    std::unique_ptr<StoryProvider> m_provider;
};
} // namespace ZORBEL
