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
// - Every step on a file acts on the directory the search opened, never on
//   a path resolved again; a replaced file keeps its owner, group, mode and
//   extended attributes, or is not replaced.
// - A source that changed since it was read is not replaced.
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

// Entries of MessageTableA; 4 to 8 are the engine's findings (Finding...).
enum {
    MessageInvalidParameter = 0, // argument: the argument
    MessageAccessError = 1,      // argument: the file or directory
    MessageFileNotUpdated = 2,   // argument: the file
    MessageNotUpdated = 3,       // follows an access error on the file
    MessageDiskFull = 9,         // a write failed; the file follows in MessageFileNotUpdated
    MessageInvalidFilename = 10, // argument: the specification
};
// Entries of MessageTableB.
enum {
    MessageNoFilesFound = 0, // argument: the specification
    MessageFilesUpdated = 1, // argument: the count
    MessageErrorsFound = 5,  // argument: the count
    MessageWriteUpdates = 6, // the question; argument: the file
};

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
// A console write failed (the messages are then incomplete); set, never
// cleared. The program's status tells it.
extern uint8_t ConsoleWriteFailed;
// The reader of the messages has gone (a broken pipe): the run ends at
// once, the file at hand is not replaced. Set, never cleared.
extern uint8_t ConsoleReaderGone;

// Installs the engine's report hook (findings and A5 through ReportMessage).
void InstallEngineReport(void);

// ---------------------------------------------------------------------------
// Per-file update
// ---------------------------------------------------------------------------

// Beautifies one file in place; its directory is resolved once, as any path.
// Returns 0 when the source was replaced by its formatted text, -1 when it
// was not updated for any reason but Cancel, -2 when the user answered
// Cancel or the messages' reader has gone (the run stops), 1 when
// SkipUnchanged left a file alone whose text would not change. Sets
// RunNeedsAttention when the result is negative or ErrorCount is not 0.
int16_t ProcessFile(const char *fileName);

// Formats standard input onto standard output (the file specification "-").
// Returns 0, or -1 when reading or writing failed (reported).
int16_t ProcessStandardStreams(void);

// ---------------------------------------------------------------------------
// Command line and run driver
// ---------------------------------------------------------------------------

extern int32_t InvalidParamCount; // arguments rejected by the last parse

// Run modes beyond the design, each off unless a run's option asks for it
// and reset by every parse: --check and --diff format and compare every
// file and write nothing (no file, no backup, no settings); with
// --skip-unchanged a file whose text would not change is not replaced.
enum { CheckOff = 0, CheckChanges = 1, CheckDiff = 2 };
extern uint8_t CheckMode;
extern uint8_t SkipUnchanged;

// Reads a number as atoi does (blanks and tabs, one sign, digits up to the
// first other character, none giving 0) and keeps its low 16 bits.
int16_t ReadNumber16(const char *text);

// Splits text in place into arguments (quoted stretches with '"' or '`',
// doubled quote inside a stretch = one quote). *vector is a block the caller
// passes to Release. Sets FileSpecGiven for an argument not beginning with
// '-' (or that is "-" alone). Returns 0.
int16_t SplitArguments(char *text, int32_t *count, char ***vector);

// One run over an argument vector (element 0 the program's path). Returns 0
// when at least one file was handed to ProcessFile, 1 when no file was found
// or there was nothing to search, 2 when the arguments were rejected.
int16_t RunBatch(int32_t count, char **vector);
