// The window layer: the window-system services that TEVRA's front end and
// setup are written against, as window and dialog procedures over messages.
//
// Promises:
// - One model, two backends. The layer keeps every window's and control's
//   state itself (text, selection, check state, enabled, visible, default
//   button, focus, rectangle) and delivers every message. The FLTK backend
//   mirrors that state in real windows and turns the user's clicks, keys,
//   focus changes and resizing into the same calls that tests make headless
//   (the "User input" section below), so a procedure sees the same messages
//   either way.
// - SendMessage runs the procedure before it returns; PostMessage queues, and
//   the queue is drained by GetMessage, by the loop of every modal dialog and
//   by every native modal box of the backend.
// - Dialog units become pixels through the dialog's base units: x = du *
//   bx / 4, y = du * by / 8. Headless they are 6 x 13; the FLTK backend
//   takes them from the font it picks for the template (the measured
//   average width of its letters and its height), the largest near the
//   template's point size at which every text of the template fits its box.
// - Timers run on the layer's clock. Tests switch it to a manual clock that
//   moves only when told to (or, when nothing else can happen, jumps to the
//   next timer), so a 20-second time-out is tested in microseconds.
// - Handles are 16-bit, so a window, atom or memory handle fits a word of a
//   message parameter. Handles of destroyed windows are not reused at once.
//
// Widths: WPARAM and LPARAM are as wide as a pointer. Where a message packs
// two 16-bit words into lParam (WM_COMMAND, the DDE messages), MAKELPARAM,
// LOWORD and HIWORD take bits 0-15 and 16-31. EM_SETSEL carries two 32-bit
// text positions (MAKESEL), so a pane can outgrow 64 KB.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <functional>

// ---------------------------------------------------------------------------
// Types and packing
// ---------------------------------------------------------------------------

typedef int BOOL;
typedef unsigned int UINT;
typedef uintptr_t WPARAM;
typedef intptr_t LPARAM;
typedef intptr_t LRESULT;
typedef uint16_t HWND;
typedef uint16_t HINSTANCE;
typedef uint16_t HMENU;
typedef uint16_t HCURSOR;
typedef uint16_t HICON;
typedef uint16_t HBRUSH;
typedef uint16_t HGDIOBJ;
typedef uint16_t HGLOBAL;
typedef uint16_t ATOM;

#ifndef TRUE
#define TRUE 1
#define FALSE 0
#endif

typedef LRESULT (*WNDPROC)(HWND, UINT, WPARAM, LPARAM);
typedef BOOL (*DLGPROC)(HWND, UINT, WPARAM, LPARAM);
typedef void (*TIMERPROC)(HWND, UINT, UINT, uint32_t);

inline LPARAM MAKELPARAM(unsigned lo, unsigned hi)
{
    return static_cast<LPARAM>((static_cast<uint32_t>(hi & 0xFFFF) << 16) | (lo & 0xFFFF));
}
#define MAKELONG(lo, hi) MAKELPARAM((lo), (hi))
inline uint16_t LOWORD(uintptr_t v) { return static_cast<uint16_t>(v & 0xFFFF); }
inline uint16_t HIWORD(uintptr_t v) { return static_cast<uint16_t>((v >> 16) & 0xFFFF); }
// EM_SETSEL's lParam: start and end as 32-bit positions; -1 is the end of
// the text.
inline LPARAM MAKESEL(int32_t start, int32_t end)
{
    return static_cast<LPARAM>((static_cast<uint64_t>(static_cast<uint32_t>(end)) << 32) |
                               static_cast<uint32_t>(start));
}

struct RECT {
    int32_t left, top, right, bottom; // right and bottom exclusive
};
struct POINT {
    int32_t x, y;
};

struct MSG {
    HWND hwnd;     // 0 for thread messages (WM_QUIT)
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    uint32_t time; // the layer's clock in milliseconds when it was queued
};

// ---------------------------------------------------------------------------
// Constants the programs use
// ---------------------------------------------------------------------------

#ifndef CW_USEDEFAULT
#define CW_USEDEFAULT ((int16_t)0x8000) // the layer picks the position or size
#endif
#define HWND_BROADCAST ((HWND)0xFFFF)

