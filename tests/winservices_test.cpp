// The window layer's services: profiles, atoms, global memory, text helpers,
// the file-open box and the help viewer, headless.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "support.h"
#include "win/win.h"

namespace {

// Checks the window layer's service functions through their public calls alone, comparing return
// values, caller buffers and files on disk; no test creates a window. The fixture gives a test its
// own scratch folder and points the XDG and HOME variables into it before resetting the layer, so
// profile writes stay inside that folder. TearDown resets the layer again before the folder goes.
// Most checks depend on order within a test, because atoms, memory handles and queued answers live
// in the layer until they are used, freed or reset.
class ServicesTest : public ::testing::Test {
protected:
    std::string dir; // scratch: config/, home/ (created on demand)

    void SetUp() override
    {
        // mkdtemp overwrites the X's in place, so this must be a writable array and not a pointer
        // to a literal.
        char tmpl[] = "/tmp/winservices.XXXXXX";
        // A fatal failure in SetUp keeps the test body from running, which would otherwise build
        // its paths from an empty dir.
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        // The environment belongs to the whole process and is not restored afterwards. A test may
        // change these variables freely because the next SetUp overwrites them.
        setenv("XDG_CONFIG_HOME", (dir + "/config").c_str(), 1);
        setenv("XDG_DATA_HOME", (dir + "/data").c_str(), 1);
        setenv("HOME", (dir + "/home").c_str(), 1);
        UseTestClock(TRUE);
        WinReset();
    }
    void TearDown() override
    {
        WinReset();
        std::filesystem::remove_all(dir);
    }
};

// Holds the cases the reads need: a number with letters after it, a negative number, an empty
// value, and a comment and blank line that a write must keep.
const char SampleIni[] = "; settings\n"
                         "[Alpha]\n"
                         "Name=one\n"
                         "Count=42abc\n"
                         "Neg=-3\n"
                         "Empty=\n"
                         "\n"
                         "[Beta]\n"
                         "x=1\n";

TEST_F(ServicesTest, ProfileReadsGiveValuesOrDefaults)
{
    std::string ini = dir + "/s.ini";
    WriteFile(ini, SampleIni);
    // Sections and keys match without regard to case. A missing file, section or key gives the
    // default, while a key that is present but empty gives the empty string.
    struct Case {
        const char *file, *section, *key, *want;
    } cases[] = {
        {"s.ini", "alpha", "NAME", "one"},
        {"s.ini", "Alpha", "Missing", "def"},
        {"s.ini", "Gamma", "Name", "def"},
        {"s.ini", "Alpha", "x", "def"}, // Beta's key is not Alpha's
        {"none.ini", "Alpha", "Name", "def"},
        {"s.ini", "Alpha", "Empty", ""},
    };
    for (const Case &c : cases) {
        // The old contents prove that an empty result was written by the call and not merely left
        // there.
        char out[64] = "junk";
        std::string file = dir + "/" + c.file;
        int n = GetPrivateProfileString(c.section, c.key, "def", out, sizeof out, file.c_str());
        EXPECT_STREQ(out, c.want) << c.section << "/" << c.key;
        EXPECT_EQ(n, static_cast<int>(std::strlen(c.want)));
    }
    char small[3];
    // Three bytes hold "on" and the NUL, so the return counts the characters copied (2) and not
    // the length of the stored value (3).
    EXPECT_EQ(GetPrivateProfileString("Alpha", "Name", "def", small, sizeof small, ini.c_str()), 2);
    EXPECT_STREQ(small, "on");

    // Parsing stops at the first character that is no digit, so "42abc" gives 42. A key without a
    // number gives 0; only a missing key gives the default 7.
    struct IntCase {
        const char *key;
        UINT want;
    } ints[] = {{"Count", 42}, {"neg", static_cast<UINT>(-3)}, {"Name", 0}, {"Empty", 0},
                {"Missing", 7}};
    for (const IntCase &c : ints)
        EXPECT_EQ(GetPrivateProfileInt("ALPHA", c.key, 7, ini.c_str()), c.want) << c.key;
}

TEST_F(ServicesTest, ProfileWritesCreateAndKeepOtherLines)
{
    std::string fresh = dir + "/fresh.ini";
    EXPECT_TRUE(WritePrivateProfileString("Sec", "Key", "v", fresh.c_str()));
    EXPECT_EQ(ReadFile(fresh), "[Sec]\nKey=v\n");

    std::string ini = dir + "/s.ini";
    WriteFile(ini, SampleIni);
    // The key keeps the spelling it has in the file. A new key goes at the end of its section, and
    // a new section goes at the end of the file after a blank line.
    EXPECT_TRUE(WritePrivateProfileString("ALPHA", "name", "two", ini.c_str()));
    EXPECT_TRUE(WritePrivateProfileString("beta", "y", "2", ini.c_str()));
    EXPECT_TRUE(WritePrivateProfileString("Gamma", "z", "3", ini.c_str()));
    EXPECT_EQ(ReadFile(ini), "; settings\n"
                             "[Alpha]\n"
                             "Name=two\n"
                             "Count=42abc\n"
                             "Neg=-3\n"
                             "Empty=\n"
                             "\n"
                             "[Beta]\n"
                             "x=1\n"
                             "y=2\n"
                             "\n"
                             "[Gamma]\n"
                             "z=3\n");
    // Removal is not offered: the file stays as it was.
    std::string before = ReadFile(ini);
    EXPECT_FALSE(WritePrivateProfileString("Alpha", "Name", nullptr, ini.c_str()));
    EXPECT_EQ(ReadFile(ini), before);
    // A folder that does not exist is not made for a private profile.
    EXPECT_FALSE(WritePrivateProfileString("S", "K", "v", (dir + "/no/such.ini").c_str()));
}

TEST_F(ServicesTest, UserProfileFollowsConfigHome)
{
    struct Case {
        const char *config; // null: unset
        std::string want;
    } cases[] = {
        {"/elsewhere/cfg", "/elsewhere/cfg/win.ini"},
        {nullptr, dir + "/home/.config/win.ini"},
        {"", dir + "/home/.config/win.ini"},
        {"relative/cfg", dir + "/home/.config/win.ini"},
    };
    // Only an absolute XDG_CONFIG_HOME counts; unset, empty and relative values all fall back to
    // .config under HOME.
    for (const Case &c : cases) {
        if (c.config)
            setenv("XDG_CONFIG_HOME", c.config, 1);
        else
            unsetenv("XDG_CONFIG_HOME");
        char path[PATH_MAX];
        ASSERT_EQ(UserProfilePath(path, sizeof path), 0);
        EXPECT_EQ(std::string(path), c.want) << (c.config ? c.config : "(unset)");
    }
    char tiny[8];
    // The last case left the relative value set, so this asks for the path under HOME, which is
    // far longer than eight bytes.
    EXPECT_EQ(UserProfilePath(tiny, sizeof tiny), -1);

    // Writing makes the missing folders and reads back through the same path.
    setenv("XDG_CONFIG_HOME", (dir + "/config/deep").c_str(), 1);
    EXPECT_TRUE(WriteProfileString("Window Layer", "Key", "v"));
    EXPECT_EQ(ReadFile(dir + "/config/deep/win.ini"), "[Window Layer]\nKey=v\n");
    char out[16];
    EXPECT_EQ(GetProfileString("window layer", "KEY", "d", out, sizeof out), 1);
    EXPECT_STREQ(out, "v");
    // The default and the stored value are both one character long, so the string comparison is
    // what tells them apart.
    EXPECT_EQ(GetProfileString("window layer", "Other", "d", out, sizeof out), 1);
    EXPECT_STREQ(out, "d");
}

TEST_F(ServicesTest, AtomsAreCaseBlindAndCounted)
{
    ATOM a = GlobalAddAtom("Progman");
    EXPECT_GE(a, 0xC000);
    // A second add under another case returns the same atom and adds a reference, which is why two
    // deletes are needed below.
    EXPECT_EQ(GlobalAddAtom("PROGMAN"), a);
    EXPECT_EQ(GlobalFindAtom("progMAN"), a);
    ATOM b = GlobalAddAtom("Other");
    EXPECT_NE(b, 0);
    EXPECT_NE(b, a);

    char name[16];
    EXPECT_EQ(GlobalGetAtomName(a, name, sizeof name), 7u);
    EXPECT_STREQ(name, "Progman"); // as first added
    EXPECT_EQ(GlobalGetAtomName(a, name, 4), 3u);
    EXPECT_STREQ(name, "Pro");

    // A delete returns the atom while references remain and 0 when the last one goes. An unknown
    // atom also comes back unchanged, so the lookups in between are what show the difference.
    EXPECT_EQ(GlobalDeleteAtom(a), a); // one reference left
    EXPECT_EQ(GlobalFindAtom("Progman"), a);
    EXPECT_EQ(GlobalDeleteAtom(a), 0);
    EXPECT_EQ(GlobalFindAtom("Progman"), 0);
    EXPECT_EQ(GlobalGetAtomName(a, name, sizeof name), 0u);
    EXPECT_EQ(GlobalDeleteAtom(a), a); // no longer an atom
    EXPECT_EQ(GlobalFindAtom("other"), b);

    EXPECT_EQ(GlobalAddAtom(""), 0);
    EXPECT_EQ(GlobalAddAtom(nullptr), 0);
    // Names may have up to 255 characters; 256 is refused.
    EXPECT_NE(GlobalAddAtom(std::string(255, 'n').c_str()), 0);
    EXPECT_EQ(GlobalAddAtom(std::string(256, 'n').c_str()), 0);
}

TEST_F(ServicesTest, GlobalMemoryLocksAndFrees)
{
    // A dirty block of the same size first, so zero-init cannot pass by luck.
    HGLOBAL dirty = GlobalAlloc(GMEM_MOVEABLE, 64);
    ASSERT_NE(dirty, 0);
    std::memset(GlobalLock(dirty), 0x5A, 64);
    GlobalUnlock(dirty);
    EXPECT_EQ(GlobalFree(dirty), 0);

    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT | GMEM_DDESHARE, 64);
    ASSERT_NE(h, 0);
    EXPECT_NE(h, dirty); // a freed handle is not handed out again at once
    EXPECT_EQ(GlobalSize(h), 64u);
    unsigned char *p = static_cast<unsigned char *>(GlobalLock(h));
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 64; i++)
        ASSERT_EQ(p[i], 0) << i;
    // A nested lock returns the same address and raises the count to 2, so the first unlock
    // reports TRUE and the second FALSE.
    EXPECT_EQ(GlobalLock(h), p);
    EXPECT_TRUE(GlobalUnlock(h));  // one lock remains
    EXPECT_FALSE(GlobalUnlock(h)); // none now
    EXPECT_FALSE(GlobalUnlock(h)); // and none to take away

    EXPECT_EQ(GlobalFree(h), 0);
    EXPECT_EQ(GlobalLock(h), nullptr);
    EXPECT_EQ(GlobalSize(h), 0u);
    // GlobalFree returns 0 for success and hands the handle back when it could not free it.
    EXPECT_EQ(GlobalFree(h), h);

    EXPECT_EQ(GlobalAlloc(GHND, 0), 0);
    FailNextGlobalAlloc();
    EXPECT_EQ(GlobalAlloc(GHND, 16), 0);
    HGLOBAL after = GlobalAlloc(GHND, 16);
    EXPECT_NE(after, 0); // the failure was for one call only
    GlobalFree(after);
}

