// Small file helpers the test programs share.
#pragma once

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>

#include "engine/engine.h"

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

// The settings file-updating tests share: no question, backups as ".bak",
// blanks only, four columns a level.
inline void UseQuietUpdateOptions()
{
    Options = InitialOptions;
    Options.Ack = 0;
    Options.Backup = 1;
    std::strcpy(Options.BackupExt, ".bak");
    Options.UseTabs = 0;
    Options.IndentStep = 4;
}
