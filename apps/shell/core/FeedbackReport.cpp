/*
 * Builds the feedback mail's texts from a DeviceSummary. readDeviceFacts fills the machine and
 * disk fields from uname and statvfs, platformDetails renders the HTML fragment, and
 * htmlToPlainText and feedbackMailtoUrl turn that fragment into screen text and a mailto address.
 * The helpers in the unnamed namespace serve these steps and keep no state.
 */
#include "shell/core/FeedbackReport.h"

#include <sys/statvfs.h>
#include <sys/utsname.h>

#include <cstdio>
#include <utility>

namespace ZORBEL
{

namespace
{
// Searched by exact match from the top; an identifier not listed gets platformString's "Unknown: "
// text.
const std::pair<const char*, const char*> PLATFORM_NAMES[] = {
    {"iPhone1,1", "iPhone 1G"},
    {"iPhone1,2", "iPhone 3G"},
    {"iPhone2,1", "iPhone 3GS"},
    {"iPhone3,1", "iPhone 4"},
    {"iPhone3,2", "iPhone 4 (Other Carrier)"},
    {"iPhone3,3", "iPhone 4 CDMA"},
    {"iPhone4,1", "iPhone 4S"},
    {"iPhone5,1", "iPhone 5"},
    {"iPhone6,1", "iPhone 5S"},
    {"iPhone7,1", "iPhone 6 Plus"},
    {"iPhone7,2", "iPhone 6"},
    {"iPod1,1", "iPod Touch 1G"},
    {"iPod2,1", "iPod Touch 2G"},
    {"iPod3,1", "iPod Touch 3G"},
    {"iPod4,1", "iPod Touch 4G"},
    {"iPod5,1", "iPod Touch 5G"},
    {"iPad1,1", "iPad"},
    {"iPad2,1", "iPad 2 WiFi"},
    {"iPad2,2", "iPad 2 GSM"},
    {"iPad2,3", "iPad 2 CDMA"},
    {"iPad2,4", "iPad 2 CDMAS"},
    {"iPad2,5", "iPad Mini Wifi"},
    {"iPad2,6", "iPad mini (Cellular ATT)"},
    {"iPad2,7", "iPad mini (Cellular Verizon)"},
    {"iPad3,1", "iPad 3 WiFi"},
    {"iPad3,2", "iPad 3 CDMA"},
    {"iPad3,3", "iPad 3 GSM"},
    {"iPad3,4", "iPad 4 Wifi"},
    {"iPad3,5", "iPad 3 (Cellular ATT)"},
    {"iPad3,6", "iPad 3 (Cellular Verizon)"},
    {"iPad4,1", "iPad 4 WiFi"},
    {"iPad4,2", "iPad 4 GSM"},
    {"iPad4,3", "iPad 4 CDMA"},
    {"i386", "Simulator"},
    {"x86_64", "Simulator"},
};

std::string diskText(const std::optional<std::uint64_t>& bytes)
{
    // A disk size that could not be read shows "unknown" instead of a number.
    return bytes ? std::to_string(*bytes) : std::string("unknown");
}

void replaceAll(std::string& text, const std::string& from, const std::string& to)
{
    // The search resumes after the inserted text, so text that the replacement itself contains is
    // not matched again.
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    {
        text.replace(at, from.size(), to);
    }
}

// Everything but the unreserved characters (and those of keep) is escaped, so that no "&", "=",
// "#" or "?" in a text can end its field or start another.
std::string percentEncode(const std::string& text, const std::string& keep = {})
{
    // Each escaped byte becomes '%' and two upper-case hex digits: a blank gives "%20", a line
    // feed "%0A".
    static const char HEX[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : text)
    {
        const auto byte = static_cast<unsigned char>(c);
        const bool unreserved = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                                (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' ||
                                byte == '~' || keep.find(c) != std::string::npos;
        if (unreserved)
        {
            out += c;
        }
        else
        {
            out += '%';
            out += HEX[byte >> 4];
            out += HEX[byte & 0x0F];
        }
    }
    return out;
}
} // namespace

std::string platformString(const std::string& machine)
{
    for (const auto& [identifier, name] : PLATFORM_NAMES)
    {
        if (machine == identifier)
        {
            return name;
        }
    }
    return "Unknown: " + machine;
}

std::string platformDetails(const DeviceSummary& summary)
{
    std::string html;
    // Two " " pieces are added, so the version and the build time are separated by two blanks.
    html += "Application Version: " + summary.versionText + " " + " " + summary.buildTime + "<br>";
    html += "Device Model: " + summary.machine + " (" + platformString(summary.machine) + ")<br>";
    html += "OS version: " + summary.systemName + " " + summary.systemVersion + "<br>";
    html += "Time: " + summary.time + "<br>";
    // The extra "<br>" after free space ends the fragment with an empty line.
    html += "Total Disk Space: " + diskText(summary.totalDiskSpace) +
            "<br>Free Disk Space: " + diskText(summary.freeDiskSpace) + "<br><br>";
    return html;
}

std::string htmlToPlainText(const std::string& html)
{
    std::string text = html;
    replaceAll(text, "<b>", "");
    replaceAll(text, "</b>", "");
    // Only these three tags are handled; any other markup stays in the text.
    replaceAll(text, "<br>", "\n");
    return text;
}

std::string feedbackMailtoUrl(const std::string& address, const std::string& subject,
                              const std::string& htmlBody)
{
    std::string body = htmlToPlainText(htmlBody);
    // Each line break becomes CR LF before encoding, so the body field carries "%0D%0A" per line.
    replaceAll(body, "\n", "\r\n");
    // The "?", "=" and "&" that join the fields are added unencoded and each field is encoded
    // whole, so a "&" in the subject arrives as "%26".
    return "mailto:" + percentEncode(address, "@") + "?subject=" + percentEncode(subject) +
           "&body=" + percentEncode(body);
}

void readDeviceFacts(const std::string& home, DeviceSummary& summary)
{
    struct utsname names = {};
    // If uname fails, the three name fields keep whatever the caller had in them.
    if (::uname(&names) == 0)
    {
        summary.machine = names.machine;
        summary.systemName = names.sysname;
        summary.systemVersion = names.release;
    }
    struct statvfs disk = {};
    if (::statvfs(home.c_str(), &disk) == 0)
    {
        // f_blocks and f_bavail count fragments of f_frsize bytes; the cast makes the product
        // 64-bit. f_bavail counts only what an unprivileged user may use.
        summary.totalDiskSpace = static_cast<std::uint64_t>(disk.f_blocks) * disk.f_frsize;
        summary.freeDiskSpace = static_cast<std::uint64_t>(disk.f_bavail) * disk.f_frsize;
    }
    else
    {
        // Clearing both on failure keeps a reused summary from showing old sizes.
        summary.totalDiskSpace.reset();
        summary.freeDiskSpace.reset();
    }
}

} // namespace ZORBEL