enum : UINT {
    WM_NULL = 0x0000,
    WM_CREATE = 0x0001,
    WM_DESTROY = 0x0002,
    WM_MOVE = 0x0003,
    WM_SIZE = 0x0005,
    WM_SETFOCUS = 0x0007,
    WM_KILLFOCUS = 0x0008,
    WM_ENABLE = 0x000A,
    WM_SETTEXT = 0x000C,
    WM_GETTEXT = 0x000D,
    WM_GETTEXTLENGTH = 0x000E,
    WM_PAINT = 0x000F,
    WM_CLOSE = 0x0010,
    WM_QUIT = 0x0012,
    WM_SHOWWINDOW = 0x0018,
    WM_SETCURSOR = 0x0020,
    WM_NCDESTROY = 0x0082,
    WM_KEYDOWN = 0x0100,
    WM_KEYUP = 0x0101,
    WM_CHAR = 0x0102,
    WM_SYSKEYDOWN = 0x0104,
    WM_SYSCHAR = 0x0106,
    WM_INITDIALOG = 0x0110,
    WM_COMMAND = 0x0111,
    WM_SYSCOMMAND = 0x0112,
    WM_TIMER = 0x0113,
    WM_LBUTTONDOWN = 0x0201,
    WM_USER = 0x0400,
    // The DDE messages: wParam is the sender's window, lParam two words.
    WM_DDE_INITIATE = 0x03E0, // lParam: application atom, topic atom
    WM_DDE_TERMINATE = 0x03E1,
    WM_DDE_ACK = 0x03E4,      // answer to initiate: application, topic atoms;
                              // to execute: status word, command block
    WM_DDE_EXECUTE = 0x03E8,  // lParam: 0, command block
    // Edit controls.
    EM_GETSEL = WM_USER + 0,      // returns MAKESEL(start, end)
    EM_SETSEL = WM_USER + 1,      // wParam 1: do not scroll the caret into view
    EM_REPLACESEL = WM_USER + 18, // lParam: the text
    EM_LIMITTEXT = WM_USER + 21,  // wParam: the most characters typing may make
    EM_GETLINECOUNT = WM_USER + 10,
    EM_GETFIRSTVISIBLELINE = WM_USER + 30,
    // Buttons.
    BM_GETCHECK = WM_USER + 0x100,
    BM_SETCHECK = WM_USER + 0x101,
    BM_GETSTATE = WM_USER + 0x102,
    BM_SETSTYLE = WM_USER + 0x104, // wParam: BS_PUSHBUTTON or BS_DEFPUSHBUTTON
    // Dialogs.
    DM_GETDEFID = WM_USER + 0x200,
    DM_SETDEFID = WM_USER + 0x201,
};

// Notification codes, in the high word of a WM_COMMAND's lParam.
enum : UINT {
    BN_CLICKED = 0,
    EN_SETFOCUS = 0x0100,
    EN_KILLFOCUS = 0x0200,
    EN_CHANGE = 0x0300,
};

// Window styles.
enum : uint32_t {
    WS_OVERLAPPED = 0x00000000,
    WS_POPUP = 0x80000000,
    WS_CHILD = 0x40000000,
    WS_VISIBLE = 0x10000000,
    WS_DISABLED = 0x08000000,
    WS_CAPTION = 0x00C00000,
    WS_BORDER = 0x00800000,
    WS_DLGFRAME = 0x00400000,
    WS_VSCROLL = 0x00200000,
    WS_HSCROLL = 0x00100000,
    WS_SYSMENU = 0x00080000,
    WS_THICKFRAME = 0x00040000,
    WS_GROUP = 0x00020000,
    WS_TABSTOP = 0x00010000,
    WS_MINIMIZEBOX = 0x00020000, // shares the bit with WS_GROUP, as top-level windows have no group
    WS_MAXIMIZEBOX = 0x00010000, // likewise with WS_TABSTOP
    WS_OVERLAPPEDWINDOW = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME |
                          WS_MINIMIZEBOX | WS_MAXIMIZEBOX,
    // Dialog styles.
    DS_MODALFRAME = 0x0080,
    DS_SETFONT = 0x0040,
    // Edit styles.
    ES_LEFT = 0x0000,
    ES_CENTER = 0x0001,
    ES_RIGHT = 0x0002,
    ES_MULTILINE = 0x0004,
    ES_LOWERCASE = 0x0010,
    ES_AUTOVSCROLL = 0x0040,
    ES_AUTOHSCROLL = 0x0080,
    ES_READONLY = 0x0800,
    // Button styles (the low four bits are the kind).
    BS_PUSHBUTTON = 0x0000,
    BS_DEFPUSHBUTTON = 0x0001,
    BS_AUTOCHECKBOX = 0x0003,
    BS_AUTORADIOBUTTON = 0x0009,
    BS_GROUPBOX = 0x0007,
    // Static styles (the low four bits are the kind).
    SS_LEFT = 0x0000,
    SS_CENTER = 0x0001,
    SS_ICON = 0x0003,
};

