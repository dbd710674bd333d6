/*
 * Reads, checks and writes a package's signature text, and splits or builds its binary signature
 * block. The text is a fixed format line, then show-id, name and version lines, then one line per
 * member holding a lower-case SHA-256 hex digest, a decimal size and a name. parseSignatureFile
 * accepts only canonical text whose members sort strictly by name. SignatureFile::find's binary
 * search relies on that order, and writeSignatureFile demands it. The block holds a magic text, a
 * two-byte big-endian certificate length, the certificate, a first signature, a SHA-256 marker and
 * the SHA-256 signature, at offsets the header defines.
 */
#include "libcontent/PackageSignature.h"

#include <cstring>
#include <string>

namespace ZORBEL::package
{
namespace
{
constexpr const char* HEADER_LINE = "zorbel-package-signature: 1\n";
constexpr const char* SHOW_ID_KEY = "show-id: ";
constexpr const char* NAME_KEY = "name: ";
constexpr const char* VERSION_KEY = "version: ";
constexpr const char* MEMBER_PREFIX = "sha256 ";
constexpr size_t MAX_VERSION_LENGTH = 64;
constexpr size_t MAX_DECIMAL_DIGITS = 19;

// reason may be null when the caller wants only the result.
void setReason(String* reason, const char* text)
{
    if (reason)
        *reason = text;
}

// Reads the line starting at at (its LF excluded) and moves at past its LF; false when no LF
// follows.
bool nextLine(const u8* data, size_t size, size_t& at, const char*& line, size_t& length)
{
    // When at has reached size no scan is made, so memchr never reads past the buffer; a last line
    // without an LF counts as missing, so every line of the text must end in LF.
    const void* end = at < size ? std::memchr(data + at, '\n', size - at) : nullptr;
    if (!end)
        return false;
    line = reinterpret_cast<const char*>(data + at);
    length = static_cast<size_t>(static_cast<const u8*>(end) - (data + at));
    at += length + 1;
    return true;
}

// On a match, rest is the prefix length, the offset where the value starts; the comparison is
// byte-exact and case-sensitive.
bool startsWith(const char* line, size_t length, const char* prefix, size_t& rest)
{
    const size_t prefixLength = std::strlen(prefix);
    if (length < prefixLength || std::memcmp(line, prefix, prefixLength) != 0)
        return false;
    rest = prefixLength;
    return true;
}

// A canonical unsigned decimal: digits only, no leading zero unless it is "0", within u64's
// range of 19 digits (ample for sizes and ids).
bool parseDecimal(const char* text, size_t length, u64& value)
{
    // Nineteen digits keep value * 10 + digit below 2^64, since 9999999999999999999 is under
    // 18446744073709551615, so no overflow check is needed. Refusing "" and "007" gives each
    // number exactly one spelling.
    if (length == 0 || length > MAX_DECIMAL_DIGITS || (length > 1 && text[0] == '0'))
        return false;
    value = 0;
    for (size_t i = 0; i < length; ++i)
    {
        if (text[i] < '0' || text[i] > '9')
            return false;
        value = value * 10 + static_cast<u64>(text[i] - '0');
    }
    return true;
}

// Upper-case letters give -1, so digests must be written in lower case.
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Gives an empty String when the buffer cannot be grown; callers spot this by comparing the copy's
// length with the expected one.
String copyText(const char* text, size_t length)
{
    String out;
    out.expand(static_cast<u32>(length + 1), false);
    if (out.capacity() < length + 1)
        return String();
    std::memcpy(out.data(), text, length);
    out.data()[length] = '\0';
    return out;
}

// Control bytes below 0x20 and DEL are always refused; a blank is refused only without allowBlank.
bool isPrintableText(const char* text, size_t length, bool allowBlank)
{
    for (size_t i = 0; i < length; ++i)
    {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7F || (!allowBlank && c == ' '))
            return false;
    }
    return true;
}
} // namespace

// A show name is one path part: non-empty, no slash, no trailing blank, accepted by
// isSafeMemberName and free of control bytes, though inner blanks are allowed. "My Show" passes;
// "My Show " and "a/b" fail.
bool isValidShowName(const char* name)
{
    const size_t length = std::strlen(name);
    return length > 0 && std::strchr(name, '/') == nullptr && name[length - 1] != ' ' &&
           file::isSafeMemberName(name) && isPrintableText(name, length, true);
}

