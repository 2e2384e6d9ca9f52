// The front end of TEVRA: program start-up and the settings that outlive a
// run in tevra.ini beside the program.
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

// Builds the settings file's path: the directory of ModulePath and
// "tevra.ini". out holds SysPathMax bytes. Returns 0, or -1 when the path
// does not fit (out is then empty).
int SettingsFilePath(char *out);
// Reads one group (1, 2 or 3) from the settings file; absent keys give
// their defaults. Other values do nothing. Returns 0.
int16_t LoadSettings(int16_t group);
// Writes one group (1, 2 or 3). Write failures are not reported: a file
// that cannot be written loses the values. Returns 0.
int16_t SaveSettings(int16_t group);
