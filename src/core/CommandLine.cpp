/*
 * Parses a command line against a caller's table of options, which ends at the first entry with a
 * null name. The text is copied and split into words in place. Each table option is then searched
 * for among all the words. Every occurrence converts its following words into the entry's argument
 * slots, and a copy of the entry is pushed onto a per-name list in a hash table keyed by name and
 * by short name. Options that never appear get one record marked not present. A missing required
 * option or a bad argument stops the parse with an error code and message. Lookups read the
 * records newest first.
 */
#include "core/CommandLine.h"

#include "core/Log.h"

#include <strings.h>

#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

namespace ZORBEL
{
namespace
{
// A null text reads as empty. Longer text is cut to MAX_STRING_LENGTH characters, and the
// terminator is written at that index because strncpy writes none when it fills the limit.
void copyText(char* out, const char* text)
{
    if (!text)
        text = "";
    std::strncpy(out, text, CommandLine::MAX_STRING_LENGTH);
    out[CommandLine::MAX_STRING_LENGTH] = '\0';
}

// Only space and tab separate words; a newline stays inside a word.
bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}
} // namespace

CommandLine::arglist_t::arglist_t(const argument_t& a0) : count(1)
{
    args[0] = a0;
}

CommandLine::arglist_t::arglist_t(const argument_t& a0, const argument_t& a1) : count(2)
{
    args[0] = a0;
    args[1] = a1;
}

CommandLine::arglist_t::arglist_t(const argument_t& a0, const argument_t& a1, const argument_t& a2) : count(3)
{
    args[0] = a0;
    args[1] = a1;
    args[2] = a2;
}

CommandLine::arglist_t::arglist_t(const argument_t& a0, const argument_t& a1, const argument_t& a2,
                                  const argument_t& a3)
    : count(4)
{
    args[0] = a0;
    args[1] = a1;
    args[2] = a2;
    args[3] = a3;
}

// After the assertion, an index of MAX_ARGUMENTS or more falls back to args[0] instead of reading
// past the array.
CommandLine::argument_t& CommandLine::arglist_t::operator[](u32 index)
{
    ZORBEL_ASSERT(index < count, "argument %u of %u", index, count);
    return args[index < MAX_ARGUMENTS ? index : 0];
}

const CommandLine::argument_t& CommandLine::arglist_t::operator[](u32 index) const
{
    ZORBEL_ASSERT(index < count, "argument %u of %u", index, count);
    return args[index < MAX_ARGUMENTS ? index : 0];
}

CommandLine::option_t CommandLine::null()
{
    return option_t();
}

CommandLine::option_t CommandLine::optional(const char* name, const char* shortName, const arglist_t& args,
                                            const char* description)
{
    option_t option;
    option.name = name;
    option.shortName = shortName;
    option.args = args;
    option.description = description;
    return option;
}

CommandLine::option_t CommandLine::required(const char* name, const char* shortName, const arglist_t& args,
                                            const char* description)
{
    option_t option = optional(name, shortName, args, description);
    // parse fails with ERROR_REQUIRED_MISSING when no occurrence of such an option is found.
    option.required = true;
    return option;
}

CommandLine::argument_t CommandLine::setValue(const String& value)
{
    return setValue(value.c_str());
}

// The stored text is the default that parseArguments later compares with and replaces.
CommandLine::argument_t CommandLine::setValue(const char* value)
{
    argument_t argument;
    argument.type = ARG_STRING;
    copyText(argument.string, value);
    return argument;
}

CommandLine::argument_t CommandLine::setValue(f32 value)
{
    argument_t argument;
    argument.type = ARG_NUMBER;
    argument.number = value;
    return argument;
}

CommandLine::argument_t CommandLine::setValue(bool value)
{
    argument_t argument;
    argument.type = ARG_BOOL;
    argument.boolean = value;
    return argument;
}

const char* CommandLine::typeName(u32 type)
{
    switch (type)
    {
    case ARG_STRING:
        return "string";
    case ARG_NUMBER:
        return "number";
    case ARG_BOOL:
        return "Bool";
    default:
        return "illegal";
    }
}

