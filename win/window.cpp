// Windows, classes, focus, the message queue and loop, timers, the clock and
// cursors: the part of the model every other file of the layer stands on.
#include "win/layer.h"

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <strings.h>
#include <thread>

// Models a subset of the Windows API in plain records, held in one static structure without locks,
// so callers belong on a single thread. A window's handle indexes its record, and changes are
// announced to the backend when there is one; with a null Backend the model still runs. Input
// calls check that their target can be reached and then mostly post messages, which GetMessage or
// PumpPending takes out and DispatchMessage hands to the window procedure through SendMessage.
// Handlers run inside these calls and may destroy windows, so a handle has to be looked up again
// after a send.
const BackendOps *Backend = nullptr;

// ---------------------------------------------------------------------------
// Module state
// ---------------------------------------------------------------------------

struct ClassRecord {
    // Emptied when the class is unregistered; the entry itself stays, because windows refer to
    // their class by index.
    std::string name;
    // The built-in classes fill in only the procedure. In a registered class lpszClassName is null
    // here, and GetClassInfo points it at name in the copy it hands out.
    WNDCLASS cls;
    uint8_t kind; // WindowKind of its windows
};

// One running timer, identified by the pair of hwnd and id. A timer without a window has hwnd 0
// and an id chosen by SetTimer.
struct TimerRecord {
    HWND hwnd;
    UINT id;
    uint32_t elapse;
    // Absolute time in milliseconds on the clock of Now, not a remaining delay.
    uint64_t due;
    TIMERPROC proc;
};

// The model's state, in one record.
static struct {
    bool started;                 // WinStartup has run
    LayerBackend backendInUse;
    // Slot i holds window handle i; records stay allocated so a stale
    // pointer sees an unused record rather than freed memory.
    std::vector<std::unique_ptr<WindowRecord>> slots;
    uint32_t nextHandle = 1;      // handles cycle through 1..0xFFFE
    std::vector<HWND> topLevel;   // creation order
    std::vector<ClassRecord> classes;
    std::deque<MSG> queue;        // posted messages
    bool quitPending;
    int quitCode;
    bool stalled;                 // a loop found that nothing can ever arrive
    std::vector<TimerRecord> timers;
    UINT nextThreadTimer = 0x7F00; // ids of timers without a window
    bool failTimer;               // the next SetTimer fails
    HWND focus;
    HCURSOR currentCursor = 1;
    bool manualClock;             // the tests' clock
    uint64_t manualNow;
    std::function<BOOL(void)> idleHook;
    std::function<void(HWND, UINT, WPARAM, LPARAM)> spy;
} Layer;

enum : HCURSOR { CursorArrow = 1, CursorWait = 2 };

// Milliseconds on the clock in use. The real clock counts from the first call that reads it, and
// being steady it does not jump when the system time is set. With the manual clock, time moves
// only through AdvanceClock or a headless GetMessage.
static uint64_t Now(void)
{
    if (Layer.manualClock)
        return Layer.manualNow;
    static const auto start = std::chrono::steady_clock::now();
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now() - start)
                                     .count());
}

// Must run on an empty class list: UnregisterClass relies on the built-in classes holding indices
// 0 to 3.
static void RegisterBuiltinClasses(void)
{
    static const struct {
        const char *name;
        WNDPROC proc;
        uint8_t kind;
    } builtin[] = {
        {"#32770", DialogWindowProc, KindDialog},
        {"EDIT", EditWindowProc, KindEdit},
        {"BUTTON", ButtonWindowProc, KindButton},
        {"STATIC", StaticWindowProc, KindStatic},
    };
    for (const auto &b : builtin) {
        ClassRecord c{};
        c.name = b.name;
        c.cls.lpfnWndProc = b.proc;
        c.kind = b.kind;
        Layer.classes.push_back(c);
    }
}

// Lets a program call the API without a startup call of its own; it then gets the headless model.
static void EnsureStarted(void)
{
    if (!Layer.started)
        WinStartup(BackendHeadless);
}

// Only the first call has an effect; a later one returns the backend already chosen, whatever it
// asks for.
LayerBackend WinStartup(LayerBackend wanted)
{
    if (Layer.started)
        return Layer.backendInUse;
    // Set before the work below, so that a call made from there which comes back through
    // EnsureStarted returns instead of starting again.
    Layer.started = true;
    RegisterBuiltinClasses();
    ResetIcons();
    const char *x = std::getenv("DISPLAY");
    const char *wl = std::getenv("WAYLAND_DISPLAY");
    // The FLTK backend is tried only when an X11 or Wayland display is named in the environment.
    // If it does not start, Backend stays null and the layer runs without drawing.
    if (wanted == BackendFltk && ((x && *x) || (wl && *wl))) {
        Backend = StartFltkBackend();
        if (Backend)
            Layer.backendInUse = BackendFltk;
    }
    StartProgramManager();
    return Layer.backendInUse;
}

LayerBackend WinBackend(void)
{
    return Layer.backendInUse;
}

// Returns the model to its state after startup, while the backend and the choice between manual
// and real clock stay as they are. The windows go first, since their destroy handlers still need
// their classes and may post messages or set timers, which the lines after the loop then clear.
void WinReset(void)
{
    EnsureStarted();
    while (!Layer.topLevel.empty())
        DestroyWindow(Layer.topLevel.back());
    Layer.queue.clear();
    Layer.quitPending = false;
    Layer.stalled = false;
    Layer.timers.clear();
    Layer.failTimer = false;
    Layer.focus = 0;
    Layer.currentCursor = CursorArrow;
    Layer.manualNow = 0;
    Layer.idleHook = nullptr;
    Layer.spy = nullptr;
    Layer.classes.clear();
    RegisterBuiltinClasses();
    ForgetResources();
    ResetIcons();
    ResetServices();
    StartProgramManager();
}

// ---------------------------------------------------------------------------
// Records
// ---------------------------------------------------------------------------

WindowRecord *FindWindowRecord(HWND hwnd)
{
    // Handle 0 means no window, and handles past the table were never given out. Both give null,
    // which also ends the loops that climb through parent.
    if (hwnd == 0 || hwnd >= Layer.slots.size())
        return nullptr;
    WindowRecord *w = Layer.slots[hwnd].get();
    return w && w->used ? w : nullptr;
}

const std::vector<HWND> &TopLevelWindows(void)
{
    return Layer.topLevel;
}

