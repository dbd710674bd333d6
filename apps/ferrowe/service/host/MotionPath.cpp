/*
 * Reads a scripted view turn from text and samples it per frame. parse() cuts the text at '\n',
 * skips blank and '#' lines, reads three numbers per line with readNumber() and checks each key
 * before appending it, so the keys always have strictly rising frames. Any bad line goes through
 * fail(), which empties the keys and records the line number and reason. load() reads a whole file
 * and parses it. sample() finds the keys around a frame, interpolates linearly in degrees and
 * converts the result to radians.
 */
#include "ferrowe/service/host/MotionPath.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace ZORBEL
{
namespace
{
// Keys stay in degrees; only sample() converts them.
constexpr double RADIANS_PER_DEGREE = 3.14159265358979323846 / 180.0;

bool isBlank(char c)
{
    // '\r' counts as blank so that lines ending in CRLF parse.
    return c == ' ' || c == '\t' || c == '\r';
}

// Reads one number of the line starting at pos; strtod would run past the line's end.
bool readNumber(const std::string& line, size_t& pos, double& out)
{
    // The word runs to the next blank and must parse as a whole: "12x" fails because the parse
    // stops short of the end, "1e999" fails through ERANGE, and "inf" or "nan" fail the finite
    // check.
    while (pos < line.size() && isBlank(line[pos]))
        ++pos;
    size_t end = pos;
    while (end < line.size() && !isBlank(line[end]))
        ++end;
    if (end == pos)
        return false;
    const std::string word = line.substr(pos, end - pos);
    char* stop = nullptr;
    errno = 0;
    out = std::strtod(word.c_str(), &stop);
    pos = end;
    return errno == 0 && *stop == '\0' && std::isfinite(out);
}
} // namespace

// Emptying the keys here keeps the rule that a failed parse leaves none; snprintf cuts a message
// longer than the 127 characters it has room for.
bool MotionPath::fail(uint32_t line, const char* reason)
{
    m_keys.clear();
    char text[128];
    std::snprintf(text, sizeof(text), "line %u: %s", line, reason);
    m_error = text;
    return false;
}

bool MotionPath::parse(const char* text, size_t size)
{
    m_keys.clear();
    m_error.clear();
    // Every line is counted, skipped ones too, so the number in an error matches the line in the
    // file.
    uint32_t lineNumber = 0;
    size_t start = 0;
    while (start < size)
    {
        size_t end = start;
        while (end < size && text[end] != '\n')
            ++end;
        const std::string line(text + start, end - start);
        // One past the '\n'; a last line without one ends at size and the loop stops.
        start = end + 1;
        ++lineNumber;

        size_t pos = 0;
        while (pos < line.size() && isBlank(line[pos]))
            ++pos;
        if (pos == line.size() || line[pos] == '#')
            continue;
        // readNumber() works on c_str(), so an embedded NUL would end the word early and "1\0x"
        // would read as 1.
        if (line.find('\0') != std::string::npos)
            return fail(lineNumber, "a NUL byte");

        double frame = 0.0;
        Key key;
        if (!readNumber(line, pos, frame) || !readNumber(line, pos, key.yaw) ||
            !readNumber(line, pos, key.pitch))
            return fail(lineNumber, "expected FRAME YAW PITCH");
        while (pos < line.size() && isBlank(line[pos]))
            ++pos;
        if (pos != line.size())
            return fail(lineNumber, "more than three values");
        // The frame is read as a double and must be whole and in range: "0" and "3.5" fail, while
        // "1e3" gives frame 1000.
        if (frame < 1.0 || frame > double(UINT32_MAX) || frame != std::floor(frame))
            return fail(lineNumber, "the frame is not a whole number from 1");
        key.frame = static_cast<uint32_t>(frame);
        // Frames must rise strictly, which rejects duplicates and keeps the divisor in sample()
        // above zero.
        if (!m_keys.empty() && key.frame <= m_keys.back().frame)
            return fail(lineNumber, "the frame is not after the previous key's");
        if (std::fabs(key.pitch) > MAX_PITCH_DEGREES)
            return fail(lineNumber, "the pitch is beyond 90 degrees up or down");
        if (m_keys.size() >= MAX_KEYS)
            return fail(lineNumber, "too many keys");
        m_keys.push_back(key);
    }
    // Empty text, or text that holds only comments, fails here, with a line number of 0 for empty
    // text.
    if (m_keys.empty())
        return fail(lineNumber, "no key");
    return true;
}

bool MotionPath::load(const char* path)
{
    // Binary mode leaves '\r' in place for parse() to skip as blank.
    std::ifstream file(path, std::ios::binary);
    if (!file)
    {
        m_keys.clear();
        m_error = std::string("cannot read ") + path;
        return false;
    }
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    return parse(text.data(), text.size());
}

void MotionPath::sample(uint32_t frame, double& yaw, double& pitch) const
{
    yaw = 0.0;
    pitch = 0.0;
    if (m_keys.empty())
        return;
    size_t next = 0;
    // The first key at or after the frame; with rising frames this splits the keys around it.
    while (next < m_keys.size() && m_keys[next].frame < frame)
        ++next;
    // Before or at the first key, or past the last, the view holds that end key.
    if (next == 0 || next == m_keys.size())
    {
        const Key& key = next == 0 ? m_keys.front() : m_keys.back();
        yaw = key.yaw * RADIANS_PER_DEGREE;
        pitch = key.pitch * RADIANS_PER_DEGREE;
        return;
    }
    const Key& a = m_keys[next - 1];
    const Key& b = m_keys[next];
    // With keys (10, 0, 0) and (20, 90, 10) at frame 15, t is 0.5, so yaw is 45 degrees (about
    // 0.785 rad) and pitch is 5 degrees.
    const double t = double(frame - a.frame) / double(b.frame - a.frame);
    yaw = (a.yaw + (b.yaw - a.yaw) * t) * RADIANS_PER_DEGREE;
    pitch = (a.pitch + (b.pitch - a.pitch) * t) * RADIANS_PER_DEGREE;
}
} // namespace ZORBEL
