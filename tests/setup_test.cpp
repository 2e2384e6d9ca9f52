// Setup driven headless as a user drives it, in a scratch HOME and XDG
// folders: the dialog at start, the home directory's refresh, install,
// reinstall and uninstall with the files, the record, the profile and the
// menu group they leave, the Program Manager conversation on the test clock,
// and a setup killed in the middle of its copies.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "setup/setup.h"
#include "tests/support.h"

namespace fs = std::filesystem;

namespace {

// Drives setup's real WinMain in-process. RunSetup installs an idle hook that plays queued user
// steps one per turn and answers boxes, and a message spy that watches the DDE traffic to Program
// Manager. Both write to the file-level Boxes, Executes and Initiates, which the tests compare
// with their expectations after WinMain returns, together with the files left under a scratch
// root. That state and the window layer outlive a run, so a second run in one test needs Reset
// first, while the files on disk stay and become the next run's starting point.
struct Box {
    std::string caption, text;
    uint32_t at; // the layer's clock when it was seen
};

// Offsets from IdBoxFirstButton, and also the values AskQuestion returns. Yes being 0 lets the
// default answer press the first button of a message box as well as of a question.
enum { Yes = 0, No = 1, Cancel = 2 };

std::vector<Box> Boxes;             // every box setup showed, in order
std::vector<std::string> Executes;  // every command text posted to Program Manager
// Executes and Initiates live at file level because the message spy is a lambda without captures
// and can reach nothing in RunSetup's frame.
int Initiates;                      // initiates Program Manager received

// The modal box that is up, or 0.
HWND OpenBox(void)
{
    HWND found = 0;
    EnumWindows(
        [](HWND h, LPARAM out) -> BOOL {
            char caption[32];
            GetWindowText(h, caption, sizeof caption);
            // A box counts when it is visible, enabled and has one of the two captions, so one
            // disabled behind another modal window is passed over.
            if (IsWindowVisible(h) && IsWindowEnabled(h) &&
                (std::strcmp(caption, "Message Box") == 0 || std::strcmp(caption, "Question Box") == 0))
                *reinterpret_cast<HWND *>(out) = h;
            // Enumeration runs to the end even after a match, so with several matches the last one
            // enumerated is returned.
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

// Takes the dialog as a parameter because it reads message boxes as well as setup's own dialog.
std::string Text(HWND dialog, int id)
{
    char buf[SysPathMax];
    GetDlgItemText(dialog, id, buf, sizeof buf);
    return buf;
}

// Looks SetupState.Dialog up at each call, so it belongs inside a step, once WinMain has created
// the dialog, and not in code that builds the step list.
HWND Control(int id)
{
    return GetDlgItem(SetupState.Dialog, id);
}

// The user types into the Home Directory field and leaves it.
void TypeHome(const std::string &text)
{
    UserFocus(Control(IdHomeDirectory));
    SetWindowText(Control(IdHomeDirectory), text.c_str());
    // Moving the focus away is what makes setup expand the path and refresh the other fields;
    // setting the text alone is not leaving the field.
    UserFocus(Control(IdProgramGroup));
}

void TypeGroup(const std::string &text)
{
    // The focus moves before the text is set, so the home field is left first and a refresh made
    // on that focus change comes before the typed group. The focus then stays here, unlike in
    // TypeHome.
    UserFocus(Control(IdProgramGroup));
    SetWindowText(Control(IdProgramGroup), text.c_str());
}

void Click(int id)
{
    UserClick(Control(id));
}

// Every regular file under dir, relative to it, sorted.
std::vector<std::string> FilesUnder(const std::string &dir)
{
    std::vector<std::string> out;
    // A missing directory, or a plain file in its place, gives an empty list. The stopped-install
    // case where root/t is itself a file relies on this.
    if (!fs::is_directory(dir))
        return out;
    for (const auto &e : fs::recursive_directory_iterator(dir))
        if (e.is_regular_file())
            out.push_back(fs::relative(e.path(), dir).string());
    // Directory iteration has no defined order, so the list is sorted to compare equal to a
    // literal. Directories are left out: an empty one left behind does not show up here.
    std::sort(out.begin(), out.end());
    return out;
}

// The nanoseconds are not a whole number of microseconds, so a copy that cut them to 123456000
// would fail SameTime.
const struct timespec DistTime = {981173045, 123456789}; // 2001-02-03, with nanoseconds
// Differs from DistTime in both seconds and nanoseconds, so a copy that swapped or merged the two
// times would be noticed.
const struct timespec DistAccess = {981000000, 987654321};

// Gives each test its own root and points HOME, both XDG folders, the working directory and the
// module path into it, so a run of setup reads and writes there instead of in the real home.
class Setup : public ::testing::Test {
protected:
    // program is the path of tvw under the default home directory, ~/tevra; a test that installs
    // elsewhere builds its own target path.
    std::string root, home, dist, config, data, program;
    std::string tvwText = "#!/bin/sh\necho tvw\n";
    std::string hlpText = "<html><head><title>TEVRA</title></head><body>help</body></html>\n";
    std::string iniText = "[Installation]\nVersion=231\n";

    void SetUp() override
    {
        char dir[] = "/tmp/tevra-setup-XXXXXX";
        // mkdtemp writes the unique name into the array itself, which is why dir is a local array
        // and not a pointer to a literal.
        ASSERT_NE(mkdtemp(dir), nullptr);
        root = dir;
        home = root + "/home";
        dist = root + "/dist";
        config = root + "/config";
        data = root + "/data";
        // Only home and dist/bin are created. config and data stay absent, so a test can assert
        // that nothing was put there, or place a plain file at data to make Program Manager fail.
        fs::create_directories(home);
        fs::create_directories(dist + "/bin");
        setenv("HOME", home.c_str(), 1);
        setenv("XDG_CONFIG_HOME", config.c_str(), 1);
        setenv("XDG_DATA_HOME", data.c_str(), 1);
        // Relative names typed into the home field resolve against the working directory:
        // "new/dir/" must become root + "/new/dir".
        ASSERT_EQ(chdir(root.c_str()), 0);
        WriteDist("tvw", tvwText, 0755);
        WriteDist("tevra.hlp", hlpText, 0644);
        // The three files carry three different modes, so an install that gave them all one fixed
        // mode would fail.
        WriteDist("tevra.ini", iniText, 0640);
        program = home + "/tevra/tvw";
        // Setup takes its distribution files from bin beside its module, hence dist/bin. No file
        // named setup is needed there; the path alone is used.
        SetSetupModulePath((dist + "/setup").c_str());
        WinStartup(BackendHeadless);
        WinReset();
        // With the test clock a run's ticks start at 0 and move only under the layer's control, so
        // the tests can compare times exactly, such as 0 for a run that ended at once.
        UseTestClock(TRUE);
        Boxes.clear();
        Executes.clear();
        Initiates = 0;
    }
    void TearDown() override
    {
        // The hooks go before WinReset. A test may leave behind an idle hook that captured its
        // locals by reference, and those are gone by now.
        SetIdleHook(nullptr);
        SetMessageSpy(nullptr);
        WinReset();
        SetSetupModulePath(nullptr);
        CopyFileProgressHook = nullptr;
        fs::permissions(root, fs::perms::all, fs::perm_options::add);
        fs::remove_all(root);
    }

    // A fresh layer for the next run of setup in the same test.
    void Reset()
    {
        // Clears the layer and the recordings but leaves the disk, the environment and the module
        // path alone, so the next run finds the previous installation, its record and its menus.
        WinReset();
        UseTestClock(TRUE);
        Boxes.clear();
        Executes.clear();
        Initiates = 0;
    }

    void WriteDist(const std::string &name, const std::string &text, mode_t mode)
    {
        std::string path = dist + "/bin/" + name;
        WriteFile(path, text);
        // chmod is not subject to the umask, so the file gets exactly this mode whatever WriteFile
        // created it with.
        chmod(path.c_str(), mode);
        struct timespec times[2] = {DistAccess, DistTime};
        // Times come last because writing the text would set the modification time again.
        utimensat(AT_FDCWD, path.c_str(), times, 0);
    }

    // Runs setup to its end: steps run one per idle turn of whichever loop
    // is waiting; every box is answered with answer(box) as it comes up.
    // Returns what WinMain returned.
    int RunSetup(std::vector<std::function<void()>> steps,
                 std::function<int(const Box &)> answer = [](const Box &) { return Yes; })
    {
        size_t next = 0;
        HWND lastBox = 0;
        SetMessageSpy([](HWND h, UINT msg, WPARAM, LPARAM lParam) {
            // When there is no Program Manager window, ProgramManagerWindow() gives 0 and a
            // message with a 0 handle would match it; the second test drops those.
            if (h != ProgramManagerWindow() || !h)
                return;
            if (msg == WM_DDE_INITIATE)
                Initiates++;
            if (msg == WM_DDE_EXECUTE) {
                // The high word of an execute message's lParam is the global memory handle of the
                // command text. The text is copied while the block is locked, since the pointer
                // must not be used after GlobalUnlock.
                HGLOBAL block = HIWORD(lParam);
                const char *text = static_cast<const char *>(GlobalLock(block));
                Executes.push_back(text ? text : "");
                GlobalUnlock(block);
            }
        });
        // Captures steps, next, lastBox and answer by reference, so it must be removed before
        // RunSetup returns.
        SetIdleHook([&]() -> BOOL {
            // Boxes go before steps: while one is up no queued step runs, so a step that follows
            // Click(IdInstall) sees the dialog after the question has been answered.
            if (HWND box = OpenBox()) {
                // A clicked box can still be up at the next idle turn. Remembering its handle
                // keeps it from being recorded and clicked twice.
                if (box == lastBox)
                    return FALSE; // answered, not yet gone: nothing more to do
                lastBox = box;
                // Recorded before the click, so the time and text are those of the box as it
                // appeared.
                Box b{"", Text(box, IdBoxText), GetTickCount()};
                char caption[32];
                GetWindowText(box, caption, sizeof caption);
                b.caption = caption;
                Boxes.push_back(b);
                UserClick(GetDlgItem(box, IdBoxFirstButton + answer(b)));
                return TRUE;
            }
            // With the steps used up the hook reports that it has no more input, which leaves the
            // layer to get on with pending timers. This is how the twenty-second wait runs out
            // without a step for its last millisecond.
            if (next >= steps.size())
                return FALSE;
            // next is advanced before the step is called. A step may open a box whose own loop
            // reenters this hook, and that must go on with the following step instead of repeating
            // this one.
            steps[next++]();
            return TRUE;
        });
        int rc = WinMain(1, 0, "", SW_SHOWNORMAL);
        SetIdleHook(nullptr);
        SetMessageSpy(nullptr);
        return rc;
    }

    // The default "<absent>" tells a missing key from an empty value: a stopped install leaves
    // HomeDir absent, an uninstall leaves it present and empty.
    std::string Profile(const char *key, const char *def = "<absent>")
    {
        char value[SysPathMax];
        GetProfileString("TEVRA", key, def, value, sizeof value);
        return value;
    }

    std::vector<std::string> MenuFiles() { return FilesUnder(root + "/data"); }
    std::vector<std::string> MergedMenus() { return FilesUnder(config + "/menus"); }

    // Writes a record in the form setup itself leaves. The version is the number times a hundred,
    // so 220 is shown as V2.20. An empty group is still a recorded group, and the dialog then
    // shows an empty field instead of the default TEVRA.
    void WriteRecord(const std::string &dir, int version, const std::string &group)
    {
        fs::create_directories(dir);
        WriteFile(dir + "/tevra.rec", "[Installation]\nVersion=" + std::to_string(version) +
                                          "\nProgramGroup=" + group + "\n");
    }

    // Creating the group and adding its item travel in one command string, so an install under an
    // unchanged group adds a single entry to Executes.
    std::string CreateText(const std::string &group, const std::string &path)
    {
        return "[CreateGroup(\"" + group + "\")][AddItem(\"" + path +
               "\",\"TEVRA C/C++ Source Beautifier\")]";
    }
};

bool SameTime(const struct timespec &a, const struct timespec &b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

TEST_F(Setup, FirstStartShowsTheNewInstallationAndTheKeyboardDoesNothingButExit)
{
    RECT client{}, dialog{}, grown{}, shrunk{};
    int rc = RunSetup({
        [&] {
            HWND d = SetupState.Dialog;
            EXPECT_EQ(Text(d, IdBanner), "Setup utility\r\nfor TEVRA V2.31\r\nC/C++ Source Code "
                                         "Beautifier\r\nFree software from the TEVRA developers\r\n");
            EXPECT_EQ(Text(d, IdHomeDirectory), home + "/tevra");
            EXPECT_EQ(Text(d, IdProgramGroup), "TEVRA");
            EXPECT_EQ(Text(d, IdInfoPane), "SETUP will create a new installation of TEVRA V2.31\r\n");
            EXPECT_TRUE(IsWindowEnabled(Control(IdInstall)));
            EXPECT_FALSE(IsWindowEnabled(Control(IdUninstall)));
            EXPECT_EQ(GetFocus(), Control(IdHomeDirectory));
            char title[64];
            GetWindowText(SetupState.MainWindow, title, sizeof title);
            EXPECT_STREQ(title, "Setup for TEVRA");
            char cls[16];
            GetClassName(SetupState.MainWindow, cls, sizeof cls);
            EXPECT_STREQ(cls, "TVSETUP");
            WNDCLASS info{};
            // ASSERT inside a step returns from that lambda only; the remaining steps still run
            // and setup still reaches Exit.
            ASSERT_TRUE(GetClassInfo(0, "TVSETUP", &info));
            EXPECT_NE(info.hIcon, 0);
            EXPECT_EQ(info.hIcon, LoadIcon(0, MAKEINTRESOURCE(316)));
            GetClientRect(SetupState.MainWindow, &client);
            GetWindowRect(SetupState.Dialog, &dialog);
        },
        [&] { UserKey(VK_RETURN, 0); },
        [&] { UserKey(VK_ESCAPE, 0); },
        [&] {
            EXPECT_TRUE(IsWindow(SetupState.MainWindow)); // Enter and Esc did nothing
            UserResize(SetupState.MainWindow, client.right + 200, client.bottom + 100);
            GetClientRect(SetupState.MainWindow, &grown);
            UserResize(SetupState.MainWindow, client.right - 50, client.bottom - 40);
            GetClientRect(SetupState.MainWindow, &shrunk);
        },
        [&] { Click(IdExit); },
    });
    EXPECT_EQ(rc, 0);
    // The run must have ended through the Exit button and not because the layer ran out of things
    // to wait for.
    EXPECT_FALSE(LayerStalled());
    EXPECT_TRUE(Boxes.empty());
    // The client area is the dialog's; it snaps back when enlarged and may
    // be made smaller.
    EXPECT_EQ(client.right, dialog.right - dialog.left);
    // GetWindowRect gives screen coordinates while a client rectangle starts at 0, so the dialog's
    // size has to be taken as a difference before comparing.
    EXPECT_EQ(client.bottom, dialog.bottom - dialog.top);
    EXPECT_EQ(grown.right, client.right);
    EXPECT_EQ(grown.bottom, client.bottom);
    EXPECT_EQ(shrunk.right, client.right - 50);
    EXPECT_EQ(shrunk.bottom, client.bottom - 40);
    // Merely starting and leaving setup must write nothing to the home directory.
    EXPECT_TRUE(FilesUnder(home).empty());
}

// Calls NormalizeHomeDirectory directly, without WinMain. HomeDirectory loses its trailing slashes
// and HomeDirectoryPart ends in exactly one, ready for a file name: "/a//" gives "/a" and "/a/".
// The root stays "/" in both, and empty text stays empty in both, since adding a slash would turn
// it into the root. A relative path is not expanded at this stage.
TEST_F(Setup, HomeDirectoryIsNormalised)
{
    struct Case {
        const char *text, *directory, *part;
    } cases[] = {
        {"/Tools/Tevra/", "/Tools/Tevra", "/Tools/Tevra/"},
        {"/Tools/Tevra", "/Tools/Tevra", "/Tools/Tevra/"},
        {"/", "/", "/"},
        {"//", "/", "/"},
        {"/tevra.1", "/tevra.1", "/tevra.1/"},
        {"/a//", "/a", "/a/"},
        {"rel/x", "rel/x", "rel/x/"},
        {"", "", ""},
    };
    for (const Case &c : cases) {
        std::snprintf(SetupState.HomeText, sizeof SetupState.HomeText, "%s", c.text);
        NormalizeHomeDirectory();
        EXPECT_STREQ(SetupState.HomeDirectory, c.directory) << c.text;
        EXPECT_STREQ(SetupState.HomeDirectoryPart, c.part) << c.text;
    }
}

TEST_F(Setup, LeavingTheHomeFieldExpandsItAndRefreshes)
{
    fs::create_directories(root + "/real/sub");
    fs::create_directory_symlink(root + "/real", root + "/link");
    WriteRecord(root + "/real/sub", 231, "Tools");
    std::vector<std::pair<std::string, std::string>> seen;
    // Reads both fields in a turn of its own, after the step that left the home field, so the
    // entries in seen show the state after the refresh.
    auto look = [&] { seen.push_back({Text(SetupState.Dialog, IdHomeDirectory),
                                      Text(SetupState.Dialog, IdProgramGroup)}); };
    RunSetup({
        [&] { TypeHome("new/dir/"); },
        look,
        [&] { TypeHome("~/Tevra"); },
        look,
        [&] { TypeHome(root + "/link/sub/../sub/"); },
        [&] {
            look();
            EXPECT_EQ(Text(SetupState.Dialog, IdInfoPane), "SETUP found an installation of TEVRA V2.31\r\n");
            EXPECT_TRUE(IsWindowEnabled(Control(IdUninstall)));
        },
        // A group typed before leaving the home field gives way to the
        // refresh; one typed last is what Install takes.
        [&] { TypeGroup("Mine"); },
        [&] { TypeHome(root + "/fresh"); },
        look,
        [&] { TypeGroup("Last"); },
        [&] { EXPECT_EQ(Text(SetupState.Dialog, IdProgramGroup), "Last"); },
        [&] { Click(IdExit); },
    });
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0].first, root + "/new/dir");
    EXPECT_EQ(seen[1].first, home + "/Tevra");
    // The link is resolved, the ".." is folded and the trailing slash dropped; the record found in
    // the real directory then supplies the group Tools.
    EXPECT_EQ(seen[2].first, root + "/real/sub");
    EXPECT_EQ(seen[2].second, "Tools");
    EXPECT_EQ(seen[3].first, root + "/fresh");
    // The group typed as "Mine" is gone: /fresh holds no record, so the refresh put the default
    // back.
    EXPECT_EQ(seen[3].second, "TEVRA");
}

TEST_F(Setup, FreshInstallIntoNewLevelsAsksOnceAndInstallsEverything)
{
    std::string target = root + "/a/b/c";
    uint32_t startTick = 0;
    int rc = RunSetup({
        [&] { TypeHome(target); },
        [&] {
            startTick = GetTickCount();
            Click(IdInstall);
        },
    });
    EXPECT_EQ(rc, 0);
    // Three levels, a, b and c, are missing, yet there is one question for the whole path; the
    // second box is the closing message.
    ASSERT_EQ(Boxes.size(), 2u);
    EXPECT_EQ(Boxes[0].caption, "Question Box");
    EXPECT_EQ(Boxes[0].text, "the directory " + target + " does not exist; create?");
    EXPECT_EQ(Boxes[1].caption, "Message Box");
    EXPECT_EQ(Boxes[1].text, "\r\nTEVRA has been installed");
    EXPECT_EQ(Boxes[1].at, startTick); // on the acknowledgement, not the time-out
    EXPECT_TRUE(SetupState.Finished);
    EXPECT_FALSE(LayerStalled());

    // The files: bytes, mode, times to the nanosecond.
    struct Want {
        const char *name;
        std::string text;
        mode_t mode;
    } want[] = {{"tvw", tvwText, 0755}, {"tevra.hlp", hlpText, 0644}, {"tevra.ini", iniText, 0640}};
    for (const Want &w : want) {
        std::string path = target + "/" + w.name;
        struct stat st; // before reading it moves the access time
        ASSERT_EQ(stat(path.c_str(), &st), 0) << w.name;
        EXPECT_EQ(ReadFile(path), w.text) << w.name;
        EXPECT_EQ(st.st_mode & 07777, w.mode) << w.name;
        EXPECT_TRUE(SameTime(st.st_mtim, DistTime)) << w.name;
        // Setup reads the settings file after its copy, which may move its
        // access time.
        if (std::strcmp(w.name, "tevra.ini") != 0) {
            EXPECT_TRUE(SameTime(st.st_atim, DistAccess)) << w.name;
        }
    }
    // The complete list also shows that no temporary file of the copies stays behind.
    EXPECT_EQ(FilesUnder(target), (std::vector<std::string>{"tevra.hlp", "tevra.ini", "tevra.rec", "tvw"}));
    EXPECT_EQ(ReadFile(target + "/tevra.rec"), "[Installation]\nVersion=231\nProgramGroup=TEVRA\n");
    EXPECT_EQ(Profile("HomeDir"), target);
    EXPECT_EQ(Executes, (std::vector<std::string>{CreateText("TEVRA", target + "/tvw")}));
    EXPECT_EQ(Initiates, 1);
    EXPECT_EQ(MergedMenus(), (std::vector<std::string>{"applications-merged/tevra-TEVRA.menu"}));
    // The file name is built from the group and the item title with special characters
    // percent-encoded: a space becomes %20, "/" becomes %2F and "+" becomes %2B, so "C/C++" reads
    // C%2FC%2B%2B. An unencoded slash could not be part of a file name.
    std::string entry = ReadFile(data + "/applications/tevra-TEVRA-TEVRA%20C%2FC%2B%2B%20Source%20Beautifier.desktop");
    EXPECT_NE(entry.find("Name=TEVRA C/C++ Source Beautifier\n"), std::string::npos) << entry;
    EXPECT_NE(entry.find(target + "/tvw"), std::string::npos) << entry;
}

TEST_F(Setup, StoppedInstallsTellWhyAndLeaveTheDialogOpen)
{
    struct Case {
        const char *name;
        std::function<void()> prepare;
        std::string home;             // typed into the field
        std::string message;          // the one message box
        std::vector<std::string> left; // files under root/t afterwards
    };
    std::string t = root + "/t";
    // The files left show the copy order: with tevra.hlp missing from the distribution tvw is
    // already in place, and tevra.ini and the record are not. The percent-sign case checks that a
    // typed name is shown literally and not taken as a format.
    Case cases[] = {
        {"a level is a file", [&] { WriteFile(t, "x"); }, t + "/b/c",
         "error while creating file: " + t, {}},
        {"home is a file", [&] { WriteFile(t, "x"); }, t, "invalid directory name: " + t + "\r\n", {}},
        {"percent sign shown as spelled", [&] { fs::create_directories(t); WriteFile(t + "/100%", "x"); },
         t + "/100%", "invalid directory name: " + t + "/100%\r\n", {"100%"}},
        {"missing distribution file", [&] { fs::remove(dist + "/bin/tevra.hlp"); fs::create_directories(t); },
         t, "access error on file: " + dist + "/bin/tevra.hlp", {"tvw"}},
        {"read-only destination",
         [&] { fs::create_directories(t); WriteFile(t + "/tevra.hlp", "old"); chmod((t + "/tevra.hlp").c_str(), 0444); },
         t, "error while creating file: " + t + "/tevra.hlp", {"tevra.hlp", "tvw"}},
        {"group with a quote", [&] { fs::create_directories(t); }, t, "invalid group name: a\"b\r\n", {}},
        {"group with a bracket", [&] { fs::create_directories(t); }, t, "invalid group name: a]b\r\n", {}},
    };
    for (Case &c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(t);
        Reset();
        // An earlier case deletes tevra.hlp from the distribution, so it is written anew for each
        // case, before prepare may remove it again.
        WriteDist("tevra.hlp", hlpText, 0644);
        c.prepare();
        bool open = false;
        // The case name selects the group: a name starting with "group" and containing "quote"
        // types a"b, another one starting with "group" types a]b. Renaming a case can therefore
        // change what it does.
        std::string group = std::string(c.name).rfind("group", 0) == 0
                                ? (std::strstr(c.name, "quote") ? "a\"b" : "a]b")
                                : "TEVRA";
        RunSetup({
            [&] { TypeHome(c.home); },
            [&] { TypeGroup(group); },
            [&] { Click(IdInstall); },
            [&] { open = IsWindow(SetupState.Dialog) && IsWindowEnabled(Control(IdInstall)); },
            [&] { Click(IdExit); },
        });
        EXPECT_TRUE(open);
        EXPECT_FALSE(SetupState.Finished);
        std::vector<std::string> texts;
        for (const Box &b : Boxes)
            texts.push_back(b.text);
        std::vector<std::string> wantTexts{c.message};
        // Only the case with /b/c below a plain file has a missing directory, so it alone gets the
        // question before its error.
        if (c.home.find("/b/c") != std::string::npos)
            wantTexts.insert(wantTexts.begin(), "the directory " + c.home + " does not exist; create?");
        EXPECT_EQ(texts, wantTexts);
        EXPECT_EQ(FilesUnder(t), c.left);
        // The profile entry, the Program Manager command and the menus come after the checks and
        // copies, so a stopped install must have left none of them.
        EXPECT_EQ(Profile("HomeDir"), "<absent>");
        EXPECT_TRUE(Executes.empty());
        EXPECT_TRUE(MenuFiles().empty());
        // Two files left singles out the read-only case. A rename needs no write permission on the
        // file it replaces, so the refusal has to come from setup's own check of the destination.
        if (c.left.size() == 2) {
            EXPECT_EQ(ReadFile(t + "/tevra.hlp"), "old"); // the read-only file kept its bytes
        }
    }
}

TEST_F(Setup, NoOrCancelToTheQuestionChangesNothingAndYesThenInstalls)
{
    std::string target = root + "/x/y";
    int answers = 0;
    RunSetup(
        {
            [&] { TypeHome(target); },
            [&] { Click(IdInstall); },
            [&] { EXPECT_FALSE(fs::exists(root + "/x")); },
            [&] { Click(IdInstall); },
            [&] { EXPECT_FALSE(fs::exists(root + "/x")); },
            [&] { Click(IdInstall); },
        },
        [&](const Box &b) {
            // Message boxes are answered without being counted, so answers numbers the questions
            // alone: the first gets No, the second Cancel, the third Yes.
            if (b.caption != "Question Box")
                return Yes;
            answers++;
            return answers == 1 ? No : answers == 2 ? Cancel : Yes;
        });
    ASSERT_EQ(Boxes.size(), 4u); // three questions, then the closing message only
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(Boxes[i].caption, "Question Box");
    EXPECT_EQ(Boxes[3].text, "\r\nTEVRA has been installed");
    EXPECT_EQ(ReadFile(target + "/tvw"), tvwText);
}

TEST_F(Setup, EmptyGroupOrNoProgramManagerEndsAtOnce)
{
    for (int variant = 0; variant < 2; variant++) {
        SCOPED_TRACE(variant == 0 ? "empty group" : "Program Manager off");
        Reset();
        // Removing the directory makes both variants ask the create question, which is why two
        // boxes are expected each time.
        fs::remove_all(home + "/tevra");
        if (variant == 1)
            SetProgramManagerMode(ProgramManagerOff);
        RunSetup({
            [&] { if (variant == 0) TypeGroup(""); },
            [&] { Click(IdInstall); },
        });
        ASSERT_EQ(Boxes.size(), 2u);
        EXPECT_EQ(Boxes[1].text, "\r\nTEVRA has been installed");
        EXPECT_EQ(Boxes[1].at, 0u); // at once: the clock never moved
        EXPECT_TRUE(SetupState.Finished);
        EXPECT_EQ(Initiates, 0);
        EXPECT_TRUE(Executes.empty());
        EXPECT_TRUE(MenuFiles().empty());
        // The record is written in both variants. With Program Manager off it still names TEVRA,
        // although no group was created.
        EXPECT_EQ(ReadFile(home + "/tevra/tevra.rec"),
                  std::string("[Installation]\nVersion=231\nProgramGroup=") +
                      (variant == 0 ? "" : "TEVRA") + "\n");
        EXPECT_EQ(Profile("HomeDir"), home + "/tevra");
    }
}

TEST_F(Setup, HeldAcknowledgementEndsTheRunAfterTwentySeconds)
{
    // The directory exists already, so no question comes up and the first box can only be the
    // closing message.
    fs::create_directories(home + "/tevra");
    SetProgramManagerMode(ProgramManagerHoldAcks);
    bool beforeTimeout = true;
    uint32_t clicked = 0;
    int secondQuestions = 0;
    RunSetup({
        [&] {
            clicked = GetTickCount();
            Click(IdInstall);
        },
        [&] { AdvanceClock(19999); },
        [&] {
            beforeTimeout = Boxes.empty() && IsWindow(SetupState.MainWindow);
            // While the command is outstanding Install is refused.
            size_t before = Executes.size();
            Click(IdInstall);
            secondQuestions = static_cast<int>(Executes.size() - before);
        },
    });
    EXPECT_TRUE(beforeTimeout);
    EXPECT_EQ(secondQuestions, 0);
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_EQ(Boxes[0].text, "\r\nTEVRA has been installed");
    EXPECT_EQ(Boxes[0].at - clicked, 20000u);
    EXPECT_EQ(Executes.size(), 1u);
    EXPECT_EQ(Initiates, 1);
}

TEST_F(Setup, NegativeAcknowledgementEndsTheRunNormally)
{
    // Program Manager cannot write its menu: it refuses the command.
    WriteFile(data, "not a folder");
    RunSetup({[&] { Click(IdInstall); }});
    ASSERT_EQ(Boxes.size(), 2u); // the question for ~/tevra, then the end
    EXPECT_EQ(Boxes[1].text, "\r\nTEVRA has been installed");
    // The clock has not moved, so the refusal itself ended the wait and not the twenty-second
    // limit. The command is not sent again, and the record is written all the same.
    EXPECT_EQ(Boxes[1].at, 0u);
    EXPECT_EQ(Executes.size(), 1u);
    EXPECT_EQ(ReadFile(home + "/tevra/tevra.rec"), "[Installation]\nVersion=231\nProgramGroup=TEVRA\n");
}

TEST_F(Setup, ReinstallOver220KeepsTheUserSettingsAndUpdatesTheVersion)
{
    std::string target = home + "/tevra";
    WriteRecord(target, 220, "Tools");
    // Of these settings only the Version value may change. The comment line, the order of sections
    // and the user's values have to come back byte for byte, so the distribution's own tevra.ini
    // must not replace the file.
    std::string userIni = "; mine\n[Options]\nIndentStep=2\nAck=0\n[Installation]\nVersion=220\n[Window]\nLeft=5\n";
    WriteFile(target + "/tevra.ini", userIni);
    WriteFile(target + "/tvw", "old program");
    WriteFile(target + "/notes.bak", "kept");
    std::string pane, group;
    bool uninstall = false;
    RunSetup({
        [&] {
            pane = Text(SetupState.Dialog, IdInfoPane);
            group = Text(SetupState.Dialog, IdProgramGroup);
            uninstall = IsWindowEnabled(Control(IdUninstall));
        },
        [&] { Click(IdInstall); },
    });
    EXPECT_EQ(pane, "SETUP found an installation of TEVRA V2.20\r\n\r\nSETUP will replace V2.20 by V2.31\r\n");
    EXPECT_EQ(group, "Tools");
    EXPECT_TRUE(uninstall);
    ASSERT_EQ(Boxes.size(), 1u); // the directory exists: no question
    EXPECT_EQ(Boxes[0].text, "\r\nTEVRA has been installed");
    EXPECT_EQ(ReadFile(target + "/tevra.ini"),
              "; mine\n[Options]\nIndentStep=2\nAck=0\n[Installation]\nVersion=231\n[Window]\nLeft=5\n");
    EXPECT_EQ(ReadFile(target + "/tvw"), tvwText);
    EXPECT_EQ(ReadFile(target + "/notes.bak"), "kept");
    EXPECT_EQ(ReadFile(target + "/tevra.rec"), "[Installation]\nVersion=231\nProgramGroup=Tools\n");
    // The recorded group and the installed one are both Tools, so no DeleteGroup follows; it would
    // remove the group just created.
    EXPECT_EQ(Executes, (std::vector<std::string>{CreateText("Tools", target + "/tvw")}));
    EXPECT_EQ(MergedMenus(), (std::vector<std::string>{"applications-merged/tevra-Tools.menu"}));
}

TEST_F(Setup, BoxesEndOnlyByTheirButtons)
{
    // WinMain does not run here, so the dialog templates are registered by hand and SetupState,
    // which may still hold an earlier run's values, is cleared.
    ASSERT_EQ(RegisterSetupTemplates(), 0);
    SetupState = SetupStateRecord();
    std::vector<bool> open;
    std::string text;
    size_t step = 0;
    // Each later step first notes whether the box survived the one before: the first true is for
    // Esc, the second for the close request. Enter then ends it through the default button.
    std::vector<std::function<void(HWND)>> steps = {
        [&](HWND) { UserKey(VK_ESCAPE, 0); },
        [&](HWND box) { open.push_back(IsWindow(box)); UserClose(box); },
        [&](HWND box) {
            open.push_back(IsWindow(box));
            text = Text(box, IdBoxText);
            UserKey(VK_RETURN, 0); // the default button
        },
    };
    SetIdleHook([&]() -> BOOL {
        HWND box = OpenBox();
        if (!box || step >= steps.size())
            return FALSE;
        steps[step++](box);
        return TRUE;
    });
    // The line break is widened to carriage return and line feed for the text control, and the
    // percent sign must come through unchanged.
    EXPECT_EQ(ShowMessageBox("one\ntwo 100%"), 0);
    EXPECT_EQ(open, (std::vector<bool>{true, true}));
    EXPECT_EQ(text, "one\r\ntwo 100%");
    // Rewinding step lets the hook still installed replay the same three actions on the question
    // box.
    step = 0;
    open.clear();
    EXPECT_EQ(AskQuestion(1, "go?"), Yes);
    EXPECT_EQ(open, (std::vector<bool>{true, true}));
    for (int button : {No, Cancel}) {
        SetIdleHook([&]() -> BOOL {
            HWND box = OpenBox();
            return box && UserClick(GetDlgItem(box, IdBoxFirstButton + button));
        });
        EXPECT_EQ(AskQuestion(1, "go?"), button);
    }
}

TEST_F(Setup, LongGroupNamesAreCutWithoutSplittingACharacter)
{
    fs::create_directories(home + "/tevra");
    // 32 ASCII bytes and a three-byte character: the character does not fit.
    std::string group(32, 'g');
    RunSetup({[&] { TypeGroup(group + "\xE2\x82\xAC"); }, [&] { Click(IdInstall); }});
    EXPECT_EQ(ReadFile(home + "/tevra/tevra.rec"),
              "[Installation]\nVersion=231\nProgramGroup=" + group + "\n");
    EXPECT_EQ(Executes, (std::vector<std::string>{CreateText(group, home + "/tevra/tvw")}));
    // Blanks around a name go: the record, the command and a later
    // uninstall name the same group.
    Reset();
    RunSetup({[&] { TypeGroup("  My Tools "); }, [&] { Click(IdInstall); }});
    EXPECT_EQ(ReadFile(home + "/tevra/tevra.rec"), "[Installation]\nVersion=231\nProgramGroup=My Tools\n");
    // The first run recorded the long name, so installing under another group also deletes that
    // one, and it must be named exactly as it was created.
    EXPECT_EQ(Executes, (std::vector<std::string>{CreateText("My Tools", home + "/tevra/tvw"),
                                                  "[DeleteGroup(\"" + group + "\")]"}));
}

TEST_F(Setup, FoundInstallationOfTheSameVersionShowsOneLine)
{
    WriteRecord(home + "/tevra", 231, "");
    std::string pane, group;
    RunSetup({
        [&] {
            pane = Text(SetupState.Dialog, IdInfoPane);
            group = Text(SetupState.Dialog, IdProgramGroup);
        },
        [&] { Click(IdExit); },
    });
    EXPECT_EQ(pane, "SETUP found an installation of TEVRA V2.31\r\n");
    EXPECT_EQ(group, "");
}

TEST_F(Setup, ReinstallUnderAnotherGroupReplacesTheRecordedGroup)
{
    std::string target = home + "/tevra";
    RunSetup({[&] { TypeGroup("Old"); }, [&] { Click(IdInstall); }});
    ASSERT_EQ(MergedMenus(), (std::vector<std::string>{"applications-merged/tevra-Old.menu"}));
    Reset();
    RunSetup({[&] { TypeGroup("New"); }, [&] { Click(IdInstall); }});
    // The new group is created before the old one is deleted, and the two commands together still
    // lead to a single closing message.
    EXPECT_EQ(Executes, (std::vector<std::string>{CreateText("New", target + "/tvw"),
                                                  "[DeleteGroup(\"Old\")]"}));
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_EQ(Boxes[0].text, "\r\nTEVRA has been installed");
    EXPECT_EQ(MergedMenus(), (std::vector<std::string>{"applications-merged/tevra-New.menu"}));
    EXPECT_EQ(ReadFile(target + "/tevra.rec"), "[Installation]\nVersion=231\nProgramGroup=New\n");
    // Emptied, the field deletes the recorded group and records none.
    Reset();
    RunSetup({[&] { TypeGroup(""); }, [&] { Click(IdInstall); }});
    EXPECT_EQ(Executes, (std::vector<std::string>{"[DeleteGroup(\"New\")]"}));
    EXPECT_TRUE(MergedMenus().empty());
    EXPECT_EQ(ReadFile(target + "/tevra.rec"), "[Installation]\nVersion=231\nProgramGroup=\n");
}

TEST_F(Setup, UninstallRemovesFilesRecordProfileEntryAndTheRecordedGroup)
{
    std::string target = home + "/tevra";
    for (int variant = 0; variant < 3; variant++) {
        const char *names[] = {"installed files", "files deleted by hand", "read-only program"};
        SCOPED_TRACE(names[variant]);
        Reset();
        fs::remove_all(target);
        RunSetup({[&] { TypeGroup("Tools"); }, [&] { Click(IdInstall); }});
        ASSERT_FALSE(MenuFiles().empty());
        WriteFile(target + "/main.c.bak", "user's");
        // Files already gone must not stop the uninstall or cause a message.
        if (variant == 1)
            for (const char *n : {"tvw", "tevra.hlp", "tevra.ini"})
                fs::remove(target + "/" + n);
        if (variant == 2) {
            // A read-only tvw is left in place by the uninstall, while the record goes even when
            // it is read-only.
            chmod((target + "/tvw").c_str(), 0555);
            chmod((target + "/tevra.rec").c_str(), 0444);
        }
        Reset();
        // A different group is typed on purpose: the one deleted has to be the group in the
        // record, Tools, and not what the field says.
        RunSetup({[&] { TypeGroup("Other"); }, [&] { Click(IdUninstall); }});
        ASSERT_EQ(Boxes.size(), 1u);
        EXPECT_EQ(Boxes[0].text, "\r\nTEVRA has been uninstalled");
        EXPECT_EQ(Executes, (std::vector<std::string>{"[DeleteGroup(\"Tools\")]"}));
        EXPECT_TRUE(MenuFiles().empty());
        EXPECT_TRUE(MergedMenus().empty());
        EXPECT_EQ(Profile("HomeDir"), ""); // present and empty
        std::vector<std::string> left{"main.c.bak"};
        if (variant == 2)
            left.push_back("tvw");
        EXPECT_EQ(FilesUnder(target), left);
        // The next start proposes the default and offers no uninstall.
        Reset();
        RunSetup({[&] {
                      // The profile entry is empty now, so the default ~/tevra is proposed again;
                      // with the record gone no installation is found there, although the
                      // directory still holds files.
                      EXPECT_EQ(Text(SetupState.Dialog, IdHomeDirectory), target);
                      EXPECT_FALSE(IsWindowEnabled(Control(IdUninstall)));
                  },
                  [&] { Click(IdExit); }});
    }
}

TEST_F(Setup, UninstallWithoutARecordedGroupEndsAtOnce)
{
    WriteRecord(home + "/tevra", 231, "");
    RunSetup({[&] { Click(IdUninstall); }});
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_EQ(Boxes[0].text, "\r\nTEVRA has been uninstalled");
    EXPECT_EQ(Initiates, 0);
    EXPECT_FALSE(fs::exists(home + "/tevra/tevra.rec"));
}

// A second server that answers every initiate for PROGMAN.
std::vector<UINT> SecondServerSaw;
LRESULT SecondServer(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_DDE_INITIATE) {
        // An initiate is acknowledged with SendMessage to the window in wParam, with the
        // application and topic atoms in lParam. To setup this looks like a second Program Manager
        // answering the same initiate.
        SendMessage(static_cast<HWND>(wParam), WM_DDE_ACK, hwnd,
                    MAKELPARAM(GlobalAddAtom("PROGMAN"), GlobalAddAtom("PROGMAN")));
        return 0;
    }
    if (msg == WM_DDE_TERMINATE || msg == WM_DDE_EXECUTE) {
        // Both messages are recorded and swallowed, so a command sent to this window by mistake
        // would show in SecondServerSaw instead of going unnoticed.
        SecondServerSaw.push_back(msg);
        return 0;
    }
    return DefWindowProc(hwnd, msg, wParam, lParam);
}

TEST_F(Setup, ASecondServerIsTerminatedAndTheRunWaitsForTheCommand)
{
    fs::create_directories(home + "/tevra");
    // Holding the real acknowledgement keeps the command outstanding until the release step, so
    // the step between can check that ending the second conversation did not end the run.
    SetProgramManagerMode(ProgramManagerHoldAcks);
    WNDCLASS cls{};
    cls.lpfnWndProc = SecondServer;
    cls.lpszClassName = "SecondServer";
    ASSERT_NE(RegisterClass(&cls), 0);
    ASSERT_NE(CreateWindow("SecondServer", "", WS_OVERLAPPED, 0, 0, 10, 10, 0, 0, 0, nullptr), 0);
    SecondServerSaw.clear();
    bool waiting = false;
    uint32_t clicked = 0;
    RunSetup({
        [&] {
            clicked = GetTickCount();
            Click(IdInstall);
        },
        [&] { waiting = Boxes.empty() && SetupState.Outstanding; },
        [&] { ReleaseHeldAcknowledgements(); },
    });
    EXPECT_TRUE(waiting);
    EXPECT_EQ(SecondServerSaw, (std::vector<UINT>{WM_DDE_TERMINATE}));
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_EQ(Boxes[0].at, clicked); // the released acknowledgement, not the time-out
    EXPECT_EQ(Executes.size(), 1u);
}

TEST_F(Setup, ReinstallOverARunningProgramSucceeds)
{
    // A real executable is needed, since the installed program is started below and has to stay
    // running during the second install.
    std::string sleepText = ReadFile("/bin/sleep");
    ASSERT_FALSE(sleepText.empty());
    WriteDist("tvw", sleepText, 0755);
    std::string target = home + "/tevra";
    fs::create_directories(target);
    RunSetup({[&] { Click(IdInstall); }});
    ASSERT_EQ(ReadFile(target + "/tvw"), sleepText);
    pid_t pid = fork();
    if (pid == 0) {
        execl(program.c_str(), program.c_str(), "30", static_cast<char *>(nullptr));
        _exit(127);
    }
    ASSERT_GT(pid, 0);
    // Gives the child time to get from fork through execl, so the file is really in use when it is
    // replaced.
    usleep(200000);
    // The added bytes make the new file differ from the old one. Linux refuses to open a running
    // executable for writing, so the install can work only by putting a new file under the name,
    // while the process keeps the old one.
    WriteDist("tvw", sleepText + "newer", 0755);
    Reset();
    RunSetup({[&] { Click(IdInstall); }});
    // With WNOHANG a result of 0 means the child has not ended, so replacing the file did not
    // disturb it.
    bool running = waitpid(pid, nullptr, WNOHANG) == 0;
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    EXPECT_TRUE(running);
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_EQ(Boxes[0].text, "\r\nTEVRA has been installed");
    EXPECT_EQ(ReadFile(target + "/tvw"), sleepText + "newer");
}

// Where the kill test's child stops to be killed: in the middle of the copy
// of this destination.
std::string StopAt;
int StopPipe = -1;
void StopMidCopy(const char *destination, uint64_t copied)
{
    std::string d = destination;
    // copied > 0 waits until some bytes are written, so the stop falls inside a copy. The length
    // check must precede the compare, since the unsigned subtraction would wrap for a path shorter
    // than StopAt.
    if (copied > 0 && d.size() >= StopAt.size() && d.compare(d.size() - StopAt.size(), StopAt.size(), StopAt) == 0) {
        char c = 'x';
        // The byte tells the parent that the copy has reached this point; pause then holds it
        // there until the kill arrives.
        if (write(StopPipe, &c, 1) == 1)
            pause();
    }
}

TEST_F(Setup, KilledInTheMiddleOfCopyingLeavesEveryFileWhole)
{
    std::string target = home + "/tevra";
    // Old and new contents differ in letter and length, so a truncated or mixed file would equal
    // neither.
    std::string oldTvw(300000, 'o'), newTvw(400000, 'n');
    std::string oldHlp(200000, 'h'), newHlp(250000, 'H');
    for (const char *stop : {"/tvw", "/tevra.hlp"}) {
        SCOPED_TRACE(stop);
        fs::remove_all(target);
        fs::create_directories(target);
        WriteFile(target + "/tvw", oldTvw);
        WriteFile(target + "/tevra.hlp", oldHlp);
        WriteFile(target + "/tevra.ini", "[Options]\nIndentStep=3\n");
        WriteRecord(target, 220, "Tools");
        WriteDist("tvw", newTvw, 0755);
        WriteDist("tevra.hlp", newHlp, 0644);
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        StopAt = stop;
        StopPipe = fds[1];
        pid_t pid = fork();
        if (pid == 0) {
            // The forked child starts from the parent's copy of the layer and the recordings and
            // clears them for its own run; the parent's are not affected.
            Reset();
            CopyFileProgressHook = StopMidCopy;
            RunSetup({[&] { Click(IdInstall); }});
            // _exit skips the test framework and the fixture's TearDown, which in the child would
            // delete the root that the parent still examines.
            _exit(0);
        }
        ASSERT_GT(pid, 0);
        // The parent has to close its own write end. If the child ends without reaching the stop,
        // the read then returns 0 and the assertion fails, instead of waiting forever.
        close(fds[1]);
        char c;
        ASSERT_EQ(read(fds[0], &c, 1), 1) << "the copy never reached " << stop;
        close(fds[0]);
        kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status));
        bool atTvw = std::strcmp(stop, "/tvw") == 0;
        // The files are copied in order, so a stop in tevra.hlp finds tvw already replaced, and a
        // stop in tvw finds it still old. tevra.hlp is old in both cases.
        EXPECT_EQ(ReadFile(target + "/tvw"), atTvw ? oldTvw : newTvw);
        EXPECT_EQ(ReadFile(target + "/tevra.hlp"), oldHlp);
        // The record still says 220 because it is written after the copies; the settings likewise
        // have no Version line yet.
        EXPECT_EQ(ReadFile(target + "/tevra.rec"), "[Installation]\nVersion=220\nProgramGroup=Tools\n");
        EXPECT_EQ(ReadFile(target + "/tevra.ini"), "[Options]\nIndentStep=3\n");
    }
}

} // namespace
