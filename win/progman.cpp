// The layer's Program Manager: a hidden window that serves the DDE
// conversation "PROGMAN"/"PROGMAN" and keeps its groups and items as
// freedesktop menu files, so a group lands in the desktop's application menu.
#include "sys/sys.h"
#include "win/layer.h"
#include "win/win.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

static const char ProgmanClass[] = "Progman";
static const char ProgmanName[] = "PROGMAN"; // service and topic
static const char FilePrefix[] = "tevra-";
static const char CategoryPrefix[] = "X-Tevra-";

struct HeldAck {
    HWND client;
    uint16_t status; // DDE_FACK or 0
    HGLOBAL block;   // the command block, handed back
};

static struct {
    bool modeKnown;                 // mode has been read or set
    ProgramManagerMode mode;
    HWND window;                    // 0 when not running
    std::string group;              // the group AddItem fills; empty for none
    std::vector<HeldAck> held;      // acknowledgements kept back in hold mode
    std::vector<HWND> conversations; // clients whose initiate was answered
} Progman;

// ---------------------------------------------------------------------------
// Files
// ---------------------------------------------------------------------------

struct Folders {
    std::string menus;       // merged menu files
    std::string directories; // submenu descriptions
    std::string apps;        // desktop entries
    std::string icons;       // the items' icons, hicolor/<w>x<h>/apps below it
};

// Returns 0, or -1 when no home directory is known.
static int FindFolders(Folders *f)
{
    std::string config, data;
    if (XdgBaseDir("XDG_CONFIG_HOME", ".config", &config) != 0 ||
        XdgBaseDir("XDG_DATA_HOME", ".local/share", &data) != 0)
        return -1;
    f->menus = config + "/menus/applications-merged";
    f->directories = data + "/desktop-directories";
    f->apps = data + "/applications";
    f->icons = data + "/icons";
    return 0;
}

// A name as a piece of a file name: every byte but A-Z a-z 0-9 . _ - as %XX,
// and a leading dot too, so nothing can climb out of its folder. In a group
// name '-' is encoded as well, since '-' ends the group in an item's name:
// group "a-b" with item "c" must not meet group "a" with item "b-c".
static std::string EncodeName(const std::string &name, bool group)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (size_t i = 0; i < name.size(); i++) {
        unsigned char c = static_cast<unsigned char>(name[i]);
        bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                    c == '_' || (c == '.' && i > 0) || (c == '-' && !group);
        if (keep) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// A string value of a desktop entry: backslash and line ends escaped, and a
// leading blank kept from being taken as space around the '='.
static std::string EntryValue(const std::string &s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); i++) {
        char c = s[i];
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else if (c == '\t')
            out += "\\t";
        else if (c == ' ' && i == 0)
            out += "\\s";
        else
            out += c;
    }
    return out;
}

// The program path as one quoted argument of Exec: " ` $ \ take a backslash
// and % is doubled; the string escapes then apply on top, so a backslash in
// the path appears as four.
static std::string ExecValue(const std::string &path)
{
    std::string q = "\"";
    for (char c : path) {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            q += '\\';
        else if (c == '%')
            q += '%';
        q += c;
    }
    q += '"';
    return EntryValue(q);
}

// Writes text to path through a temporary file beside it and a rename.
// Returns 0, or -1 with path unchanged.
static int WriteWhole(const std::string &path, const std::string &text)
{
    return ReplaceFileText(path.c_str(), text.data(), text.size());
}

// Removes path when it exists. Returns 0, or -1.
static int RemoveIfThere(const std::string &path)
{
    return RemoveFile(path.c_str()) == 0 || errno == ENOENT ? 0 : -1;
}

// ---------------------------------------------------------------------------
// Commands
// ---------------------------------------------------------------------------

struct Command {
    std::string name;
    std::vector<std::string> args;
};

static bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Reads [name(arg,...)] commands; arguments are quoted ("...") or bare
// (blanks around them dropped). Returns 0, or -1 when the text is anything
// else or holds no command.
static int ParseCommands(const std::string &text, std::vector<Command> *out)
{
    size_t i = 0, n = text.size();
    auto skip = [&]() {
        while (i < n && IsBlank(text[i]))
            i++;
    };
    out->clear();
    for (skip(); i < n; skip()) {
        if (text[i++] != '[')
            return -1;
        Command c;
        skip();
        while (i < n && std::isalnum(static_cast<unsigned char>(text[i])))
            c.name += text[i++];
        skip();
        if (c.name.empty())
            return -1;
        if (i < n && text[i] == '(') {
            i++;
            skip();
            if (i < n && text[i] == ')') {
                i++;
            } else {
                for (;;) {
                    std::string arg;
                    skip();
                    if (i < n && text[i] == '"') {
                        size_t close = text.find('"', i + 1);
                        if (close == std::string::npos)
                            return -1;
                        arg = text.substr(i + 1, close - i - 1);
                        i = close + 1;
                        skip();
                    } else {
                        while (i < n && text[i] != ',' && text[i] != ')' && text[i] != '"' &&
                               text[i] != ']')
                            arg += text[i++];
                        while (!arg.empty() && IsBlank(arg.back()))
                            arg.pop_back();
                    }
                    c.args.push_back(arg);
                    if (i < n && text[i] == ',') {
                        i++;
                        continue;
                    }
                    if (i < n && text[i] == ')') {
                        i++;
                        break;
                    }
                    return -1;
                }
            }
            skip();
        }
        if (i >= n || text[i++] != ']')
            return -1;
        out->push_back(c);
    }
    return out->empty() ? -1 : 0;
}

// Writes the group's submenu: its description, then the merged menu that
// shows the group's category under Applications. An existing group is
// written again and keeps its items. Returns 0, or -1.
static int CreateGroup(const std::vector<std::string> &args)
{
    const std::string &group = args[0];
    Folders f;
    if (group.empty() || FindFolders(&f) != 0)
        return -1;
    std::string enc = EncodeName(group, true);
    std::string directory = "[Desktop Entry]\n"
                            "Type=Directory\n"
                            "Name=" + EntryValue(group) + "\n";
    // The submenu's own name is the encoded one: it never meets a menu of
    // the system's and holds nothing XML or a menu path would read.
    std::string menu = "<!DOCTYPE Menu PUBLIC \"-//freedesktop//DTD Menu 1.0//EN\"\n"
                       " \"http://www.freedesktop.org/standards/menu-spec/1.0/menu.dtd\">\n"
                       "<Menu>\n"
                       "  <Name>Applications</Name>\n"
                       "  <Menu>\n"
                       "    <Name>" + std::string(FilePrefix) + enc + "</Name>\n"
                       "    <Directory>" + FilePrefix + enc + ".directory</Directory>\n"
                       "    <Include>\n"
                       "      <Category>" + CategoryPrefix + enc + "</Category>\n"
                       "    </Include>\n"
                       "  </Menu>\n"
                       "</Menu>\n";
    if (MakeDirectories(f.directories) != 0 || MakeDirectories(f.menus) != 0 ||
        WriteWhole(f.directories + "/" + FilePrefix + enc + ".directory", directory) != 0 ||
        WriteWhole(f.menus + "/" + FilePrefix + enc + ".menu", menu) != 0)
        return -1;
    Progman.group = group;
    return 0;
}

// Adds an item to the group last created; without a title the program's
// file name is the title. Returns 0, or -1 (no group, no path, not written).
static int AddItem(const std::vector<std::string> &args)
{
    const std::string &path = args[0];
    std::string title = args.size() > 1 ? args[1] : "";
    Folders f;
    if (Progman.group.empty() || path.empty() || FindFolders(&f) != 0)
        return -1;
    if (title.empty()) {
        size_t slash = path.rfind('/');
        title = slash == std::string::npos || slash + 1 == path.size() ? path
                                                                        : path.substr(slash + 1);
    }
    std::string enc = EncodeName(Progman.group, true);
    std::string base = FilePrefix + enc + "-" + EncodeName(title, false);
    // The item's icon: the third argument names the file whose icon it is,
    // the program itself when it is missing. Its image goes beside the
    // theme's icons as a PNG, which the entry names by its full path.
    std::string iconLine;
    const char *iconOf = args.size() > 2 && !args[2].empty() ? args[2].c_str() : path.c_str();
    if (const IconImage *image = ProgramIconImage(iconOf)) {
        std::string dir = f.icons + "/hicolor/" + std::to_string(image->width) + "x" +
                          std::to_string(image->height) + "/apps";
        std::string png = dir + "/" + base + ".png";
        if (MakeDirectories(dir) != 0 || WriteWhole(png, IconPng(image)) != 0)
            return -1;
        iconLine = "Icon=" + EntryValue(png) + "\n";
    }
    std::string entry = "[Desktop Entry]\n"
                        "Type=Application\n"
                        "Name=" + EntryValue(title) + "\n"
                        "Exec=" + ExecValue(path) + "\n" + iconLine +
                        "Categories=" + CategoryPrefix + enc + ";\n";
    std::string file = f.apps + "/" + base + ".desktop";
    if (MakeDirectories(f.apps) != 0 || WriteWhole(file, entry) != 0)
        return -1;
    return 0;
}