// Climbs through parents, not owners: a control gives its dialog, and a dialog gives itself even
// when another window owns it.
HWND TopLevelOf(HWND hwnd)
{
    WindowRecord *w = FindWindowRecord(hwnd);
    while (w && w->parent)
        w = FindWindowRecord(w->parent);
    return w ? w->self : 0;
}

static void Notify(HWND hwnd, unsigned what)
{
    if (Backend && Backend->Changed)
        Backend->Changed(hwnd, what);
}

// Returns a free handle, or 0 when all 65534 are in use.
static HWND AllocateHandle(void)
{
    for (uint32_t tries = 0; tries < 0xFFFE; ++tries) {
        HWND h = static_cast<HWND>(Layer.nextHandle);
        // The search goes on from the last handle instead of the lowest free one, so the handle of
        // a destroyed window comes back only after the cycle has gone round. After 0xFFFE it
        // returns to 1, which keeps 0 free to mean no window.
        Layer.nextHandle = Layer.nextHandle >= 0xFFFE ? 1 : Layer.nextHandle + 1;
        // Growing the table moves the owning pointers but not the records, so a WindowRecord
        // pointer held by a caller stays good when a handler creates more windows.
        if (h >= Layer.slots.size())
            Layer.slots.resize(h + 1);
        if (!Layer.slots[h])
            Layer.slots[h].reset(new WindowRecord());
        if (!Layer.slots[h]->used)
            return h;
    }
    return 0;
}

// Finds a class by name without regard to case and returns its index, or -1 for a null or unknown
// name.
static int FindClass(const char *name)
{
    if (!name)
        return -1;
    for (size_t i = 0; i < Layer.classes.size(); ++i)
        if (strcasecmp(Layer.classes[i].name.c_str(), name) == 0)
            return static_cast<int>(i);
    return -1;
}

// Thickness of the frame parts in pixels. A child window has none, so its client area is its whole
// rectangle.
FrameMetrics FrameOf(const WindowRecord *w)
{
    FrameMetrics f{0, 0, 0};
    if (w->parent)
        return f;
    if (w->style & WS_THICKFRAME)
        f.border = 4;
    else if (w->style & (DS_MODALFRAME | WS_DLGFRAME))
        f.border = 3;
    else if (w->style & WS_BORDER)
        f.border = 1;
    // WS_CAPTION is made of two bits, WS_BORDER and WS_DLGFRAME; one of them alone is only a
    // border, so both must be set.
    if ((w->style & WS_CAPTION) == WS_CAPTION)
        f.caption = 18;
    if (w->menu)
        f.menuBar = 20;
    return f;
}

// A child's rect is relative to its parent's client area, a top-level window's to the screen. This
// and ScreenClientRect call each other up the parent chain until a window without a parent ends
// it.
static RECT ScreenOuterRect(const WindowRecord *w)
{
    if (!w->parent)
        return w->rect;
    WindowRecord *p = FindWindowRecord(w->parent);
    RECT origin = p ? ScreenClientRect(p) : RECT{0, 0, 0, 0};
    return RECT{origin.left + w->rect.left, origin.top + w->rect.top,
                origin.left + w->rect.right, origin.top + w->rect.bottom};
}

RECT ScreenClientRect(const WindowRecord *w)
{
    RECT r = ScreenOuterRect(w);
    FrameMetrics f = FrameOf(w);
    r.left += f.border;
    r.right -= f.border;
    // With a thick frame, a caption and a menu the client area starts 4 + 18 + 20 = 42 below the
    // outer top. An outer size of 640 by 480 then leaves 632 by 434.
    r.top += f.border + f.caption + f.menuBar;
    r.bottom -= f.border;
    // A window smaller than its frame gets an empty client area rather than a negative one.
    if (r.right < r.left)
        r.right = r.left;
    if (r.bottom < r.top)
        r.bottom = r.top;
    return r;
}

// Disabling a window leaves its children's own flags alone, so whether input may reach a child is
// decided by looking at each window above it too.
static bool EnabledChain(const WindowRecord *w)
{
    for (; w; w = FindWindowRecord(w->parent))
        if (!w->enabled)
            return false;
    return true;
}

static bool VisibleChain(const WindowRecord *w)
{
    for (; w; w = FindWindowRecord(w->parent))
        if (!w->visible)
            return false;
    return true;
}

// A window counts as within itself. Owned windows do not count as within their owner, since only
// parents are followed.
bool IsWithin(HWND inner, HWND outer)
{
    for (WindowRecord *w = FindWindowRecord(inner); w; w = FindWindowRecord(w->parent))
        if (w->self == outer)
            return true;
    return false;
}

// ---------------------------------------------------------------------------
// Layer.classes
// ---------------------------------------------------------------------------

ATOM RegisterClass(const WNDCLASS *cls)
{
    EnsureStarted();
    // A missing name or procedure, or a name already registered in any case, gives 0.
    if (!cls || !cls->lpszClassName || !*cls->lpszClassName || !cls->lpfnWndProc ||
        FindClass(cls->lpszClassName) >= 0)
        return 0;
    ClassRecord c{};
    c.name = cls->lpszClassName;
    // Pointers are copied as they are. CreateWindow reads lpszMenuName again for windows made
    // later, so what it points to must live as long as the class.
    c.cls = *cls;
    c.cls.lpszClassName = nullptr; // the record keeps its own copy of the name
    c.kind = KindWindow;
    Layer.classes.push_back(c);
    // The first class a program registers follows the four built-in ones and gets 0xC005.
    return static_cast<ATOM>(0xC000 + Layer.classes.size());
}

BOOL UnregisterClass(const char *className, HINSTANCE)
{
    int i = FindClass(className);
    // The test also covers the -1 of an unknown name.
    if (i < 4) // the built-in classes stay
        return FALSE;
    for (HWND h : Layer.topLevel)
        if (FindWindowRecord(h)->classIndex == i)
            return FALSE;
    // Erasing the entry would shift the ones behind it and leave classIndex in live windows
    // pointing at the wrong class, so only the name goes.
    Layer.classes[static_cast<size_t>(i)].name.clear();
    return TRUE;
}

BOOL GetClassInfo(HINSTANCE, const char *className, WNDCLASS *out)
{
    EnsureStarted();
    int i = FindClass(className);
    if (i < 0)
        return FALSE;
    *out = Layer.classes[static_cast<size_t>(i)].cls;
    // Points into the class record, so the caller should copy the name before the class list
    // changes again.
    out->lpszClassName = Layer.classes[static_cast<size_t>(i)].name.c_str();
    return TRUE;
}

