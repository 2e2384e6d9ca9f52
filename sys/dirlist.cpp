// Directory handles and listing with the attributes the file search filters
// on. Links are examined, never followed, so a search cannot leave its tree
// or loop, and a directory once opened is named by its descriptor only.
#include "sys/sys.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <unistd.h>

int32_t DirReadFailAfter = -1;

// Attributes of the entry name in the directory dirFd (AT_FDCWD for a path)
// from its lstat result.
static int AttrsOf(int dirFd, const char *name, const char *lastComponent, const struct stat *st)
{
    int attrs = 0;
    if (lastComponent[0] == '.' && std::strcmp(lastComponent, ".") != 0 &&
        std::strcmp(lastComponent, "..") != 0)
        attrs |= AttrHidden;
    if (S_ISDIR(st->st_mode))
        attrs |= AttrDirectory;
    else if (!S_ISREG(st->st_mode) || st->st_nlink > 1)
        attrs |= AttrSystem; // links, devices, FIFOs, sockets, multiply linked files
    // The owner-write bit counts even for root, who may write anything.
    if (!(st->st_mode & S_IWUSR))
        attrs |= AttrReadOnly;
    else if (!S_ISLNK(st->st_mode) && faccessat(dirFd, name, W_OK, AT_EACCESS) != 0)
        attrs |= AttrReadOnly;
    return attrs;
}

int FileAttributes(const char *path)
{
    if (!path || !*path)
        return -1;
    // Trailing slashes would make lstat follow a link to a directory; the
    // last component also decides "hidden" ("dir/.git/" is hidden).
    std::string p(path);
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    struct stat st;
    if (lstat(p.c_str(), &st) != 0)
        return -1;
    size_t slash = p.rfind('/');
    std::string last = slash == std::string::npos ? p : p.substr(slash + 1);
    return AttrsOf(AT_FDCWD, p.c_str(), last.c_str(), &st);
}

int OpenDirectory(const char *path)
{
    return open(path && *path ? path : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

int OpenSubdirectory(int dirFd, const char *name, const struct stat *seen)
{
    int fd = openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 || !seen)
        return fd;
    struct stat now;
    if (fstat(fd, &now) != 0) {
        int saved = errno;
        close(fd);
        errno = saved;
        return -1;
    }
    if (now.st_dev != seen->st_dev || now.st_ino != seen->st_ino) {
        close(fd);
        errno = ESTALE;
        return -1;
    }
    return fd;
}

void CloseDirectory(int dirFd)
{
    if (dirFd >= 0)
        close(dirFd);
}

int EntryAttributesAt(int dirFd, const char *name, struct stat *st)
{
    if (fstatat(dirFd, name, st, AT_SYMLINK_NOFOLLOW) != 0)
        return -1;
    return AttrsOf(dirFd, name, name, st);
}

int ListDirectoryAt(int dirFd, DirEntryAtFn fn, void *context, int what, DirNameFn wanted)
{
    // A second descriptor of the same open directory, not a path resolved
    // anew ("." would also need search permission, which a listing does
    // not). The read position it shares is the listing's alone: the
    // directory's own descriptor names entries and never reads.
    int fd = fcntl(dirFd, F_DUPFD_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    DIR *d = fdopendir(fd);
    if (!d) {
        int saved = errno;
        close(fd);
        errno = saved;
        return -1;
    }
    rewinddir(d);
    int32_t failAfter = DirReadFailAfter;
    DirReadFailAfter = -1;
    int32_t taken = 0;
    int result = 0;
    for (;;) {
        if (failAfter >= 0 && taken >= failAfter) {
            errno = EIO;
            result = -1;
            break;
        }
        errno = 0;
        struct dirent *e = readdir(d);
        if (!e) {
            // The end of the listing leaves errno alone; a failed read sets it.
            if (errno != 0)
                result = -1;
            break;
        }
        taken++;
        const char *name = e->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
            continue;
        bool want = !wanted || wanted(name, context);
        bool dirsOnly = what == ListDirectories || (what == ListWantedAndDirectories && !want);
        if (!want && !dirsOnly)
            continue;
        // The recorded type passes over what is surely not a directory (a
        // link never counts as one) without examining it.
        if (dirsOnly && e->d_type != DT_UNKNOWN && e->d_type != DT_DIR)
            continue;
        struct stat st;
        int stop;
        if (fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT)
                continue; // gone since the listing began
            stop = fn(name, -1, nullptr, context);
        } else {
            if (dirsOnly && !S_ISDIR(st.st_mode))
                continue;
            stop = fn(name, AttrsOf(fd, name, name, &st), &st, context);
        }
        if (stop != 0)
            break;
    }
    int saved = errno;
    closedir(d);
    errno = saved;
    return result;
}

// Hands the path-based callback what it asks for; entries that could not be
// examined are passed over.
struct PathListing {
    DirEntryFn Fn;
    void *Context;
};

static int ForwardEntry(const char *name, int attrs, const struct stat *, void *context)
{
    PathListing *l = static_cast<PathListing *>(context);
    return attrs < 0 ? 0 : l->Fn(name, attrs, l->Context);
}

int ListDirectory(const char *dir, DirEntryFn fn, void *context, int what)
{
    int fd = OpenDirectory(dir);
    if (fd < 0)
        return -1;
    PathListing l = {fn, context};
    int r = ListDirectoryAt(fd, ForwardEntry, &l, what);
    CloseDirectory(fd);
    return r;
}