struct ItemSearch {
    std::string prefix;             // "tevra-<group>-"
    std::vector<std::string> names; // the group's items found
};

static int CollectItem(const char *name, int attrs, void *context)
{
    ItemSearch *s = static_cast<ItemSearch *>(context);
    size_t len = std::strlen(name);
    static const char suffix[] = ".desktop";
    if (!(attrs & AttrDirectory) && len > s->prefix.size() + sizeof suffix - 1 &&
        std::strncmp(name, s->prefix.c_str(), s->prefix.size()) == 0 &&
        std::strcmp(name + len - (sizeof suffix - 1), suffix) == 0)
        s->names.push_back(name);
    return 0;
}

// Removes the group's items, its menu and its description. Returns 0, or -1
// when the group does not exist or a file could not be removed.
static int DeleteGroup(const std::vector<std::string> &args)
{
    const std::string &group = args[0];
    Folders f;
    if (group.empty() || FindFolders(&f) != 0)
        return -1;
    std::string enc = EncodeName(group, true);
    std::string menu = f.menus + "/" + FilePrefix + enc + ".menu";
    std::string directory = f.directories + "/" + FilePrefix + enc + ".directory";
    if (PathExists(menu.c_str()) != 1 && PathExists(directory.c_str()) != 1)
        return -1;
    ItemSearch s;
    s.prefix = std::string(FilePrefix) + enc + "-";
    if (ListDirectory(f.apps.c_str(), CollectItem, &s) != 0 && PathExists(f.apps.c_str()) != 0)
        return -1;
    int rc = 0;
    for (const std::string &name : s.names) {
        // The item's icon, when it is one AddItem wrote.
        std::string entry = f.apps + "/" + name;
        char icon[SysPathMax];
        ProfileGetString(entry.c_str(), "Desktop Entry", "Icon", "", icon, sizeof icon);
        std::string own = f.icons + "/hicolor/";
        std::string png = icon;
        if (png.compare(0, own.size(), own) == 0 && png.find("/../") == std::string::npos &&
            png.size() > 4 && png.compare(png.size() - 4, 4, ".png") == 0 && RemoveIfThere(png) != 0)
            rc = -1;
        if (RemoveIfThere(entry) != 0)
            rc = -1;
    }
    if (RemoveIfThere(menu) != 0 || RemoveIfThere(directory) != 0)
        rc = -1;
    if (strcasecmp(Progman.group.c_str(), group.c_str()) == 0)
        Progman.group.clear();
    return rc;
}

struct CommandEntry {
    const char *name; // compared without regard to case
    size_t minArgs, maxArgs;
    int (*run)(const std::vector<std::string> &args);
};

static const CommandEntry CommandTable[] = {
    {"CreateGroup", 1, 2, CreateGroup}, // name, group file (ignored)
    {"AddItem", 1, 9, AddItem},         // path, title, then icon, position, ... (ignored)
    {"DeleteGroup", 1, 1, DeleteGroup},
};

// Runs the command block's text. Commands run in order and the first failure
// stops the rest. Returns 0 when all succeeded, -1 otherwise (no block,
// malformed text, an unknown command or a failed one).
static int RunBlock(HGLOBAL block)
{
    const char *bytes = static_cast<const char *>(GlobalLock(block));
    if (!bytes)
        return -1;
    std::string text(bytes, strnlen(bytes, GlobalSize(block)));
    std::vector<Command> commands;
    int rc = ParseCommands(text, &commands);
    for (size_t i = 0; rc == 0 && i < commands.size(); i++) {
        const Command &c = commands[i];
        const CommandEntry *e = nullptr;
        for (const CommandEntry &t : CommandTable)
            if (strcasecmp(t.name, c.name.c_str()) == 0)
                e = &t;
        if (!e || c.args.size() < e->minArgs || c.args.size() > e->maxArgs)
            rc = -1;
        else
            rc = e->run(c.args);
    }
    GlobalUnlock(block);
    return rc;
}

// ---------------------------------------------------------------------------
// The window
// ---------------------------------------------------------------------------

static bool AtomReads(ATOM atom, const char *name)
{
    char buf[256];
    return GlobalGetAtomName(atom, buf, sizeof buf) > 0 && strcasecmp(buf, name) == 0;
}

static bool InConversation(HWND client)
{
    for (HWND h : Progman.conversations)
        if (h == client)
            return true;
    return false;
}

