#pragma once

#include "core/IJob.h"

namespace ZORBEL
{
// The "load" thread's last job before it is stopped: gives up the context its first job made
// current, so the driver can free it when the thread ends.
class ReleaseResourceLoadThreadJob : public IJob
{
public:
    int onExecute(void* data) override;
    void onComplete(int /*result*/) override {}
};
} // namespace ZORBEL
