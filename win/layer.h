// The window layer's model, private to win/: the window records that both
// backends read, and the backend interface through which the model tells a
// drawing backend what changed. Headless, Backend is null and nothing is
// drawn.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "win/win.h"

enum WindowKind : uint8_t {
    KindWindow = 0, // a window of a registered class
    KindDialog = 1, // made from a dialog template
    KindEdit = 2,
    KindButton = 3,
    KindStatic = 4,
};

struct WindowRecord {
    bool used;             // the slot holds a live window
    bool destroying;       // DestroyWindow is under way
    HWND self;
    HWND parent;           // 0 for top-level windows
    HWND owner;            // top-level windows: the owner, or 0
    uint8_t kind;          // WindowKind
    int classIndex;        // into the class table
    WNDPROC proc;          // the class's procedure
    DLGPROC dlgProc;       // dialogs: the dialog procedure
    uint32_t style;        // WS_* plus the control's own style bits
    int16_t id;            // control id, -1 for none
    RECT rect;             // outer rectangle: screen (top-level) or parent's client area
    bool visible;          // WS_VISIBLE as it stands
    bool enabled;
    std::string text;      // title or control text
    HMENU menu;            // top-level windows: the menu bar, 0 for none
    std::vector<HWND> children; // in creation order, which is the tab order
    // Dialogs.
    const DialogTemplate *tpl;
    int result;            // what EndDialog gave
    bool ended;            // EndDialog was called
    int16_t defId;         // the default push button's id, 0 for none
    HWND lastFocus;        // the control that had the focus last
    int16_t baseX, baseY;  // dialog base units in pixels (MapDialogRect)
    int16_t fontSize;      // the backend's font size for its controls, 0 for its default
    // Edit controls.
    int32_t selStart, selEnd; // selection, selStart <= selEnd
    int32_t limit;         // most characters typing may make
    int32_t scrolledTo;    // caret position last scrolled into view, -1 for none
    // Buttons.
    UINT check;            // 0 clear, 1 checked
    void *widget;          // the drawing backend's object
};

// Looks up a live window; null for 0, HWND_BROADCAST, destroyed or unknown
// handles.
WindowRecord *FindWindowRecord(HWND hwnd);
// The group of the child at among kids: the run of siblings from the last
// WS_GROUP control at or before it to the next one, as [*first, *last).
void GroupAround(const std::vector<HWND> &kids, size_t at, size_t *first, size_t *last);
// Top-level windows in creation order.
const std::vector<HWND> &TopLevelWindows(void);
// The top-level window that holds hwnd (hwnd itself when it is one).
HWND TopLevelOf(HWND hwnd);
// Whether inner is outer or lies inside it (children, not owned windows).
bool IsWithin(HWND inner, HWND outer);
// The menu template of a menu handle, or null.
const MenuTemplate *FindMenuTemplate(HMENU menu);
// Outer frame of a top-level window in pixels: the client area lies `border`
// inside the outer rectangle on every side, and below the caption and the
// menu bar (0 without a menu). Children have no frame: client = outer.
struct FrameMetrics {
    int border, caption, menuBar;
};
FrameMetrics FrameOf(const WindowRecord *w);
// The client rectangle in screen coordinates.
RECT ScreenClientRect(const WindowRecord *w);
// Sets a window's outer rectangle from a backend's report (the user moved or
// resized it) and sends WM_SIZE when the client size changed.
void BackendMoved(HWND hwnd, const RECT &outer);
// Edit changes typed through the backend's own editor: the whole new text and
// selection, without a round trip to the widget. Sends EN_CHANGE.
void BackendEditChanged(HWND edit, const std::string &text, int32_t selStart, int32_t selEnd);
// Dispatches posted messages and due timers once each without waiting.
// Returns how many were handled.
int PumpPending(void);
// Milliseconds until the next timer is due (0 when one is due, -1 for none).
int32_t NextTimerDelay(void);