TEST_F(ServicesTest, WsprintfFormatsAndCaps)
{
    // Larger than the 1024-byte cap, so the byte just past the cap can be checked. The long text
    // fills 0 to 1022 and the NUL takes 1023.
    char buf[1100];
    EXPECT_EQ(wsprintf(buf, "%s=%d", "n", 42), 4);
    EXPECT_STREQ(buf, "n=42");

    std::memset(buf, '#', sizeof buf);
    std::string big(2000, 'x');
    EXPECT_EQ(wsprintf(buf, "%s", big.c_str()), 1023);
    EXPECT_EQ(std::strlen(buf), 1023u);
    EXPECT_EQ(buf[1024], '#'); // nothing written past the cap
}

TEST_F(ServicesTest, TextHelpers)
{
    // The two escapes are one UTF-8 letter, an upper-case A with diaeresis, which must survive
    // bytewise.
    char text[] = "AbC-Z\xC3\x84q";
    EXPECT_EQ(AnsiLower(text), text);
    EXPECT_STREQ(text, "abc-z\xC3\x84q"); // only A-Z change

    char out[16];
    EXPECT_TRUE(AnsiToOem("Grüße", out));
    EXPECT_STREQ(out, "Grüße");
    // Source and destination are the same buffer here, so converting in place has to work.
    EXPECT_TRUE(OemToAnsi(out, out));
    EXPECT_STREQ(out, "Grüße");

    char self[PATH_MAX];
    ASSERT_NE(realpath("/proc/self/exe", self), nullptr);
    char path[PATH_MAX];
    EXPECT_EQ(GetModuleFileName(0, path, sizeof path), static_cast<int>(std::strlen(self)));
    EXPECT_STREQ(path, self);
    // A path that does not fit yields an empty string and not a shortened path.
    EXPECT_EQ(GetModuleFileName(0, path, 4), 0);
    EXPECT_STREQ(path, "");
}

