// The window layer's services beside windows and messages: profiles over the
// INI module, atoms, global memory, text helpers, the file-open box and the
// help viewer.
#include "sys/sys.h"
#include "win/layer.h"
#include "win/win.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <pwd.h>
#include <string>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

// Gives programs Windows-style profiles, atoms, memory handles, text helpers, a file-open box and
// a help viewer on a POSIX system. Profile calls settle the path and missing arguments, then hand
// over to the INI functions. Atoms, blocks, queued file answers and the help state share the one
// Services record, and handles are resolved through a lookup that yields null when they are not in
// use. File-open and help go to Backend where it supplies them; file-open otherwise takes the next
// queued answer. ResetServices empties the record, so atoms and handles from before it must not be
// used afterwards.
enum {
    AtomBase = 0xC000,      // string atoms start here
    AtomSlots = 0x3FFF,     // 0xC000 .. 0xFFFE
    AtomNameMax = 255,
    WsprintfMax = 1024,     // the formatter's buffer, NUL included
    FreshFill = 0xCD,       // bytes of a block allocated without GMEM_ZEROINIT
};

// A freed slot stays in the table so that the atoms after it keep their index; GlobalAddAtom fills
// it again later.
struct AtomEntry {
    std::string name; // as first added
    uint32_t refs;    // 0: the slot is free
};

// The record owns bytes, which come from malloc or calloc and are released by GlobalFree or
// ResetServices. Erasing a map entry alone would leak them.
struct MemoryBlock {
    uint8_t *bytes;
    size_t size;
    UINT flags;     // GMEM_* as allocated
    uint32_t locks; // GlobalLock count
};

struct FileAnswer {
    bool chosen;      // false: the user cancels
    std::string path;
};

static struct {
    std::vector<AtomEntry> atoms;                    // atom = AtomBase + index
    std::unordered_map<HGLOBAL, MemoryBlock> blocks;
    HGLOBAL lastBlock;                               // handles go round, so a freed one is not reused at once
    bool failNextAlloc;
    std::deque<FileAnswer> fileAnswers;              // one per file-open box, headless
    bool helpOpen;
    std::string helpFile;
} Services;

// ---------------------------------------------------------------------------
// Base directories and profiles
// ---------------------------------------------------------------------------

int XdgBaseDir(const char *variable, const char *fallback, std::string *out)
{
    // A relative value is invalid by the base directory rules and ignored.
    const char *v = std::getenv(variable);
    // An empty value also fails this test, so it counts as unset.
    if (v && v[0] == '/') {
        *out = v;
        return 0;
    }
    // HOME is asked first; the user's passwd entry serves only when HOME is unset or empty.
    const char *home = std::getenv("HOME");
    if (!home || !home[0]) {
        struct passwd *pw = getpwuid(getuid());
        home = pw ? pw->pw_dir : nullptr;
    }
    if (!home || !home[0])
        return -1;
    *out = std::string(home) + "/" + fallback;
    return 0;
}

// Makes each missing folder from the top down, so "/a/b" tries "/a" and then "/a/b". New folders
// are open to their owner only. Returns 0, or -1 when one cannot be made.
int MakeDirectories(const std::string &dir)
{
    std::string path;
    size_t pos = 0;
    while (pos <= dir.size()) {
        size_t slash = dir.find('/', pos);
        // The last part has no slash after it; taking the end of the text sets pos to size + 1,
        // which ends the loop.
        if (slash == std::string::npos)
            slash = dir.size();
        path = dir.substr(0, slash);
        pos = slash + 1;
        // The leading slash of an absolute path gives an empty first piece, which mkdir would
        // reject.
        if (path.empty())
            continue;
        if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
            return -1;
    }
    // mkdir reports EEXIST for a plain file of that name too, so success depends on what is really
    // there at the end.
    return PathExists(dir.c_str()) == 2 ? 0 : -1;
}

