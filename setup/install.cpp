// The setup procedure behind Install and Uninstall: the home directory, the
// copies from the distribution, the settings file's installation keys, the
// record and the profile entry, the group, and uninstalling all of it.
#include "setup/setup.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

const DistributionFile DistributionFileTable[] = {
    {"bin/tvw", "tvw"},
    {"bin/tevra.hlp", "tevra.hlp"},
    {"bin/tevra.ini", "tevra.ini"},
    {nullptr, nullptr},
};

const IniTransfer IniTransferTable[] = {
    {"Installation", "Version", 999},
    {nullptr, nullptr, 0},
};

// The temporary file of a copy adds this many bytes to the destination.
enum { TemporarySuffix = 7 };

static void Tell(const char *format, const std::string &argument)
{
    ShowMessageBox(FormatText(format, argument.c_str()).c_str());
}

static const char *DestinationName(const DistributionFile &f)
{
    return f.Destination ? f.Destination : f.Source;
}

static std::string SourcePath(const DistributionFile &f)
{
    return std::string(SetupState.SourceDirectory) + f.Source;
}

static std::string DestinationPath(const DistributionFile &f)
{
    return std::string(SetupState.HomeDirectoryPart) + DestinationName(f);
}

static bool IsIniPath(const std::string &path)
{
    return path.size() >= 4 && path.compare(path.size() - 4, 4, ".ini") == 0;
}

// What a group command would not carry: a quote or a closing bracket ends
// its text early, a control character cannot be kept in the record.
static bool AcceptableGroupName(const char *name)
{
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(name); *p; p++)
        if (*p == '"' || *p == ']' || *p < 0x20 || *p == 0x7F)
            return false;
    return true;
}

// The home directory must hold every installed path, with the copies'
// temporary names, and its program path must fit a quoted command argument.
static bool AcceptableHomeDirectory(void)
{
    const SetupStateRecord &s = SetupState;
    if (!s.HomeDirectory[0] || std::strchr(s.HomeDirectory, '"'))
        return false;
    size_t longest = std::strlen(RecordFileName);
    for (const DistributionFile *f = DistributionFileTable; f->Source; f++)
        longest = std::max(longest, std::strlen(DestinationName(*f)));
    return std::strlen(s.HomeDirectoryPart) + longest + TemporarySuffix < SysPathMax;
}

// 0 nothing there, 1 a directory (links followed), 2 something else.
static int DirectoryState(const std::string &path)
{
    struct stat st;
    if (stat(path.c_str(), &st) != 0)
        return errno == ENOENT || errno == ENOTDIR ? 0 : 2;
    return S_ISDIR(st.st_mode) ? 1 : 2;
}

int EnsureHomeDirectory(void)
{
    std::string path = SetupState.HomeDirectory;
    int state = DirectoryState(path);
    if (state == 1)
        return 0;
    if (state == 2) {
        Tell("invalid directory name: %s\n", path);
        return -1;
    }
    if (AskQuestion(1, FormatText("the directory %s does not exist; create?", path.c_str()).c_str()) != 0)
        return -1;
    // Level by level from the top, so the message names the level that failed.
    for (size_t i = path[0] == '/' ? 1 : 0; i <= path.size(); i++) {
        if (i < path.size() && path[i] != '/')
            continue;
        std::string prefix = path.substr(0, i);
        int level = DirectoryState(prefix);
        if (level == 1)
            continue;
        if (level == 0 && mkdir(prefix.c_str(), 0777) == 0)
            continue;
        if (level == 0 && errno == EEXIST && DirectoryState(prefix) == 1)
            continue;
        Tell("error while creating file: %s", prefix);
        return -1;
    }
    return 0;
}

int CopyDistributionFile(const char *source, const char *destination)
{
    return CopyFileKeepingTimes(source, destination);
}

