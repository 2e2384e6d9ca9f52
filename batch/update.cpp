// Per-file update: formats one source file into a temporary file beside it
// and replaces the source only when everything was written, the new file
// carries everything of the old one that decides who may use it, and
// nobody else changed the source meanwhile, in one rename. Every step acts
// on an entry of the directory the caller opened.
#include "batch/search.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

enum { TempNameCount = 100 };

// How far the formatted text may outgrow its source: deep nesting makes the
// text grow with the square of the depth, and no run may fill a disk.
static const uint64_t GrowthFactor = 64;
static const uint64_t GrowthAllowance = 1 << 20;

// The ways an update ends, each with its messages and result (the table
// below). Every way out goes through Finish.
enum Outcome {
    Updated,
    Unchanged,       // the text would not change and SkipUnchanged is set
    CannotOpen,      // the source cannot be opened, or is not ours to replace
    NoTemporary,     // no temporary file could be created
    ReadFailed,      // reading the source failed
    WriteFailed,     // writing the temporary file failed, or it grew too far
    Declined,        // the user answered No
    Cancelled,       // the user answered Cancel
    ReaderGone,      // nobody reads the messages any more: the run ends
    BackupNameTaken, // the old backup cannot be moved out of the way
    NotReplaced,     // the replacement itself cannot be done or would be wrong
};

// What a message takes as its argument.
enum { NoArgument, FileArgument, TempArgument, BackupArgument };

struct OutcomeRule {
    int8_t First, FirstArgument;   // message entry (-1: none) and its argument
    int8_t Second, SecondArgument;
    int16_t Result;
};

static const OutcomeRule OutcomeRules[] = {
    /* Updated */ {-1, NoArgument, -1, NoArgument, 0},
    /* Unchanged */ {-1, NoArgument, -1, NoArgument, 1},
    /* CannotOpen */ {MessageAccessError, FileArgument, -1, NoArgument, -1},
    /* NoTemporary */ {MessageAccessError, TempArgument, -1, NoArgument, -1},
    /* ReadFailed */ {MessageAccessError, FileArgument, MessageFileNotUpdated, FileArgument, -1},
    /* WriteFailed */ {MessageDiskFull, NoArgument, MessageFileNotUpdated, FileArgument, -1},
    /* Declined */ {MessageFileNotUpdated, FileArgument, -1, NoArgument, -1},
    /* Cancelled */ {MessageFileNotUpdated, FileArgument, -1, NoArgument, -2},
    /* ReaderGone */ {-1, NoArgument, -1, NoArgument, -2},
    /* BackupNameTaken */ {MessageAccessError, BackupArgument, MessageFileNotUpdated, FileArgument, -1},
    /* NotReplaced */ {MessageAccessError, FileArgument, MessageNotUpdated, NoArgument, -1},
};

static_assert(sizeof OutcomeRules / sizeof OutcomeRules[0] == NotReplaced + 1,
              "one rule for each outcome");

// One update in progress: what Finish closes and removes.
struct UpdateRecord {
    int DirFd;                    // the directory holding the source
    const char *Name;             // the source's entry in it
    const char *Shown;            // the source as messages name it
    TextStream In, Out;
    bool InOpen, OutOpen;
    char Temp[SysNameMax + 8];    // the temporary entry
    char ShownTemp[SysPathMax];   // ... as messages name it (the last name tried)
    bool TempExists;              // Temp was created and not yet renamed
    char Backup[SysPathMax];      // the backup entry, when Backup is set
    char ShownBackup[SysPathMax];
    struct stat Read;             // the source as it was read
};

static const char *ArgumentText(const UpdateRecord *u, int argument)
{
    switch (argument) {
    case TempArgument:
        return u->ShownTemp[0] ? u->ShownTemp : u->Shown;
    case BackupArgument:
        return u->ShownBackup;
    default:
        return u->Shown;
    }
}

// Closes what is open, removes the temporary file unless it became the
// source, reports the outcome and sets RunNeedsAttention as a file's end
// does. Returns the outcome's result.
static int16_t Finish(UpdateRecord *u, Outcome outcome)
{
    if (u->InOpen)
        StreamClose(&u->In);
    if (u->OutOpen)
        StreamClose(&u->Out);
    if (u->TempExists)
        RemoveFileAt(u->DirFd, u->Temp);
    const OutcomeRule &rule = OutcomeRules[outcome];
    // Nobody reads what would be said once the reader has gone.
    if (!RunStopping()) {
        if (rule.First >= 0)
            ReportMessage(MessageTableA[rule.First], ArgumentText(u, rule.FirstArgument));
        if (rule.Second >= 0)
            ReportMessage(MessageTableA[rule.Second], ArgumentText(u, rule.SecondArgument));
    }
    if (rule.Result < 0 || ErrorCount != 0)
        NoteAttention();
    return rule.Result;
}

