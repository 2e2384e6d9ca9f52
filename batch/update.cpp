// Per-file update: formats one source file into a temporary file beside it
// and replaces the source only when everything was written, in one rename.
#include "batch/batch.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

enum { TempNameCount = 100 };

// Status bits of one update.
enum {
    StatusAccess = 1, // a file operation failed
    StatusSkip = 2,   // the file is not to be updated
    StatusCancel = 4, // the user ended the run
};

static int16_t Finish(int16_t result)
{
    if (result != 0 || ErrorCount != 0)
        RunNeedsAttention = 1;
    return result;
}

// Builds name + suffix into out (SysPathMax bytes). Returns 0, or -1 when
// the result does not fit.
static int AppendName(char *out, const char *name, const char *suffix)
{
    int n = std::snprintf(out, SysPathMax, "%s%s", name, suffix);
    return n >= 0 && n < SysPathMax ? 0 : -1;
}

// Creates the first free temporary name of name.~00 .. name.~99. O_EXCL
// passes over every name that exists, so none is ever truncated. Returns 0 with the stream open, or -1 with temp holding the
// last name tried (nothing created).
static int CreateTemporary(TextStream *out, char *temp, const char *name, mode_t mode)
{
    temp[0] = '\0';
    for (int i = 0; i < TempNameCount; i++) {
        char suffix[8];
        std::snprintf(suffix, sizeof suffix, ".~%02d", i);
        if (AppendName(temp, name, suffix) != 0)
            return -1;
        if (StreamCreate(out, temp, mode) == 0)
            return 0;
        if (errno != EEXIST)
            return -1;
    }
    return -1;
}

// Writes out what the stream holds, so that a full disk shows before the
// rename. The data is not forced onto the disk: a kill of the program
// cannot lose it, and a sync per file would cost more than formatting.
// Returns 0, or -1 when a write failed.
static int FlushStream(TextStream *s)
{
    if (s->Length > 0 && StreamFlush(s) != 0)
        return -1;
    return s->Failed ? -1 : 0;
}

// Asks before the update; returns the status bits the answer gives.
static int Ask(const char *fileName)
{
    int status = 0;
    if (BusyDepth != 0 && FrontEnd.ShowSavedCursor)
        FrontEnd.ShowSavedCursor();
    if (!MainWindowShown && FrontEnd.ShowMainWindow) {
        FrontEnd.ShowMainWindow();
        MainWindowShown = 1;
    }
    switch (AskQuestion(MessageTableB[6], fileName)) {
    case 1:
        status = StatusSkip;
        break;
    case 2:
        Options.Ack = 0;
        break;
    case 3:
        status = StatusSkip | StatusCancel;
        break;
    default:
        break;
    }
    if (BusyDepth != 0 && FrontEnd.ShowWaitCursor)
        FrontEnd.ShowWaitCursor();
    return status;
}

// Moves an old backup out of the way. Only a writable regular file is
// removed: a read-only one, a directory, a link or a device is not ours to
// touch. Returns 0 when the name is free, -1 when it cannot be freed.
static int ClearBackupName(const char *backup)
{
    int exists = PathExists(backup);
    if (exists == 0)
        return 0;
    struct stat st;
    if (exists != 1 || lstat(backup, &st) != 0 || !S_ISREG(st.st_mode))
        return -1;
    int attrs = FileAttributes(backup);
    if (attrs < 0 || (attrs & AttrReadOnly) != 0)
        return -1;
    return RemoveFile(backup);
}

int16_t ProcessFile(const char *fileName)
{
    // The search hands out nothing else; a caller that names a link, a
    // second name of a file, a directory or a file without its owner-write
    // bit gets it left alone all the same, since the rename would break or
    // bypass it.
    TextStream in;
    if (StreamOpenRead(&in, fileName) != 0) {
        ReportMessage(MessageTableA[1], fileName);
        return Finish(-1);
    }
    struct stat st;
    if (fstat(in.Fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink > 1 || !(st.st_mode & S_IWUSR)) {
        StreamClose(&in);
        ReportMessage(MessageTableA[1], fileName);
        return Finish(-1);
    }

    ReportMessage("%s\n", fileName);

    char temp[SysPathMax];
    TextStream out;
    if (CreateTemporary(&out, temp, fileName, st.st_mode & 0777) != 0) {
        StreamClose(&in);
        ReportMessage(MessageTableA[1], temp[0] ? temp : fileName);
        return Finish(-1);
    }

    bool writeFailed = FormatSource(&in, &out);
    bool readFailed = in.Failed;
    if (!writeFailed && FlushStream(&out) != 0)
        writeFailed = true;
    // The new file takes the old one's place with the old one's mode and,
    // where allowed, its owner and group.
    bool modeFailed = CopyFileMode(&st, out.Fd) != 0;
    StreamClose(&in);
    if (StreamClose(&out) != 0)
        writeFailed = true;

    // A read error ends the engine's input like the end of the file does:
    // the output is only the part read so far.
    if (readFailed) {
        ReportMessage(MessageTableA[1], fileName);
        ReportMessage(MessageTableA[2], fileName);
        RemoveFile(temp);
        return Finish(-1);
    }
    if (writeFailed) {
        ReportMessage(MessageTableA[9]);
        ReportMessage(MessageTableA[2], fileName);
        RemoveFile(temp);
        return Finish(-1);
    }

    char backup[SysPathMax] = "";
    bool backupWanted = Options.Backup != 0;
    if (backupWanted && AppendName(backup, fileName, Options.BackupExt) != 0) {
        ReportMessage(MessageTableA[1], fileName);
        ReportMessage(MessageTableA[3]);
        RemoveFile(temp);
        return Finish(-1);
    }

    int status = 0;
    if (Options.Ack)
        status = Ask(fileName);
    if (status != 0) {
        ReportMessage(MessageTableA[2], fileName);
        RemoveFile(temp);
        return Finish((status & StatusCancel) ? -2 : -1);
    }

    if (modeFailed) {
        ReportMessage(MessageTableA[1], fileName);
        ReportMessage(MessageTableA[3]);
        RemoveFile(temp);
        return Finish(-1);
    }

    // The backup name is the source's name plus a non-empty extension, so it
    // never names the source itself; the check keeps that so should the
    // naming ever change, since freeing the name would delete the source.
    if (backupWanted && (std::strcmp(backup, fileName) == 0 || ClearBackupName(backup) != 0)) {
        ReportMessage(MessageTableA[1], backup);
        ReportMessage(MessageTableA[2], fileName);
        RemoveFile(temp);
        return Finish(-1);
    }
    // The old text gets its second name first; the rename then swaps the new
    // text in under the source's name in one step, so the source's name
    // always holds one whole text.
    if (backupWanted && LinkOrCopy(fileName, backup) != 0) {
        ReportMessage(MessageTableA[1], fileName);
        ReportMessage(MessageTableA[3]);
        RemoveFile(temp);
        return Finish(-1);
    }
    if (ReplaceByRename(temp, fileName) != 0) {
        ReportMessage(MessageTableA[1], fileName);
        ReportMessage(MessageTableA[3]);
        RemoveFile(temp);
        if (backupWanted)
            RemoveFile(backup);
        return Finish(-1);
    }
    return Finish(0);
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
        ReportMessage(MessageTableA[1], "-");
        ReportMessage(MessageTableA[2], "-");
        result = -1;
    } else if (writeFailed) {
        ReportMessage(MessageTableA[9]);
        ReportMessage(MessageTableA[2], "-");
        result = -1;
    }
    return Finish(result);
}
