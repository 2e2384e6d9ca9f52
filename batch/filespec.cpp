// File specifications and the directory search: walks the directories below a
// specification depth first, in sorted order, one matching file at a time.
// Each directory is opened once, through its parent's descriptor and without
// following links, and named by its descriptor from then on.
#include "batch/search.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <vector>

void **FileSpecList;
int32_t FileSpecCount;
char SearchPath[SysPathMax];
const char *CurrentSpecText;
uint8_t FileFound;
uint8_t CancelRequested;
int SearchDirFd = -1;
const char *SearchFileName = SearchPath;

// Patterns of the current specification, set by NextFileSpec.
static char SpecDrive[SysNameMax + 1];
static char SpecDirPattern[SysPathMax];
static char SpecNamePattern[SysNameMax + 1];
static char SpecExtPattern[SysNameMax + 1];
static char *CurrentSpecEntry;

// One directory on the current search path.
enum { ListFiles = 0, HandOutFiles = 1, ListDirs = 2, DescendDirs = 3 };

// A name a listing kept; a subdirectory's identity is checked when it is
// entered, so that another directory swapped in under its name is not.
struct FoundName {
    std::string Name;
    dev_t Dev; // subdirectories: device and inode the listing saw
    ino_t Ino;

    bool operator<(const FoundName &other) const { return Name < other.Name; }
};

struct SearchFrame {
    uint8_t State = ListFiles;    // one of the four states above
    int16_t Level = 0;            // -1 above the part a directory pattern selects, else depth below the base
    int DirFd = -1;               // this directory, once opened; closed when the frame is popped
    bool ListFailed = false;      // a listing of it failed (and was reported)
    bool Shared = false;          // DirFd is the run's open base directory, not the frame's
    bool SubdirsListed = false;   // Subdirs came with the files' listing
    std::vector<FoundName> Subdirs; // subdirectories found while its files were listed
    size_t Next = 0;              // index of the next name to take
    std::vector<FoundName> Names; // files or subdirectories, sorted bytewise
    std::string Path;             // this directory with a trailing '/', or empty for "."
};

// One frame per directory on the current path; the top is SearchStack.back().
static std::vector<SearchFrame> SearchStack;

enum { NameBudget = 100 }; // names one NextMatchingFile call may take

int16_t ParseFileSpec(const char *text, char *drive, char *dir, char *base, char *ext)
{
    char d[SysPathMax], b[SysNameMax + 1], e[SysNameMax + 1];
    if (SplitPath(text, d, b, e) < 0)
        return -1;
    // An extension needs a base name: ".c" alone names no file.
    if (e[0] && !b[0])
        return -1;
    int16_t flags = 0;
    if (d[0])
        flags |= SpecHasDirectory;
    if (b[0])
        flags |= SpecHasName;
    if (drive)
        drive[0] = '\0';
    if (dir)
        std::strcpy(dir, d);
    if (base)
        std::strcpy(base, b);
    if (ext)
        std::strcpy(ext, e);
    return flags;
}

int16_t WildcardMatch(const char *text, const char *pattern)
{
    for (;;) {
        char p = *pattern;
        if (p == '\0')
            return *text == '\0' ? 0 : 1;
        if (p == '*')
            break;
        if (*text == '\0')
            return -1;
        if (p != '?' && p != *text)
            return 2;
        text++;
        pattern++;
    }
    const char *rest = pattern + 1;
    char q = *rest;
    if (q == '\0')
        return 0; // a trailing '*' takes the rest of the text
    if (q == '?' || q == '*') {
        for (;; text++) {
            int16_t r = WildcardMatch(text, rest);
            if (r <= 0 || *text == '\0')
                return r;
        }
    }
    for (; *text; text++) {
        if (*text != q)
            continue;
        int16_t r = WildcardMatch(text + 1, rest + 1);
        if (r <= 0)
            return r;
    }
    return -1;
}

void AppendFileSpec(void *entry)
{
    size_t capacity = BlockCapacity(FileSpecList) / sizeof(void *);
    if (!FileSpecList || static_cast<size_t>(FileSpecCount) + 1 >= capacity) {
        // Grows by 16 entries, keeping at least one empty slot at the end.
        FileSpecList = static_cast<void **>(
            ReallocZeroed(FileSpecList, (capacity + 16) * sizeof(void *)));
    }
    FileSpecList[FileSpecCount++] = entry;
}

static void CloseOpenBase(void);

