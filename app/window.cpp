// The program with a window: start-up, the main window and its procedure,
// the fit of dialog and pane to the window, the exit sequence, the message
// loop, the outlets into the pane and the question box, and the busy cursor.
#include "app/app.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

// ---------------------------------------------------------------------------
// Front-end state
// ---------------------------------------------------------------------------

HWND MainWindow;
HWND MainDialog;
HCURSOR WaitCursor;
HCURSOR SavedCursor;
// 1 until CreateMainWindow has finished. WM_SIZE is ignored while it is set, so showing the window
// during start-up does not lay out the dialog.
uint8_t StartupPhase = 1;
uint8_t HelpOpened;
int16_t RunAtStart;
UINT SplashTimer;
uint8_t EchoToConsole;
OPENFILENAME SelectFileRequest;

// Pairs of label and pattern list, each ended by a null. The literal's own closing null makes the
// double null that ends the list.
static const char SelectFilters[] =
    "Source(*.c;*.cpp;*.cxx)\0*.c;*.cpp;*.cxx\0"
    "Header(*.h;*.hpp;*.hxx)\0*.h;*.hpp;*.hxx\0";
static char CustomFilter[256]; // kept from one Select... to the next

// The pane is drawn at least this often while a run holds the loop.
static const int RepaintMilliseconds = 50;
static std::chrono::steady_clock::time_point LastRepaint;

// Handles are zeroed here, not destroyed, so any window must be gone before the call. The outlets
// go back to the console and the hooks to null, which undoes InstallWindowOutlets.
void ResetFrontEnd(void)
{
    MainWindow = 0;
    MainDialog = 0;
    WaitCursor = 0;
    SavedCursor = 0;
    StartupPhase = 1;
    HelpOpened = 0;
    RunAtStart = 0;
    SplashTimer = 0;
    EchoToConsole = 0;
    SelectFileRequest = OPENFILENAME{};
    CustomFilter[0] = '\0';
    ShowCommand = SW_SHOWNORMAL;
    MainWindowShown = 0;
    BusyDepth = 0;
    FileSpecGiven = 0;
    RunNeedsAttention = 0;
    InvalidParamCount = 0;
    ConsoleWriteFailed = 0;
    ConsoleReaderGone = 0;
    SearchDir = 1;
    PathName[0] = '\0';
    FileName[0] = '\0';
    WindowPlacement = WindowPlacementRecord{CW_USEDEFAULT, CW_USEDEFAULT, 200, 100};
    Options = InitialOptions;
    MessageOutlet = ConsoleMessageOutlet;
    QuestionOutlet = ConsoleQuestionOutlet;
    FrontEnd = FrontEndHooks{};
}

// ---------------------------------------------------------------------------
// Busy convention and the outlets
// ---------------------------------------------------------------------------

static void ShowWaitCursor(void)
{
    HCURSOR before = SetCursor(WaitCursor);
    // Only the outermost phase saves the cursor. A nested one would find the wait cursor showing
    // and save that, and the pointer would never change back. This relies on the hook running
    // before BusyDepth is raised.
    if (BusyDepth == 0)
        SavedCursor = before;
}

static void ShowSavedCursor(void)
{
    SetCursor(SavedCursor);
}

void EndAllBusy(void)
{
    // At depth 0 SavedCursor may be left over from an earlier phase or still be 0, so the pointer
    // is left as it is.
    if (BusyDepth != 0)
        SetCursor(SavedCursor);
    BusyDepth = 0;
}

// Before the first question of a start-up run: the box needs a window to
// stand over.
static void ShowMainWindowForQuestion(void)
{
    ShowWindow(MainWindow, ShowCommand);
    UpdateWindow(MainWindow);
}

static void PaneOutlet(const char *text)
{
    // The echo comes before the dialog test, so the console gets the text of a start-up run
    // whether or not there is a pane.
    if (EchoToConsole)
        ConsoleMessageOutlet(text);
    if (!MainDialog)
        return;
    AppendPaneText(text, MainDialog, IdPane);
    // A run holds the loop: the pane is drawn from here, as the files go by.
    auto now = std::chrono::steady_clock::now();
    if (now - LastRepaint >= std::chrono::milliseconds(RepaintMilliseconds)) {
        // With messages at 0, 60 and 80 ms after a long pause, the first two draw and the third
        // waits. Its text is already appended, so a later drawing shows it.
        LastRepaint = now;
        FlushDrawing();
    }
}

