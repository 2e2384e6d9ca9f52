// Small file helpers the test programs share.
#pragma once

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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

// The scans the engine's runs can use: the widest the processor has, SSSE3's
// (where it has AVX2 too), and byte by byte (a processor without SSSE3). A
// scan the processor lacks falls back to the next narrower one.
inline constexpr int RunScans[] = {EngineScanWidest, EngineScanSsse3, EngineScanBytes};

// Formats input under the settings in Options, delivered in pieces of the
// given size, with the engine's runs (using scan) or byte at a time.
// *writeFailed, when given, gets what FormatSource returned.
inline std::string FormatInPieces(const std::string &input, size_t piece, bool byteAtATime,
                                  bool *writeFailed = nullptr, int scan = EngineScanWidest)
{
    EngineByteAtATime = byteAtATime;
    EngineScanLimit = scan;
    std::string output;
    TextStream in, out;
    StreamOpenMemoryReadPieces(&in, input.data(), input.size(), piece);
    StreamOpenMemoryWrite(&out, &output);
    bool failed = FormatSource(&in, &out);
    StreamClose(&out);
    StreamClose(&in);
    EngineByteAtATime = false;
    EngineScanLimit = EngineScanWidest;
    if (writeFailed)
        *writeFailed = failed;
    return output;
}

inline void WriteFile(const std::string &path, const std::string &text)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << text;
}

// A scratch folder /tmp/tevra-NAME-XXXXXX holding a copy of the built
// program as <folder>/bin/tvw, with ini beside it as tevra.ini (none when
// ini is null): the program then reads the test's settings, not the user's.
// Returns the folder, or an empty text when it could not be made.
inline std::string MakeProgramFolder(const char *name, const char *ini)
{
    std::string tmpl = std::string("/tmp/tevra-") + name + "-XXXXXX";
    if (!mkdtemp(&tmpl[0]))
        return "";
    std::string bin = tmpl + "/bin";
    std::string cmd = "cp " TEVRA_PROGRAM " " + bin + "/tvw";
    if (mkdir(bin.c_str(), 0755) != 0 || std::system(cmd.c_str()) != 0)
        return "";
    if (ini)
        WriteFile(bin + "/tevra.ini", ini);
    return tmpl;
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

// A second user for tests of what another user can do to a run, or a run
// of another user can do: created for the test, removed afterwards. Only
// root can create one; Ok is false otherwise (or when useradd fails), with
// the reason in Why.
struct OtherUser {
    bool Ok = false;
    uid_t Uid = 0;
    gid_t Gid = 0; // the user's own group
    std::string Name;
    std::string Why;
};

inline OtherUser CreateOtherUser()
{
    OtherUser u;
    if (geteuid() != 0) {
        u.Why = "needs root to create a second user";
        return u;
    }
    u.Name = "tevra" + std::to_string(getpid() % 100000);
    std::string cmd = "useradd --no-create-home --user-group --shell /usr/sbin/nologin " + u.Name +
                      " >/dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0) {
        u.Why = "useradd failed";
        return u;
    }
    struct passwd *pw = getpwnam(u.Name.c_str());
    if (!pw) {
        u.Why = "the new user cannot be looked up";
        return u;
    }
    u.Uid = pw->pw_uid;
    u.Gid = pw->pw_gid;
    u.Ok = true;
    return u;
}

inline void RemoveOtherUser(const OtherUser &u)
{
    if (u.Ok) {
        std::string cmd = "userdel " + u.Name + " >/dev/null 2>&1";
        (void)std::system(cmd.c_str());
    }
}

// Runs fn in a child process as the user; returns the child's exit status
// (fn's result), or -1 when it could not become the user.
template <typename Fn> int RunAsUser(const OtherUser &u, Fn fn)
{
    pid_t pid = fork();
    if (pid == 0) {
        if (setgroups(0, nullptr) != 0 || setgid(u.Gid) != 0 || setuid(u.Uid) != 0)
            _exit(255);
        _exit(fn());
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
        WEXITSTATUS(status) == 255)
        return -1;
    return WEXITSTATUS(status);
}