void ClearFileSpecList(void)
{
    ReleasePointerArray(FileSpecList);
    FileSpecList = nullptr;
    FileSpecCount = 0;
    CurrentSpecEntry = nullptr;
    CurrentSpecText = nullptr;
    CloseOpenBase();
}

// Closes the top frame's directory and pops it.
static void PopFrame(void)
{
    if (!SearchStack.back().Shared)
        CloseSearchDirectory(SearchStack.back().DirFd);
    SearchStack.pop_back();
}

// The base directory of the last specification, kept open for the next one
// with the same base: a run over many files named one by one (a list from
// git or a build tool) opens each folder once, not once per file.
static std::string OpenBasePath;
static int OpenBaseFd = -1;

static void CloseOpenBase(void)
{
    CloseSearchDirectory(OpenBaseFd);
    OpenBaseFd = -1;
    OpenBasePath.clear();
}

void ResetSearchStack(void)
{
    while (!SearchStack.empty())
        PopFrame();
    SearchDirFd = -1;
    SearchStack.reserve(5);
    SearchStack.emplace_back();
}

bool SearchExhausted(void)
{
    return SearchStack.empty();
}

int16_t NextFileSpec(void)
{
    for (;;) {
        char *entry = nullptr;
        for (int32_t i = 0; i < FileSpecCount; i++) {
            char *e = static_cast<char *>(FileSpecList[i]);
            if (!e || e[0] == ' ')
                continue;
            if (e[0] == 's') {
                // A level entry governs every specification after it.
                Options.SearchDirMax = static_cast<uint8_t>(e[1]);
                Release(e);
                FileSpecList[i] = nullptr;
                continue;
            }
            entry = e;
            break;
        }
        if (!entry) {
            ClearFileSpecList();
            return -1;
        }
        entry[0] = ' ';
        CurrentSpecEntry = entry;
        CurrentSpecText = entry + 2;
        if (ParseFileSpec(CurrentSpecText, SpecDrive, SpecDirPattern, SpecNamePattern,
                          SpecExtPattern) < 0) {
            ReportMessage(MessageTableA[MessageInvalidFilename], CurrentSpecText);
            continue;
        }
        // The base path: the directory components up to the first one
        // holding a wildcard; from there on a pattern selects directories.
        size_t baseLen = 0;
        bool wild = false;
        for (size_t i = 0; SpecDirPattern[i]; i++) {
            char c = SpecDirPattern[i];
            if (c == '*' || c == '?') {
                wild = true;
                break;
            }
            if (c == '/')
                baseLen = i + 1;
        }
        std::memcpy(SearchPath, SpecDirPattern, baseLen);
        SearchPath[baseLen] = '\0';
        if (wild) {
            if (SearchStack.empty())
                ResetSearchStack();
            SearchStack[0].Level = -1;
        }
        return 0;
    }
}

void SetSearchBase(void)
{
    if (SearchStack.empty())
        ResetSearchStack();
    SearchStack[0].Path = SearchPath;
}

// Sets SearchPath to a + b (+ c). Returns false, leaving SearchPath as it
// was, when the result does not fit; such names are passed over.
static bool BuildSearchPath(const std::string &a, const std::string &b, const char *c)
{
    size_t n = a.size() + b.size() + std::strlen(c);
    if (n >= SysPathMax)
        return false;
    std::memcpy(SearchPath, a.data(), a.size());
    std::memcpy(SearchPath + a.size(), b.data(), b.size());
    std::strcpy(SearchPath + a.size() + b.size(), c);
    return true;
}

int BackupNameOf(char *out, const char *name)
{
    int n = std::snprintf(out, SysPathMax, "%s%s", name, Options.BackupExt);
    return n >= 0 && n < SysPathMax ? 0 : -1;
}

// An access error on path (a directory with its '/', or an entry in one):
// the run has left something out.
static void ReportAccessError(const std::string &path)
{
    ReportMessage(MessageTableA[MessageAccessError], path.empty() ? "./" : path.c_str());
    RunNeedsAttention = 1;
}

// What a directory listing collects into.
struct Listing {
    SearchFrame *Frame;            // the directory listed
    std::vector<FoundName> *Names; // the names kept
    bool SelectDirs;               // above the directory pattern: keep possible beginnings only
};