TEST_F(ServicesTest, OpenFileTakesOneAnswerPerBox)
{
    // The path has 15 characters, so it needs 16 bytes with its NUL. The file name starts at
    // offset 9, after "/src/app/", and the extension at 14, after the dot.
    struct Case {
        const char *label;
        bool answer;       // give an answer at all
        const char *path;  // the answer; null: cancel
        uint32_t maxFile;
        BOOL ok;
    } cases[] = {
        {"chosen", true, "/src/app/main.c", 64, TRUE},
        {"cancelled", true, nullptr, 64, FALSE},
        {"no answer", false, nullptr, 64, FALSE},
        {"too long", true, "/src/app/main.c", 15, FALSE}, // no room for the NUL
        {"fits exactly", true, "/src/app/main.c", 16, TRUE},
    };
    for (const Case &c : cases) {
        char file[64] = "proposed.c";
        OPENFILENAME ofn;
        std::memset(&ofn, 0, sizeof ofn);
        ofn.lStructSize = sizeof ofn;
        ofn.lpstrFilter = "C files\0*.c\0\0";
        ofn.lpstrFile = file;
        ofn.nMaxFile = c.maxFile;
        if (c.answer)
            UserAnswerFileOpen(c.path);
        EXPECT_EQ(GetOpenFileName(&ofn), c.ok) << c.label;
        if (c.ok) {
            EXPECT_STREQ(file, c.path) << c.label;
            EXPECT_EQ(ofn.nFileOffset, 9) << c.label;
            EXPECT_EQ(ofn.nFileExtension, 14) << c.label;
        } else {
            EXPECT_STREQ(file, "proposed.c") << c.label;
        }
    }
    // Every answer was used by its own box.
    char file[64] = "";
    // If the refused "too long" answer had stayed queued, this box would take it and succeed.
    OPENFILENAME ofn;
    std::memset(&ofn, 0, sizeof ofn);
    ofn.lpstrFile = file;
    ofn.nMaxFile = sizeof file;
    EXPECT_FALSE(GetOpenFileName(&ofn));
}

