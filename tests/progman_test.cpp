// The layer's Program Manager, driven headless the way setup drives it: a
// broadcast initiate, posted executes with a global command block, the
// acknowledgements, and the menu files the commands leave behind.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "support.h"
#include "win/win.h"

namespace fs = std::filesystem;

namespace {

// Drives the layer's Program Manager over DDE from a client window and checks both its answers and
// the files it writes. ClientProc records incoming DDE answers in the shared Events list, and the
// helpers find their own answers by noting the list's length before they send. Initiate gets its
// answer during a synchronous broadcast, while Execute posts a block and pumps messages until
// idle. Run joins the two and reduces the outcome to a status word. Each test works in its own
// scratch folder, which the environment must point to before the layer is reset.
struct Event {
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
    std::string app, topic; // the names of an initiate answer's atoms
};

std::vector<Event> Events; // what the client window received
// True just while Initiate is sending. It tells ClientProc that the lParam of a WM_DDE_ACK holds
// two atoms; at other times it holds a status word and a block handle, which must not be deleted
// as atoms.
bool Initiating;

// The client deletes the atoms of an answer to its initiate, as setup does.
LRESULT ClientProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    // Everything else gets default handling, so Events holds DDE answers alone and tests can
    // compare its size exactly.
    if (msg != WM_DDE_ACK && msg != WM_DDE_TERMINATE)
        return DefWindowProc(hwnd, msg, wParam, lParam);
    Event e{msg, wParam, lParam, "", ""};
    if (msg == WM_DDE_ACK && Initiating) {
        char name[32];
        // The names are read before the atoms are deleted below, since an atom whose last
        // reference is gone has no name to give.
        GlobalGetAtomName(LOWORD(lParam), name, sizeof name);
        e.app = name;
        GlobalGetAtomName(HIWORD(lParam), name, sizeof name);
        e.topic = name;
        GlobalDeleteAtom(LOWORD(lParam));
        GlobalDeleteAtom(HIWORD(lParam));
    }
    Events.push_back(e);
    return 0;
}

// The pixels of a PNG file as ImageMagick reads them ("x,y #RRGGBBAA", one
// a line, transparent pixels as #00000000), or "" when it cannot be read.
std::string PngPixels(const std::string &png)
{
    // The single quotes pass the path to the shell as one word, so png must not contain a single
    // quote itself.
    std::string cmd = "convert '" + png + "' txt:- 2>/dev/null";
    FILE *p = popen(cmd.c_str(), "r");
    if (!p)
        return "";
    std::string out;
    char line[256];
    while (std::fgets(line, sizeof line, p)) {
        // The listing opens with a header line that starts with '#'; pixel lines start with their
        // coordinates.
        if (line[0] == '#')
            continue;
        std::string l = line;
        // In a line such as "3,5: (16,32,48,255)  #102030FF  ..." the first colon ends the
        // coordinates and the first '#' starts the colour.
        size_t colon = l.find(':'), hash = l.find('#');
        if (colon == std::string::npos || hash == std::string::npos)
            continue;
        std::string rgba = l.substr(hash, 9);
        if (rgba.size() == 7)
            rgba += "FF";
        // A fully transparent pixel may still carry some colour; dropping it makes such pixels
        // equal to the 0 that TablePixels gives them.
        if (rgba.compare(7, 2, "00") == 0)
            rgba = "#00000000";
        out += l.substr(0, colon) + " " + rgba + "\n";
    }
    pclose(p);
    return out;
}

// The same for an icon table.
std::string TablePixels(const IconImage &image)
{
    std::string out;
    // Rows are the outer loop because ImageMagick lists pixels row by row, and the two texts are
    // compared as whole strings.
    for (int y = 0; y < image.height; y++)
        for (int x = 0; x < image.width; x++) {
            // A key without an entry in the colour table keeps this 0 and comes out as #00000000,
            // a transparent pixel.
            unsigned rgba = 0;
            // Table colours are 0xRRGGBB, so the shift makes room for an opaque alpha: 0x102030
            // becomes 0x102030FF.
            for (int i = 0; i < image.colorCount; i++)
                if (image.colors[i].key == image.rows[y][x])
                    rgba = image.colors[i].rgb << 8 | 0xFF;
            char buf[40];
            std::snprintf(buf, sizeof buf, "%d,%d #%08X\n", x, y, rgba);
            out += buf;
        }
    return out;
}

