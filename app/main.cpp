// Program entry of tvw in the console: takes the shell's arguments, loads the
// settings, runs one batch and ends with a status a script can act on.
#include "app/app.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#ifndef TEVRA_VERSION
#define TEVRA_VERSION "0"
#endif

// Exit statuses of a run started from the command line.
enum {
    ExitDone = 0,      // every matching file updated, nothing found wrong
    ExitNothing = 1,   // no file found, or nothing to search
    ExitRejected = 2,  // arguments rejected
    ExitAttention = 4, // a file not updated, or findings reported
    ExitNoDescriptors = 125, // no /dev/null to stand in for a closed standard descriptor
};

static const char UsageText[] =
    "usage: tvw [options] filespec ...\n"
    "Re-indents C and C++ source files in place.\n"
    "\n"
    "filespec    a file name; * and ? match within the search (quote them: '*.c');\n"
    "            - formats standard input onto standard output\n"
    "\n"
    "options:\n"
    "  -a        ask before each file is replaced\n"
    "  -b:ext    backup extension, at most 3 characters (default bak)\n"
    "  -bn       keep no backup file\n"
    "  -cn       comments do not follow the code's indentation\n"
    "  -ci:N     extra columns for comment continuation lines\n"
    "  -i:N      columns per nesting level\n"
    "  -s        search subdirectories, 99 levels deep\n"
    "  -s:N      search N levels of subdirectories (0 to 99)\n"
    "  -t:N      tab stops every N columns (1 to 8; 0: no tabs)\n"
    "  -tn       indent with blanks only\n"
    "  -nologo   accepted, no effect\n"
    "  -help, -? show this text and go on\n"
    "  --help    show this text and end\n"
    "  --version show the version and end\n"
    "\n"
    "Settings are read from tevra.ini beside the program.\n"
    "exit status: 0 every file updated, 1 no file found or nothing to search,\n"
    "2 arguments rejected, 3 out of memory, 4 a file not updated or errors found\n";

static void WriteText(int fd, const char *text)
{
    size_t length = std::strlen(text);
    while (length > 0) {
        ssize_t n = write(fd, text, length);
        if (n <= 0)
            return;
        text += n;
        length -= static_cast<size_t>(n);
    }
}

// An option has '-' first and anything but '-' second; "-" alone, "--..."
// and every other argument name files.
static bool IsOption(const char *arg)
{
    return arg[0] == '-' && arg[1] != '-' && arg[1] != '\0';
}

// -help (and anything beginning so) and -?, letters in any case.
static bool AsksForUsage(const char *arg)
{
    if (!IsOption(arg))
        return false;
    if (arg[1] == '?')
        return true;
    static const char help[] = "help";
    for (int i = 0; help[i]; i++)
        if ((arg[1 + i] | 0x20) != help[i])
            return false;
    return true;
}

// The command line as the file field would hold it: arguments joined with
// blanks, an argument with a blank or a quote in double quotes, its own
// double quotes doubled, so that splitting the text gives them back.
static std::string JoinArguments(int count, char **args)
{
    std::string line;
    for (int i = 0; i < count; i++) {
        const char *a = args[i];
        if (i > 0)
            line += ' ';
        bool quote = a[0] == '\0';
        for (const char *p = a; *p; p++)
            if (static_cast<unsigned char>(*p) <= 32 || *p == '"' || *p == '`')
                quote = true;
        if (!quote) {
            line += a;
            continue;
        }
        line += '"';
        for (const char *p = a; *p; p++) {
            line += *p;
            if (*p == '"')
                line += '"';
        }
        line += '"';
    }
    return line;
}

// The real path of the running program, or argument 0 when /proc has none.
static void SetModulePath(const char *argv0)
{
    char path[PATH_MAX];
    if (realpath("/proc/self/exe", path) != nullptr)
        std::snprintf(ModulePath, sizeof ModulePath, "%s", path);
    else if (realpath(argv0, path) != nullptr)
        std::snprintf(ModulePath, sizeof ModulePath, "%s", path);
    else
        std::snprintf(ModulePath, sizeof ModulePath, "%s", argv0);
}

// A standard descriptor the program was started without would be the first
// one the run opens, a source or a temporary file, and the messages meant
// for the console would go into it: each closed one gets /dev/null.
static void OpenMissingStandardDescriptors(void)
{
    for (int fd = 0; fd <= 2; fd++) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        int null = open("/dev/null", O_RDWR);
        if (null < 0)
            _exit(ExitNoDescriptors);
        if (null != fd) { // the lowest free descriptor is fd itself
            dup2(null, fd);
            close(null);
        }
    }
}

int main(int argc, char **argv)
{
    OpenMissingStandardDescriptors();
    // A reader that goes away (tvw ... | head) is a failed write the run
    // sees and ends on, with its temporary file removed, not a signal that
    // ends the program in the middle of an update.
    std::signal(SIGPIPE, SIG_IGN);

    for (int i = 1; i < argc; i++) {
        if (std::strcmp(argv[i], "--help") == 0) {
            WriteText(1, UsageText);
            return ExitDone;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            WriteText(1, "tvw " TEVRA_VERSION "\n");
            return ExitDone;
        }
    }

    SetModulePath(argv[0]);
    ShowCommand = 1;

    bool filter = false;
    bool usage = false;
    for (int i = 1; i < argc; i++) {
        if (!IsOption(argv[i]))
            FileSpecGiven = 1;
        if (std::strcmp(argv[i], "-") == 0)
            filter = true;
        if (AsksForUsage(argv[i]))
            usage = true;
    }
    // A filter writes its text to standard output: everything else goes
    // to standard error.
    int messageFd = filter ? 2 : 1;

    LoadSettings(SettingsOptions);
    LoadSettings(SettingsWindow);
    LoadSettings(SettingsPaths);

    if (FileSpecGiven)
        std::snprintf(FileName, sizeof FileName, "%s",
                      JoinArguments(argc - 1, argv + 1).c_str());

    InstallEngineReport();
    if (usage)
        WriteText(messageFd, UsageText);

    int16_t result = ExitNothing;
    if (argc > 1) {
        // The parser lower-cases options in place; it gets its own vector
        // whose element 0 is the program's path.
        std::vector<char *> vector;
        vector.push_back(ModulePath);
        for (int i = 1; i < argc; i++)
            vector.push_back(argv[i]);
        result = RunBatch(static_cast<int32_t>(vector.size()), vector.data());
    }

    // The exit sequence's saves: the placement only once a window was shown,
    // the remembered command line only after a parse that rejected nothing.
    if (MainWindowShown)
        SaveSettings(SettingsWindow);
    if (InvalidParamCount == 0 && FileSpecGiven)
        SaveSettings(SettingsPaths);

    if (result == 2)
        return ExitRejected;
    if (!FileSpecGiven) {
        // No display to stay open in: without a file to work on the program
        // can only say how it is used.
        if (!usage)
            WriteText(messageFd, UsageText);
        return ExitNothing;
    }
    if (result == 1)
        return ExitNothing;
    // Messages that could not be written are a run the user did not see.
    return RunNeedsAttention || ConsoleWriteFailed ? ExitAttention : ExitDone;
}
