#pragma once

#include "core/NonCopyable.h"
#include "core/String.h"
#include "core/TArray.h"
#include "core/THashTable.h"
#include "core/Types.h"

#include <utility>

namespace ZORBEL
{
// Parses command-line arguments against a table of option descriptions. Each option found is
// recorded (every occurrence, most recent first); options not given are recorded once with their
// defaults. Errors stop the parse and leave a numbered code and a message behind.
class CommandLine : public NonCopyable
{
public:
    enum EArgumentType : u32
    {
        ARG_ILLEGAL = 0,
        ARG_STRING = 1,
        ARG_NUMBER = 2,
        ARG_BOOL = 3,
    };

    enum EError : u32
    {
        ERROR_NONE = 0,
        ERROR_REQUIRED_MISSING = 1,
        ERROR_INVALID_ARGUMENT = 2,
        ERROR_TOO_FEW_ARGUMENTS = 3,
    };

    static constexpr u32 MAX_STRING_LENGTH = 256;
    static constexpr u32 MAX_ARGUMENTS = 4;
    static constexpr u32 MAX_ERROR_LENGTH = 255;

    struct argument_t
    {
        u32 type = ARG_ILLEGAL;
        union
        {
            char string[MAX_STRING_LENGTH + 1];
            f32 number;
            bool boolean;
        };

        argument_t() { string[0] = '\0'; }
    };

    struct arglist_t
    {
        argument_t args[MAX_ARGUMENTS];
        u32 count = 0;

        arglist_t() = default;
        explicit arglist_t(const argument_t& a0);
        arglist_t(const argument_t& a0, const argument_t& a1);
        arglist_t(const argument_t& a0, const argument_t& a1, const argument_t& a2);
        arglist_t(const argument_t& a0, const argument_t& a1, const argument_t& a2, const argument_t& a3);

        // Asserts (and answers the first slot) for an index at or beyond count.
        argument_t& operator[](u32 index);
        const argument_t& operator[](u32 index) const;
    };

    struct option_t
    {
        const char* name = nullptr;      // matched without the leading "-"
        const char* shortName = nullptr; // may be null
        arglist_t args;                  // defaults on input, parsed values on output
        const char* description = nullptr;
        bool required = false;
        bool present = false;
        bool changed = false;
    };

    // Table building.
    static option_t null();
    static option_t optional(const char* name, const char* shortName, const arglist_t& args,
                             const char* description);
    static option_t required(const char* name, const char* shortName, const arglist_t& args,
                             const char* description);
    // A string argument holding the value's text, cut to MAX_STRING_LENGTH characters.
    static argument_t setValue(const String& value);
    static argument_t setValue(const char* value);
    static argument_t setValue(f32 value);
    static argument_t setValue(bool value);

    // Names of the argument types as the error messages spell them.
    static const char* typeName(u32 type);

    CommandLine();

    // Splits the string into arguments (double quotes group blanks) and parses them. False for a
    // null table or string; true, with nothing recorded, for an empty string.
    bool parse(option_t* options, const char* commandLine);
    bool parse(option_t* options, const char** argv, int argc);

    bool isPresent(const char* name) const;
    // Occurrences recorded under the name or short name (1 for an option not given, 0 for a name
    // that is not in the table).
    u32 getOptionCnt(const char* name) const;
    // Index 0 is the last occurrence on the command line.
    option_t* getOption(const char* name, int index) const;
    argument_t* getArgument(const char* name, int index, int argument) const;
    // The argument's text; "" when it is missing or no string.
    const char* getString(const char* name, int index, int argument) const;

    // Records two heap copies of the option: one under its name and one under its short name.
    void addOption(const option_t& option);

    u32 getNumOptions() const { return m_numOptions; }
    u32 getErrorCode() const { return m_errorCode; }
    const char* getErrorMessage() const { return m_errorMessage; }
    const String& getUsage() const { return m_usage; }

    // Splits a command-line string in place (the buffer is modified) into pointers into it.
    static void split(char* buffer, TArray<const char*>& argv);

private:
    // The records kept under one name or short name, most recent first. It owns them, each on the
    // heap of its own so that the pointers getOption hands out stay valid while more are recorded.
    // The hash table stores lists by value, so copies are deep.
    class OptionList
    {
    public:
        OptionList() = default;
        OptionList(const OptionList& other) { copyFrom(other); }
        OptionList(OptionList&& other) noexcept : m_records(std::move(other.m_records)) {}
        OptionList& operator=(const OptionList& other);
        OptionList& operator=(OptionList&& other) noexcept;
        ~OptionList() { clear(); }

        // False, with the list unchanged, when memory runs out.
        bool pushFront(const option_t& option);
        u32 count() const { return m_records.count(); }
        // Null for an index at or beyond count.
        option_t* at(u32 index) const { return index < m_records.count() ? m_records[index] : nullptr; }

    private:
        void clear();
        void copyFrom(const OptionList& other);

        TArray<option_t*> m_records;
    };

    void record(u32 hash, const option_t& option);
    const OptionList* findList(const char* name) const;
    ZORBEL_PRINTF_FORMAT(3, 4) void setError(u32 code, const char* fmt, ...);
    // Parses the arguments of the option found at argv[index] into option.
    bool parseArguments(option_t& option, const char** argv, int argc, int index);

    u32 m_numOptions = 0;
    u32 m_errorCode = ERROR_NONE;
    char m_errorMessage[MAX_ERROR_LENGTH + 1];
    THashTable<OptionList> m_options;
    String m_usage;
};
} // namespace ZORBEL
