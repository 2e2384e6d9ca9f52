// Settings and their INI file: defaults and clamps of every key, the save
// and load round trip, and the profile semantics the file is kept with.
#include "app/app.h"

#include "tests/support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace {

// Runs each test against a fresh temporary folder that stands in for the program's folder, with a
// sibling folder as the user's configuration folder. Tests set the global settings or write the
// INI text by hand, call the load, save or profile functions, then compare the globals, the exact
// file bytes or the folder listing. The settings are process-wide globals and the environment is
// shared too, so SetUp has to reset what an earlier test changed before the next one runs.
class SettingsTest : public ::testing::Test {
protected:
    std::string Dir, Ini, Config;

    void SetUp() override
    {
        // mkdtemp overwrites the six X characters in place, so this must be a writable array and
        // not a pointer to a literal.
        char tmpl[] = "/tmp/tevra-settings-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        Dir = tmpl;
        Ini = Dir + "/tevra.ini";
        // The user's folder, used when no file is beside the program: this
        // test's own.
        Config = Dir + "-config";
        // Set again for each test, which also undoes the unsetenv in the first one. The folder
        // itself is not created here; a save has to make it. As a sibling of Dir it never shows up
        // in Files().
        setenv("XDG_CONFIG_HOME", Config.c_str(), 1);
        // The settings file is looked for beside this path, so Dir/tvw leads to Dir/tevra.ini. No
        // program file has to exist there.
        std::snprintf(ModulePath, sizeof ModulePath, "%s/tvw", Dir.c_str());
        Options = InitialOptions;
        SearchDir = 1;
        PathName[0] = FileName[0] = '\0';
    }

    void TearDown() override
    {
        // With -f, rm also returns 0 when the folder was never made, which is the case for tests
        // that keep their file beside the program.
        std::string cmd = "rm -rf " + Config;
        EXPECT_EQ(std::system(cmd.c_str()), 0);
        // Gives back write permission on the folder, which the failed-write test takes away.
        // Without it the files inside could not be removed, and rmdir works on an empty folder
        // only.
        chmod(Dir.c_str(), 0700);
        for (const std::string &f : Files())
            std::remove((Dir + "/" + f).c_str());
        rmdir(Dir.c_str());
    }

    // Lists names in the order readdir yields them, unsorted, so a comparison with a list is
    // dependable for at most one entry. Hidden files are included, so a leftover temporary file
    // would show. A folder that can't be opened gives an empty list.
    std::vector<std::string> Files() const
    {
        std::vector<std::string> names;
        DIR *d = opendir(Dir.c_str());
        while (d && (true)) {
            struct dirent *e = readdir(d);
            if (!e)
                break;
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
                names.push_back(e->d_name);
        }
        if (d)
            closedir(d);
        return names;
    }

    // Replaces the whole content, and creates the file if needed, so an empty text leaves an empty
    // file. The temporary stream is closed at the end of the statement, so the bytes are on file
    // before the next call reads them.
    void Write(const std::string &text) const
    {
        std::ofstream(Ini, std::ios::binary) << text;
    }