// Gives each test an empty scratch folder, a freshly reset layer and a client window to talk from.
class ProgmanTest : public ::testing::Test {
protected:
    // The last three end in a slash, so tests append a bare file name; dir does not.
    std::string dir, menus, directories, apps;
    HWND client = 0;

    void SetUp() override
    {
        // mkdtemp replaces the X's in place, so the template has to be a writable array and not a
        // string literal.
        char tmpl[] = "/tmp/progman.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        // These are set before WinReset because the layer reads its mode from the user profile as
        // it starts; otherwise the settings and menus of the person running the tests would be
        // used.
        setenv("XDG_CONFIG_HOME", (dir + "/config").c_str(), 1);
        setenv("XDG_DATA_HOME", (dir + "/data").c_str(), 1);
        setenv("HOME", (dir + "/home").c_str(), 1);
        menus = dir + "/config/menus/applications-merged/";
        directories = dir + "/data/desktop-directories/";
        apps = dir + "/data/applications/";
        UseTestClock(TRUE);
        WinReset();
        // Events and Initiating are globals that outlive the fixture, so what an earlier test left
        // has to go.
        Events.clear();
        Initiating = false;
        client = MakeClient();
        ASSERT_NE(client, 0);
    }
    void TearDown() override
    {
        WinReset();
        fs::remove_all(dir);
    }

    static HWND MakeClient()
    {
        WNDCLASS cls;
        // Registers the class only when it is not there yet, so this works whether or not an
        // earlier test's registration is still in force.
        if (!GetClassInfo(0, "ProgmanTestClient", &cls)) {
            std::memset(&cls, 0, sizeof cls);
            cls.lpfnWndProc = ClientProc;
            cls.lpszClassName = "ProgmanTestClient";
            if (!RegisterClass(&cls))
                return 0;
        }
        return CreateWindow("ProgmanTestClient", "client", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100,
                            0, 0, 0, nullptr);
    }

    // Broadcasts an initiate for app/topic. Returns the server that answered
    // during the send, or 0.
    HWND Initiate(const char *app = "PROGMAN", const char *topic = "PROGMAN")
    {
        ATOM a = GlobalAddAtom(app), t = GlobalAddAtom(topic);
        // Remembered so that an answer to this initiate can be told from events already in the
        // list.
        size_t before = Events.size();
        Initiating = true;
        // SendMessage returns after the windows have handled the message, so the answer is already
        // in Events and no message loop is needed. That is also why the flag can be cleared
        // straight after.
        SendMessage(HWND_BROADCAST, WM_DDE_INITIATE, client, MAKELPARAM(a, t));
        Initiating = false;
        // These are the sender's own references. ClientProc gives back those of the answer, and
        // tests rely on both when they expect GlobalFindAtom to return 0.
        GlobalDeleteAtom(a);
        GlobalDeleteAtom(t);
        return Events.size() > before ? static_cast<HWND>(Events.back().wParam) : 0;
    }

