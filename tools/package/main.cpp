// zorbel_package: makes the signing key, signed story packages and the catalogue the catalogue
// server lists, and checks packages as an install would.

#include "core/String.h"
#include "core/Uri.h"
#include "libcontent/ArchiveSignature.h"
#include "packaging/Catalogue.h"
#include "packaging/Packager.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

namespace
{
// Printed for a bad verify invocation and for a missing or unknown command; for --help or -h it
// goes to stdout with exit 0.
constexpr const char* USAGE =
    "usage:\n"
    "  zorbel_package keygen --key KEY.pem --cert CERT.der [--subject TEXT] [--days N]\n"
    "  zorbel_package pack --story DIR --name NAME --id N --version V --key KEY.pem --cert CERT.der\n"
    "                      [--common DIR] [--password-file F] --out FILE.zip\n"
    "  zorbel_package verify --cert CERT.der [--password-file F] [--id N --version V] FILE.zip\n"
    "  zorbel_package catalogue --source FILE.json --key KEY.pem --cert CERT.der [--stories DIR]\n"
    "                           [--password-file F] --out DIR\n";

// "--name value" pairs and at most one plain argument; false on an unknown or valueless option.
bool parseOptions(int argc, char** argv, const std::map<std::string, bool>& known,
                  std::map<std::string, std::string>& options, std::string& plain)
{
    // Starts at 2 because argv[1] is the command; a repeated option keeps its last value.
    for (int i = 2; i < argc; ++i)
    {
        const std::string argument = argv[i];
        // Anything not starting with "--" is the plain argument, and a second one fails the parse.
        if (argument.rfind("--", 0) != 0)
        {
            if (!plain.empty())
                return false;
            plain = argument;
            continue;
        }
        // The value is always the next argument, even when it starts with "--", so "--key --cert"
        // stores "--cert" as the key path.
        if (known.find(argument) == known.end() || i + 1 >= argc)
        {
            std::fprintf(stderr, "zorbel_package: unknown option or missing value: %s\n", argument.c_str());
            return false;
        }
        options[argument] = argv[++i];
    }
    // Required options are checked only after every argument is read, in the map's sorted order,
    // so the first missing name reported is the alphabetically first.
    for (const auto& [name, required] : known)
    {
        if (required && options.find(name) == options.end())
        {
            std::fprintf(stderr, "zorbel_package: %s is required\n", name.c_str());
            return false;
        }
    }
    return true;
}

// Base 10 only: trailing text such as "12a" or an out-of-range value fails, and an empty string is
// refused before strtoll runs.
bool parseNumber(const std::string& text, long long& value)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    // errno is cleared first so that a stale error from an earlier call can't fail a good number.
    errno = 0;
    value = std::strtoll(text.c_str(), &end, 10);
    return errno == 0 && end && *end == '\0';
}

// Without --password-file the password is left as given and the call succeeds; only an unreadable
// file fails.
bool readPassword(const std::map<std::string, std::string>& options, std::string& password)
{
    const auto found = options.find("--password-file");
    if (found == options.end())
        return true;
    ZORBEL::ArchivePasswordSource source;
    source.file = found->second.c_str();
    ZORBEL::String text;
    if (!ZORBEL::loadArchivePassword(source, text))
    {
        std::fprintf(stderr, "zorbel_package: cannot read the password file %s\n", found->second.c_str());
        return false;
    }
    password = text.c_str();
    return true;
}

// Returns 2 for bad arguments and 1 when key generation fails; a plain argument is refused.
int keygen(int argc, char** argv)
{
    std::map<std::string, std::string> options;
    std::string plain;
    if (!parseOptions(argc, argv,
                      {{"--key", true}, {"--cert", true}, {"--subject", false}, {"--days", false}}, options,
                      plain) ||
        !plain.empty())
        return 2;
    // Ten years by default; the 36500 cap keeps the value well inside int for the cast below.
    long long days = 3650;
    if (options.count("--days") && (!parseNumber(options["--days"], days) || days <= 0 || days > 36500))
    {
        std::fprintf(stderr, "zorbel_package: --days must be 1 to 36500\n");
        return 2;
    }
    const std::string subject = options.count("--subject") ? options["--subject"] : "Zorbel package signer";
    std::string error;
    if (!ZORBEL::packaging::generateSigner(options["--key"], options["--cert"], subject,
                                           static_cast<int>(days), error))
    {
        std::fprintf(stderr, "zorbel_package: %s\n", error.c_str());
        return 1;
    }
    return 0;
}