int GetClassName(HWND hwnd, char *out, int outSize)
{
    WindowRecord *w = FindWindowRecord(hwnd);
    if (!w || outSize <= 0)
        return 0;
    const std::string &n = Layer.classes[static_cast<size_t>(w->classIndex)].name;
    // Truncates to fit with the terminator: BUTTON into a buffer of 4 gives BUT and returns 3.
    size_t len = std::min(n.size(), static_cast<size_t>(outSize - 1));
    std::memcpy(out, n.data(), len);
    out[len] = '\0';
    return static_cast<int>(len);
}

// ---------------------------------------------------------------------------
// Windows
// ---------------------------------------------------------------------------

static int DefaultPosition(int n)
{
    // Cascades new windows by 24 pixels and starts over after eight: n = 0 gives 24, n = 7 gives
    // 192 and n = 8 gives 24 again.
    return 24 + (n % 8) * 24;
}

// Returns 0 for an unknown class, a parent that does not exist, a child without a parent, or when
// no handle is free. On success WM_CREATE and then WM_SIZE have been handled before the handle is
// returned.
HWND CreateWindow(const char *className, const char *title, uint32_t style, int x, int y,
                  int cx, int cy, HWND parent, HMENU menu, HINSTANCE, void *param)
{
    EnsureStarted();
    int ci = FindClass(className);
    if (ci < 0)
        return 0;
    if (parent && !FindWindowRecord(parent))
        return 0;
    bool child = (style & WS_CHILD) != 0;
    if (child && !parent)
        return 0;
    HWND h = AllocateHandle();
    if (!h)
        return 0;
    WindowRecord *w = Layer.slots[h].get();
    *w = WindowRecord();
    w->used = true;
    w->self = h;
    w->parent = child ? parent : 0;
    // For a window that is not a child, parent names the owner, and a control given there stands
    // for its top-level window.
    w->owner = child ? 0 : TopLevelOf(parent);
    w->kind = Layer.classes[static_cast<size_t>(ci)].kind;
    w->classIndex = ci;
    w->proc = Layer.classes[static_cast<size_t>(ci)].cls.lpfnWndProc;
    w->style = style;
    // For a child the menu argument carries the control id, read as a signed 16-bit number, so
    // 0xFFFF becomes -1.
    w->id = child ? static_cast<int16_t>(menu) : -1;
    w->visible = (style & WS_VISIBLE) != 0;
    w->enabled = (style & WS_DISABLED) == 0;
    w->text = title ? title : "";
    w->limit = 0x7FFFFFFE;
    w->scrolledTo = -1;
    if (!child) {
        w->menu = menu;
        const char *menuName = Layer.classes[static_cast<size_t>(ci)].cls.lpszMenuName;
        // A menu passed by the caller wins over the one named by the class.
        if (!w->menu && menuName)
            w->menu = LoadMenuByName(menuName);
    }
    const int sentinel = static_cast<int16_t>(CW_USEDEFAULT);
    // The default marker can arrive sign-extended from 16 bits or as plain 0x8000, so both forms
    // are accepted.
    auto isDefault = [sentinel](int v) { return v == sentinel || v == 0x8000; };
    if (child) {
        if (isDefault(x))
            x = y = 0;
        if (isDefault(cx))
            cx = cy = 0;
    } else {
        if (isDefault(x)) {
            // The window is not in topLevel yet, so the first one gets position 24.
            x = DefaultPosition(static_cast<int>(Layer.topLevel.size()));
            y = x;
        } else if (isDefault(y)) {
            y = DefaultPosition(static_cast<int>(Layer.topLevel.size()));
        }
        if (isDefault(cx)) {
            cx = 640;
            cy = 480;
        } else if (isDefault(cy)) {
            cy = 480;
        }
    }
    w->rect = RECT{x, y, x + (cx < 0 ? 0 : cx), y + (cy < 0 ? 0 : cy)};
    if (child)
        FindWindowRecord(parent)->children.push_back(h);
    else
        Layer.topLevel.push_back(h);
    // The backend hears of the window before WM_CREATE, so children created by that handler are
    // announced after their parent.
    if (Backend && Backend->Created)
        Backend->Created(h);
    // The handler gets the caller's param directly in lParam, not a CREATESTRUCT. A result of -1
    // refuses the window, which is then taken down in the normal way.
    if (SendMessage(h, WM_CREATE, 0, reinterpret_cast<LPARAM>(param)) == -1) {
        DestroyWindow(h);
        return 0;
    }
    // The handler may have destroyed its own window while returning something other than -1.
    if (!IsWindow(h))
        return 0;
    RECT c;
    GetClientRect(h, &c);
    SendMessage(h, WM_SIZE, 0, MAKELPARAM(static_cast<unsigned>(c.right), static_cast<unsigned>(c.bottom)));
    // The WM_SIZE handler may have destroyed the window too.
    return IsWindow(h) ? h : 0;
}

// Takes down owned windows, then children, then the window itself. The record stays in use until
// both destroy messages have been handled, so the handlers can still read its text and style.
BOOL DestroyWindow(HWND hwnd)
{
    WindowRecord *w = FindWindowRecord(hwnd);
    if (!w)
        return FALSE;
    // A destroy handler that calls DestroyWindow on its own window ends here instead of recursing.
    if (w->destroying)
        return TRUE;
    w->destroying = true;
    if (!w->parent) {
        // Collected first, because each DestroyWindow call erases from topLevel and would upset a
        // loop over it.
        std::vector<HWND> owned;
        for (HWND t : Layer.topLevel)
            if (FindWindowRecord(t)->owner == hwnd)
                owned.push_back(t);
        for (HWND t : owned)
            DestroyWindow(t);
    }
    // A copy, because each child removes itself from this list as it goes.
    std::vector<HWND> kids = FindWindowRecord(hwnd)->children;
    for (HWND k : kids)
        DestroyWindow(k);
    // The focus is dropped without WM_KILLFOCUS, unlike in SetFocus.
    if (Layer.focus && IsWithin(Layer.focus, hwnd)) {
        Layer.focus = 0;
        if (Backend && Backend->FocusChanged)
            Backend->FocusChanged(0);
    }
    for (size_t i = 0; i < Layer.timers.size();)
        if (Layer.timers[i].hwnd == hwnd)
            Layer.timers.erase(Layer.timers.begin() + static_cast<long>(i));
        else
            ++i;
    // The children are already gone here, so a WM_DESTROY handler can no longer read from its
    // controls.
    SendMessage(hwnd, WM_DESTROY, 0, 0);
    SendMessage(hwnd, WM_NCDESTROY, 0, 0);
    if (Backend && Backend->Destroyed)
        Backend->Destroyed(hwnd);
    w = FindWindowRecord(hwnd);
    if (w->parent) {
        WindowRecord *p = FindWindowRecord(w->parent);
        if (p) {
            auto &c = p->children;
            for (size_t i = 0; i < c.size(); ++i)
                if (c[i] == hwnd) {
                    c.erase(c.begin() + static_cast<long>(i));
                    break;
                }
        }
    } else {
        for (size_t i = 0; i < Layer.topLevel.size(); ++i)
            if (Layer.topLevel[i] == hwnd) {
                Layer.topLevel.erase(Layer.topLevel.begin() + static_cast<long>(i));
                break;
            }
    }
    *w = WindowRecord(); // used = false
    return TRUE;
}