    // Posts text as a command block to server and lets it run. Returns the
    // block; *ack receives the acknowledgement (msg WM_NULL for none).
    HGLOBAL Execute(HWND server, const std::string &text, Event *ack)
    {
        // The zeroed block is one byte longer than the most that is copied below, so the text is
        // always terminated; anything past 1023 characters is cut off.
        HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT | GMEM_DDESHARE, 1024);
        char *p = static_cast<char *>(GlobalLock(block));
        std::strncpy(p, text.c_str(), 1023);
        GlobalUnlock(block);
        size_t before = Events.size();
        // The block's handle travels in the high word, and the acknowledgement brings it back in
        // the same place.
        PostMessage(server, WM_DDE_EXECUTE, client, MAKELPARAM(0, block));
        // Dispatches the execute to the server and then the acknowledgement to the client, both
        // before this returns.
        RunUntilIdle();
        *ack = Event{WM_NULL, 0, 0, "", ""};
        // Looks only at events that came after the post; if there were several acknowledgements,
        // the last would count.
        for (size_t i = before; i < Events.size(); i++)
            if (Events[i].msg == WM_DDE_ACK)
                *ack = Events[i];
        // The block still belongs to the client, so freeing it is left to the caller.
        return block;
    }

    // Runs text in a fresh conversation. Returns the acknowledgement's
    // status word, or -1 for no acknowledgement.
    int Run(const std::string &text)
    {
        HWND server = Initiate();
        if (!server)
            return -1;
        Event ack;
        HGLOBAL block = Execute(server, text, &ack);
        // Freeing first does no harm to the check below, which compares the handle's value and
        // does not touch the memory.
        GlobalFree(block);
        // An acknowledgement that names another block counts as none.
        if (ack.msg != WM_DDE_ACK || HIWORD(ack.lParam) != block)
            return -1;
        // A refusal gives 0 here, distinct from -1, so a test that expects 0 also proves that the
        // server did answer.
        return LOWORD(ack.lParam);
    }

    // Every regular file under the scratch folder, relative to it.
    std::vector<std::string> AllFiles()
    {
        std::vector<std::string> out;
        // Folders are left out, so empty ones that remain after a group is deleted do not show up
        // in the comparisons.
        for (const auto &e : fs::recursive_directory_iterator(dir))
            if (e.is_regular_file())
                out.push_back(fs::relative(e.path(), dir).string());
        // Directory iteration has no fixed order; the lists that tests compare with must therefore
        // be in sorted order too.
        std::sort(out.begin(), out.end());
        return out;
    }
};

