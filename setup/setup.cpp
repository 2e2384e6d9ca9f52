// Setup's start-up, its window and dialog, the refresh from the installation
// record, the message and question boxes, and the end of a run.
#include "setup/setup.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <pwd.h>
#include <string>
#include <unistd.h>

// Runs setup's user interface from start-up to the closing message. WinMain fills SetupState,
// creates the window and its modeless dialog, and loops until WM_QUIT. Leaving the home field
// passes its text through HomeText to HomeDirectory, from which the refresh reads the record and
// sets the other fields and buttons. The buttons hand over to RunSetupProcedure, and FinishSetup
// ends the run by destroying the main window. All handlers share SetupState, whose Busy,
// Initialising and Finished flags keep nested messages from starting work twice.
SetupStateRecord SetupState;

const char ProductName[] = "TEVRA";
const char VersionText[] = "2.31";
const char ItemTitle[] = "TEVRA C/C++ Source Beautifier";

static const char ClassName[] = "TVSETUP";
static const char WindowTitle[] = "Setup for TEVRA";
static const char *const BannerLines[] = {
    "Setup utility\n",
    "for TEVRA V2.31\n",
    "C/C++ Source Code Beautifier\n",
    "Free software from the TEVRA developers\n",
};

// Read once by WinMain, so it has to be set before WinMain is called; empty means the program's
// own path.
static std::string ModuleOverride; // tests: the distribution's setup path

void SetSetupModulePath(const char *path)
{
    ModuleOverride = path ? path : "";
}

std::string FormatText(const char *format, ...)
{
    // The first vsnprintf only measures and uses up args, so the second pass needs its own copy of
    // the list.
    va_list args, again;
    va_start(args, format);
    va_copy(again, args);
    int n = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    // A length of zero or a formatting error, which is negative, both give an empty string.
    // Otherwise the second pass is told size + 1, because its terminator lands on the string's own
    // closing NUL.
    std::string out(n > 0 ? static_cast<size_t>(n) : 0, '\0');
    if (n > 0)
        std::vsnprintf(&out[0], out.size() + 1, format, again);
    va_end(again);
    return out;
}

static void CopyText(char *out, size_t outSize, const char *text)
{
    std::snprintf(out, outSize, "%s", text);
}

// ---------------------------------------------------------------------------
// Panes and boxes
// ---------------------------------------------------------------------------

static void AppendPiece(HWND edit, const std::string &piece)
{
    // Replacing an empty selection at the very end is what makes this an append. The length is
    // read again after the insertion, since the old value would put the caret before the new
    // piece. In the 16-bit form of EM_SETSEL used here, wParam 1 leaves the view alone and 0
    // scrolls the caret into sight.
    LRESULT n = SendMessage(edit, WM_GETTEXTLENGTH, 0, 0);
    SendMessage(edit, EM_SETSEL, 1, MAKESEL(static_cast<int32_t>(n), static_cast<int32_t>(n)));
    SendMessage(edit, EM_REPLACESEL, 0, reinterpret_cast<LPARAM>(piece.c_str()));
    n = SendMessage(edit, WM_GETTEXTLENGTH, 0, 0);
    SendMessage(edit, EM_SETSEL, 0, MAKESEL(static_cast<int32_t>(n), static_cast<int32_t>(n)));
}

int AppendPaneText(const char *text, HWND dialog, int id)
{
    HWND edit = GetDlgItem(dialog, id);
    if (!edit || !text)
        return 0;
    // Each newline closes one piece: "a\nb" goes in as "a\r\n" and then "b". Text ending in a
    // newline leaves start on the terminator, so no empty piece follows.
    const char *start = text;
    for (const char *p = text; *p; p++) {
        if (*p != '\n')
            continue;
        AppendPiece(edit, std::string(start, p) + "\r\n");
        start = p + 1;
    }
    if (*start)
        AppendPiece(edit, start);
    return 0;
}