// Creates the first free temporary name of name.~00 .. name.~99. O_EXCL
// passes over every name that exists, so none is ever truncated. Only the
// owner may read it until it gets the source's mode. Returns 0 with the
// stream open, or -1 (nothing created).
static int CreateTemporary(UpdateRecord *u)
{
    for (int i = 0; i < TempNameCount; i++) {
        int n = std::snprintf(u->Temp, sizeof u->Temp, "%s.~%02d", u->Name, i);
        std::snprintf(u->ShownTemp, sizeof u->ShownTemp, "%s.~%02d", u->Shown, i);
        if (n < 0 || static_cast<size_t>(n) >= sizeof u->Temp)
            return -1;
        if (StreamCreateAt(&u->Out, u->DirFd, u->Temp, 0600) == 0)
            return 0;
        if (errno != EEXIST)
            return -1;
    }
    return -1;
}

// Asks before the update; returns the outcome the answer gives (Updated to
// go on).
static Outcome Ask(const char *shown)
{
    Outcome outcome = Updated;
    if (BusyDepth != 0 && FrontEnd.ShowSavedCursor)
        FrontEnd.ShowSavedCursor();
    if (!MainWindowShown && FrontEnd.ShowMainWindow) {
        FrontEnd.ShowMainWindow();
        MainWindowShown = 1;
    }
    switch (AskQuestion(MessageTableB[MessageWriteUpdates], shown)) {
    case 1:
        outcome = Declined;
        break;
    case 2:
        Options.Ack = 0;
        break;
    case 3:
        outcome = Cancelled;
        break;
    default:
        break;
    }
    if (BusyDepth != 0 && FrontEnd.ShowWaitCursor)
        FrontEnd.ShowWaitCursor();
    return outcome;
}

