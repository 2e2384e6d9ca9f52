// Batch processing: everything a run does between its argument vector and the
// engine. It parses options and file specifications, searches directories,
// updates each file through a temporary file beside it with question and
// backup, and sends every message and question of a run through one outlet.
//
// Promises:
// - A source file holds its old text or its new text, whole, at every moment;
//   it is replaced only by a rename of a completely written temporary file.
// - Read-only, hidden and system files (links and multiply linked files
//   included) are never handed out or touched.
// - Every text a run shows is a MessageTable entry, byte for byte.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "engine/engine.h"

// ---------------------------------------------------------------------------
// Front-end shared state. The front end sets it; runs read and set it.
// ---------------------------------------------------------------------------

extern char ModulePath[SysPathMax]; // real path of the running program
extern int16_t ShowCommand;         // show state the program was started with
extern int16_t MainWindowShown;     // the main window has been shown once
extern uint8_t BusyDepth;           // busy phases in progress
extern int16_t FileSpecGiven;       // a file specification was named; never cleared
extern int16_t RunNeedsAttention;   // a file failed or findings were reported; never cleared

// What the window layer provides once it exists. Null hooks do nothing, which
// is the console's behaviour.
struct FrontEndHooks {
    void (*ShowMainWindow)(void); // show the main window so a question has an owner
    void (*ShowWaitCursor)(void);
    void (*ShowSavedCursor)(void);
};
extern FrontEndHooks FrontEnd;

// Busy convention: begin shows the wait cursor and counts the phase; end
// takes it back and restores the saved cursor at depth 0.
void BeginBusy(void);
void EndBusy(void);

// ---------------------------------------------------------------------------
// Messages and the question
// ---------------------------------------------------------------------------

enum { MessageCountA = 11, MessageCountB = 7 };
extern const char *const MessageTableA[MessageCountA]; // A0 .. A10
extern const char *const MessageTableB[MessageCountB]; // B0, B1, B5, B6; others null

// Formats into a 2000-byte buffer (printf conventions) and hands the text to
// MessageOutlet. Always returns 0.
int16_t ReportMessage(const char *format, ...);

// Asks the question (formatted as for ReportMessage) through QuestionOutlet.
// Returns 0 Yes, 1 No, 2 All, 3 Cancel, or -1 when it cannot be asked.
int16_t AskQuestion(const char *format, ...);

// The outlets. The console's are installed by default: messages go to
// standard output (standard error while a filter run writes its text to
// standard output), and the question is asked on standard output and
// answered from standard input, end of input answering Cancel. The window
// layer replaces them with the message pane and the question box.
typedef void (*MessageOutletFn)(const char *text);
typedef int16_t (*QuestionOutletFn)(const char *text);
extern MessageOutletFn MessageOutlet;
extern QuestionOutletFn QuestionOutlet;
void ConsoleMessageOutlet(const char *text);
int16_t ConsoleQuestionOutlet(const char *text);
// Where ConsoleMessageOutlet writes: 1 (standard output) or 2.
extern int ConsoleMessageFd;

// Installs the engine's report hook (findings and A5 through ReportMessage).
void InstallEngineReport(void);

// ---------------------------------------------------------------------------
// Per-file update
// ---------------------------------------------------------------------------

// Beautifies one file in place. Returns 0 when the source was replaced by its
// formatted text, -1 when it was not updated for any reason but Cancel, -2
// when the user answered Cancel (the run stops). Sets RunNeedsAttention when
// the result is not 0 or ErrorCount is not 0.
int16_t ProcessFile(const char *fileName);

// Formats standard input onto standard output (the file specification "-").
// Returns 0, or -1 when reading or writing failed (reported).
int16_t ProcessStandardStreams(void);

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

// Resets the search stack to one empty frame (before each specification).
void ResetSearchStack(void);
// 0 when the next specification is current (base path in SearchPath), -1 when
// none is left (the list is then released).
int16_t NextFileSpec(void);
// Makes frame 0's path a copy of SearchPath (after NextFileSpec succeeded).
void SetSearchBase(void);
// Afterwards FileFound is set and SearchPath holds the next file, or the
// stack is empty (SearchExhausted() true), or neither: call again.
void NextMatchingFile(void);
bool SearchExhausted(void);

// ---------------------------------------------------------------------------
// Command line and run driver
// ---------------------------------------------------------------------------

extern int32_t InvalidParamCount; // arguments rejected by the last parse
extern int32_t MatchCount;        // files handed out in the run
extern int32_t UpdateCount;       // files replaced in the run
extern const char *CurrentFileName;

// Reads a number as atoi does (blanks and tabs, one sign, digits up to the
// first other character, none giving 0) and keeps its low 16 bits.
int16_t ReadNumber16(const char *text);

// Splits text in place into arguments (quoted stretches with '"' or '`',
// doubled quote inside a stretch = one quote). *vector is a block the caller
// passes to Release. Sets FileSpecGiven for an argument not beginning with
// '-' (or that is "-" alone). Returns 0.
int16_t SplitArguments(char *text, int32_t *count, char ***vector);

// Parses options into Options and specifications into FileSpecList.
// Returns 0, or -1 when at least one argument was rejected (reported).
int16_t ParseCommandLine(int32_t count, char **vector);

// One run over an argument vector (element 0 the program's path). Returns 0
// when at least one file was handed to ProcessFile, 1 when no file was found
// or there was nothing to search, 2 when the arguments were rejected.
int16_t RunBatch(int32_t count, char **vector);