// The procedure of both boxes: the text arrives with WM_INITDIALOG; only
// their buttons end them (Esc and the close box do nothing).
static BOOL BoxProc(HWND box, UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg) {
    case WM_INITDIALOG:
        AppendPaneText(reinterpret_cast<const char *>(lParam), box, IdBoxText);
        return TRUE;
    case WM_COMMAND: {
        int id = LOWORD(wParam);
        // Ids 201 to 204 become results 0 to 3, so Yes, No and Cancel give 0, 1 and 2. Edit
        // notifications carry id 200 and Esc sends IDCANCEL, which is 2; both fall below the range
        // and leave the box open.
        if (id < IdBoxFirstButton || id > IdBoxFirstButton + 3)
            return FALSE;
        EndDialog(box, id - IdBoxFirstButton);
        return TRUE;
    }
    default:
        return FALSE;
    }
}

int ShowMessageBox(const char *text)
{
    // The text pointer travels as the init parameter and is read during WM_INITDIALOG.
    // DialogBoxParam returns only when the box has ended, so a caller's temporary string lives
    // long enough. The name is registered in capitals, so the lookup has to ignore case.
    DialogBoxParam(SetupState.Instance, "Ack_Message_Box", SetupState.MainWindow, BoxProc,
                   reinterpret_cast<LPARAM>(text));
    return 0;
}

int AskQuestion(int, const char *text)
{
    // The value is what BoxProc gave EndDialog, so the order of the button ids in the template
    // fixes the meaning of the answers.
    return DialogBoxParam(SetupState.Instance, "Ack_Question_Box", SetupState.MainWindow, BoxProc,
                          reinterpret_cast<LPARAM>(text));
}

// ---------------------------------------------------------------------------
// Home directory
// ---------------------------------------------------------------------------

// The user's home: $HOME, else the password database's, else "".
static std::string UserHome(void)
{
    const char *home = std::getenv("HOME");
    if (home && *home)
        return home;
    struct passwd *pw = getpwuid(getuid());
    return pw && pw->pw_dir ? pw->pw_dir : "";
}

void DefaultHomeDirectory(char *out, size_t outSize)
{
    std::string home = UserHome();
    // Dropping the slash avoids a double one: "/home/u/" gives "/home/u/tevra", and a home of "/"
    // gives "/tevra". An unknown home also ends as "/tevra".
    if (!home.empty() && home.back() == '/')
        home.pop_back();
    CopyText(out, outSize, (home + "/tevra").c_str());
}

void NormalizeHomeDirectory(void)
{
    // Every last component names a directory, so the text is the directory
    // itself; only trailing separators go, and "/" keeps its own.
    std::string text = SetupState.HomeText;
    // "/opt/tevra//" becomes "/opt/tevra", with "/opt/tevra/" as the part. "/" stops at size 1 and
    // serves as both, and empty text leaves both empty. HomeText itself is not changed.
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    std::string part = text;
    if (!part.empty() && part.back() != '/')
        part += '/';
    CopyText(SetupState.HomeDirectory, sizeof SetupState.HomeDirectory, text.c_str());
    CopyText(SetupState.HomeDirectoryPart, sizeof SetupState.HomeDirectoryPart, part.c_str());
}

// The Home Directory field as the user left it: "~" and "~/..." stand for
// the user's home, and the rest becomes a full path where one can be made.
static void TakeHomeField(void)
{
    char typed[SysPathMax];
    GetDlgItemText(SetupState.Dialog, IdHomeDirectory, typed, sizeof typed);
    std::string text = typed;
    // With a home of "/home/u", "~/x" becomes "/home/u/x" because only the tilde is cut off. Forms
    // such as "~name" are not expanded, and without a known home the text stays as typed.
    if (text == "~" || text.compare(0, 2, "~/") == 0) {
        std::string home = UserHome();
        if (!home.empty())
            text = home + text.substr(1);
    }
    char full[SysPathMax];
    // When no full path can be made, the text goes on as it stands instead of being refused here.
    if (FullPathOf(text.c_str(), full, sizeof full) == 0)
        text = full;
    CopyText(SetupState.HomeText, sizeof SetupState.HomeText, text.c_str());
    SetDlgItemText(SetupState.Dialog, IdHomeDirectory, SetupState.HomeText);
}