// Makes the backup name free for the old text, or finds it holds the old
// text already (a run killed after its backup link). Only a writable
// regular file is removed: a read-only one, a directory, a link or a device
// is not ours to touch. Returns 1 when the backup is in place, 0 when the
// name is free, -1 when it cannot be freed.
static int ClearBackupName(const UpdateRecord *u)
{
    struct stat st;
    if (fstatat(u->DirFd, u->Backup, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? 0 : -1;
    if (st.st_dev == u->Read.st_dev && st.st_ino == u->Read.st_ino)
        return 1;
    if (!S_ISREG(st.st_mode) || !(st.st_mode & S_IWUSR) ||
        faccessat(u->DirFd, u->Backup, W_OK, AT_EACCESS) != 0)
        return -1;
    return RemoveFileAt(u->DirFd, u->Backup);
}

// The source may be replaced: a regular file with its owner-write bit and
// no other name than, at most, its own backup name (a link, a second name
// of a file, a directory or a read-only file would be broken or bypassed
// by the rename).
static bool Replaceable(const UpdateRecord *u)
{
    const struct stat &st = u->Read;
    return S_ISREG(st.st_mode) && (st.st_mode & S_IWUSR) &&
           (st.st_nlink == 1 || OnlyLinkedToItsBackup(u->DirFd, u->Name, &st));
}

// Puts the temporary file in the source's place, the old text under the
// backup name first when one is wanted. Returns the outcome.
static Outcome Replace(UpdateRecord *u, bool backupWanted)
{
    // Another writer's change since the source was read (in place, or a new
    // file renamed over it) would be lost by the rename.
    struct stat now;
    if (fstatat(u->DirFd, u->Name, &now, AT_SYMLINK_NOFOLLOW) != 0 || !SameFileState(&now, &u->Read))
        return NotReplaced;

    // The backup name is the source's name plus a non-empty extension, so it
    // never names the source itself; the check keeps that so should the
    // naming ever change, since freeing the name would delete the source.
    bool backupMade = false;
    if (backupWanted) {
        int cleared = std::strcmp(u->Backup, u->Name) == 0 ? -1 : ClearBackupName(u);
        if (cleared < 0)
            return BackupNameTaken;
        // The old text gets its second name first; the rename then swaps
        // the new text in under the source's name in one step, so the
        // source's name always holds one whole text.
        if (cleared == 0) {
            if (LinkOrCopyAt(u->DirFd, u->Name, u->Backup) != 0)
                return NotReplaced;
            backupMade = true;
        }
    }
    if (ReplaceByRenameAt(u->DirFd, u->Temp, u->Name) != 0) {
        if (backupMade)
            RemoveFileAt(u->DirFd, u->Backup);
        return NotReplaced;
    }
    u->TempExists = false;
    return Updated;
}

int16_t ProcessFileAt(int dirFd, const char *name, const char *shown)
{
    UpdateRecord u;
    std::memset(&u, 0, sizeof u);
    u.DirFd = dirFd;
    u.Name = name;
    u.Shown = shown;

    if (StreamOpenReadAt(&u.In, dirFd, name) != 0)
        return Finish(&u, CannotOpen);
    u.InOpen = true;
    if (fstat(u.In.Fd, &u.Read) != 0 || !Replaceable(&u))
        return Finish(&u, CannotOpen);

    ReportMessage("%s\n", shown);
    if (CreateTemporary(&u) != 0)
        return Finish(&u, NoTemporary);
    u.OutOpen = true;
    u.TempExists = true;
    uint64_t size = static_cast<uint64_t>(u.Read.st_size);
    u.Out.Limit = GrowthAllowance + (size < (UINT64_MAX >> 7) ? size * GrowthFactor : UINT64_MAX >> 1);

    if (SkipUnchanged)
        CompareWhileWriting(&u.Out, u.In.Fd);
    bool writeFailed = FormatSource(&u.In, &u.Out);
    if (!writeFailed && u.Out.Length > 0 && StreamFlush(&u.Out) != 0)
        writeFailed = true;
    // The new file takes the old one's owner, group, mode and extended
    // attributes, or it does not take its place.
    bool identityFailed = !writeFailed && CopyFileIdentity(&u.Read, u.In.Fd, u.Out.Fd) != 0;
    bool readFailed = u.In.Failed;
    StreamClose(&u.In);
    u.InOpen = false;
    u.OutOpen = false;
    if (StreamClose(&u.Out) != 0)
        writeFailed = true;

    // A read error ends the engine's input like the end of the file does:
    // the output is only the part read so far.
    if (readFailed)
        return Finish(&u, ReadFailed);
    if (writeFailed)
        return Finish(&u, WriteFailed);
    if (RunStopping())
        return Finish(&u, ReaderGone);
    if (SkipUnchanged && WrittenTextUnchanged(size))
        return Finish(&u, Unchanged);

    bool backupWanted = Options.Backup != 0;
    if (backupWanted) {
        if (BackupNameOf(u.Backup, name) != 0 || BackupNameOf(u.ShownBackup, shown) != 0)
            return Finish(&u, NotReplaced);
    }
    if (identityFailed)
        return Finish(&u, NotReplaced);

    if (Options.Ack) {
        Outcome answer = Ask(shown);
        if (RunStopping())
            return Finish(&u, ReaderGone);
        if (answer != Updated)
            return Finish(&u, answer);
    }

    return Finish(&u, Replace(&u, backupWanted));
}

int16_t ProcessFile(const char *fileName)
{
    // The directory part is resolved once, here; from then on the update
    // names the directory by its descriptor.
    const char *slash = std::strrchr(fileName, '/');
    const char *name = slash ? slash + 1 : fileName;
    char dir[SysPathMax];
    if (slash) {
        size_t n = static_cast<size_t>(slash - fileName) + 1;
        std::memcpy(dir, fileName, n);
        dir[n] = '\0';
    } else {
        dir[0] = '\0';
    }
    int dirFd = *name ? OpenDirectory(dir) : -1;
    if (dirFd < 0) {
        ReportMessage(MessageTableA[MessageAccessError], fileName);
        RunNeedsAttention = 1;
        return -1;
    }
    int16_t result = ProcessFileAt(dirFd, name, fileName);
    CloseDirectory(dirFd);
    return result;
}

int16_t ProcessStandardStreams(void)
{
    TextStream in;
    TextStream out;
    StreamAttach(&in, 0, false);
    StreamAttach(&out, 1, true);
    // A stream without its buffer cannot be handed to the engine.
    bool writeFailed = out.Failed || (!in.Failed && FormatSource(&in, &out));
    bool readFailed = in.Failed;
    StreamClose(&in);
    if (StreamClose(&out) != 0)
        writeFailed = true;

    int16_t result = 0;
    if (readFailed) {
        ReportMessage(MessageTableA[MessageAccessError], "-");
        ReportMessage(MessageTableA[MessageFileNotUpdated], "-");
        result = -1;
    } else if (writeFailed && out.Error == EPIPE) {
        // The reader of the text has gone: nothing to tell anybody.
        result = -1;
    } else if (writeFailed) {
        ReportMessage(MessageTableA[MessageDiskFull]);
        ReportMessage(MessageTableA[MessageFileNotUpdated], "-");
        result = -1;
    }
    if (result != 0 || ErrorCount != 0)
        RunNeedsAttention = 1;
    return result;
}
