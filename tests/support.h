// Small file helpers the test programs share.
#pragma once

#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>

// The whole file, or an empty text when it cannot be opened (*found false).
inline std::string ReadFile(const std::string &path, bool *found = nullptr)
{
    std::ifstream f(path, std::ios::binary);
    if (found)
        *found = static_cast<bool>(f);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

inline void WriteFile(const std::string &path, const std::string &text)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << text;
}

// Something exists under path (links not followed).
inline bool Exists(const std::string &path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}
