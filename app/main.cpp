// Program entry of tvw: takes the shell's arguments and either opens the
// window (a display is there) or runs one batch in the console and ends with
// a status a script can act on.
#include "app/app.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

#ifndef TEVRA_VERSION
#define TEVRA_VERSION "0"
#endif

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

static bool DisplayNamed(void)
{
    const char *x = std::getenv("DISPLAY");
    const char *w = std::getenv("WAYLAND_DISPLAY");
    return (x && *x) || (w && *w);
}

int main(int argc, char **argv)
{
    OpenMissingStandardDescriptors();
    // A reader that goes away (tvw ... | head) is a failed write the run
    // sees and ends on, with its temporary file removed, not a signal that
    // ends the program in the middle of an update.
    std::signal(SIGPIPE, SIG_IGN);
    // The usage names the settings file, which is found from the program's
    // own folder.
    SetModulePath(argv[0]);

    for (int i = 1; i < argc; i++) {
        if (std::strcmp(argv[i], "--help") == 0) {
            WriteUsage(1);
            return ExitDone;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            WriteText(1, "tvw " TEVRA_VERSION "\n");
            return ExitDone;
        }
    }

    ShowCommand = 1;

    bool filter = false;
    bool usage = false;
    for (int i = 1; i < argc; i++) {
        if (std::strcmp(argv[i], "-") == 0)
            filter = true;
        if (AsksForUsage(argv[i]))
            usage = true;
    }

    // A filter is run by an editor on every save: it never opens a window.
    if (!filter && DisplayNamed() && WinStartup(BackendFltk) == BackendFltk)
        return WindowProgram(argc, argv);

    // A run whose only specification is "-" is an editor's filter: it
    // writes nothing to the settings file.
    bool onlyFilter = true;
    for (int i = 1; i < argc; i++) {
        if (IsOptionArgument(argv[i]))
            continue;
        FileSpecGiven = 1;
        if (std::strcmp(argv[i], "-") != 0)
            onlyFilter = false;
    }
    // A filter writes its text to standard output: everything else goes
    // to standard error.
    int messageFd = filter ? 2 : 1;

    LoadSettings(SettingsOptions);
    LoadSettings(SettingsWindow);
    LoadSettings(SettingsPaths);

    if (FileSpecGiven)
        JoinArguments(argc - 1, argv + 1, FileName, sizeof FileName);

    InstallEngineReport();
    if (usage)
        WriteUsage(messageFd);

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
    // A check or diff changes nothing on the disk, the settings included.
    if (InvalidParamCount == 0 && FileSpecGiven && !onlyFilter && CheckMode == CheckOff)
        SaveSettings(SettingsPaths);

    if (result == 2)
        return ExitRejected;
    if (!FileSpecGiven) {
        // No display to stay open in: without a file to work on the program
        // can only say how it is used.
        if (!usage)
            WriteUsage(messageFd);
        return ExitNothing;
    }
    if (result == 1)
        return ExitNothing;
    // Messages that could not be written are a run the user did not see.
    return RunNeedsAttention || ConsoleWriteFailed ? ExitAttention : ExitDone;
}