// Returns 0, or -1 when no home is known or the path with its NUL does not fit; out is then left
// unwritten.
int UserProfilePath(char *out, size_t outSize)
{
    std::string dir;
    if (XdgBaseDir("XDG_CONFIG_HOME", ".config", &dir) != 0)
        return -1;
    std::string path = dir + "/win.ini";
    if (!out || path.size() + 1 > outSize)
        return -1;
    std::memcpy(out, path.c_str(), path.size() + 1);
    return 0;
}

// Copies def into out as a lookup that found nothing would. Returns the length.
static int CopyDefault(const char *def, char *out, int outSize)
{
    if (!out || outSize <= 0)
        return 0;
    size_t n = def ? std::strlen(def) : 0;
    // Cuts to leave room for the NUL: with outSize 8, a default of 10 characters is cut to 7 and 7
    // is returned.
    if (n > static_cast<size_t>(outSize) - 1)
        n = static_cast<size_t>(outSize) - 1;
    if (n)
        std::memcpy(out, def, n);
    out[n] = '\0';
    return static_cast<int>(n);
}

int GetPrivateProfileString(const char *section, const char *key, const char *def, char *out,
                            int outSize, const char *file)
{
    if (!section || !key || !file || !out || outSize <= 0)
        return CopyDefault(def, out, outSize);
    return ProfileGetString(file, section, key, def, out, static_cast<size_t>(outSize));
}

UINT GetPrivateProfileInt(const char *section, const char *key, int def, const char *file)
{
    // A negative default wraps in the unsigned result, so -1 comes back as the largest UINT;
    // callers must cast it back.
    if (!section || !key || !file)
        return static_cast<UINT>(def);
    return static_cast<UINT>(ProfileGetInt(file, section, key, def));
}

// Key and section removal (a null value or key) is not offered: it returns
// FALSE and leaves the file alone.
BOOL WritePrivateProfileString(const char *section, const char *key, const char *value,
                               const char *file)
{
    if (!section || !key || !value || !file)
        return FALSE;
    return ProfileWriteString(file, section, key, value) == 0;
}

int GetProfileString(const char *section, const char *key, const char *def, char *out,
                     int outSize)
{
    char path[SysPathMax];
    // Without a usable profile path the caller still gets its default, just as for a missing key.
    if (UserProfilePath(path, sizeof path) != 0)
        return CopyDefault(def, out, outSize);
    return GetPrivateProfileString(section, key, def, out, outSize, path);
}

// Fails (FALSE) when the profile's folder cannot be made or the file written.
BOOL WriteProfileString(const char *section, const char *key, const char *value)
{
    std::string dir;
    char path[SysPathMax];
    // The folder is made before the write, since on a new account it may not exist yet.
    if (XdgBaseDir("XDG_CONFIG_HOME", ".config", &dir) != 0 ||
        UserProfilePath(path, sizeof path) != 0 || MakeDirectories(dir) != 0)
        return FALSE;
    return WritePrivateProfileString(section, key, value, path);
}

// ---------------------------------------------------------------------------
// Atoms
// ---------------------------------------------------------------------------

static AtomEntry *FindAtomEntry(ATOM atom)
{
    // Smaller values are not string atoms, and subtracting the base from them would give a
    // negative index.
    if (atom < AtomBase)
        return nullptr;
    size_t i = atom - AtomBase;
    // The refs test matters as much as the range test, because a freed slot is still inside the
    // table. The pointer returned holds only until the table grows or is cleared.
    if (i >= Services.atoms.size() || Services.atoms[i].refs == 0)
        return nullptr;
    return &Services.atoms[i];
}

static bool AtomNameValid(const char *name)
{
    return name && name[0] && std::strlen(name) <= AtomNameMax;
}

// Compares without regard to case and skips free slots. Returns 0 both for an invalid name and for
// one not in the table.
ATOM GlobalFindAtom(const char *name)
{
    if (!AtomNameValid(name))
        return 0;
    for (size_t i = 0; i < Services.atoms.size(); i++)
        if (Services.atoms[i].refs && strcasecmp(Services.atoms[i].name.c_str(), name) == 0)
            return static_cast<ATOM>(AtomBase + i);
    return 0;
}

