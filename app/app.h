// The front end of TEVRA: program start-up, the main window with its dialogs
// on the window layer, and the settings that outlive a run in tevra.ini
// (beside the program, or in the user's configuration folder).
//
// Settings: LoadSettings and SaveSettings move one group at a time between
// memory and the file; in memory the values are the truth while the program
// runs. Group 1 is the Options record and SearchDir, group 2 the main
// window's placement, group 3 the remembered paths. SearchDir and
// SearchDirMax are read but never written: what the file holds for them
// stays as the user wrote it.
#pragma once

#include <cstdint>

#include "batch/batch.h"
#include "win/win.h"

// ---------------------------------------------------------------------------
// Settings
// ---------------------------------------------------------------------------

enum {
    SettingsOptions = 1, // section "Options": the Options record and SearchDir
    SettingsWindow = 2,  // section "Window": WindowPlacement
    SettingsPaths = 3,   // section "Options": PathName and FileName
};

#ifndef CW_USEDEFAULT
#define CW_USEDEFAULT ((int16_t)0x8000) // the window system picks the position
#endif

struct WindowPlacementRecord {
    int16_t Top;    // outer rectangle in screen coordinates,
    int16_t Left;   // right and bottom edges exclusive; with no saved
    int16_t Bottom; // placement Top and Left are CW_USEDEFAULT and
    int16_t Right;  // Right and Bottom the default width and height
};

extern int16_t SearchDir;                      // initial state of Search Subdirectories
extern char PathName[SysPathMax];              // directory last chosen in the file dialog
extern char FileName[SysPathMax];              // last text of the Source File(s) field
extern WindowPlacementRecord WindowPlacement;  // the main window's rectangle

// Builds the settings file's path: "tevra.ini" in the directory of
// ModulePath when a file of that name is there, else the user's
// $XDG_CONFIG_HOME/tevra/tevra.ini (~/.config/tevra/tevra.ini), whose folders
// the first save makes. out holds SysPathMax bytes. Returns 0, or -1 when
// the path does not fit (out is then empty).
int SettingsFilePath(char *out);
// Reads one group (1, 2 or 3) from the settings file; absent keys give
// their defaults. Other values do nothing. Returns 0.
int16_t LoadSettings(int16_t group);
// Writes one group (1, 2 or 3). Write failures are not reported: a file
// that cannot be written loses the values. Returns 0.
int16_t SaveSettings(int16_t group);

// ---------------------------------------------------------------------------
// The command line
// ---------------------------------------------------------------------------

// Exit statuses of a run started from the command line.
enum {
    ExitDone = 0,      // every matching file updated, nothing found wrong
    ExitNothing = 1,   // no file found, or nothing to search
    ExitRejected = 2,  // arguments rejected
    ExitAttention = 4, // a file not updated, or findings reported
    ExitNoDescriptors = 125, // no /dev/null to stand in for a closed standard descriptor
};

extern const char UsageText[];
// Writes UsageText and a last line naming the settings file this run uses
// (SettingsFilePath; ModulePath is set), with a note when it is not made
// yet. A failing write is dropped.
void WriteUsage(int fd);
// An option has '-' first and anything but '-' second; "-" alone, "--..."
// and every other argument name files.
bool IsOptionArgument(const char *arg);
// -help (and anything beginning so) and -?, letters in any case.
bool AsksForUsage(const char *arg);
// The arguments joined with blanks as the file field holds them, each one
// with a blank or a quote in double quotes, so splitting gives them back.
// Writes at most outSize-1 bytes and a NUL. Returns 0, or -1 when the line
// was cut.
int JoinArguments(int count, char **args, char *out, size_t outSize);
// Writes the whole text to the descriptor; a failing write is dropped.
void WriteText(int fd, const char *text);

// ---------------------------------------------------------------------------
// The window front end
//
// WindowProgram is the program with a display: it loads the settings,
// creates the main window with the main dialog inside, runs a start-up run
// when there are arguments and then the message loop, and returns the exit
// status (the start-up run's, as in the console, or 0 for a session started
// without arguments). It runs on whatever backend the layer has started, so
// tests drive it headless. Every run's messages go to the pane (control 200
// of MainDialog); the start-up run's go to standard output as well.
// ---------------------------------------------------------------------------

