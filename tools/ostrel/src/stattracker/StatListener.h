#pragma once

class Stat;

// Receives the tracker's report once per frame. A listener leaves the tracker's list when it is
// destroyed, so deleting one that is still registered is safe.
class StatListener
{
public:
    virtual ~StatListener();
    virtual void report() = 0;
    // Called before a stat is deleted or destroyed, so that a listener holding it can let go.
    virtual void onStatDestroyed(Stat* stat) {}
};