int RefreshSetupDialog(void)
{
    SetupStateRecord &s = SetupState;
    // A procedure may show boxes, which take the focus and so can trigger a field's EN_KILLFOCUS.
    // Refreshing then would overwrite the group and version the procedure is working with.
    if (s.Busy)
        return 0;
    s.InstallEnabled = true;
    s.UninstallEnabled = true;
    std::string info;
    NormalizeHomeDirectory();
    InstallationRecord record;
    // The record decides the group in both branches, so each refresh replaces a group name the
    // user has typed. A directory without a record offers the product name and cannot be
    // uninstalled.
    if (ReadInstallationRecord(s.HomeDirectory, &record)) {
        CopyText(s.RecordedGroup, sizeof s.RecordedGroup, record.ProgramGroup);
        CopyText(s.ProgramGroup, sizeof s.ProgramGroup, record.ProgramGroup);
        s.RecordedVersion = record.Version;
        info = "SETUP found an installation of " +
               FormatText("%s V%d.%02d\n", ProductName, s.RecordedVersion / 100,
                      s.RecordedVersion % 100);
        // Versions are major * 100 + minor, so 205 prints as V2.05; the %02d keeps the zero. The
        // test is for inequality, so a newer recorded version is announced as replaced too.
        if (s.RecordedVersion != s.CurrentVersion)
            info += FormatText("\nSETUP will replace V%d.%02d by V%d.%02d\n", s.RecordedVersion / 100,
                           s.RecordedVersion % 100, s.CurrentVersion / 100,
                           s.CurrentVersion % 100);
    } else {
        s.RecordedGroup[0] = '\0';
        s.RecordedVersion = 0;
        CopyText(s.ProgramGroup, sizeof s.ProgramGroup, ProductName);
        s.UninstallEnabled = false;
        info = "SETUP will create a new installation of " +
               FormatText("%s V%d.%02d\n", ProductName, s.CurrentVersion / 100,
                      s.CurrentVersion % 100);
    }
    char shown[SysPathMax];
    OemToAnsi(s.HomeDirectory, shown);
    SetDlgItemText(s.Dialog, IdHomeDirectory, shown);
    SetDlgItemText(s.Dialog, IdProgramGroup, s.ProgramGroup);
    // AppendPaneText only adds, so the pane is emptied first or the texts of earlier refreshes
    // would pile up.
    SetDlgItemText(s.Dialog, IdInfoPane, "");
    AppendPaneText(info.c_str(), s.Dialog, IdInfoPane);
    EnableWindow(GetDlgItem(s.Dialog, IdInstall), s.InstallEnabled);
    EnableWindow(GetDlgItem(s.Dialog, IdUninstall), s.UninstallEnabled);
    return 0;
}

// ---------------------------------------------------------------------------
// Window and dialog
// ---------------------------------------------------------------------------

