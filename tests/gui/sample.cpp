// A small program of the window-layer tests: a main window with a menu and
// a modeless dialog inside, and a modal question box. It prints one line
// for each thing its procedures see, so a script can drive it in a real X
// server and check what arrived.
#include "win/win.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

enum : int {
    IdPress = 10,
    IdName = 11,
    IdCheck = 12,
    IdPane = 13,
    IdQuestion = 14,
    IdOne = 15,
    IdTwo = 16,
    IdFill = 101,
    IdAsk = 102,
    IdExit = 103,
    IdAbout = 104,
    IdOpen = 105,
    IdHelp = 106,
    IdHelpQuit = 107,
    TimerDuringOpen = 1,
    FillLines = 20000,
};

static const DialogItem SampleItems[] = {
    {"STATIC", "&Name:", -1, 8, 10, 30, 10, WS_CHILD | WS_VISIBLE | SS_LEFT},
    {"EDIT", "", IdName, 40, 8, 100, 12,
     WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | ES_LOWERCASE | ES_AUTOHSCROLL},
    {"STATIC", IDI_QUESTION, -1, 160, 6, 20, 20, WS_CHILD | WS_VISIBLE | SS_ICON},
    {"BUTTON", "Options", -1, 8, 26, 132, 26, WS_CHILD | WS_VISIBLE | BS_GROUPBOX},
    {"BUTTON", "&Check", IdCheck, 14, 37, 60, 10, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX},
    {"BUTTON", "One", IdOne, 78, 37, 28, 10,
     WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_GROUP | BS_AUTORADIOBUTTON},
    {"BUTTON", "Two", IdTwo, 108, 37, 28, 10, WS_CHILD | WS_VISIBLE | BS_AUTORADIOBUTTON},
    {"BUTTON", "&Press", IdPress, 8, 58, 40, 14,
     WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_GROUP | BS_PUSHBUTTON},
    {"BUTTON", "&OK", IDOK, 54, 58, 40, 14, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON},
    {"BUTTON", "&Cancel", IDCANCEL, 100, 58, 40, 14, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON},
    {"EDIT", "", IdPane, 8, 78, 184, 40,
     WS_CHILD | WS_VISIBLE | WS_BORDER | WS_VSCROLL | ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL},
};
static const DialogTemplate Sample = {
    nullptr, 0, 0, 200, 124, WS_CHILD | WS_VISIBLE, 8, "Helv",
    SampleItems, sizeof SampleItems / sizeof SampleItems[0],
};

static const DialogItem AskItems[] = {
    {"STATIC", IDI_QUESTION, -1, 8, 8, 20, 20, WS_CHILD | WS_VISIBLE | SS_ICON},
    // The question, as the programs' question boxes hold it: a centred,
    // read-only multi-line edit without a frame or scroll bars.
    {"EDIT", "", IdQuestion, 36, 4, 96, 22, WS_CHILD | WS_VISIBLE | ES_MULTILINE | ES_CENTER | ES_READONLY},
    {"BUTTON", "&Yes", IDOK, 36, 30, 40, 14, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON},
    {"BUTTON", "&No", IDCANCEL, 84, 30, 40, 14, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON},
};
static const DialogTemplate Ask = {
    "Question", 30, 20, 140, 50, WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME, 8, "Helv",
    AskItems, sizeof AskItems / sizeof AskItems[0],
};

static const MenuEntry SampleMenuEntries[] = {
    {MENU_COMMAND, "&About", IdAbout},
    {MENU_POPUP, "&File", 0},
    {MENU_ITEM, "&Fill", IdFill},
    {MENU_ITEM, "&Ask...", IdAsk},
    {MENU_ITEM, "&Open...", IdOpen},
    {MENU_ITEM, "&Help", IdHelp},
    {MENU_ITEM, "Help &quit", IdHelpQuit},
    {MENU_ITEM, "", 0},
    {MENU_ITEM, "E&xit", IdExit},
    {MENU_END, nullptr, 0},
};
static const MenuTemplate SampleMenu = {
    SampleMenuEntries, sizeof SampleMenuEntries / sizeof SampleMenuEntries[0],
};

