// The installation record: a small INI file in the home directory that holds
// the installed version and the group made for it, so setup recognises an
// installation from the directory alone.
#include "setup/setup.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

const char RecordFileName[] = "tevra.rec";
static const char RecordSection[] = "Installation";

static std::string RecordPath(const char *homeDirectory)
{
    std::string path = homeDirectory;
    if (!path.empty() && path.back() != '/')
        path += '/';
    return path + RecordFileName;
}

bool ReadInstallationRecord(const char *homeDirectory, InstallationRecord *record)
{
    if (!homeDirectory || !*homeDirectory)
        return false;
    std::string path = RecordPath(homeDirectory);
    if (PathExists(path.c_str()) != 1)
        return false;
    char value[64];
    ProfileGetString(path.c_str(), RecordSection, "Version", "", value, sizeof value);
    char *end = nullptr;
    errno = 0;
    long version = std::strtol(value, &end, 10);
    // A record without a version, or with one no release has, is none.
    if (!value[0] || *end || errno || version <= 0 || version > 32767)
        return false;
    record->Version = static_cast<int16_t>(version);
    ProfileGetString(path.c_str(), RecordSection, "ProgramGroup", "", record->ProgramGroup,
                     sizeof record->ProgramGroup);
    return true;
}

int WriteInstallationRecord(const char *homeDirectory, const InstallationRecord *record)
{
    if (!homeDirectory || !*homeDirectory)
        return -1;
    // Written whole, through a temporary file and a rename: a record is
    // either the old one or the new one.
    std::string text = std::string("[") + RecordSection + "]\n" +
                       "Version=" + std::to_string(record->Version) + "\n" +
                       "ProgramGroup=" + record->ProgramGroup + "\n";
    return ReplaceFileText(RecordPath(homeDirectory).c_str(), text.data(), text.size());
}

void RemoveInstallationRecord(const char *homeDirectory)
{
    if (homeDirectory && *homeDirectory)
        RemoveFile(RecordPath(homeDirectory).c_str());
}
