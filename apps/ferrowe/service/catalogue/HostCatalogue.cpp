/*
 * Runs the host's command-line catalogue: it serves or reaches a catalogue, builds a story
 * provider, and then lists, installs, removes or locates a show. The provider reports on its own
 * threads to Relay, which copies each call's arguments and posts the work to the main run loop,
 * where the Model is the only state and is read and written only there. The main thread advances
 * by pumping that loop through waitFor, ProgressWatch and settle; settle uses a marker sent
 * through the provider to know that every earlier report has been merged. run calls open first and
 * then each requested action in a fixed order, stopping at the first failure.
 */
#include "ferrowe/service/catalogue/HostCatalogue.h"

#include "libbackend/base/AppInfo.h"
#include "libbackend/base/RunLoop.h"
#include "libcatalogue/ProgressWatch.h"
#include "libcontent/StoryProvider.h"
#include "libcontent/hostfarm/showListingAPI/ShowListingBackendClient.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <thread>

namespace ZORBEL
{
namespace
{
namespace fs = std::filesystem;

constexpr const char* PROGRAM = "ferrowe_host";
// Test seam: milliseconds the provider's thread is held when the install starts, so that a test
// can interrupt the install at that point.
constexpr const char* INSTALL_PAUSE_VARIABLE = "ZORBEL_HOST_INSTALL_PAUSE_MS";

std::string pathOf(const Uri& uri)
{
    const char* text = uri.text();
    return std::strncmp(text, "file://", 7) == 0 ? std::string(text + 7) : std::string();
}

// Only the two named download statuses have their own exit code; any other status, unknown ones
// included, counts as a store error.
int exitForStatus(int status)
{
    switch (status)
    {
    case download::STATUS_DOWNLOAD_FAILED:
        return HOST_EXIT_DOWNLOAD_FAILED;
    case download::STATUS_SIGNATURE_FAILED:
        return HOST_EXIT_SIGNATURE_FAILED;
    default:
        return HOST_EXIT_STORE_ERROR;
    }
}
} // namespace

// The main thread's view of the catalogue; only ever touched there.
struct HostCatalogue::Model
{
    std::vector<Show> shows;
    // Pairs of code and message from onError, in arrival order; open scans them for the inventory
    // error.
    std::vector<std::pair<int, std::string>> errors;
    // Invalid until the provider reports a required version; run skips the check while it is
    // invalid.
    Version requiredVersion;
    // Set by open; each new show is handed to it on the main thread.
    std::function<void(long content)> onAdded;
    // The listener calls of the running install, as they arrive.
    std::vector<std::string> steps;
    // The download callbacks record steps only while this is set, so reports outside an install
    // are dropped.
    bool installing = false;
    bool installDone = false;
    // 0 means success; any other value is a download status from the provider, mapped by
    // exitForStatus.
    int installStatus = 0;
    // What went wrong, naming the URL or file; may be empty.
    std::string installCause;
    // Set only when a show that was installed gets a resource update saying it is no longer local;
    // remove resets and then checks it.
    bool removed = false;
    // settle's round marker: positive while a round's marker is on its way to the provider, the
    // negated value once it has come back.
    long barriers = 0;

    // Linear search returning the first match, or null; the pointer dies when shows grows or
    // shrinks.
    Show* byContent(long content)
    {
        for (Show& show : shows)
            if (show.content == content)
                return &show;
        return nullptr;
    }
};

// Hears the provider on its threads and re-posts every call, with copies of its arguments, to the
// main run loop. A call posted after the front end is gone finds no model and does nothing.
class HostCatalogue::Relay : public IProviderListener, public IContentListener
{
public:
    // The pause is read once per relay; unset gives 0, and a non-numeric value also gives 0
    // through atoi.
    explicit Relay(const std::shared_ptr<Model>& model) : m_model(model)
    {
        const char* pause = std::getenv(INSTALL_PAUSE_VARIABLE);
        m_installPauseMs = pause ? std::atoi(pause) : 0;
    }