// A box that cannot be made is no consent: the file keeps its old text.
static int16_t QuestionBoxOutlet(const char *text)
{
    int answer = DialogBoxParam(0, DialogNames.Question, MainWindow, QuestionBoxProc,
                                reinterpret_cast<LPARAM>(text));
    // Answers 0 to 3 pass through as Yes, No, All and Cancel. A failed box, say -1, becomes 1
    // (No), which refuses this one file without stopping the run as 3 would.
    return answer >= 0 && answer <= 3 ? static_cast<int16_t>(answer) : 1;
}

void InstallWindowOutlets(void)
{
    MessageOutlet = PaneOutlet;
    QuestionOutlet = QuestionBoxOutlet;
    FrontEnd.ShowMainWindow = ShowMainWindowForQuestion;
    FrontEnd.ShowWaitCursor = ShowWaitCursor;
    FrontEnd.ShowSavedCursor = ShowSavedCursor;
    InstallEngineReport();
}

// ---------------------------------------------------------------------------
// The main window
// ---------------------------------------------------------------------------

int16_t RegisterMainClass(HINSTANCE inst)
{
    WNDCLASS cls;
    FillMainClass(&cls, inst);
    return RegisterClass(&cls) != 0;
}

// Fills the client area with the dialog and gives the pane what is left below and beside the other
// controls. Does nothing until MainDialog is set.
void FitDialogToWindow(void)
{
    if (!MainDialog)
        return;
    RECT outer, client, dialog;
    GetWindowRect(MainWindow, &outer);
    GetClientRect(MainWindow, &client);
    GetWindowRect(MainDialog, &dialog);
    if (WindowPlacement.Top == CW_USEDEFAULT) {
        // No placement yet: the frame goes round exactly the dialog, once.
        WindowPlacement.Top = static_cast<int16_t>(outer.top);
        // Frame thickness plus dialog size: an outer width of 208 round a client width of 200,
        // with a dialog 400 wide, gives 408. Top was set above first because SetWindowPos can send
        // WM_SIZE and enter this function again; the second entry must not take this branch.
        int w = (outer.right - outer.left) - client.right + (dialog.right - dialog.left);
        int h = (outer.bottom - outer.top) - client.bottom + (dialog.bottom - dialog.top);
        SetWindowPos(MainWindow, 0, 0, 0, w, h, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        GetWindowRect(MainWindow, &outer);
        GetClientRect(MainWindow, &client);
    }
    HWND pane = GetDlgItem(MainDialog, IdPane);
    RECT p;
    GetWindowRect(pane, &p);
    GetWindowRect(MainDialog, &dialog);
    // Measured from the pane's present position, before anything below moves. The pane is put back
    // at the same margin and top, so repeated fits do not drift.
    int margin = p.left - dialog.left, top = p.top - dialog.top;
    SetWindowPos(MainDialog, 0, 0, 0, client.right, client.bottom, SWP_NOZORDER | SWP_NOACTIVATE);
    // A 400 by 300 client area with margin 10 and top 60 gives a pane of 380 by 230. In a tiny
    // window the result can turn negative, so neither side goes below the margin.
    int w = client.right - 2 * margin, h = client.bottom - top - margin;
    SetWindowPos(pane, 0, margin, top, w < margin ? margin : w, h < margin ? margin : h,
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

// The order matters: the placement is read and saved while the window still exists. MainDialog is
// cleared before the windows go, so WM_DESTROY does not destroy the dialog a second time.
// Destroying the main window posts the quit message that ends the loop in WindowProgram.
void ExitProgram(void)
{
    if (HelpOpened)
        WinHelp(MainWindow, "", HELP_QUIT, 0);
    // A window that was never shown has no placement chosen by the user, so the loaded one stays
    // in the settings.
    if (MainWindowShown) {
        RECT r;
        if (GetWindowRect(MainWindow, &r)) {
            WindowPlacement.Top = static_cast<int16_t>(r.top);
            WindowPlacement.Left = static_cast<int16_t>(r.left);
            WindowPlacement.Bottom = static_cast<int16_t>(r.bottom);
            WindowPlacement.Right = static_cast<int16_t>(r.right);
        }
        SaveSettings(SettingsWindow);
    }
    // A check or diff changes nothing on the disk, the settings included.
    if (InvalidParamCount == 0 && FileSpecGiven && CheckMode == CheckOff)
        SaveSettings(SettingsPaths);
    HWND dialog = MainDialog;
    MainDialog = 0;
    DestroyWindow(dialog);
    DestroyWindow(MainWindow);
}

LRESULT MAINWNDPROC(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg) {
    case WM_DESTROY:
        // Still set when the window is destroyed by some other way than ExitProgram. Clearing it
        // first makes later pane messages and focus changes pass the dialog by.
        if (MainDialog) {
            HWND dialog = MainDialog;
            MainDialog = 0;
            DestroyWindow(dialog);
        }
        PostQuitMessage(0);
        return 0;
    case WM_SIZE:
        if (!StartupPhase)
            FitDialogToWindow();
        return 0;
    case WM_SETFOCUS:
        if (MainDialog)
            SetFocus(MainDialog);
        else if (BusyDepth != 0)
            SetCursor(WaitCursor);
        return 0;
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IdOptions:
            DialogBox(0, DialogNames.Options, hwnd, OPTIONWNDPROC);
            return 0;
        case IDCANCEL:
        case IdExit:
            ExitProgram();
            return 0;
        case IdAbout:
            DialogBox(0, DialogNames.About, hwnd, ABOUT);
            return 0;
        case IdOverview:
            ShowHelpContents();
            return 0;
        default:
            break;
        }
        break;
    default:
        break;
    }
    return DefWindowProc(hwnd, msg, wParam, lParam);
}

int16_t CreateMainWindow(HINSTANCE inst)
{
    WindowPlacementRecord &p = WindowPlacement;
    // Right and Bottom have two meanings. Beside CW_USEDEFAULT they are a width and height, as in
    // the default 200 by 100; beside a real coordinate they are edges, so Left 50 and Right 650
    // give a width of 600.
    int width = p.Right, height = p.Bottom;
    if (p.Left != CW_USEDEFAULT)
        width = p.Right - p.Left;
    if (p.Top != CW_USEDEFAULT)
        height = p.Bottom - p.Top;
    MainWindow = CreateWindow(MainClassName, MainWindowTitle, WS_OVERLAPPEDWINDOW, p.Left, p.Top,
                              width, height, 0, 0, inst, nullptr);
    if (!MainWindow)
        return 0;

    // The request keeps pointers to FileName, PathName and CustomFilter, which live as long as the
    // program. The paths loaded from the settings are therefore its starting values.
    SelectFileRequest = OPENFILENAME{};
    SelectFileRequest.lStructSize = sizeof SelectFileRequest;
    SelectFileRequest.hwndOwner = MainWindow;
    SelectFileRequest.lpstrFilter = SelectFilters;
    SelectFileRequest.lpstrCustomFilter = CustomFilter;
    SelectFileRequest.nMaxCustFilter = sizeof CustomFilter;
    SelectFileRequest.nFilterIndex = 1;
    SelectFileRequest.lpstrFile = FileName;
    SelectFileRequest.nMaxFile = sizeof FileName;
    SelectFileRequest.lpstrInitialDir = PathName;
    SelectFileRequest.lpstrTitle = "Select File";
    WaitCursor = LoadCursor(0, IDC_WAIT);

    HWND dialog = CreateDialog(inst, DialogNames.Main, MainWindow, DIALOGWNDPROC);
    if (!dialog) {
        DestroyWindow(MainWindow);
        MainWindow = 0;
        return 0;
    }
    MainDialog = dialog;

    // With a file on the command line the window stays hidden; StartupRun shows it later if
    // something needs attention.
    if (!FileSpecGiven) {
        ShowWindow(MainWindow, ShowCommand);
        UpdateWindow(MainWindow);
        MainWindowShown = 1;
        // Sent, not posted, and the box is modal: the call returns once the box has closed, and
        // only then does the dialog take the focus.
        SendMessage(MainWindow, WM_COMMAND, IdAbout, 0);
        SetFocus(MainDialog);
    }
    StartupPhase = 0;
    return 1;
}

// ---------------------------------------------------------------------------
// Start-up and the loop
// ---------------------------------------------------------------------------

// The start-up run over the shell's arguments. Returns the exit status the
// console would give for it.
static int StartupRun(int argc, char **argv)
{
    std::vector<char *> vector;
    // RunBatch expects the program's path as element 0, so ModulePath stands in for argv[0]. Only
    // pointers are gathered; the argument strings are not copied.
    vector.push_back(ModulePath);
    for (int i = 1; i < argc; i++)
        vector.push_back(argv[i]);
    EchoToConsole = 1;
    int16_t result = RunBatch(static_cast<int32_t>(vector.size()), vector.data());
    EchoToConsole = 0;
    // Later runs write to the pane only: a reader that went away from the
    // start-up run's output must not cancel them.
    ConsoleReaderGone = 0;

    int status;
    if (result == 2)
        status = ExitRejected;
    else if (!FileSpecGiven || result == 1)
        status = ExitNothing;
    else
        status = RunNeedsAttention ? ExitAttention : ExitDone;

    if (FileSpecGiven) {
        // The run of the command line is the only run: the window shows
        // its messages, and Exit is what is left to press.
        SendDlgItemMessage(MainDialog, IdBeautify, BM_SETSTYLE, BS_PUSHBUTTON, TRUE);
        EnableWindow(GetDlgItem(MainDialog, IdBeautify), FALSE);
        EnableWindow(GetDlgItem(MainDialog, IdSelect), FALSE);
        SendDlgItemMessage(MainDialog, IdExit, BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
    } else {
        // Options without a file leave the user to choose one, so the window must stay open
        // instead of taking the Exit branch below.
        RunNeedsAttention = 1;
    }
    if (RunNeedsAttention) {
        if (!MainWindowShown) {
            ShowWindow(MainWindow, ShowCommand);
            UpdateWindow(MainWindow);
            MainWindowShown = 1;
        }
        HWND beautify = GetDlgItem(MainDialog, IdBeautify);
        int def = IsWindowEnabled(beautify) ? IdBeautify : IdExit;
        SendDlgItemMessage(MainDialog, def, BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
        SetFocus(MainDialog);
    } else {
        // Posted so that the exit is carried out by the message loop, after this function has
        // returned its status.
        PostMessage(MainWindow, WM_COMMAND, IdExit, 0);
    }
    return status;
}

// The arguments are scanned first because CreateMainWindow depends on FileSpecGiven, and the
// settings are loaded before it because it uses the placement. The start-up run ends before the
// message loop begins, and its status is the one returned.
int WindowProgram(int argc, char **argv)
{
    bool usage = false;
    for (int i = 1; i < argc; i++) {
        if (!IsOptionArgument(argv[i]))
            FileSpecGiven = 1;
        if (AsksForUsage(argv[i]))
            usage = true;
    }
    RunAtStart = argc > 1;

    LoadSettings(SettingsOptions);
    LoadSettings(SettingsWindow);
    LoadSettings(SettingsPaths);
    // Must follow the loading of the paths, which would overwrite FileName with the remembered
    // one.
    if (FileSpecGiven)
        JoinArguments(argc - 1, argv + 1, FileName, sizeof FileName);
    if (usage)
        WriteUsage(1);

    InstallWindowOutlets();
    WNDCLASS known;
    // Registering fails when the class name is already known in this process; finding the class by
    // name then counts as success.
    bool ready = RegisterResources() == 0 &&
                 (RegisterMainClass(0) || GetClassInfo(0, MainClassName, &known));
    if (!ready || !CreateMainWindow(0)) {
        // Written straight to standard error: MessageOutlet already leads to the pane, and there
        // is no pane.
        WriteText(2, "tvw: the main window cannot be created\n");
        return ExitAttention;
    }

    int status = ExitDone;
    if (RunAtStart)
        status = StartupRun(argc, argv);

    MSG msg;
    while (GetMessage(&msg, 0, 0, 0)) {
        // Gives the modeless dialog its keyboard handling, such as Tab and Enter. A message it has
        // taken is already dispatched and must not be dispatched again.
        if (MainDialog && IsDialogMessage(MainDialog, &msg))
            continue;
        TranslateMessage(&msg);
        DispatchMessage(&msg);
    }
    // Lost console output changes only ExitDone; the other statuses already report something and
    // are kept.
    if (ConsoleWriteFailed && status == ExitDone)
        status = ExitAttention;
    return status;
}
