/*
 * Keeps one process-wide sequence of usage codes under a mutex. Each call appends the code of its
 * operation, and each hit takes the whole sequence and empties it.
 */
#include "libanalytics/QRWUsageTracker.h"

#include <cstring>
#include <mutex>

namespace ZORBEL
{

namespace
{
struct UsageCode
{
    const char* operation;
    char code;
};

// The collector decodes "&_u" with this table: codes never change meaning.
constexpr UsageCode USAGE_CODES[] = {
    {"set:forKey:", 'A'},
    {"setAll:", 'B'},
    {"dictionaryGet:", 'C'},
    {"setCampaignParametersFromUrl:", 'D'},
    {"get:", 'J'},
    {"set:value:", 'K'},
    {"send:", 'L'},
    {"setTrackUncaughtExceptions:", 'e'},
    {"trackUncaughtExceptions", 'f'},
    {"createTransactionWithId:affiliation:revenue:tax:shipping:currencyCode:", 'g'},
    {"createExceptionWithDescription:withFatal:", 'h'},
    {"createTimingWithCategory:interval:name:label:", 'j'},
    {"createSocialWithNetwork:action:target:", 'k'},
    {"createScreenView", '9'},
    {"trackerWithName:trackingId:", 'n'},
    {"defaultTracker", 'o'},
    {"setDefaultTracker:", 'p'},
    {"setOptOut:", 'q'},
    {"optOut", 'r'},
    {"dispatch", 's'},
    {"setDispatchInterval:", 't'},
    {"createEventWithCategory:action:label:value:", 'y'},
    {"createItemWithTransactionId:name:sku:category:price:quantity:currencyCode:", 'z'},
    {"setDryRun:", '2'},
    {"dryRun", '3'},
    {"setLogger:", '4'},
    {"removeTrackerByName:", '7'},
    {"createAppView", '-'},
};

std::mutex s_usageMutex;
std::string s_sequence;
} // namespace

char QRWUsageTracker::codeForOperation(const char* operation)
{
    // A linear search by string comparison; an operation missing from the table yields 0.
    for (const UsageCode& entry : USAGE_CODES)
    {
        if (std::strcmp(entry.operation, operation) == 0)
            return entry.code;
    }
    return 0;
}

void QRWUsageTracker::trackAction(const char* operation)
{
    trackCode(codeForOperation(operation));
}

void QRWUsageTracker::trackCode(char code)
{
    // 0 stands for an unknown operation, so nothing is appended.
    if (code == 0)
        return;
    std::lock_guard<std::mutex> lock(s_usageMutex);
    s_sequence.push_back(code);
}

std::string QRWUsageTracker::getUsageSequence()
{
    std::string taken;
    {
        std::lock_guard<std::mutex> lock(s_usageMutex);
        // Swapping under the lock takes the sequence and empties it in one step. A code recorded
        // at the same moment lands in this hit or the next, never in both.
        taken.swap(s_sequence);
    }
    // For example, "send:" then "get:" give ".LJ"; the next call returns "" until more is
    // recorded.
    return taken.empty() ? std::string() : "." + taken;
}

} // namespace ZORBEL
