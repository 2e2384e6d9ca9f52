// A file copied with its permission bits and its access and modification
// times, through a temporary file beside the destination and one rename, so
// the destination holds its old bytes or all the new ones at every moment.
#include "sys/sys.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

void (*CopyFileProgressHook)(const char *destination, uint64_t copied) = nullptr;

int CopyFileKeepingTimes(const char *source, const char *destination)
{
    int in = open(source, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (in < 0)
        return CopySourceFailed;
    struct stat st;
    bool regular = fstat(in, &st) == 0 && S_ISREG(st.st_mode);
    if (!regular) {
        close(in);
        errno = EINVAL;
        return CopySourceFailed;
    }
    // A read-only file is not replaced, nor is a directory.
    int attrs = FileAttributes(destination);
    if (attrs != -1 && (attrs & (AttrReadOnly | AttrDirectory))) {
        close(in);
        errno = (attrs & AttrDirectory) ? EISDIR : EACCES;
        return CopyDestinationFailed;
    }
    std::string tmp = std::string(destination) + ".XXXXXX";
    int out = mkostemp(&tmp[0], O_CLOEXEC);
    if (out < 0) {
        close(in);
        return CopyDestinationFailed;
    }
    int rc = CopyDone;
    if (fchmod(out, st.st_mode & 07777) != 0)
        rc = CopyDestinationFailed;
    static char buf[1 << 16];
    uint64_t copied = 0;
    while (rc == CopyDone) {
        ssize_t n = read(in, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            rc = CopySourceFailed;
            break;
        }
        if (n == 0)
            break;
        if (WriteFully(out, buf, static_cast<size_t>(n)) != 0) {
            rc = CopyWriteFailed;
            break;
        }
        copied += static_cast<uint64_t>(n);
        if (CopyFileProgressHook)
            CopyFileProgressHook(destination, copied);
    }
    int saved = errno;
    close(in);
    if (rc == CopyDone && fsync(out) != 0)
        rc = CopyWriteFailed;
    if (rc == CopyDone) {
        // Last, as every write moves the modification time; a failure here
        // leaves the copy's own times and is no failure of the copy.
        struct timespec times[2] = {st.st_atim, st.st_mtim};
        futimens(out, times);
    }
    if (close(out) != 0 && rc == CopyDone)
        rc = CopyWriteFailed;
    if (rc == CopyDone && rename(tmp.c_str(), destination) != 0)
        rc = CopyDestinationFailed;
    if (rc != CopyDone) {
        saved = errno ? errno : saved;
        unlink(tmp.c_str());
        errno = saved;
    }
    return rc;
}