enum : int {
    SW_HIDE = 0,
    SW_SHOWNORMAL = 1,
    SW_SHOWMINIMIZED = 2,
    SW_SHOWMAXIMIZED = 3,
    SW_SHOW = 5,
    SW_MINIMIZE = 6,
    SW_SHOWNA = 8,
};

enum : UINT {
    SWP_NOSIZE = 0x0001,
    SWP_NOMOVE = 0x0002,
    SWP_NOZORDER = 0x0004,
    SWP_NOACTIVATE = 0x0010,
};

enum : int { IDOK = 1, IDCANCEL = 2 };

// Virtual keys, in wParam of WM_KEYDOWN.
enum : UINT {
    VK_BACK = 0x08,
    VK_TAB = 0x09,
    VK_RETURN = 0x0D,
    VK_ESCAPE = 0x1B,
    VK_SPACE = 0x20,
    VK_LEFT = 0x25,
    VK_UP = 0x26,
    VK_RIGHT = 0x27,
    VK_DOWN = 0x28,
    VK_DELETE = 0x2E,
    VK_F4 = 0x73,
};
// Modifier bits in lParam of a key message (and in UserKey's mods).
enum : uint32_t {
    KEY_SHIFT = 0x00010000,
    KEY_CTRL = 0x00020000,
    KEY_ALT = 0x20000000,
};

// Stock resources: cursors, icons and brushes are small numbers.
#define IDC_ARROW ((const char *)32512)
#define IDC_WAIT ((const char *)32514)
#define IDI_HAND ((const char *)32513)
#define IDI_QUESTION ((const char *)32514)
#define IDI_EXCLAMATION ((const char *)32515)
#define MAKEINTRESOURCE(n) ((const char *)(uintptr_t)(n))
enum : int { WHITE_BRUSH = 0 };

// Global memory flags.
enum : UINT {
    GMEM_FIXED = 0x0000,
    GMEM_MOVEABLE = 0x0002,
    GMEM_ZEROINIT = 0x0040,
    GMEM_DDESHARE = 0x2000,
    GHND = GMEM_MOVEABLE | GMEM_ZEROINIT,
};

// The status word of a DDE acknowledgement.
enum : uint16_t { DDE_FACK = 0x8000, DDE_FBUSY = 0x4000 };

// WinHelp commands.
enum : UINT { HELP_QUIT = 0x0002, HELP_FORCEFILE = 0x0009 };

// ---------------------------------------------------------------------------
// Start and backend
// ---------------------------------------------------------------------------

enum LayerBackend { BackendHeadless = 0, BackendFltk = 1 };

// Starts the layer once per process: FLTK when a display can be opened
// (DISPLAY or WAYLAND_DISPLAY set and the connection works) and `wanted` is
// not BackendHeadless, headless otherwise. Returns the backend in use. Every
// other call starts the layer headless if it has not been started.
LayerBackend WinStartup(LayerBackend wanted);
LayerBackend WinBackend(void);
// The display going away under a running program (the X server ended or the
// connection broke) ends the process: the layer writes "<program>: the
// connection to the display was lost" on standard error, calls the hook,
// flushes standard output and ends with status DisplayLostStatus, without
// running exit handlers (the window system's state is gone). The hook is
// the program's chance to remove what a pending step left (a temporary
// file); it must not call the layer. Null removes it.
typedef void (*DisplayLostHook)(void);
void SetDisplayLostHook(DisplayLostHook hook);
enum : int { DisplayLostStatus = 4 };
// How long opening the display waits for a server that accepted the
// connection but does not answer, before the layer goes on headless.
enum : int { DisplayOpenTimeoutMs = 3000 };
// Destroys every window and forgets all state: timers, atoms, memory, the
// queue, resources, the clock. For tests; the backend stays.
void WinReset(void);

// ---------------------------------------------------------------------------
// Resources: dialog templates and menus as constant tables, registered by
// name (names compare without regard to case) before they are used.
// ---------------------------------------------------------------------------