// Control ids and commands shared by the templates and the procedures.
enum : int {
    IdPane = 200,          // the message pane of the main dialog
    IdQuestionText = 200,  // the question box's text
    IdYes = 201, IdNo = 202, IdAll = 203, IdCancelRun = 204,
    IdBeautify = 301, IdSelect = 302, IdFileField = 303, IdBackupExt = 304,
    IdSave = 305, IdRestore = 306, IdIndentStep = 307, IdTabStep = 308,
    IdCommentIndent = 309, IdCommentContIndent = 310, IdIndentBlockDelim = 311,
    IdIndentCase = 312, IdUseTabs = 313, IdBackup = 314, IdUseSpaces = 315,
    IdSearchBox = 316, IdLevelsField = 317, IdAck = 318,
    IdAbout = 100, IdExit = 106, IdOverview = 107, IdOptions = 115,
    IconTevra = 401,
    SplashTimerId = 322,
    SplashMilliseconds = 5000,
};

struct ResourceName {
    const char *Main, *Options, *About, *Question;
};
extern const ResourceName DialogNames;
extern const char MainClassName[];  // "TEVRA231"
extern const char MainMenuName[];   // "tevrainMenu"
extern const char MainWindowTitle[];

// Front-end state beside the shared state of batch.h. All start at 0 but
// StartupPhase, which is 1 until the main window is made.
extern HWND MainWindow;          // the top-level window
extern HWND MainDialog;          // the main dialog inside it; 0 when none
extern HCURSOR WaitCursor;       // the hourglass
extern HCURSOR SavedCursor;      // the cursor before the first busy phase
extern uint8_t StartupPhase;     // until the window and the start-up notice are done
extern uint8_t HelpOpened;       // the help viewer was given the help file
extern int16_t RunAtStart;       // the command line held an argument
extern UINT SplashTimer;         // the About box's start-up timer, 0 while none runs
extern uint8_t EchoToConsole;    // pane texts go to standard output too
extern OPENFILENAME SelectFileRequest; // the Select... request, filled once

// Registers the templates and the menu with the layer. Returns 0, or -1.
int RegisterResources(void);
void FillMainClass(WNDCLASS *cls, HINSTANCE inst);
// Returns nonzero on success.
int16_t RegisterMainClass(HINSTANCE inst);
// Creates the main window and the main dialog (and, without a file
// specification, shows the window and the start-up notice). Returns 1, or 0
// when the window cannot be made.
int16_t CreateMainWindow(HINSTANCE inst);
// Sizes window, dialog and pane to each other; nothing without MainDialog.
void FitDialogToWindow(void);
// The exit sequence: closes the help, saves the placement when the window
// was shown and the paths after a specification with no rejected option,
// destroys the windows (the quit message follows).
void ExitProgram(void);
LRESULT MAINWNDPROC(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
BOOL DIALOGWNDPROC(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
BOOL OPTIONWNDPROC(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
BOOL ABOUT(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
BOOL QuestionBoxProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
void OptionsToDialog(HWND dlg);
void DialogToOptions(HWND dlg);
// Shows tevra.hlp beside the program in the help viewer; nothing when the
// file is missing.
void ShowHelpContents(void);
// Appends text at the end of the edit control, each new line as CR LF, and
// scrolls the end into view. Returns 0.
int16_t AppendPaneText(const char *text, HWND dlg, int id);
// Ends every busy phase: restores SavedCursor when one was under way.
void EndAllBusy(void);
// The outlets and hooks of the window front end.
void InstallWindowOutlets(void);
// Start-up steps 2 to 9 over the shell's arguments; ModulePath is set.
int WindowProgram(int argc, char **argv);
// Puts the front end and the shared state back to a fresh start (tests).
void ResetFrontEnd(void);