// Our own records are freed first. copyFrom stops at the first allocation failure, so a short copy
// holds only the oldest records.
CommandLine::OptionList& CommandLine::OptionList::operator=(const OptionList& other)
{
    if (this != &other)
    {
        clear();
        copyFrom(other);
    }
    return *this;
}

CommandLine::OptionList& CommandLine::OptionList::operator=(OptionList&& other) noexcept
{
    if (this != &other)
    {
        clear();
        m_records = std::move(other.m_records);
    }
    return *this;
}

bool CommandLine::OptionList::pushFront(const option_t& option)
{
    std::unique_ptr<option_t> copy(new (std::nothrow) option_t(option));
    if (!copy)
        return false;
    const u32 before = m_records.count();
    m_records.insertBefore(copy.get(), 0);
    // The array does not grow when memory runs out; the copy is then still ours to free.
    if (m_records.count() == before)
        return false;
    copy.release();
    return true;
}

// Deletes every record, then frees the array itself.
void CommandLine::OptionList::clear()
{
    for (option_t* option : m_records)
        delete option;
    m_records.deallocate();
}

void CommandLine::OptionList::copyFrom(const OptionList& other)
{
    // Oldest first, so that each push in front keeps the order.
    for (u32 i = other.m_records.count(); i > 0; --i)
    {
        if (!pushFront(*other.m_records[i - 1]))
            return;
    }
}

CommandLine::CommandLine() : m_options(THashTable<OptionList>::DEFAULT_BUCKETS)
{
    m_errorMessage[0] = '\0';
}

// Example: -cap "GRAPHICS_VENDOR=a b" -x gives the three words -cap, GRAPHICS_VENDOR=a b and -x.
// Each entry in argv points into buffer, so buffer must outlive argv.
void CommandLine::split(char* buffer, TArray<const char*>& argv)
{
    if (!buffer)
        return;
    char* p = buffer;
    for (;;)
    {
        while (isBlank(*p))
            ++p;
        if (*p == '\0')
            return;

        // The argument is compacted in place: quotes are dropped, so out never passes p.
        const char* start = p;
        char* out = p;
        bool quoted = false;
        for (;;)
        {
            const char c = *p;
            if (c == '\0')
            {
                *out = '\0';
                break;
            }
            // The backslash is kept, so \" stays as those two characters in the word.
            if (c == '\\' && p[1] == '"')
            {
                // An escaped quote neither toggles quoting nor ends the argument.
                *out++ = *p++;
                *out++ = *p++;
                continue;
            }
            // A quote may open in the middle of a word: x"a b"y gives the word xa b, and the y
            // after the closing quote is dropped. An unclosed quote runs to the end of the text.
            if (c == '"')
            {
                ++p;
                if (!quoted)
                {
                    quoted = true;
                    continue;
                }
                // The closing quote ends the argument; what follows it up to a blank is dropped.
                *out = '\0';
                while (*p != '\0' && !isBlank(*p))
                    ++p;
                break;
            }
            if (!quoted && isBlank(c))
            {
                *out = '\0';
                ++p;
                break;
            }
            *out++ = *p++;
        }
        argv.pushBack(start);
    }
}

bool CommandLine::parse(option_t* options, const char* commandLine)
{
    if (!options || !commandLine)
        return false;
    // Empty text succeeds without rebuilding the usage text or adding records, so every option
    // then reads as not present.
    if (commandLine[0] == '\0')
    {
        m_errorCode = ERROR_NONE;
        m_errorMessage[0] = '\0';
        return true;
    }

    const size_t length = std::strlen(commandLine);
    // split() cuts the text in place, so it works on a copy that lives through the parse.
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[length + 1]);
    if (!buffer)
        return false;
    std::memcpy(buffer.get(), commandLine, length + 1);

    TArray<const char*> argv;
    split(buffer.get(), argv);
    // Argument values are copied into the records by copyText, so nothing points into buffer after
    // it is freed on return.
    return parse(options, argv.data(), static_cast<int>(argv.count()));
}