// Adding a name already present counts one more reference and returns the same atom, so each add
// needs its own GlobalDeleteAtom. The first spelling stays: "Progman" followed by "PROGMAN" gives
// one atom that reads "Progman".
ATOM GlobalAddAtom(const char *name)
{
    ATOM found = GlobalFindAtom(name);
    if (found) {
        FindAtomEntry(found)->refs++;
        return found;
    }
    // The search above gives 0 for an invalid name as well as for an unknown one, so the two are
    // told apart here.
    if (!AtomNameValid(name))
        return 0;
    // Takes the lowest free slot, so the value of a deleted atom can soon stand for another name.
    // With slots 0 and 2 in use, the next new name gets 0xC001.
    size_t i = 0;
    while (i < Services.atoms.size() && Services.atoms[i].refs)
        i++;
    // Index 0x3FFE is the last one allowed and gives 0xFFFE; one more would make the atom 0xFFFF.
    if (i >= AtomSlots)
        return 0;
    if (i == Services.atoms.size())
        Services.atoms.push_back(AtomEntry());
    Services.atoms[i].name = name;
    Services.atoms[i].refs = 1;
    return static_cast<ATOM>(AtomBase + i);
}

// Returns 0 only when the last reference goes. An unknown atom, or one that still has references,
// comes back unchanged.
ATOM GlobalDeleteAtom(ATOM atom)
{
    AtomEntry *e = FindAtomEntry(atom);
    if (!e)
        return atom;
    if (--e->refs > 0)
        return atom;
    e->name.clear();
    return 0;
}

// Returns the length copied, or 0 for an unknown atom. A name too long for out is cut, and the
// length is that of the cut text.
UINT GlobalGetAtomName(ATOM atom, char *out, int outSize)
{
    AtomEntry *e = FindAtomEntry(atom);
    if (!e || !out || outSize <= 0)
        return 0;
    return static_cast<UINT>(CopyDefault(e->name.c_str(), out, outSize));
}

// ---------------------------------------------------------------------------
// Global memory
// ---------------------------------------------------------------------------

void FailNextGlobalAlloc(void)
{
    Services.failNextAlloc = true;
}

HGLOBAL GlobalAlloc(UINT flags, size_t size)
{
    if (size == 0)
        return 0;
    // The flag is cleared as it is used, so exactly one allocation fails. A request for zero bytes
    // has already returned and does not use it up.
    if (Services.failNextAlloc) {
        Services.failNextAlloc = false;
        return 0;
    }
    // Handles run from 1 to 0xFFFF. With all of them in use the search below would never end.
    if (Services.blocks.size() >= 0xFFFF)
        return 0;
    // Searching starts after the last handle given out: if 5 was last and is freed, the next is 6,
    // so a stale 5 is not valid again at once. After 0xFFFF the count goes back to 1, since 0
    // means failure.
    HGLOBAL h = Services.lastBlock;
    do
        h = static_cast<HGLOBAL>(h == 0xFFFF ? 1 : h + 1);
    while (Services.blocks.count(h));
    // Without GMEM_ZEROINIT the bytes are not zero, so no caller comes to
    // rely on it by chance.
    uint8_t *bytes = static_cast<uint8_t *>(
        (flags & GMEM_ZEROINIT) ? std::calloc(size, 1) : std::malloc(size));
    if (!bytes)
        return 0;
    if (!(flags & GMEM_ZEROINIT))
        std::memset(bytes, FreshFill, size);
    Services.blocks[h] = MemoryBlock{bytes, size, flags, 0};
    // Recorded only on success, so a failed allocation uses up no handle.
    Services.lastBlock = h;
    return h;
}

static MemoryBlock *FindBlock(HGLOBAL mem)
{
    auto it = Services.blocks.find(mem);
    return it == Services.blocks.end() ? nullptr : &it->second;
}

// Each successful lock raises the count and needs one GlobalUnlock. The address is the same every
// time, as a block does not move.
void *GlobalLock(HGLOBAL mem)
{
    MemoryBlock *b = FindBlock(mem);
    if (!b)
        return nullptr;
    b->locks++;
    return b->bytes;
}

