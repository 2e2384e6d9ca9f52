// The window front end on the headless model: start-up with and without
// arguments, the start-up notice, the main dialog's Beautify and Select...,
// the options dialog, the About box, the help, the question box and the
// exit sequence, each driven as a user would through the layer's user input
// while the program's own loop runs.
#include "app/app.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Balanced braces: a run over this text only re-indents it and reports no finding.
const char Clean[] = "int f(){\nreturn 1;\n}\n";
// The closing brace is missing, so a run reports "missing brackets/braces at end of file", yet it
// still writes the re-indented text back.
const char Broken[] = "int f(){\nreturn 1;\n";

// A test first queues its steps with Then and then calls Run, which blocks until the program ends.
// The steps therefore execute inside WindowProgram, one per idle turn. Window handles such as
// MainDialog must be read inside a step, not while queueing, and the last step has to end the
// program.
class AppWindowTest : public ::testing::Test {
protected:
    // Out lies beside Dir, not in it, so the captured console text is never among the files a run
    // over Dir could match. TearDown has to remove it separately for the same reason.
    std::string Dir, Ini, Out, OldCwd;
    std::deque<std::function<void()>> Steps;
    int OutFd = -1;

    void SetUp() override
    {
        WinStartup(BackendHeadless);
        WinReset();
        ResetFrontEnd();
        // With the test clock, time passes only through AdvanceClock, so the five-second notice
        // can be tested to the millisecond without waiting.
        UseTestClock(TRUE);
        // mkdtemp replaces the X characters in place, so the template must be a writable array and
        // not a string literal.
        char tmpl[] = "/tmp/tevra-appwin-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        Dir = tmpl;
        Ini = Dir + "/tevra.ini";
        Out = Dir + ".out";
        // The program takes its folder from ModulePath and looks there for tevra.ini and
        // tevra.hlp. Pointing it into Dir keeps every test on its own files; no file named tvw has
        // to exist.
        std::snprintf(ModulePath, sizeof ModulePath, "%s/tvw", Dir.c_str());
        OldCwd = fs::current_path().string();
        fs::current_path(Dir);
        OutFd = open(Out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(OutFd, 0);
        // The settings file beside the program, empty: the program's
        // defaults, saved where the tests read them.
        Write("tevra.ini", "");
    }

    void TearDown() override
    {
        // The hook installed by Run captures this fixture, so it must be gone before the fixture
        // is destroyed.
        SetIdleHook(nullptr);
        WinReset();
        ResetFrontEnd();
        // The console goes back to standard output before OutFd is closed, so that no later
        // message is written to a closed descriptor.
        ConsoleMessageFd = 1;
        close(OutFd);
        // The working directory is Dir or was changed by the test; it is restored before Dir is
        // deleted, so the process is not left in a removed directory.
        fs::current_path(OldCwd);
        fs::remove_all(Dir);
        fs::remove(Out);
    }

    void Write(const std::string &name, const std::string &text)
    {
        // The stream is a temporary, so the text is flushed and the file closed when the statement
        // ends; a step may let the program read it straight away. An existing file is replaced.
        std::ofstream(Dir + "/" + name, std::ios::binary) << text;
    }
    std::string Read(const std::string &path)
    {
        // A path starting with a slash is used as it stands, others are taken relative to Dir. A
        // file that cannot be opened yields an empty string, the same as an empty file.
        std::ifstream in(path[0] == '/' ? path : Dir + "/" + path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::string IniValue(const char *section, const char *key)
    {
        char value[SysPathMax];
        ProfileGetString(Ini.c_str(), section, key, "<none>", value, sizeof value);
        return value;
    }

    // Runs the program over the arguments; each step runs when its loop
    // (the main loop or a modal box's) is idle. Returns the exit status.
    int Run(std::vector<std::string> args = {})
    {
        args.insert(args.begin(), "tvw");
        // The pointers refer to the characters of args itself, so args must not be changed from
        // here until WindowProgram returns. It is passed by value, so the caller's strings are not
        // exposed.
        std::vector<char *> argv;
        for (std::string &a : args)
            argv.push_back(&a[0]);
        // argv ends with a null pointer as for main; the count passed below is args.size(), which
        // leaves it out.
        argv.push_back(nullptr);
        SetIdleHook([this]() -> BOOL {
            if (Steps.empty())
                return FALSE;
            // The step is copied and taken off the queue before it is called. A step may open a
            // modal box whose own loop calls this hook again; that inner call must find the next
            // step, not the one still running.
            auto step = Steps.front();
            Steps.pop_front();
            step();
            return TRUE;
        });
        ConsoleMessageFd = OutFd;
        int status = WindowProgram(static_cast<int>(args.size()), argv.data());
        ConsoleMessageFd = 1;
        // Without this check a program that ended early would let a test pass with its remaining
        // expectations never evaluated.
        EXPECT_TRUE(Steps.empty()) << Steps.size() << " steps were never reached";
        return status;
    }
    // Steps run later, inside Run. Anything they capture by reference must still exist then;
    // locals of the test body do, as Run returns before the body ends.
    void Then(std::function<void()> step) { Steps.push_back(std::move(step)); }

    // Finds a visible top-level window by its exact caption and gives 0 if there is none. Hidden
    // windows are passed over, so the result also tells whether a box is on screen.
    static HWND Top(const char *caption)
    {
        // EnumWindows takes a plain callback, so the lambda cannot capture. The caption wanted and
        // the window found travel through the LPARAM in this struct.
        struct Find {
            const char *caption;
            HWND found;
        } f{caption, 0};
        EnumWindows(
            [](HWND h, LPARAM p) -> BOOL {
                auto *f = reinterpret_cast<Find *>(p);
                char text[128];
                GetWindowText(h, text, sizeof text);
                if (IsWindowVisible(h) && std::strcmp(text, f->caption) == 0) {
                    f->found = h;
                    // FALSE ends the enumeration, so the first match is the one returned.
                    return FALSE;
                }
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&f));
        return f.found;
    }
    static HWND Item(int id) { return GetDlgItem(MainDialog, id); }
    static std::string Text(HWND dlg, int id)
    {
        char text[SysPathMax];
        GetDlgItemText(dlg, id, text, sizeof text);
        return text;
    }
    static std::string Pane() { return Text(MainDialog, IdPane); }
    static bool LooksDefault(HWND dlg, int id) { return ButtonLooksDefault(GetDlgItem(dlg, id)); }
    // The steps that let the start-up notice go by.
    void PastNotice()
    {
        // Has to be queued before any step that uses the main dialog, because the start-up notice
        // ignores input until its time is up. Advancing by the whole period ends it in one go.
        Then([] { ASSERT_TRUE(Top("About TEVRA")); AdvanceClock(SplashMilliseconds); });
    }
    void ClickExit()
    {
        // Normally the last step queued: Exit ends the main loop, which lets Run return.
        Then([] { UserClick(Item(IdExit)); });
    }
    // Answers the question box with the button id, checking its text.
    void Answer(int id, const std::string &file)
    {
        // The id and file name are captured by value because the step runs after Answer has
        // returned. It runs in the question box's own loop, while the beautifying run waits for
        // the answer.
        Then([id, file] {
            HWND box = Top("Question Box");
            ASSERT_TRUE(box) << "no question for " << file;
            EXPECT_EQ(Text(box, IdQuestionText), "write updates to file " + file + " ?");
            UserClick(GetDlgItem(box, id));
        });
    }
};

// ---------------------------------------------------------------------------
// Start-up without arguments
// ---------------------------------------------------------------------------

TEST_F(AppWindowTest, NoticeShowsFiveSecondsIgnoresInputThenFocusIsInTheField)
{
    // Shared by the three steps below, so that the later ones can ask whether the very same window
    // still exists.
    HWND about = 0;
    Then([&] {
        about = Top("About TEVRA");
        ASSERT_TRUE(about);
        EXPECT_TRUE(IsWindowVisible(MainWindow));
        // At start-up the notice has its OK button hidden; opened from the menu, the same box
        // shows it.
        EXPECT_FALSE(IsWindowVisible(GetDlgItem(about, IDOK)));
        EXPECT_EQ(GetCursor(), WaitCursor);
        EXPECT_EQ(BusyDepth, 1);
        // Enter, Escape, a click on the hidden OK and the close box must all leave the notice up.
        // The next step verifies that together with the time limit.
        UserKey(VK_RETURN, 0);
        UserKey(VK_ESCAPE, 0);
        UserClick(GetDlgItem(about, IDOK));
        UserClose(about);
        // One millisecond short of the limit, so the next step must still find the notice; that
        // step then adds the missing millisecond.
        AdvanceClock(SplashMilliseconds - 1);
    });
    Then([&] {
        EXPECT_TRUE(IsWindow(about)) << "the notice went early";
        AdvanceClock(1);
    });
    Then([&] {
        EXPECT_FALSE(IsWindow(about));
        EXPECT_EQ(BusyDepth, 0);
        EXPECT_EQ(GetCursor(), LoadCursor(0, IDC_ARROW));
        EXPECT_EQ(GetFocus(), Item(IdFileField));
        EXPECT_TRUE(LooksDefault(MainDialog, IdBeautify));
        // No placement saved: the frame goes round exactly the dialog.
        RECT c;
        GetClientRect(MainWindow, &c);
        EXPECT_EQ(c.right, DialogUnitsToPixelsX(252));
        EXPECT_EQ(c.bottom, DialogUnitsToPixelsY(182));
        // The default specification: the working directory and *.c.
        EXPECT_EQ(Text(MainDialog, IdFileField), Dir + "/*.c");
        EXPECT_EQ(IsDlgButtonChecked(MainDialog, IdSearchBox), 1u);
        EXPECT_EQ(Text(MainDialog, IdLevelsField), "99");
        EXPECT_EQ(Pane(), "");
        // Escape would cancel an ordinary dialog. The next step checks that the main window is
        // still there.
        UserKey(VK_ESCAPE, 0);
    });
    Then([] { EXPECT_TRUE(IsWindowVisible(MainWindow)) << "Escape does nothing in the main dialog"; });
    ClickExit();
    EXPECT_EQ(Run(), ExitDone);
    // The placement is saved, the paths are not: nothing was named.
    EXPECT_NE(IniValue("Window", "Bottom"), "<none>");
    EXPECT_EQ(IniValue("Options", "FileName"), "<none>");
}

TEST_F(AppWindowTest, MainWindowHasItsClassIconMenuAndTitle)
{
    PastNotice();
    Then([] {
        char text[64];
        GetClassName(MainWindow, text, sizeof text);
        EXPECT_STREQ(text, "TEVRA231");
        GetWindowText(MainWindow, text, sizeof text);
        EXPECT_STREQ(text, "TEVRA C/C++ Source Code Beautifier");
        WNDCLASS cls;
        ASSERT_TRUE(GetClassInfo(0, "TEVRA231", &cls));
        // A non-null handle alone would not prove that the icon was loaded with picture data, so
        // the image is looked up as well.
        EXPECT_NE(FindIcon(cls.hIcon), nullptr) << "icon 401 has an image";
        EXPECT_EQ(cls.hIcon, LoadIcon(0, MAKEINTRESOURCE(401)));
        EXPECT_NE(GetMenu(MainWindow), 0);
        EXPECT_EQ(GetParent(MainDialog), MainWindow);
    });
    ClickExit();
    Run();
}

TEST_F(AppWindowTest, DefaultSpecificationAtTheRootHasOneSlash)
{
    fs::current_path("/");
    PastNotice();
    Then([] {
        EXPECT_EQ(Text(MainDialog, IdFileField), "/*.c");
        EXPECT_STREQ(PathName, "/");
    });
    ClickExit();
    Run();
}

TEST_F(AppWindowTest, SavedPlacementIsUsedAndWrittenBackUnchanged)
{
    // The four values are edges, not a size: the window is 300 wide and 400 high. The test expects
    // them back unchanged, so a start and exit must not make the window creep.
    Write("tevra.ini", "[Window]\nLeft=10\nTop=20\nRight=310\nBottom=420\n");
    PastNotice();
    Then([] {
        RECT r;
        GetWindowRect(MainWindow, &r);
        EXPECT_EQ(r.left, 10);
        EXPECT_EQ(r.top, 20);
        EXPECT_EQ(r.right, 310);
        EXPECT_EQ(r.bottom, 420);
    });
    // Leaves through the menu command instead of the button; the placement is saved this way too.
    Then([] { UserMenuCommand(MainWindow, IdExit); });
    EXPECT_EQ(Run(), ExitDone);
    EXPECT_EQ(IniValue("Window", "Left"), "10");
    EXPECT_EQ(IniValue("Window", "Top"), "20");
    EXPECT_EQ(IniValue("Window", "Right"), "310");
    EXPECT_EQ(IniValue("Window", "Bottom"), "420");
}

TEST_F(AppWindowTest, PaneFollowsTheWindowButNeverShrinksBelowItsMargin)
{
    PastNotice();
    Then([] {
        HWND pane = Item(IdPane);
        RECT d, p;
        GetWindowRect(MainDialog, &d);
        GetWindowRect(pane, &p);
        // The pane's offsets are measured before resizing. The left offset doubles as the margin
        // kept at the right and bottom edges, and the top offset stays fixed.
        int margin = p.left - d.left, top = p.top - d.top;
        EXPECT_EQ(margin, DialogUnitsToPixelsX(5));
        UserResize(MainWindow, 600, 500);
        GetWindowRect(pane, &p);
        EXPECT_EQ(p.right - p.left, 600 - 2 * margin);
        // The height loses the controls above the pane and one margin below it; the width above
        // loses a margin on both sides.
        EXPECT_EQ(p.bottom - p.top, 500 - top - margin);
        GetClientRect(MainDialog, &d);
        EXPECT_EQ(d.right, 600);
        EXPECT_EQ(d.bottom, 500);
        // At 4 by 4 the same subtraction would leave less than a margin, so width and height stop
        // at the margin instead of turning negative.
        UserResize(MainWindow, 4, 4);
        GetWindowRect(pane, &p);
        EXPECT_EQ(p.right - p.left, margin);
        EXPECT_EQ(p.bottom - p.top, margin);
    });
    ClickExit();
    Run();
}

TEST_F(AppWindowTest, CloseBoxEndsWithoutTouchingTheSettingsFile)
{
    // The file holds no placement and no paths, so anything saved at the end would change its
    // text. Comparing the whole file catches that.
    Write("tevra.ini", "[Options]\nAck=0\n");
    std::string before = Read("tevra.ini");
    PastNotice();
    Then([] { UserClose(MainWindow); });
    // Closing the window keeps the status of the start-up run: "-i:2" names no file, which counts
    // as ExitNothing.
    EXPECT_EQ(Run({"-i:2"}), ExitNothing);
    EXPECT_EQ(Read("tevra.ini"), before);
}

// ---------------------------------------------------------------------------
// Start-up runs
// ---------------------------------------------------------------------------

struct StartupCase {
    const char *name;
    std::vector<std::string> args;
    const char *ini;        // [Options] lines
    const char *file;       // the text of x.c
    int answer;             // the question's button, 0 for none asked
    bool staysOpen;         // the window waits for the user after the run
    int status;
    // The expected value is the arguments joined by blanks, options included, such as "-s:0 x.c".
    const char *savedFileName; // "<none>" when the paths are not saved
    // Tells whether [Window] has a Bottom key afterwards. In the table this goes with the window
    // having been shown, for a question or because it stays open.
    bool placementSaved;
    const char *echo;       // what the console got
};

// A run that needs no attention never shows the window. A question brings it up, and it then stays
// open for findings or for a file left unchanged by No or Cancel. An unmatched file still has its
// specification saved, while an invalid option stops the run before that.
const StartupCase StartupCases[] = {
    {"clean, no question", {"-s:0", "x.c"}, "Ack=0", Clean, 0, false, ExitDone, "-s:0 x.c", false,
     "x.c\n\n1 file(s) updated\n"},
    {"findings", {"-s:0", "x.c"}, "Ack=0", Broken, 0, true, ExitAttention, "-s:0 x.c", true,
     "x.c\n\tmissing brackets/braces at end of file\n\n1 file(s) updated\n\n1 error(s) found\n"},
    {"asked, Yes", {"x.c"}, "Ack=1", Clean, IdYes, false, ExitDone, "x.c", true,
     "x.c\n\n1 file(s) updated\n"},
    {"asked, All", {"x.c"}, "Ack=1", Clean, IdAll, false, ExitDone, "x.c", true,
     "x.c\n\n1 file(s) updated\n"},
    {"asked, No", {"x.c"}, "Ack=1", Clean, IdNo, true, ExitAttention, "x.c", true,
     "x.c\nfile x.c not updated\n\n"},
    {"asked, Cancel", {"x.c"}, "Ack=1", Clean, IdCancelRun, true, ExitAttention, "x.c", true,
     "x.c\nfile x.c not updated\n\n"},
    {"no file matches", {"y.c"}, "Ack=0", Clean, 0, false, ExitNothing, "y.c", false,
     "\nno files found for: y.c\n"},
    {"invalid option", {"-zz", "x.c"}, "Ack=0", Clean, 0, false, ExitRejected, "<none>", false,
     "invalid parameter: -zz\n"},
};

TEST_F(AppWindowTest, StartupRuns)
{
    for (const StartupCase &c : StartupCases) {
        SCOPED_TRACE(c.name);
        // Each row gets a fresh folder and a reset front end. The calls stay balanced: this
        // TearDown matches the SetUp before the row, and the framework's own TearDown closes the
        // last one.
        TearDown();
        SetUp();
        Write("tevra.ini", std::string("[Options]\n") + c.ini + "\n");
        Write("x.c", c.file);
        if (c.answer)
            Then([] { EXPECT_TRUE(IsWindowVisible(MainWindow)) << "no window behind the question"; });
        if (c.answer)
            Answer(c.answer, "x.c");
        if (c.staysOpen) {
            // Capturing the row by reference is sound because it refers to an element of the
            // static table.
            Then([&c] {
                EXPECT_TRUE(IsWindowVisible(MainWindow));
                EXPECT_FALSE(Top("About TEVRA"));
                // After a start-up run over files the window only shows the outcome: Beautify and
                // Select are disabled and Exit becomes the default button.
                EXPECT_FALSE(IsWindowEnabled(Item(IdBeautify)));
                EXPECT_FALSE(IsWindowEnabled(Item(IdSelect)));
                EXPECT_TRUE(LooksDefault(MainDialog, IdExit));
                std::string pane = Pane();
                std::string expected;
                // The pane receives the same text as the console, but with CR LF line ends, so
                // each "\n" of the expected echo is widened to "\r\n".
                for (const char *p = c.echo; *p; p++)
                    expected += *p == '\n' ? std::string("\r\n") : std::string(1, *p);
                EXPECT_EQ(pane, expected);
                UserKey(VK_RETURN, 0); // Enter presses Exit
            });
        }
        int status = Run(c.args);
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(MainWindowShown != 0, c.answer != 0 || c.staysOpen);
        EXPECT_EQ(IniValue("Options", "FileName"), c.savedFileName);
        EXPECT_EQ(IniValue("Window", "Bottom") != "<none>", c.placementSaved);
        EXPECT_EQ(Read(Out), c.echo);
        // A file is rewritten after Yes or All, or without a question when the run got as far as a
        // matching file. The findings row counts as updated although its status is ExitAttention.
        bool updated = c.answer == IdYes || c.answer == IdAll || (!c.answer && c.status != ExitRejected &&
                                                                  c.status != ExitNothing);
        // Both source texts lack indentation, so a rewritten file is bound to differ from what was
        // stored.
        EXPECT_EQ(Read("x.c") != c.file, updated);
    }
}

TEST_F(AppWindowTest, OptionsOnlyShowTheNoticeFirstAndKeepBeautify)
{
    Write("tevra.ini", "[Options]\nAck=0\n");
    Then([] {
        EXPECT_TRUE(Top("About TEVRA"));
        // The step is still the default 4 while the notice is up and 2 in the next step, which
        // shows that "-i:2" is applied only after the notice has gone.
        EXPECT_EQ(Options.IndentStep, 4) << "the run comes after the notice";
        AdvanceClock(SplashMilliseconds);
    });
    Then([] {
        EXPECT_EQ(Options.IndentStep, 2);
        EXPECT_TRUE(IsWindowEnabled(Item(IdBeautify)));
        EXPECT_TRUE(LooksDefault(MainDialog, IdBeautify));
    });
    ClickExit();
    // Although the user leaves with Exit, the status is still that of the start-up run, which had
    // no file to work on.
    EXPECT_EQ(Run({"-i:2"}), ExitNothing);
    EXPECT_EQ(IniValue("Options", "FileName"), "<none>");
}

TEST_F(AppWindowTest, InvalidOptionAloneIsShownInThePane)
{
    // With no file named, the notice and the window appear even for a bad option. With a file
    // beside it, as in the StartupRuns table, the same option ends the program without a window.
    PastNotice();
    Then([] {
        EXPECT_EQ(Pane(), "invalid parameter: -zz\r\n");
        EXPECT_TRUE(IsWindowEnabled(Item(IdBeautify)));
    });
    ClickExit();
    EXPECT_EQ(Run({"-zz"}), ExitRejected);
    EXPECT_EQ(IniValue("Options", "FileName"), "<none>");
}

// ---------------------------------------------------------------------------
// Beautify
// ---------------------------------------------------------------------------

TEST_F(AppWindowTest, TypedOptionsLastExceptAsk)
{
    // UseTabs=0 makes the indentation plain spaces, so the results can be compared literally.
    Write("tevra.ini", "[Options]\nAck=0\nUseTabs=0\n");
    Write("a.c", Clean);
    Write("b.c", Clean);
    PastNotice();
    Then([] {
        // The two options differ in lifetime: "-i:2" changes the step for this and later runs,
        // while "-a" asks in this run only, although Ack is 0.
        SetDlgItemText(MainDialog, IdFileField, "-i:2 -a a.c");
        UserClick(Item(IdBeautify));
    });
    Answer(IdYes, "a.c");
    Then([this] {
        EXPECT_EQ(Read("a.c"), "int f(){\n  return 1;\n}\n");
        EXPECT_EQ(Options.IndentStep, 2);
        EXPECT_EQ(Options.Ack, 0) << "-a lasts for one run";
        EXPECT_EQ(BusyDepth, 0);
        EXPECT_EQ(GetCursor(), LoadCursor(0, IDC_ARROW));
        EXPECT_EQ(Pane(), "a.c\r\n\r\n1 file(s) updated\r\n");
        // The next run keeps the step and asks nothing.
        SetDlgItemText(MainDialog, IdFileField, "b.c");
        UserClick(Item(IdBeautify));
    });
    Then([this] {
        EXPECT_FALSE(Top("Question Box"));
        EXPECT_EQ(Read("b.c"), "int f(){\n  return 1;\n}\n");
        EXPECT_EQ(Pane(), "b.c\r\n\r\n1 file(s) updated\r\n") << "each run empties the pane";
    });
    ClickExit();
    EXPECT_EQ(Run(), ExitDone);
    // The specification of the latest run is the one saved, so b.c has replaced the earlier text.
    EXPECT_EQ(IniValue("Options", "FileName"), "b.c");
    EXPECT_EQ(IniValue("Options", "IndentStep"), "<none>") << "options are saved only by Save";
    EXPECT_EQ(Read(Out), "") << "runs from the dialog write to the pane only";
}

TEST_F(AppWindowTest, AllAnswersLastForTheRunOnly)
{
    Write("tevra.ini", "[Options]\nAck=1\n");
    Write("a.c", Clean);
    Write("b.c", Clean);
    PastNotice();
    Then([] {
        SetDlgItemText(MainDialog, IdFileField, "*.c");
        UserClick(Item(IdBeautify));
    });
    Then([] {
        HWND box = Top("Question Box");
        ASSERT_TRUE(box);
        // Beautify's busy phase and the run's own; the hourglass gives way
        // to the cursor from before while asking.
        EXPECT_EQ(BusyDepth, 2);
        EXPECT_EQ(SavedCursor, LoadCursor(0, IDC_ARROW));
        EXPECT_EQ(GetCursor(), SavedCursor);
        // Neither key nor close box may count as an answer, since guessing one could overwrite a
        // file. The next step must find a question still open.
        UserKey(VK_ESCAPE, 0);
        UserClose(box);
    });
    Then([] {
        HWND box = Top("Question Box");
        ASSERT_TRUE(box) << "Escape and the close box do not answer";
        UserClick(GetDlgItem(box, IdAll));
    });
    Then([] {
        EXPECT_FALSE(Top("Question Box")) << "All asks no more";
        // All silences the questions for the rest of this run without changing the option, so a
        // later run would ask again.
        EXPECT_EQ(Options.Ack, 1);
    });
    ClickExit();
    Run();
    EXPECT_EQ(Read("a.c"), "int f(){\n    return 1;\n}\n");
    EXPECT_EQ(Read("b.c"), "int f(){\n    return 1;\n}\n");
}

TEST_F(AppWindowTest, LevelsAndTheSearchBox)
{
    // Negative depths become 0, 150 is kept although the field starts at 99, and an empty field
    // counts as 0. For 1234567 the low 16 bits are 54919, which is -10617 as int16_t and so
    // becomes 0. Without the tick the number is ignored and the depth is 0.
    const struct {
        bool ticked;
        const char *levels;
        int16_t expected;
    } cases[] = {
        {true, "-3", 0}, {true, "150", 150}, {true, "2", 2}, {true, "", 0},
        {true, "1234567", 0}, // 16 bits of 1234567 are negative
        {false, "5", 0},
    };
    Write("tevra.ini", "[Options]\nAck=0\n");
    PastNotice();
    for (const auto &c : cases) {
        Then([c] {
            // No such file exists, so the run does nothing beyond taking over the dialog's
            // settings.
            SetDlgItemText(MainDialog, IdFileField, "nothing.c");
            CheckDlgButton(MainDialog, IdSearchBox, c.ticked);
            SetDlgItemText(MainDialog, IdLevelsField, c.levels);
            UserClick(Item(IdBeautify));
        });
        Then([c] {
            EXPECT_EQ(Options.SearchDirMax, c.expected) << c.levels;
            EXPECT_EQ(SearchDir, 1) << "the box does not change SearchDir";
        });
    }
    ClickExit();
    Run();
}

TEST_F(AppWindowTest, EmptyFieldRunsNothingAndTypedTextKeepsItsCase)
{
    Write("tevra.ini", "[Options]\nAck=0\n");
    Write("Main.c", Clean);
    PastNotice();
    Then([] {
        // Gives the pane some content, so that the next step can tell that Beautify emptied it
        // even though nothing was run.
        AppendPaneText("old text\n", MainDialog, IdPane);
        // A field of blanks is treated like an empty one.
        SetDlgItemText(MainDialog, IdFileField, "   ");
        UserClick(Item(IdBeautify));
    });
    Then([] {
        EXPECT_EQ(Pane(), "");
        SetDlgItemText(MainDialog, IdFileField, "");
        UserFocus(Item(IdFileField));
        // Typed through the keyboard, not set as text, to show that this field leaves capitals
        // alone; the backup extension field turns them into lower case.
        UserType("Main.c");
        UserKey(VK_RETURN, 0); // Enter presses Beautify
    });
    Then([] {
        EXPECT_EQ(Text(MainDialog, IdFileField), "Main.c");
        EXPECT_EQ(Pane(), "Main.c\r\n\r\n1 file(s) updated\r\n");
    });
    ClickExit();
    Run();
}

TEST_F(AppWindowTest, QuotedSpecificationWithABlankIsOneArgument)
{
    Write("tevra.ini", "[Options]\nAck=0\n");
    fs::create_directory(Dir + "/my dir");
    Write("my dir/a.c", Clean);
    PastNotice();
    Then([] {
        // Without the quotes the blank would split the name into "my" and "dir/a.c". The option
        // after the file is still recognised as an option.
        SetDlgItemText(MainDialog, IdFileField, "\"my dir/a.c\" -s:0");
        UserClick(Item(IdBeautify));
    });
    Then([] { EXPECT_EQ(Pane(), "my dir/a.c\r\n\r\n1 file(s) updated\r\n"); });
    ClickExit();
    Run();
}

// ---------------------------------------------------------------------------
// Select...
// ---------------------------------------------------------------------------

TEST_F(AppWindowTest, SelectSetsFieldAndDirectory)
{
    // The directory is the part before the last slash, except that a file directly under the root
    // gives "/" and not an empty string.
    const struct {
        const char *chosen;
        const char *pathName;
    } cases[] = {
        {"/src/Sub/MAIN.C", "/src/Sub"},
        {"/X.C", "/"},
    };
    PastNotice();
    for (const auto &c : cases) {
        Then([c] {
            // The answer must be in place before the click, because the click is what opens the
            // file selection that uses it.
            UserAnswerFileOpen(c.chosen);
            UserClick(Item(IdSelect));
        });
        Then([c] {
            EXPECT_EQ(Text(MainDialog, IdFileField), c.chosen);
            EXPECT_STREQ(PathName, c.pathName);
            // This compares addresses, not text: the request points at the PathName buffer itself,
            // so the next selection starts in the directory chosen last.
            EXPECT_EQ(SelectFileRequest.lpstrInitialDir, PathName);
            EXPECT_TRUE(LooksDefault(MainDialog, IdBeautify));
            EXPECT_EQ(GetFocus(), Item(IdFileField)) << "Enter now runs the chosen file";
        });
    }
    // Cancelled after a choice: the field keeps its text, FileName is empty.
    Then([] {
        // A null answer stands for the user cancelling the selection.
        UserAnswerFileOpen(nullptr);
        UserClick(Item(IdSelect));
    });
    Then([] { EXPECT_EQ(Text(MainDialog, IdFileField), "/X.C"); });
    ClickExit();
    Run();
    // The key is there with an empty value, not missing: cancelling cleared FileName, while
    // PathName still holds the directory of the earlier choice.
    EXPECT_EQ(IniValue("Options", "FileName"), "");
    EXPECT_EQ(IniValue("Options", "PathName"), "/");
}

TEST_F(AppWindowTest, RequestHoldsTheTwoFilters)
{
    PastNotice();
    Then([] {
        const char *f = SelectFileRequest.lpstrFilter;
        std::vector<std::string> parts;
        // The filter is a run of zero-terminated strings, a label and its pattern in turn, closed
        // by an empty string. Each round steps over one string and its terminator, and the loop
        // ends at the empty one.
        while (*f) {
            parts.push_back(f);
            f += std::strlen(f) + 1;
        }
        EXPECT_EQ(parts, (std::vector<std::string>{"Source(*.c;*.cpp;*.cxx)", "*.c;*.cpp;*.cxx",
                                                   "Header(*.h;*.hpp;*.hxx)", "*.h;*.hpp;*.hxx"}));
        // Filter indexes count from 1, so this preselects the source files.
        EXPECT_EQ(SelectFileRequest.nFilterIndex, 1u);
        EXPECT_STREQ(SelectFileRequest.lpstrTitle, "Select File");
        // Again an address comparison: the selection writes its result straight into FileName.
        EXPECT_EQ(SelectFileRequest.lpstrFile, FileName);
    });
    ClickExit();
    Run();
}

// ---------------------------------------------------------------------------
// The options dialog
// ---------------------------------------------------------------------------

// Opens the options dialog from the menu and hands it to the step.
void InOptions(std::deque<std::function<void()>> &steps, std::function<void(HWND)> step)
{
    // Opening and using the dialog are separate steps because it is modal: the second one runs
    // inside the dialog's own loop. Steps queued after that run in the main loop only if the given
    // step closes the dialog.
    steps.push_back([] { UserMenuCommand(MainWindow, IdOptions); });
    steps.push_back([step] {
        HWND dlg = 0;
        // This function is not a member of the fixture and cannot use its protected Top, so it
        // searches by itself. The LPARAM carries the address of dlg.
        EnumWindows(
            [](HWND h, LPARAM p) -> BOOL {
                char t[64];
                GetWindowText(h, t, sizeof t);
                if (std::strcmp(t, "TEVRA Options") == 0 && IsWindowVisible(h)) {
                    *reinterpret_cast<HWND *>(p) = h;
                    return FALSE;
                }
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&dlg));
        ASSERT_TRUE(dlg) << "no options dialog";
        step(dlg);
    });
}

TEST_F(AppWindowTest, TabStopsAreClampedAndEmptyFieldsKeepTheirValue)
{
    // The range is 1 to 8: 12 is cut to 8 and 0 raised to 1. Text without a number leaves the old
    // value 5 in place.
    const struct {
        const char *typed;
        int16_t expected;
    } cases[] = {{"12", 8}, {"0", 1}, {"", 5}, {"x", 5}, {"3", 3}};
    Write("tevra.ini", "[Options]\nTabStep=5\n");
    PastNotice();
    for (const auto &c : cases) {
        // Restores the starting value before each case; otherwise the cases that expect 5 would
        // see what the case before them stored.
        Then([] { Options.TabStep = 5; });
        InOptions(Steps, [c](HWND dlg) {
            SetDlgItemText(dlg, IdTabStep, c.typed);
            UserClick(GetDlgItem(dlg, IDOK));
        });
        Then([c] { EXPECT_EQ(Options.TabStep, c.expected) << "typed '" << c.typed << "'"; });
    }
    ClickExit();
    Run();
}

TEST_F(AppWindowTest, SixteenBitFieldsAndTheBackupExtension)
{
    Write("tevra.ini", "[Options]\nAck=0\nBackupExt=BAK\n");
    PastNotice();
    Then([] {
        EXPECT_STREQ(Options.BackupExt, ".BAK");
        // A field with only an option runs over no file but still sets the option, here to a
        // negative value for the dialog to display.
        SetDlgItemText(MainDialog, IdFileField, "-ci:-1");
        UserClick(Item(IdBeautify));
    });
    InOptions(Steps, [](HWND dlg) {
        // The dialog shows 16-bit values unsigned: -1 appears as 65535, and OK turns it back into
        // -1.
        EXPECT_EQ(Text(dlg, IdCommentContIndent), "65535");
        EXPECT_EQ(Text(dlg, IdBackupExt), "bak") << "shown in lower case";
        // Opening the dialog already changes the stored extension to lower case, before OK is
        // pressed.
        EXPECT_STREQ(Options.BackupExt, ".bak");
        SetDlgItemText(dlg, IdIndentStep, "40000");
        // Only three letters are kept, in lower case, so "ORIG" ends up as ".ori" with the dot put
        // in front.
        SetDlgItemText(dlg, IdBackupExt, "ORIG");
        UserKey(VK_RETURN, 0);
    });
    Then([] {
        EXPECT_EQ(Options.CommentContIndent, -1);
        // 40000 does not fit a signed 16-bit value and wraps to -25536; the dialog accepts it
        // without complaint.
        EXPECT_EQ(Options.IndentStep, static_cast<int16_t>(40000 - 65536));
        EXPECT_STREQ(Options.BackupExt, ".ori");
    });
    InOptions(Steps, [](HWND dlg) {
        SetDlgItemText(dlg, IdBackupExt, "");
        UserFocus(GetDlgItem(dlg, IdBackupExt));
        // The dialog is left open here, so that the next step can read the typed text and then
        // close it with OK.
        UserType("ORI");
    });
    Then([] {
        HWND dlg = Top("TEVRA Options");
        EXPECT_EQ(Text(dlg, IdBackupExt), "ori") << "typed letters arrive in lower case";
        SetDlgItemText(dlg, IdBackupExt, "");
        UserClick(GetDlgItem(dlg, IDOK));
    });
    // An empty field leaves just the dot, not an empty string.
    Then([] { EXPECT_STREQ(Options.BackupExt, "."); });
    ClickExit();
    Run();
}

TEST_F(AppWindowTest, SaveWritesTheGroupAndTheNextStartClampsIt)
{
    Write("tevra.ini", "[Options]\nAck=0\nSearchDirMax=7\n");
    PastNotice();
    InOptions(Steps, [](HWND dlg) {
        EXPECT_EQ(IsDlgButtonChecked(dlg, IdAck), 0u);
        EXPECT_EQ(IsDlgButtonChecked(dlg, IdUseTabs), 1u);
        EXPECT_EQ(IsDlgButtonChecked(dlg, IdUseSpaces), 0u);
        EXPECT_EQ(IsDlgButtonChecked(dlg, IdBackup), 1u);
        SetDlgItemText(dlg, IdIndentStep, "0");
        SetDlgItemText(dlg, IdIndentCase, "2");
        // The two buttons exclude each other: choosing spaces clears tabs, so UseTabs becomes 0.
        UserClick(GetDlgItem(dlg, IdUseSpaces));
        UserClick(GetDlgItem(dlg, IdSave));
    });
    Then([] {
        // Save also takes the fields over into Options. The 0 stays as typed here and is corrected
        // only when the file is next read.
        EXPECT_EQ(Options.IndentStep, 0) << "the dialog sets no lower limit";
        EXPECT_EQ(Options.UseTabs, 0);
    });
    ClickExit();
    Run();
    EXPECT_EQ(IniValue("Options", "IndentStep"), "0");
    EXPECT_EQ(IniValue("Options", "IndentCase"), "2");
    EXPECT_EQ(IniValue("Options", "UseTabs"), "0");
    // The value is still the one written at the start of the test; Save leaves this key alone.
    EXPECT_EQ(IniValue("Options", "SearchDirMax"), "7") << "never written";

    // The next start reads the file with its limits.
    std::string ini = Read(Ini);
    TearDown();
    SetUp();
    Write("tevra.ini", ini);
    PastNotice();
    InOptions(Steps, [](HWND dlg) {
        // The lower limit is applied on reading, so the saved 0 comes back as 1, while the 2
        // within range is kept.
        EXPECT_EQ(Text(dlg, IdIndentStep), "1");
        EXPECT_EQ(Text(dlg, IdIndentCase), "2");
        EXPECT_EQ(IsDlgButtonChecked(dlg, IdUseSpaces), 1u);
        UserClick(GetDlgItem(dlg, IDCANCEL));
    });
    ClickExit();
    Run();
}

TEST_F(AppWindowTest, RestoreThenCancelAndEscape)
{
    Write("tevra.ini", "[Options]\nAck=0\nIndentStep=6\n");
    PastNotice();
    // Makes memory (3) differ from the file (6), so the dialog shows which of the two a value came
    // from.
    Then([] { Options.IndentStep = 3; });
    InOptions(Steps, [](HWND dlg) {
        EXPECT_EQ(Text(dlg, IdIndentStep), "3");
        UserClick(GetDlgItem(dlg, IdRestore));
        EXPECT_TRUE(IsWindow(dlg)) << "Restore keeps the dialog open";
        EXPECT_EQ(Text(dlg, IdIndentStep), "6");
        SetDlgItemText(dlg, IdIndentStep, "2");
        UserClick(GetDlgItem(dlg, IDCANCEL));
    });
    // Restore puts the file's 6 into Options at once. Cancel then drops only the typed 2 and does
    // not bring back the 3.
    Then([] { EXPECT_EQ(Options.IndentStep, 6) << "Cancel keeps what Restore read"; });
    InOptions(Steps, [](HWND dlg) {
        SetDlgItemText(dlg, IdIndentStep, "2");
        UserKey(VK_ESCAPE, 0);
    });
    Then([] { EXPECT_EQ(Options.IndentStep, 6) << "Escape is Cancel"; });
    InOptions(Steps, [](HWND dlg) {
        SetDlgItemText(dlg, IdIndentStep, "2");
        UserClose(dlg);
    });
    Then([] {
        EXPECT_EQ(Options.IndentStep, 6) << "the close box is Cancel";
        EXPECT_FALSE(Top("TEVRA Options"));
    });
    ClickExit();
    Run();
}

// ---------------------------------------------------------------------------
// About and help
// ---------------------------------------------------------------------------

TEST_F(AppWindowTest, AboutFromTheMenuClosesAtOnce)
{
    const std::function<void(HWND)> closers[] = {
        [](HWND box) { UserClick(GetDlgItem(box, IDOK)); },
        [](HWND) { UserKey(VK_RETURN, 0); },
        [](HWND) { UserKey(VK_ESCAPE, 0); },
    };
    PastNotice();
    for (const auto &close : closers) {
        Then([] { UserMenuCommand(MainWindow, IdAbout); });
        Then([close] {
            HWND box = Top("About TEVRA");
            ASSERT_TRUE(box);
            EXPECT_TRUE(IsWindowVisible(GetDlgItem(box, IDOK)));
            // From the menu the box runs no timer, so it stays until the user closes it, and input
            // is accepted straight away.
            EXPECT_EQ(SplashTimer, 0u);
            close(box);
        });
        Then([] { EXPECT_FALSE(Top("About TEVRA")); });
    }
    ClickExit();
    Run();
}

TEST_F(AppWindowTest, HelpOpensWhenPresentAndClosesAtExit)
{
    PastNotice();
    Then([] { UserMenuCommand(MainWindow, IdOverview); });
    Then([] {
        EXPECT_EQ(HelpViewerFile(), nullptr) << "no help file: nothing happens";
        EXPECT_EQ(HelpOpened, 0);
    });
    Then([this] {
        // The file is created while the program runs: the help is looked up at each request, so
        // the earlier failure does not stick.
        Write("tevra.hlp", "<html><body>help</body></html>");
        UserMenuCommand(MainWindow, IdOverview);
    });
    Then([this] {
        ASSERT_NE(HelpViewerFile(), nullptr);
        EXPECT_EQ(std::string(HelpViewerFile()), Dir + "/tevra.hlp");
    });
    ClickExit();
    Run();
    // Leaving the program closes the help viewer as well.
    EXPECT_EQ(HelpViewerFile(), nullptr);
}

// An installed package keeps the help document in ../share/doc/tevra, seen
// from the program's folder.
TEST_F(AppWindowTest, HelpOfAnInstalledPackageIsFoundInItsDocumentFolder)
{
    fs::create_directories(Dir + "/bin");
    fs::create_directories(Dir + "/share/doc/tevra");
    Write("share/doc/tevra/tevra.hlp", "<html><body>help</body></html>");
    // Replaces the path set by SetUp. There is no help file in bin, so the lookup has to go on to
    // the document folder.
    std::snprintf(ModulePath, sizeof ModulePath, "%s/bin/tvw", Dir.c_str());
    PastNotice();
    Then([] { UserMenuCommand(MainWindow, IdOverview); });
    Then([this] {
        ASSERT_NE(HelpViewerFile(), nullptr);
        // Both sides are made canonical because the path found may contain "..", which a plain
        // text comparison would reject.
        EXPECT_EQ(fs::canonical(HelpViewerFile()).string(),
                  fs::canonical(Dir + "/share/doc/tevra/tevra.hlp").string());
    });
    ClickExit();
    Run();
}

TEST_F(AppWindowTest, AltLetterOnTheMenuBarOpensOptions)
{
    PastNotice();
    Then([] { UserKey('O', KEY_ALT); });
    Then([] {
        HWND dlg = Top("TEVRA Options");
        ASSERT_TRUE(dlg);
        UserKey(VK_ESCAPE, 0);
    });
    ClickExit();
    Run();
}

// ---------------------------------------------------------------------------
// The outlets
// ---------------------------------------------------------------------------

TEST_F(AppWindowTest, PaneAppendsLinesAtTheEndAndGivesUpTheSelection)
{
    PastNotice();
    Then([] {
        AppendPaneText("file a.c not updated\n\n", MainDialog, IdPane);
        // Selects "file" at the start. If the next append wrote over the selection, these four
        // characters would be lost and the new text would land at the top.
        SendDlgItemMessage(MainDialog, IdPane, EM_SETSEL, 0, MAKESEL(0, 4));
        AppendPaneText("\n2 file(s) updated\n", MainDialog, IdPane);
        AppendPaneText("no end", MainDialog, IdPane);
        AppendPaneText("", MainDialog, IdPane);
        // The first text ends with two line ends and the second begins with one, hence three in a
        // row. The last piece has none and gets none added, and the empty append changes nothing.
        std::string expected = "file a.c not updated\r\n\r\n\r\n2 file(s) updated\r\nno end";
        EXPECT_EQ(Pane(), expected);
        LRESULT sel = SendDlgItemMessage(MainDialog, IdPane, EM_GETSEL, 0, 0);
        // The low 32 bits hold the start of the selection. It must equal the text length, 51,
        // meaning that the caret sits at the end with the old selection gone.
        EXPECT_EQ(static_cast<int32_t>(sel & 0xFFFFFFFF), static_cast<int32_t>(expected.size()));
        EXPECT_EQ(EditScrolledTo(Item(IdPane)), static_cast<int32_t>(expected.size()));
    });
    ClickExit();
    Run();
}

TEST_F(AppWindowTest, QuestionBoxThatCannotBeMadeIsNoConsent)
{
    // No templates registered and no owner: the box cannot be made.
    InstallWindowOutlets();
    // Run is not used here, so nothing has set up the dialogs. The result 1 stands for a refusal:
    // a question the user never saw must not lead to a file being overwritten.
    EXPECT_EQ(AskQuestion(MessageTableB[MessageWriteUpdates], "a.c"), 1);
}

TEST_F(AppWindowTest, ManyFilesStayInThePaneInOrder)
{
    Write("tevra.ini", "[Options]\nAck=0\n");
    // Counting from 1000 gives all names four digits, so alphabetical and numeric order agree;
    // with f2 and f10 they would not.
    for (int i = 0; i < 300; i++)
        Write("f" + std::to_string(1000 + i) + ".c", Clean);
    PastNotice();
    Then([] {
        SetDlgItemText(MainDialog, IdFileField, "*.c");
        UserClick(Item(IdBeautify));
    });
    Then([] {
        std::string expected;
        for (int i = 0; i < 300; i++)
            expected += "f" + std::to_string(1000 + i) + ".c\r\n";
        expected += "\r\n300 file(s) updated\r\n";
        EXPECT_EQ(Pane(), expected);
        // 300 names, the blank line, the summary and the empty line after the final line end make
        // 303.
        EXPECT_EQ(SendDlgItemMessage(MainDialog, IdPane, EM_GETLINECOUNT, 0, 0), 303);
    });
    ClickExit();
    Run();
}

} // namespace