BOOL IsWindow(HWND hwnd)
{
    return FindWindowRecord(hwnd) != nullptr;
}

// Copies as much as fits with the terminator and returns the length without it. A null buffer or a
// size of 0 gives 0, which also keeps size - 1 from wrapping.
static LRESULT CopyText(const std::string &text, WPARAM size, LPARAM out)
{
    char *dst = reinterpret_cast<char *>(out);
    if (!dst || size == 0)
        return 0;
    size_t len = std::min(text.size(), static_cast<size_t>(size - 1));
    std::memcpy(dst, text.data(), len);
    dst[len] = '\0';
    return static_cast<LRESULT>(len);
}

// Alt and the underlined letter of a command on the menu bar itself choose
// it; popups are opened by the drawing backend's menu bar.
static void ChooseMenuCommand(HWND top, UINT key)
{
    WindowRecord *w = FindWindowRecord(top);
    const MenuTemplate *m = w ? FindMenuTemplate(w->menu) : nullptr;
    if (!m || !w->enabled)
        return;
    // Keys from 0x80 up become 0, which matches no entry because the letter after the ampersand is
    // never the terminator. For an entry E&xit the key X matches.
    int letter = key < 0x80 ? std::toupper(static_cast<int>(key)) : 0;
    for (int i = 0; i < m->entryCount; ++i) {
        const MenuEntry &e = m->entries[i];
        if (e.kind != MENU_COMMAND || !e.text)
            continue;
        const char *amp = std::strchr(e.text, '&');
        if (amp && amp[1] && std::toupper(static_cast<unsigned char>(amp[1])) == letter) {
            PostMessage(top, WM_COMMAND, e.id, 0);
            return;
        }
    }
}

LRESULT DefWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    WindowRecord *w = FindWindowRecord(hwnd);
    if (!w)
        return 0;
    switch (msg) {
    case WM_SETTEXT: {
        const char *t = reinterpret_cast<const char *>(lParam);
        // Null text clears the window's text. It is stored as a copy, so the caller keeps its
        // buffer.
        w->text = t ? t : "";
        Notify(hwnd, ChangedText);
        return TRUE;
    }
    case WM_GETTEXT:
        return CopyText(w->text, wParam, lParam);
    case WM_GETTEXTLENGTH:
        return static_cast<LRESULT>(w->text.size());
    case WM_CLOSE:
        DestroyWindow(hwnd);
        return 0;
    // The key goes to the window with the focus, often a control, while closing and the menu
    // belong to the top-level window, hence TopLevelOf.
    case WM_SYSKEYDOWN:
        if (wParam == VK_F4)
            UserClose(TopLevelOf(hwnd));
        else
            ChooseMenuCommand(TopLevelOf(hwnd), static_cast<UINT>(wParam));
        return 0;
    default:
        return 0;
    }
}

// Returns whether the window was shown before, not whether the call worked. Asking for the state
// it already has sends no message.
BOOL ShowWindow(HWND hwnd, int cmd)
{
    WindowRecord *w = FindWindowRecord(hwnd);
    if (!w)
        return FALSE;
    bool was = w->visible;
    bool show = cmd != SW_HIDE;
    if (show == was)
        return was;
    w->visible = show;
    if (show)
        w->style |= WS_VISIBLE;
    else
        w->style &= ~static_cast<uint32_t>(WS_VISIBLE);
    SendMessage(hwnd, WM_SHOWWINDOW, show ? 1 : 0, 0);
    Notify(hwnd, ChangedVisible);
    // A hidden window must not keep the keyboard, nor may a control inside it.
    if (!show && Layer.focus && IsWithin(Layer.focus, hwnd))
        SetFocus(0);
    return was;
}

BOOL UpdateWindow(HWND hwnd)
{
    return IsWindow(hwnd);
}

// True only when the window and all its parents are shown, while ShowWindow looks at and returns
// the window's own flag.
BOOL IsWindowVisible(HWND hwnd)
{
    WindowRecord *w = FindWindowRecord(hwnd);
    return w && VisibleChain(w);
}

BOOL GetWindowRect(HWND hwnd, RECT *rect)
{
    WindowRecord *w = FindWindowRecord(hwnd);
    if (!w || !rect)
        return FALSE;
    *rect = ScreenOuterRect(w);
    return TRUE;
}

BOOL GetClientRect(HWND hwnd, RECT *rect)
{
    WindowRecord *w = FindWindowRecord(hwnd);
    if (!w || !rect)
        return FALSE;
    RECT c = ScreenClientRect(w);
    *rect = RECT{0, 0, c.right - c.left, c.bottom - c.top};
    return TRUE;
}

// Every change of position or size ends here, whether it comes from the program or from the
// backend. WM_SIZE is sent only when the client size differs, so a plain move sends none.
static void SetOuterRect(HWND hwnd, const RECT &r)
{
    WindowRecord *w = FindWindowRecord(hwnd);
    RECT before;
    GetClientRect(hwnd, &before);
    w->rect = r;
    Notify(hwnd, ChangedRect);
    RECT after;
    GetClientRect(hwnd, &after);
    if (after.right != before.right || after.bottom != before.bottom)
        SendMessage(hwnd, WM_SIZE, 0,
                    MAKELPARAM(static_cast<unsigned>(after.right), static_cast<unsigned>(after.bottom)));
}