    void onRequiredAppVersion(ContentProvider*, const Version& version) override
    {
        post([version](Model& model) { model.requiredVersion = version; });
    }
    void onContentAdded(ContentProvider*, long content) override
    {
        post(
            [content](Model& model)
            {
                // A content reported twice keeps one show, and onAdded runs only the first time.
                if (model.byContent(content))
                    return;
                Show show;
                show.content = content;
                model.shows.push_back(show);
                if (model.onAdded)
                    model.onAdded(content);
            });
    }
    void onContentRemoved(ContentProvider*, long content) override
    {
        post(
            [content](Model& model)
            {
                // Removes the first match only; unknown content changes nothing.
                for (size_t i = 0; i < model.shows.size(); ++i)
                    if (model.shows[i].content == content)
                    {
                        model.shows.erase(model.shows.begin() + long(i));
                        break;
                    }
            });
    }
    void onShutdown(ContentProvider*) override {}
    void onError(ContentProvider*, const char* message, int code) override
    {
        // A null message is stored as an empty string.
        std::string text = message ? message : "";
        post([code, text](Model& model) { model.errors.emplace_back(code, text); });
    }

    void onDownload(Reason reason, ContentProvider*, long content, const ContentResource& resource) override
    {
        // Only the package resource matters to the install; other resource types are ignored.
        if (resource.type() != ContentResource::TYPE_PACKAGE)
            return;
        // The path is copied on the provider's thread, since the resource is not kept past the
        // call.
        const std::string path = pathOf(resource.localUri());
        post(
            [reason, path](Model& model)
            {
                if (!model.installing)
                    return;
                if (reason == download::REASON_INSTALLING)
                    model.steps.push_back("installing");
                else if (reason == download::REASON_INSTALLED)
                {
                    model.steps.push_back("installed in " + path);
                    model.installDone = true;
                }
                else if (reason == download::REASON_CANCELLED)
                {
                    model.steps.push_back("cancelled");
                    model.installDone = true;
                    // A cancelled download finishes the install as a download failure.
                    model.installStatus = download::STATUS_DOWNLOAD_FAILED;
                }
            });
        (void)content;
        // Holds "provider" just before the install; the step above is already on its way.
        if (reason == download::REASON_INSTALLING && m_installPauseMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(m_installPauseMs));
    }
    void onDownloadProgress(ContentProvider*, long, const ContentResource& resource, float progress) override
    {
        if (resource.type() != ContentResource::TYPE_PACKAGE)
            return;
        // Truncates toward zero: a progress of 0.456 becomes 45.
        const int percent = int(progress * 100.0f);
        post(
            [percent](Model& model)
            {
                if (model.installing)
                    model.steps.push_back("progress " + std::to_string(percent));
            });
    }
    void onDownloadError(ContentProvider*, long, const ContentResource& resource, const char* message,
                         Status status, const char* cause) override
    {
        if (resource.type() != ContentResource::TYPE_PACKAGE)
            return;
        // Null message or cause become empty strings before the copy is posted.
        const std::string text = message ? message : "";
        const std::string why = cause ? cause : "";
        post(
            [status, text, why](Model& model)
            {
                if (!model.installing)
                    return;
                // install skips the "error" steps when printing and reports the status and cause
                // after its loop instead.
                model.steps.push_back("error " + text);
                model.installDone = true;
                model.installStatus = status;
                model.installCause = why;
            });
    }
    void onMetaDataUpdated(long content, const StoryMetaData& metadata) override
    {
        const std::string name = metadata.name().c_str();
        const std::string version = metadata.version().str().c_str();
        const uint64_t size = metadata.downloadSize();
        post(
            [content, name, version, size](Model& model)
            {
                // A show not yet in the model drops its metadata update.
                if (Show* show = model.byContent(content))
                {
                    show->name = name;
                    show->version = version;
                    show->downloadSize = size;
                }
            });
    }
    void onResourceUpdated(long content, const ContentResource& resource) override
    {
        if (resource.type() != ContentResource::TYPE_PACKAGE)
            return;
        const unsigned long long id = resource.id().value;
        const bool local = resource.local();
        const std::string version = resource.localVersion().str().c_str();
        const std::string path = pathOf(resource.localUri());
        // A show counts as offered when its remote URI is valid.
        const bool offered = resource.remoteUri().isValid();
        post(
            [content, id, local, version, path, offered](Model& model)
            {
                Show* show = model.byContent(content);
                if (!show)
                    return;
                show->id = id;
                show->offered = offered;
                // Only an installed show going not local sets the removal flag.
                if (show->installed && !local)
                    model.removed = true;
                show->installed = local;
                // The installed version and path are cleared whenever the resource is not local.
                show->installedVersion = local ? version : "";
                show->installedPath = local ? path : "";
            });
    }

private:
    template <typename Function> void post(Function function)
    {
        // Only a weak reference is queued, so pending work does not keep the model alive; once the
        // model is gone, the posted function is skipped.
        std::weak_ptr<Model> weak = m_model;
        RunLoop::main().post(
            [weak, function]
            {
                if (std::shared_ptr<Model> model = weak.lock())
                    function(*model);
            });
    }

