#pragma once

#include "core/Types.h"

namespace ZORBEL
{
class Stream;

// A parsed resource locator "scheme:path#fragment". The buffer holds two NUL-terminated copies
// of the text: a split copy (scheme, path and fragment cut apart) and the untouched whole text.
// Texts shorter than 127 characters live in an inline buffer; longer ones get a heap block.
class Uri
{
public:
    // Scheme kinds; the scheme is compared ignoring letter case.
    enum EKind
    {
        KIND_FILE = 0,
        KIND_HTTP = 1,
        KIND_HTTPS = 2,
        KIND_ANY = 3,   // "*"
        KIND_OTHER = 4, // any other scheme, or none
    };

    static constexpr u32 INLINE_SIZE = 256;

    // An empty URI: not valid, kind KIND_OTHER, hash 0, no buffer.
    Uri() = default;
    // length 0 takes the whole text. An empty or null text gives an empty URI; a text without
    // ":" keeps its text and hash but is not valid.
    explicit Uri(const char* text, u32 length = 0);
    Uri(const Uri& other);
    Uri& operator=(const Uri& other);
    // A heap block changes owner; an inline text is copied (only its used bytes). The source is
    // left empty.
    Uri(Uri&& other) noexcept;
    Uri& operator=(Uri&& other) noexcept;
    ~Uri();

    void copyFrom(const Uri& other);

    // Cuts text at its first ":" and at the first "#" after it and points scheme, path and
    // fragment at the pieces; unless schemeOnly, sets the kind from the scheme. False when the
    // text has no ":".
    bool splitUri(char* text, bool schemeOnly);

    // Serialised form, little-endian: valid (1 byte), hash, buffer size, length, kind (u32 each),
    // the buffer's bytes, then the scheme, path and fragment offsets into the buffer (u32 each,
    // 0 when absent). read() checks the record against itself and leaves the URI unchanged when
    // it does not hold together; it takes memory as the buffer's bytes arrive, not as the record
    // declares them. Both return the items moved by their last call (0 on failure).
    u32 read(Stream* stream);
    u32 write(Stream* stream) const;

    bool isValid() const { return m_valid; }
    // The whole text; "" for an empty URI.
    const char* text() const { return m_text ? m_text : ""; }
    // Null when the URI is not valid.
    const char* scheme() const { return m_scheme; }
    const char* path() const { return m_path; }
    // Null when there is no "#" after the scheme.
    const char* fragment() const { return m_fragment; }
    u32 hash() const { return m_hash; }
    u32 kind() const { return m_kind; }
    u32 length() const { return m_length; }
    u32 bufferSize() const { return m_bufferSize; }
    bool isEmpty() const { return m_length == 0; }
    // Whether the text lives in the inline buffer (false for an empty URI).
    bool isInline() const { return m_buffer == m_inline; }

private:
    void reset();
    void moveFrom(Uri& other);
    // Points m_buffer at storage for size bytes: the inline buffer or a new heap block.
    bool allocate(u32 size);
    // Offset of a part in the buffer, as the serialised form stores it; 0 for a missing part.
    u32 offsetOf(const char* pointer) const;

    bool m_valid = false;
    char* m_buffer = nullptr;
    u32 m_bufferSize = 0;
    u32 m_length = 0;
    char* m_text = nullptr;
    char* m_scheme = nullptr;
    char* m_path = nullptr;
    char* m_fragment = nullptr;
    u32 m_hash = 0;
    u32 m_kind = KIND_OTHER;
    char m_inline[INLINE_SIZE];
};
} // namespace ZORBEL