// A template's controls are always created visible, as resource
// compilers make them.
struct DialogItem {
    const char *className; // "EDIT", "BUTTON" or "STATIC"
    const char *text;      // for SS_ICON: the icon, IDI_QUESTION or IDI_EXCLAMATION
    int16_t id;            // -1 for none
    int16_t x, y, cx, cy;  // dialog units
    uint32_t style;        // WS_* | ES_*/BS_*/SS_*
};

struct DialogTemplate {
    const char *caption;  // null or "" for none
    int16_t x, y, cx, cy; // dialog units
    uint32_t style;       // WS_* | DS_*
    int16_t pointSize;    // the font; kept, not used for metrics
    const char *face;
    const DialogItem *items;
    int itemCount;
};

enum : uint8_t {
    MENU_POPUP = 1,   // opens a popup; its items follow until MENU_END
    MENU_ITEM = 2,    // a command inside the open popup
    MENU_COMMAND = 3, // a command on the menu bar itself
    MENU_END = 4,     // closes the open popup
};
struct MenuEntry {
    uint8_t kind;
    const char *text;
    UINT id; // for MENU_ITEM and MENU_COMMAND
};
struct MenuTemplate {
    const MenuEntry *entries;
    int entryCount;
};

// Returns 0, or -1 when the name is taken by another table.
int RegisterDialogTemplate(const char *name, const DialogTemplate *tpl);
int RegisterMenuTemplate(const char *name, const MenuTemplate *tpl);
const DialogTemplate *FindDialogTemplate(const char *name);
// The registered menu's handle, or 0 for none.
HMENU LoadMenu(HINSTANCE inst, const char *name);

// ---------------------------------------------------------------------------
// Window classes and windows
// ---------------------------------------------------------------------------

struct WNDCLASS {
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    const char *lpszMenuName; // a registered menu template, or null
    const char *lpszClassName;
};

// Returns the class atom, or 0 when the name is taken or the record lacks a
// name or procedure.
ATOM RegisterClass(const WNDCLASS *cls);
BOOL UnregisterClass(const char *className, HINSTANCE inst);
BOOL GetClassInfo(HINSTANCE inst, const char *className, WNDCLASS *out);

// Creates a window. A top-level window's x, y are screen coordinates of its
// outer rectangle; a child's are relative to its parent's client area.
// CW_USEDEFAULT lets the layer pick position or size. menu 0 takes the
// class's menu. Sends WM_CREATE; a procedure that returns -1 makes the
// window fail. Returns 0 when the class is unknown, the parent does not
// exist, or no handle is free.
HWND CreateWindow(const char *className, const char *title, uint32_t style, int x, int y,
                  int cx, int cy, HWND parent, HMENU menu, HINSTANCE inst, void *param);
// Destroys the window's owned windows and children first, each getting
// WM_DESTROY; focus inside goes to nobody. Returns FALSE for no window.
BOOL DestroyWindow(HWND hwnd);
BOOL IsWindow(HWND hwnd);
LRESULT DefWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// Returns whether the window was visible before.
BOOL ShowWindow(HWND hwnd, int cmd);
BOOL UpdateWindow(HWND hwnd);
BOOL IsWindowVisible(HWND hwnd);
BOOL GetWindowRect(HWND hwnd, RECT *rect); // outer rectangle, screen coordinates
BOOL GetClientRect(HWND hwnd, RECT *rect); // 0, 0, client width, height
// Moves and sizes the outer rectangle (x, y as for CreateWindow). Sends
// WM_SIZE when the client size changed.
BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags);
BOOL MoveWindow(HWND hwnd, int x, int y, int cx, int cy, BOOL repaint);
// Returns whether the window was disabled before. Disabling moves focus
// inside it to nobody.
BOOL EnableWindow(HWND hwnd, BOOL enable);
BOOL IsWindowEnabled(HWND hwnd);
// Returns the window that had the focus. Sends WM_KILLFOCUS to it and
// WM_SETFOCUS to the new one. A disabled window, or one inside a disabled
// window, does not take the focus (returns 0, nothing changes); a hidden one
// does, as a dialog is set up before it is shown.
HWND SetFocus(HWND hwnd);
HWND GetFocus(void);
HWND GetParent(HWND hwnd);
HWND GetWindow(HWND hwnd, UINT cmd); // GW_OWNER only
enum : UINT { GW_OWNER = 4 };
int GetWindowText(HWND hwnd, char *out, int outSize);
BOOL SetWindowText(HWND hwnd, const char *text);
int GetWindowTextLength(HWND hwnd);
uint32_t GetWindowStyle(HWND hwnd);
int GetDlgCtrlID(HWND hwnd);
HMENU GetMenu(HWND hwnd);
// Calls fn for each top-level window in creation order until fn returns
// FALSE.
BOOL EnumWindows(BOOL (*fn)(HWND, LPARAM), LPARAM param);
// The window's class name into out. Returns its length, or 0.
int GetClassName(HWND hwnd, char *out, int outSize);