TEST_F(ProgmanTest, ConversationCreatesAndDeletesGroup)
{
    HWND server = Initiate();
    ASSERT_NE(server, 0);
    EXPECT_EQ(server, ProgramManagerWindow());
    char cls[16];
    GetClassName(server, cls, sizeof cls);
    EXPECT_STREQ(cls, "Progman");
    EXPECT_FALSE(IsWindowVisible(server));
    ASSERT_EQ(Events.size(), 1u);
    EXPECT_EQ(Events[0].app, "PROGMAN");
    EXPECT_EQ(Events[0].topic, "PROGMAN");
    EXPECT_EQ(GlobalFindAtom("PROGMAN"), 0); // every reference went back

    Event ack;
    // Two commands in one block get a single acknowledgement for the whole.
    HGLOBAL block = Execute(server,
                            "[CreateGroup(\"TEVRA\")][AddItem(\"/home/u/tevra/tvw\","
                            "\"TEVRA C/C++ Source Beautifier\")]",
                            &ack);
    ASSERT_EQ(ack.msg, WM_DDE_ACK);
    EXPECT_EQ(static_cast<HWND>(ack.wParam), server);
    EXPECT_EQ(LOWORD(ack.lParam), DDE_FACK);
    EXPECT_EQ(HIWORD(ack.lParam), block);
    EXPECT_EQ(GlobalFree(block), 0); // still the client's to free

    std::string menu = ReadFile(menus + "tevra-TEVRA.menu");
    for (const char *part : {"<!DOCTYPE Menu PUBLIC \"-//freedesktop//DTD Menu 1.0//EN\"",
                             "<Menu>\n  <Name>Applications</Name>\n  <Menu>\n",
                             "<Directory>tevra-TEVRA.directory</Directory>",
                             "<Include>\n      <Category>X-Tevra-TEVRA</Category>\n    </Include>"})
        EXPECT_NE(menu.find(part), std::string::npos) << part << "\nin\n" << menu;
    EXPECT_EQ(ReadFile(directories + "tevra-TEVRA.directory"),
              "[Desktop Entry]\nType=Directory\nName=TEVRA\n");
    // The item shows the program's icon (401 for tvw), written as a PNG
    // among the user's icons.
    std::string png = dir + "/data/icons/hicolor/32x32/apps/"
                            "tevra-TEVRA-TEVRA%20C%2FC%2B%2B%20Source%20Beautifier.png";
    // The title is escaped in the file name, where its slash would otherwise start a subfolder:
    // "C/C++" becomes "C%2FC%2B%2B". The Name line keeps it as written.
    EXPECT_EQ(ReadFile(apps + "tevra-TEVRA-TEVRA%20C%2FC%2B%2B%20Source%20Beautifier.desktop"),
              "[Desktop Entry]\n"
              "Type=Application\n"
              "Name=TEVRA C/C++ Source Beautifier\n"
              "Exec=\"/home/u/tevra/tvw\"\n"
              "Icon=" + png + "\n"
              "Categories=X-Tevra-TEVRA;\n");
    // Compares pixels and not bytes, so the PNG may be encoded in any way that keeps the picture.
    EXPECT_EQ(PngPixels(png), TablePixels(TevraIcon));

    Events.clear();
    // The server answers a terminate with one of its own, carrying its window in wParam.
    PostMessage(server, WM_DDE_TERMINATE, client, 0);
    RunUntilIdle();
    ASSERT_EQ(Events.size(), 1u);
    EXPECT_EQ(Events[0].msg, WM_DDE_TERMINATE);
    EXPECT_EQ(static_cast<HWND>(Events[0].wParam), server);

    // Files of other groups and programs stay when the group goes.
    WriteFile(apps + "other.desktop", "x");
    // This name also begins with "tevra-TEVRA", so a deletion that matched the prefix without the
    // dash after it would take this file along.
    WriteFile(apps + "tevra-TEVRAX-a.desktop", "x");
    EXPECT_EQ(Run("[DeleteGroup(\"TEVRA\")]"), DDE_FACK);
    std::vector<std::string> want = {"data/applications/other.desktop",
                                     "data/applications/tevra-TEVRAX-a.desktop"};
    EXPECT_EQ(AllFiles(), want); // the icon went with its item
}

