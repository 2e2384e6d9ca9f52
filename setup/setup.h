// Setup: the second program. It installs TEVRA from the distribution folder
// beside it (bin/tvw, bin/tevra.hlp, bin/tevra.ini) into a home directory,
// keeps an installation record there, puts a group with TEVRA's item into the
// desktop menu through the window layer's Program Manager, and uninstalls an
// installation it recognises. Built on win/ and sys/ only.
//
// Promises:
// - A run ends after one completed install or uninstall: the closing message
//   is shown and the program ends. A procedure stopped by an error or by the
//   user's "No" leaves the dialog open for another attempt, with nothing
//   undone and nothing recorded.
// - Every installed file is copied through a temporary file beside it and a
//   rename, with its mode and times: an install that fails or is killed
//   leaves each installed file whole, old or new. An existing tevra.ini is
//   never replaced; only [Installation] Version is brought up to date.
// - The record and the profile's "HomeDir" are written only after all files
//   are in place; the group is asked for last.
// - One Program Manager conversation per run; it ends on the command's
//   acknowledgement or 20 seconds after it began, whichever comes first.
#pragma once

#include <cstdint>
#include <string>

#include "sys/sys.h"
#include "win/win.h"

// Control ids of the main dialog and the boxes, shared by templates and code.
enum : int {
    IdInfoPane = 321,
    IdHomeDirectory = 323,
    IdProgramGroup = 326,
    IdBanner = 327,
    IdInstall = 328,
    IdUninstall = 329,
    IdExit = 106,
    IdBoxText = 200,
    IdBoxFirstButton = 201, // OK or Yes; No 202, Cancel 203
    IdClassIcon = 316,
    IdGroupTimer = 322,
};

// Private messages of the main window.
enum : UINT {
    WMU_START_GROUP_COMMAND = WM_USER + 1, // wParam 1 create, 0 delete
    WMU_POST_GROUP_COMMAND = WM_USER + 2,  // wParam 1 create, 0 delete
    WMU_FINISH_SETUP = WM_USER + 3,        // wParam: closing code
};

// Closing codes of FinishSetup.
enum { FinishInstalled = 1, FinishUninstalled = 3 };

enum { GroupTimeoutMs = 20000, CommandBlockSize = 1024 };
// A group name holds at most this many bytes.
enum { ProgramGroupMax = 33 };

// Install or uninstall; other code tests it by sign only.
typedef int8_t SetupMode;
enum : int8_t { ModeInstall = 1, ModeUninstall = -1 };

struct InstallationRecord {
    int16_t Version;                      // major * 100 + minor
    char ProgramGroup[ProgramGroupMax + 1]; // empty when no group was made
};

// The process-wide state of setup. Paths have no drive here: the source
// directory and the home directory part end with '/'.
struct SetupStateRecord {
    HINSTANCE Instance;
    HWND MainWindow;            // class "TVSETUP"
    HWND Dialog;                // the modeless main dialog; 0 once destroyed
    HCURSOR Hourglass;
    HCURSOR SavedCursor;        // in force before a procedure; 0 when none is held
    bool BusyCursor;            // the hourglass is re-applied on focus changes
    bool Busy;                  // a procedure runs; refreshes are suppressed
    bool Initialising;          // field notifications are ignored meanwhile
    int16_t CurrentVersion;     // 231 for 2.31
    char ModulePath[SysPathMax];       // setup's own file
    char SourceDirectory[SysPathMax];  // where the distribution is read from
    char HomeText[SysPathMax];         // working copy of the Home Directory field
    char HomeDirectory[SysPathMax];    // normalised
    char HomeDirectoryPart[SysPathMax]; // the same ending with '/'
    char ProgramGroup[ProgramGroupMax + 1];
    char RecordedGroup[ProgramGroupMax + 1]; // of the record found; empty when none
    int16_t RecordedVersion;    // of the record found; 0 when none
    bool InstallEnabled, UninstallEnabled;
    SetupMode Mode;
    // The Program Manager conversation.
    bool Initiating;            // until the first fitting answer; once per run
    bool Broadcasting;          // the initiate's broadcast is under way
    HWND Server;                // 0 when no conversation is open
    HGLOBAL CommandBlock;       // the posted command; 0 when none
    UINT Timer;                 // the time-out; 0 when it does not run
    bool Outstanding;           // a command waits for its acknowledgement
    bool DeleteAfterCreate;     // reinstall under a new name: the recorded
                                // group goes once the new one is made
    bool Finished;              // the closing message has been shown
};
extern SetupStateRecord SetupState;