// ---------------------------------------------------------------------------
// Messages
// ---------------------------------------------------------------------------

// Runs the window's procedure and returns its result. HWND_BROADCAST sends
// to every top-level window in turn and returns 0. A window that no longer
// exists gives 0.
LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// Queues the message. Returns FALSE when the window does not exist.
BOOL PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
void PostQuitMessage(int code);
// Waits for the next message: posted messages first, then WM_QUIT, then due
// timers, then the user (FLTK) or the idle hook (headless). Returns FALSE for
// WM_QUIT. Headless, when nothing can ever arrive (no hook, no message, no
// timer), it returns FALSE with WM_QUIT and LayerStalled() turns true, so a
// program never hangs waiting for a user who is not there.
BOOL GetMessage(MSG *msg, HWND hwnd, UINT first, UINT last);
// Like GetMessage without waiting; PM_REMOVE takes the message.
BOOL PeekMessage(MSG *msg, HWND hwnd, UINT first, UINT last, UINT remove);
enum : UINT { PM_NOREMOVE = 0, PM_REMOVE = 1 };
BOOL TranslateMessage(const MSG *msg);
LRESULT DispatchMessage(const MSG *msg);
// The dialog keyboard: when msg is for hDlg or a window inside it, Tab and
// Shift+Tab move through the tab stops in template order, Enter presses the
// focused push button or else the default one (command 1 when there is
// none), Escape sends command 2, Alt+letter chooses the control with that
// underlined letter, the arrow keys move round the focused button's group
// (checking an automatic radio button they reach); characters and other
// keys go to the control. Tab into a single-line edit selects its text.
// Returns TRUE when it took the message.
BOOL IsDialogMessage(HWND hDlg, MSG *msg);
BOOL LayerStalled(void);

// ---------------------------------------------------------------------------
// Dialogs
// ---------------------------------------------------------------------------

// Modeless dialog from a registered template: a child of parent when the
// template has WS_CHILD, else a popup owned by it. WM_INITDIALOG is sent
// with param; TRUE from it puts the focus on the first tab stop. Returns 0
// when the template is unknown or the window cannot be made.
HWND CreateDialog(HINSTANCE inst, const char *templateName, HWND parent, DLGPROC proc);
HWND CreateDialogParam(HINSTANCE inst, const char *templateName, HWND parent, DLGPROC proc,
                       LPARAM param);
// Modal dialog: stands where its template puts it, relative to the owner's
// client area (its outer rectangle's corner there); disables the owner, runs
// its own loop (which still delivers
// posted and timer messages to every window) until EndDialog, then destroys
// the box, enables the owner and gives the focus back. Returns what EndDialog
// gave, or -1 when the box cannot be made. A WM_QUIT met inside ends the box
// with -1 and is posted again.
int DialogBox(HINSTANCE inst, const char *templateName, HWND owner, DLGPROC proc);
int DialogBoxParam(HINSTANCE inst, const char *templateName, HWND owner, DLGPROC proc,
                   LPARAM param);
BOOL EndDialog(HWND hDlg, int result);
HWND GetDlgItem(HWND hDlg, int id);
BOOL SetDlgItemText(HWND hDlg, int id, const char *text);
int GetDlgItemText(HWND hDlg, int id, char *out, int outSize);
// Writes the number in decimal, as a signed or an unsigned 16-bit value.
BOOL SetDlgItemInt(HWND hDlg, int id, UINT value, BOOL isSigned);
// Reads a decimal number (blanks around it allowed): 0 to 65535 unsigned,
// -32768 to 32767 signed. *translated is FALSE (and 0 returned) for an empty
// field, other text or a number out of range.
UINT GetDlgItemInt(HWND hDlg, int id, BOOL *translated, BOOL isSigned);
BOOL CheckDlgButton(HWND hDlg, int id, UINT check);
UINT IsDlgButtonChecked(HWND hDlg, int id);
// Checks `check` and clears the other buttons from first to last.
BOOL CheckRadioButton(HWND hDlg, int first, int last, int check);
LRESULT SendDlgItemMessage(HWND hDlg, int id, UINT msg, WPARAM wParam, LPARAM lParam);
// Dialog units to pixels at base units 6 x 13, whatever the backend.
int DialogUnitsToPixelsX(int du);
int DialogUnitsToPixelsY(int du);
// Dialog units to pixels at the base units of that dialog's font.
BOOL MapDialogRect(HWND hDlg, RECT *rect);