// At most 64 characters from letters, digits and ". + - _": "1.2.0-rc_1" passes, while "1.2 beta"
// fails on the blank.
bool isValidVersionText(const char* version)
{
    const size_t length = std::strlen(version);
    if (length == 0 || length > MAX_VERSION_LENGTH)
        return false;
    for (size_t i = 0; i < length; ++i)
    {
        const char c = version[i];
        const bool allowed = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                             c == '.' || c == '+' || c == '-' || c == '_';
        if (!allowed)
            return false;
    }
    return true;
}

bool splitSignatureBlock(const u8* block, size_t size, size_t signatureBytes, SignatureBlockView& view,
                         String* reason)
{
    // The size check comes first, so the reads of the length bytes, the marker and both signatures
    // all stay inside block.
    if (signatureBytes == 0 || size < signatureBlockSize(signatureBytes))
    {
        setReason(reason, "the signature block is too short");
        return false;
    }
    // Big-endian: the bytes 0x01 0x2C give a length of 300.
    const size_t length = static_cast<size_t>(block[BLOCK_CERTIFICATE_LENGTH_OFFSET]) << 8 |
                          block[BLOCK_CERTIFICATE_LENGTH_OFFSET + 1];
    if (length == 0 || length > BLOCK_MAX_CERTIFICATE_LENGTH)
    {
        setReason(reason, "the signature block's certificate length reaches past its signature");
        return false;
    }
    // The marker sits right after the first signature, so signatureBytes must match the size used
    // when the block was built, or the marker is looked for in the wrong place.
    const u8* marker = block + BLOCK_SIGNATURE_OFFSET + signatureBytes;
    if (std::memcmp(marker, BLOCK_SHA256_MARKER, BLOCK_SHA256_MARKER_LENGTH) != 0)
    {
        setReason(reason, "the signature block has no SHA-256 signature");
        return false;
    }
    // The views point into block, so block must outlive them.
    view.certificate = block + BLOCK_CERTIFICATE_OFFSET;
    view.certificateLength = length;
    view.sha1Signature = block + BLOCK_SIGNATURE_OFFSET;
    view.sha256Signature = marker + BLOCK_SHA256_MARKER_LENGTH;
    return true;
}

// Lays out the bytes that splitSignatureBlock reads back. The memset zero-fills every gap between
// the fields, and block ends up exactly signatureBlockSize(signatureBytes) long.
bool buildSignatureBlock(const u8* certificate, size_t certificateLength, const u8* sha1Signature,
                         const u8* sha256Signature, size_t signatureBytes, TArray<u8>& block)
{
    if (certificateLength == 0 || certificateLength > BLOCK_MAX_CERTIFICATE_LENGTH || signatureBytes == 0)
        return false;
    const size_t size = signatureBlockSize(signatureBytes);
    block.clear();
    block.reserve(static_cast<u32>(size), false);
    // A capacity below size means the allocation failed; block is then left empty.
    if (block.capacity() < size)
        return false;
    block.setCount(static_cast<u32>(size));
    std::memset(block.data(), 0, size);
    std::memcpy(block.data(), BLOCK_MAGIC, std::strlen(BLOCK_MAGIC));
    block[BLOCK_CERTIFICATE_LENGTH_OFFSET] = static_cast<u8>(certificateLength >> 8);
    block[BLOCK_CERTIFICATE_LENGTH_OFFSET + 1] = static_cast<u8>(certificateLength);
    std::memcpy(block.data() + BLOCK_CERTIFICATE_OFFSET, certificate, certificateLength);
    u8* at = block.data() + BLOCK_SIGNATURE_OFFSET;
    std::memcpy(at, sha1Signature, signatureBytes);
    at += signatureBytes;
    std::memcpy(at, BLOCK_SHA256_MARKER, BLOCK_SHA256_MARKER_LENGTH);
    at += BLOCK_SHA256_MARKER_LENGTH;
    std::memcpy(at, sha256Signature, signatureBytes);
    return true;
}

