#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ZORBEL
{
// A scripted turn of the view keyed to frames, so that a headless run is the same every time.
// Text, one key a line: "FRAME YAW PITCH" (frame from 1, yaw and pitch in degrees; blank lines
// and lines starting with '#' are skipped). Between keys the view turns linearly; before the first
// key it holds the first, after the last the last.
class MotionPath
{
public:
    static constexpr double MAX_PITCH_DEGREES = 90.0;
    static constexpr uint32_t MAX_KEYS = 1u << 20;

    struct Key
    {
        uint32_t frame = 0;
        double yaw = 0.0;
        double pitch = 0.0;
    };

    // Replaces the keys with the text's. False, keeping no keys, with the line and the reason in
    // getError(), on a malformed line, a frame not after the previous one, a pitch beyond a quarter
    // turn, or no key at all.
    bool parse(const char* text, size_t size);
    bool load(const char* path);

    // Yaw and pitch in radians at the 1-based frame.
    void sample(uint32_t frame, double& yaw, double& pitch) const;

    const std::vector<Key>& getKeys() const { return m_keys; }
    const std::string& getError() const { return m_error; }

private:
    bool fail(uint32_t line, const char* reason);

    std::vector<Key> m_keys;
    std::string m_error;
};
} // namespace ZORBEL
