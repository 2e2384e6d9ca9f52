// Directory listing with the attributes the file search filters on. Links
// are examined, never followed, so a search cannot leave its tree or loop.
#include "sys/sys.h"

#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <unistd.h>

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

int ListDirectory(const char *dir, DirEntryFn fn, void *context, int what, DirNameFn wanted)
{
    DIR *d = opendir(dir && *dir ? dir : ".");
    if (!d)
        return -1;
    int fd = dirfd(d);
    while (struct dirent *e = readdir(d)) {
        const char *name = e->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
            continue;
        if (wanted && !wanted(name, context))
            continue;
        if (what == ListDirectories && e->d_type != DT_UNKNOWN) {
            // The recorded type tells a directory (a link never counts as
            // one), and nothing else about a directory matters to a search.
            if (e->d_type != DT_DIR)
                continue;
            if (fn(name, AttrDirectory | (name[0] == '.' ? AttrHidden : 0), context) != 0)
                break;
            continue;
        }
        struct stat st;
        if (fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue; // gone since the listing began
        if (fn(name, AttrsOf(fd, name, name, &st), context) != 0)
            break;
    }
    closedir(d);
    return 0;
}
