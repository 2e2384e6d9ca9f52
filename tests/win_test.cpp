// The window layer's model, headless: message order, windows and rectangles,
// modal loops, the dialog keyboard, controls, menus, timers on the test
// clock, closing, cursors.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "win/win.h"

namespace {

// What the procedures saw, as "name:message" lines.
std::vector<std::string> Log;

std::string Name(HWND h)
{
    char buf[64];
    GetWindowText(h, buf, sizeof buf);
    return buf;
}

LRESULT LoggingProc(HWND h, UINT msg, WPARAM wp, LPARAM lp)
{
    switch (msg) {
    case WM_DESTROY:
        Log.push_back(Name(h) + ":destroy");
        return 0;
    case WM_USER + 7:
        Log.push_back(Name(h) + ":user7");
        return 70 + static_cast<LRESULT>(wp);
    case WM_TIMER:
        Log.push_back(Name(h) + ":timer" + std::to_string(wp));
        return 0;
    case WM_COMMAND:
        Log.push_back(Name(h) + ":command" + std::to_string(LOWORD(wp)));
        return 0;
    default:
        return DefWindowProc(h, msg, wp, lp);
    }
}

// The tests' dialog: a field, a check box, two radio groups and three
// buttons, OK the default one.
const DialogItem SampleItems[] = {
    {"STATIC", "&Name:", -1, 5, 5, 40, 10, SS_LEFT},
    {"EDIT", "", 101, 50, 5, 100, 12, WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL | ES_LOWERCASE},
    {"BUTTON", "&Check", 102, 5, 20, 60, 10, BS_AUTOCHECKBOX | WS_TABSTOP},
    {"BUTTON", "One", 103, 5, 35, 40, 10, BS_AUTORADIOBUTTON | WS_TABSTOP | WS_GROUP},
    {"BUTTON", "Two", 104, 50, 35, 40, 10, BS_AUTORADIOBUTTON | WS_TABSTOP},
    {"BUTTON", "Three", 105, 5, 50, 40, 10, BS_AUTORADIOBUTTON | WS_TABSTOP | WS_GROUP},
    {"BUTTON", "Four", 106, 50, 50, 40, 10, BS_AUTORADIOBUTTON | WS_TABSTOP},
    {"EDIT", "", 107, 5, 65, 150, 40, WS_BORDER | ES_MULTILINE | ES_READONLY | WS_VSCROLL},
    {"BUTTON", "&OK", IDOK, 160, 5, 40, 14, BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP},
    {"BUTTON", "&Cancel", IDCANCEL, 160, 25, 40, 14, BS_PUSHBUTTON | WS_TABSTOP},
    {"BUTTON", "&Press", 110, 160, 45, 40, 14, BS_PUSHBUTTON | WS_TABSTOP},
    {"STATIC", IDI_QUESTION, -1, 160, 65, 18, 20, SS_ICON},
};
const DialogTemplate SampleBox = {"Sample", 10, 10, 210, 110,
                                  WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME, 8, "Arial",
                                  SampleItems, sizeof SampleItems / sizeof SampleItems[0]};
const DialogTemplate QuietBox = {"Quiet", 10, 10, 210, 110, WS_POPUP | WS_CAPTION | DS_MODALFRAME,
                                 8, "Arial", SampleItems, sizeof SampleItems / sizeof SampleItems[0]};
const DialogTemplate ChildPanel = {nullptr, 0, 0, 210, 110, WS_CHILD | WS_VISIBLE, 8, "Arial",
                                   SampleItems, sizeof SampleItems / sizeof SampleItems[0]};

const MenuEntry MenuEntries[] = {
    {MENU_POPUP, "&File", 0},     {MENU_ITEM, "E&xit", 106},   {MENU_END, nullptr, 0},
    {MENU_COMMAND, "&Options", 115}, {MENU_POPUP, "&Help", 0}, {MENU_ITEM, "&About", 100},
    {MENU_END, nullptr, 0},
};
const MenuTemplate TestMenu = {MenuEntries, sizeof MenuEntries / sizeof MenuEntries[0]};

// What the sample dialog's procedure does: log button commands, end on 1,
// 2, 110.
BOOL SampleProc(HWND h, UINT msg, WPARAM wp, LPARAM lp)
{
    switch (msg) {
    case WM_INITDIALOG:
        Log.push_back("init");
        return TRUE;
    case WM_COMMAND:
        if (HIWORD(lp) != BN_CLICKED) // field notifications are not what these tests log
            return FALSE;
        Log.push_back("command" + std::to_string(LOWORD(wp)) + "/" + std::to_string(HIWORD(lp)));
        if (LOWORD(wp) == IDOK || LOWORD(wp) == IDCANCEL || LOWORD(wp) == 110)
            EndDialog(h, 1000 + LOWORD(wp));
        return TRUE;
    default:
        return FALSE;
    }
    (void)lp;
}

class Win : public ::testing::Test {
protected:
    HWND main = 0;

