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
extern int32_t UpdateCount; // files replaced in the run
extern const char *CurrentFileName;

// ProcessFile for the entry name of the directory dirFd, reported as
// displayName. Returns 1 (neither updated nor failed) for a file left alone
// by SkipUnchanged.
int16_t ProcessFileAt(int dirFd, const char *name, const char *displayName);

// While held, ReportMessage keeps its texts back instead of handing them to
// the outlet; Release ends the hold and returns them. A fatal stop hands
// over what is held before its own message.
void HoldMessages(void);
std::string ReleaseHeldMessages(void);

// ---------------------------------------------------------------------------
// Check and diff
// ---------------------------------------------------------------------------

extern int32_t ChangedCount; // files a check run found would change
extern const char CheckSummaryText[]; // a check run's closing line: the count

// Formats the entry name of dirFd and compares the text with the file's,
// writing nothing: names the file when it would change or has findings,
// then its findings, then (CheckDiff) its diff. Sets RunNeedsAttention for
// a file that would change. Returns 0, or -1 when the file could not be
// read (reported).
int16_t CheckFileAt(int dirFd, const char *name, const char *shown);

// SkipUnchanged: compares what out writes with the source read again
// through sourceFd; afterwards WrittenTextUnchanged tells whether the
// written text was the source's, byte for byte.
void CompareWhileWriting(TextStream *out, int sourceFd);
bool WrittenTextUnchanged(uint64_t sourceSize);