// The programs' own templates, as their texts, places and sizes stand (the
// TEVRA main dialog and options dialog, setup's main dialog): --fit shows
// them and reports every text that does not fit its box. Labels get ids of
// their own here, so the check can find every control.
enum : uint32_t {
    Child = WS_CHILD | WS_VISIBLE,
    Text = Child | SS_LEFT,
    Push = Child | WS_TABSTOP | BS_PUSHBUTTON,
    Check = Child | WS_TABSTOP | BS_AUTOCHECKBOX,
    Radio = Child | WS_TABSTOP | BS_AUTORADIOBUTTON,
    Frame = Child | BS_GROUPBOX,
    Field = Child | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL,
};
static const DialogItem FitMainItems[] = {
    {"BUTTON", "&Select...", 101, 5, 25, 45, 14, Push},
    {"STATIC", "Source File(s):", 901, 5, 10, 47, 11, Text},
    {"EDIT", "", 102, 55, 8, 190, 12, Field},
    {"BUTTON", "Search Subdirectories", 103, 55, 25, 81, 14, Check},
    {"EDIT", "", 104, 140, 26, 15, 12, Field},
    {"STATIC", "Levels", 902, 160, 28, 25, 10, Text},
    {"BUTTON", "&Beautify", 105, 195, 25, 50, 14, Child | WS_TABSTOP | BS_DEFPUSHBUTTON},
    {"BUTTON", "E&xit", 106, 195, 45, 50, 14, Push},
    {"STATIC", "Info Messages:", 903, 5, 50, 65, 11, Text},
    {"EDIT", "", 200, 5, 65, 240, 106,
     Child | WS_BORDER | WS_VSCROLL | WS_HSCROLL | ES_MULTILINE | ES_READONLY | ES_AUTOHSCROLL},
};
static const DialogItem FitOptionItems[] = {
    {"BUTTON", "Indentation", 904, 10, 0, 134, 65, Frame | WS_GROUP},
    {"STATIC", "Statements, Comments", 905, 15, 13, 90, 10, Text},
    {"EDIT", "", 301, 115, 10, 15, 12, Field},
    {"STATIC", "Block Delimiters   {    }", 906, 15, 33, 90, 10, Text},
    {"EDIT", "", 302, 115, 30, 15, 12, Field},
    {"STATIC", "Case Labels", 907, 15, 53, 90, 10, Text},
    {"EDIT", "", 303, 115, 50, 15, 12, Field},
    {"BUTTON", "Tab Settings", 908, 11, 70, 134, 40, Frame | WS_GROUP},
    {"STATIC", "Tab Stops:", 909, 15, 82, 46, 10, Text},
    {"EDIT", "", 304, 65, 78, 15, 12, Field},
    {"BUTTON", "Use Tabs", 305, 15, 94, 50, 10, Radio | WS_GROUP},
    {"BUTTON", "Use Spaces", 306, 75, 94, 68, 10, Radio},
    {"BUTTON", "Comments", 910, 10, 115, 135, 50, Frame | WS_GROUP},
    {"BUTTON", "Indent Comments", 307, 15, 130, 100, 9, Check},
    {"STATIC", "Additional Indentation For Continuation Lines:", 911, 15, 145, 87, 16, Text},
    {"EDIT", "", 308, 116, 150, 14, 12, Field},
    {"BUTTON", "Source Files", 912, 10, 170, 180, 40, Frame},
    {"BUTTON", "Save Before Update,       Filename Ext.:", 309, 15, 180, 134, 10, Check},
    {"EDIT", "", 310, 155, 180, 20, 12, Field},
    {"BUTTON", "Prompt Before Update", 311, 15, 195, 120, 10, Check},
    {"BUTTON", "&OK", IDOK, 160, 5, 50, 14, Child | WS_TABSTOP | BS_DEFPUSHBUTTON | WS_GROUP},
    {"BUTTON", "&Save", 312, 160, 40, 50, 14, Push},
    {"BUTTON", "&Restore", 313, 160, 60, 50, 14, Push},
    {"BUTTON", "&Cancel", IDCANCEL, 160, 95, 50, 15, Push},
};
static const DialogItem FitSetupItems[] = {
    {"EDIT", "", 327, 5, 4, 245, 39, Child | ES_MULTILINE | ES_CENTER | ES_READONLY},
    {"STATIC", "Home Directory:", 913, 5, 50, 63, 12, Text},
    {"EDIT", "", 323, 90, 50, 160, 12, Field},
    {"STATIC", "Program Group:", 914, 5, 70, 66, 12, Text},
    {"EDIT", "", 326, 90, 70, 160, 12, Field},
    {"EDIT", "", 321, 5, 91, 245, 102, Child | WS_BORDER | ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL},
    {"BUTTON", "&Install", 328, 20, 250, 50, 14, Push},
    {"BUTTON", "&Uninstall", 329, 91, 250, 50, 14, Push},
    {"BUTTON", "E&xit", 106, 186, 250, 50, 14, Push},
};
#define ITEMS(a) a, static_cast<int>(sizeof a / sizeof a[0])
static const DialogTemplate FitTemplates[] = {
    {nullptr, 0, 0, 252, 182, WS_CHILD | WS_VISIBLE, 8, "Arial", ITEMS(FitMainItems)},
    {"TEVRA Options", 0, 0, 223, 214, WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | WS_VISIBLE, 8,
     "Arial", ITEMS(FitOptionItems)},
    {"Setup", 260, 0, 252, 267, WS_POPUP | WS_CAPTION | DS_MODALFRAME | WS_VISIBLE, 8, "Arial",
     ITEMS(FitSetupItems)},
};