// The built-in classes' procedures (dialog.cpp, controls.cpp).
LRESULT DialogWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT EditWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT ButtonWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT StaticWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// A click on a button as the user makes it (controls.cpp). Returns FALSE for
// a group box or a button that cannot take it.
BOOL ClickButton(HWND button);
// For loops that know no dialog of their own: a message for a window inside
// a dialog goes through the innermost dialog's keyboard (dialog.cpp).
// Returns whether a dialog took it.
BOOL OfferToDialogs(MSG *msg);
// Resources (resource.cpp): forget every registered table and icon; the
// menu of a name (0 for none).
void ForgetResources(void);
HMENU LoadMenuByName(const char *name);

// Icons (icons.cpp): forget the registered ones and register the built-in
// images again; the image for a program file's path (by its base name), or
// null; a pixel as 0xAARRGGBB (alpha 0 for transparent); the image as the
// bytes of a PNG file.
void ResetIcons(void);
const IconImage *ProgramIconImage(const char *path);
uint32_t IconPixel(const IconImage *image, int x, int y);
std::string IconPng(const IconImage *image);
// The class icon of a top-level window; for an owned window without one,
// its owner's. 0 for none.
HICON WindowIcon(HWND hwnd);

// What the model tells a drawing backend. Every pointer may be null.
enum : unsigned {
    ChangedText = 1,
    ChangedRect = 2,
    ChangedVisible = 4,
    ChangedEnabled = 8,
    ChangedStyle = 16,  // default button look, read-only, ...
    ChangedCheck = 32,
    ChangedSelection = 64, // with scrolledTo when the caret was scrolled into view
    ChangedFocus = 128,
};
struct BackendOps {
    void (*Created)(HWND hwnd);   // after the record is filled, before WM_CREATE returns
    void (*Destroyed)(HWND hwnd); // before the slot is freed
    void (*Changed)(HWND hwnd, unsigned what);
    // An edit's text from start to end was replaced by inserted (appends to a
    // pane come here so the backend need not copy the whole text).
    void (*EditReplaced)(HWND hwnd, int32_t start, int32_t end, const char *inserted, size_t len);
    void (*FocusChanged)(HWND now);
    void (*CursorChanged)(HCURSOR cursor);
    // Waits for the user at most timeoutMs (-1: until something happens) and
    // hands what they did to the User* calls. Returns false when the
    // connection to the display is gone.
    bool (*Wait)(int32_t timeoutMs);
    // 1 chosen (path in ofn->lpstrFile), 0 cancelled, -1 cannot be shown.
    int (*OpenFile)(OPENFILENAME *ofn);
    // Shows the HTML file, or closes the viewer for null.
    void (*Help)(const char *file);
    // The font for a dialog of this template, chosen so that every text of
    // the template fits its box: its size, and the base units its measured
    // average character width and height give.
    int (*DialogFont)(const DialogTemplate *tpl, int *baseX, int *baseY);
    // How a control's text lies in its box: the room the widget gives it
    // and the size the text takes there, in pixels. Returns false when the
    // control has no text of its own to lay out.
    bool (*TextExtent)(HWND control, int *roomW, int *roomH, int *textW, int *textH);
    // Where a control's text really lands: the bounding box of the pixels
    // its text puts down when the widget draws, relative to the control's
    // top left corner (all 0 when it puts down none). Returns false when
    // the control has no text to draw.
    bool (*TextInk)(HWND control, int *left, int *top, int *right, int *bottom);
};
// Dialog base units of a backend without fonts.
enum : int { DefaultBaseUnitX = 6, DefaultBaseUnitY = 13 };
extern const BackendOps *Backend;

// Services and the Program Manager (services.cpp, progman.cpp): forget all
// state, and create the Program Manager's window unless it is switched off.
void ResetServices(void);
void StartProgramManager(void);
// An XDG base directory: the variable's value when it is an absolute path,
// else $HOME/fallback. Returns 0, or -1 when no home is known.
int XdgBaseDir(const char *variable, const char *fallback, std::string *out);
// Creates dir and its missing parents (mode 0700). Returns 0, or -1.
int MakeDirectories(const std::string &dir);

// The FLTK backend: opens the display itself and returns its operations, or
// null when no display can be opened.
const BackendOps *StartFltkBackend(void);
