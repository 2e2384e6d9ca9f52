// The dialogs of the window front end: the main dialog (Beautify and
// Select...), the options dialog, the About box with its start-up notice,
// the help, and the question box with the pane-append it shares with the
// main dialog's message pane.
#include "app/app.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

// ---------------------------------------------------------------------------
// Appending to a pane
// ---------------------------------------------------------------------------

// One piece at the end, the caret scrolled there; a selection is given up.
static void AppendPiece(HWND edit, const char *piece)
{
    LRESULT n = SendMessage(edit, WM_GETTEXTLENGTH, 0, 0);
    SendMessage(edit, EM_SETSEL, 1, MAKESEL(static_cast<int32_t>(n), static_cast<int32_t>(n)));
    SendMessage(edit, EM_REPLACESEL, 0, reinterpret_cast<LPARAM>(piece));
    n = SendMessage(edit, WM_GETTEXTLENGTH, 0, 0);
    SendMessage(edit, EM_SETSEL, 0, MAKESEL(static_cast<int32_t>(n), static_cast<int32_t>(n)));
}

int16_t AppendPaneText(const char *text, HWND dlg, int id)
{
    HWND edit = GetDlgItem(dlg, id);
    if (!edit)
        return 0;
    // Each line goes in with its CR LF in one piece: the same text as a
    // piece and its line end appended one after the other.
    std::string piece;
    const char *start = text;
    for (const char *p = text;; p++) {
        if (*p == '\n') {
            piece.assign(start, static_cast<size_t>(p - start));
            piece += "\r\n";
            AppendPiece(edit, piece.c_str());
            start = p + 1;
        } else if (*p == '\0') {
            if (p > start) {
                piece.assign(start, static_cast<size_t>(p - start));
                AppendPiece(edit, piece.c_str());
            }
            return 0;
        }
    }
}

// The caret after the last character, nothing selected.
static void CaretToEnd(HWND dlg, int id)
{
    SendDlgItemMessage(dlg, id, EM_SETSEL, 0, MAKESEL(-1, -1));
}

// ---------------------------------------------------------------------------
// The main dialog
// ---------------------------------------------------------------------------

static void InitMainDialog(HWND dlg)
{
    MainDialog = dlg;
    FitDialogToWindow();
    if (!PathName[0] && !getcwd(PathName, sizeof PathName))
        PathName[0] = '\0';
    if (!FileName[0]) {
        size_t n = std::strlen(PathName);
        const char *slash = n > 0 && PathName[n - 1] == '/' ? "" : "/";
        int k = std::snprintf(FileName, sizeof FileName, "%s%s*.c", PathName, slash);
        if (k < 0 || static_cast<size_t>(k) >= sizeof FileName)
            FileName[0] = '\0'; // a cut path would name another directory
    }
    // Nothing typed may outgrow what the field is read into.
    SendDlgItemMessage(dlg, IdFileField, EM_LIMITTEXT, sizeof FileName - 1, 0);
    SetDlgItemText(dlg, IdFileField, FileName);
    CaretToEnd(dlg, IdFileField);
    CheckDlgButton(dlg, IdSearchBox, SearchDir == 1 ? 1 : 0);
    SetDlgItemInt(dlg, IdLevelsField, static_cast<UINT>(Options.SearchDirMax), TRUE);
    SetDlgItemText(dlg, IdPane, "");
}