BOOL GlobalUnlock(HGLOBAL mem)
{
    MemoryBlock *b = FindBlock(mem);
    if (!b || b->locks == 0)
        return FALSE;
    // TRUE means the block is still locked. FALSE is returned on the last unlock, and also above
    // for an unknown or unlocked block, so it does not by itself signal an error.
    return --b->locks > 0;
}

// Returns 0 on success and the handle itself when it is unknown. The lock count is not consulted,
// so pointers from GlobalLock end here.
HGLOBAL GlobalFree(HGLOBAL mem)
{
    MemoryBlock *b = FindBlock(mem);
    if (!b)
        return mem;
    std::free(b->bytes);
    Services.blocks.erase(mem);
    return 0;
}

size_t GlobalSize(HGLOBAL mem)
{
    MemoryBlock *b = FindBlock(mem);
    return b ? b->size : 0;
}

// ---------------------------------------------------------------------------
// Text and module
// ---------------------------------------------------------------------------

int wvsprintf(char *buf, const char *format, va_list args)
{
    if (!buf)
        return 0;
    if (!format) {
        buf[0] = '\0';
        return 0;
    }
    // The limit is WsprintfMax whatever the caller's buffer holds, so buf must have room for 1024
    // bytes.
    int n = std::vsnprintf(buf, WsprintfMax, format, args);
    if (n < 0) {
        buf[0] = '\0';
        return 0;
    }
    // vsnprintf returns the length the full text would have had. For a text of 2000 characters the
    // buffer holds 1023, and that is returned.
    return n < WsprintfMax ? n : WsprintfMax - 1;
}

int wsprintf(char *buf, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    int n = wvsprintf(buf, format, args);
    va_end(args);
    return n;
}

// Both sides may be the same buffer.
static BOOL CopyText(const char *src, char *dst)
{
    if (!src || !dst)
        return FALSE;
    // The count includes the NUL. memmove is needed because the two sides may overlap.
    std::memmove(dst, src, std::strlen(src) + 1);
    return TRUE;
}

BOOL AnsiToOem(const char *src, char *dst)
{
    return CopyText(src, dst);
}

BOOL OemToAnsi(const char *src, char *dst)
{
    return CopyText(src, dst);
}

char *AnsiLower(char *text)
{
    // Changes the text in place, and only the bytes A to Z; others, including those of UTF-8
    // sequences, stay as they are. A null text ends the loop at once and is returned.
    for (char *p = text; p && *p; p++)
        if (*p >= 'A' && *p <= 'Z')
            *p = static_cast<char>(*p - 'A' + 'a');
    return text;
}

int GetModuleFileName(HINSTANCE, char *out, int outSize)
{
    if (!out || outSize <= 0)
        return 0;
    char path[SysPathMax];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path);
    // readlink adds no NUL and cuts silently, so a result that fills path may be incomplete and is
    // refused. A name of exactly outSize bytes is refused too, as its NUL would not fit.
    if (n <= 0 || n >= outSize || n >= static_cast<ssize_t>(sizeof path)) {
        out[0] = '\0';
        return 0;
    }
    std::memcpy(out, path, static_cast<size_t>(n));
    out[n] = '\0';
    return static_cast<int>(n);
}

// ---------------------------------------------------------------------------
// The file-open box and the help viewer
// ---------------------------------------------------------------------------

void UserAnswerFileOpen(const char *path)
{
    // A null path queues a cancel. Answers are used in the order they were queued, one per box.
    Services.fileAnswers.push_back(FileAnswer{path != nullptr, path ? path : ""});
}