// A name whose base name and extension match the patterns and whose path
// fits SearchPath: only such entries are examined further.
static bool WantedFileName(const char *name, void *context)
{
    Listing *l = static_cast<Listing *>(context);
    char base[SysNameMax + 1], ext[SysNameMax + 1];
    if (ParseFileSpec(name, nullptr, nullptr, base, ext) < 0)
        return false;
    if (WildcardMatch(base, SpecNamePattern) != 0 || WildcardMatch(ext, SpecExtPattern) != 0)
        return false;
    return l->Frame->Path.size() + std::strlen(name) < SysPathMax; // else its path would not fit
}

bool OnlyLinkedToItsBackup(int dirFd, const char *name, const struct stat *st)
{
    if (!S_ISREG(st->st_mode) || st->st_nlink != 2)
        return false;
    char backup[SysPathMax];
    struct stat b;
    return BackupNameOf(backup, name) == 0 && std::strcmp(backup, name) != 0 &&
           fstatat(dirFd, backup, &b, AT_SYMLINK_NOFOLLOW) == 0 && b.st_dev == st->st_dev &&
           b.st_ino == st->st_ino;
}

// Keeps a wanted name that is a plain file.
static int CollectFile(const char *name, int attrs, const struct stat *st, void *context)
{
    Listing *l = static_cast<Listing *>(context);
    if (attrs < 0) {
        ReportAccessError(l->Frame->Path + name);
        return 0;
    }
    if ((attrs & AttrSystem) && OnlyLinkedToItsBackup(l->Frame->DirFd, name, st))
        attrs &= ~AttrSystem;
    if (attrs & (AttrDirectory | AttrReadOnly | AttrHidden | AttrSystem))
        return 0;
    l->Names->push_back({name, 0, 0});
    return 0;
}

// Keeps a real directory (never a link) whose path and '/' fit SearchPath
// and, above the directory pattern, may still lead to a match.
static int CollectDir(const char *name, int attrs, const struct stat *st, void *context)
{
    Listing *l = static_cast<Listing *>(context);
    std::string path = l->Frame->Path + name + "/";
    if (attrs < 0) {
        ReportAccessError(path);
        return 0;
    }
    if (!(attrs & AttrDirectory))
        return 0;
    if (path.size() >= SysPathMax)
        return 0;
    if (l->SelectDirs && WildcardMatch(path.c_str(), SpecDirPattern) > 0)
        return 0;
    l->Names->push_back({name, st->st_dev, st->st_ino});
    return 0;
}

// Opens the frame's directory if it is not open yet (only frame 0, whose
// path is resolved once like any path the user types). A base that does
// not exist just has no files. Returns false when the frame is to be
// popped.
static bool OpenFrame(SearchFrame *f)
{
    if (f->DirFd >= 0)
        return true;
    if (OpenBaseFd < 0 || f->Path != OpenBasePath) {
        int fd = OpenDirectory(f->Path.c_str());
        if (fd < 0) {
            if (errno != ENOENT && errno != ENOTDIR)
                ReportAccessError(f->Path);
            return false;
        }
        CloseOpenBase();
        OpenBaseFd = fd;
        OpenBasePath = f->Path;
    }
    f->DirFd = OpenBaseFd;
    f->Shared = true;
    return true;
}

// A name pattern without wildcards names one file: it is looked up at once
// instead of being searched for in a listing of its whole directory, which
// made a run over many named files of one folder quadratic. Returns false
// when the pattern has wildcards.
static bool LookUpNamedFile(SearchFrame *f)
{
    if (std::strpbrk(SpecNamePattern, "*?") || std::strpbrk(SpecExtPattern, "*?"))
        return false;
    char name[2 * SysNameMax + 2];
    std::snprintf(name, sizeof name, "%s%s", SpecNamePattern, SpecExtPattern);
    Listing l = {f, &f->Names, false};
    if (!WantedFileName(name, &l))
        return true;
    struct stat st;
    int attrs = EntryAttributesAt(f->DirFd, name, &st);
    if (attrs >= 0 || errno != ENOENT)
        CollectFile(name, attrs, attrs >= 0 ? &st : nullptr, &l);
    return true;
}

// One listing for both: the wanted files into Names, the subdirectories
// into Subdirs.
static int CollectFileOrDir(const char *name, int attrs, const struct stat *st, void *context)
{
    Listing *l = static_cast<Listing *>(context);
    bool wanted = WantedFileName(name, context);
    // An entry that could not be examined is reported as what it was
    // listed for: a file when its name is wanted, else a directory.
    if ((attrs >= 0 && (attrs & AttrDirectory)) || (attrs < 0 && !wanted)) {
        Listing dirs = {l->Frame, &l->Frame->Subdirs, false};
        return CollectDir(name, attrs, st, &dirs);
    }
    return wanted ? CollectFile(name, attrs, st, context) : 0;
}