// Beautify: the field's text is run as a command line would be.
static void RunFromDialog(HWND dlg)
{
    GetDlgItemText(dlg, IdFileField, FileName, sizeof FileName);
    if (IsDlgButtonChecked(dlg, IdSearchBox)) {
        char levels[8];
        GetDlgItemText(dlg, IdLevelsField, levels, sizeof levels);
        int16_t n = ReadNumber16(levels);
        Options.SearchDirMax = n < 0 ? 0 : n;
    } else {
        Options.SearchDirMax = 0;
    }
    SetDlgItemText(dlg, IdPane, "");
    BeginBusy();

    char work[SysPathMax];
    AnsiToOem(FileName, work);
    uint8_t ack = Options.Ack;
    int32_t count = 0;
    char **args = nullptr;
    SplitArguments(work, &count, &args);
    if (count != 0) {
        char **vector = static_cast<char **>(AllocZeroed((static_cast<size_t>(count) + 2) * sizeof(char *)));
        vector[0] = ModulePath;
        for (int32_t i = 0; i < count; i++)
            vector[i + 1] = args[i];
        RunBatch(count + 1, vector);
        Release(vector);
    }
    Release(args);
    Options.Ack = ack;

    EndAllBusy();
    SendDlgItemMessage(dlg, IdBeautify, BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
    SetFocus(dlg);
}

// Select...: one file from the file box; its directory is remembered.
static void SelectSourceFile(HWND dlg)
{
    SelectFileRequest.hwndOwner = dlg;
    FileName[0] = '\0';
    if (!GetOpenFileName(&SelectFileRequest))
        return;
    SetDlgItemText(dlg, IdFileField, FileName);
    CaretToEnd(dlg, IdFileField);
    char dir[SysPathMax];
    if (SplitPath(FileName, dir, nullptr, nullptr) == 0) {
        size_t n = std::strlen(dir);
        while (n > 1 && dir[n - 1] == '/')
            dir[--n] = '\0';
        std::snprintf(PathName, sizeof PathName, "%s", dir);
    }
    FileSpecGiven = 1;
    SendDlgItemMessage(dlg, IdBeautify, BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
    // The focus goes to the field, not back to Select...: Enter runs the
    // chosen file.
    SetFocus(GetDlgItem(dlg, IdFileField));
}

BOOL DIALOGWNDPROC(HWND hwnd, UINT msg, WPARAM wParam, LPARAM)
{
    switch (msg) {
    case WM_INITDIALOG:
        InitMainDialog(hwnd);
        // The caret stands in the file field, where the user types first.
        SetFocus(GetDlgItem(hwnd, IdFileField));
        return FALSE;
    case WM_SETFOCUS:
        if (BusyDepth != 0)
            SetCursor(WaitCursor);
        return FALSE;
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IdExit:
            SendMessage(MainWindow, WM_COMMAND, IDCANCEL, 0);
            break;
        case IdBeautify:
            RunFromDialog(hwnd);
            break;
        case IdSelect:
            SelectSourceFile(hwnd);
            break;
        default:
            break;
        }
        return FALSE;
    default:
        return FALSE;
    }
}

// ---------------------------------------------------------------------------
// The options dialog
// ---------------------------------------------------------------------------

// The number fields and the record's fields behind them.
static const struct {
    int Id;
    int16_t *Field;
} NumberFields[] = {
    {IdIndentStep, &Options.IndentStep},
    {IdIndentBlockDelim, &Options.IndentBlockDelim},
    {IdIndentCase, &Options.IndentCase},
    {IdTabStep, &Options.TabStep},
    {IdCommentContIndent, &Options.CommentContIndent},
};

void OptionsToDialog(HWND dlg)
{
    // Shown as unsigned 16-bit numbers: -1 shows as 65535.
    for (const auto &f : NumberFields)
        SetDlgItemInt(dlg, f.Id, static_cast<uint16_t>(*f.Field), FALSE);
    CheckDlgButton(dlg, IdUseTabs, Options.UseTabs == 1);
    CheckDlgButton(dlg, IdUseSpaces, Options.UseTabs == 0);
    CheckDlgButton(dlg, IdCommentIndent, Options.CommentIndent == 1);
    CheckDlgButton(dlg, IdBackup, Options.Backup == 1);
    AnsiLower(Options.BackupExt);
    SetDlgItemText(dlg, IdBackupExt, Options.BackupExt + 1);
    CheckDlgButton(dlg, IdAck, Options.Ack == 1);
}

void DialogToOptions(HWND dlg)
{
    for (const auto &f : NumberFields) {
        BOOL ok = FALSE;
        UINT n = GetDlgItemInt(dlg, f.Id, &ok, FALSE);
        if (!ok)
            continue; // empty or not a number: the option keeps its value
        *f.Field = static_cast<int16_t>(static_cast<uint16_t>(n));
        if (f.Field == &Options.TabStep)
            Options.TabStep = Options.TabStep > 8 ? 8 : Options.TabStep < 1 ? 1 : Options.TabStep;
    }
    Options.UseTabs = IsDlgButtonChecked(dlg, IdUseTabs) ? 1 : 0;
    Options.CommentIndent = IsDlgButtonChecked(dlg, IdCommentIndent) ? 1 : 0;
    Options.Backup = IsDlgButtonChecked(dlg, IdBackup) ? 1 : 0;
    char ext[8];
    GetDlgItemText(dlg, IdBackupExt, ext, sizeof ext);
    size_t n = std::strlen(ext) < 3 ? std::strlen(ext) : 3;
    Options.BackupExt[0] = '.';
    std::memcpy(Options.BackupExt + 1, ext, n);
    Options.BackupExt[n + 1] = '\0';
    AnsiLower(Options.BackupExt);
    Options.Ack = IsDlgButtonChecked(dlg, IdAck) ? 1 : 0;
}

BOOL OPTIONWNDPROC(HWND hwnd, UINT msg, WPARAM wParam, LPARAM)
{
    switch (msg) {
    case WM_INITDIALOG:
        OptionsToDialog(hwnd);
        return TRUE;
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDOK:
            DialogToOptions(hwnd);
            EndDialog(hwnd, 1);
            return TRUE;
        case IDCANCEL:
            EndDialog(hwnd, 1);
            return TRUE;
        case IdSave:
            DialogToOptions(hwnd);
            SaveSettings(SettingsOptions);
            EndDialog(hwnd, 1);
            return TRUE;
        case IdRestore:
            LoadSettings(SettingsOptions);
            OptionsToDialog(hwnd);
            return TRUE;
        default:
            return FALSE;
        }
    default:
        return FALSE;
    }
}