static HWND Main, Dialog;
static bool Ready; // the start-up sizes are not reported

static void Say(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
    std::putchar('\n');
    std::fflush(stdout);
}

static void Fill(void)
{
    HWND pane = GetDlgItem(Dialog, IdPane);
    auto start = std::chrono::steady_clock::now();
    HCURSOR before = SetCursor(LoadCursor(0, IDC_WAIT)); // busy, as a run is
    char line[32];
    for (int i = 1; i <= FillLines; ++i) {
        std::snprintf(line, sizeof line, "line %d\r\n", i);
        SendMessage(pane, EM_SETSEL, 0, MAKESEL(-1, -1));
        SendMessage(pane, EM_REPLACESEL, 0, reinterpret_cast<LPARAM>(line));
    }
    SetCursor(before);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    Say("filled %d lines", static_cast<int>(SendMessage(pane, EM_GETLINECOUNT, 0, 0)) - 1);
    Say("fill ms=%ld", static_cast<long>(ms.count()));
}

// The file box, with a timer that must fire while the box is up. It starts
// in dir/ below the working directory and keeps its custom filter (a name,
// then the pattern typed last) from one box to the next.
static char CustomFilter[64] = "";
static uint32_t FilterIndex = 1;

static void Open(HWND hwnd)
{
    char file[260] = "";
    char dir[300];
    if (!getcwd(dir, 260))
        return;
    std::strcat(dir, "/dir");
    OPENFILENAME ofn = {};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = hwnd;
    ofn.lpstrFilter = "Source(*.c;*.cpp;*.cxx)\0*.c;*.cpp;*.cxx\0All Files(*.*)\0*.*\0";
    ofn.lpstrCustomFilter = CustomFilter;
    ofn.nMaxCustFilter = sizeof CustomFilter;
    ofn.nFilterIndex = FilterIndex;
    ofn.lpstrFile = file;
    ofn.nMaxFile = sizeof file;
    ofn.lpstrInitialDir = dir;
    ofn.lpstrTitle = "Open Sample";
    SetTimer(hwnd, TimerDuringOpen, 100, nullptr);
    const char *custom = CustomFilter + std::strlen(CustomFilter) + 1;
    if (GetOpenFileName(&ofn)) {
        FilterIndex = ofn.nFilterIndex;
        Say("open %s filter=%u custom=%s", file, static_cast<unsigned>(ofn.nFilterIndex), custom);
    } else {
        Say("open cancelled custom=%s", custom);
    }
}

// While the question is open a temporary file stands beside the sources, as
// one does while a run asks; the display-lost hook removes it.
static const char PendingFile[] = "pending.~00";

static void DisplayGone(void)
{
    std::remove(PendingFile);
    Say("display lost");
}

static BOOL AskProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM)
{
    if (msg == WM_INITDIALOG) {
        if (FILE *f = std::fopen(PendingFile, "w"))
            std::fclose(f);
        SetDlgItemText(dlg, IdQuestion, "Go on with\r\nthe next file?");
        Say("ask shown");
        return TRUE;
    }
    if (msg == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
        std::remove(PendingFile);
        EndDialog(dlg, LOWORD(wParam));
        return TRUE;
    }
    return FALSE;
}

static BOOL SampleProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_INITDIALOG)
        return TRUE;
    if (msg != WM_COMMAND)
        return FALSE;
    int id = LOWORD(wParam);
    char text[64];
    switch (id) {
    case IdName:
        if (HIWORD(lParam) == EN_KILLFOCUS)
            Say("killfocus %d", id);
        return TRUE;
    case IdPane:
        return TRUE; // every line appended changes it
    case IdCheck:
        Say("command %d check=%u", id, IsDlgButtonChecked(dlg, IdCheck));
        return TRUE;
    case IDOK:
        GetDlgItemText(dlg, IdName, text, sizeof text);
        Say("ok text=%s check=%u", text, IsDlgButtonChecked(dlg, IdCheck));
        return TRUE;
    case IDCANCEL:
        Say("cancel");
        DestroyWindow(Main);
        return TRUE;
    default:
        Say("command %d", id);
        return TRUE;
    }
}

