// TEVRA's resources as constant tables: the dialog templates (main dialog,
// options dialog, About box, question box), the menu and the main window's
// class. RegisterResources hands the templates to the window layer by name.
#include "app/app.h"

#ifndef TEVRA_VERSION
// Describes the dialogs, the menu and the window class as constant data. Each item table is
// wrapped in a template, and RegisterResources registers the templates under the names in
// DialogNames, the menu under MainMenuName. The control ids tie the items to the procedures in
// dialogs.cpp, which read and fill the controls by id, so an id must agree on both sides.
// FillMainClass refers to the menu by name only, so the menu has to be registered before a window
// of that class can use it.
#define TEVRA_VERSION "0"
#endif

// Style sets for the item tables, each for one control class: the BS_, ES_ and SS_ flags share the
// same low bits in Win32, so a button's set means something else on an edit field. Text, Centred
// and Group leave out WS_TABSTOP, so the Tab key passes them by.
enum : uint32_t {
    Child = WS_CHILD | WS_VISIBLE,
    Button = Child | WS_TABSTOP | BS_PUSHBUTTON,
    DefButton = Child | WS_TABSTOP | BS_DEFPUSHBUTTON,
    Text = Child | SS_LEFT,
    Centred = Child | SS_CENTER,
    Field = Child | WS_BORDER | WS_TABSTOP | ES_LEFT | ES_AUTOHSCROLL,
    Check = Child | WS_TABSTOP | BS_AUTOCHECKBOX,
    Radio = Child | WS_TABSTOP | BS_AUTORADIOBUTTON,
    Group = Child | BS_GROUPBOX,
};

// The file field keeps the case of what is typed: file names are
// case-sensitive here, and the run lower-cases the options itself.
static const DialogItem MainWindowItems[] = {
    {"BUTTON", "&Select...", IdSelect, 5, 25, 45, 14, Button},
    {"STATIC", "Source File(s):", -1, 5, 10, 47, 11, Text},
    {"EDIT", "", IdFileField, 55, 8, 190, 12, Field},
    {"BUTTON", "Search Subdirectories", IdSearchBox, 55, 25, 81, 14, Check},
    {"EDIT", "", IdLevelsField, 140, 26, 15, 12, Field},
    {"STATIC", "Levels", -1, 160, 28, 25, 10, Text},
    {"BUTTON", "&Beautify", IdBeautify, 195, 25, 50, 14, DefButton},
    {"BUTTON", "E&xit", IdExit, 195, 45, 50, 14, Button},
    {"STATIC", "Info Messages:", -1, 5, 50, 65, 11, Text},
    {"EDIT", "", IdPane, 5, 65, 240, 106,
     Child | WS_BORDER | WS_VSCROLL | WS_HSCROLL | ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL |
         ES_AUTOHSCROLL},
};

// Items with id -1 are captions and frames that no procedure looks up. The two radio buttons stand
// in one group, so choosing one clears the other; DialogToOptions therefore reads IdUseTabs alone.
// The extension field shows the text without its dot, which DialogToOptions puts back.
static const DialogItem OptionWindowItems[] = {
    {"BUTTON", "Indentation", -1, 10, 0, 134, 65, Group | WS_GROUP},
    {"STATIC", "Statements, Comments", -1, 15, 13, 90, 10, Text},
    {"EDIT", "", IdIndentStep, 115, 10, 15, 12, Field | WS_GROUP},
    {"STATIC", "Block Delimiters   {    }", -1, 15, 33, 90, 10, Text},
    {"EDIT", "", IdIndentBlockDelim, 115, 30, 15, 12, Field | WS_GROUP},
    {"STATIC", "Case Labels", -1, 15, 53, 90, 10, Text},
    {"EDIT", "", IdIndentCase, 115, 50, 15, 12, Field | WS_GROUP},
    {"BUTTON", "Tab Settings", -1, 11, 70, 134, 40, Group | WS_GROUP},
    {"STATIC", "Tab Stops:", -1, 15, 82, 46, 10, Text},
    {"EDIT", "", IdTabStep, 65, 78, 15, 12, Field},
    {"BUTTON", "Use Tabs", IdUseTabs, 15, 94, 50, 10, Radio},
    {"BUTTON", "Use Spaces", IdUseSpaces, 75, 94, 68, 10, Radio},
    {"BUTTON", "Comments", -1, 10, 115, 135, 50, Group},
    {"BUTTON", "Indent Comments", IdCommentIndent, 15, 130, 100, 9, Check},
    {"STATIC", "Additional Indentation For Continuation Lines:", -1, 15, 145, 87, 16, Text},
    {"EDIT", "", IdCommentContIndent, 116, 150, 14, 12, Field},
    {"BUTTON", "Source Files", -1, 10, 170, 180, 40, Group},
    {"BUTTON", "Save Before Update,       Filename Ext.:", IdBackup, 15, 180, 134, 10, Check},
    {"EDIT", "", IdBackupExt, 155, 180, 20, 12, Field | ES_LOWERCASE},
    {"BUTTON", "Prompt Before Update", IdAck, 15, 195, 120, 10, Check},
    {"BUTTON", "&OK", IDOK, 160, 5, 50, 14, DefButton},
    {"BUTTON", "&Save", IdSave, 160, 40, 50, 14, Button},
    {"BUTTON", "&Restore", IdRestore, 160, 60, 50, 14, Button},
    {"BUTTON", "&Cancel", IDCANCEL, 160, 95, 50, 15, Button},
};

