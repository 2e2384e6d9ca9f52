// The file primitives the per-file update replaces a source with, each acting
// on an entry of a directory already open: the state check, the copy of
// owner, mode and extended attributes, the backup link (or copy), the atomic
// rename and the removal; and the whole-file replacement the INI writer and
// the menu files use.
#include "sys/sys.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

bool FailNextAttributeCopy;

int PathExists(const char *path)
{
    struct stat st;
    if (lstat(path, &st) != 0)
        return errno == ENOENT ? 0 : -1;
    return S_ISDIR(st.st_mode) ? 2 : 1;
}

int RemoveFile(const char *path)
{
    return unlink(path) == 0 ? 0 : -1;
}

bool SameFileState(const struct stat *a, const struct stat *b)
{
    return a->st_dev == b->st_dev && a->st_ino == b->st_ino && a->st_size == b->st_size &&
           a->st_mtim.tv_sec == b->st_mtim.tv_sec && a->st_mtim.tv_nsec == b->st_mtim.tv_nsec &&
           a->st_ctim.tv_sec == b->st_ctim.tv_sec && a->st_ctim.tv_nsec == b->st_ctim.tv_nsec;
}

// The names of fd's extended attributes, each NUL-terminated, one after
// another. A file system without them has none. Returns 0, or -1.
static int ListAttributes(int fd, std::vector<char> *names)
{
    names->clear();
    for (;;) {
        ssize_t n = flistxattr(fd, nullptr, 0);
        if (n < 0)
            return errno == ENOTSUP ? 0 : -1;
        if (n == 0)
            return 0;
        names->resize(static_cast<size_t>(n));
        n = flistxattr(fd, names->data(), names->size());
        if (n >= 0) {
            names->resize(static_cast<size_t>(n));
            return 0;
        }
        if (errno != ERANGE) // grown since it was measured: measure again
            return -1;
    }
}

static bool HasName(const std::vector<char> &names, const char *name)
{
    for (size_t i = 0; i < names.size(); i += std::strlen(&names[i]) + 1)
        if (std::strcmp(&names[i], name) == 0)
            return true;
    return false;
}

// Makes fd's extended attributes those of sourceFd. Returns 0, or -1.
static int CopyAttributes(int sourceFd, int fd)
{
    if (FailNextAttributeCopy) {
        FailNextAttributeCopy = false;
        errno = ENOTSUP;
        return -1;
    }
    std::vector<char> names, own;
    if (ListAttributes(sourceFd, &names) != 0 || ListAttributes(fd, &own) != 0)
        return -1;
    // A new file may have inherited attributes (a directory's default ACL)
    // that the source does not have.
    for (size_t i = 0; i < own.size(); i += std::strlen(&own[i]) + 1)
        if (!HasName(names, &own[i]) && fremovexattr(fd, &own[i]) != 0)
            return -1;
    std::vector<char> value;
    for (size_t i = 0; i < names.size(); i += std::strlen(&names[i]) + 1) {
        const char *name = &names[i];
        ssize_t n;
        for (;;) {
            n = fgetxattr(sourceFd, name, nullptr, 0);
            if (n < 0)
                return -1;
            value.resize(static_cast<size_t>(n) + 1);
            n = fgetxattr(sourceFd, name, value.data(), value.size());
            if (n >= 0 || errno != ERANGE)
                break;
        }
        if (n < 0 || fsetxattr(fd, name, value.data(), static_cast<size_t>(n), 0) != 0)
            return -1;
    }
    return 0;
}