// ---------------------------------------------------------------------------
// Timers, on the layer's clock
// ---------------------------------------------------------------------------

// Starts or restarts timer id of hwnd: WM_TIMER with wParam id every
// elapse milliseconds until KillTimer. Returns id (a fresh one when hwnd is
// 0), or 0 when it cannot be started.
UINT SetTimer(HWND hwnd, UINT id, UINT elapse, TIMERPROC proc);
BOOL KillTimer(HWND hwnd, UINT id);
uint32_t GetTickCount(void);

// ---------------------------------------------------------------------------
// Cursors, icons, brushes
// ---------------------------------------------------------------------------

HCURSOR LoadCursor(HINSTANCE inst, const char *name); // IDC_ARROW, IDC_WAIT
// An icon registered under the number (MAKEINTRESOURCE(n)), or a stock icon
// (IDI_*). Returns its handle, or 0 when no icon has that number.
HICON LoadIcon(HINSTANCE inst, const char *name);

// Icon images as constant tables: rows of characters, each a key of the
// palette; a blank (or a key the palette lacks) is transparent.
struct IconColor {
    char key;
    uint32_t rgb; // 0xRRGGBB
};
struct IconImage {
    int16_t width, height;   // pixels, 1 to IconSizeMax
    const char *const *rows; // height rows of exactly width characters
    const IconColor *colors;
    int colorCount;
};
enum : int { IconSizeMax = 256, TevraIconNumber = 401, SetupIconNumber = 316 };
// The programs' own images. The layer registers them at start (and after
// WinReset) as icons 401 and 316, and as the icons of the program files
// "tvw" and "setup".
extern const IconImage TevraIcon;
extern const IconImage SetupIcon;
// Registers (or replaces) the image of icon `number` (1 to 65535); the table
// must live as long as the program. Returns 0, or -1 for a bad number or an
// image whose rows do not match its size.
int RegisterIcon(int number, const IconImage *image);
// The image of an icon handle, or null.
const IconImage *FindIcon(HICON icon);
// Names the icon a program file shows in menus, by the file's base name (as
// a program's first icon is its face). The Program Manager writes it as the
// menu entry's icon for an item of that program. Returns 0, or -1 for a
// name with a '/'.
int RegisterProgramIcon(const char *program, int number);
// Returns the cursor it replaced.
HCURSOR SetCursor(HCURSOR cursor);
HCURSOR GetCursor(void);
HGDIOBJ GetStockObject(int what);

// ---------------------------------------------------------------------------
// Text and module
// ---------------------------------------------------------------------------

// printf-style formatting into buf, at most 1024 bytes with the NUL, as the
// window system's own formatter. Returns the length written.
int wsprintf(char *buf, const char *format, ...);
int wvsprintf(char *buf, const char *format, va_list args);
// The character sets are both UTF-8 here: the conversions copy.
BOOL AnsiToOem(const char *src, char *dst);
BOOL OemToAnsi(const char *src, char *dst);
// Lower-cases the letters A-Z in place and returns text. Callers do not
// apply it to file names, which keep their case here.
char *AnsiLower(char *text);
// The real path of the running program. Returns its length, or 0 when it
// does not fit (out is then empty).
int GetModuleFileName(HINSTANCE inst, char *out, int outSize);

// ---------------------------------------------------------------------------
// Profiles: INI files with profile semantics. The user profile is
// $XDG_CONFIG_HOME/win.ini (~/.config/win.ini when the variable is unset).
// ---------------------------------------------------------------------------

int GetPrivateProfileString(const char *section, const char *key, const char *def, char *out,
                            int outSize, const char *file);
UINT GetPrivateProfileInt(const char *section, const char *key, int def, const char *file);
// Returns FALSE when the file could not be written (it is then unchanged).
BOOL WritePrivateProfileString(const char *section, const char *key, const char *value,
                               const char *file);
