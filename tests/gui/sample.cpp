// A small program of the window-layer tests: a main window with a menu and
// a modeless dialog inside, and a modal question box. It prints one line
// for each thing its procedures see, so a script can drive it in a real X
// server and check what arrived.
#include "win/win.h"

#include <chrono>
#include <cstdio>
#include <cstring>

enum : int {
    IdPress = 10,
    IdName = 11,
    IdCheck = 12,
    IdPane = 13,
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
    {"BUTTON", "&Press", IdPress, 8, 58, 40, 14, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON},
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
    {"STATIC", "Go on?", -1, 36, 12, 90, 10, WS_CHILD | WS_VISIBLE | SS_LEFT},
    {"BUTTON", "&Yes", IDOK, 36, 30, 40, 14, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON},
    {"BUTTON", "&No", IDCANCEL, 84, 30, 40, 14, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON},
};
static const DialogTemplate Ask = {
    "Question", 0, 0, 140, 50, WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME, 8, "Helv",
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

// The file box, with a timer that must fire while the box is up.
static void Open(HWND hwnd)
{
    char file[260] = "";
    OPENFILENAME ofn = {};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = hwnd;
    ofn.lpstrFilter = "Text files (*.txt)\0*.txt\0All files (*.*)\0*.*\0";
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = file;
    ofn.nMaxFile = sizeof file;
    ofn.lpstrInitialDir = ".";
    ofn.lpstrTitle = "Open Sample";
    SetTimer(hwnd, TimerDuringOpen, 100, nullptr);
    if (GetOpenFileName(&ofn))
        Say("open %s", file);
    else
        Say("open cancelled");
}

static BOOL AskProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM)
{
    if (msg == WM_INITDIALOG) {
        Say("ask shown");
        return TRUE;
    }
    if (msg == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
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
    WNDCLASS cls = {};
    cls.lpfnWndProc = MainProc;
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
    Say("ready");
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
