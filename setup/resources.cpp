// Setup's dialog templates: the main dialog inside the window, the message
// box and the question box, registered under the names the code looks up.
#include "setup/setup.h"

enum : uint32_t {
    Child = WS_CHILD | WS_VISIBLE,
    Field = Child | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL,
    Pane = Child | WS_BORDER | WS_VSCROLL | WS_HSCROLL | ES_MULTILINE | ES_READONLY |
           ES_AUTOVSCROLL | ES_AUTOHSCROLL,
    Button = Child | WS_TABSTOP | BS_PUSHBUTTON,
    BoxStyle = WS_POPUP | WS_CAPTION | DS_MODALFRAME | DS_SETFONT,
};

// The band between the info pane and the buttons is left out: the buttons
// sit under the pane and the dialog ends below them.
static const DialogItem MainItems[] = {
    {"EDIT", "", IdBanner, 5, 4, 245, 39, Child | ES_MULTILINE | ES_CENTER | ES_READONLY},
    {"STATIC", "Home Directory:", -1, 5, 50, 63, 12, Child | SS_LEFT},
    {"EDIT", "", IdHomeDirectory, 90, 50, 160, 12, Field},
    {"STATIC", "Program Group:", -1, 5, 70, 66, 12, Child | SS_LEFT},
    {"EDIT", "", IdProgramGroup, 90, 70, 160, 12, Field},
    {"EDIT", "", IdInfoPane, 5, 91, 245, 102, Pane},
    {"BUTTON", "&Install", IdInstall, 20, 200, 50, 14, Button | WS_GROUP},
    {"BUTTON", "&Uninstall", IdUninstall, 91, 200, 50, 14, Button},
    {"BUTTON", "E&xit", IdExit, 186, 200, 50, 14, Button},
};
static const DialogTemplate MainWindowTemplate = {
    nullptr, 0, 0, 252, 220, WS_CHILD | WS_VISIBLE | DS_SETFONT, 8, "Arial",
    MainItems, sizeof MainItems / sizeof MainItems[0],
};

static const DialogItem MessageItems[] = {
    {"EDIT", "", IdBoxText, 30, 4, 185, 51, Child | ES_MULTILINE | ES_CENTER | ES_READONLY},
    {"BUTTON", "OK", IdBoxFirstButton, 105, 65, 35, 15, Child | WS_TABSTOP | WS_GROUP | BS_DEFPUSHBUTTON},
    {"STATIC", IDI_EXCLAMATION, -1, 3, 17, 18, 20, Child | SS_ICON},
};
static const DialogTemplate MessageBoxTemplate = {
    "Message Box", 0, 0, 223, 89, BoxStyle, 8, "Arial",
    MessageItems, sizeof MessageItems / sizeof MessageItems[0],
};

static const DialogItem QuestionItems[] = {
    {"EDIT", "", IdBoxText, 30, 4, 185, 51, Child | ES_MULTILINE | ES_CENTER | ES_READONLY},
    {"BUTTON", "Yes", IdBoxFirstButton, 60, 65, 35, 15, Child | WS_TABSTOP | WS_GROUP | BS_DEFPUSHBUTTON},
    {"BUTTON", "No", IdBoxFirstButton + 1, 105, 65, 35, 15, Child | WS_TABSTOP | BS_PUSHBUTTON},
    {"BUTTON", "Cancel", IdBoxFirstButton + 2, 150, 65, 35, 15, Child | WS_TABSTOP | BS_PUSHBUTTON},
    {"STATIC", IDI_QUESTION, -1, 3, 17, 18, 20, Child | SS_ICON},
};
static const DialogTemplate QuestionBoxTemplate = {
    "Question Box", 0, 0, 222, 89, BoxStyle, 8, "Arial",
    QuestionItems, sizeof QuestionItems / sizeof QuestionItems[0],
};

struct NamedTemplate {
    const char *Name;
    const DialogTemplate *Template;
};
static const NamedTemplate SetupTemplates[] = {
    {"MAIN_WINDOW", &MainWindowTemplate},
    {"ACK_MESSAGE_BOX", &MessageBoxTemplate},
    {"ACK_QUESTION_BOX", &QuestionBoxTemplate},
};

// Returns 0, or -1 when a name is taken by another program's template.
int RegisterSetupTemplates(void)
{
    for (const NamedTemplate &t : SetupTemplates)
        if (RegisterDialogTemplate(t.Name, t.Template) != 0)
            return -1;
    return 0;
}