void FitMainWindowToDialog(void)
{
    SetupStateRecord &s = SetupState;
    if (!s.Dialog || !IsWindow(s.Dialog))
        return;
    RECT dialog, outer, client;
    GetWindowRect(s.Dialog, &dialog);
    GetWindowRect(s.MainWindow, &outer);
    GetClientRect(s.MainWindow, &client);
    // The client area starts at 0,0, so its right and bottom are its size, and the difference from
    // the outer size is the frame that SetWindowPos must have added back.
    int frameWidth = (outer.right - outer.left) - client.right;
    int frameHeight = (outer.bottom - outer.top) - client.bottom;
    int width = dialog.right - dialog.left, height = dialog.bottom - dialog.top;
    // Once start-up is over, a window no larger than the dialog is left as the user sized it. A
    // larger one is cut back: a client width of 800 around a 500 wide dialog becomes 500. The
    // resulting WM_SIZE comes back here, finds the sizes equal and stops.
    if (!s.Initialising && width >= client.right && height >= client.bottom)
        return;
    int newWidth = client.right < width ? client.right : width;
    int newHeight = client.bottom < height ? client.bottom : height;
    SetWindowPos(s.MainWindow, 0, 0, 0, newWidth + frameWidth, newHeight + frameHeight,
                 SWP_NOMOVE | SWP_NOZORDER);
}

// The Program Group field into the group, at most ProgramGroupMax bytes; a
// character the cut would split is left out whole, so the name stays UTF-8,
// and blanks around it go, as the record could not keep them.
static void TakeGroupField(void)
{
    char *group = SetupState.ProgramGroup;
    GetDlgItemText(SetupState.Dialog, IdProgramGroup, group, sizeof SetupState.ProgramGroup);
    size_t lead = std::strspn(group, " \t");
    // The ranges overlap, hence memmove; the extra byte carries the terminator along.
    std::memmove(group, group + lead, std::strlen(group + lead) + 1);
    size_t n = std::strlen(group);
    size_t start = n;
    // Steps back over UTF-8 continuation bytes to reach the last character's lead byte, which
    // tells how long it should be. If the text ends in E2 82, the lead E2 wants 3 bytes but only 2
    // are there, so the string is cut at E2.
    while (start > 0 && (static_cast<unsigned char>(group[start - 1]) & 0xC0) == 0x80)
        start--;
    if (start > 0 && static_cast<unsigned char>(group[start - 1]) >= 0xC0) {
        unsigned char lead = static_cast<unsigned char>(group[start - 1]);
        size_t want = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
        if (n - (start - 1) < want)
            group[start - 1] = '\0';
    }
    // Measured again because the cut may have shortened the name and left a blank at its end.
    n = std::strlen(group);
    while (n > 0 && (group[n - 1] == ' ' || group[n - 1] == '\t'))
        group[--n] = '\0';
}

// Install and Uninstall: the group as the field holds it, then the
// procedure under the hourglass.
static void PressProcedureButton(SetupMode mode)
{
    SetupStateRecord &s = SetupState;
    bool enabled = mode > 0 ? s.InstallEnabled : s.UninstallEnabled;
    // A run whose group command is outstanding ends by itself shortly.
    if (!enabled || s.Busy || s.Outstanding || s.Finished)
        return;
    s.Mode = mode;
    TakeGroupField();
    // The cursor state is set before the procedure, since focus messages arriving while it runs
    // consult BusyCursor.
    s.SavedCursor = SetCursor(s.Hourglass);
    s.BusyCursor = true;
    s.Busy = true;
    RunSetupProcedure();
    s.Busy = false;
    // FinishSetup may already have restored the cursor and cleared SavedCursor during the
    // procedure; then there is nothing to put back.
    if (s.SavedCursor) {
        SetCursor(s.SavedCursor);
        s.SavedCursor = 0;
        s.BusyCursor = false;
    }
}

