#include "player/story/DocumentDownload.h"

#include "core/Buffer.h"
#include "core/Log.h"
#include "core/network/HTTPDownloader.h"

#include <unistd.h>

#include <atomic>

namespace ZORBEL
{
namespace
{
// The transfer thread writes into the buffer until its completion callback, which is the last
// thing the downloader does with it; the caller's buffer may go once this has been seen.
void onComplete(int, void* userData)
{
    static_cast<std::atomic<bool>*>(userData)->store(true, std::memory_order_release);
}
} // namespace

bool DocumentDownload::fetch(const char* address, Buffer& out)
{
    out.clear();
    out.reserve(128, false);
    std::atomic<bool> ended{false};
    DownloadRequest request;
    request.m_url = address ? address : "";
    request.m_destination = DOWNLOAD_TO_BUFFER;
    request.m_buffer = &out;
    request.m_onComplete = &onComplete;
    request.m_completeUserData = &ended;
    HTTPDownloader* downloader = HTTPDownloader::getInstance();
    const int handle = downloader->addDownload(request, false);
    while (!ended.load(std::memory_order_acquire))
        ::usleep(500);
    Log::message("Downloads complete.");
    const u32 status = downloader->checkDownloadStatus(handle);
    if (status != DOWNLOAD_COMPLETED)
    {
        DownloadTransferInfo transfer;
        downloader->transferInfo(handle, transfer);
        Log::error("Download of \"%s\" failed (status %u): %s", request.m_url.c_str(), status,
                   transfer.failure.hasText() ? transfer.failure.c_str() : "no cause given");
        out.clear();
        return false;
    }
    // Room for the terminator without counting it, so the text can be read as a C string.
    u8* end = static_cast<u8*>(out.allocAligned(1, 1));
    if (!end)
        return false;
    *end = 0;
    out.setSize(out.size() - 1);
    return true;
}
} // namespace ZORBEL