void TransferIniKeys(const char *sourceIni, const char *destinationIni)
{
    for (const IniTransfer *t = IniTransferTable; t->Section; t++) {
        if (t->Version <= SetupState.RecordedVersion || !t->Key || !t->Key[0])
            continue;
        char value[256], current[256];
        GetPrivateProfileString(t->Section, t->Key, "", value, sizeof value, sourceIni);
        // A file that holds the value already is left as it is, so a fresh
        // copy keeps the distribution's time.
        static const char absent[] = "\x01";
        GetPrivateProfileString(t->Section, t->Key, absent, current, sizeof current, destinationIni);
        if (std::strcmp(value, current) != 0)
            WritePrivateProfileString(t->Section, t->Key, value, destinationIni);
    }
}

// The install steps in order; every failure is told and stops the rest.
// Returns 0 when the steps reached their end, -1 when they stopped.
static int Install(void)
{
    SetupStateRecord &s = SetupState;
    if (!AcceptableGroupName(s.ProgramGroup)) {
        Tell("invalid group name: %s\n", s.ProgramGroup);
        return -1;
    }
    if (!AcceptableHomeDirectory()) {
        Tell("invalid directory name: %s\n", s.HomeDirectory);
        return -1;
    }
    if (EnsureHomeDirectory() != 0)
        return -1;
    for (const DistributionFile *f = DistributionFileTable; f->Source; f++) {
        std::string source = SourcePath(*f), destination = DestinationPath(*f);
        // An installed settings file keeps every setting; its installation
        // keys are brought up to date below.
        if (IsIniPath(destination) && PathExists(destination.c_str()) != 0)
            continue;
        int rc = CopyDistributionFile(source.c_str(), destination.c_str());
        if (rc == CopySourceFailed) {
            Tell("access error on file: %s", source);
            return -1;
        }
        if (rc != CopyDone) {
            Tell("error while creating file: %s", destination);
            return -1;
        }
    }
    for (const DistributionFile *f = DistributionFileTable; f->Source; f++)
        if (IsIniPath(DestinationPath(*f))) {
            TransferIniKeys(SourcePath(*f).c_str(), DestinationPath(*f).c_str());
            break;
        }
    InstallationRecord record;
    record.Version = s.CurrentVersion;
    std::snprintf(record.ProgramGroup, sizeof record.ProgramGroup, "%s", s.ProgramGroup);
    if (WriteInstallationRecord(s.HomeDirectory, &record) != 0) {
        Tell("access error on file: %s", std::string(s.HomeDirectoryPart) + "*.*");
        return -1;
    }
    WriteProfileString("TEVRA", "HomeDir", s.HomeDirectory);
    // A group recorded under another name is deleted once the new one has
    // been made; with the group field emptied it goes at once.
    if (s.ProgramGroup[0]) {
        s.DeleteAfterCreate = s.RecordedGroup[0] && std::strcmp(s.RecordedGroup, s.ProgramGroup) != 0;
        StartGroupCommand(1);
    } else if (s.RecordedGroup[0]) {
        StartGroupCommand(0);
    }
    return 0;
}

// Uninstall has no stopping point: what cannot be removed stays, unreported.
static void Uninstall(void)
{
    SetupStateRecord &s = SetupState;
    for (const DistributionFile *f = DistributionFileTable; f->Source; f++) {
        std::string path = DestinationPath(*f);
        int attrs = FileAttributes(path.c_str());
        // A read-only file is kept, as it would be on a system that asks.
        if (attrs != -1 && !(attrs & (AttrReadOnly | AttrDirectory)))
            RemoveFile(path.c_str());
    }
    RemoveInstallationRecord(s.HomeDirectory);
    WriteProfileString("TEVRA", "HomeDir", "");
    if (s.RecordedGroup[0])
        StartGroupCommand(0);
}

int RunSetupProcedure(void)
{
    SetupStateRecord &s = SetupState;
    if (s.Mode < 0)
        Uninstall();
    else if (Install() != 0)
        return 0;
    if (s.Outstanding)
        return 0;
    FinishSetup(2 - s.Mode);
    return 0;
}
