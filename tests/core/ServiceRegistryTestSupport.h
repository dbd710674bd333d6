/*
 * Shared test services that log each call they receive into g_calls and return results the test
 * sets beforehand. RecordingService is a template on the concrete class, so ServiceA and ServiceB
 * each get their own s_constructed and s_answers and log under their own record names.
 */
#pragma once

#include "core/RTTI.h"
#include "core/Service.h"

#include <string>
#include <vector>

namespace ZORBEL::test
{
// Every call the test services receive, in order, as "<name>.<operation>".
inline std::vector<std::string> g_calls;

// Results the test services answer with, per service name.
struct Answers
{
    bool startup = true;
    bool pause = true;
    bool resume = true;
    bool shutdown = true;
};

template <typename TSelf> class RecordingService : public Service<TSelf>
{
public:
    RecordingService() { ++s_constructed; }
    // The destructor logs destroy, with nothing to answer, so terminate's destruction order shows
    // up in g_calls alongside the walk calls.
    ~RecordingService() override { record("destroy", true); }

    bool onStartup() override { return record("startup", s_answers.startup); }
    void onUpdate() override { record("update", true); }
    bool onPause() override { return record("pause", s_answers.pause); }
    bool onResume() override { return record("resume", s_answers.resume); }
    bool onShutdown() override { return record("shutdown", s_answers.shutdown); }

    // Incremented by each construction; the tests use it to tell a reused instance from a newly
    // built one.
    static inline int s_constructed = 0;
    static inline Answers s_answers;

private:
    static bool record(const char* operation, bool answer)
    {
        g_calls.push_back(std::string(TSelf::_RTTI()->name) + "." + operation);
        return answer;
    }
};

class ServiceA : public RecordingService<ServiceA>
{
    ZORBEL_RTTI(ServiceA, IService)
};
class ServiceB : public RecordingService<ServiceB>
{
    ZORBEL_RTTI(ServiceB, IService)
};
} // namespace ZORBEL::test
