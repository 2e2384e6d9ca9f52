// The settings that outlive the program (Options, window placement, remembered
// paths), loaded from and saved to tevra.ini beside the program, or in the
// user's configuration folder when the program's folder has none.
#include "app/app.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

int16_t SearchDir = 1;
char PathName[SysPathMax];
char FileName[SysPathMax];
WindowPlacementRecord WindowPlacement = {CW_USEDEFAULT, CW_USEDEFAULT, 200, 100};

static const char OptionsSection[] = "Options";
static const char WindowSection[] = "Window";

enum { ValueMax = 256 }; // buffer for one option value

// The keys of group 1 other than BackupExt, SearchDir and SearchDirMax, in
// the order they are read and written.
struct OptionKey {
    const char *Key;
    uint8_t *Flag;  // a flag field, or null
    int16_t *Value; // a number field, or null
    int16_t Default;
    int16_t Low, High;
};

static const OptionKey OptionKeys[] = {
    {"UseTabs", &Options.UseTabs, nullptr, 1, 0, 0},
    {"CommentIndent", &Options.CommentIndent, nullptr, 1, 0, 0},
    {"Ack", &Options.Ack, nullptr, 1, 0, 0},
    {"Backup", &Options.Backup, nullptr, 1, 0, 0},
    {"IndentStep", nullptr, &Options.IndentStep, 4, 1, 9},
    {"IndentBlockDelim", nullptr, &Options.IndentBlockDelim, 0, 0, 9},
    {"IndentCase", nullptr, &Options.IndentCase, 0, 0, 9},
    {"TabStep", nullptr, &Options.TabStep, 8, 1, 8},
    {"CommentContIndent", nullptr, &Options.CommentContIndent, 3, 1, 9},
};

static int16_t Clamp(int16_t v, int16_t low, int16_t high)
{
    return v < low ? low : v > high ? high : v;
}

// The user's configuration folder: $XDG_CONFIG_HOME when it is an absolute
// path, else ~/.config. Returns false when there is no home to take it from.
static bool UserConfigDirectory(std::string *out)
{
    const char *v = std::getenv("XDG_CONFIG_HOME");
    if (v && v[0] == '/') {
        *out = v;
        return true;
    }
    const char *home = std::getenv("HOME");
    if (!home || !home[0]) {
        struct passwd *pw = getpwuid(getuid());
        home = pw ? pw->pw_dir : nullptr;
    }
    if (!home || !home[0])
        return false;
    *out = std::string(home) + "/.config";
    return true;
}

int SettingsFilePath(char *out)
{
    char dir[SysPathMax];
    if (SplitPath(ModulePath, dir, nullptr, nullptr) < 0 ||
        JoinPath(out, dir, "tevra.ini", nullptr) < 0) {
        out[0] = '\0';
        return -1;
    }
    // Beside the program when a file is there (an installation, a developer's
    // build); a packaged program in a shared folder keeps the user's own.
    std::string user;
    if (PathExists(out) != 0 || !UserConfigDirectory(&user))
        return 0;
    user += "/tevra/tevra.ini";
    if (user.size() >= SysPathMax)
        return 0;
    std::memcpy(out, user.c_str(), user.size() + 1);
    return 0;
}

// Makes the folders above the settings file that do not exist yet.
static void MakeParentDirectories(const char *file)
{
    std::string path(file);
    for (size_t i = 1; (i = path.find('/', i)) != std::string::npos; i++) {
        std::string dir = path.substr(0, i);
        if (mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST)
            return;
    }
}