bool CommandLine::parse(option_t* options, const char** argv, int argc)
{
    if (!options)
        return false;
    if (!argv || argc < 0)
        argc = 0;

    // The usage text gets one tab-indented line per table option, in table order.
    m_usage.clear();
    for (const option_t* option = options; option->name; ++option)
    {
        m_usage.append("\t");
        m_usage.append(option->description ? option->description : "");
        m_usage.append("\n");
    }

    m_errorCode = ERROR_NONE;
    m_errorMessage[0] = '\0';
    // With no words at all there are no records, and even required options do not fail.
    if (argc == 0)
        return true;

    // Options are handled in table order. When a later option fails, the records of earlier ones
    // are already stored. Words that match no option are ignored.
    for (option_t* option = options; option->name; ++option)
    {
        bool found = false;
        for (int i = 0; i < argc; ++i)
        {
            const char* arg = argv[i];
            // A lone "-" and words that do not start with '-' are skipped.
            if (!arg || arg[0] != '-' || arg[1] == '\0')
                continue;
            const char* key = arg + 1;
            // Matching ignores case: "-CAP" matches "cap".
            if (strcasecmp(key, option->name) != 0 &&
                !(option->shortName && strcasecmp(key, option->shortName) == 0))
                continue;

            // parseArguments writes the values into the table entry itself, so the copy below
            // carries this occurrence's values, and the next occurrence is compared against them.
            if (!parseArguments(*option, argv, argc, i))
                return false;
            option_t copy = *option;
            copy.present = true;
            copy.changed = true;
            addOption(copy);
            ++m_numOptions;
            found = true;
            // The option's own arguments are values, never options of their own.
            i += static_cast<int>(option->args.count);
        }

        if (!found)
        {
            if (option->required)
            {
                setError(ERROR_REQUIRED_MISSING, "command-line error: option '%s' was not specified.\n",
                         option->name);
                return false;
            }
            // This placeholder is why lookups on an absent option find one record instead of none.
            option_t copy = *option;
            copy.present = false;
            addOption(copy);
        }
    }
    return true;
}

bool CommandLine::parseArguments(option_t& option, const char** argv, int argc, int index)
{
    // Count is clamped to MAX_ARGUMENTS. The bounds check needs index + count <= argc - 1: with
    // argv {"-cap"}, index 0 and count 1 give 1 >= 1, so the option fails with too few arguments.
    const u32 count = option.args.count <= MAX_ARGUMENTS ? option.args.count : MAX_ARGUMENTS;
    if (static_cast<i64>(index) + count >= argc)
    {
        setError(ERROR_TOO_FEW_ARGUMENTS,
                 "command-line error: option '%s' - too few arguments, expected %d.\n", option.name,
                 static_cast<int>(count));
        return false;
    }

    bool changed = false;
    for (u32 k = 0; k < count; ++k)
    {
        const char* text = argv[index + 1 + static_cast<int>(k)];
        if (!text)
            text = "";
        argument_t& argument = option.args.args[k];
        switch (argument.type)
        {
        case ARG_NUMBER:
        {
            char* end = nullptr;
            errno = 0;
            const double value = std::strtod(text, &end);
            // Nothing converted, text left over, or beyond what an f32 holds.
            const bool outOfRange = std::isfinite(value) && std::fabs(value) > FLT_MAX;
            if (end == text || *end != '\0' || outOfRange)
            {
                setError(ERROR_INVALID_ARGUMENT,
                         "command-line error: option '%s' - invalid argument (#%d), expected %s.\n",
                         option.name, static_cast<int>(k + 1), typeName(ARG_NUMBER));
                return false;
            }
            const f32 number = static_cast<f32>(value);
            // The comparison is against the value this slot held before: the table default, or the
            // previous occurrence.
            if (number != argument.number)
                changed = true;
            argument.number = number;
            break;
        }
        case ARG_STRING:
            // The comparison ignores case, so replacing "abc" with "ABC" does not count as a
            // change.
            if (strcasecmp(argument.string, text) != 0)
                changed = true;
            copyText(argument.string, text);
            break;
        case ARG_BOOL:
        {
            bool value;
            // "on" and "true" give true and "off" gives false. Any other text goes through strtol:
            // "2" gives true, while "false" and "no" read as 0 and give false. "-1" is an error.
            if (strcasecmp(text, "on") == 0 || strcasecmp(text, "true") == 0)
            {
                value = true;
            }
            else if (strcasecmp(text, "off") == 0)
            {
                value = false;
            }
            else
            {
                const long number = std::strtol(text, nullptr, 10);
                if (number < 0)
                {
                    setError(ERROR_INVALID_ARGUMENT,
                             "command-line error: option '%s' - invalid argument (#%d), expected %s.\n",
                             option.name, static_cast<int>(k + 1), typeName(ARG_BOOL));
                    return false;
                }
                value = number >= 1;
            }
            if (value != argument.boolean)
                changed = true;
            argument.boolean = value;
            break;
        }
        // An argument of any other type still uses up its word but changes nothing.
        default:
            break;
        }
    }
    option.changed = changed;
    return true;
}

