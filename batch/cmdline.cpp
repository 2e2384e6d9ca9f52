// Command-line syntax shared by the program's arguments and the main dialog's
// file field: options go into Options, specifications into FileSpecList.
#include "batch/search.h"

#include <cstring>
#include <unistd.h>

int32_t InvalidParamCount;

int16_t SplitArguments(char *text, int32_t *count, char ***vector)
{
    // The vector always keeps one null slot behind the last argument and
    // grows by 4 pointers when an append fills it.
    int32_t n = 0;
    char **v = static_cast<char **>(AllocZeroed(4 * sizeof(char *)));
    unsigned char *r = reinterpret_cast<unsigned char *>(text);
    for (;;) {
        while (*r != '\0' && *r <= 32)
            r++;
        if (*r == '\0')
            break;
        unsigned char *start = r, *w = r;
        unsigned char quote = 0;
        bool atEnd = false;
        for (;;) {
            unsigned char c = *r;
            if (c == '\0') {
                atEnd = true;
                break;
            }
            if (quote) {
                if (c == quote) {
                    if (r[1] == quote) {
                        *w++ = c;
                        r += 2;
                    } else {
                        quote = 0;
                        r++;
                    }
                    continue;
                }
            } else if (c <= 32) {
                break;
            } else if (c == '"' || c == '`') {
                quote = c;
                r++;
                continue;
            }
            *w++ = c;
            r++;
        }
        // Write the NUL only now: w never passes r, and r still shows the
        // byte that ended the argument.
        *w = '\0';
        char *arg = reinterpret_cast<char *>(start);
        v[n++] = arg;
        if (static_cast<size_t>(n) + 1 > BlockCapacity(v) / sizeof(char *))
            v = static_cast<char **>(ReallocZeroed(v, BlockCapacity(v) + 4 * sizeof(char *)));
        if (arg[0] != '-' || arg[1] == '\0')
            FileSpecGiven = 1;
        if (atEnd)
            break;
        r++;
    }
    *count = n;
    *vector = v;
    return 0;
}

int16_t ReadNumber16(const char *s)
{
    while (*s == ' ' || *s == '\t')
        s++;
    bool negative = *s == '-';
    if (*s == '-' || *s == '+')
        s++;
    uint16_t v = 0;
    while (*s >= '0' && *s <= '9')
        v = static_cast<uint16_t>(v * 10u + static_cast<unsigned>(*s++ - '0'));
    if (negative)
        v = static_cast<uint16_t>(0u - v);
    return static_cast<int16_t>(v);
}

static void AppendLevelEntry(int16_t level)
{
    char *e = static_cast<char *>(AllocZeroed(3));
    e[0] = 's';
    e[1] = static_cast<char>(level);
    Options.SearchDirMax = level;
    AppendFileSpec(e);
}

// Applies one option, already in lower case. Returns 0, or -1 when the form
// is not one the option table accepts (nothing is changed then).
static const long MaxThreads = 256;