// TEVRA_VERSION is joined to its neighbours by literal concatenation, so it must be defined as a
// quoted string. ABOUT hides the OK button while the start-up timer runs.
static const DialogItem AboutBoxItems[] = {
    {"STATIC", "TEVRA V2.31", -1, 5, 5, 245, 8, Centred},
    {"STATIC", "C/C++ Source Code Beautifier", -1, 5, 15, 245, 8, Centred},
    {"STATIC", "Version " TEVRA_VERSION " for Linux, by the TEVRA developers", -1, 5, 25, 245, 8,
     Centred},
    {"BUTTON", "OK", IDOK, 110, 65, 35, 15, DefButton},
};

// QuestionBoxProc answers with the id less IdYes, so Yes gives 0, No 1, All 2 and Cancel 3; the
// four ids must stay consecutive and in this order. The text field starts empty and is filled at
// WM_INITDIALOG.
static const DialogItem QuestionBoxItems[] = {
    {"EDIT", "", IdQuestionText, 30, 4, 180, 46, Child | ES_MULTILINE | ES_READONLY | ES_CENTER},
    {"BUTTON", "&Yes", IdYes, 15, 55, 35, 15, DefButton | WS_GROUP},
    {"BUTTON", "&No", IdNo, 65, 55, 35, 15, Button},
    {"BUTTON", "&All", IdAll, 115, 55, 35, 15, Button},
    {"BUTTON", "&Cancel", IdCancelRun, 165, 55, 35, 15, Button},
    {"STATIC", IDI_QUESTION, -1, 5, 5, 18, 20, Child | SS_ICON},
};

// Expands to two initializers, the table and its entry count, such as 6 for QuestionBoxItems. The
// argument must be a real array: with a pointer the division would give a wrong count.
#define ITEMS(a) a, static_cast<int>(sizeof a / sizeof a[0])

// The one template with WS_CHILD and no title: it lies inside the main window, while the others
// are popups with a caption.
static const DialogTemplate MainWindowTemplate = {
    nullptr, 0, 0, 252, 182, WS_CHILD | WS_VISIBLE, 8, "Arial", ITEMS(MainWindowItems),
};
static const DialogTemplate OptionWindowTemplate = {
    "TEVRA Options", 0, 0, 223, 214, WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME, 8,
    "Arial", ITEMS(OptionWindowItems),
};
static const DialogTemplate AboutBoxTemplate = {
    "About TEVRA", 22, 17, 255, 90, WS_POPUP | WS_CAPTION | DS_MODALFRAME, 8, "Arial",
    ITEMS(AboutBoxItems),
};
static const DialogTemplate QuestionBoxTemplate = {
    "Question Box", 22, 17, 214, 74, WS_POPUP | WS_CAPTION | DS_MODALFRAME, 8, "Arial",
    ITEMS(QuestionBoxItems),
};

// A flat list in place of a tree: the entries between MENU_POPUP and its MENU_END belong to that
// popup. Options stands outside both popups, as a command on the bar itself.
static const MenuEntry MenuEntries[] = {
    {MENU_POPUP, "&File", 0},
    {MENU_ITEM, "E&xit", IdExit},
    {MENU_END, nullptr, 0},
    {MENU_COMMAND, "&Options", IdOptions},
    {MENU_POPUP, "&Help", 0},
    {MENU_ITEM, "&Overview", IdOverview},
    {MENU_ITEM, "&About", IdAbout},
    {MENU_END, nullptr, 0},
};
static const MenuTemplate Menu = {ITEMS(MenuEntries)};

// These constants are visible to other files only because app.h declares them extern; a const at
// file level is otherwise local to its file in C++.
const char MainClassName[] = "TEVRA231";
const char MainMenuName[] = "tevrainMenu";
const char MainWindowTitle[] = "TEVRA C/C++ Source Code Beautifier";

// The order follows the fields of ResourceName. All four are plain strings, so a swapped pair
// would compile and open the wrong dialog.
const ResourceName DialogNames = {
    "MAIN_WINDOW", "OPTION_WINDOW", "ABOUT_BOX", "ACK_QUESTION_BOX",
};

int RegisterResources(void)
{
    const struct {
        const char *name;
        const DialogTemplate *tpl;
    } dialogs[] = {
        {DialogNames.Main, &MainWindowTemplate},
        {DialogNames.Options, &OptionWindowTemplate},
        {DialogNames.About, &AboutBoxTemplate},
        {DialogNames.Question, &QuestionBoxTemplate},
    };
    int result = 0;
    // A name already known is skipped, so a second call does not register a dialog twice. A
    // failure is remembered but does not stop the loop: the remaining templates and the menu are
    // still tried.
    for (const auto &d : dialogs)
        if (!FindDialogTemplate(d.name) && RegisterDialogTemplate(d.name, d.tpl) != 0)
            result = -1;
    if (RegisterMenuTemplate(MainMenuName, &Menu) != 0)
        result = -1;
    return result;
}

// The class of the main window: its procedure, icon 401, the arrow, the
// white background and the menu.
static const struct {
    const char *cursor;
    int icon;
    int brush;
} MainClass = {IDC_ARROW, IconTevra, WHITE_BRUSH};

// Only fills the record, whose fields not set below stay zero; registering it is left to the
// caller.
void FillMainClass(WNDCLASS *cls, HINSTANCE inst)
{
    *cls = WNDCLASS{};
    cls->lpfnWndProc = MAINWNDPROC;
    cls->hInstance = inst;
    cls->hIcon = LoadIcon(inst, MAKEINTRESOURCE(MainClass.icon));
    // Instance 0 asks for a cursor of the system, whereas the icon above is looked up in the
    // program's own instance.
    cls->hCursor = LoadCursor(0, MainClass.cursor);
    cls->hbrBackground = static_cast<HBRUSH>(GetStockObject(MainClass.brush));
    cls->lpszMenuName = MainMenuName;
    cls->lpszClassName = MainClassName;
}
