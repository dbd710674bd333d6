// zorbel_catalogue: serves a catalogue directory made by "zorbel_package catalogue" as the
// show-listing backend and its file host, and collects analytics hits, until SIGINT or SIGTERM.

#include "catalogue/CatalogueServer.h"

#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv)
{
    ZORBEL::catalogue::ServerOptions options;
    // Every option but --help takes the next argument as its value, so i advances twice per
    // option. --help exits at once with status 0.
    for (int i = 1; i < argc; ++i)
    {
        const std::string option = argv[i];
        if (option == "--help" || option == "-h")
        {
            std::puts("usage: zorbel_catalogue --catalogue DIR [--bind ADDR] [--port N] [--public-url URL]\n"
                      "                        [--tls-cert PEM --tls-key PEM] [--collect-log FILE]");
            return 0;
        }
        // An option in last position without a value is a usage error, exit status 2, like every
        // other argument error.
        if (i + 1 >= argc)
        {
            std::fprintf(stderr, "zorbel_catalogue: %s needs a value\n", option.c_str());
            return 2;
        }
        const std::string value = argv[++i];
        if (option == "--catalogue")
            options.catalogueDirectory = value;
        else if (option == "--bind")
            options.bind = value;
        else if (option == "--port")
        {
            char* end = nullptr;
            // Port 0 is accepted and lets the server pick a free port; the printed URL then shows
            // the chosen one.
            const long port = std::strtol(value.c_str(), &end, 10);
            if (!end || *end != '\0' || port < 0 || port > 65535)
            {
                std::fprintf(stderr, "zorbel_catalogue: --port must be 0 to 65535\n");
                return 2;
            }
            options.port = static_cast<int>(port);
        }
        else if (option == "--public-url")
            options.publicUrl = value;
        else if (option == "--tls-cert")
            options.tlsCertificate = value;
        else if (option == "--tls-key")
            options.tlsKey = value;
        else if (option == "--collect-log")
            options.collectLog = value;
        else
        {
            std::fprintf(stderr, "zorbel_catalogue: unknown option %s\n", option.c_str());
            return 2;
        }
    }
    // Giving exactly one of the certificate and key is refused here, before any server is built.
    if (options.catalogueDirectory.empty() || options.tlsCertificate.empty() != options.tlsKey.empty())
    {
        std::fprintf(stderr,
                     "zorbel_catalogue: --catalogue is required; --tls-cert and --tls-key go together\n");
        return 2;
    }
    // The signals are taken by sigwait below, on this thread, never by a handler in the middle of
    // the server's threads (which inherit the mask).
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    // Built after the mask is set, so every thread it starts inherits the blocked signals.
    ZORBEL::catalogue::CatalogueServer server(options);
    std::string error;
    if (!server.start(error))
    {
        std::fprintf(stderr, "zorbel_catalogue: %s\n", error.c_str());
        return 1;
    }
    std::printf("listening on %s\n", server.url().c_str());
    // Flushed so a reader on a pipe sees the URL at once, even when stdout is block-buffered.
    std::fflush(stdout);
    int received = 0;
    // Blocks until SIGINT or SIGTERM is pending; stop then ends the listen loop and joins its
    // thread before exit.
    sigwait(&signals, &received);
    server.stop();
    return 0;
}