    std::weak_ptr<Model> m_model;
    int m_installPauseMs = 0;
};

namespace
{
// Runs a function on "provider" after everything queued there before it.
struct Barrier
{
    void run(std::function<void()> function) { function(); }
};
Barrier s_barrier;
} // namespace

HostCatalogue::HostCatalogue(const HostOptions& options, FILE* out, FILE* err)
    : m_options(options), m_out(out), m_err(err), m_model(std::make_shared<Model>()),
      m_relay(std::make_unique<Relay>(m_model))
{
}

HostCatalogue::~HostCatalogue()
{
    // The provider first: its stories stop their transfers and its calls end before the relay and
    // the local server go.
    m_provider.reset();
    // Posted calls still queued now find no model.
    m_model.reset();
    // Runs the pending tasks once without waiting, so the orphaned relay calls are drained here.
    pumpMainLoop();
    m_connection.stop();
}

void HostCatalogue::pumpMainLoop()
{
    RunLoop::main().runOnce(Duration::zero());
}

std::vector<HostCatalogue::Show> HostCatalogue::shows() const
{
    // A copy, which the caller can keep while the model changes; empty once the model has been
    // dropped.
    return m_model ? m_model->shows : std::vector<Show>();
}

bool HostCatalogue::waitFor(const std::function<bool()>& done, double seconds)
{
    // Pumps the main loop, which merges the relay's posts, until done holds or the time runs out;
    // seconds is fractional, e.g. 2.5.
    return RunLoop::main().runUntil(
        done, std::chrono::duration_cast<Duration>(std::chrono::duration<double>(seconds)));
}

bool HostCatalogue::settle()
{
    // Twice: content listeners that the first round's onContentAdded registered replay their
    // story in the second.
    for (int round = 0; round < 2; ++round)
    {
        const long target = ++m_model->barriers;
        std::weak_ptr<Model> weak = m_model;
        std::function<void()> mark = [weak, target]
        {
            RunLoop::main().post(
                [weak, target]
                {
                    if (std::shared_ptr<Model> model = weak.lock())
                        model->barriers = -target;
                });
        };
        // False when the provider will not take the marker.
        if (!m_provider->dispatch<Barrier>(&s_barrier, &Barrier::run, mark))
            return false;
        if (!waitFor([&] { return m_model->barriers == -target; }, m_options.timeoutSeconds))
            return false;
        // Back to the positive round number, so the next increment gives 2 and not 0.
        m_model->barriers = target;
    }
    return true;
}

int HostCatalogue::run(std::string& storyDirectory)
{
    // open runs first; its failure ends the run with its code.
    int code = open();
    if (code != HOST_EXIT_OK)
        return code;
    // The catalogue asks for a newer host: nothing new is listed or installed, but what is
    // installed still plays.
    const Version host{String(applicationVersion())};
    const Version& required = m_model->requiredVersion;
    // Only major and then minor1 are compared: required 2.3 against host 2.1 is too old, while a
    // difference after minor1 is not.
    const bool tooOld =
        required.isValid() && (required.major() > host.major() ||
                               (required.major() == host.major() && required.minor1() > host.minor1()));
    // Remove and play still go ahead on a host that is too old.
    if (tooOld && (m_options.list || !m_options.install.empty()))
    {
        std::fprintf(m_err, "%s: the catalogue needs version %s of the host or newer; this is %s\n", PROGRAM,
                     required.str().c_str(), host.str().c_str());
        return HOST_EXIT_NEEDS_NEWER_HOST;
    }
    // The order is list, install, remove, play; the first failure ends the run, and only play
    // fills storyDirectory.
    if (m_options.list && (code = list()) != HOST_EXIT_OK)
        return code;
    if (!m_options.install.empty() && (code = install(m_options.install)) != HOST_EXIT_OK)
        return code;
    if (!m_options.remove.empty() && (code = remove(m_options.remove)) != HOST_EXIT_OK)
        return code;
    if (!m_options.play.empty())
        return findStory(m_options.play, storyDirectory);
    return HOST_EXIT_OK;
}

int HostCatalogue::open()
{
    std::error_code ec;
    // Failure to create is not checked here; the directory test below decides.
    fs::create_directories(m_options.contentRoot, ec);
    if (!fs::is_directory(m_options.contentRoot, ec))
    {
        std::fprintf(m_err, "%s: cannot make the content root \"%s\"\n", PROGRAM,
                     m_options.contentRoot.c_str());
        return HOST_EXIT_STORE_ERROR;
    }

    const bool local = m_options.catalogue == HostOptions::LOCAL_CATALOGUE;
    std::string certificate = m_options.certificate;
    bool reachable = true;
    // A local catalogue without a given certificate takes the one its connection provides.
    if (local && certificate.empty())
        certificate = CatalogueConnection::localCertificate(m_options.catalogueDirectory);
    std::string error;
    // A catalogue that cannot be served is only a warning here; reachable being false later marks
    // the open as failed, and the stored shows may still carry the run.
    if (!m_connection.open(m_options.catalogue, m_options.catalogueDirectory, error))
    {
        std::fprintf(m_err, "%s: warning: cannot serve the local catalogue: %s\n", PROGRAM, error.c_str());
        reachable = false;
    }
    m_endpoint = m_connection.endpoint();
    // The certificate is checked after the connection was opened, whichever one was chosen.
    if (!fs::is_regular_file(certificate, ec))
    {
        std::fprintf(m_err, "%s: no trusted signer certificate at \"%s\"\n", PROGRAM, certificate.c_str());
        return HOST_EXIT_USAGE;
    }

    if (reachable)
        m_connection.registerBackend(m_options.caFile);

    ContentConfig config;
    config.caFile = m_options.caFile.c_str();
    config.passwordSource.file = m_options.archivePasswordFile.c_str();
    // Runs from the relay's posts on the main thread, so each show gets the relay as its content
    // listener.
    m_model->onAdded = [this](long content) { m_provider->addContentListener(content, m_relay.get()); };
    // Made after onAdded is set, so that the first shows reported are registered.
    m_provider = std::make_unique<StoryProvider>(m_options.contentRoot.c_str(),
                                                 Uri(("file://" + certificate).c_str()), config);
    m_provider->addListener(m_relay.get());

    // The answers come on this thread's run loop; both are merged on "provider" before the
    // barrier of settle() runs there.
    auto* client = static_cast<ShowListingBackendClient*>(ShowListingHooks::registered().backend);
    // With no backend client there is nothing to wait for, and the catalogue counts as answered.
    const bool answered =
        !client || waitFor([&] { return client->pendingCalls() == 0; }, m_options.timeoutSeconds);
    if (!settle())
    {
        std::fprintf(m_err, "%s: the story provider did not answer\n", PROGRAM);
        return HOST_EXIT_STORE_ERROR;
    }
    // The catalogue counts as failed when it gave no answer in time, could not be served, or
    // reported the show inventory error.
    bool failed = !answered || !reachable;
    std::string message = answered ? "" : "no answer within the timeout";
    // Only errors with a nonzero code and exactly the inventory message count; the last one found
    // supplies the message.
    for (const auto& [errorCode, text] : m_model->errors)
        if (errorCode != 0 && text == SHOW_INVENTORY_ERROR_MESSAGE)
        {
            failed = true;
            message = text;
        }
    if (failed)
    {
        // The cause of the call that failed, as the backend client saw it.
        const std::string why = reachable && answered && client ? client->lastFailure() : std::string();
        // A server that answered, however badly, is not called unreachable.
        const bool replied = reachable && answered && client && client->lastFailureAnswered();
        std::string shown = message.empty() ? "the catalogue cannot be reached" : message;
        if (!why.empty())
            shown += " (" + why + ")";
        const char* where = local ? "local" : m_endpoint.c_str();
        // With no stored shows a failed catalogue ends the run; with stored ones it is a warning
        // and the run goes on.
        if (m_model->shows.empty())
        {
            std::fprintf(m_err, "%s: the catalogue at %s %s and nothing is stored: %s\n", PROGRAM, where,
                         replied ? "answered with no usable show listing" : "cannot be reached",
                         shown.c_str());
            return HOST_EXIT_UNREACHABLE;
        }
        if (replied)
            std::fprintf(
                m_err,
                "%s: warning: the catalogue at %s answered with no usable show listing: %s; using the "
                "stored catalogue\n",
                PROGRAM, where, shown.c_str());
        else
            std::fprintf(
                m_err, "%s: warning: the catalogue cannot be reached at %s: %s; using the stored catalogue\n",
                PROGRAM, where, shown.c_str());
    }
    return HOST_EXIT_OK;
}

const HostCatalogue::Show* HostCatalogue::find(const std::string& which)
{
    // Matches either the name or the decimal id, e.g. "42"; the first match wins.
    for (const Show& show : m_model->shows)
        if (show.name == which || std::to_string(show.id) == which)
            return &show;
    // The miss is reported here, so callers only return a code.
    std::fprintf(m_err, "%s: no show \"%s\" in the catalogue (--list shows them)\n", PROGRAM, which.c_str());
    return nullptr;
}

int HostCatalogue::list()
{
    // Columns: id, name, offered version, installed version and download size; "-" stands in for a
    // missing version.
    for (const Show& show : m_model->shows)
        std::fprintf(m_out, "%-6llu %-20s %-12s %-12s %llu\n", show.id, show.name.c_str(),
                     show.version.empty() ? "-" : show.version.c_str(),
                     show.installed ? show.installedVersion.c_str() : "-",
                     static_cast<unsigned long long>(show.downloadSize));
    std::fflush(m_out);
    return HOST_EXIT_OK;
}

int HostCatalogue::install(const std::string& which)
{
    const Show* found = find(which);
    if (!found)
        return HOST_EXIT_FAILED;
    // Copied, as the loop below pumps reports that may change the shows vector.
    const Show show = *found;
    // The story item downloads only a newer version: an equal or older offer keeps what is installed.
    const Version installedVersion{String(show.installedVersion.c_str())};
    const Version offeredVersion{String(show.version.c_str())};
    // Example: installed 1.2 with 1.2 offered prints "is installed"; installed 1.3 with 1.2
    // offered prints the kept message; not installed, or installed 1.1 with 1.2 offered, goes on
    // to download.
    if (show.installed && !(installedVersion < offeredVersion))
    {
        if (!(offeredVersion < installedVersion))
            std::fprintf(m_out, "%s %s is installed in %s\n", show.name.c_str(), show.version.c_str(),
                         show.installedPath.c_str());
        else
            std::fprintf(m_out, "%s %s is installed in %s; the catalogue offers the older %s, kept %s\n",
                         show.name.c_str(), show.installedVersion.c_str(), show.installedPath.c_str(),
                         show.version.empty() ? "-" : show.version.c_str(), show.installedVersion.c_str());
        return HOST_EXIT_OK;
    }
    if (!show.offered)
    {
        std::fprintf(m_err, "%s: the catalogue offers no package of %s\n", PROGRAM, show.name.c_str());
        return HOST_EXIT_DOWNLOAD_FAILED;
    }
    Model& model = *m_model;
    // Reset before the request, so this download's reports are the only ones recorded.
    model.installing = true;
    model.installDone = false;
    model.installStatus = 0;
    model.installCause.clear();
    model.steps.clear();
    std::fprintf(m_out, "downloading %s %s\n", show.name.c_str(), show.version.c_str());
    m_provider->downloadContentResource(show.content, ContentResource::TYPE_PACKAGE, 0, Uri());
    // Each step must come within the timeout; a long download that keeps reporting goes on.
    ProgressWatch watch(RunLoop::main(), m_options.timeoutSeconds);
    watch.start();
    size_t shown = 0;
    int lastPercent = -1;
    for (;;)
    {
        const size_t before = model.steps.size();
        // False when neither a new step nor the end came within the watch's time.
        const bool moved = watch.runUntil([&] { return model.steps.size() > before || model.installDone; });
        watch.step();
        for (; shown < model.steps.size(); ++shown)
        {
            const std::string& step = model.steps[shown];
            // "progress 45" parses as 45 from the text after the nine-character prefix; a percent
            // is printed only when it changes.
            if (step.rfind("progress ", 0) == 0)
            {
                const int percent = std::atoi(step.c_str() + 9);
                if (percent != lastPercent)
                    std::fprintf(m_out, "downloading %s %s: %d %%\n", show.name.c_str(), show.version.c_str(),
                                 percent);
                lastPercent = percent;
            }
            else if (step.rfind("error ", 0) != 0)
                std::fprintf(m_out, "%s\n", step.c_str());
        }
        std::fflush(m_out);
        // The end is checked before the timeout, so an install that finishes on the last wait
        // still succeeds.
        if (model.installDone)
            break;
        if (!moved)
        {
            // On a timeout the download is cancelled before the failure is reported.
            m_provider->cancelDownloadContentResource(show.content, ContentResource::TYPE_PACKAGE, 0);
            std::fprintf(m_err, "%s: cannot install %s: %s\n", PROGRAM, show.name.c_str(),
                         watch.failure().c_str());
            model.installing = false;
            return HOST_EXIT_DOWNLOAD_FAILED;
        }
    }
    model.installing = false;
    // A nonzero status means an error or a cancel; the cause is added in parentheses when it is
    // known.
    if (model.installStatus != 0)
    {
        const std::string cause = model.installCause.empty() ? "" : " (" + model.installCause + ")";
        std::fprintf(m_err, "%s: cannot install %s %s: %s%s\n", PROGRAM, show.name.c_str(),
                     show.version.c_str(), download::statusMessage(model.installStatus), cause.c_str());
        return exitForStatus(model.installStatus);
    }
    // The installed state reaches the model through the resource update that follows.
    settle();
    return HOST_EXIT_OK;
}

int HostCatalogue::remove(const std::string& which)
{
    const Show* found = find(which);
    if (!found)
        return HOST_EXIT_FAILED;
    // Only an installed show can be removed.
    if (!found->installed)
    {
        std::fprintf(m_err, "%s: %s is not installed\n", PROGRAM, found->name.c_str());
        return HOST_EXIT_FAILED;
    }
    // Copied before the unload, whose reports change the model during settle.
    const Show show = *found;
    m_model->removed = false;
    m_provider->unloadContentResource(show.content, ContentResource::TYPE_PACKAGE, 0);
    // Success needs both the settle and a resource update that took the show from installed to not
    // local.
    if (!settle() || !m_model->removed)
    {
        std::fprintf(m_err, "%s: cannot remove %s from %s\n", PROGRAM, show.name.c_str(),
                     show.installedPath.c_str());
        return HOST_EXIT_STORE_ERROR;
    }
    std::fprintf(m_out, "removed %s from %s\n", show.name.c_str(), show.installedPath.c_str());
    return HOST_EXIT_OK;
}

int HostCatalogue::findStory(const std::string& which, std::string& storyDirectory)
{
    const Show* show = find(which);
    if (!show)
        return HOST_EXIT_FAILED;
    if (!show->installed)
    {
        std::fprintf(m_err, "%s: %s is not installed: --install %s first\n", PROGRAM, show->name.c_str(),
                     show->name.c_str());
        return HOST_EXIT_FAILED;
    }
    // An installed package holds the story under its name, beside the shared directory.
    const fs::path story = fs::path(show->installedPath) / show->name;
    std::error_code ec;
    if (!fs::is_regular_file(story / "scripts" / "app.lua", ec))
    {
        std::fprintf(m_err, "%s: the installed package of %s has no %s/scripts/app.lua\n", PROGRAM,
                     show->name.c_str(), show->name.c_str());
        return HOST_EXIT_FAILED;
    }
    // storyDirectory is written only on success.
    storyDirectory = story.string();
    return HOST_EXIT_OK;
}
} // namespace ZORBEL