// The window to insert after is ignored. Negative sizes become 0, so a rectangle never has its
// right edge left of its left one.
BOOL SetWindowPos(HWND hwnd, HWND, int x, int y, int cx, int cy, UINT flags)
{
    WindowRecord *w = FindWindowRecord(hwnd);
    if (!w)
        return FALSE;
    RECT r = w->rect;
    if (flags & SWP_NOMOVE) {
        x = r.left;
        y = r.top;
    }
    if (flags & SWP_NOSIZE) {
        cx = r.right - r.left;
        cy = r.bottom - r.top;
    }
    SetOuterRect(hwnd, RECT{x, y, x + (cx < 0 ? 0 : cx), y + (cy < 0 ? 0 : cy)});
    return TRUE;
}

BOOL MoveWindow(HWND hwnd, int x, int y, int cx, int cy, BOOL)
{
    return SetWindowPos(hwnd, 0, x, y, cx, cy, SWP_NOZORDER);
}

void BackendMoved(HWND hwnd, const RECT &outer)
{
    if (FindWindowRecord(hwnd))
        SetOuterRect(hwnd, outer);
}

// Returns whether the window was disabled before, so a caller can restore the earlier state. Only
// a real change sends WM_ENABLE and notifies the backend.
BOOL EnableWindow(HWND hwnd, BOOL enable)
{
    WindowRecord *w = FindWindowRecord(hwnd);
    if (!w)
        return FALSE;
    bool wasDisabled = !w->enabled;
    if (w->enabled == (enable != 0))
        return wasDisabled;
    w->enabled = enable != 0;
    if (w->enabled)
        w->style &= ~static_cast<uint32_t>(WS_DISABLED);
    else
        w->style |= WS_DISABLED;
    Notify(hwnd, ChangedEnabled);
    SendMessage(hwnd, WM_ENABLE, enable ? 1 : 0, 0);
    if (!enable && Layer.focus && IsWithin(Layer.focus, hwnd))
        SetFocus(0);
    return wasDisabled;
}

BOOL IsWindowEnabled(HWND hwnd)
{
    WindowRecord *w = FindWindowRecord(hwnd);
    return w && w->enabled;
}

// Push buttons draw as the default one when they hold the focus, so every
// focus move among them may change two looks.
static void NotifyButtonLooks(HWND a, HWND b)
{
    if (!Backend || !Backend->Changed)
        return;
    // Goes over all buttons beside the old and the new focus window, because a default button can
    // change its look without being either of them.
    for (HWND h : {a, b}) {
        WindowRecord *w = FindWindowRecord(h);
        WindowRecord *p = w ? FindWindowRecord(w->parent) : nullptr;
        if (!p)
            continue;
        for (HWND k : p->children) {
            WindowRecord *c = FindWindowRecord(k);
            // The low four bits of the style hold the button type, and push buttons and default
            // push buttons are the two lowest values.
            if (c && c->kind == KindButton && (c->style & 0xF) <= BS_DEFPUSHBUTTON)
                Backend->Changed(k, ChangedStyle);
        }
    }
}

// Returns the window that had the focus, or 0 when there was none or the new one is refused. A
// window is refused if it or a parent is disabled; visibility is not checked here but in
// Reachable.
HWND SetFocus(HWND hwnd)
{
    EnsureStarted();
    HWND old = Layer.focus;
    if (hwnd == 0) {
        if (!old)
            return 0;
        Layer.focus = 0;
        SendMessage(old, WM_KILLFOCUS, 0, 0);
        if (Backend && Backend->FocusChanged)
            Backend->FocusChanged(Layer.focus);
        NotifyButtonLooks(old, 0);
        return old;
    }
    WindowRecord *w = FindWindowRecord(hwnd);
    if (!w || !EnabledChain(w))
        return 0;
    if (hwnd == old)
        return old;
    // Set before WM_KILLFOCUS goes out, so the handler already sees the new window in GetFocus and
    // a focus change of its own can be noticed below.
    Layer.focus = hwnd;
    if (old && IsWindow(old))
        SendMessage(old, WM_KILLFOCUS, hwnd, 0);
    // DestroyWindow clears a focus held by the window it removes, so this test also stops the call
    // when the handler destroyed hwnd.
    if (Layer.focus != hwnd) // the kill-focus handler moved the focus on
        return old;
    // The nearest dialog around the window remembers it as the last control that had the focus.
    for (WindowRecord *p = FindWindowRecord(FindWindowRecord(hwnd)->parent); p;
         p = FindWindowRecord(p->parent))
        if (p->kind == KindDialog) {
            p->lastFocus = hwnd;
            break;
        }
    SendMessage(hwnd, WM_SETFOCUS, old, 0);
    if (Backend && Backend->FocusChanged)
        Backend->FocusChanged(Layer.focus);
    NotifyButtonLooks(old, hwnd);
    return old;
}

HWND GetFocus(void)
{
    return Layer.focus;
}

// For a window without a parent this gives the owner, as in Windows; code that needs the true
// parent reads the record.
HWND GetParent(HWND hwnd)
{
    WindowRecord *w = FindWindowRecord(hwnd);
    return w ? (w->parent ? w->parent : w->owner) : 0;
}

HWND GetWindow(HWND hwnd, UINT cmd)
{
    WindowRecord *w = FindWindowRecord(hwnd);
    return w && cmd == GW_OWNER ? w->owner : 0;
}

// Goes through a message rather than the record, so a window procedure can supply its own text.
int GetWindowText(HWND hwnd, char *out, int outSize)
{
    if (outSize <= 0)
        return 0;
    return static_cast<int>(
        SendMessage(hwnd, WM_GETTEXT, static_cast<WPARAM>(outSize), reinterpret_cast<LPARAM>(out)));
}

BOOL SetWindowText(HWND hwnd, const char *text)
{
    return SendMessage(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)) != 0;
}

int GetWindowTextLength(HWND hwnd)
{
    return static_cast<int>(SendMessage(hwnd, WM_GETTEXTLENGTH, 0, 0));
}

uint32_t GetWindowStyle(HWND hwnd)
{
    WindowRecord *w = FindWindowRecord(hwnd);
    return w ? w->style : 0;
}

int GetDlgCtrlID(HWND hwnd)
{
    WindowRecord *w = FindWindowRecord(hwnd);
    return w ? w->id : 0;
}

HMENU GetMenu(HWND hwnd)
{
    WindowRecord *w = FindWindowRecord(hwnd);
    return w ? w->menu : 0;
}