void CommandLine::setError(u32 code, const char* fmt, ...)
{
    m_errorCode = code;
    va_list args;
    va_start(args, fmt);
    // A message longer than m_errorMessage is cut to fit, and the result is always terminated.
    std::vsnprintf(m_errorMessage, sizeof(m_errorMessage), fmt, args);
    va_end(args);
}

// The table takes a copy of the empty list, so the list is fetched again to get its stored
// address. When that still fails, the option is dropped.
void CommandLine::record(u32 hash, const option_t& option)
{
    OptionList* list = m_options.get(hash);
    if (!list)
    {
        m_options.insert(hash, OptionList());
        list = m_options.get(hash);
        if (!list)
            return;
    }
    list->pushFront(option);
}

// The same option is recorded under its name and under its short name, so a lookup by either one
// sees its own copy of every occurrence.
void CommandLine::addOption(const option_t& option)
{
    if (!option.name)
        return;
    record(hashstr(option.name), option);
    if (option.shortName)
        record(hashstr(option.shortName), option);
}

const CommandLine::OptionList* CommandLine::findList(const char* name) const
{
    return name ? m_options.get(hashstr(name)) : nullptr;
}

bool CommandLine::isPresent(const char* name) const
{
    // Record 0 is the newest. For an option that never appeared it is the placeholder, which is
    // not present.
    const option_t* option = getOption(name, 0);
    return option && option->present;
}

// The placeholder counts too, so an option that never appeared reports 1, and a parsed table
// option never reports 0.
u32 CommandLine::getOptionCnt(const char* name) const
{
    const OptionList* list = findList(name);
    return list ? list->count() : 0;
}

CommandLine::option_t* CommandLine::getOption(const char* name, int index) const
{
    const OptionList* list = findList(name);
    if (!list || index < 0)
        return nullptr;
    return list->at(static_cast<u32>(index));
}

CommandLine::argument_t* CommandLine::getArgument(const char* name, int index, int argument) const
{
    option_t* option = getOption(name, index);
    ZORBEL_ASSERT(option != nullptr, "no option '%s' #%d", name ? name : "", index);
    if (!option)
        return nullptr;
    // The index must be below both the option's own count and the array size.
    const bool inRange = argument >= 0 && static_cast<u32>(argument) < option->args.count &&
                         static_cast<u32>(argument) < MAX_ARGUMENTS;
    ZORBEL_ASSERT(inRange, "option '%s' has %u arguments, asked for #%d", name, option->args.count, argument);
    if (!inRange)
        return nullptr;
    return &option->args.args[argument];
}

const char* CommandLine::getString(const char* name, int index, int argument) const
{
    const argument_t* arg = getArgument(name, index, argument);
    // Callers get "" for a missing option, an argument index out of range or a non-string
    // argument, so they need no null check.
    if (!arg || arg->type != ARG_STRING)
        return "";
    return arg->string;
}
} // namespace ZORBEL