TEST_F(ProgmanTest, ItemsShowTheIconOfTheirProgram)
{
    ASSERT_EQ(Run("[CreateGroup(\"G\")]"), DDE_FACK);
    // A program of its own with an icon registered for it; the third
    // argument names the file whose icon the item shows.
    static const char *const rows[] = {"ab", "b "};
    // The space in the second row has no colour here, so the lower right pixel is expected to be
    // transparent.
    static const IconColor colors[] = {{'a', 0x102030}, {'b', 0xFFFF00}};
    static const IconImage tiny = {2, 2, rows, colors, 2};
    ASSERT_EQ(RegisterIcon(7, &tiny), 0);
    ASSERT_EQ(RegisterProgramIcon("tool", 7), 0);
    // Programs are looked up by the last part of their path, as "/opt/x/tool" finds "tool" below,
    // so a name with a slash is refused.
    EXPECT_EQ(RegisterProgramIcon("a/tool", 7), -1);
    struct Case {
        // The size folder follows the image, which puts the tiny icon in 2x2. The third case runs
        // run.sh but shows the icon of tvw, and the last has a program with no icon registered.
        const char *command, *icon; // the entry's Icon= value below data/icons, "" for none
        const IconImage *image;
    } cases[] = {
        {"[AddItem(\"/opt/x/setup\",\"s\")]", "/hicolor/32x32/apps/tevra-G-s.png", &SetupIcon},
        {"[AddItem(\"/opt/x/tool\",\"t\")]", "/hicolor/2x2/apps/tevra-G-t.png", &tiny},
        {"[AddItem(\"/opt/x/run.sh\",\"r\",\"/opt/x/tvw\")]", "/hicolor/32x32/apps/tevra-G-r.png",
         &TevraIcon},
        {"[AddItem(\"/opt/x/other\",\"o\")]", "", nullptr},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(Run(c.command), DDE_FACK) << c.command;
        // Steps over the three characters between the first two arguments, then cuts at the next
        // quote: the run.sh command gives "r", whether or not a third argument follows.
        std::string title = std::strstr(c.command, "\",\"") + 3;
        title = title.substr(0, title.find('"'));
        std::string entry = ReadFile(apps + "tevra-G-" + title + ".desktop");
        if (!*c.icon) {
            EXPECT_EQ(entry.find("Icon="), std::string::npos) << entry;
            continue;
        }
        std::string png = dir + "/data/icons" + c.icon;
        // The newlines on both sides make the whole line match, not just a part of it.
        EXPECT_NE(entry.find("\nIcon=" + png + "\n"), std::string::npos) << entry;
        EXPECT_EQ(PngPixels(png), TablePixels(*c.image)) << png;
    }
    // The icons go with their group.
    ASSERT_EQ(Run("[DeleteGroup(\"G\")]"), DDE_FACK);
    EXPECT_EQ(AllFiles(), std::vector<std::string>());
    // LoadIcon gives a registered or stock icon, nothing for other numbers.
    EXPECT_EQ(LoadIcon(0, MAKEINTRESOURCE(401)), 401);
    EXPECT_EQ(FindIcon(LoadIcon(0, MAKEINTRESOURCE(316))), &SetupIcon);
    EXPECT_EQ(LoadIcon(0, IDI_QUESTION), 32514);
    EXPECT_EQ(LoadIcon(0, MAKEINTRESOURCE(402)), 0);
    // The second row has one character where the width says two, so registration must refuse the
    // table.
    static const char *const ragged[] = {"ab", "b"};
    static const IconImage bad = {2, 2, ragged, colors, 2};
    EXPECT_EQ(RegisterIcon(8, &bad), -1);
}

// Both names are compared whole and without regard to case: "progman" is answered, but the longer
// "PROGMANX" and another topic are not.
TEST_F(ProgmanTest, AnswersOnlyItsOwnService)
{
    struct Case {
        const char *app, *topic;
        bool answered;
    } cases[] = {
        {"PROGMAN", "PROGMAN", true},
        {"progman", "Progman", true},
        {"PROGMAN", "Groups", false},
        {"PROGMANX", "PROGMAN", false},
    };
    for (const Case &c : cases) {
        HWND server = Initiate(c.app, c.topic);
        EXPECT_EQ(server != 0, c.answered) << c.app << "/" << c.topic;
        EXPECT_EQ(GlobalFindAtom(c.app), 0) << c.app;
    }
}

TEST_F(ProgmanTest, EntriesEscapeWhatTheirReadersWouldTakeApart)
{
    ASSERT_EQ(Run("[CreateGroup(\"G\")]"), DDE_FACK);
    // Exec values are escaped twice, once for the quoted argument and once for the entry file. A
    // '$' becomes \$ and then \\$, and one backslash becomes two and then four. A percent sign is
    // doubled. In names, a newline turns into \n and a leading space into \s, and an empty title
    // falls back to the program's file name.
    struct Case {
        const char *path, *title, *file, *name, *exec;
    } cases[] = {
        {"/opt/a b/tvw", "plain", "tevra-G-plain.desktop", "plain", "\"/opt/a b/tvw\""},
        {"/x/50%/$HOME/`id`", "money", "tevra-G-money.desktop", "money",
         "\"/x/50%%/\\\\$HOME/\\\\`id\\\\`\""},
        {"/x/back\\slash", "two\nlines\\", "tevra-G-two%0Alines%5C.desktop", "two\\nlines\\\\",
         "\"/x/back\\\\\\\\slash\""},
        {"/bin/t", " lead", "tevra-G-%20lead.desktop", "\\slead", "\"/bin/t\""},
        {"/usr/bin/tvw", "", "tevra-G-tvw.desktop", "tvw", "\"/usr/bin/tvw\""},
    };
    for (const Case &c : cases) {
        std::string text = std::string("[AddItem(\"") + c.path + "\",\"" + c.title + "\")]";
        EXPECT_EQ(Run(text), DDE_FACK) << text;
        std::string file = apps + c.file;
        // Dropping the eight characters of ".desktop" leaves the base name that the icon shares
        // with its entry.
        std::string icon = dir + "/data/icons/hicolor/32x32/apps/" +
                           std::string(c.file, std::strlen(c.file) - 8) + ".png";
        // Of the programs in this table only those whose last path part is tvw have an icon; the
        // other entries must have no Icon line.
        bool tvw = std::strcmp(std::strrchr(c.path, '/'), "/tvw") == 0;
        EXPECT_EQ(ReadFile(file), std::string("[Desktop Entry]\nType=Application\nName=") + c.name +
                                      "\nExec=" + c.exec + "\n" + (tvw ? "Icon=" + icon + "\n" : "") +
                                      "Categories=X-Tevra-G;\n")
            << c.file;
    }
}