// Packs one story. Every option but --common and --password-file is required, and a failure to
// load the signer or to pack is printed as one message with exit 1.
int packCommand(int argc, char** argv)
{
    std::map<std::string, std::string> options;
    std::string plain;
    if (!parseOptions(argc, argv,
                      {{"--story", true},
                       {"--name", true},
                       {"--id", true},
                       {"--version", true},
                       {"--key", true},
                       {"--cert", true},
                       {"--common", false},
                       {"--password-file", false},
                       {"--out", true}},
                      options, plain) ||
        !plain.empty())
        return 2;
    ZORBEL::packaging::PackOptions pack;
    long long id = 0;
    // Only the sign is checked; the number is stored in pack.showId as given.
    if (!parseNumber(options["--id"], id) || id < 0)
    {
        std::fprintf(stderr, "zorbel_package: --id must be a number of at least 0\n");
        return 2;
    }
    pack.showId = id;
    pack.storyDirectory = options["--story"];
    pack.commonDirectory = options.count("--common") ? options["--common"] : "";
    pack.name = options["--name"];
    pack.version = options["--version"];
    // readPassword prints its own message, so only the exit code is set here.
    if (!readPassword(options, pack.password))
        return 1;
    ZORBEL::packaging::Signer signer;
    std::string error;
    if (!ZORBEL::packaging::loadSigner(options["--key"], options["--cert"], signer, error) ||
        !ZORBEL::packaging::pack(pack, signer, options["--out"], error))
    {
        std::fprintf(stderr, "zorbel_package: %s\n", error.c_str());
        return 1;
    }
    return 0;
}

// Prints "accepted" with exit 0, or the rejection reason with exit 1; argument errors print the
// usage with exit 2.
int verifyCommand(int argc, char** argv)
{
    std::map<std::string, std::string> options;
    std::string archive;
    // The archive is the one plain argument, and --id and --version must come together or not at
    // all.
    if (!parseOptions(argc, argv,
                      {{"--cert", true}, {"--password-file", false}, {"--id", false}, {"--version", false}},
                      options, archive) ||
        archive.empty() || options.count("--id") != options.count("--version"))
    {
        std::fputs(USAGE, stderr);
        return 2;
    }
    std::string password;
    if (!readPassword(options, password))
        return 1;
    ZORBEL::PackageExpectation expected;
    // An expectation is passed only when both are given; unlike pack, a negative id is accepted
    // here.
    const bool expecting = options.count("--id") > 0;
    if (expecting)
    {
        long long id = 0;
        if (!parseNumber(options["--id"], id))
        {
            std::fprintf(stderr, "zorbel_package: --id must be a number\n");
            return 2;
        }
        expected.showId = id;
        expected.version = options["--version"].c_str();
    }
    // The certificate is handed over as a file: URI built from its path.
    const std::string uri = "file:" + options["--cert"];
    ZORBEL::String reason;
    if (ZORBEL::verifyArchive(ZORBEL::Uri(uri.c_str()), ZORBEL::String(password.c_str()),
                              ZORBEL::String(archive.c_str()), expecting ? &expected : nullptr, &reason))
    {
        std::puts("accepted");
        return 0;
    }
    // The reason goes to stdout like the acceptance, so callers read the verdict from one stream.
    std::printf("%s\n", reason.c_str());
    return 1;
}
// Builds the catalogue directory; an absent --stories stays empty, and writeCatalogue then uses
// the source file's directory.
int catalogueCommand(int argc, char** argv)
{
    std::map<std::string, std::string> options;
    std::string plain;
    if (!parseOptions(argc, argv,
                      {{"--source", true},
                       {"--key", true},
                       {"--cert", true},
                       {"--stories", false},
                       {"--password-file", false},
                       {"--out", true}},
                      options, plain) ||
        !plain.empty())
        return 2;
    ZORBEL::packaging::CatalogueOptions catalogue;
    catalogue.source = options["--source"];
    catalogue.storiesDirectory = options.count("--stories") ? options["--stories"] : "";
    catalogue.output = options["--out"];
    if (!readPassword(options, catalogue.password))
        return 1;
    ZORBEL::packaging::Signer signer;
    std::string error;
    if (!ZORBEL::packaging::loadSigner(options["--key"], options["--cert"], signer, error) ||
        !ZORBEL::packaging::writeCatalogue(catalogue, signer, error))
    {
        std::fprintf(stderr, "zorbel_package: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
} // namespace

// Dispatches on argv[1] and returns each command's exit code unchanged.
int main(int argc, char** argv)
{
    // Timestamps in archives are local times: one zone everywhere keeps packages reproducible.
    setenv("TZ", "UTC", 1);
    tzset();
    // No command at all becomes an empty string and falls through to the usage on stderr with exit
    // 2.
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "keygen")
        return keygen(argc, argv);
    if (command == "pack")
        return packCommand(argc, argv);
    if (command == "verify")
        return verifyCommand(argc, argv);
    if (command == "catalogue")
        return catalogueCommand(argc, argv);
    // Help goes to stdout and succeeds, while any other unknown word is an error.
    std::fputs(USAGE, command == "--help" || command == "-h" ? stdout : stderr);
    return command == "--help" || command == "-h" ? 0 : 2;
}