static LRESULT ProgmanWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    HWND client = static_cast<HWND>(wParam);
    switch (msg) {
    case WM_DDE_INITIATE:
        if (client == hwnd || !IsWindow(client) || !AtomReads(LOWORD(lParam), ProgmanName) ||
            !AtomReads(HIWORD(lParam), ProgmanName))
            return 0;
        if (!InConversation(client))
            Progman.conversations.push_back(client);
        // Fresh atoms: the client deletes those of the answer.
        SendMessage(client, WM_DDE_ACK, hwnd,
                    MAKELPARAM(GlobalAddAtom(ProgmanName), GlobalAddAtom(ProgmanName)));
        return 0;
    case WM_DDE_EXECUTE: {
        HGLOBAL block = HIWORD(lParam);
        uint16_t status = RunBlock(block) == 0 ? DDE_FACK : 0;
        if (Progman.mode == ProgramManagerHoldAcks)
            Progman.held.push_back(HeldAck{client, status, block});
        else
            PostMessage(client, WM_DDE_ACK, hwnd, MAKELPARAM(status, block));
        return 0;
    }
    case WM_DDE_TERMINATE:
        // Only an open conversation is answered, so two windows that both
        // answer a terminate cannot keep each other busy.
        for (size_t i = 0; i < Progman.conversations.size(); i++)
            if (Progman.conversations[i] == client) {
                Progman.conversations.erase(Progman.conversations.begin() + i);
                PostMessage(client, WM_DDE_TERMINATE, hwnd, 0);
                break;
            }
        return 0;
    case WM_DESTROY:
        if (Progman.window == hwnd) {
            Progman.window = 0;
            Progman.held.clear();
            Progman.conversations.clear();
        }
        return 0;
    default:
        return DefWindowProc(hwnd, msg, wParam, lParam);
    }
}

// Registers the class when it is not (the class table may have been reset)
// and creates the hidden window. Leaves Progman.window 0 on failure.
static void CreateProgmanWindow(void)
{
    WNDCLASS cls;
    if (GetClassInfo(0, ProgmanClass, &cls)) {
        if (cls.lpfnWndProc != ProgmanWndProc)
            return;
    } else {
        std::memset(&cls, 0, sizeof cls);
        cls.lpfnWndProc = ProgmanWndProc;
        cls.lpszClassName = ProgmanClass;
        if (!RegisterClass(&cls))
            return;
    }
    Progman.window = CreateWindow(ProgmanClass, "Program Manager", WS_OVERLAPPED, CW_USEDEFAULT,
                                  CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, 0, 0, 0, nullptr);
}

static ProgramManagerMode ModeFromProfile(void)
{
    char value[16];
    GetProfileString("Window Layer", "ProgramManager", "on", value, sizeof value);
    if (strcasecmp(value, "off") == 0)
        return ProgramManagerOff;
    if (strcasecmp(value, "hold") == 0)
        return ProgramManagerHoldAcks;
    return ProgramManagerOn;
}

// Creates or destroys the window to fit the mode.
static void ApplyMode(void)
{
    if (Progman.window && !IsWindow(Progman.window))
        Progman.window = 0;
    if (Progman.mode == ProgramManagerOff) {
        if (Progman.window)
            DestroyWindow(Progman.window);
        Progman.window = 0;
    } else if (!Progman.window) {
        CreateProgmanWindow();
    }
}

void StartProgramManager(void)
{
    Progman.mode = ModeFromProfile();
    Progman.modeKnown = true;
    Progman.group.clear();
    Progman.held.clear();
    Progman.conversations.clear();
    ApplyMode();
}

void SetProgramManagerMode(ProgramManagerMode mode)
{
    Progman.mode = mode;
    Progman.modeKnown = true;
    ApplyMode();
}

ProgramManagerMode GetProgramManagerMode(void)
{
    if (!Progman.modeKnown) {
        Progman.mode = ModeFromProfile();
        Progman.modeKnown = true;
    }
    return Progman.mode;
}

HWND ProgramManagerWindow(void)
{
    return IsWindow(Progman.window) ? Progman.window : 0;
}

int ReleaseHeldAcknowledgements(void)
{
    std::vector<HeldAck> held;
    held.swap(Progman.held);
    int posted = 0;
    HWND self = ProgramManagerWindow();
    for (const HeldAck &a : held)
        if (self && PostMessage(a.client, WM_DDE_ACK, self, MAKELPARAM(a.status, a.block)))
            posted++;
    return posted;
}