static int ApplyOption(const char *arg)
{
    const char *rest = arg + 2; // behind the letter
    switch (arg[1]) {
    case 'a':
        Options.Ack = 1;
        return 0;
    case 'b':
        if (rest[0] == 'n') {
            Options.Backup = 0;
            return 0;
        }
        if (rest[0] == ':' && std::strlen(rest + 1) <= 3) {
            Options.BackupExt[0] = '.';
            std::strcpy(Options.BackupExt + 1, rest + 1);
            return 0;
        }
        return -1;
    case 'c':
        if (rest[0] == 'n') {
            Options.CommentIndent = 0;
            return 0;
        }
        if (rest[0] == 'i' && rest[1] == ':') {
            Options.CommentContIndent = ReadNumber16(rest + 2);
            return 0;
        }
        return -1;
    case 'h':
        return std::strncmp(arg + 1, "help", 4) == 0 ? 0 : -1;
    case '?':
        return 0;
    case 'i':
        if (rest[0] == ':') {
            int16_t n = ReadNumber16(rest + 1);
            Options.IndentStep = n <= 0 ? 1 : n;
            return 0;
        }
        return -1;
    case 'j': // threads: -j for every online processor, -j:N for N
        if (rest[0] == '\0') {
            long n = sysconf(_SC_NPROCESSORS_ONLN);
            ThreadCount = static_cast<int16_t>(n < 1 ? 1 : n > MaxThreads ? MaxThreads : n);
            return 0;
        }
        if (rest[0] == ':') {
            int16_t n = ReadNumber16(rest + 1);
            if (n < 1 || n > MaxThreads)
                return -1;
            ThreadCount = n;
            return 0;
        }
        return -1;
    case 'l': // layout rules beyond the plain nesting
        if (rest[0] == ':')
            return ParseLayout(rest + 1, &Options.Layout);
        return -1;
    case 'n':
        return std::strncmp(arg + 1, "nologo", 6) == 0 ? 0 : -1;
    case 's':
        if (rest[0] != ':') {
            AppendLevelEntry(99);
            return 0;
        } else {
            int16_t n = ReadNumber16(rest + 1);
            if (n < 0 || n > 99)
                return -1;
            AppendLevelEntry(n);
            return 0;
        }
    case 't':
        if (rest[0] == 'n') {
            Options.UseTabs = 0;
            return 0;
        }
        if (rest[0] == ':') {
            int16_t n = ReadNumber16(rest + 1);
            if (n <= 0) {
                Options.TabStep = 8;
                Options.UseTabs = 0;
            } else {
                Options.TabStep = n > 8 ? 8 : n;
            }
            return 0;
        }
        return -1;
    default:
        return -1;
    }
}

// Stores one file specification as an 'i' entry. Returns 0, or -1 when it
// is not valid (reported with A10).
static int AddSpecification(const char *arg)
{
    int16_t flags = 0;
    // "-" alone names standard input; the run driver takes it from there.
    if (std::strcmp(arg, "-") != 0) {
        flags = ParseFileSpec(arg, nullptr, nullptr, nullptr, nullptr);
        if (flags < 0 || !(flags & SpecHasName)) {
            ReportMessage(MessageTableA[MessageInvalidFilename], arg);
            return -1;
        }
    }
    size_t len = std::strlen(arg);
    char *e = static_cast<char *>(AllocZeroed(len + 3));
    e[0] = 'i';
    e[1] = static_cast<char>(flags);
    std::memcpy(e + 2, arg, len + 1);
    AppendFileSpec(e);
    return 0;
}

// The run modes beyond the design's options; they keep their GNU spelling
// and case. Any other argument beginning with "--" names a file, as before.
struct LongOption {
    const char *Name;
    uint8_t *Flag;
    uint8_t Value;
};
static const LongOption LongOptions[] = {
    {"--check", &CheckMode, CheckChanges},
    {"--diff", &CheckMode, CheckDiff},
    {"--skip-unchanged", &SkipUnchanged, 1},
};

static bool ApplyLongOption(const char *arg)
{
    for (const LongOption &o : LongOptions) {
        if (std::strcmp(arg, o.Name) == 0) {
            // --check after --diff (or before it) keeps the diff.
            if (*o.Flag < o.Value)
                *o.Flag = o.Value;
            return true;
        }
    }
    return false;
}

int16_t ParseCommandLine(int32_t count, char **vector)
{
    InvalidParamCount = 0;
    CheckMode = CheckOff;
    SkipUnchanged = 0;
    ThreadCount = 1;
    for (int32_t i = 1; i < count; i++) {
        char *arg = vector[i];
        if (arg[0] == '-' && arg[1] == '-' && ApplyLongOption(arg))
            continue;
        if (arg[0] == '-' && arg[1] != '-' && arg[1] != '\0') {
            for (char *p = arg; *p; p++)
                if (*p >= 'A' && *p <= 'Z')
                    *p = static_cast<char>(*p - 'A' + 'a');
            if (ApplyOption(arg) < 0) {
                ReportMessage(MessageTableA[MessageInvalidParameter], arg);
                InvalidParamCount++;
            }
        } else if (AddSpecification(arg) < 0) {
            InvalidParamCount++;
        }
    }
    return InvalidParamCount != 0 ? -1 : 0;
}
