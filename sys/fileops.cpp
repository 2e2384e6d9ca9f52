// The file primitives the per-file update replaces a source with: existence,
// mode and owner, times, backup link (or copy), atomic rename, removal; and
// the whole-file replacement the INI writer and the menu files use.
#include "sys/sys.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

int PathExists(const char *path)
{
    struct stat st;
    if (lstat(path, &st) != 0)
        return errno == ENOENT ? 0 : -1;
    return S_ISDIR(st.st_mode) ? 2 : 1;
}

int CopyFileMode(const struct stat *source, int fd)
{
    struct stat now;
    if (fstat(fd, &now) != 0)
        return -1;
    // Owner first: a change of owner may clear the set-id bits that the
    // chmod below then puts back. Not being allowed to give the file away
    // is normal for an ordinary user, so only the group may still follow.
    bool chowned = false;
    if (now.st_uid != source->st_uid || now.st_gid != source->st_gid) {
        if (fchown(fd, source->st_uid, source->st_gid) != 0)
            (void)fchown(fd, static_cast<uid_t>(-1), source->st_gid);
        chowned = true;
    }
    if ((chowned || (now.st_mode & 07777) != (source->st_mode & 07777)) &&
        fchmod(fd, source->st_mode & 07777) != 0)
        return -1;
    return 0;
}

int CopyFileTimes(const struct stat *source, const char *path)
{
    struct timespec times[2];
    times[0] = source->st_atim;
    times[1] = source->st_mtim;
    return utimensat(AT_FDCWD, path, times, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : -1;
}

// Copies the bytes of source into a new file backup and syncs it. Returns 0,
// or -1 with nothing left under backup.
static int CopyContents(const char *source, const char *backup)
{
    int in = open(source, O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (in < 0)
        return -1;
    struct stat st;
    if (fstat(in, &st) != 0) {
        close(in);
        return -1;
    }
    int out = open(backup, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY,
                   st.st_mode & 0777);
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
        if (n < 0) {
            failed = true;
            break;
        }
        if (n == 0)
            break;
        ssize_t done = 0;
        while (done < n) {
            ssize_t w = write(out, buffer + done, static_cast<size_t>(n - done));
            if (w < 0 && errno == EINTR)
                continue;
            if (w < 0) {
                failed = true;
                break;
            }
            done += w;
        }
        if (failed)
            break;
    }
    if (!failed && fsync(out) != 0)
        failed = true;
    if (!failed)
        CopyFileMode(&st, out);
    if (close(out) != 0)
        failed = true;
    close(in);
    if (!failed) {
        CopyFileTimes(&st, backup);
        return 0;
    }
    int saved = errno;
    unlink(backup);
    errno = saved;
    return -1;
}

int LinkOrCopy(const char *source, const char *backup)
{
    if (link(source, backup) == 0)
        return 0;
    // File systems without hard links say so with one of these; any other
    // error (the name taken, no permission) is a real failure.
    if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS && errno != EMLINK)
        return -1;
    return CopyContents(source, backup);
}

int ReplaceByRename(const char *from, const char *to)
{
    return rename(from, to) == 0 ? 0 : -1;
}

int RemoveFile(const char *path)
{
    return unlink(path) == 0 ? 0 : -1;
}

int ReplaceFileText(const char *path, const char *text, size_t len)
{
    struct stat st;
    mode_t mode;
    if (stat(path, &st) == 0) {
        mode = st.st_mode & 07777;
    } else {
        mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    std::string tmp = std::string(path) + ".XXXXXX";
    int fd = mkstemp(&tmp[0]);
    if (fd < 0)
        return -1;
    bool ok = fchmod(fd, mode) == 0;
    while (ok && len > 0) {
        ssize_t n = write(fd, text, len);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        text += n;
        len -= static_cast<size_t>(n);
    }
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
