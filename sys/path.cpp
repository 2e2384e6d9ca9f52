// Path split and join: '/' separates directories, a name's extension begins
// at its last dot, and a part that does not fit is refused, never cut.
#include "sys/sys.h"

#include <cstring>

// Copies n bytes of src into a buffer of size bytes (out may be null).
// Returns 0, or -1 when they and the NUL do not fit (out is then untouched).
static int CopyPart(char *out, size_t size, const char *src, size_t n)
{
    if (n >= size)
        return -1;
    if (out) {
        std::memcpy(out, src, n);
        out[n] = '\0';
    }
    return 0;
}

int SplitPath(const char *path, char *dir, char *base, char *ext)
{
    const char *slash = std::strrchr(path, '/');
    const char *name = slash ? slash + 1 : path;
    const char *dot = std::strrchr(name, '.');
    const char *end = name + std::strlen(name);
    if (!dot)
        dot = end;
    // Sizes are checked before anything is written, so a failed split
    // leaves no output half-filled.
    if (name - path >= SysPathMax || dot - name > SysNameMax || end - dot > SysNameMax)
        return -1;
    CopyPart(dir, SysPathMax, path, name - path);
    CopyPart(base, SysNameMax + 1, name, dot - name);
    CopyPart(ext, SysNameMax + 1, dot, end - dot);
    return 0;
}

int JoinPath(char *out, const char *dir, const char *base, const char *ext)
{
    const char *parts[3] = {dir ? dir : "", base ? base : "", ext ? ext : ""};
    char joined[SysPathMax]; // out may be one of the parts
    size_t n = 0;
    for (const char *p : parts) {
        size_t k = std::strlen(p);
        if (n + k >= SysPathMax)
            return -1;
        std::memcpy(joined + n, p, k);
        n += k;
    }
    std::memcpy(out, joined, n);
    out[n] = '\0';
    return 0;
}