// Fills the frame's name list with its files or subdirectories, sorted. A
// directory that cannot be listed, or whose reading fails partway, is
// reported; what was read of it is kept.
static void ListInto(SearchFrame *f, bool dirs)
{
    f->Names.clear();
    f->Next = 0;
    if (dirs && f->SubdirsListed) {
        f->Names.swap(f->Subdirs);
        return; // sorted when they were listed
    }
    if (!dirs && LookUpNamedFile(f))
        return;
    // A directory whose subdirectories will be searched is read once for
    // both its files and its subdirectories.
    bool both = !dirs && f->Level >= 0 && f->Level < Options.SearchDirMax && !CancelRequested;
    Listing l = {f, &f->Names, f->Level < 0};
    int listed = dirs   ? ListDirectoryAt(f->DirFd, CollectDir, &l, ListDirectories)
                 : both ? ListDirectoryAt(f->DirFd, CollectFileOrDir, &l, ListWantedAndDirectories,
                                          WantedFileName)
                        : ListDirectoryAt(f->DirFd, CollectFile, &l, ListEverything, WantedFileName);
    if (both) {
        f->SubdirsListed = true;
        std::sort(f->Subdirs.begin(), f->Subdirs.end());
    }
    // Its subdirectories are listed right after its files: one report of a
    // directory is enough.
    if (listed < 0 && !f->ListFailed) {
        f->ListFailed = true;
        ReportAccessError(f->Path);
    }
    std::sort(f->Names.begin(), f->Names.end()); // bytewise: char_traits compares as unsigned
}

void NextMatchingFile(void)
{
    FileFound = 0;
    int budget = NameBudget;
    for (;;) {
        if (SearchStack.empty()) {
            std::vector<SearchFrame>().swap(SearchStack);
            SearchDirFd = -1;
            return;
        }
        if (budget <= 0)
            return;
        SearchFrame *f = &SearchStack.back();
        switch (f->State) {
        case ListFiles:
            if (!OpenFrame(f)) {
                PopFrame();
                break;
            }
            if (f->Level < 0) {
                f->State = ListDirs;
                break;
            }
            ListInto(f, false);
            f->State = f->Names.empty() ? ListDirs : HandOutFiles;
            break;
        case HandOutFiles: {
            if (f->Next >= f->Names.size()) {
                std::vector<FoundName>().swap(f->Names);
                f->State = ListDirs;
                break;
            }
            std::string name = std::move(f->Names[f->Next++].Name);
            budget--;
            if (CancelRequested || !BuildSearchPath(f->Path, name, ""))
                break;
            SearchDirFd = f->DirFd;
            SearchFileName = SearchPath + f->Path.size();
            FileFound = 1;
            return;
        }
        case ListDirs:
            if (CancelRequested || f->Level >= Options.SearchDirMax) {
                PopFrame();
                break;
            }
            ListInto(f, true);
            f->State = DescendDirs;
            break;
        case DescendDirs: {
            if (f->Next >= f->Names.size()) {
                PopFrame();
                break;
            }
            FoundName &entry = f->Names[f->Next++];
            budget--;
            if (!BuildSearchPath(f->Path, entry.Name, "/") || CancelRequested)
                break;
            struct stat seen;
            seen.st_dev = entry.Dev;
            seen.st_ino = entry.Ino;
            int fd = OpenSubdirectory(f->DirFd, entry.Name.c_str(), &seen);
            if (fd < 0) {
                // Gone since it was listed: nothing to search. Anything else
                // (a link or another directory swapped in, no access) is
                // left out and said.
                if (errno != ENOENT)
                    ReportAccessError(SearchPath);
                break;
            }
            int16_t level;
            if (f->Level < 0)
                level = WildcardMatch(SearchPath, SpecDirPattern) == 0 ? 0 : -1;
            else
                level = static_cast<int16_t>(f->Level + 1);
            SearchStack.emplace_back();
            SearchStack.back().Level = level;
            SearchStack.back().DirFd = fd;
            SearchStack.back().Path = SearchPath;
            break;
        }
        }
    }
}
