#pragma once

namespace ZORBEL
{

// Base of types that own something a copy could not share: services, threads, locks, files,
// archives. Deriving from it deletes the copy operations once, here, instead of in each class.
// Moves are not declared either, so a derived class is neither copyable nor movable unless it
// declares its own moves.
class NonCopyable
{
protected:
    NonCopyable() = default;
    ~NonCopyable() = default;

public:
    NonCopyable(const NonCopyable&) = delete;
    NonCopyable& operator=(const NonCopyable&) = delete;
};

} // namespace ZORBEL