// One pair of the distribution: source relative to setup's folder,
// destination relative to the home directory (null: the source's name).
struct DistributionFile {
    const char *Source;
    const char *Destination;
};
extern const DistributionFile DistributionFileTable[]; // ends with a null Source

// A key brought into installations whose recorded version is lower.
struct IniTransfer {
    const char *Section;
    const char *Key;
    int16_t Version;
};
extern const IniTransfer IniTransferTable[]; // ends with a null Section

// Start-up, the message loop and the end. Registers the templates and the
// class, creates the window and the dialog, runs the loop. Returns the
// WM_QUIT code, or 0 when start-up failed. The command line is ignored.
int WinMain(HINSTANCE instance, HINSTANCE previous, const char *commandLine, int show);
// Registers MAIN_WINDOW, ACK_MESSAGE_BOX and ACK_QUESTION_BOX. Returns 0, or
// -1 when a name is taken by another table.
int RegisterSetupTemplates(void);
// Where the distribution is read from in place of the running program's own
// path (tests); null or "" goes back to the program's own.
void SetSetupModulePath(const char *path);

LRESULT MAINWNDPROC(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
BOOL DIALOGWNDPROC(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam);

// Reads the record of the home directory and fills fields, pane and buttons
// from it. Does nothing while busy. Returns 0.
int RefreshSetupDialog(void);
// HomeText -> HomeDirectory and HomeDirectoryPart: a last component is a
// directory, a trailing '/' goes except from "/" itself.
void NormalizeHomeDirectory(void);
void FitMainWindowToDialog(void);
// The default home directory, $HOME/tevra, into out.
void DefaultHomeDirectory(char *out, size_t outSize);

// The record lives in the home directory as RecordFileName. Read returns
// true with *record filled when a record with a version is there.
extern const char RecordFileName[];
bool ReadInstallationRecord(const char *homeDirectory, InstallationRecord *record);
// Returns 0, or -1 with the directory's old record (or none) in place.
int WriteInstallationRecord(const char *homeDirectory, const InstallationRecord *record);
void RemoveInstallationRecord(const char *homeDirectory);

// The boxes: text shown unchanged. ShowMessageBox returns 0 after OK;
// AskQuestion 0 Yes, 1 No, 2 Cancel, -1 when the box cannot be made.
int ShowMessageBox(const char *text);
int AskQuestion(int box, const char *text);
// Appends text at the end of an edit control, each "\n" as "\r\n", the caret
// scrolled to the end.
int AppendPaneText(const char *text, HWND dialog, int id);
// Closing message, then the main window goes and the program ends. Runs
// once; later calls do nothing.
void FinishSetup(int code);

// The procedure of Install and Uninstall, with the mode set. Returns 0 when
// it stopped, finished the run, or left a group command outstanding.
int RunSetupProcedure(void);
// Returns 0 to go on, -1 to stop (the user has been told, or said No).
int EnsureHomeDirectory(void);
// 0 success, 1 source not opened or not read, 2 destination not made,
// 3 not written in full.
int CopyDistributionFile(const char *source, const char *destination);
void TransferIniKeys(const char *sourceIni, const char *destinationIni);

// Sends WMU_START_GROUP_COMMAND: returns when the command has been posted
// or could not be.
void StartGroupCommand(int create);
// The conversation's part of MAINWNDPROC: WM_TIMER, the DDE messages and the
// two group messages. Returns true with *result when it took msg.
bool GroupMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT *result);

// printf into a text of any length (a path may be longer than a box's
// buffer).
std::string FormatText(const char *format, ...);

// Texts.
extern const char ProductName[];  // "TEVRA"
extern const char VersionText[];  // "2.31"
extern const char ItemTitle[];    // the menu item's title
