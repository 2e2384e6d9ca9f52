// File specifications and the directory search over real directory trees:
// patterns, sorted depth-first order, depth limits, files never handed out.
#include "batch/search.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

std::string Messages;

void CaptureMessage(const char *text)
{
    Messages += text;
}

// Removes the tree below dirFd's entry name without building full paths,
// so trees deeper than a path can name go too.
void RemoveAt(int dirFd, const char *name)
{
    struct stat st;
    if (fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return;
    if (S_ISDIR(st.st_mode)) {
        fchmodat(dirFd, name, 0700, 0);
        int fd = openat(dirFd, name, O_RDONLY | O_DIRECTORY);
        if (fd >= 0) {
            DIR *d = fdopendir(fd);
            std::vector<std::string> names;
            while (struct dirent *e = readdir(d))
                if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
                    names.push_back(e->d_name);
            for (const std::string &n : names)
                RemoveAt(dirfd(d), n.c_str());
            closedir(d);
        }
        unlinkat(dirFd, name, AT_REMOVEDIR);
    } else {
        unlinkat(dirFd, name, 0);
    }
}

// Each test runs inside its own temporary directory, so relative
// specifications name the fixture's files.
class SearchTest : public ::testing::Test {
protected:
    std::string Root;
    char OldCwd[SysPathMax];

    void SetUp() override
    {
        ASSERT_NE(getcwd(OldCwd, sizeof OldCwd), nullptr);
        char tmpl[] = "/tmp/tevra-filespec-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        Root = tmpl;
        ASSERT_EQ(chdir(Root.c_str()), 0);
        Options = InitialOptions;
        ClearFileSpecList();
        CancelRequested = 0;
        Messages.clear();
        MessageOutlet = CaptureMessage;
        OnFound = nullptr;
        RunNeedsAttention = 0;
    }

    void TearDown() override
    {
        ClearFileSpecList();
        MessageOutlet = ConsoleMessageOutlet;
        ASSERT_EQ(chdir(OldCwd), 0);
        RemoveAt(AT_FDCWD, Root.c_str());
    }

    static void MakeDir(const std::string &path)
    {
        ASSERT_EQ(mkdir(path.c_str(), 0755), 0) << path;
    }

    // Creates the file and every directory above it.
    static void MakeFile(const std::string &path)
    {
        for (size_t i = path.find('/'); i != std::string::npos; i = path.find('/', i + 1))
            mkdir(path.substr(0, i).c_str(), 0755);
        int fd = open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
        ASSERT_GE(fd, 0) << path;
        close(fd);
    }

    // Parses the arguments and searches every specification the way a run
    // does, collecting the files handed out.
    static std::vector<std::string> Search(std::vector<std::string> args)
    {
        std::vector<std::vector<char>> texts;
        std::vector<char *> argv;
        args.insert(args.begin(), "tvw");
        for (const std::string &a : args)
            texts.emplace_back(a.c_str(), a.c_str() + a.size() + 1);
        for (auto &t : texts)
            argv.push_back(t.data());
        std::vector<std::string> found;
        if (ParseCommandLine(static_cast<int32_t>(argv.size()), argv.data()) != 0) {
            ClearFileSpecList();
            found.push_back("<rejected>");
            return found;
        }
        for (;;) {
            ResetSearchStack();
            if (NextFileSpec() != 0)
                break;
            SetSearchBase();
            for (int calls = 0; calls < 100000; calls++) {
                NextMatchingFile();
                if (SearchExhausted())
                    break;
                if (FileFound) {
                    found.push_back(SearchPath);
                    if (OnFound)
                        OnFound(found.back());
                }
            }
        }
        return found;
    }

    // Called with each file as it is handed out, while the search is at it.
    static void (*OnFound)(const std::string &path);
};

void (*SearchTest::OnFound)(const std::string &);

typedef std::vector<std::string> Names;

TEST(ParseFileSpec, SplitsAtLastSlashAndLastDot)
{
    struct Case {
        const char *Text;
        int16_t Flags;
        const char *Dir, *Base, *Ext;
    } cases[] = {
        {"*.c", SpecHasName, "", "*", ".c"},
        {"src/*.c", SpecHasDirectory | SpecHasName, "src/", "*", ".c"},
        {"/abs/lib*/x.cpp", SpecHasDirectory | SpecHasName, "/abs/lib*/", "x", ".cpp"},
        {"main.test.c", SpecHasName, "", "main.test", ".c"},
        {"Makefile", SpecHasName, "", "Makefile", ""},
        {"a.", SpecHasName, "", "a", "."},
        {"a*/b/*.*", SpecHasDirectory | SpecHasName, "a*/b/", "*", ".*"},
        {"d.x/name", SpecHasDirectory | SpecHasName, "d.x/", "name", ""},
        {"c:\\x.c", SpecHasName, "", "c:\\x", ".c"}, // no drives, no backslash separator
        {"src/", SpecHasDirectory, "src/", "", ""},
        {"", 0, "", "", ""},
        {"-", SpecHasName, "", "-", ""},
    };
    for (const Case &c : cases) {
        char drive[8] = "junk", dir[SysPathMax], base[SysNameMax + 1], ext[SysNameMax + 1];
        EXPECT_EQ(ParseFileSpec(c.Text, drive, dir, base, ext), c.Flags) << c.Text;
        EXPECT_STREQ(drive, "") << c.Text;
        EXPECT_STREQ(dir, c.Dir) << c.Text;
        EXPECT_STREQ(base, c.Base) << c.Text;
        EXPECT_STREQ(ext, c.Ext) << c.Text;
    }
}

TEST(ParseFileSpec, RejectsWhatCannotNameAFile)
{
    std::string longDir(SysPathMax, 'd');
    longDir += "/x.c";
    std::string longName(SysNameMax + 1, 'n');
    std::string longExt = "x." + std::string(SysNameMax, 'e');
    const std::string cases[] = {".c", "src/.profile", longDir, longName, longExt};
    for (const std::string &c : cases) {
        char drive[8], dir[SysPathMax], base[SysNameMax + 1], ext[SysNameMax + 1];
        EXPECT_EQ(ParseFileSpec(c.c_str(), drive, dir, base, ext), -1) << c.substr(0, 40);
    }
    // The longest name that fits is still a name.
    std::string fits(SysNameMax, 'n');
    EXPECT_EQ(ParseFileSpec(fits.c_str(), nullptr, nullptr, nullptr, nullptr), SpecHasName);
}

TEST(WildcardMatch, ResultsTellMatchMismatchAndPossibleBeginning)
{
    struct Case {
        const char *Text, *Pattern;
        int16_t Result;
    } cases[] = {
        {"abc", "abc", 0},
        {"ab", "abc", -1},     // text ended first
        {"abcd", "abc", 1},    // pattern ended first
        {"abd", "abc", 2},     // mismatch
        {"Abc", "abc", 2},     // case counts
        {"abc", "a?c", 0},
        {"ac", "a?c", -1},
        {"", "*", 0},
        {"anything.at/all", "*", 0},
        {"abxcd", "ab*cd", 0},
        {"abcdcd", "ab*cd", 0},
        {"abxce", "ab*cd", -1},
        {"abx", "ab*cd", -1},
        {"abc", "*?c", 0},
        {"ab", "*??c", -1},
        {"", ".*", -1},        // "*.*" never matches a name without a dot
        {".c", "", 1},         // "*" never matches a name with one
        {"ax/y/", "a*/b/", -1}, // a directory that may still lead to a match
        {"ax/y/b/", "a*/b/", 0},
        {"bx/", "a*/b/", 2},
        {"\xc3\xa9.c", "?*.c", 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(WildcardMatch(c.Text, c.Pattern), c.Result) << c.Text << " ~ " << c.Pattern;
}

TEST(SplitPath, JoinPathPutsBackWhatSplitPathTakesApart)
{
    const char *paths[] = {"a/b/main.test.c", "/x", "noext", "dir/.profile", "d.x/y", ""};
    for (const char *p : paths) {
        char dir[SysPathMax], base[SysNameMax + 1], ext[SysNameMax + 1], out[SysPathMax];
        ASSERT_EQ(SplitPath(p, dir, base, ext), 0) << p;
        ASSERT_EQ(JoinPath(out, dir, base, ext), 0);
        EXPECT_STREQ(out, p);
    }
    char base[SysNameMax + 1], ext[SysNameMax + 1];
    ASSERT_EQ(SplitPath("dir/.profile", nullptr, base, ext), 0);
    EXPECT_STREQ(base, "");
    EXPECT_STREQ(ext, ".profile");

    char out[SysPathMax] = "keep";
    std::string half(SysPathMax / 2, 'x');
    EXPECT_EQ(JoinPath(out, half.c_str(), half.c_str(), nullptr), -1);
    EXPECT_STREQ(out, "keep");
    // A join into one of its own parts.
    std::strcpy(out, "dir/");
    ASSERT_EQ(JoinPath(out, out, "name", ".c"), 0);
    EXPECT_STREQ(out, "dir/name.c");
}

TEST_F(SearchTest, StarAndStarDotStarSplitOnTheLastDot)
{
    for (const char *f : {"Makefile", "README", "a.c", "main.test.c", "b.h", "lib.so.1"})
        MakeFile(f);
    struct Case {
        const char *Spec;
        Names Found;
    } cases[] = {
        {"*", {"Makefile", "README"}},
        {"*.*", {"a.c", "b.h", "lib.so.1", "main.test.c"}},
        {"*.c", {"a.c", "main.test.c"}},
        {"main.*", {}},
        {"main.*.c", {"main.test.c"}},
        {"*.?", {"a.c", "b.h", "lib.so.1", "main.test.c"}},
        {"?.c", {"a.c"}},
        {"m*t.c", {"main.test.c"}},
        {"*.C", {}}, // case-sensitive
        {"README", {"README"}},
    };
    for (const Case &c : cases) {
        Options.SearchDirMax = 0;
        EXPECT_EQ(Search({c.Spec}), c.Found) << c.Spec;
    }
}

TEST_F(SearchTest, DepthFirstSortedAndLimitedBySearchDirMax)
{
    for (const char *f : {"b.c", "a.c", "B.c", "\xc3\xa9.c", "z.h", "sub2/x.c", "sub1/y.c",
                          "sub1/deep/z.c", "sub1/deep/deeper/w.c", "sub1/a.c"})
        MakeFile(f);
    Names level0 = {"B.c", "a.c", "b.c", "\xc3\xa9.c"};
    Names level1 = level0;
    for (const char *f : {"sub1/a.c", "sub1/y.c", "sub2/x.c"})
        level1.push_back(f);
    Names level2 = {"B.c", "a.c", "b.c", "\xc3\xa9.c", "sub1/a.c", "sub1/y.c", "sub1/deep/z.c",
                    "sub2/x.c"};
    EXPECT_EQ(Search({"-s:0", "*.c"}), level0);
    EXPECT_EQ(Search({"-s:1", "*.c"}), level1);
    EXPECT_EQ(Search({"-s:2", "*.c"}), level2);
    EXPECT_EQ(Search({"-s", "*.c"}).size(), level2.size() + 1);
    // A typed directory stays in every name handed out.
    EXPECT_EQ(Search({"-s:1", "sub1/*.c"}), (Names{"sub1/a.c", "sub1/y.c", "sub1/deep/z.c"}));
    EXPECT_EQ(Search({"-s:0", "./sub2/*.c"}), (Names{"./sub2/x.c"}));
    std::string abs = Root + "/sub2/*.c";
    EXPECT_EQ(Search({"-s:0", abs}), (Names{Root + "/sub2/x.c"}));
}

TEST_F(SearchTest, DirectoryPatternSelectsDirectoriesAtAnyDepth)
{
    for (const char *f : {"ax/b/1.c", "ax/y/b/2.c", "ax/3.c", "bx/b/4.c", "ay/b/sub/5.c", "ay/b/6.h"})
        MakeFile(f);
    // The '*' stands for "x/y" as well; nothing directly in ax/ is listed.
    EXPECT_EQ(Search({"-s:0", "a*/b/*.c"}), (Names{"ax/b/1.c", "ax/y/b/2.c"}));
    EXPECT_EQ(Search({"-s:1", "a*/b/*.c"}), (Names{"ax/b/1.c", "ax/y/b/2.c", "ay/b/sub/5.c"}));
    EXPECT_EQ(Search({"-s:0", "?x/b/*.c"}), (Names{"ax/b/1.c", "bx/b/4.c"}));
}

TEST_F(SearchTest, LevelEntriesGovernTheSpecificationsAfterThem)
{
    for (const char *f : {"x/y/z/a.c", "x/b.c", "x/y/b.c"})
        MakeFile(f);
    // Nothing before a.c: the parse's last level (3) applies to it.
    EXPECT_EQ(Search({"a.c", "-s:1", "b.c", "-s:3"}), (Names{"x/y/z/a.c", "x/b.c"}));
    EXPECT_EQ(Options.SearchDirMax, 3);
    EXPECT_EQ(Search({"-s:1", "a.c", "-s:3", "b.c"}), (Names{"x/b.c", "x/y/b.c"}));
    EXPECT_EQ(Search({"a.c", "-s:2", "b.c"}), (Names{"x/b.c", "x/y/b.c"}));
    EXPECT_EQ(Options.SearchDirMax, 2);
}

TEST_F(SearchTest, OnlyPlainWritableSingleLinkFilesAreHandedOut)
{
    MakeFile("plain.c");
    MakeFile("ro.c");
    ASSERT_EQ(chmod("ro.c", 0444), 0);
    MakeFile(".hidden.c");
    ASSERT_EQ(symlink("plain.c", "link.c"), 0);
    ASSERT_EQ(symlink("missing.c", "dangling.c"), 0);
    MakeFile("hard.c");
    ASSERT_EQ(link("hard.c", "hard2.c"), 0);
    ASSERT_EQ(mkfifo("fifo.c", 0644), 0);
    MakeDir("dir.c");
    // Hidden directories are searched; a linked directory is not.
    MakeFile(".hid/h.c");
    MakeFile("realdir/r.c");
    ASSERT_EQ(symlink("realdir", "linkdir"), 0);
    EXPECT_EQ(Search({"-s:1", "*.c"}), (Names{"plain.c", ".hid/h.c", "realdir/r.c"}));
    // A linked directory found by a directory pattern is not searched
    // either; one typed as the base is resolved by the system like any path.
    EXPECT_EQ(Search({"-s:0", "*link*/*.c"}), Names{});
    EXPECT_EQ(Search({"-s:0", "linkdir/*.c"}), Names{"linkdir/r.c"});

    // Named one by one, each is refused alike.
    for (const char *name : {"ro.c", ".hidden.c", "link.c", "dangling.c", "hard.c", "fifo.c", "dir.c"})
        EXPECT_EQ(Search({"-s:0", name}), Names{}) << name;
    EXPECT_EQ(Search({"-s:0", "plain.c"}), Names{"plain.c"});
    EXPECT_EQ(Search({"-s:1", "r.c"}), Names{"realdir/r.c"});
    EXPECT_EQ(Messages, "");

    EXPECT_EQ(FileAttributes("plain.c"), 0);
    EXPECT_EQ(FileAttributes("ro.c"), AttrReadOnly);
    EXPECT_EQ(FileAttributes(".hidden.c"), AttrHidden);
    EXPECT_EQ(FileAttributes("link.c") & AttrSystem, AttrSystem);
    EXPECT_EQ(FileAttributes("hard.c"), AttrSystem);
    EXPECT_EQ(FileAttributes("fifo.c"), AttrSystem);
    EXPECT_EQ(FileAttributes("linkdir") & (AttrSystem | AttrDirectory), AttrSystem);
    EXPECT_EQ(FileAttributes("linkdir/") & (AttrSystem | AttrDirectory), AttrSystem);
    EXPECT_EQ(FileAttributes(".hid/"), AttrDirectory | AttrHidden);
    EXPECT_EQ(FileAttributes("."), AttrDirectory);
    EXPECT_EQ(FileAttributes("nothing-here"), -1);
}

TEST_F(SearchTest, AnUnlistableDirectoryContributesNothingAndIsReported)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "root lists every directory";
    MakeFile("a/x.c");
    MakeFile("b/x.c");
    ASSERT_EQ(chmod("a", 0), 0);
    EXPECT_EQ(Search({"-s:1", "*.c"}), (Names{"b/x.c"}));
    EXPECT_EQ(Messages, "access error on file: a/\n");
    EXPECT_EQ(RunNeedsAttention, 1);
    char dummy;
    EXPECT_EQ(ListDirectory("a", [](const char *, int, void *) { return 1; }, &dummy), -1);
}

TEST_F(SearchTest, NamesWhosePathWouldNotFitArePassedOver)
{
    // A chain of directories whose path takes about 4000 bytes, built with
    // openat because its whole path is close to what one call may name.
    std::string comp(199, 'd');
    int fd = open(".", O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    std::string rel;
    for (int i = 0; i < 20; i++) {
        ASSERT_EQ(mkdirat(fd, comp.c_str(), 0755), 0);
        int next = openat(fd, comp.c_str(), O_RDONLY | O_DIRECTORY);
        close(fd);
        fd = next;
        rel += comp + "/";
    }
    ASSERT_EQ(rel.size(), 4000u);
    std::string longName(120, 'n');
    longName += ".c";
    for (const std::string &n : {std::string("short.c"), longName}) {
        int f = openat(fd, n.c_str(), O_CREAT | O_WRONLY, 0644);
        ASSERT_GE(f, 0);
        close(f);
    }
    // A subdirectory whose path would not fit either.
    ASSERT_EQ(mkdirat(fd, std::string(100, 's').c_str(), 0755), 0);
    int sub = openat(fd, std::string(100, 's').c_str(), O_RDONLY | O_DIRECTORY);
    int f = openat(sub, "in.c", O_CREAT | O_WRONLY, 0644);
    close(f);
    close(sub);
    close(fd);

    Names found = Search({"-s", "*.c"});
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0], rel + "short.c");
}

TEST_F(SearchTest, OneCallTakesAtMostAHundredNames)
{
    for (int i = 0; i < 150; i++)
        MakeDir("d" + std::to_string(1000 + i));
    MakeFile("d1149/last.c");
    const char *argv[] = {"tvw", "-s:1", "*.c"};
    ASSERT_EQ(ParseCommandLine(3, const_cast<char **>(argv)), 0);
    ResetSearchStack();
    ASSERT_EQ(NextFileSpec(), 0);
    SetSearchBase();
    NextMatchingFile();
    EXPECT_FALSE(FileFound);
    EXPECT_FALSE(SearchExhausted()); // the budget ran out among the subdirectories
    int calls = 1;
    std::string found;
    while (!SearchExhausted()) {
        NextMatchingFile();
        calls++;
        if (FileFound)
            found = SearchPath;
    }
    EXPECT_EQ(found, "d1149/last.c");
    EXPECT_GE(calls, 3);
    EXPECT_EQ(NextFileSpec(), -1);
    EXPECT_EQ(FileSpecCount, 0);
}

TEST_F(SearchTest, CancelDropsEverythingStillListed)
{
    for (const char *f : {"a.c", "b.c", "c.c", "sub/d.c"})
        MakeFile(f);
    Options.SearchDirMax = 0;
    const char *argv[] = {"tvw", "-s:1", "*.c", "*.c"};
    ASSERT_EQ(ParseCommandLine(4, const_cast<char **>(argv)), 0);
    Names found;
    for (;;) {
        ResetSearchStack();
        if (NextFileSpec() != 0)
            break;
        SetSearchBase();
        while (true) {
            NextMatchingFile();
            if (SearchExhausted())
                break;
            if (FileFound) {
                found.push_back(SearchPath);
                CancelRequested = 1;
            }
        }
    }
    EXPECT_EQ(found, Names{"a.c"});
}

TEST_F(SearchTest, SpecificationsAreHandedOutAsTyped)
{
    MakeFile("Src/Main.C");
    const char *argv[] = {"tvw", "-s:0", "Src/*.C"};
    ASSERT_EQ(ParseCommandLine(3, const_cast<char **>(argv)), 0);
    ResetSearchStack();
    ASSERT_EQ(NextFileSpec(), 0);
    EXPECT_STREQ(CurrentSpecText, "Src/*.C");
    EXPECT_STREQ(SearchPath, "Src/");
    SetSearchBase();
    do
        NextMatchingFile();
    while (!FileFound && !SearchExhausted());
    EXPECT_STREQ(SearchPath, "Src/Main.C");
    ClearFileSpecList();
}

// A listing whose reading fails partway keeps what it read, is reported
// once and leaves the run needing attention: in the base, in a
// subdirectory, and in a directory only searched for subdirectories.
TEST_F(SearchTest, AListingThatFailsPartwayIsReported)
{
    for (int i = 0; i < 10; i++)
        MakeFile("f" + std::to_string(i) + ".c");
    MakeFile("sub/x.c");
    struct Case {
        const char *spec;
        int32_t failAfter;
        const char *message;
    } cases[] = {
        {"*.c", 4, "access error on file: ./\n"},
        {"sub/*.c", 0, "access error on file: sub/\n"},
        {"s*/*.c", 0, "access error on file: ./\n"},
    };
    for (const Case &c : cases) {
        Messages.clear();
        RunNeedsAttention = 0;
        DirReadFailAfter = c.failAfter;
        Names found = Search({"-s:0", c.spec});
        DirReadFailAfter = -1;
        EXPECT_LT(found.size(), 4u) << c.spec; // at most what was read before
        EXPECT_EQ(Messages, c.message) << c.spec;
        EXPECT_EQ(RunNeedsAttention, 1) << c.spec;
    }
}

// A directory swapped, after the listing saw it, for a link (to a tree
// outside) or for another directory is not entered, and the run says so.
TEST_F(SearchTest, ADirectorySwappedAfterItsListingIsNotEntered)
{
    MakeFile("outside/secret.c");
    struct Case {
        const char *name;
        void (*swap)();
    } cases[] = {
        {"link", [] {
             ASSERT_EQ(rename("tree/sub", "tree/sub.old"), 0);
             ASSERT_EQ(symlink("../outside", "tree/sub"), 0);
         }},
        {"directory", [] {
             ASSERT_EQ(rename("tree/sub", "tree/sub.old"), 0);
             MakeFile("tree/sub/planted.c");
         }},
    };
    for (const Case &c : cases) {
        RemoveAt(AT_FDCWD, "tree");
        MakeFile("tree/d1/x.c");
        MakeFile("tree/sub/y.c");
        Messages.clear();
        static void (*swap)();
        swap = c.swap;
        // When d1/x.c is handed out, tree/ has listed d1 and sub already.
        OnFound = [](const std::string &path) {
            if (path == "tree/d1/x.c")
                swap();
        };
        EXPECT_EQ(Search({"-s:1", "tree/*.c"}), Names{"tree/d1/x.c"}) << c.name;
        EXPECT_EQ(Messages, "access error on file: tree/sub/\n") << c.name;
        EXPECT_EQ(RunNeedsAttention, 1);
    }
}

// What a run killed between the backup link and the rename leaves, a source
// whose one other name is its own backup, is handed out again.
TEST_F(SearchTest, ASourceLinkedOnlyToItsBackupIsHandedOut)
{
    MakeFile("a.c");
    ASSERT_EQ(link("a.c", "a.c.bak"), 0);
    MakeFile("b.c");
    ASSERT_EQ(link("b.c", "b.c.old"), 0);
    MakeFile("c.c");
    ASSERT_EQ(link("c.c", "c.c.bak"), 0);
    ASSERT_EQ(link("c.c", "c2.c"), 0); // three names: still a shared file
    EXPECT_EQ(Search({"-s:0", "*.c"}), Names{"a.c"});
    EXPECT_EQ(Search({"-s:0", "-b:old", "*.c"}), Names{"b.c"});
}

} // namespace