    // Returns the raw bytes, so CR LF line ends stay visible to the comparisons. A missing file
    // and an empty one both give an empty string.
    std::string Read() const
    {
        std::ifstream in(Ini, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
};

// Beside the program when a file is there; else in the user's folder, where
// the first save makes it.
TEST_F(SettingsTest, FileSitsBesideTheProgramOrInTheUsersFolder)
{
    char path[SysPathMax];
    ASSERT_EQ(SettingsFilePath(path), 0);
    EXPECT_EQ(std::string(path), Config + "/tevra/tevra.ini");
    std::strcpy(FileName, "a.c");
    // Neither the configuration folder nor its tevra subfolder exists yet, so this save has to
    // create both. An empty PathName is still written, as a key without a value.
    SaveSettings(SettingsPaths);
    EXPECT_EQ(ReadFile(Config + "/tevra/tevra.ini"), "[Options]\nPathName=\nFileName=a.c\n");
    EXPECT_EQ(Files(), std::vector<std::string>{});

    // Being there is enough: an empty file beside the program already takes precedence over the
    // filled one in the user's folder.
    Write("");
    ASSERT_EQ(SettingsFilePath(path), 0);
    EXPECT_EQ(std::string(path), Ini);
    // Without XDG_CONFIG_HOME the folder is ~/.config.
    std::remove(Ini.c_str());
    unsetenv("XDG_CONFIG_HOME");
    // The lookup must succeed whatever HOME holds, but the resulting path is compared only when
    // HOME is set and not empty. Nothing is saved here, so the real home folder is not written to.
    const char *home = std::getenv("HOME");
    ASSERT_EQ(SettingsFilePath(path), 0);
    if (home && *home) {
        EXPECT_EQ(std::string(path), std::string(home) + "/.config/tevra/tevra.ini");
    }
}

TEST_F(SettingsTest, DefaultsWithoutAFile)
{
    // These values differ from the defaults on purpose, so the checks below pass only if loading
    // without a file assigns the defaults instead of leaving memory as it was.
    Options.Ack = 0;
    Options.TabStep = 2;
    SearchDir = 0;
    WindowPlacement = WindowPlacementRecord{1, 2, 3, 4};
    std::strcpy(PathName, "old");
    for (int16_t g : {SettingsOptions, SettingsWindow, SettingsPaths})
        EXPECT_EQ(LoadSettings(g), 0);
    EXPECT_EQ(Options.UseTabs, 1);
    EXPECT_EQ(Options.CommentIndent, 1);
    EXPECT_EQ(Options.Ack, 1);
    EXPECT_EQ(Options.Backup, 1);
    EXPECT_EQ(Options.IndentStep, 4);
    EXPECT_EQ(Options.IndentBlockDelim, 0);
    EXPECT_EQ(Options.IndentCase, 0);
    EXPECT_EQ(Options.TabStep, 8);
    EXPECT_EQ(Options.CommentContIndent, 3);
    EXPECT_STREQ(Options.BackupExt, ".bak");
    EXPECT_EQ(SearchDir, 1);
    EXPECT_EQ(Options.SearchDirMax, 99);
    EXPECT_STREQ(PathName, "");
    EXPECT_STREQ(FileName, "");
    EXPECT_EQ(WindowPlacement.Top, CW_USEDEFAULT);
    EXPECT_EQ(WindowPlacement.Left, CW_USEDEFAULT);
    EXPECT_EQ(WindowPlacement.Bottom, 200);
    EXPECT_EQ(WindowPlacement.Right, 100);
    // The same 16 bits read as a signed number are -32768, so the constant is compared through an
    // unsigned cast.
    EXPECT_EQ(static_cast<uint16_t>(CW_USEDEFAULT), 0x8000);
    EXPECT_TRUE(Files().empty()); // loading creates nothing
}

// Maps an INI key name to the global it is loaded into, so the table test below can name its
// target as text. SearchDir is a variable of its own; the others are fields of Options. An unknown
// name records a failure and returns -9999, a value no row expects.
int FieldOf(const std::string &key)
{
    if (key == "UseTabs") return Options.UseTabs;
    if (key == "CommentIndent") return Options.CommentIndent;
    if (key == "Ack") return Options.Ack;
    if (key == "Backup") return Options.Backup;
    if (key == "IndentStep") return Options.IndentStep;
    if (key == "IndentBlockDelim") return Options.IndentBlockDelim;
    if (key == "IndentCase") return Options.IndentCase;
    if (key == "TabStep") return Options.TabStep;
    if (key == "CommentContIndent") return Options.CommentContIndent;
    if (key == "SearchDir") return SearchDir;
    if (key == "SearchDirMax") return Options.SearchDirMax;
    ADD_FAILURE() << "no key " << key;
    return -9999;
}

TEST_F(SettingsTest, ValuesAreReadLikeAtoiAndClamped)
{
    // Numbers are read up to the first character that doesn't fit: "yes" gives 0, "0x1" stops at
    // the x and gives 0, "  7 spaces" gives 7. An empty value counts as a missing key and gives
    // the default, so "IndentStep=" is 4, not 0 clamped to 1. Narrowing to the field comes before
    // the clamp: 65538 is 65536 + 2, so IndentStep becomes 2 and not 9.
    struct Case {
        const char *Lines; // body of section "Options"
        // May differ from the key in Lines, because SearchDir also decides the default of
        // SearchDirMax: with SearchDir=0 and no SearchDirMax the limit is 0, with SearchDir=1 it
        // is 99. An explicit SearchDirMax=4 wins, whichever of the two lines comes first.
        const char *Key;
        int Value;
    } cases[] = {
        {"UseTabs=yes", "UseTabs", 0},
        {"UseTabs=2", "UseTabs", 1},
        {"UseTabs=", "UseTabs", 1},
        {"UseTabs=256", "UseTabs", 0}, // only the flag's 8 bits count
        {"UseTabs=0", "UseTabs", 0},
        {"Ack=0", "Ack", 0},
        {"Backup= -1", "Backup", 1},
        {"CommentIndent=0x1", "CommentIndent", 0},
        {"IndentStep=0", "IndentStep", 1},
        {"IndentStep=12", "IndentStep", 9},
        {"IndentStep=  7 spaces", "IndentStep", 7},
        {"IndentStep=", "IndentStep", 4},
        {"IndentStep=65538", "IndentStep", 2}, // a 16-bit field: low 16 bits, then the clamp
        {"IndentBlockDelim=-2", "IndentBlockDelim", 0},
        {"IndentBlockDelim=3", "IndentBlockDelim", 3},
        {"IndentBlockDelim=10", "IndentBlockDelim", 9},
        {"IndentCase=-3", "IndentCase", 0},
        {"IndentCase=2", "IndentCase", 2},
        {"TabStep=0", "TabStep", 1},
        {"TabStep=9", "TabStep", 8},
        {"TabStep=+5", "TabStep", 5},
        {"CommentContIndent=0", "CommentContIndent", 1},
        {"CommentContIndent=10", "CommentContIndent", 9},
        {"SearchDirMax=100", "SearchDirMax", 99},
        {"SearchDirMax=-5", "SearchDirMax", 0},
        {"SearchDirMax=", "SearchDirMax", 99},
        {"SearchDir=0", "SearchDirMax", 0},
        {"SearchDir=0", "SearchDir", 0},
        {"SearchDir=1", "SearchDirMax", 99},
        {"SearchDir=7", "SearchDir", 1},
        {"SearchDir=0\nSearchDirMax=4", "SearchDirMax", 4},
        {"SearchDirMax=4\nSearchDir=0", "SearchDirMax", 4},
    };
    for (const Case &c : cases) {
        // Each row replaces the whole file, so keys that an earlier row set are missing again and
        // fall back to their defaults on load.
        Write(std::string("[Options]\n") + c.Lines + "\n");
        LoadSettings(SettingsOptions);
        EXPECT_EQ(FieldOf(c.Key), c.Value) << c.Lines;
    }
}

TEST_F(SettingsTest, BackupExtKeepsThreeCharactersInTheirCase)
{
    // The field holds a dot and up to three characters, so "orig" is cut to ".ori". Here an empty
    // value differs from a missing key: "BackupExt=" gives a bare ".", while no such key gives
    // ".bak".
    struct Case {
        const char *Lines;
        const char *Ext;
    } cases[] = {
        {"BackupExt=orig", ".ori"}, {"BackupExt=BAK", ".BAK"}, {"BackupExt=", "."},
        {"Other=1", ".bak"},        {"BackupExt=o", ".o"},
    };
    for (const Case &c : cases) {
        Write(std::string("[Options]\n") + c.Lines + "\n");
        LoadSettings(SettingsOptions);
        EXPECT_STREQ(Options.BackupExt, c.Ext) << c.Lines;
    }
}

TEST_F(SettingsTest, PlacementWithoutBottomIsDiscarded)
{
    // A Bottom of 0 rejects the record as a whole: the nonzero Top, Left and Right are dropped
    // too, and all four fields take their defaults.
    Write("[Window]\nTop=10\nLeft=20\nBottom=0\nRight=30\n");
    LoadSettings(SettingsWindow);
    EXPECT_EQ(WindowPlacement.Top, CW_USEDEFAULT);
    EXPECT_EQ(WindowPlacement.Left, CW_USEDEFAULT);
    EXPECT_EQ(WindowPlacement.Bottom, 200);
    EXPECT_EQ(WindowPlacement.Right, 100);
    // With a nonzero Bottom the fields stand one by one. A negative Top is kept, and the missing
    // Right becomes 0, not the 100 of the default placement.
    Write("[Window]\nTop=-10\nLeft=20\nBottom=480\n");
    LoadSettings(SettingsWindow);
    EXPECT_EQ(WindowPlacement.Top, -10);
    EXPECT_EQ(WindowPlacement.Left, 20);
    EXPECT_EQ(WindowPlacement.Bottom, 480);
    EXPECT_EQ(WindowPlacement.Right, 0);
}

TEST_F(SettingsTest, SaveAndLoadGiveTheSameRecord)
{
    // Puts the file beside the program, so that Read() sees what is saved, and gives SearchDirMax
    // a value that differs from the 42 set in memory below.
    Write("[Options]\nSearchDirMax=5\n");
    Options.UseTabs = 0;
    Options.CommentIndent = 0;
    Options.Ack = 1;
    Options.Backup = 0;
    Options.IndentStep = 2;
    Options.IndentBlockDelim = 9;
    Options.IndentCase = 3;
    Options.TabStep = 1;
    Options.CommentContIndent = 7;
    std::strcpy(Options.BackupExt, ".Or");
    Options.SearchDirMax = 42;
    SearchDir = 0;
    // A copy is needed because Options is reset and loaded over before the comparison.
    OptionsRecord saved = Options;
    ASSERT_EQ(SaveSettings(SettingsOptions), 0);
    // Keys in their order, flags as 1 or 0, the extension without its dot;
    // SearchDir and SearchDirMax are left as the file holds them.
    EXPECT_EQ(Read(), "[Options]\nSearchDirMax=5\nUseTabs=0\nCommentIndent=0\nAck=1\nBackup=0\n"
                      "IndentStep=2\nIndentBlockDelim=9\nIndentCase=3\nTabStep=1\n"
                      "CommentContIndent=7\nBackupExt=Or\n");

    // Clears the saved values from memory, so that the equal fields below must come from the file.
    Options = InitialOptions;
    LoadSettings(SettingsOptions);
    EXPECT_EQ(Options.UseTabs, saved.UseTabs);
    EXPECT_EQ(Options.CommentIndent, saved.CommentIndent);
    EXPECT_EQ(Options.Ack, saved.Ack);
    EXPECT_EQ(Options.Backup, saved.Backup);
    EXPECT_EQ(Options.IndentStep, saved.IndentStep);
    EXPECT_EQ(Options.IndentBlockDelim, saved.IndentBlockDelim);
    EXPECT_EQ(Options.IndentCase, saved.IndentCase);
    EXPECT_EQ(Options.TabStep, saved.TabStep);
    EXPECT_EQ(Options.CommentContIndent, saved.CommentContIndent);
    EXPECT_STREQ(Options.BackupExt, saved.BackupExt);
    EXPECT_EQ(Options.SearchDirMax, 5); // as the file holds it, not from memory
    EXPECT_EQ(SearchDir, 1);            // never written: its default

    // Values outside the ranges come back clamped.
    Options.IndentStep = 40;
    // Below the range of 1 to 8, so it returns as 1, while the 40 above is cut to 9. The check
    // covers save and load together, not which of them clamps.
    Options.TabStep = -1;
    SaveSettings(SettingsOptions);
    LoadSettings(SettingsOptions);
    EXPECT_EQ(Options.IndentStep, 9);
    EXPECT_EQ(Options.TabStep, 1);
}

TEST_F(SettingsTest, LayoutKeyAppearsOnceARuleIsAskedFor)
{
    // A file that never had a rule gets no key (the round trip above holds
    // the exact text); a rule on writes the names, turned off "none".
    Write("[Options]\n");
    // The order of the flags here has no effect on the file: the names come out as
    // "else-if-flat,pp-body", joined by a comma without blanks.
    Options.Layout = LayoutPpBody | LayoutElseIfFlat;
    ASSERT_EQ(SaveSettings(SettingsOptions), 0);
    // The line breaks on both sides of the searched text make it match a complete line, so extra
    // names or a longer key would fail.
    EXPECT_NE(Read().find("\nLayout=else-if-flat,pp-body\n"), std::string::npos) << Read();
    Options.Layout = 0;
    LoadSettings(SettingsOptions);
    EXPECT_EQ(Options.Layout, LayoutPpBody | LayoutElseIfFlat);
    // The file now has a Layout key, so switching all rules off must rewrite it as "none". Leaving
    // it untouched would bring the old rules back at the next load.
    Options.Layout = 0;
    SaveSettings(SettingsOptions);
    EXPECT_NE(Read().find("\nLayout=none\n"), std::string::npos) << Read();
    LoadSettings(SettingsOptions);
    EXPECT_EQ(Options.Layout, 0);

    struct Case {
        const char *Value;
        uint32_t Layout;
    } cases[] = {
        {"ALL", LayoutAll},
        {"case-brace,double-brace", LayoutCaseBrace | LayoutDoubleBrace},
        {"case-brace,bogus", 0}, // an unreadable list turns nothing on
        {"", 0},
    };
    for (const Case &c : cases) {
        Write(std::string("[Options]\nLayout=") + c.Value + "\n");
        // Starts from a rule that is on, so the rows expecting 0 show that loading clears the
        // field. For "case-brace,bogus" the valid first name must not survive either.
        Options.Layout = LayoutKeepAlign;
        LoadSettings(SettingsOptions);
        EXPECT_EQ(Options.Layout, c.Layout) << c.Value;
    }
}

TEST_F(SettingsTest, WindowAndPathsRoundTrip)
{
    Write(""); // the file beside the program
    WindowPlacement = WindowPlacementRecord{-4, 12, 300, 640};
    // The blanks, quotes and backquotes in these two strings must come back unchanged: the file
    // holds them as they are, without quoting or escapes.
    std::strcpy(PathName, "/home/u/My Src");
    std::strcpy(FileName, "\"my file.c\" -a `x` *.C");
    SaveSettings(SettingsWindow);
    SaveSettings(SettingsPaths);
    WindowPlacement = WindowPlacementRecord{0, 0, 0, 0};
    PathName[0] = FileName[0] = '\0';
    LoadSettings(SettingsWindow);
    LoadSettings(SettingsPaths);
    EXPECT_EQ(WindowPlacement.Top, -4);
    EXPECT_EQ(WindowPlacement.Left, 12);
    EXPECT_EQ(WindowPlacement.Bottom, 300);
    EXPECT_EQ(WindowPlacement.Right, 640);
    EXPECT_STREQ(PathName, "/home/u/My Src");
    EXPECT_STREQ(FileName, "\"my file.c\" -a `x` *.C");
    // Sections stand in the order they were first saved, with a blank line before a new one unless
    // the file was empty. The paths share the "Options" section with the option keys.
    EXPECT_EQ(Read(), "[Window]\nTop=-4\nLeft=12\nBottom=300\nRight=640\n\n"
                      "[Options]\nPathName=/home/u/My Src\nFileName=\"my file.c\" -a `x` *.C\n");
    EXPECT_EQ(Files(), std::vector<std::string>{"tevra.ini"}); // no temporary file left
    // Other groups do nothing.
    EXPECT_EQ(SaveSettings(0), 0);
    EXPECT_EQ(LoadSettings(4), 0);
    EXPECT_EQ(Files(), std::vector<std::string>{"tevra.ini"});
}

TEST_F(SettingsTest, ProfileNamesCompareWithoutCaseAndFirstMatchCounts)
{
    // The blanks inside "[ OPTIONS ]" and around the key and value are there to be ignored. Both a
    // repeated key and a repeated section follow, so a reader that took the last match would
    // return 7 for IndentStep and 3 for TabStep.
    Write("; comment line\n"
          "[installation]\n"
          "Version=1.0\n"
          "[ OPTIONS ]\n"
          "  indentstep = 2  \n"
          "INDENTSTEP=7\n"
          "[Options]\n"
          "TabStep=3\n");
    char v[32];
    const char *f = Ini.c_str();
    // The result is the length of the string stored in the buffer, not a status: 1 for "2".
    EXPECT_EQ(ProfileGetString(f, "Options", "IndentStep", "d", v, sizeof v), 1);
    EXPECT_STREQ(v, "2");
    EXPECT_EQ(ProfileGetInt(f, "options", "INDENTSTEP", -1), 2);
    // Only the first section of a name counts.
    EXPECT_EQ(ProfileGetInt(f, "Options", "TabStep", -1), -1);
    EXPECT_EQ(ProfileGetString(f, "Installation", "version", "", v, sizeof v), 3);
    // A default is copied to the buffer and counted like a found value, hence 4 for "dflt".
    EXPECT_EQ(ProfileGetString(f, "Installation", "Missing", "dflt", v, sizeof v), 4);
    EXPECT_STREQ(v, "dflt");
    // A size of 3 leaves room for two characters and the terminating null, so "1.0" is stored as
    // "1." and 2 is returned.
    EXPECT_EQ(ProfileGetString(f, "Installation", "Version", "", v, 3), 2); // cut to the buffer
    EXPECT_STREQ(v, "1.");
    // A file that doesn't exist is treated like a missing key: the default comes back, with no
    // separate error result.
    EXPECT_EQ(ProfileGetString((Dir + "/none.ini").c_str(), "A", "B", "x", v, sizeof v), 1);
    EXPECT_EQ(ProfileGetInt((Dir + "/none.ini").c_str(), "A", "B", 17), 17);
}

TEST_F(SettingsTest, WritesKeepEveryOtherLine)
{
    // CR LF line ends, a comment, a line without "=" and odd spacing are all here because a write
    // must carry them over unchanged.
    const std::string before = "; kept comment\r\n"
                               "[Installation]\r\n"
                               "Version=1.0\r\n"
                               "\r\n"
                               "[options]\r\n"
                               "indentstep = 2\r\n"
                               "junk line without equals\r\n"
                               "\r\n"
                               "[Last]\r\n"
                               "x=1\r\n";
    Write(before);
    const char *f = Ini.c_str();
    // The key is found without regard to case and keeps its own spelling. The text up to and
    // including "=" stays and the rest is replaced, so "indentstep = 2" turns into "indentstep
    // =5".
    ASSERT_EQ(ProfileWriteString(f, "OPTIONS", "IndentStep", "5"), 0);
    // A new key goes after the last line of its section that isn't blank, so the empty line before
    // "[Last]" still separates the sections.
    ASSERT_EQ(ProfileWriteString(f, "Options", "TabStep", "4"), 0);
    // A missing section is added at the end after a blank line, with the file's own CR LF. The
    // line break in the value becomes a space; kept, it would split the entry into two lines.
    ASSERT_EQ(ProfileWriteString(f, "New", "Key", "a\nb"), 0);
    EXPECT_EQ(Read(), "; kept comment\r\n"
                      "[Installation]\r\n"
                      "Version=1.0\r\n"
                      "\r\n"
                      "[options]\r\n"
                      "indentstep =5\r\n"
                      "junk line without equals\r\n"
                      "TabStep=4\r\n"
                      "\r\n"
                      "[Last]\r\n"
                      "x=1\r\n"
                      "\r\n"
                      "[New]\r\n"
                      "Key=a b\r\n");
    EXPECT_EQ(ProfileGetInt(f, "options", "indentstep", 0), 5);
}

TEST_F(SettingsTest, WriteKeepsModeAndGoesThroughALink)
{
    Write("[A]\nk=1\n");
    ASSERT_EQ(chmod(Ini.c_str(), 0640), 0);
    std::string link = Dir + "/link.ini";
    // The target is relative, so it is resolved from the folder that holds the link.
    ASSERT_EQ(symlink("tevra.ini", link.c_str()), 0);
    ASSERT_EQ(ProfileWriteString(link.c_str(), "A", "k", "2"), 0);
    struct stat st;
    // lstat looks at the link itself. If the write had put a regular file in place of the link,
    // this check would fail; stat below follows it to the target.
    ASSERT_EQ(lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ASSERT_EQ(stat(Ini.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(Read(), "[A]\nk=2\n");
}

TEST_F(SettingsTest, AFailedWriteLeavesTheFileAlone)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "root writes into any directory";
    Write("[A]\nk=1\n");
    // The folder loses write permission while the file keeps its own. The write must still fail,
    // so it depends on being able to create an entry in the folder and not just on the file being
    // writable.
    ASSERT_EQ(chmod(Dir.c_str(), 0500), 0);
    EXPECT_EQ(ProfileWriteString(Ini.c_str(), "A", "k", "2"), -1);
    EXPECT_EQ(Read(), "[A]\nk=1\n");
}

TEST_F(SettingsTest, AFileThatIsADirectoryIsNotReplaced)
{
    ASSERT_EQ(mkdir(Ini.c_str(), 0755), 0);
    EXPECT_EQ(ProfileWriteString(Ini.c_str(), "A", "k", "2"), -1);
    struct stat st;
    ASSERT_EQ(stat(Ini.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // rmdir removes an empty folder only, so the empty listing that follows also shows that the
    // failed write left nothing inside it or beside it.
    rmdir(Ini.c_str());
    EXPECT_EQ(Files(), std::vector<std::string>{});
}

// A write keeps the file's owner and group (root writing another user's
// settings file), and its extended attributes.
TEST_F(SettingsTest, WriteKeepsOwnerGroupAndAttributes)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "only root may give a file to another user";
    Write("[A]\nk=1\n");
    // Plain numeric ids; they need no matching accounts on the system.
    ASSERT_EQ(chown(Ini.c_str(), 4242, 4343), 0);
    ASSERT_EQ(chmod(Ini.c_str(), 0664), 0);
    ASSERT_EQ(setxattr(Ini.c_str(), "user.note", "x", 1, 0), 0);
    ASSERT_EQ(ProfileWriteString(Ini.c_str(), "A", "k", "2"), 0);
    struct stat st;
    ASSERT_EQ(stat(Ini.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 4242u);
    EXPECT_EQ(st.st_gid, 4343u);
    EXPECT_EQ(st.st_mode & 07777, 0664u);
    char value[8];
    // getxattr returns the size of the value, here the single byte "x", and -1 if the attribute
    // was lost.
    EXPECT_EQ(getxattr(Ini.c_str(), "user.note", value, sizeof value), 1);
    EXPECT_EQ(Read(), "[A]\nk=2\n");
}

// Writing the value a key holds already leaves the file alone: its bytes,
// its inode and its times.
TEST_F(SettingsTest, WritingTheSameValueLeavesTheFileAlone)
{
    Write("[A]\r\nk=1\r\nother=x\r\n");
    struct stat before, after;
    ASSERT_EQ(stat(Ini.c_str(), &before), 0);
    // Section and key are given in another case than the file has, so the comparison with the held
    // value must come after a lookup that ignores case.
    ASSERT_EQ(ProfileWriteString(Ini.c_str(), "a", "K", "1"), 0);
    ASSERT_EQ(stat(Ini.c_str(), &after), 0);
    // Replacing the file with a new one would change the inode, and rewriting it in place would
    // change the modification time, so the two checks cover both ways of writing.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_EQ(Read(), "[A]\r\nk=1\r\nother=x\r\n");
    // Another value is written as ever.
    ASSERT_EQ(ProfileWriteString(Ini.c_str(), "A", "k", "2"), 0);
    EXPECT_EQ(Read(), "[A]\r\nk=2\r\nother=x\r\n");
}

} // namespace
