// The command-line parser over untrusted argument text and argument vectors, with option tables
// shaped like the engine's own switches and like a strict tool's, and the application's own scan
// of the story command line.

#include "FuzzSupport.h"

#include "application/Application.h"
#include "core/CommandLine.h"
#include "core/String.h"
#include "core/TArray.h"

#include <cstring>
#include <string>
#include <vector>

using namespace ZORBEL;
using CL = CommandLine;

namespace
{
// The engine's switches ("-res" takes two values, the on/off switches one, "-luaprofile" none)
// and the capability override, as one table.
struct EngineTable
{
    CL::option_t options[13] = {
        CL::optional("res", nullptr, CL::arglist_t(CL::setValue(768.0f), CL::setValue(1280.0f)),
                     "-res <width> <height>"),
        CL::optional("osd", nullptr, CL::arglist_t(CL::setValue(true)), "-osd <on|off>"),
        CL::optional("perf", nullptr, CL::arglist_t(CL::setValue(false)), "-perf <on|off>"),
        CL::optional("vsync", nullptr, CL::arglist_t(CL::setValue(true)), "-vsync <on|off>"),
        CL::optional("statlogger", nullptr, CL::arglist_t(CL::setValue(false)), "-statlogger <on|off>"),
        CL::optional("regressionteststats", nullptr, CL::arglist_t(CL::setValue(false)),
                     "-regressionteststats <on|off>"),
        CL::optional("luaprofile", nullptr, CL::arglist_t(), "-luaprofile"),
        CL::optional("display", nullptr, CL::arglist_t(CL::setValue("portrait")), "-display <orientation>"),
        CL::optional("storyConfig", nullptr, CL::arglist_t(CL::setValue("")), "-storyConfig <path>"),
        CL::optional("manifest", nullptr, CL::arglist_t(CL::setValue("")), "-manifest <url>"),
        CL::optional("cap", nullptr, CL::arglist_t(CL::setValue(String())),
                     "-cap <capability>: required capability for the platform"),
        CL::optional("package", "p", CL::arglist_t(CL::setValue("")), "-package|-p <name>"),
        CL::null(),
    };
};

// A required option, every argument type, the most arguments an option takes, and a short name
// that is also another option's name (both record under one hash).
struct StrictTable
{
    CL::option_t options[7] = {
        CL::required("input", "i", CL::arglist_t(CL::setValue("in.txt")), "-input|-i <file>"),
        CL::optional("n", nullptr, CL::arglist_t(CL::setValue(1.0f)), "-n <number>"),
        CL::optional(
            "quad", "q",
            CL::arglist_t(CL::setValue(0.0f), CL::setValue(false), CL::setValue("x"), CL::setValue(2.0f)),
            "-quad <number> <bool> <string> <number>"),
        CL::optional("verbose", "v", CL::arglist_t(CL::setValue(false)), "-verbose|-v <bool>"),
        CL::optional("v", nullptr, CL::arglist_t(CL::setValue("")), "-v <string>"),
        CL::optional("flag", "f", CL::arglist_t(), "-flag"),
        CL::null(),
    };
};

// Reads back everything recorded for every name and short name of the table.
void readBack(const CL& parser, const CL::option_t* options)
{
    FUZZ_CHECK(parser.getErrorCode() <= CL::ERROR_TOO_FEW_ARGUMENTS);
    FUZZ_CHECK(std::strlen(parser.getErrorMessage()) <= CL::MAX_ERROR_LENGTH);
    for (const CL::option_t* option = options; option->name; ++option)
    {
        for (const char* name : {option->name, option->shortName})
        {
            if (!name)
                continue;
            parser.isPresent(name);
            const u32 count = parser.getOptionCnt(name);
            for (u32 k = 0; k < count; ++k)
            {
                const CL::option_t* found = parser.getOption(name, static_cast<int>(k));
                FUZZ_CHECK(found != nullptr);
                FUZZ_CHECK(found->args.count <= CL::MAX_ARGUMENTS);
                for (u32 a = 0; a < found->args.count; ++a)
                {
                    const CL::argument_t* argument =
                        parser.getArgument(name, static_cast<int>(k), static_cast<int>(a));
                    FUZZ_CHECK(argument != nullptr);
                    if (argument->type == CL::ARG_STRING)
                        FUZZ_CHECK(std::strlen(argument->string) <= CL::MAX_STRING_LENGTH);
                    parser.getString(name, static_cast<int>(k), static_cast<int>(a));
                }
            }
            FUZZ_CHECK(parser.getOption(name, static_cast<int>(count)) == nullptr);
        }
    }
}

template <typename TTable> void parseText(const char* text)
{
    TTable table;
    CL parser;
    parser.parse(table.options, text);
    readBack(parser, table.options);
}

template <typename TTable> void parseVector(const std::vector<const char*>& argv)
{
    TTable table;
    CL parser;
    parser.parse(table.options, const_cast<const char**>(argv.data()), static_cast<int>(argv.size()));
    readBack(parser, table.options);
}

// The application base is abstract; the story command line reaches it through this.
class FuzzApplication : public Application
{
public:
    bool onInitialize() override { return true; }
    void onPause() override {}
    void onResume() override {}
    void onTerminate() override {}
    void onRotation(EDeviceRotation) override {}
    void onUpdate() override {}
    void onRender() override {}
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    // As text the command line ends at the first NUL.
    const char* text = bytes.c_str();
    const size_t textLength = std::strlen(text);

    // The split works in place; every argument it gives points into the buffer.
    {
        std::string buffer(text);
        TArray<const char*> argv;
        CL::split(buffer.data(), argv);
        for (u32 i = 0; i < argv.count(); ++i)
        {
            FUZZ_CHECK(argv[i] >= buffer.data() && argv[i] <= buffer.data() + textLength);
            FUZZ_CHECK(argv[i] + std::strlen(argv[i]) <= buffer.data() + textLength);
        }
    }

    parseText<EngineTable>(text);
    parseText<StrictTable>(text);

    // As a vector the NULs separate the arguments, which may then hold blanks and quotes.
    std::vector<std::string> pieces;
    for (size_t start = 0; start <= size && pieces.size() < 64;)
    {
        const size_t end = bytes.find('\0', start);
        pieces.push_back(bytes.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    std::vector<const char*> argv;
    for (const std::string& piece : pieces)
        argv.push_back(piece.c_str());
    parseVector<EngineTable>(argv);
    parseVector<StrictTable>(argv);

    // The application's own scan, with the story player's split (blanks only, quotes dropped), and
    // with the vector's pieces as they are.
    {
        FuzzApplication application;
        const String line(text);
        String* split = nullptr;
        const u32 count = line.split(" ", &split);
        for (u32 i = 0; i < count; ++i)
            split[i].removeChar('"');
        application.onParseCommandLine(split, count);
        delete[] split;
        FUZZ_CHECK(application.m_args.count() == count);

        std::vector<String> strings;
        for (const std::string& piece : pieces)
            strings.emplace_back(piece.c_str());
        FuzzApplication other;
        other.onParseCommandLine(strings.data(), static_cast<u32>(strings.size()));
    }
    return 0;
}
