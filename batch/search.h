// What the modules of batch/ share among themselves and with their tests, and
// nothing outside the folder may rely on: file specifications, the directory
// search's cursor, the run's counters and the update of a file named by its
// directory's descriptor.
//
// The search opens every directory it enters once and keeps it open while
// it is on the current path; the file it hands out is an entry of
// SearchDirFd, and the update acts on that entry only.
#pragma once

#include "batch/batch.h"

#include <string>

// ---------------------------------------------------------------------------
// File specifications and the directory search
// ---------------------------------------------------------------------------

enum {
    SpecDriveTyped = 1, // never set here: there are no drives
    SpecDriveGiven = 2,
    SpecHasDirectory = 4,
    SpecHasName = 8,
};

// Splits a specification into drive (always empty), directory (with trailing
// '/'), base name and extension (last dot). Outputs as SplitPath's. Returns
// the flags above, or -1 when the text is not a valid specification.
int16_t ParseFileSpec(const char *text, char *drive, char *dir, char *base, char *ext);

// 0: the whole text matches the whole pattern; -1: the text ended while the
// pattern still needed characters; 1: the pattern ended before the text;
// 2: a character mismatch. Bytes compare exactly ('*' and '?' wildcards).
int16_t WildcardMatch(const char *text, const char *pattern);

// FileSpecList: the run's specifications ('i' entries) and level entries
// ('s') in argument order; blocks of the allocation routines.
extern void **FileSpecList;
extern int32_t FileSpecCount;
// Appends a block to FileSpecList, growing it by 16 entries when full.
void AppendFileSpec(void *entry);
// Releases the list and every entry; the list is empty afterwards.
void ClearFileSpecList(void);

extern char SearchPath[SysPathMax]; // the file handed out, or a pattern being built
extern const char *CurrentSpecText; // the specification being searched, as stored
extern uint8_t FileFound;           // NextMatchingFile put a file into SearchPath
extern uint8_t CancelRequested;     // the search hands out nothing more
// The file handed out: the descriptor of its directory, open until the next
// NextMatchingFile, and its name there (the last component of SearchPath).
extern int SearchDirFd;
extern const char *SearchFileName;

// Resets the search stack to one empty frame (before each specification),
// closing every directory it held.
void ResetSearchStack(void);
// 0 when the next specification is current (base path in SearchPath), -1 when
// none is left (the list is then released).
int16_t NextFileSpec(void);
// Makes frame 0's path a copy of SearchPath (after NextFileSpec succeeded).
void SetSearchBase(void);
// Afterwards FileFound is set and SearchPath holds the next file, or the
// stack is empty (SearchExhausted() true), or neither: call again. A
// directory that cannot be opened or read, or an entry that cannot be
// examined, is reported as an access error on its path and sets
// RunNeedsAttention; the search goes on without it.
void NextMatchingFile(void);
bool SearchExhausted(void);

// The backup name of name: name followed by the backup extension. Returns
// 0, or -1 when it does not fit into SysPathMax bytes.
int BackupNameOf(char *out, const char *name);
// The regular file name of dirFd (status st) has two names, the other its
// own backup name beside it: what a run killed between making the backup
// and replacing the source leaves. Such a file counts as singly linked.
bool OnlyLinkedToItsBackup(int dirFd, const char *name, const struct stat *st);

// ---------------------------------------------------------------------------
// The run
// ---------------------------------------------------------------------------

// Parses options into Options and specifications into FileSpecList.
// Returns 0, or -1 when at least one argument was rejected (reported).
int16_t ParseCommandLine(int32_t count, char **vector);

extern int32_t MatchCount;  // files handed out in the run
// Threads the per-file work of a run may use (-j); 1 unless a run's option
// asks for more, reset by every parse.
extern int16_t ThreadCount;
extern int32_t UpdateCount; // files replaced in the run
extern const char *CurrentFileName;

// What a file's result counts for in the run (updated, changed, cancelled).
void CountResult(int16_t result);

// ProcessFile for the entry name of the directory dirFd, reported as
// displayName. Returns 1 (neither updated nor failed) for a file left alone
// by SkipUnchanged.
int16_t ProcessFileAt(int dirFd, const char *name, const char *displayName);

// From BeginCapture on, this thread's messages are appended to *into instead
// of going to the outlet; EndCapture with what BeginCapture returned puts
// back the capture (or the outlet) that was in force. A fatal stop hands
// over what was captured before its own message.
std::string *BeginCapture(std::string *into);
void EndCapture(std::string *previous);

// Marks the run as needing attention: the run's flag, or in a worker thread
// the flag of the file at hand.
void NoteAttention(void);
// The run is ending (Cancel, or the messages' reader has gone): a file not
// yet replaced is not replaced any more. Set by the thread of the run.
bool RunStopping(void);

// ---------------------------------------------------------------------------
// Threads
// ---------------------------------------------------------------------------

// Starts threads - 1 worker threads (threads >= 2) for the files of a run.
void BeginParallelRun(int threads);
// Hands the entry name of dirFd (shown as shown) to a worker; what the
// update reports comes out in the order files were queued, with the
// messages the run's own thread reported in between.
void QueueFile(int dirFd, const char *name, const char *shown);
// Closes a directory the search leaves, once no queued file needs it.
void CloseSearchDirectory(int dirFd);
// Waits for every queued file, hands out what is left and ends the workers.
void EndParallelRun(void);
// The calling thread is a worker of a parallel run.
bool InWorkerThread(void);
// A worker's fatal stop: its messages go out after those of every earlier
// file, then the program ends with status 3.
[[noreturn]] void HandOverFatalStop(const std::string &messages);

// ---------------------------------------------------------------------------
// Check and diff
// ---------------------------------------------------------------------------

extern int32_t ChangedCount; // files a check run found would change
extern const char CheckSummaryText[]; // a check run's closing line: the count

// Formats the entry name of dirFd and compares the text with the file's,
// writing nothing: names the file when it would change or has findings,
// then its findings, then (CheckDiff) its diff. Notes attention for a file
// that would change. Returns 1 when it would change, 0 when not, -1 when
// the file could not be read (reported).
int16_t CheckFileAt(int dirFd, const char *name, const char *shown);

// SkipUnchanged: compares what out writes with the source read again
// through sourceFd; afterwards WrittenTextUnchanged tells whether the
// written text was the source's, byte for byte.
void CompareWhileWriting(TextStream *out, int sourceFd);
bool WrittenTextUnchanged(uint64_t sourceSize);