int GetProfileString(const char *section, const char *key, const char *def, char *out,
                     int outSize);
BOOL WriteProfileString(const char *section, const char *key, const char *value);
// The user profile's path into out. Returns 0, or -1 when it does not fit.
int UserProfilePath(char *out, size_t outSize);

// ---------------------------------------------------------------------------
// Atoms and global memory
// ---------------------------------------------------------------------------

// Names compare without regard to case; each add counts a reference.
// Returns 0 for an empty or over-long (255) name or a full table.
ATOM GlobalAddAtom(const char *name);
// Returns 0 when the last reference went, else the atom.
ATOM GlobalDeleteAtom(ATOM atom);
ATOM GlobalFindAtom(const char *name);
// Copies the name (as first added), at most outSize-1 bytes and a NUL.
// Returns the length copied, 0 for no such atom.
UINT GlobalGetAtomName(ATOM atom, char *out, int outSize);

// Returns 0 when size is 0 or memory runs out.
HGLOBAL GlobalAlloc(UINT flags, size_t size);
// Returns the block's bytes and counts a lock; null for no such block.
void *GlobalLock(HGLOBAL mem);
// Returns whether locks remain.
BOOL GlobalUnlock(HGLOBAL mem);
// Returns 0 on success, the handle when it is no block.
HGLOBAL GlobalFree(HGLOBAL mem);
size_t GlobalSize(HGLOBAL mem);

// ---------------------------------------------------------------------------
// The file-open dialog and the help viewer
// ---------------------------------------------------------------------------

struct OPENFILENAME {
    uint32_t lStructSize;
    HWND hwndOwner;
    HINSTANCE hInstance;
    const char *lpstrFilter; // pairs of texts, each ended by NUL, "" last
    // The custom filter, kept by the caller from one box to the next: a name
    // (may be empty) and the pattern the user typed last, each ended by NUL.
    char *lpstrCustomFilter;
    uint32_t nMaxCustFilter;
    uint32_t nFilterIndex;   // 1-based into lpstrFilter; 0 is the custom filter
    char *lpstrFile;         // in: proposed name; out: the chosen full path
    uint32_t nMaxFile;
    char *lpstrFileTitle;
    uint32_t nMaxFileTitle;
    const char *lpstrInitialDir;
    const char *lpstrTitle;
    uint32_t Flags;
    uint16_t nFileOffset;
    uint16_t nFileExtension;
    const char *lpstrDefExt;
};

// Shows the box modally, centred over hwndOwner's window, in
// lpstrInitialDir: typed names resolve against the directory shown, a typed
// pattern (with * or ?) filters the list and becomes the custom filter,
// written back into lpstrCustomFilter whatever the outcome. The filters'
// names are shown as given. Returns TRUE with the chosen full path in
// lpstrFile and the filter in use in nFilterIndex; FALSE when the user
// cancels, the path does not fit, or no box can be shown (headless without
// an answer, see UserAnswerFileOpen).
BOOL GetOpenFileName(OPENFILENAME *ofn);
// HELP_FORCEFILE shows the HTML file `file`; HELP_QUIT closes the viewer.
// Returns TRUE when the command was taken.
BOOL WinHelp(HWND hwnd, const char *file, UINT command, uint32_t data);
// The file the help viewer shows, or null when it is closed.
const char *HelpViewerFile(void);

// ---------------------------------------------------------------------------
// The layer's Program Manager: a hidden top-level window of class
// "Progman" that serves the DDE conversation "PROGMAN"/"PROGMAN" and keeps
// groups and items in the freedesktop application menu:
//   $XDG_CONFIG_HOME/menus/applications-merged/tevra-<group>.menu
//   $XDG_DATA_HOME/desktop-directories/tevra-<group>.directory
//   $XDG_DATA_HOME/applications/tevra-<group>-<title>.desktop
// (defaults ~/.config and ~/.local/share), names percent-encoded so no
// group or title can leave those folders.
// ---------------------------------------------------------------------------

enum ProgramManagerMode {
    ProgramManagerOn = 0,       // answers and acknowledges
    ProgramManagerOff = 1,      // no window: nobody answers an initiate
    ProgramManagerHoldAcks = 2, // executes but keeps its acknowledgements back
};
// The mode is read at start from the user profile, section "Window Layer",
// key "ProgramManager": "on", "off" or "hold". Setting it creates or
// destroys the window.
void SetProgramManagerMode(ProgramManagerMode mode);
ProgramManagerMode GetProgramManagerMode(void);
HWND ProgramManagerWindow(void);
// Posts the acknowledgements held back so far. Returns how many.
int ReleaseHeldAcknowledgements(void);