TEST_F(ProgmanTest, RefusalsGiveNegativeAcknowledgements)
{
    ASSERT_EQ(Run("[CreateGroup(\"Ok\")]"), DDE_FACK);
    ASSERT_EQ(Run("[DeleteGroup(\"Ok\")]"), DDE_FACK); // and no group to add to now
    struct Case {
        const char *text;
    } cases[] = {
        {"[AddItem(\"/bin/true\",\"t\")]"},
        {"[DeleteGroup(\"Nope\")]"},
        {"[DeleteGroup(\"Ok\")]"},
        {"[CreateGroup(\"g\")][AddItem(\"/bin/true\""},
        {"CreateGroup(\"g\")"},
        {"[Frobnicate(\"g\")]"},
        {"[CreateGroup()]"},
        {"[CreateGroup(\"\")]"},
        {""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Run(c.text), 0) << c.text;
    // Malformed text runs nothing of itself.
    EXPECT_EQ(AllFiles(), std::vector<std::string>());

    // A file that cannot be written: the items' folder is a file.
    fs::create_directories(dir + "/data");
    WriteFile(dir + "/data/applications", "");
    // The item's failure makes the answer to the whole block negative, even though a valid
    // CreateGroup stands before it.
    EXPECT_EQ(Run("[CreateGroup(\"g\")][AddItem(\"/bin/true\",\"t\")]"), 0);
}

TEST_F(ProgmanTest, NamesStayInsideTheirFolders)
{
    ASSERT_EQ(Run("[CreateGroup(\"../x\")][AddItem(\"/bin/true\",\"../../y\")]"), DDE_FACK);
    ASSERT_EQ(Run("[CreateGroup(\".hidden\")][AddItem(\"/bin/true\",\".t\")]"), DDE_FACK);
    // Slashes are escaped throughout but dots only at the start of a name: "../x" becomes
    // "%2E.%2Fx", and "../../y" becomes "%2E.%2F..%2Fy". No name can then climb out of its folder
    // or make a hidden file.
    std::vector<std::string> want = {
        "config/menus/applications-merged/tevra-%2E.%2Fx.menu",
        "config/menus/applications-merged/tevra-%2Ehidden.menu",
        "data/applications/tevra-%2E.%2Fx-%2E.%2F..%2Fy.desktop",
        "data/applications/tevra-%2Ehidden-%2Et.desktop",
        "data/desktop-directories/tevra-%2E.%2Fx.directory",
        "data/desktop-directories/tevra-%2Ehidden.directory",
    };
    EXPECT_EQ(AllFiles(), want);
    EXPECT_NE(ReadFile(directories + "tevra-%2E.%2Fx.directory").find("\nName=../x\n"),
              std::string::npos);
    // Deletion is given the plain names, so it has to escape them exactly as creation did to find
    // the files.
    EXPECT_EQ(Run("[DeleteGroup(\"../x\")][DeleteGroup(\".hidden\")]"), DDE_FACK);
    EXPECT_EQ(AllFiles(), std::vector<std::string>());
}

TEST_F(ProgmanTest, GroupsWithDashesStayApart)
{
    // Unescaped, item "c" of group "a-b" and item "b-c" of group "a" would both be
    // tevra-a-b-c.desktop. Writing the group's dash as %2D keeps them apart, and deleting "a"
    // leaves the files of "a-b" alone.
    ASSERT_EQ(Run("[CreateGroup(\"a-b\")][AddItem(\"/bin/true\",\"c\")]"), DDE_FACK);
    ASSERT_EQ(Run("[CreateGroup(\"a\")][AddItem(\"/bin/true\",\"b-c\")]"), DDE_FACK);
    ASSERT_EQ(Run("[DeleteGroup(\"a\")]"), DDE_FACK);
    std::vector<std::string> want = {
        "config/menus/applications-merged/tevra-a%2Db.menu",
        "data/applications/tevra-a%2Db-c.desktop",
        "data/desktop-directories/tevra-a%2Db.directory",
    };
    EXPECT_EQ(AllFiles(), want);
}

TEST_F(ProgmanTest, SwitchedOffNobodyAnswers)
{
    SetProgramManagerMode(ProgramManagerOff);
    EXPECT_EQ(GetProgramManagerMode(), ProgramManagerOff);
    EXPECT_EQ(ProgramManagerWindow(), 0);
    EXPECT_EQ(Initiate(), 0);
    SetProgramManagerMode(ProgramManagerOn);
    EXPECT_NE(ProgramManagerWindow(), 0);
    EXPECT_EQ(Initiate(), ProgramManagerWindow());

    // The mode comes from the user profile when the layer starts.
    struct Case {
        const char *value; // null: no key
        ProgramManagerMode mode;
    } cases[] = {
        {"off", ProgramManagerOff},
        {"HOLD", ProgramManagerHoldAcks},
        {"on", ProgramManagerOn},
        {nullptr, ProgramManagerOn},
    };
    for (const Case &c : cases) {
        // Clears the value of the case before, so that the case without a key really finds none.
        fs::remove_all(dir + "/config");
        if (c.value) {
            ASSERT_TRUE(WriteProfileString("Window Layer", "ProgramManager", c.value));
        }
        // The profile is read when the layer starts, so the new value takes effect only after this
        // reset.
        WinReset();
        EXPECT_EQ(GetProgramManagerMode(), c.mode) << (c.value ? c.value : "(none)");
        EXPECT_EQ(ProgramManagerWindow() != 0, c.mode != ProgramManagerOff)
            << (c.value ? c.value : "(none)");
    }
}

TEST_F(ProgmanTest, HoldKeepsAcknowledgementsBack)
{
    SetProgramManagerMode(ProgramManagerHoldAcks);
    HWND server = Initiate();
    ASSERT_NE(server, 0);
    Event ack;
    HGLOBAL block = Execute(server, "[CreateGroup(\"Held\")]", &ack);
    // WM_NULL is what Execute reports when no acknowledgement arrived.
    EXPECT_EQ(ack.msg, WM_NULL);
    EXPECT_TRUE(Exists(menus + "tevra-Held.menu")); // executed all the same

    // Returns how many acknowledgements were released. They are posted, not sent, so clearing
    // Events next loses nothing: the message arrives during RunUntilIdle.
    EXPECT_EQ(ReleaseHeldAcknowledgements(), 1);
    Events.clear();
    RunUntilIdle();
    ASSERT_EQ(Events.size(), 1u);
    EXPECT_EQ(Events[0].msg, WM_DDE_ACK);
    EXPECT_EQ(LOWORD(Events[0].lParam), DDE_FACK);
    EXPECT_EQ(HIWORD(Events[0].lParam), block);
    // A released acknowledgement is no longer held, so a second call finds nothing.
    EXPECT_EQ(ReleaseHeldAcknowledgements(), 0);
}

} // namespace