// ---------------------------------------------------------------------------
// The About box and the help
// ---------------------------------------------------------------------------

BOOL ABOUT(HWND hwnd, UINT msg, WPARAM wParam, LPARAM)
{
    if (msg != WM_TIMER && SplashTimer != 0) {
        // The start-up notice takes neither keys nor clicks.
        if (BusyDepth != 0)
            SetCursor(WaitCursor);
        return FALSE;
    }
    switch (msg) {
    case WM_INITDIALOG:
        if (StartupPhase) {
            SplashTimer = SetTimer(hwnd, SplashTimerId, SplashMilliseconds, nullptr);
            // Without its timer the notice would never go: it keeps its OK.
            if (SplashTimer != 0) {
                ShowWindow(GetDlgItem(hwnd, IDOK), SW_HIDE);
                BeginBusy();
            }
        }
        return TRUE;
    case WM_TIMER:
        if (wParam != SplashTimerId || SplashTimer == 0)
            return FALSE;
        KillTimer(hwnd, SplashTimerId);
        SplashTimer = 0;
        EndAllBusy();
        EndDialog(hwnd, 0);
        return TRUE;
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
            EndDialog(hwnd, 1);
            return TRUE;
        }
        return FALSE;
    default:
        return FALSE;
    }
}

void ShowHelpContents(void)
{
    // Beside the program (an installation by setup, the build tree), or
    // where an installed package keeps its documents.
    char dir[SysPathMax], path[SysPathMax];
    if (SplitPath(ModulePath, dir, nullptr, nullptr) != 0 ||
        JoinPath(path, dir, "tevra", ".hlp") != 0)
        return;
    struct stat st;
    if (stat(path, &st) != 0 &&
        (JoinPath(path, dir, "../share/doc/tevra/tevra", ".hlp") != 0 || stat(path, &st) != 0))
        return;
    WinHelp(MainWindow, path, HELP_FORCEFILE, 0);
    HelpOpened = 1;
}

// ---------------------------------------------------------------------------
// The question box
// ---------------------------------------------------------------------------

BOOL QuestionBoxProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg) {
    case WM_INITDIALOG:
        AppendPaneText(reinterpret_cast<const char *>(lParam), hwnd, IdQuestionText);
        return TRUE;
    case WM_COMMAND: {
        int id = LOWORD(wParam);
        if (id >= IdYes && id <= IdCancelRun) {
            EndDialog(hwnd, id - IdYes);
            return TRUE;
        }
        return FALSE;
    }
    default:
        return FALSE;
    }
}