BOOL DIALOGWNDPROC(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam)
{
    SetupStateRecord &s = SetupState;
    switch (msg) {
    case WM_INITDIALOG: {
        // CreateDialog has not returned yet, and the fitting and refresh below reach the dialog
        // through this field.
        s.Dialog = dialog;
        FitMainWindowToDialog();
        // Both limits are one less than the buffers that receive the fields, leaving room for the
        // terminator.
        SendDlgItemMessage(dialog, IdHomeDirectory, EM_LIMITTEXT, SysPathMax - 1, 0);
        SendDlgItemMessage(dialog, IdProgramGroup, EM_LIMITTEXT, ProgramGroupMax, 0);
        std::string banner;
        for (const char *line : BannerLines)
            banner += line;
        SetDlgItemText(dialog, IdBanner, "");
        AppendPaneText(banner.c_str(), dialog, IdBanner);
        // The profile's directory is offered first; the default under the user's home serves only
        // when that entry is missing or empty.
        GetProfileString("TEVRA", "HomeDir", "", s.HomeText, sizeof s.HomeText);
        if (!s.HomeText[0])
            DefaultHomeDirectory(s.HomeText, sizeof s.HomeText);
        RefreshSetupDialog();
        // Cleared last, so notifications caused by filling the fields are not taken for the user
        // leaving them.
        s.Initialising = false;
        return TRUE;
    }
    case WM_COMMAND: {
        int id = LOWORD(wParam);
        // The notification code is in the high word of lParam, the 16-bit layout of WM_COMMAND;
        // Win32 proper packs it into wParam.
        UINT code = HIWORD(lParam);
        switch (id) {
        case IdHomeDirectory:
            if (code == EN_KILLFOCUS && !s.Initialising) {
                TakeHomeField();
                RefreshSetupDialog();
            }
            return FALSE;
        case IdProgramGroup:
            if (code == EN_KILLFOCUS && !s.Initialising)
                TakeGroupField();
            return FALSE;
        case IdInstall:
            PressProcedureButton(ModeInstall);
            return TRUE;
        case IdUninstall:
            PressProcedureButton(ModeUninstall);
            return TRUE;
        case IdExit:
            // Exit goes through the main window, which destroys the dialog and then itself, so
            // closing has a single path.
            SendMessage(s.MainWindow, WM_COMMAND, IDCANCEL, 0);
            return TRUE;
        default: // Enter and Esc among them
            return FALSE;
        }
    }
    case WM_SETFOCUS:
        if (s.BusyCursor)
            SetCursor(s.Hourglass);
        return FALSE;
    case WM_DESTROY:
        if (s.Dialog == dialog)
            s.Dialog = 0;
        return FALSE;
    default:
        return FALSE;
    }
}

LRESULT MAINWNDPROC(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    SetupStateRecord &s = SetupState;
    LRESULT result = 0;
    // The group conversation sees every message first, and what it takes never reaches the switch
    // below.
    if (GroupMessage(hwnd, msg, wParam, lParam, &result))
        return result;
    switch (msg) {
    case WM_COMMAND:
        if (LOWORD(wParam) != IDCANCEL && LOWORD(wParam) != IdExit)
            return DefWindowProc(hwnd, msg, wParam, lParam);
        if (s.Dialog)
            DestroyWindow(s.Dialog);
        s.Dialog = 0;
        DestroyWindow(hwnd);
        return 0;
    case WM_SETFOCUS:
        if (s.BusyCursor)
            SetCursor(s.Hourglass);
        // The frame has no use for the keyboard; passing the focus on keeps Tab and typing working
        // in the dialog.
        if (s.Dialog)
            SetFocus(s.Dialog);
        return 0;
    case WM_SIZE:
        FitMainWindowToDialog();
        return 0;
    case WM_DESTROY:
        if (s.Dialog && IsWindow(s.Dialog))
            DestroyWindow(s.Dialog);
        s.Dialog = 0;
        // Clearing the handle tells FinishSetup, which may still be waiting in its closing box,
        // that the window is already gone.
        if (s.MainWindow == hwnd)
            s.MainWindow = 0;
        PostQuitMessage(0);
        return 0;
    case WMU_FINISH_SETUP:
        FinishSetup(static_cast<int>(wParam));
        return 0;
    default:
        return DefWindowProc(hwnd, msg, wParam, lParam);
    }
}