static void LoadOptions(const char *file)
{
    char value[ValueMax];
    for (const OptionKey &k : OptionKeys) {
        bool empty = ProfileGetString(file, OptionsSection, k.Key, "", value, sizeof value) == 0;
        if (k.Flag)
            *k.Flag = empty ? 1 : (static_cast<uint8_t>(ReadNumber16(value)) != 0);
        else
            *k.Value = empty ? k.Default : Clamp(ReadNumber16(value), k.Low, k.High);
    }

    // BackupExt alone tells an empty value from an absent key.
    ProfileGetString(file, OptionsSection, "BackupExt", "bak", value, sizeof value);
    size_t n = std::strlen(value) < 3 ? std::strlen(value) : 3;
    Options.BackupExt[0] = '.';
    std::memcpy(Options.BackupExt + 1, value, n);
    Options.BackupExt[n + 1] = '\0';

    // SearchDir comes first: it decides SearchDirMax's default.
    if (ProfileGetString(file, OptionsSection, "SearchDir", "", value, sizeof value) == 0)
        SearchDir = 1;
    else
        SearchDir = ReadNumber16(value) != 0;
    if (ProfileGetString(file, OptionsSection, "SearchDirMax", "", value, sizeof value) == 0)
        Options.SearchDirMax = SearchDir ? 99 : 0;
    else
        Options.SearchDirMax = Clamp(ReadNumber16(value), 0, 99);

    // An unreadable list turns nothing on rather than half of it.
    Options.Layout = 0;
    if (ProfileGetString(file, OptionsSection, "Layout", "", value, sizeof value) > 0) {
        for (char *p = value; *p; p++)
            if (*p >= 'A' && *p <= 'Z')
                *p = static_cast<char>(*p - 'A' + 'a');
        ParseLayout(value, &Options.Layout);
    }
}

static void SaveOptions(const char *file)
{
    char value[16];
    for (const OptionKey &k : OptionKeys) {
        if (k.Flag)
            std::snprintf(value, sizeof value, "%d", *k.Flag ? 1 : 0);
        else
            std::snprintf(value, sizeof value, "%d", *k.Value);
        ProfileWriteString(file, OptionsSection, k.Key, value);
    }
    ProfileWriteString(file, OptionsSection, "BackupExt", Options.BackupExt + 1);

    // The key appears once a layout rule is asked for; a file that never
    // had one stays as the plain layout leaves it.
    char layout[ValueMax], held[ValueMax];
    if (LayoutText(Options.Layout, layout, sizeof layout) < 0)
        return;
    bool present = ProfileGetString(file, OptionsSection, "Layout", "\x01", held, sizeof held) == 0 ||
                   std::strcmp(held, "\x01") != 0;
    if (Options.Layout != 0)
        ProfileWriteString(file, OptionsSection, "Layout", layout);
    else if (present)
        ProfileWriteString(file, OptionsSection, "Layout", "none");
}

static void LoadWindow(const char *file)
{
    WindowPlacementRecord &w = WindowPlacement;
    w.Top = static_cast<int16_t>(ProfileGetInt(file, WindowSection, "Top", 0));
    w.Left = static_cast<int16_t>(ProfileGetInt(file, WindowSection, "Left", 0));
    w.Bottom = static_cast<int16_t>(ProfileGetInt(file, WindowSection, "Bottom", 0));
    w.Right = static_cast<int16_t>(ProfileGetInt(file, WindowSection, "Right", 0));
    if (w.Bottom == 0) // nothing saved: the window system places the window
        w = WindowPlacementRecord{CW_USEDEFAULT, CW_USEDEFAULT, 200, 100};
}

// Writes the placement held in memory; the window layer keeps it up to date.
static void SaveWindow(const char *file)
{
    const struct {
        const char *Key;
        int16_t Value;
    } keys[] = {
        {"Top", WindowPlacement.Top},
        {"Left", WindowPlacement.Left},
        {"Bottom", WindowPlacement.Bottom},
        {"Right", WindowPlacement.Right},
    };
    char value[16];
    for (const auto &k : keys) {
        std::snprintf(value, sizeof value, "%d", k.Value);
        ProfileWriteString(file, WindowSection, k.Key, value);
    }
}

int16_t LoadSettings(int16_t group)
{
    char file[SysPathMax];
    SettingsFilePath(file);
    switch (group) {
    case SettingsOptions:
        LoadOptions(file);
        break;
    case SettingsWindow:
        LoadWindow(file);
        break;
    case SettingsPaths:
        ProfileGetString(file, OptionsSection, "PathName", "", PathName, sizeof PathName);
        ProfileGetString(file, OptionsSection, "FileName", "", FileName, sizeof FileName);
        break;
    }
    return 0;
}

int16_t SaveSettings(int16_t group)
{
    char file[SysPathMax];
    if (SettingsFilePath(file) < 0)
        return 0;
    MakeParentDirectories(file);
    switch (group) {
    case SettingsOptions:
        SaveOptions(file);
        break;
    case SettingsWindow:
        SaveWindow(file);
        break;
    case SettingsPaths:
        ProfileWriteString(file, OptionsSection, "PathName", PathName);
        ProfileWriteString(file, OptionsSection, "FileName", FileName);
        break;
    }
    return 0;
}