BOOL EnumWindows(BOOL (*fn)(HWND, LPARAM), LPARAM param)
{
    // A copy, since the callback may create or destroy windows. Windows destroyed on the way are
    // skipped, and new ones are not visited.
    std::vector<HWND> all = Layer.topLevel;
    for (HWND h : all)
        if (IsWindow(h) && !fn(h, param))
            return FALSE;
    return TRUE;
}

// ---------------------------------------------------------------------------
// Messages
// ---------------------------------------------------------------------------

LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    EnsureStarted();
    if (hwnd == HWND_BROADCAST) {
        // Copied for the same reason as in EnumWindows: any handler may change the list during the
        // broadcast.
        std::vector<HWND> all = Layer.topLevel;
        for (HWND h : all)
            if (IsWindow(h))
                SendMessage(h, msg, wParam, lParam);
        return 0;
    }
    WindowRecord *w = FindWindowRecord(hwnd);
    // A message to a window that no longer exists gives 0, so posted messages may outlive their
    // window.
    if (!w || !w->proc)
        return 0;
    // The spy sees a message before the handler acts on it. Posted messages show up when they are
    // dispatched, and timers with a callback do not pass through here.
    if (Layer.spy)
        Layer.spy(hwnd, msg, wParam, lParam);
    return w->proc(hwnd, msg, wParam, lParam);
}

BOOL PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    EnsureStarted();
    if (hwnd == HWND_BROADCAST) {
        for (HWND h : Layer.topLevel)
            Layer.queue.push_back(MSG{h, msg, wParam, lParam, static_cast<uint32_t>(Now())});
        return TRUE;
    }
    // Handle 0 is accepted and queues a message without a window, which the program's own loop
    // must pick out since DispatchMessage drops it.
    if (hwnd && !FindWindowRecord(hwnd))
        return FALSE;
    Layer.queue.push_back(MSG{hwnd, msg, wParam, lParam, static_cast<uint32_t>(Now())});
    return TRUE;
}

// Only raises a flag: TakeMessage gives out WM_QUIT after the posted queue is empty, so messages
// posted earlier, and even later ones, are handled first.
void PostQuitMessage(int code)
{
    Layer.quitPending = true;
    Layer.quitCode = code;
}

BOOL LayerStalled(void)
{
    return Layer.stalled;
}

// The earliest due timer becomes a WM_TIMER; its next turn is one period on.
static bool TakeDueTimer(MSG *msg)
{
    uint64_t now = Now();
    TimerRecord *due = nullptr;
    for (TimerRecord &t : Layer.timers)
        if (t.due <= now && (!due || t.due < due->due))
            due = &t;
    if (!due)
        return false;
    // The next turn counts from now and not from the old due time, so missed periods do not pile
    // up. A timer of 100 due at 1000 but taken at 1350 is next due at 1450. A period of 0 counts
    // as 1, or the timer would stay due forever.
    due->due = now + (due->elapse ? due->elapse : 1);
    *msg = MSG{due->hwnd, WM_TIMER, due->id, reinterpret_cast<LPARAM>(due->proc),
               static_cast<uint32_t>(now)};
    return true;
}

// Milliseconds until the next timer: 0 when one is already due, -1 when there are no timers.
// Longer waits are cut to the largest int32_t.
int32_t NextTimerDelay(void)
{
    if (Layer.timers.empty())
        return -1;
    uint64_t now = Now();
    uint64_t first = UINT64_MAX;
    for (const TimerRecord &t : Layer.timers)
        first = std::min(first, t.due);
    return first <= now ? 0 : static_cast<int32_t>(std::min<uint64_t>(first - now, INT32_MAX));
}

// Takes the next message without waiting: posted ones, then WM_QUIT, then a
// due timer.
static bool TakeMessage(MSG *msg)
{
    if (!Layer.queue.empty()) {
        *msg = Layer.queue.front();
        Layer.queue.pop_front();
        return true;
    }
    if (Layer.quitPending) {
        Layer.quitPending = false;
        *msg = MSG{0, WM_QUIT, static_cast<WPARAM>(Layer.quitCode), 0, static_cast<uint32_t>(Now())};
        return true;
    }
    return TakeDueTimer(msg);
}

// Returns FALSE for WM_QUIT, as a message loop expects. The window and range filters are ignored.
BOOL GetMessage(MSG *msg, HWND, UINT, UINT)
{
    EnsureStarted();
    for (;;) {
        if (TakeMessage(msg))
            return msg->message != WM_QUIT;
        int32_t delay = NextTimerDelay();
        if (Backend) {
            // The backend is given the delay until the next timer, with -1 for none; after a
            // successful wait the loop looks for messages again.
            if (!Backend->Wait(delay)) {
                Layer.stalled = true; // the display went away
                *msg = MSG{0, WM_QUIT, 0, 0, static_cast<uint32_t>(Now())};
                return FALSE;
            }
            continue;
        }
        // Without a backend the hook gets its turn before any waiting; returning TRUE means there
        // may be something new to take.
        if (Layer.idleHook && Layer.idleHook())
            continue;
        if (delay > 0) {
            // On the manual clock the wait takes no real time: the clock jumps straight to the
            // next timer.
            if (Layer.manualClock)
                Layer.manualNow += static_cast<uint64_t>(delay);
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(delay));
            continue;
        }
        // A timer came due between TakeMessage and NextTimerDelay, so the next round takes it.
        if (delay == 0)
            continue;
        Layer.stalled = true; // headless and nothing can ever arrive
        *msg = MSG{0, WM_QUIT, 0, 0, static_cast<uint32_t>(Now())};
        return FALSE;
    }
}

BOOL PeekMessage(MSG *msg, HWND, UINT, UINT, UINT remove)
{
    EnsureStarted();
    if (!Layer.queue.empty()) {
        *msg = Layer.queue.front();
        if (remove & PM_REMOVE)
            Layer.queue.pop_front();
        return TRUE;
    }
    // As in GetMessage, quitting waits behind the posted messages. Without PM_REMOVE the flag
    // stays up and the next call reports WM_QUIT again.
    if (Layer.quitPending) {
        *msg = MSG{0, WM_QUIT, static_cast<WPARAM>(Layer.quitCode), 0, static_cast<uint32_t>(Now())};
        if (remove & PM_REMOVE)
            Layer.quitPending = false;
        return TRUE;
    }
    if (remove & PM_REMOVE)
        return TakeDueTimer(msg);
    return NextTimerDelay() == 0;
}

BOOL TranslateMessage(const MSG *)
{
    return FALSE; // characters already arrive as WM_CHAR from the user input calls
}