static LRESULT MainProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg) {
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IdFill:
            Fill();
            return 0;
        case IdAsk:
            Say("ask %d", DialogBox(0, "ASK", hwnd, AskProc));
            return 0;
        case IdExit:
            DestroyWindow(hwnd);
            return 0;
        case IdOpen:
            Open(hwnd);
            return 0;
        case IdHelp:
            Say("help %d", WinHelp(hwnd, "sample.html", HELP_FORCEFILE, 0));
            return 0;
        case IdHelpQuit:
            Say("help quit %d", WinHelp(hwnd, nullptr, HELP_QUIT, 0));
            return 0;
        default:
            Say("menu %d", LOWORD(wParam));
            return 0;
        }
    case WM_TIMER:
        KillTimer(hwnd, static_cast<UINT>(wParam));
        Say("timer %u", static_cast<unsigned>(wParam));
        return 0;
    case WM_SIZE:
        if (Ready)
            Say("size %u %u", LOWORD(lParam), HIWORD(lParam));
        return 0;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProc(hwnd, msg, wParam, lParam);
    }
}

// With --fill-headless it only fills the pane in the headless model and
// reports the time: the floor the pane benchmark sets the real window
// against.
static BOOL QuietProc(HWND, UINT msg, WPARAM, LPARAM)
{
    return msg == WM_INITDIALOG;
}

// Whether a control's text, drawn at ink inside its box, stands in the box
// whole: something drawn, nothing outside, and on one line when the box is
// less than two lines of the font (line pixels) high.
static bool InkFits(const RECT &ink, const RECT &box, int line)
{
    if (ink.right <= ink.left || ink.bottom <= ink.top)
        return false;
    if (ink.left < 0 || ink.top < 0 || ink.right > box.right || ink.bottom > box.bottom)
        return false;
    return box.bottom >= 2 * line || ink.bottom - ink.top <= line;
}

// Shows the programs' templates and reports each text that does not fit its
// box, then runs until the window is closed. Returns the number of misfits,
// or -1 when the dialogs cannot be made.
static int CheckFit(void)
{
    static const char *const names[] = {"FIT_MAIN", "FIT_OPTIONS", "FIT_SETUP"};
    WNDCLASS cls = {};
    cls.lpfnWndProc = MainProc;
    cls.lpszClassName = "FitWindow";
    if (!RegisterClass(&cls))
        return -1;
    Main = CreateWindow("FitWindow", "Fit", WS_OVERLAPPEDWINDOW, 0, 0, 400, 300, 0, 0, 0, nullptr);
    int texts = 0, misfits = 0;
    for (int t = 0; t < 3; ++t) {
        RegisterDialogTemplate(names[t], &FitTemplates[t]);
        HWND dlg = CreateDialog(0, names[t], Main, QuietProc);
        if (!dlg)
            return -1;
        RECT unit = {4, 8, 0, 0};
        MapDialogRect(dlg, &unit);
        Say("%s base units %d %d", names[t], static_cast<int>(unit.left), static_cast<int>(unit.top));
        if (t == 0) {
            RECT outer, client, inner;
            GetWindowRect(Main, &outer);
            GetClientRect(Main, &client);
            GetWindowRect(dlg, &inner);
            SetWindowPos(Main, 0, 0, 0, inner.right - inner.left + (outer.right - outer.left) - client.right,
                         inner.bottom - inner.top + (outer.bottom - outer.top) - client.bottom,
                         SWP_NOMOVE | SWP_NOZORDER);
        }
        // Two panes with more lines than they show: the main dialog's has
        // scroll bars (WS_VSCROLL, WS_HSCROLL), setup's info pane has none.
        std::string lines;
        for (int i = 1; i <= 40; ++i)
            lines += "a line of the pane, long enough to pass its right edge by far " +
                     std::to_string(i) + "\r\n";
        SetDlgItemText(dlg, t == 0 ? 200 : 321, lines.c_str());
        for (int i = 0; i < FitTemplates[t].itemCount; ++i) {
            const DialogItem &it = FitTemplates[t].items[i];
            HWND control = GetDlgItem(dlg, it.id);
            int rw, rh, tw, th;
            if (!ControlTextExtent(control, &rw, &rh, &tw, &th))
                continue;
            ++texts;
            if (tw > rw || th > rh + 1) {
                ++misfits;
                Say("misfit %s '%s': %dx%d in %dx%d", names[t], it.text, tw, th, rw, rh);
            }
            // What the widget really draws: its text's pixels lie inside
            // the box, on one line where the box holds one.
            RECT ink, box;
            GetClientRect(control, &box);
            if (!ControlTextInk(control, &ink)) {
                ++misfits;
                Say("misfit %s '%s': no text drawn", names[t], it.text);
                continue;
            }
            if (!InkFits(ink, box, static_cast<int>(unit.top))) {
                ++misfits;
                Say("misfit %s '%s': drawn at %d,%d-%d,%d in %dx%d", names[t], it.text,
                    static_cast<int>(ink.left), static_cast<int>(ink.top), static_cast<int>(ink.right),
                    static_cast<int>(ink.bottom), static_cast<int>(box.right), static_cast<int>(box.bottom));
            }
        }
    }
    // The check itself sees a text that wraps in a box one line high and
    // one that runs past a check box's right edge.
    const struct {
        const char *cls;
        uint32_t style;
    } probes[] = {{"STATIC", SS_LEFT}, {"BUTTON", BS_AUTOCHECKBOX}};
    for (const auto &p : probes) {
        HWND probe = CreateWindow(p.cls, "Source File(s) and more words", WS_CHILD | p.style, 0, 0, 40,
                                  17, Main, 0, 0, nullptr);
        RECT ink, box = {};
        GetClientRect(probe, &box);
        if (!probe || !ControlTextInk(probe, &ink) || InkFits(ink, box, box.bottom)) {
            ++misfits;
            Say("misfit: the check passed a %s text too long for its box", p.cls);
        }
        if (probe)
            DestroyWindow(probe);
    }
    ShowWindow(Main, SW_SHOW);
    Say("fit %d texts, %d misfits", texts, misfits);
    return misfits;
}