// ---------------------------------------------------------------------------
// User input. The FLTK backend calls these for what the user does; tests
// call them headless. Each acts as the user's action would: on a hidden or
// disabled window, or one whose top-level window is disabled (the owner of
// a modal box), it does nothing and returns FALSE.
// ---------------------------------------------------------------------------

// A click: focuses the control (a button or edit), toggles an automatic
// check box, checks an automatic radio button and clears the rest of its
// group, and sends WM_COMMAND with BN_CLICKED to the parent for buttons.
BOOL UserClick(HWND hwnd);
// Types the text into the focused window as WM_CHAR messages (through the
// queue and the dialog keyboard, as the message loop delivers them).
BOOL UserType(const char *text);
// Presses a virtual key with KEY_SHIFT / KEY_ALT / KEY_CTRL modifiers into
// the focused window. With KEY_ALT and a letter it is a mnemonic.
BOOL UserKey(UINT vk, uint32_t mods);
// The user moves the focus to the window (a click into a field).
BOOL UserFocus(HWND hwnd);
// A menu command of the window's menu bar: posts WM_COMMAND with the id.
BOOL UserMenuCommand(HWND hwnd, UINT id);
// The window manager's close (close box, Alt+F4): a dialog with a system
// menu gets command 2, one without ignores it; another top-level window
// gets WM_CLOSE, whose default destroys it.
BOOL UserClose(HWND hwnd);
// The user resizes a top-level window's client area.
BOOL UserResize(HWND hwnd, int clientWidth, int clientHeight);
// The next GetOpenFileName headless returns this path (null: cancel). One
// answer per box.
void UserAnswerFileOpen(const char *path);

// ---------------------------------------------------------------------------
// Test support, headless
// ---------------------------------------------------------------------------

// Switches the clock to manual time (starting at 0) or back to real time.
void UseTestClock(BOOL manual);
void AdvanceClock(uint32_t ms);
// Called whenever a message loop headless has nothing to deliver. It may
// act (click, type, advance the clock) and returns FALSE when it has
// nothing more to do. Null removes it.
void SetIdleHook(std::function<BOOL(void)> hook);
// Delivers posted messages and due timers until the queue is empty; does
// not move the clock. Returns how many messages were dispatched.
int RunUntilIdle(void);
// Makes the next SetTimer or GlobalAlloc fail.
void FailNextSetTimer(void);
void FailNextGlobalAlloc(void);
// Every message a procedure receives, for tests that check order: fn sees
// (hwnd, msg, wParam, lParam) before the procedure runs. Null removes it.
void SetMessageSpy(std::function<void(HWND, UINT, WPARAM, LPARAM)> spy);
// What an edit control last scrolled into view: the caret position of the
// last EM_SETSEL that scrolled, or -1.
int32_t EditScrolledTo(HWND edit);
// How the drawing backend lays out a control's text: the room its box gives
// the text and the size the text takes there, in pixels. FALSE headless and
// for a control without a text of its own to draw (edits, icons).
BOOL ControlTextExtent(HWND control, int *roomWidth, int *roomHeight, int *textWidth,
                       int *textHeight);
// Where the drawing backend really puts a control's text: the bounding box
// of the pixels the text puts down when the control is drawn, relative to
// its top left corner, unclipped (a text that wraps or runs past its box
// shows up outside it); an empty rectangle when it puts down none. FALSE
// headless and for a control without a text of its own. With the variable
// TEVRA_WIN_TEXT_REPORT naming a file, the FLTK backend appends this for
// every text of every dialog it shows, with the box and the dialog's line
// height, so a test of a real program can check its dialogs
// (tests/gui/check_texts.sh reads it).
BOOL ControlTextInk(HWND control, RECT *ink);
// Whether the button is drawn as the default one right now (it has the
// default style, or it is a push button with the focus).
BOOL ButtonLooksDefault(HWND button);

// ---------------------------------------------------------------------------
// For TEVRA's front end (app_support.cpp)
// ---------------------------------------------------------------------------

// Draws what changed (pane text included) while a long operation runs inside
// a message handler; reads no input, so no message can arrive meanwhile.
// Headless it does nothing.
void FlushDrawing(void);