TEST_F(ServicesTest, HelpViewerShowsAndQuits)
{
    EXPECT_EQ(HelpViewerFile(), nullptr);
    EXPECT_TRUE(WinHelp(0, "/opt/tevra/tevra.hlp", HELP_FORCEFILE, 0));
    ASSERT_NE(HelpViewerFile(), nullptr);
    EXPECT_STREQ(HelpViewerFile(), "/opt/tevra/tevra.hlp");
    // An unknown command is refused and leaves the shown file alone.
    EXPECT_FALSE(WinHelp(0, "/opt/tevra/tevra.hlp", 0x7777, 0));
    EXPECT_STREQ(HelpViewerFile(), "/opt/tevra/tevra.hlp");
    EXPECT_TRUE(WinHelp(0, nullptr, HELP_QUIT, 0));
    EXPECT_EQ(HelpViewerFile(), nullptr);
}

TEST_F(ServicesTest, ResetForgetsEverything)
{
    // Leaves one thing behind in each of several services, including an armed allocation failure
    // and an unused answer, so the checks after WinReset can show that all of them are gone.
    ATOM a = GlobalAddAtom("Kept");
    HGLOBAL h = GlobalAlloc(GHND, 8);
    WinHelp(0, "/x.hlp", HELP_FORCEFILE, 0);
    UserAnswerFileOpen("/stale/answer.c");
    FailNextGlobalAlloc();
    WinReset();
    EXPECT_EQ(GlobalFindAtom("Kept"), 0);
    char name[8];
    EXPECT_EQ(GlobalGetAtomName(a, name, sizeof name), 0u);
    EXPECT_EQ(GlobalSize(h), 0u);
    EXPECT_EQ(HelpViewerFile(), nullptr);
    EXPECT_NE(GlobalAlloc(GHND, 8), 0);
    char file[64] = "";
    OPENFILENAME ofn;
    std::memset(&ofn, 0, sizeof ofn);
    ofn.lpstrFile = file;
    ofn.nMaxFile = sizeof file;
    EXPECT_FALSE(GetOpenFileName(&ofn));
}

} // namespace