void FinishSetup(int code)
{
    SetupStateRecord &s = SetupState;
    // The acknowledgement, the time-out and the procedure may each come
    // here; the run ends once.
    if (s.Finished)
        return;
    // Set before the closing box opens, because the box runs its own message loop and an
    // acknowledgement or time-out handled there could come back here.
    s.Finished = true;
    if (s.SavedCursor) {
        SetCursor(s.SavedCursor);
        s.SavedCursor = 0;
    }
    s.BusyCursor = false;
    if (s.Timer) {
        KillTimer(s.MainWindow, s.Timer);
        s.Timer = 0;
    }
    s.Outstanding = false;
    std::string text = FormatText(code == FinishInstalled ? "\n%s has been installed"
                                                      : "\n%s has been uninstalled",
                              ProductName);
    ShowMessageBox(text.c_str());
    // The user may have closed the main window while the box was up, so the handle is tested
    // again. Destroying it posts the quit message that ends WinMain's loop.
    if (s.MainWindow)
        DestroyWindow(s.MainWindow);
}

int WinMain(HINSTANCE instance, HINSTANCE previous, const char *, int show)
{
    // A fresh record clears Finished, the handles and the texts, so a second run in the same
    // process does not inherit them.
    SetupState = SetupStateRecord();
    SetupStateRecord &s = SetupState;
    s.Instance = instance;
    s.Initialising = true;
    s.Initiating = true;
    if (!ModuleOverride.empty())
        CopyText(s.ModulePath, sizeof s.ModulePath, ModuleOverride.c_str());
    else
        GetModuleFileName(instance, s.ModulePath, sizeof s.ModulePath);
    if (RegisterSetupTemplates() != 0)
        return 0;
    // A previous instance has already registered the class, so only the first one does so.
    if (!previous) {
        WNDCLASS cls;
        std::memset(&cls, 0, sizeof cls);
        cls.style = 0;
        cls.lpfnWndProc = MAINWNDPROC;
        cls.hInstance = instance;
        cls.hIcon = LoadIcon(instance, MAKEINTRESOURCE(IdClassIcon));
        cls.hCursor = LoadCursor(0, IDC_ARROW);
        cls.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
        cls.lpszMenuName = nullptr;
        cls.lpszClassName = ClassName;
        if (!RegisterClass(&cls))
            return 0;
    }
    // Dialog is still 0, so size messages during creation change nothing. The window starts
    // generously large because the later fitting only shrinks it.
    s.MainWindow = CreateWindow(ClassName, WindowTitle, WS_OVERLAPPEDWINDOW, 0, 0, 800, 700, 0, 0,
                                instance, nullptr);
    if (!s.MainWindow)
        return 0;
    short major = 0, minor = 0;
    // "2.31" gives 2 and 31, hence 231. The minor part needs two digits: "2.5" would count as 205.
    std::sscanf(VersionText, "%hd.%hd", &major, &minor);
    s.CurrentVersion = static_cast<int16_t>(major * 100 + minor);
    // Paths keep their case here: the distribution is read from the folder
    // setup lies in, as it is spelled.
    char directory[SysPathMax];
    if (SplitPath(s.ModulePath, directory, nullptr, nullptr) == 0)
        CopyText(s.SourceDirectory, sizeof s.SourceDirectory, directory);
    s.Hourglass = LoadCursor(0, IDC_WAIT);
    if (!CreateDialog(instance, "main_window", s.MainWindow, DIALOGWNDPROC)) {
        DestroyWindow(s.MainWindow);
        return 0;
    }
    ShowWindow(s.MainWindow, show);
    UpdateWindow(s.MainWindow);
    MSG m;
    while (GetMessage(&m, 0, 0, 0)) {
        // Dialog keys such as Tab are handled here and must not be dispatched again. The handle is
        // tested first because it is 0 once the dialog has been destroyed.
        if (s.Dialog && IsDialogMessage(s.Dialog, &m))
            continue;
        TranslateMessage(&m);
        DispatchMessage(&m);
    }
    return static_cast<int>(m.wParam);
}
