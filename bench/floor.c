/* The benchmark's floor: the least any in-place re-indenter must do. For each
 * .c and .h file below the given directories (and each file named directly)
 * it reads the file, writes the same bytes to a temporary file beside it and
 * renames that over the original. No formatting, no parsing. With -s it
 * also syncs each temporary file before the rename, as a crash-safe update
 * must, to show what that costs on its own.
 * Usage: floor [-s] PATH...   Exit status 0, or 1 when some file failed. */
#define _XOPEN_SOURCE 700
#include <fcntl.h>
#include <ftw.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static char buffer[1 << 16];
static long files, failures;
static long long bytes;
static int syncEach; /* -s: fsync before each rename */

/* Copies path into path.~NN and renames it back. Returns 0, or -1 (the
 * temporary file removed, the original untouched). */
static int CopyThrough(const char *path)
{
    char temp[4200];
    int in = open(path, O_RDONLY);
    if (in < 0)
        return -1;
    int out = -1;
    for (int n = 0; n < 100 && out < 0; n++) {
        snprintf(temp, sizeof temp, "%s.~%02d", path, n);
        out = open(temp, O_WRONLY | O_CREAT | O_EXCL, 0644);
    }
    if (out < 0) {
        close(in);
        return -1;
    }
    ssize_t got;
    int rc = 0;
    while ((got = read(in, buffer, sizeof buffer)) > 0) {
        if (write(out, buffer, (size_t)got) != got) {
            rc = -1;
            break;
        }
        bytes += got;
    }
    if (got < 0)
        rc = -1;
    if (rc == 0 && syncEach && fsync(out) != 0)
        rc = -1;
    close(in);
    if (close(out) != 0)
        rc = -1;
    if (rc == 0 && rename(temp, path) != 0)
        rc = -1;
    if (rc != 0)
        unlink(temp);
    return rc;
}

static int Visit(const char *path, const struct stat *st, int type, struct FTW *ftw)
{
    (void)ftw;
    size_t n = strlen(path);
    if (type != FTW_F || n < 2 || path[n - 2] != '.' || (path[n - 1] != 'c' && path[n - 1] != 'h'))
        return 0;
    /* Only regular files, as a re-indenter would pick them. */
    if (!S_ISREG(st->st_mode))
        return 0;
    files++;
    if (CopyThrough(path) != 0)
        failures++;
    return 0;
}

int main(int argc, char **argv)
{
    int first = 1;
    if (argc > 1 && strcmp(argv[1], "-s") == 0) {
        syncEach = 1;
        first = 2;
    }
    for (int i = first; i < argc; i++) {
        struct stat st;
        if (lstat(argv[i], &st) != 0) {
            failures++;
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            nftw(argv[i], Visit, 32, FTW_PHYS);
        } else if (S_ISREG(st.st_mode)) {
            files++;
            if (CopyThrough(argv[i]) != 0)
                failures++;
        }
    }
    fprintf(stderr, "floor: %ld files, %lld bytes, %ld failed\n", files, bytes, failures);
    return failures ? 1 : 0;
}