int CopyFileIdentity(const struct stat *source, int sourceFd, int fd)
{
    struct stat now;
    if (fstat(fd, &now) != 0)
        return -1;
    // Owner first: a change of owner clears the set-id bits that the chmod
    // below then puts back, and they are put back only on a file whose
    // owner and group are the source's.
    if ((now.st_uid != source->st_uid || now.st_gid != source->st_gid) &&
        fchown(fd, source->st_uid, source->st_gid) != 0)
        return -1;
    if (fchmod(fd, source->st_mode & 07777) != 0)
        return -1;
    if (CopyAttributes(sourceFd, fd) != 0)
        return -1;
    // The system may drop a set-group-ID bit silently; what stands now is
    // what the new file will have. Without set-id bits a mode is set whole
    // or not at all.
    if (!(source->st_mode & (S_ISUID | S_ISGID)))
        return 0;
    if (fstat(fd, &now) != 0)
        return -1;
    if (now.st_uid != source->st_uid || now.st_gid != source->st_gid ||
        (now.st_mode & 07777) != (source->st_mode & 07777)) {
        errno = EPERM;
        return -1;
    }
    return 0;
}

int WriteFully(int fd, const char *data, size_t length)
{
    while (length > 0) {
        ssize_t n = write(fd, data, length);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return -1;
        data += n;
        length -= static_cast<size_t>(n);
    }
    return 0;
}

// Copies the entry source of dirFd into a new entry backup, with its owner,
// mode, attributes and times, and syncs it. Returns 0, or -1 with nothing
// left under backup.
static int CopyContentsAt(int dirFd, const char *source, const char *backup)
{
    int in = openat(dirFd, source, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK);
    if (in < 0)
        return -1;
    struct stat st;
    if (fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(in);
        errno = EINVAL;
        return -1;
    }
    int out = openat(dirFd, backup, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW,
                     0600);
    if (out < 0) {
        close(in);
        return -1;
    }
    char buffer[1 << 15];
    bool failed = false;
    for (;;) {
        ssize_t n = read(in, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            failed = n < 0;
            break;
        }
        if (WriteFully(out, buffer, static_cast<size_t>(n)) != 0) {
            failed = true;
            break;
        }
    }
    if (!failed && (fsync(out) != 0 || CopyFileIdentity(&st, in, out) != 0))
        failed = true;
    struct timespec times[2] = {st.st_atim, st.st_mtim};
    if (!failed)
        (void)futimens(out, times);
    if (close(out) != 0)
        failed = true;
    close(in);
    if (!failed)
        return 0;
    int saved = errno;
    unlinkat(dirFd, backup, 0);
    errno = saved;
    return -1;
}

int LinkOrCopyAt(int dirFd, const char *source, const char *backup)
{
    if (linkat(dirFd, source, dirFd, backup, 0) == 0)
        return 0;
    // File systems without hard links say so with one of these (EPERM also
    // where links to others' files are protected); any other error (the
    // name taken, no permission) is a real failure.
    if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS && errno != EMLINK)
        return -1;
    return CopyContentsAt(dirFd, source, backup);
}

int ReplaceByRenameAt(int dirFd, const char *from, const char *to)
{
    return renameat(dirFd, from, dirFd, to) == 0 ? 0 : -1;
}

int RemoveFileAt(int dirFd, const char *name)
{
    return unlinkat(dirFd, name, 0) == 0 ? 0 : -1;
}

int ReplaceFileText(const char *path, const char *text, size_t len)
{
    // The existing file, opened to read what the new one must keep of it.
    int old = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    struct stat st;
    if (old >= 0 && fstat(old, &st) != 0) {
        close(old);
        return -1;
    }
    if (old < 0 && errno != ENOENT)
        return -1;
    std::string tmp = std::string(path) + ".XXXXXX";
    int fd = mkstemp(&tmp[0]);
    if (fd < 0) {
        if (old >= 0)
            close(old);
        return -1;
    }
    bool ok;
    if (old >= 0) {
        ok = S_ISREG(st.st_mode) && CopyFileIdentity(&st, old, fd) == 0;
        close(old);
    } else {
        mode_t mask = umask(0);
        umask(mask);
        ok = fchmod(fd, 0666 & ~mask) == 0;
    }
    if (ok && WriteFully(fd, text, len) != 0)
        ok = false;
    if (ok && fsync(fd) != 0)
        ok = false;
    if (close(fd) != 0)
        ok = false;
    if (ok && rename(tmp.c_str(), path) != 0)
        ok = false;
    if (!ok) {
        unlink(tmp.c_str());
        return -1;
    }
    return 0;
}