// Hands the chosen path to the caller's record. Returns FALSE, leaving
// lpstrFile as it was, when the path does not fit nMaxFile.
static BOOL ChooseFile(OPENFILENAME *ofn, const std::string &path)
{
    // The offsets set below are 16 bits wide, so a path beyond 0xFFFF bytes could not be described
    // by them.
    if (path.empty() || path.size() + 1 > ofn->nMaxFile || path.size() > 0xFFFF)
        return FALSE;
    std::memcpy(ofn->lpstrFile, path.c_str(), path.size() + 1);
    size_t slash = path.rfind('/');
    size_t name = slash == std::string::npos ? 0 : slash + 1;
    size_t dot = path.rfind('.');
    ofn->nFileOffset = static_cast<uint16_t>(name);
    // For "/a/b.txt" the name starts at 3 and the extension at 5. A dot in a folder does not
    // count: "/a.b/c" gives 6, the position of the NUL, which means no extension.
    ofn->nFileExtension =
        static_cast<uint16_t>(dot != std::string::npos && dot >= name ? dot + 1 : path.size());
    if (ofn->lpstrFileTitle && ofn->nMaxFileTitle > 0) {
        size_t n = path.size() - name;
        // A title that does not fit is emptied, not cut, and the call still succeeds because the
        // full path was delivered.
        if (n + 1 <= ofn->nMaxFileTitle)
            std::memcpy(ofn->lpstrFileTitle, path.c_str() + name, n + 1);
        else
            ofn->lpstrFileTitle[0] = '\0';
    }
    return TRUE;
}

BOOL GetOpenFileName(OPENFILENAME *ofn)
{
    if (!ofn || !ofn->lpstrFile || ofn->nMaxFile == 0)
        return FALSE;
    if (Backend && Backend->OpenFile) {
        // The backend writes into a buffer of full path length, so that a
        // path too long for the caller is refused here, in one place.
        char chosen[SysPathMax];
        // The backend works on a copy, so a cancelled box leaves the caller's record untouched.
        OPENFILENAME box = *ofn;
        size_t n = strnlen(ofn->lpstrFile, ofn->nMaxFile);
        // A starting path too long for the local buffer is dropped, and the box opens without one.
        if (n >= sizeof chosen)
            n = 0;
        std::memcpy(chosen, ofn->lpstrFile, n);
        chosen[n] = '\0';
        box.lpstrFile = chosen;
        box.nMaxFile = sizeof chosen;
        // No title buffer is passed on; ChooseFile fills the caller's title and offsets from the
        // path, the same way for backend and queued answers.
        box.lpstrFileTitle = nullptr;
        box.nMaxFileTitle = 0;
        if (Backend->OpenFile(&box) != 1)
            return FALSE;
        ofn->nFilterIndex = box.nFilterIndex;
        return ChooseFile(ofn, std::string(chosen, strnlen(chosen, sizeof chosen)));
    }
    // With no backend box and nothing queued, the call behaves as if the user had cancelled.
    if (Services.fileAnswers.empty())
        return FALSE;
    FileAnswer answer = Services.fileAnswers.front();
    Services.fileAnswers.pop_front();
    return answer.chosen && ChooseFile(ofn, answer.path);
}

// Handles opening a file and quitting; other commands return FALSE. The state is kept even without
// a backend, so HelpViewerFile can report it.
BOOL WinHelp(HWND, const char *file, UINT command, uint32_t)
{
    switch (command) {
    case HELP_FORCEFILE:
        if (!file || !file[0])
            return FALSE;
        Services.helpFile = file;
        Services.helpOpen = true;
        if (Backend && Backend->Help)
            Backend->Help(file);
        return TRUE;
    case HELP_QUIT:
        // The backend gets a null file as the sign to close, and only if help was open. Quitting
        // twice is harmless and still returns TRUE.
        if (Services.helpOpen && Backend && Backend->Help)
            Backend->Help(nullptr);
        Services.helpOpen = false;
        Services.helpFile.clear();
        return TRUE;
    default:
        return FALSE;
    }
}

// The pointer refers to the stored name and holds only until the next WinHelp or ResetServices
// call.
const char *HelpViewerFile(void)
{
    return Services.helpOpen ? Services.helpFile.c_str() : nullptr;
}

void ResetServices(void)
{
    // Goes through WinHelp so that an open viewer in the backend is closed as well, not just
    // forgotten.
    WinHelp(0, nullptr, HELP_QUIT, 0);
    Services.atoms.clear();
    // The map holds plain pointers, so the bytes must be freed before the entries are cleared.
    for (auto &it : Services.blocks)
        std::free(it.second.bytes);
    Services.blocks.clear();
    Services.lastBlock = 0;
    Services.failNextAlloc = false;
    Services.fileAnswers.clear();
}