int main(int argc, char **argv)
{
    bool headless = argc > 1 && std::strcmp(argv[1], "--fill-headless") == 0;
    if (WinStartup(headless ? BackendHeadless : BackendFltk) != (headless ? BackendHeadless : BackendFltk)) {
        std::fprintf(stderr, "gui_sample: no display\n");
        return 2;
    }
    RegisterDialogTemplate("SAMPLE", &Sample);
    RegisterDialogTemplate("ASK", &Ask);
    RegisterMenuTemplate("SampleMenu", &SampleMenu);
    if (argc > 1 && std::strcmp(argv[1], "--fit") == 0) {
        int misfits = CheckFit();
        if (misfits < 0)
            return 1;
        MSG msg;
        while (GetMessage(&msg, 0, 0, 0)) {
            TranslateMessage(&msg);
            DispatchMessage(&msg);
        }
        return misfits ? 3 : 0;
    }
    SetDisplayLostHook(DisplayGone);
    WNDCLASS cls = {};
    cls.lpfnWndProc = MainProc;
    cls.hIcon = LoadIcon(0, MAKEINTRESOURCE(TevraIconNumber));
    cls.lpszMenuName = "SampleMenu";
    cls.lpszClassName = "SampleWindow";
    if (!RegisterClass(&cls))
        return 1;
    Main = CreateWindow("SampleWindow", "Sample", WS_OVERLAPPEDWINDOW, 40, 40, 100, 100, 0, 0, 0,
                        nullptr);
    Dialog = Main ? CreateDialog(0, "SAMPLE", Main, SampleProc) : 0;
    if (!Dialog)
        return 1;
    // The window takes the dialog's size as its client area.
    RECT outer, client, inner;
    GetWindowRect(Main, &outer);
    GetClientRect(Main, &client);
    GetWindowRect(Dialog, &inner);
    SetWindowPos(Main, 0, 0, 0, inner.right - inner.left + (outer.right - outer.left) - client.right,
                 inner.bottom - inner.top + (outer.bottom - outer.top) - client.bottom, SWP_NOMOVE | SWP_NOZORDER);
    if (headless) {
        Fill();
        return 0;
    }
    ShowWindow(Main, SW_SHOW);
    Ready = true;
    RECT unit = {4, 8, 0, 0};
    MapDialogRect(Dialog, &unit);
    Say("ready");
    Say("units %d %d", static_cast<int>(unit.left), static_cast<int>(unit.top));
    MSG msg;
    while (GetMessage(&msg, 0, 0, 0)) {
        if (!IsDialogMessage(Dialog, &msg)) {
            TranslateMessage(&msg);
            DispatchMessage(&msg);
        }
    }
    Say("quit");
    return 0;
}
