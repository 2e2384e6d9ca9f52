// The full path of a directory that may not exist yet: the part of the path
// that exists is resolved as the system resolves it, the rest is kept as
// typed, so a home directory can be shown in full before it is created.
#include "sys/sys.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

int FullPathOf(const char *path, char *out, size_t outSize)
{
    if (!path || !*path || outSize == 0) {
        errno = EINVAL;
        return -1;
    }
    std::string full;
    if (path[0] != '/') {
        char cwd[PATH_MAX];
        if (!getcwd(cwd, sizeof cwd))
            return -1;
        full = cwd;
        full += '/';
    }
    full += path;

    // The longest prefix that resolves, cut at a '/' or the end; "/" always
    // does, so the walk ends there at the latest.
    std::string resolved, rest;
    size_t cut = full.size();
    for (;;) {
        std::string prefix = full.substr(0, cut);
        char real[PATH_MAX];
        if (prefix.empty())
            prefix = "/";
        if (realpath(prefix.c_str(), real) != nullptr) {
            resolved = real;
            rest = full.substr(cut);
            break;
        }
        if (cut == 0)
            return -1;
        size_t slash = full.rfind('/', cut - 1);
        if (slash == std::string::npos)
            return -1;
        cut = slash;
    }
    if (!resolved.empty() && resolved.back() == '/' && !rest.empty() && rest[0] == '/')
        rest.erase(0, 1);
    std::string result = resolved + rest;
    if (result.size() + 1 > outSize) {
        errno = ENAMETOOLONG;
        return -1;
    }
    std::memcpy(out, result.c_str(), result.size() + 1);
    return 0;
}