LRESULT DispatchMessage(const MSG *msg)
{
    // TakeDueTimer puts the callback into lParam. When there is one it is called directly and the
    // window procedure never sees the WM_TIMER.
    if (msg->message == WM_TIMER && msg->lParam) {
        reinterpret_cast<TIMERPROC>(msg->lParam)(msg->hwnd, WM_TIMER, static_cast<UINT>(msg->wParam),
                                                 msg->time);
        return 0;
    }
    if (!msg->hwnd)
        return 0;
    return SendMessage(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

// Runs one turn without waiting and returns the number of messages handled, counting those a
// dialog took. A pending quit is left for GetMessage or PeekMessage.
int PumpPending(void)
{
    int n = 0;
    size_t posted = Layer.queue.size(); // what arrives meanwhile waits for the next turn
    MSG msg;
    // The queue is tested as well as the count, because a handler may run a loop of its own and
    // take messages from it.
    for (size_t i = 0; i < posted && !Layer.queue.empty(); ++i) {
        msg = Layer.queue.front();
        Layer.queue.pop_front();
        if (!OfferToDialogs(&msg))
            DispatchMessage(&msg);
        ++n;
    }
    // One turn runs at most as many timer messages as there were timers, so a handler slower than
    // its own period cannot hold the loop here.
    size_t timers = Layer.timers.size();
    for (size_t i = 0; i < timers && TakeDueTimer(&msg); ++i) {
        DispatchMessage(&msg);
        ++n;
    }
    return n;
}

// Repeats until a turn finds nothing to do. On the manual clock the timers stop once those due
// have run; a handler that posts a new message each time keeps the loop going.
int RunUntilIdle(void)
{
    EnsureStarted();
    int total = 0;
    for (int n; (n = PumpPending()) > 0;)
        total += n;
    return total;
}

// ---------------------------------------------------------------------------
// Layer.timers and the clock
// ---------------------------------------------------------------------------

UINT SetTimer(HWND hwnd, UINT id, UINT elapse, TIMERPROC proc)
{
    EnsureStarted();
    if (Layer.failTimer) {
        // The forced failure applies once, and the following call works normally.
        Layer.failTimer = false;
        return 0;
    }
    if (hwnd && !IsWindow(hwnd))
        return 0;
    // Without a window the caller's id is ignored and a new one is given out, the first being
    // 0x7F01. The program needs the returned id for KillTimer.
    if (!hwnd)
        id = ++Layer.nextThreadTimer;
    // Zero is the failure result, so it cannot serve as an id.
    if (id == 0)
        return 0;
    uint64_t due = Now() + elapse;
    // Setting a timer that already exists restarts it with the new period and callback instead of
    // adding a second one.
    for (TimerRecord &t : Layer.timers)
        if (t.hwnd == hwnd && t.id == id) {
            t.elapse = elapse;
            t.due = due;
            t.proc = proc;
            return id;
        }
    Layer.timers.push_back(TimerRecord{hwnd, id, elapse, due, proc});
    return id;
}

BOOL KillTimer(HWND hwnd, UINT id)
{
    for (size_t i = 0; i < Layer.timers.size(); ++i)
        if (Layer.timers[i].hwnd == hwnd && Layer.timers[i].id == id) {
            Layer.timers.erase(Layer.timers.begin() + static_cast<long>(i));
            return TRUE;
        }
    return FALSE;
}

uint32_t GetTickCount(void)
{
    // Keeps the low 32 bits, so the count wraps to 0 after about 49.7 days; differences taken in
    // uint32_t stay right across the wrap.
    return static_cast<uint32_t>(Now());
}

// Switching puts the manual clock back to 0. Timers already running keep their absolute due times
// from the clock before, so choose the clock before setting timers.
void UseTestClock(BOOL manual)
{
    Layer.manualClock = manual != 0;
    Layer.manualNow = 0;
}

// Only moves the time; timers that come due run when a message loop or PumpPending next takes
// them.
void AdvanceClock(uint32_t ms)
{
    Layer.manualNow += ms;
}

void SetIdleHook(std::function<BOOL(void)> hook)
{
    Layer.idleHook = std::move(hook);
}

void FailNextSetTimer(void)
{
    Layer.failTimer = true;
}

void SetMessageSpy(std::function<void(HWND, UINT, WPARAM, LPARAM)> spy)
{
    Layer.spy = std::move(spy);
}

// ---------------------------------------------------------------------------
// Cursors, icons, brushes
// ---------------------------------------------------------------------------

HCURSOR LoadCursor(HINSTANCE, const char *name)
{
    // The name is compared as a pointer value, not as text; whatever is not IDC_WAIT gives the
    // arrow.
    return name == IDC_WAIT ? CursorWait : CursorArrow;
}

HICON LoadIcon(HINSTANCE, const char *name)
{
    EnsureStarted();
    // Icon names are numbers carried in a pointer. The stock range is accepted without a lookup,
    // other numbers below 0x10000 must be found among the icons, and a real string gives 0.
    uintptr_t n = reinterpret_cast<uintptr_t>(name);
    if (n >= 32512 && n <= 32516) // the stock icons
        return static_cast<HICON>(n);
    return n && n < 0x10000 && FindIcon(static_cast<HICON>(n)) ? static_cast<HICON>(n) : 0;
}

BOOL ControlTextExtent(HWND control, int *roomWidth, int *roomHeight, int *textWidth,
                       int *textHeight)
{
    // Measured into locals, so the caller's values stay untouched when there is no backend or it
    // cannot measure.
    int rw, rh, tw, th;
    if (!Backend || !Backend->TextExtent || !Backend->TextExtent(control, &rw, &rh, &tw, &th))
        return FALSE;
    *roomWidth = rw;
    *roomHeight = rh;
    *textWidth = tw;
    *textHeight = th;
    return TRUE;
}

BOOL ControlTextInk(HWND control, RECT *ink)
{
    int l, t, r, b;
    if (!ink || !Backend || !Backend->TextInk || !Backend->TextInk(control, &l, &t, &r, &b))
        return FALSE;
    ink->left = l;
    ink->top = t;
    ink->right = r;
    ink->bottom = b;
    return TRUE;
}

HICON WindowIcon(HWND hwnd)
{
    // A window whose class has no icon takes that of its owner, then of the owner's owner, so a
    // dialog can show the icon of the main window.
    for (WindowRecord *w = FindWindowRecord(TopLevelOf(hwnd)); w; w = FindWindowRecord(w->owner)) {
        HICON icon = Layer.classes[static_cast<size_t>(w->classIndex)].cls.hIcon;
        if (icon)
            return icon;
    }
    return 0;
}

HCURSOR SetCursor(HCURSOR cursor)
{
    HCURSOR old = Layer.currentCursor;
    Layer.currentCursor = cursor;
    // The backend is told only of a real change, so setting the same cursor repeatedly costs
    // nothing there.
    if (cursor != old && Backend && Backend->CursorChanged)
        Backend->CursorChanged(cursor);
    return old;
}

HCURSOR GetCursor(void)
{
    return Layer.currentCursor;
}

HGDIOBJ GetStockObject(int what)
{
    return what == WHITE_BRUSH ? 1 : 0;
}

// ---------------------------------------------------------------------------
// User input
// ---------------------------------------------------------------------------

// What a user can reach: shown, and neither it nor a window around it
// disabled (a modal box disables its owner).
static WindowRecord *Reachable(HWND hwnd)
{
    WindowRecord *w = FindWindowRecord(hwnd);
    if (!w || !VisibleChain(w) || !EnabledChain(w))
        return nullptr;
    return w;
}

// Clicks as a user would: a button acts, a static control takes nothing, and other windows take
// the focus.
BOOL UserClick(HWND hwnd)
{
    WindowRecord *w = Reachable(hwnd);
    if (!w)
        return FALSE;
    switch (w->kind) {
    case KindButton:
        return ClickButton(hwnd);
    case KindEdit:
        SetFocus(hwnd);
        return TRUE;
    case KindStatic:
        return FALSE;
    default:
        SetFocus(hwnd);
        return TRUE;
    }
}

// Posts the text to the focus window, so nothing has arrived there until the queue is pumped.
// Empty text posts nothing but still returns TRUE.
BOOL UserType(const char *text)
{
    if (!Layer.focus || !Reachable(Layer.focus) || !text)
        return FALSE;
    const unsigned char *s = reinterpret_cast<const unsigned char *>(text);
    while (*s) {
        // One WM_CHAR per character: UTF-8 decoded, a stray byte taken as
        // the code point of its value.
        const unsigned char *start = s;
        // The lead byte tells how many more bytes follow, and its marker bits are masked off. For
        // C3 A9 one more follows: 3 shifted by 6 plus 0x29 gives 0xE9.
        uint32_t cp = *s++;
        int more = 0;
        if (cp >= 0xF0 && cp < 0xF8) {
            more = 3;
            cp &= 0x07;
        } else if (cp >= 0xE0 && cp < 0xF0) {
            more = 2;
            cp &= 0x0F;
        } else if (cp >= 0xC0 && cp < 0xE0) {
            more = 1;
            cp &= 0x1F;
        }
        int got = 0;
        // The terminator is not a continuation byte, so a sequence cut off at the end of the text
        // stops here without reading past it.
        while (got < more && (*s & 0xC0) == 0x80) {
            cp = cp << 6 | (*s++ & 0x3F);
            ++got;
        }
        // A broken sequence gives up its first byte alone and reading resumes right after it. The
        // test for more == 0 keeps a character properly decoded into 0x80 to 0xBF, such as C2 A9,
        // from being taken for a stray byte.
        if (got < more || (cp >= 0x80 && cp < 0xC0 && more == 0)) {
            cp = *start;
            s = start + 1;
        }
        PostMessage(Layer.focus, WM_CHAR, cp, 0);
    }
    return TRUE;
}

BOOL UserKey(UINT vk, uint32_t mods)
{
    if (!Layer.focus || !Reachable(Layer.focus))
        return FALSE;
    // Alt turns the key into a system key, which DefWindowProc uses for closing and menu letters.
    // The lParam holds the modifier bits, not the repeat count and scan code of Windows.
    PostMessage(Layer.focus, (mods & KEY_ALT) ? WM_SYSKEYDOWN : WM_KEYDOWN, vk, static_cast<LPARAM>(mods));
    return TRUE;
}

BOOL UserFocus(HWND hwnd)
{
    if (!Reachable(hwnd))
        return FALSE;
    // SetFocus returns the previous window, which is 0 when nothing had the focus, so the second
    // test tells that success from a refusal.
    return SetFocus(hwnd) != 0 || Layer.focus == hwnd;
}

BOOL UserMenuCommand(HWND hwnd, UINT id)
{
    WindowRecord *w = Reachable(hwnd);
    if (!w || !w->menu)
        return FALSE;
    const MenuTemplate *m = FindMenuTemplate(w->menu);
    if (!m)
        return FALSE;
    for (int i = 0; i < m->entryCount; ++i) {
        const MenuEntry &e = m->entries[i];
        // Only an id that the window's menu really offers is posted, so a wrong id gives FALSE
        // instead of a command no user could choose.
        if ((e.kind == MENU_ITEM || e.kind == MENU_COMMAND) && e.id == id)
            return PostMessage(hwnd, WM_COMMAND, id, 0);
    }
    return FALSE;
}

BOOL UserClose(HWND hwnd)
{
    WindowRecord *w = FindWindowRecord(hwnd);
    // Works on enabled top-level windows, shown or not. An owner disabled by a modal box therefore
    // cannot be closed from under it.
    if (!w || w->parent || !w->enabled)
        return FALSE;
    // A dialog closes through its cancel command, so its own procedure decides what happens, and
    // without a system menu it has no close box to use. Other windows get WM_CLOSE, which
    // DefWindowProc turns into DestroyWindow.
    if (w->kind == KindDialog) {
        if (!(w->style & WS_SYSMENU))
            return FALSE;
        SendMessage(hwnd, WM_COMMAND, IDCANCEL, 0);
        return TRUE;
    }
    SendMessage(hwnd, WM_CLOSE, 0, 0);
    return TRUE;
}

BOOL UserResize(HWND hwnd, int clientWidth, int clientHeight)
{
    WindowRecord *w = Reachable(hwnd);
    if (!w || w->parent || clientWidth < 0 || clientHeight < 0)
        return FALSE;
    // The wanted size is that of the client area, so the frame is added back: 600 by 400 with
    // border 4, caption 18 and menu 20 gives an outer size of 608 by 446.
    FrameMetrics f = FrameOf(w);
    SetWindowPos(hwnd, 0, 0, 0, clientWidth + 2 * f.border,
                 clientHeight + 2 * f.border + f.caption + f.menuBar, SWP_NOMOVE | SWP_NOZORDER);
    return TRUE;
}