// Binary search in strcmp order, which is correct only while members are sorted strictly
// ascending; -1 when absent. With members a, b, c and the name "c", the middle index 1 compares
// lower, low becomes 2, and index 2 matches.
int SignatureFile::find(const char* memberName) const
{
    int low = 0;
    int high = static_cast<int>(members.count()) - 1;
    while (low <= high)
    {
        const int middle = low + (high - low) / 2;
        const int order = std::strcmp(members[static_cast<u32>(middle)].name.c_str(), memberName);
        if (order == 0)
            return middle;
        if (order < 0)
            low = middle + 1;
        else
            high = middle - 1;
    }
    return -1;
}

bool parseSignatureFile(const u8* data, size_t size, const file::UnzipLimits& limits, SignatureFile& out,
                        String* reason)
{
    // out is reset first, so nothing from an earlier parse survives; after a failure it holds
    // whatever was parsed before the bad line.
    out = SignatureFile();
    if (size > MAX_SIGNATURE_FILE_BYTES)
    {
        setReason(reason, "the signature file is larger than 8 MiB");
        return false;
    }
    size_t at = 0;
    const char* line = nullptr;
    size_t length = 0;
    size_t rest = 0;
    const size_t headerLength = std::strlen(HEADER_LINE);
    if (size < headerLength || std::memcmp(data, HEADER_LINE, headerLength) != 0)
    {
        setReason(reason, "the signature file does not start with its format line");
        return false;
    }
    at = headerLength;

    u64 showId = 0;
    // The id is stored signed, so anything above the largest i64 is refused: 9223372036854775808
    // fails.
    if (!nextLine(data, size, at, line, length) || !startsWith(line, length, SHOW_ID_KEY, rest) ||
        !parseDecimal(line + rest, length - rest, showId) || showId > 0x7FFFFFFFFFFFFFFFull)
    {
        setReason(reason, "the signature file's show-id line is malformed");
        return false;
    }
    out.showId = static_cast<i64>(showId);
    // A NUL byte inside the value is refused, since the String copy would end at it.
    if (!nextLine(data, size, at, line, length) || !startsWith(line, length, NAME_KEY, rest) ||
        std::memchr(line + rest, '\0', length - rest))
    {
        setReason(reason, "the signature file's name line is malformed");
        return false;
    }
    out.name = copyText(line + rest, length - rest);
    // The length comparison also catches a copy that could not allocate and came back empty.
    if (!isValidShowName(out.name.c_str()) || out.name.length() != length - rest)
    {
        setReason(reason, "the signature file's show name is not a plain directory name");
        return false;
    }
    if (!nextLine(data, size, at, line, length) || !startsWith(line, length, VERSION_KEY, rest) ||
        std::memchr(line + rest, '\0', length - rest))
    {
        setReason(reason, "the signature file's version line is malformed");
        return false;
    }
    out.version = copyText(line + rest, length - rest);
    if (!isValidVersionText(out.version.c_str()) || out.version.length() != length - rest)
    {
        setReason(reason, "the signature file's version is not a version text");
        return false;
    }

    // The member lines, counted first so the list is allocated once and capped by the text itself.
    size_t lines = 0;
    // Counts every LF after the version line; that equals the number of member lines the loop can
    // read, because text after the last LF fails in nextLine. Capping this count by the archive
    // entry limit bounds the allocation by the same rule that unpacking applies.
    for (size_t i = at; i < size; ++i)
        lines += data[i] == '\n';
    if (lines > limits.maxEntries)
    {
        setReason(reason, "the signature file lists more members than an archive may hold");
        return false;
    }
    out.members.reserve(static_cast<u32>(lines), false);
    if (out.members.capacity() < lines)
    {
        setReason(reason, "out of memory for the signature file's members");
        return false;
    }
    u64 total = 0;
    while (at < size)
    {
        // A member line needs the prefix, 2 * SHA256_BYTES hex characters and a blank before the
        // size. "sha256 <digest> 12 a/b.txt" gives size 12 and name "a/b.txt".
        if (!nextLine(data, size, at, line, length) || !startsWith(line, length, MEMBER_PREFIX, rest) ||
            length < rest + 2 * SHA256_BYTES + 1 || line[rest + 2 * SHA256_BYTES] != ' ')
        {
            setReason(reason, "a member line of the signature file is malformed");
            return false;
        }
        SignedMember member;
        for (size_t i = 0; i < SHA256_BYTES; ++i)
        {
            const int high = hexValue(line[rest + 2 * i]);
            const int low = hexValue(line[rest + 2 * i + 1]);
            if (high < 0 || low < 0)
            {
                setReason(reason, "a member digest of the signature file is not lower-case hex");
                return false;
            }
            member.sha256[i] = static_cast<u8>(high << 4 | low);
        }
        const char* sizeText = line + rest + 2 * SHA256_BYTES + 1;
        const char* lineEnd = line + length;
        // The first blank after the size ends the size, so a name may itself contain blanks.
        const char* blank =
            static_cast<const char*>(std::memchr(sizeText, ' ', static_cast<size_t>(lineEnd - sizeText)));
        if (!blank || !parseDecimal(sizeText, static_cast<size_t>(blank - sizeText), member.size))
        {
            setReason(reason, "a member size of the signature file is malformed");
            return false;
        }
        const size_t nameLength = static_cast<size_t>(lineEnd - (blank + 1));
        if (nameLength == 0 || std::memchr(blank + 1, '\0', nameLength))
        {
            setReason(reason, "a member name of the signature file is malformed");
            return false;
        }
        member.name = copyText(blank + 1, nameLength);
        const char* name = member.name.c_str();
        // Refuses directory names and the names of the signature file and signature block
        // themselves, so the signature never lists its own files.
        if (member.name.length() != nameLength || !file::isSafeMemberName(name) ||
            name[nameLength - 1] == '/' || std::strcmp(name, SIGNATURE_FILE_NAME) == 0 ||
            std::strcmp(name, SIGNATURE_BLOCK_NAME) == 0)
        {
            setReason(reason, "a member name of the signature file is not a plain file name");
            return false;
        }
        // Each name must sort strictly after the previous one; this refuses duplicates and keeps
        // find's binary search correct.
        if (out.members.count() > 0 &&
            std::strcmp(out.members[out.members.count() - 1].name.c_str(), name) >= 0)
        {
            setReason(reason, "the signature file's members are not sorted and unique");
            return false;
        }
        // Written as a subtraction so the sum never overflows: total never exceeds maxTotalBytes,
        // so maxTotalBytes - total cannot wrap.
        if (member.size > limits.maxTotalBytes - total)
        {
            setReason(reason, "the signature file's members add up to more bytes than allowed");
            return false;
        }
        total += member.size;
        out.members.pushBack(member);
    }
    return true;
}