    void SetUp() override
    {
        WinStartup(BackendHeadless);
        WinReset();
        UseTestClock(TRUE);
        Log.clear();
        WNDCLASS c{};
        c.lpfnWndProc = LoggingProc;
        c.lpszClassName = "TestMain";
        c.lpszMenuName = "TestMenu";
        ASSERT_NE(RegisterClass(&c), 0);
        ASSERT_EQ(RegisterMenuTemplate("testmenu", &TestMenu), 0);
        ASSERT_EQ(RegisterDialogTemplate("Sample", &SampleBox), 0);
        ASSERT_EQ(RegisterDialogTemplate("Quiet", &QuietBox), 0);
        ASSERT_EQ(RegisterDialogTemplate("Panel", &ChildPanel), 0);
        main = CreateWindow("testmain", "main", WS_OVERLAPPEDWINDOW, 100, 50, 400, 300, 0, 0, 0, nullptr);
        ASSERT_NE(main, 0);
        ShowWindow(main, SW_SHOW);
    }
    void TearDown() override
    {
        SetIdleHook(nullptr);
        WinReset();
    }

    // Runs a modal sample box; steps run one per idle turn of its loop.
    int RunBox(const char *tpl, std::vector<std::function<void(HWND)>> steps, HWND *seen = nullptr)
    {
        size_t next = 0;
        HWND box = 0;
        SetIdleHook([&]() -> BOOL {
            if (!box)
                box = GetParent(GetFocus());
            if (seen)
                *seen = box;
            if (next >= steps.size())
                return FALSE;
            steps[next++](box);
            return TRUE;
        });
        int r = DialogBox(0, tpl, main, SampleProc);
        SetIdleHook(nullptr);
        return r;
    }
};

TEST_F(Win, SendRunsBeforeReturnPostRunsInTheLoop)
{
    EXPECT_EQ(SendMessage(main, WM_USER + 7, 3, 0), 73);
    ASSERT_EQ(Log, (std::vector<std::string>{"main:user7"}));
    Log.clear();
    EXPECT_TRUE(PostMessage(main, WM_USER + 7, 1, 0));
    EXPECT_TRUE(Log.empty());
    PostQuitMessage(5);
    MSG m;
    ASSERT_TRUE(GetMessage(&m, 0, 0, 0));
    EXPECT_EQ(m.message, WM_USER + 7u);
    EXPECT_TRUE(Log.empty());
    DispatchMessage(&m);
    EXPECT_EQ(Log, (std::vector<std::string>{"main:user7"}));
    // The quit message comes after what was posted before it.
    EXPECT_FALSE(GetMessage(&m, 0, 0, 0));
    EXPECT_EQ(m.wParam, 5u);
    EXPECT_FALSE(LayerStalled());
    EXPECT_FALSE(PostMessage(0x7777, WM_USER, 0, 0));
    EXPECT_EQ(SendMessage(0x7777, WM_USER + 7, 0, 0), 0);
}

TEST_F(Win, DestroyTakesOwnedAndChildWindowsFirst)
{
    HWND child = CreateWindow("testmain", "child", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, main,
                              static_cast<HMENU>(5), 0, nullptr);
    HWND grandchild = CreateWindow("testmain", "grandchild", WS_CHILD, 0, 0, 5, 5, child, 0, 0, nullptr);
    HWND owned = CreateWindow("testmain", "owned", WS_POPUP, 0, 0, 50, 50, main, 0, 0, nullptr);
    ASSERT_TRUE(child && grandchild && owned);
    EXPECT_EQ(GetParent(child), main);
    EXPECT_EQ(GetWindow(owned, GW_OWNER), main);
    EXPECT_TRUE(DestroyWindow(main));
    EXPECT_EQ(Log, (std::vector<std::string>{"owned:destroy", "grandchild:destroy", "child:destroy",
                                             "main:destroy"}));
    EXPECT_FALSE(IsWindow(child) || IsWindow(grandchild) || IsWindow(owned) || IsWindow(main));
    EXPECT_FALSE(DestroyWindow(main));
    // A new window does not take a handle just freed.
    HWND again = CreateWindow("testmain", "again", 0, 0, 0, 10, 10, 0, 0, 0, nullptr);
    EXPECT_NE(again, main);
    EXPECT_NE(again, child);
}

TEST_F(Win, RectanglesFramesMenusAndDefaults)
{
    RECT r, c;
    ASSERT_TRUE(GetWindowRect(main, &r));
    EXPECT_EQ(r.left, 100);
    EXPECT_EQ(r.top, 50);
    EXPECT_EQ(r.right - r.left, 400);
    EXPECT_EQ(r.bottom - r.top, 300);
    ASSERT_TRUE(GetClientRect(main, &c));
    // A sizing frame, a caption and the class's menu bar lie around the client.
    EXPECT_EQ(c.left, 0);
    EXPECT_LT(c.right, 400);
    EXPECT_LT(c.bottom, 300 - 20);
    EXPECT_NE(GetMenu(main), 0);
    int frameW = 400 - c.right, frameH = 300 - c.bottom;
    // Resizing the client as a user does keeps the frame.
    ASSERT_TRUE(UserResize(main, 200, 100));
    GetWindowRect(main, &r);
    EXPECT_EQ(r.right - r.left, 200 + frameW);
    EXPECT_EQ(r.bottom - r.top, 100 + frameH);
    // The layer picks position and size for CW_USEDEFAULT.
    HWND d = CreateWindow("testmain", "d", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, 0, CW_USEDEFAULT, 0, 0,
                          0, 0, nullptr);
    GetWindowRect(d, &r);
    EXPECT_GT(r.right - r.left, 0);
    EXPECT_GT(r.bottom - r.top, 0);
    EXPECT_GE(r.left, 0);
    // A child dialog sits in its parent's client area with dialog units
    // at base units 6 x 13.
    HWND panel = CreateDialog(0, "panel", main, SampleProc);
    ASSERT_NE(panel, 0);
    GetClientRect(panel, &c);
    EXPECT_EQ(c.right, 210 * 6 / 4);
    EXPECT_EQ(c.bottom, 110 * 13 / 8);
    RECT field;
    GetWindowRect(GetDlgItem(panel, 101), &field);
    RECT mainClient;
    GetWindowRect(main, &r);
    GetClientRect(main, &mainClient);
    EXPECT_EQ(field.right - field.left, 150);
    EXPECT_EQ(field.bottom - field.top, 19);
    EXPECT_EQ(field.left - r.left, frameW / 2 + 75);
    EXPECT_EQ(DialogUnitsToPixelsX(252), 378);
    EXPECT_EQ(DialogUnitsToPixelsY(182), 295);
}

TEST_F(Win, ModalBoxDisablesOwnerDeliversPostedAndTimerMessagesAndReturnsEndDialog)
{
    HWND other = CreateWindow("testmain", "other", WS_OVERLAPPEDWINDOW, 0, 0, 50, 50, 0, 0, 0, nullptr);
    bool ownerDisabled = false, clickRefused = false;
    RECT boxRect{};
    HWND before = SetFocus(main);
    (void)before;
    int r = RunBox("sample", {
                                 [&](HWND box) {
                                     ownerDisabled = !IsWindowEnabled(main);
                                     GetWindowRect(box, &boxRect);
                                     clickRefused = !UserClose(main);
                                     PostMessage(other, WM_USER + 7, 0, 0);
                                     SetTimer(other, 9, 500, nullptr);
                                 },
                                 [&](HWND) { AdvanceClock(500); },
                                 [&](HWND box) {
                                     KillTimer(other, 9);
                                     UserClick(GetDlgItem(box, 110));
                                 },
                             });
    EXPECT_EQ(r, 1110);
    EXPECT_TRUE(ownerDisabled);
    // The box stood where its template puts it: 10, 10 dialog units from the
    // owner's client area (a sizing frame of 4, caption 18 and menu bar 20
    // around the owner's client at 100, 50), not centred.
    EXPECT_EQ(boxRect.left, 100 + 4 + 10 * 6 / 4);
    EXPECT_EQ(boxRect.top, 50 + 4 + 18 + 20 + 10 * 13 / 8);
    EXPECT_TRUE(clickRefused);
    EXPECT_TRUE(IsWindowEnabled(main));
    EXPECT_EQ(GetFocus(), main); // given back
    EXPECT_EQ(Log, (std::vector<std::string>{"init", "other:user7", "other:timer9", "command110/0"}));
    // A box whose template is unknown cannot be made.
    EXPECT_EQ(DialogBox(0, "nothing", main, SampleProc), -1);
    EXPECT_TRUE(IsWindowEnabled(main));
}

TEST_F(Win, ModalBoxEndsWhenNothingCanArriveHeadless)
{
    // No idle hook, no timer, no message: the box gives up instead of
    // hanging, and the quit reaches the loop outside.
    EXPECT_EQ(DialogBox(0, "sample", main, SampleProc), -1);
    EXPECT_TRUE(LayerStalled());
    MSG m;
    EXPECT_FALSE(GetMessage(&m, 0, 0, 0));
    EXPECT_EQ(m.message, WM_QUIT);
}

TEST_F(Win, TabOrderIsTemplateOrderAndSkipsWhatCannotTakeFocus)
{
    std::vector<int> order;
    RunBox("sample", {
                         [&](HWND box) {
                             EnableWindow(GetDlgItem(box, 104), FALSE);
                             order.push_back(GetDlgCtrlID(GetFocus()));
                             for (int i = 0; i < 9; ++i) {
                                 UserKey(VK_TAB, 0);
                                 RunUntilIdle();
                                 order.push_back(GetDlgCtrlID(GetFocus()));
                             }
                             UserKey(VK_TAB, KEY_SHIFT);
                             RunUntilIdle();
                             order.push_back(GetDlgCtrlID(GetFocus()));
                         },
                         [&](HWND box) { EndDialog(box, 0); },
                     });
    // The first tab stop has the focus at the start; 104 is disabled, the
    // pane and the labels are no tab stops; the order wraps around.
    EXPECT_EQ(order, (std::vector<int>{101, 102, 103, 105, 106, 1, 2, 110, 101, 102, 101}));
}

TEST_F(Win, EnterPressesFocusedOrDefaultButtonEscapeSendsTwo)
{
    struct Case {
        const char *what;
        std::function<void(HWND)> prepare;
        UINT key;
        int result;
        const char *logged;
    } cases[] = {
        {"enter in a field presses the default button", [](HWND) {}, VK_RETURN, 1001, "command1/0"},
        {"enter on a focused push button presses it",
         [](HWND box) { SetFocus(GetDlgItem(box, 110)); }, VK_RETURN, 1110, "command110/0"},
        {"escape sends command 2", [](HWND) {}, VK_ESCAPE, 1002, "command2/0"},
        {"the default moved at run time",
         [](HWND box) { SendDlgItemMessage(box, 110, BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE); }, VK_RETURN,
         1110, "command110/0"},
        {"no default button: command 1",
         [](HWND box) { SendDlgItemMessage(box, IDOK, BM_SETSTYLE, BS_PUSHBUTTON, TRUE); }, VK_RETURN,
         1001, "command1/0"},
    };
    for (const Case &c : cases) {
        Log.clear();
        int r = RunBox("sample", {
                                     [&](HWND box) {
                                         c.prepare(box);
                                         UserKey(c.key, 0);
                                     },
                                 });
        EXPECT_EQ(r, c.result) << c.what;
        ASSERT_EQ(Log.size(), 2u) << c.what;
        EXPECT_EQ(Log[1], c.logged) << c.what;
    }
}

TEST_F(Win, DefaultButtonLookFollowsFocusAndStyle)
{
    RunBox("sample", {[&](HWND box) {
               HWND ok = GetDlgItem(box, IDOK), cancel = GetDlgItem(box, IDCANCEL),
                    press = GetDlgItem(box, 110);
               EXPECT_TRUE(ButtonLooksDefault(ok));
               EXPECT_FALSE(ButtonLooksDefault(cancel));
               SetFocus(cancel); // a focused push button is the current default
               EXPECT_TRUE(ButtonLooksDefault(cancel));
               EXPECT_FALSE(ButtonLooksDefault(ok));
               SetFocus(GetDlgItem(box, 101));
               EXPECT_TRUE(ButtonLooksDefault(ok));
               SendMessage(press, BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
               EXPECT_TRUE(ButtonLooksDefault(press));
               EXPECT_FALSE(ButtonLooksDefault(ok)); // one default per dialog
               EXPECT_EQ(GetWindowStyle(ok) & 0xF, static_cast<uint32_t>(BS_PUSHBUTTON));
               EXPECT_EQ(LOWORD(SendMessage(box, DM_GETDEFID, 0, 0)), 110);
               EndDialog(box, 0);
           }});
}

TEST_F(Win, MnemonicsChooseTheirControl)
{
    std::vector<std::string> seen;
    int r = RunBox("sample", {
                                 [&](HWND box) {
                                     SetFocus(GetDlgItem(box, 102));
                                     UserKey('N', KEY_ALT); // the label leads to its field
                                     RunUntilIdle();
                                     seen.push_back(std::to_string(GetDlgCtrlID(GetFocus())));
                                     UserKey('c', KEY_ALT); // the check box toggles
                                     RunUntilIdle();
                                     seen.push_back(std::to_string(IsDlgButtonChecked(box, 102)));
                                     UserKey('Z', KEY_ALT); // no such letter: nothing
                                     RunUntilIdle();
                                     seen.push_back(std::to_string(GetDlgCtrlID(GetFocus())));
                                     UserKey('p', KEY_ALT); // a push button is pressed
                                 },
                             });
    EXPECT_EQ(r, 1110);
    EXPECT_EQ(seen, (std::vector<std::string>{"101", "1", "102"}));
}

TEST_F(Win, KillFocusNotifiesTheParentWithIdAndCode)
{
    std::vector<std::string> notes;
    SetMessageSpy([&](HWND, UINT msg, WPARAM wp, LPARAM lp) {
        if (msg == WM_COMMAND && HIWORD(lp) == EN_KILLFOCUS)
            notes.push_back(std::to_string(LOWORD(wp)));
    });
    RunBox("sample", {[&](HWND box) {
               ASSERT_EQ(GetDlgCtrlID(GetFocus()), 101);
               UserClick(GetDlgItem(box, 102));
               UserFocus(GetDlgItem(box, 101));
               UserKey(VK_TAB, 0);
               RunUntilIdle();
               EndDialog(box, 0);
           }});
    SetMessageSpy(nullptr);
    // Leaving the field by click and by Tab: one notice each, from 101 only.
    EXPECT_EQ(notes, (std::vector<std::string>{"101", "101"}));
}

TEST_F(Win, PaneAppendsAndSelection)
{
    HWND panel = CreateDialog(0, "panel", main, SampleProc);
    HWND pane = GetDlgItem(panel, 107);
    auto append = [&](const char *piece) {
        LRESULT n = SendMessage(pane, WM_GETTEXTLENGTH, 0, 0);
        SendMessage(pane, EM_SETSEL, 1, MAKESEL(static_cast<int32_t>(n), static_cast<int32_t>(n)));
        SendMessage(pane, EM_REPLACESEL, 0, reinterpret_cast<LPARAM>(piece));
        n = SendMessage(pane, WM_GETTEXTLENGTH, 0, 0);
        SendMessage(pane, EM_SETSEL, 0, MAKESEL(static_cast<int32_t>(n), static_cast<int32_t>(n)));
    };
    append("first");
    append("\r\n");
    SendMessage(pane, EM_SETSEL, 1, MAKESEL(0, 3)); // the user's selection is given up
    append("second");
    char buf[64];
    GetWindowText(pane, buf, sizeof buf);
    EXPECT_STREQ(buf, "first\r\nsecond");
    EXPECT_EQ(EditScrolledTo(pane), 13);
    EXPECT_EQ(SendMessage(pane, EM_GETLINECOUNT, 0, 0), 2);
    // A selection without scrolling leaves the view where it was; -1 is
    // the end of the text.
    SendMessage(pane, EM_SETSEL, 1, MAKESEL(0, 0));
    EXPECT_EQ(EditScrolledTo(pane), 13);
    SendMessage(pane, EM_SETSEL, 1, MAKESEL(-1, -1));
    EXPECT_EQ(static_cast<uint64_t>(SendMessage(pane, EM_GETSEL, 0, 0)),
              static_cast<uint64_t>(MAKESEL(13, 13)));
    SendMessage(pane, EM_SETSEL, 1, MAKESEL(0, 0));
    // Past 64 KB the positions still hold.
    std::string line(99, 'x');
    line += "\r\n";
    for (int i = 0; i < 2000; ++i)
        append(line.c_str());
    LRESULT n = SendMessage(pane, WM_GETTEXTLENGTH, 0, 0);
    EXPECT_EQ(n, 13 + 2000 * 101);
    EXPECT_EQ(EditScrolledTo(pane), n);
    EXPECT_EQ(static_cast<uint64_t>(SendMessage(pane, EM_GETSEL, 0, 0)),
              static_cast<uint64_t>(MAKESEL(static_cast<int32_t>(n), static_cast<int32_t>(n))));
    // Typing into a read-only pane changes nothing.
    SetFocus(pane);
    UserType("zz");
    RunUntilIdle();
    EXPECT_EQ(SendMessage(pane, WM_GETTEXTLENGTH, 0, 0), n);
}

TEST_F(Win, TypingLowerCaseLimitSelectionAndBackspace)
{
    HWND panel = CreateDialog(0, "panel", main, SampleProc);
    HWND field = GetDlgItem(panel, 101);
    SetFocus(field);
    SendMessage(field, EM_LIMITTEXT, 6, 0);
    UserType("AbC/Ü-");
    RunUntilIdle();
    char buf[32];
    GetWindowText(field, buf, sizeof buf);
    EXPECT_STREQ(buf, "abc/Ü-"); // letters A-Z only are lowered; Ü is one character
    UserType("x");                // the limit refuses a seventh
    RunUntilIdle();
    GetWindowText(field, buf, sizeof buf);
    EXPECT_STREQ(buf, "abc/Ü-");
    SendMessage(field, EM_SETSEL, 1, MAKESEL(1, 3));
    UserType("Z");
    RunUntilIdle();
    UserKey(VK_BACK, 0);
    UserKey(VK_BACK, 0);
    RunUntilIdle();
    GetWindowText(field, buf, sizeof buf);
    EXPECT_STREQ(buf, "/Ü-");
    UserKey(VK_RIGHT, 0);
    UserKey(VK_RIGHT, 0);
    UserKey(VK_BACK, 0);
    RunUntilIdle();
    GetWindowText(field, buf, sizeof buf);
    EXPECT_STREQ(buf, "/-"); // the caret moves and deletes by characters, not bytes
    // Programmatic text ignores the typing limit.
    SetWindowText(field, "longer than six");
    EXPECT_EQ(GetWindowTextLength(field), 15);
}

TEST_F(Win, RadioGroupsAndCheckBoxes)
{
    HWND panel = CreateDialog(0, "panel", main, SampleProc);
    ShowWindow(main, SW_SHOW);
    UserClick(GetDlgItem(panel, 103));
    UserClick(GetDlgItem(panel, 105));
    EXPECT_EQ(IsDlgButtonChecked(panel, 103), 1u); // another group
    EXPECT_EQ(IsDlgButtonChecked(panel, 105), 1u);
    UserClick(GetDlgItem(panel, 104));
    EXPECT_EQ(IsDlgButtonChecked(panel, 103), 0u);
    EXPECT_EQ(IsDlgButtonChecked(panel, 104), 1u);
    EXPECT_EQ(IsDlgButtonChecked(panel, 105), 1u);
    CheckRadioButton(panel, 105, 106, 106);
    EXPECT_EQ(IsDlgButtonChecked(panel, 105), 0u);
    EXPECT_EQ(IsDlgButtonChecked(panel, 106), 1u);
    UserClick(GetDlgItem(panel, 102));
    EXPECT_EQ(IsDlgButtonChecked(panel, 102), 1u);
    UserClick(GetDlgItem(panel, 102));
    EXPECT_EQ(IsDlgButtonChecked(panel, 102), 0u);
    // A disabled control and a hidden window take no clicks.
    EnableWindow(GetDlgItem(panel, 102), FALSE);
    EXPECT_FALSE(UserClick(GetDlgItem(panel, 102)));
    EXPECT_EQ(IsDlgButtonChecked(panel, 102), 0u);
    ShowWindow(main, SW_HIDE);
    EXPECT_FALSE(UserClick(GetDlgItem(panel, 103)));
}

TEST_F(Win, ArrowKeysMoveWithinAGroupAndTabSelectsAField)
{
    HWND panel = CreateDialog(0, "panel", main, SampleProc);
    SetDlgItemText(panel, 101, "some text");
    UserClick(GetDlgItem(panel, 103));
    Log.clear();
    // The arrows go round the group One/Two and check the radio button they
    // reach; Three and Four are another group and stay as they are.
    struct Step {
        UINT key;
        int focus;
    } steps[] = {{VK_RIGHT, 104}, {VK_DOWN, 103}, {VK_UP, 104}, {VK_LEFT, 103}};
    for (const Step &s : steps) {
        ASSERT_TRUE(UserKey(s.key, 0));
        RunUntilIdle();
        EXPECT_EQ(GetDlgCtrlID(GetFocus()), s.focus) << "key " << s.key;
        EXPECT_EQ(IsDlgButtonChecked(panel, s.focus), 1u);
        EXPECT_EQ(IsDlgButtonChecked(panel, s.focus == 103 ? 104 : 103), 0u);
    }
    EXPECT_EQ(IsDlgButtonChecked(panel, 105), 0u);
    EXPECT_EQ(IsDlgButtonChecked(panel, 106), 0u);
    EXPECT_EQ(Log, (std::vector<std::string>{"command104/0", "command103/0", "command104/0", "command103/0"}));
    // Among push buttons they move the focus and press nothing.
    Log.clear();
    SetFocus(GetDlgItem(panel, IDOK));
    UserKey(VK_DOWN, 0);
    RunUntilIdle();
    EXPECT_EQ(GetDlgCtrlID(GetFocus()), IDCANCEL);
    EXPECT_TRUE(Log.empty());
    // In a field they move the caret, not the focus.
    SetFocus(GetDlgItem(panel, 101));
    SendDlgItemMessage(panel, 101, EM_SETSEL, 0, MAKESEL(4, 4));
    UserKey(VK_LEFT, 0);
    RunUntilIdle();
    EXPECT_EQ(GetDlgCtrlID(GetFocus()), 101);
    EXPECT_EQ(SendDlgItemMessage(panel, 101, EM_GETSEL, 0, 0), MAKESEL(3, 3));
    // Tab into the field (backwards from the check box) selects all of it,
    // so typing replaces it.
    SetFocus(GetDlgItem(panel, 102));
    UserKey(VK_TAB, KEY_SHIFT);
    RunUntilIdle();
    EXPECT_EQ(GetDlgCtrlID(GetFocus()), 101);
    EXPECT_EQ(SendDlgItemMessage(panel, 101, EM_GETSEL, 0, 0), MAKESEL(0, 9));
    UserType("x");
    RunUntilIdle();
    char text[32];
    GetDlgItemText(panel, 101, text, sizeof text);
    EXPECT_STREQ(text, "x");
}

TEST_F(Win, DialogItemNumbers)
{
    HWND panel = CreateDialog(0, "panel", main, SampleProc);
    struct Case {
        const char *text;
        BOOL isSigned;
        BOOL ok;
        UINT value;
    } cases[] = {
        {"12", FALSE, TRUE, 12},       {" 65535 ", FALSE, TRUE, 65535}, {"65536", FALSE, FALSE, 0},
        {"", FALSE, FALSE, 0},         {"1x", FALSE, FALSE, 0},         {"-1", FALSE, FALSE, 0},
        {"-32768", TRUE, TRUE, static_cast<UINT>(-32768)}, {"32768", TRUE, FALSE, 0},
        {"99999999999999", FALSE, FALSE, 0},
    };
    for (const Case &c : cases) {
        SetDlgItemText(panel, 101, c.text);
        BOOL ok = 2;
        UINT v = GetDlgItemInt(panel, 101, &ok, c.isSigned);
        EXPECT_EQ(ok, c.ok) << c.text;
        EXPECT_EQ(v, c.value) << c.text;
    }
    char buf[16];
    SetDlgItemInt(panel, 101, static_cast<UINT>(-1), FALSE);
    GetDlgItemText(panel, 101, buf, sizeof buf);
    EXPECT_STREQ(buf, "65535");
    SetDlgItemInt(panel, 101, static_cast<UINT>(-1), TRUE);
    GetDlgItemText(panel, 101, buf, sizeof buf);
    EXPECT_STREQ(buf, "-1");
}

TEST_F(Win, TimersOnTheTestClock)
{
    EXPECT_EQ(SetTimer(main, 322, 5000, nullptr), 322u);
    MSG m;
    EXPECT_FALSE(PeekMessage(&m, 0, 0, 0, PM_REMOVE));
    AdvanceClock(4999);
    EXPECT_FALSE(PeekMessage(&m, 0, 0, 0, PM_REMOVE));
    AdvanceClock(1);
    ASSERT_TRUE(PeekMessage(&m, 0, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, WM_TIMER);
    EXPECT_EQ(m.wParam, 322u);
    EXPECT_EQ(m.hwnd, main);
    // It repeats; idle with nothing else to do, the clock jumps to it.
    uint32_t before = GetTickCount();
    ASSERT_TRUE(GetMessage(&m, 0, 0, 0));
    EXPECT_EQ(m.message, WM_TIMER);
    EXPECT_EQ(GetTickCount() - before, 5000u);
    EXPECT_TRUE(KillTimer(main, 322));
    EXPECT_FALSE(KillTimer(main, 322));
    FailNextSetTimer();
    EXPECT_EQ(SetTimer(main, 1, 10, nullptr), 0u);
    EXPECT_EQ(SetTimer(main, 1, 10, nullptr), 1u);
    DestroyWindow(main); // its timers go with it
    AdvanceClock(100);
    EXPECT_FALSE(PeekMessage(&m, 0, 0, 0, PM_REMOVE));
}

TEST_F(Win, ClosingThroughTheWindowManager)
{
    // A dialog with a system menu gets command 2; one without ignores it.
    int r = RunBox("sample", {[](HWND box) { EXPECT_TRUE(UserClose(box)); }});
    EXPECT_EQ(r, 1002);
    bool ignored = false;
    r = RunBox("quiet", {[&](HWND box) {
                   ignored = !UserClose(box);
                   EndDialog(box, 7);
               }});
    EXPECT_TRUE(ignored);
    EXPECT_EQ(r, 7);
    // A top-level window gets WM_CLOSE, whose default destroys it; Alt+F4
    // is the same.
    HWND other = CreateWindow("testmain", "other", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 50, 50, 0, 0,
                              0, nullptr);
    EXPECT_TRUE(UserClose(main));
    EXPECT_FALSE(IsWindow(main));
    SetFocus(other);
    UserKey(VK_F4, KEY_ALT);
    RunUntilIdle();
    EXPECT_FALSE(IsWindow(other));
}

TEST_F(Win, MenuCommandsArriveAsPostedCommands)
{
    EXPECT_TRUE(UserMenuCommand(main, 115));
    EXPECT_TRUE(UserMenuCommand(main, 100));
    EXPECT_FALSE(UserMenuCommand(main, 999));
    EXPECT_TRUE(Log.empty());
    RunUntilIdle();
    EXPECT_EQ(Log, (std::vector<std::string>{"main:command115", "main:command100"}));
    // Alt and the letter of a command on the bar itself choose it.
    Log.clear();
    SetFocus(main);
    UserKey('o', KEY_ALT);
    UserKey('h', KEY_ALT); // a popup: nothing to choose headless
    RunUntilIdle();
    EXPECT_EQ(Log, (std::vector<std::string>{"main:command115"}));
}

TEST_F(Win, CursorsAndStockObjects)
{
    HCURSOR arrow = LoadCursor(0, IDC_ARROW), wait = LoadCursor(0, IDC_WAIT);
    EXPECT_NE(arrow, wait);
    EXPECT_EQ(SetCursor(wait), arrow);
    EXPECT_EQ(SetCursor(arrow), wait);
    EXPECT_EQ(GetCursor(), arrow);
    EXPECT_NE(GetStockObject(WHITE_BRUSH), 0);
}

TEST_F(Win, FocusInDisabledAndDestroyedWindows)
{
    HWND panel = CreateDialog(0, "panel", main, SampleProc);
    HWND field = GetDlgItem(panel, 101);
    EXPECT_EQ(GetFocus(), field); // TRUE from init dialog
    // Giving the dialog the focus passes it on to the control it last had.
    SetFocus(GetDlgItem(panel, 110));
    SetFocus(main);
    SetFocus(panel);
    EXPECT_EQ(GetFocus(), GetDlgItem(panel, 110));
    EnableWindow(panel, FALSE);
    EXPECT_EQ(GetFocus(), 0);
    EXPECT_EQ(SetFocus(field), 0);
    EXPECT_EQ(GetFocus(), 0);
    EnableWindow(panel, TRUE);
    SetFocus(field);
    DestroyWindow(panel);
    EXPECT_EQ(GetFocus(), 0);
}

} // namespace

namespace {

// A program as the front end writes one: a main window with a menu and a
// modeless dialog inside it, its own message loop offering each message to
// the dialog first, a modal box with a five-second timer opened from a
// command, and the end through the menu.
HWND ProgramDialog = 0;

BOOL SplashProc(HWND h, UINT msg, WPARAM wp, LPARAM lp)
{
    if (msg == WM_INITDIALOG) {
        SetTimer(h, 322, 5000, nullptr);
        return TRUE;
    }
    if (msg == WM_TIMER) {
        KillTimer(h, 322);
        Log.push_back("splash over at " + std::to_string(GetTickCount()));
        EndDialog(h, 0);
        return TRUE;
    }
    if (msg == WM_COMMAND && HIWORD(lp) == BN_CLICKED) {
        Log.push_back("splash ignores " + std::to_string(LOWORD(wp)));
        return TRUE;
    }
    return FALSE;
}

BOOL PanelProc(HWND h, UINT msg, WPARAM wp, LPARAM lp)
{
    if (msg == WM_COMMAND && HIWORD(lp) == BN_CLICKED) {
        char text[64];
        GetDlgItemText(h, 101, text, sizeof text);
        Log.push_back("panel " + std::to_string(LOWORD(wp)) + " " + text);
        if (LOWORD(wp) == IDOK)
            DialogBox(0, "quiet", GetParent(h), SplashProc);
        return TRUE;
    }
    return FALSE;
}

LRESULT ProgramProc(HWND h, UINT msg, WPARAM wp, LPARAM lp)
{
    switch (msg) {
    case WM_COMMAND:
        if (LOWORD(wp) == 106) {
            DestroyWindow(h);
            return 0;
        }
        return 0;
    case WM_DESTROY:
        PostQuitMessage(3);
        return 0;
    default:
        return DefWindowProc(h, msg, wp, lp);
    }
}

TEST_F(Win, ProgramLoopWithModelessDialogNestedModalBoxAndMenuExit)
{
    WNDCLASS c{};
    c.lpfnWndProc = ProgramProc;
    c.lpszClassName = "Program";
    c.lpszMenuName = "TESTMENU";
    ASSERT_NE(RegisterClass(&c), 0);
    HWND win = CreateWindow("Program", "program", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, 0, 500, 400, 0, 0,
                            0, nullptr);
    ProgramDialog = CreateDialog(0, "panel", win, PanelProc);
    ASSERT_NE(ProgramDialog, 0);
    ShowWindow(win, SW_SHOW);
    SetFocus(ProgramDialog);
    int step = 0;
    SetIdleHook([&]() -> BOOL {
        switch (step++) {
        case 0:
            return UserType("Hello");
        case 1: // Enter in the field: OK, the default, opens the box
            return UserKey(VK_RETURN, 0);
        case 2: // inside the box: Escape reaches its procedure, not the panel
            return UserKey(VK_ESCAPE, 0);
        case 3: // the owner takes no clicks while the box is up
            EXPECT_FALSE(UserClick(GetDlgItem(ProgramDialog, 110)));
            return TRUE;
        case 4: // nothing more to do: the clock runs on to the timer
            return FALSE;
        case 5:
            return UserClick(GetDlgItem(ProgramDialog, 110));
        case 6:
            return UserMenuCommand(win, 106);
        default:
            return FALSE;
        }
    });
    MSG m;
    while (GetMessage(&m, 0, 0, 0))
        if (!IsDialogMessage(ProgramDialog, &m)) {
            TranslateMessage(&m);
            DispatchMessage(&m);
        }
    SetIdleHook(nullptr);
    EXPECT_FALSE(LayerStalled());
    EXPECT_EQ(m.wParam, 3u);
    EXPECT_FALSE(IsWindow(win));
    EXPECT_EQ(Log, (std::vector<std::string>{"panel 1 hello", "splash ignores 2", "splash over at 5000",
                                             "panel 110 hello"}));
}

} // namespace