// Produces the text that parseSignatureFile reads. It refuses an invalid name or version, a
// negative id, or members out of strict order; out is left empty on any failure before the copy.
bool writeSignatureFile(const SignatureFile& file, TArray<u8>& out)
{
    out.clear();
    if (!isValidShowName(file.name.c_str()) || !isValidVersionText(file.version.c_str()) || file.showId < 0)
        return false;
    // Built as one text and copied once: a package may list thousands of members.
    std::string text;
    text += HEADER_LINE;
    // std::to_string of a non-negative id has no sign and no leading zero, which is the canonical
    // decimal that parseDecimal accepts.
    text += SHOW_ID_KEY + std::to_string(file.showId) + "\n";
    text += std::string(NAME_KEY) + file.name.c_str() + "\n";
    text += std::string(VERSION_KEY) + file.version.c_str() + "\n";
    static const char HEX[] = "0123456789abcdef";
    for (u32 i = 0; i < file.members.count(); ++i)
    {
        const SignedMember& member = file.members[i];
        if (i > 0 && std::strcmp(file.members[i - 1].name.c_str(), member.name.c_str()) >= 0)
            return false;
        text += MEMBER_PREFIX;
        for (size_t b = 0; b < SHA256_BYTES; ++b)
        {
            // High nibble first and in lower case, matching hexValue on the way back: the byte
            // 0xA3 becomes "a3".
            text += HEX[member.sha256[b] >> 4];
            text += HEX[member.sha256[b] & 15];
        }
        text += " " + std::to_string(member.size) + " " + member.name.c_str() + "\n";
    }
    // Text over the limit is refused here, since the parser would refuse it too.
    if (text.size() > MAX_SIGNATURE_FILE_BYTES)
        return false;
    out.reserve(static_cast<u32>(text.size()), false);
    // A capacity below the text's size means the allocation failed; out stays empty.
    if (out.capacity() < text.size())
        return false;
    out.setCount(static_cast<u32>(text.size()));
    std::memcpy(out.data(), text.data(), text.size());
    return true;
}
} // namespace ZORBEL::package
