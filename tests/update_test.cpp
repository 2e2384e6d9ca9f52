// Per-file update on real files: temporary names, backups, modes, failures,
// the question's answers, and what each path leaves on the disk.
#include "batch/search.h"

#include <gtest/gtest.h>

#include "tests/support.h"

#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace {

std::string Messages;
std::vector<int16_t> Answers;         // given in turn by the scripted question
std::vector<std::string> Questions;   // texts asked
std::set<std::string> NamesAtQuestion; // directory entries while the question was up

std::set<std::string> ListNames(const char *dir)
{
    std::set<std::string> names;
    DIR *d = opendir(dir);
    if (!d)
        return names;
    while (dirent *e = readdir(d))
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
            names.insert(e->d_name);
    closedir(d);
    return names;
}

void Capture(const char *text)
{
    Messages += text;
}

int16_t Scripted(const char *text)
{
    Questions.push_back(text);
    NamesAtQuestion = ListNames(".");
    if (Answers.empty())
        return 3;
    int16_t a = Answers.front();
    Answers.erase(Answers.begin());
    return a;
}

// What the engine makes of a text: the file must end up holding exactly this.
std::string Formatted(const std::string &text)
{
    TextStream in, out;
    std::string sink;
    StreamOpenMemoryRead(&in, text.data(), text.size());
    StreamOpenMemoryWrite(&out, &sink);
    int32_t saved = ErrorCount;
    FormatSource(&in, &out);
    StreamClose(&in);
    StreamClose(&out);
    ErrorCount = saved;
    return sink;
}

const char OldText[] = "int f()\n{\nx;\n}\n";
const char NewText[] = "int f()\n{\n    x;\n}\n";

class Update : public ::testing::Test {
protected:
    char dir[64];
    char home[4096];

    void SetUp() override
    {
        std::strcpy(dir, "/tmp/tevra-update-XXXXXX");
        ASSERT_NE(mkdtemp(dir), nullptr);
        ASSERT_NE(getcwd(home, sizeof home), nullptr);
        ASSERT_EQ(chdir(dir), 0);
        UseQuietUpdateOptions();
        MessageOutlet = Capture;
        QuestionOutlet = Scripted;
        Messages.clear();
        Answers.clear();
        Questions.clear();
        NamesAtQuestion.clear();
        ErrorCount = 0;
        RunNeedsAttention = 0;
        StreamFailReadAt = -1;
    }

    void TearDown() override
    {
        ASSERT_EQ(chdir(home), 0);
        std::string cmd = std::string("chmod -R u+w ") + dir + " && rm -rf " + dir;
        ASSERT_EQ(std::system(cmd.c_str()), 0);
    }
};

TEST_F(Update, ReplacesSourceKeepsBackupAndLeavesNoTemporary)
{
    ASSERT_EQ(Formatted(OldText), NewText); // the fixture's two texts differ
    WriteFile("a.c", OldText);
    EXPECT_EQ(ProcessFile("a.c"), 0);
    EXPECT_EQ(Messages, "a.c\n");
    EXPECT_EQ(ReadFile("a.c"), NewText);
    EXPECT_EQ(ReadFile("a.c.bak"), OldText);
    EXPECT_EQ(ListNames("."), (std::set<std::string>{"a.c", "a.c.bak"}));
    EXPECT_EQ(RunNeedsAttention, 0);

    // A second update replaces the old backup without asking.
    WriteFile("a.c", "int g()\n{\ny;\n}\n");
    EXPECT_EQ(ProcessFile("a.c"), 0);
    EXPECT_EQ(ReadFile("a.c.bak"), "int g()\n{\ny;\n}\n");
    struct stat st;
    ASSERT_EQ(stat("a.c", &st), 0);
    EXPECT_EQ(st.st_nlink, 1u); // the backup is no longer a name of the source
}

TEST_F(Update, WithoutBackupOnlyTheSourceChanges)
{
    Options.Backup = 0;
    WriteFile("a.c", OldText);
    EXPECT_EQ(ProcessFile("a.c"), 0);
    EXPECT_EQ(ReadFile("a.c"), NewText);
    EXPECT_EQ(ListNames("."), std::set<std::string>{"a.c"});
}

TEST_F(Update, EmptySourceIsReplacedAndBackedUp)
{
    WriteFile("e.c", "");
    EXPECT_EQ(ProcessFile("e.c"), 0);
    EXPECT_EQ(ReadFile("e.c"), "");
    EXPECT_TRUE(Exists("e.c.bak"));
    EXPECT_EQ(ListNames("."), (std::set<std::string>{"e.c", "e.c.bak"}));
}

TEST_F(Update, LeftoverTemporariesAreSkippedAndKept)
{
    WriteFile("a.c", OldText);
    for (int i = 0; i < 5; i++)
        WriteFile("a.c.~0" + std::to_string(i), "leftover " + std::to_string(i));
    Options.Ack = 1;
    Answers = {0};
    EXPECT_EQ(ProcessFile("a.c"), 0);
    // While the question was up the formatted text stood under .~05.
    EXPECT_EQ(NamesAtQuestion.count("a.c.~05"), 1u);
    EXPECT_FALSE(Exists("a.c.~05"));
    for (int i = 0; i < 5; i++)
        EXPECT_EQ(ReadFile("a.c.~0" + std::to_string(i)), "leftover " + std::to_string(i));
    EXPECT_EQ(ReadFile("a.c"), NewText);
}

TEST_F(Update, AllTemporaryNamesTakenLeavesEverythingAlone)
{
    WriteFile("a.c", OldText);
    char name[32];
    for (int i = 0; i < 100; i++) {
        std::snprintf(name, sizeof name, "a.c.~%02d", i);
        WriteFile(name, "taken");
    }
    EXPECT_EQ(ProcessFile("a.c"), -1);
    EXPECT_EQ(Messages, "a.c\naccess error on file: a.c.~99\n");
    EXPECT_EQ(ReadFile("a.c"), OldText);
    EXPECT_FALSE(Exists("a.c.bak"));
    for (int i = 0; i < 100; i++) {
        std::snprintf(name, sizeof name, "a.c.~%02d", i);
        ASSERT_EQ(ReadFile(name), "taken") << name; // none truncated
    }
    EXPECT_EQ(RunNeedsAttention, 1);
}

TEST_F(Update, BackupNameThatCannotBeFreedKeepsSourceAndOldBackup)
{
    // A directory, and a read-only file (owner-write bit clear; its directory
    // would let even an ordinary user remove it).
    WriteFile("d.c", OldText);
    ASSERT_EQ(mkdir("d.c.bak", 0755), 0);
    WriteFile("d.c.bak/inside", "kept");
    WriteFile("r.c", OldText);
    WriteFile("r.c.bak", "old backup");
    ASSERT_EQ(chmod("r.c.bak", 0444), 0);

    EXPECT_EQ(ProcessFile("d.c"), -1);
    EXPECT_EQ(ProcessFile("r.c"), -1);
    EXPECT_EQ(Messages, "d.c\naccess error on file: d.c.bak\nfile d.c not updated\n\n"
                        "r.c\naccess error on file: r.c.bak\nfile r.c not updated\n\n");
    EXPECT_EQ(ReadFile("d.c"), OldText);
    EXPECT_EQ(ReadFile("d.c.bak/inside"), "kept");
    EXPECT_EQ(ReadFile("r.c"), OldText);
    EXPECT_EQ(ReadFile("r.c.bak"), "old backup");
    EXPECT_EQ(ListNames("."), (std::set<std::string>{"d.c", "d.c.bak", "r.c", "r.c.bak"}));
    EXPECT_EQ(RunNeedsAttention, 1);
}

TEST_F(Update, SourceNamedLikeABackupGetsABackupOfItsOwn)
{
    // x.c.bak has the backup extension already; its backup is x.c.bak.bak,
    // so freeing the backup name never deletes the source.
    WriteFile("x.c.bak", OldText);
    EXPECT_EQ(ProcessFile("x.c.bak"), 0);
    EXPECT_EQ(ReadFile("x.c.bak"), NewText);
    EXPECT_EQ(ReadFile("x.c.bak.bak"), OldText);

    // The same with a backup extension of a lone dot.
    std::strcpy(Options.BackupExt, ".");
    WriteFile("y.c", OldText);
    EXPECT_EQ(ProcessFile("y.c"), 0);
    EXPECT_EQ(ReadFile("y.c"), NewText);
    EXPECT_EQ(ReadFile("y.c."), OldText);
}

TEST_F(Update, BackupNameEqualToTheSourceIsRefused)
{
    // An empty extension would make freeing the backup name delete the source.
    Options.BackupExt[0] = '\0';
    WriteFile("a.c", OldText);
    EXPECT_EQ(ProcessFile("a.c"), -1);
    EXPECT_EQ(Messages, "a.c\naccess error on file: a.c\nfile a.c not updated\n\n");
    EXPECT_EQ(ReadFile("a.c"), OldText);
    EXPECT_EQ(ListNames("."), std::set<std::string>{"a.c"});
}

TEST_F(Update, NewFileKeepsModeOwnerAndGroup)
{
    WriteFile("m.c", OldText);
    ASSERT_EQ(chmod("m.c", 0640), 0);
    // Root may give the file any group; an ordinary user only one of theirs.
    gid_t group = geteuid() == 0 ? 100 : getegid();
    ASSERT_EQ(chown("m.c", static_cast<uid_t>(-1), group), 0);
    mode_t old = umask(077);
    int16_t r = ProcessFile("m.c");
    umask(old);
    EXPECT_EQ(r, 0);
    struct stat st;
    ASSERT_EQ(stat("m.c", &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(st.st_gid, group);
    EXPECT_EQ(st.st_uid, geteuid());
    EXPECT_EQ(ReadFile("m.c"), NewText);
}

TEST_F(Update, ReadErrorKeepsSource)
{
    std::string text;
    for (int i = 0; i < 2000; i++)
        text += "x;\n";
    WriteFile("big.c", "{\n" + text + "}\n");
    StreamFailReadAt = 100;
    EXPECT_EQ(ProcessFile("big.c"), -1);
    StreamFailReadAt = -1;
    EXPECT_EQ(Messages, "big.c\naccess error on file: big.c\nfile big.c not updated\n\n");
    EXPECT_EQ(ReadFile("big.c"), "{\n" + text + "}\n");
    EXPECT_EQ(ListNames("."), std::set<std::string>{"big.c"});
    EXPECT_EQ(RunNeedsAttention, 1);
}

// Standard input to standard output, with the descriptors swapped for files.
TEST_F(Update, StandardStreamsReportReadAndWriteFailures)
{
    struct Case {
        const char *output;   // where standard output goes
        int64_t failReadAt;   // the read error, or -1
        int16_t result;
        const char *messages;
    } cases[] = {
        {"out.txt", -1, 0, ""},
        {"out.txt", 8, -1, "access error on file: -\nfile - not updated\n\n"},
        {"/dev/full", -1, -1, "disk full\nfile - not updated\n\n"},
    };
    WriteFile("in.txt", OldText);
    for (const Case &c : cases) {
        Messages.clear();
        RunNeedsAttention = 0;
        int in = open("in.txt", O_RDONLY);
        int out = open(c.output, O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(in, 0);
        ASSERT_GE(out, 0);
        int saved0 = dup(0), saved1 = dup(1);
        dup2(in, 0);
        dup2(out, 1);
        StreamFailReadAt = c.failReadAt;
        int16_t r = ProcessStandardStreams();
        StreamFailReadAt = -1;
        dup2(saved0, 0);
        dup2(saved1, 1);
        for (int fd : {in, out, saved0, saved1})
            close(fd);
        EXPECT_EQ(r, c.result) << c.output << " " << c.failReadAt;
        EXPECT_EQ(Messages, c.messages);
        EXPECT_EQ(RunNeedsAttention, c.result != 0);
        if (c.result == 0) {
            EXPECT_EQ(ReadFile("out.txt"), NewText);
        }
    }
}

TEST_F(Update, SourceThatCannotBeOpened)
{
    EXPECT_EQ(ProcessFile("missing.c"), -1);
    EXPECT_EQ(Messages, "access error on file: missing.c\n");
    EXPECT_TRUE(ListNames(".").empty());
    EXPECT_EQ(RunNeedsAttention, 1);
}

TEST_F(Update, LinksAndReadOnlySourcesAreNotReplaced)
{
    WriteFile("t.c", OldText);
    ASSERT_EQ(symlink("t.c", "l.c"), 0);
    ASSERT_EQ(link("t.c", "h.c"), 0);
    WriteFile("ro.c", OldText);
    ASSERT_EQ(chmod("ro.c", 0444), 0);
    for (const char *name : {"l.c", "h.c", "ro.c"}) {
        Messages.clear();
        EXPECT_EQ(ProcessFile(name), -1) << name;
        EXPECT_EQ(Messages, std::string("access error on file: ") + name + "\n");
    }
    struct stat st;
    ASSERT_EQ(lstat("l.c", &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ASSERT_EQ(stat("t.c", &st), 0);
    EXPECT_EQ(st.st_nlink, 2u);
    EXPECT_EQ(ReadFile("t.c"), OldText);
    EXPECT_EQ(ReadFile("ro.c"), OldText);
}

TEST_F(Update, AnswersDecideAndAllStopsAsking)
{
    Options.Ack = 1;
    for (const char *n : {"1.c", "2.c", "3.c", "4.c", "5.c"})
        WriteFile(n, OldText);
    Answers = {1, 0, 3, 2};
    EXPECT_EQ(ProcessFile("1.c"), -1);
    EXPECT_EQ(ProcessFile("2.c"), 0);
    EXPECT_EQ(ProcessFile("3.c"), -2);
    EXPECT_EQ(ProcessFile("4.c"), 0);
    EXPECT_EQ(Options.Ack, 0); // All: no more questions
    EXPECT_EQ(ProcessFile("5.c"), 0);
    EXPECT_EQ(Questions, (std::vector<std::string>{
                             "write updates to file 1.c ?", "write updates to file 2.c ?",
                             "write updates to file 3.c ?", "write updates to file 4.c ?"}));
    EXPECT_EQ(Messages, "1.c\nfile 1.c not updated\n\n2.c\n3.c\nfile 3.c not updated\n\n4.c\n5.c\n");
    EXPECT_EQ(ReadFile("1.c"), OldText);
    EXPECT_EQ(ReadFile("2.c"), NewText);
    EXPECT_EQ(ReadFile("3.c"), OldText);
    EXPECT_EQ(ReadFile("4.c"), NewText);
    EXPECT_EQ(ReadFile("5.c"), NewText);
    // Refused files leave neither a temporary file nor a backup.
    EXPECT_FALSE(Exists("1.c.bak"));
    EXPECT_FALSE(Exists("3.c.bak"));
    EXPECT_FALSE(Exists("1.c.~00"));
    EXPECT_FALSE(Exists("3.c.~00"));
    EXPECT_EQ(RunNeedsAttention, 1);
}

// While the question is up the source's name is taken by a directory, so
// the backup link (with Backup) or the rename (without) fails.
TEST_F(Update, FailedReplacementStepLeavesNoTemporary)
{
    static bool swap;
    QuestionOutlet = [](const char *) -> int16_t {
        if (swap) {
            unlink("a.c");
            mkdir("a.c", 0755);
            std::ofstream("a.c/inside") << "x";
        }
        return 0;
    };
    Options.Ack = 1;
    for (int backup = 1; backup >= 0; backup--) {
        Options.Backup = static_cast<uint8_t>(backup);
        Messages.clear();
        WriteFile("a.c", OldText);
        swap = true;
        EXPECT_EQ(ProcessFile("a.c"), -1);
        swap = false;
        EXPECT_EQ(Messages, "a.c\naccess error on file: a.c\nfile not updated\n\n");
        EXPECT_EQ(ListNames("."), std::set<std::string>{"a.c"}) << backup;
        EXPECT_EQ(ReadFile("a.c/inside"), "x");
        ASSERT_EQ(std::system("rm -rf a.c"), 0);
    }
}

TEST_F(Update, QuestionThatCannotBeAskedCountsAsYes)
{
    Options.Ack = 1;
    QuestionOutlet = nullptr;
    WriteFile("a.c", OldText);
    EXPECT_EQ(ProcessFile("a.c"), 0);
    EXPECT_EQ(ReadFile("a.c"), NewText);
}

TEST_F(Update, BusyPhaseShowsTheNormalCursorWhileAsking)
{
    static std::string trace;
    trace.clear();
    FrontEnd.ShowWaitCursor = [] { trace += "W"; };
    FrontEnd.ShowSavedCursor = [] { trace += "S"; };
    FrontEnd.ShowMainWindow = [] { trace += "M"; };
    MainWindowShown = 0;
    Options.Ack = 1;
    Answers = {0, 0};
    WriteFile("a.c", OldText);
    WriteFile("b.c", OldText);
    BeginBusy();
    ProcessFile("a.c");
    ProcessFile("b.c");
    EndBusy();
    FrontEnd = FrontEndHooks();
    EXPECT_EQ(trace, "WSMWSWS"); // the window is shown once, before the first question
    EXPECT_EQ(MainWindowShown, 1);
    EXPECT_EQ(BusyDepth, 0);
    MainWindowShown = 0;
}

TEST_F(Update, FindingsStillUpdateTheFile)
{
    InstallEngineReport();
    WriteFile("f.c", "}\nx;\n");
    EXPECT_EQ(ProcessFile("f.c"), 0);
    EXPECT_EQ(Messages, "f.c\n\tnon matching brackets/braces at line 1\n");
    EXPECT_EQ(ErrorCount, 1);
    EXPECT_EQ(RunNeedsAttention, 1);
    EXPECT_EQ(ReadFile("f.c"), Formatted("}\nx;\n"));
    EngineReport = nullptr;
}

// The fatal stop: A5 with the line the engine stood on, status 3, the source
// untouched. The first finding (line 2) arms the failure, so the allocation
// that fails is the growth of the nesting stack at the eighth brace, line 4.
TEST_F(Update, MemoryExhaustionEndsTheProgramWithStatusThree)
{
    const std::string text = "int x;\n}\n\n{{{{{{{{\nint y;\n";
    WriteFile("m.c", text);
    EXPECT_EXIT(
        {
            ConsoleMessageFd = 2;
            MessageOutlet = ConsoleMessageOutlet;
            InstallEngineReport();
            static EngineReportFn report;
            report = EngineReport;
            EngineReport = [](int entry, int32_t arg) {
                report(entry, arg);
                if (entry == FindingNonMatchingBrackets)
                    FailNextAllocation();
            };
            ProcessFile("m.c");
        },
        ::testing::ExitedWithCode(3),
        "^m\\.c\n\tnon matching brackets/braces at line 2\n"
        "\tmemory allocation error at line 4\n$");
    EXPECT_EQ(ReadFile("m.c"), text);
    EXPECT_FALSE(Exists("m.c.bak"));
}

// An allocation outside the block routines (a container of the search, a
// string of the INI reader) that the heap cannot meet ends the program the
// same way: the memory message and status 3, no uncaught exception.
TEST_F(Update, AnyExhaustedAllocationTakesTheFatalStop)
{
    EXPECT_EXIT(
        {
            ConsoleMessageFd = 2;
            MessageOutlet = ConsoleMessageOutlet;
            InstallEngineReport();
            // More than any address space holds: the request fails at once.
            void *p = ::operator new(static_cast<size_t>(1) << 62);
            std::printf("%p\n", p);
        },
        ::testing::ExitedWithCode(3), "memory allocation error at line");
}

// ---------------------------------------------------------------------------
// A shared machine: other users and other writers
// ---------------------------------------------------------------------------

// While the question is up (the temporary file exists) the owner of the
// tree swaps the source's directory for a link to a directory of root's:
// the update stays in the directory it opened, and the link's target is
// never written.
TEST_F(Update, DirectorySwappedForALinkDuringTheUpdateIsNotFollowed)
{
    OtherUser user = CreateOtherUser();
    if (!user.Ok && geteuid() == 0)
        GTEST_SKIP() << user.Why;
    // Without root the attacker is this user: the swap is the same.
    ASSERT_EQ(chmod(dir, 0755), 0);
    ASSERT_EQ(mkdir("secret", 0700), 0);
    WriteFile("secret/a.c", "root's own text\n");
    ASSERT_EQ(mkdir("tree", 0755), 0);
    ASSERT_EQ(mkdir("tree/sub", 0755), 0);
    WriteFile("tree/sub/a.c", OldText);
    if (user.Ok) {
        ASSERT_EQ(chown("tree", user.Uid, user.Gid), 0);
        ASSERT_EQ(chown("tree/sub", user.Uid, user.Gid), 0);
    }
    static OtherUser attacker;
    static std::string secret;
    attacker = user;
    secret = std::string(dir) + "/secret";
    Options.Ack = 1;
    QuestionOutlet = [](const char *) -> int16_t {
        auto swap = [] {
            return rename("tree/sub", "tree/sub.old") == 0 &&
                           symlink(secret.c_str(), "tree/sub") == 0
                       ? 0
                       : 1;
        };
        int r = attacker.Ok ? RunAsUser(attacker, swap) : swap();
        EXPECT_EQ(r, 0) << "the swap itself failed";
        return 0;
    };
    int16_t result = ProcessFile("tree/sub/a.c");
    RemoveOtherUser(user);

    EXPECT_EQ(result, 0);
    EXPECT_EQ(Messages, "tree/sub/a.c\n");
    EXPECT_EQ(ListNames("secret"), std::set<std::string>{"a.c"});
    EXPECT_EQ(ReadFile("secret/a.c"), "root's own text\n");
    EXPECT_EQ(ReadFile("tree/sub.old/a.c"), NewText);
    EXPECT_EQ(ReadFile("tree/sub.old/a.c.bak"), OldText);
    EXPECT_EQ(ListNames("tree/sub.old"), (std::set<std::string>{"a.c", "a.c.bak"}));
}

// Every extended attribute of a file, by name.
std::map<std::string, std::string> Attributes(const char *path)
{
    std::map<std::string, std::string> all;
    char names[4096];
    ssize_t n = llistxattr(path, names, sizeof names);
    for (ssize_t i = 0; i < n; i += static_cast<ssize_t>(std::strlen(names + i)) + 1) {
        char value[4096];
        ssize_t v = lgetxattr(path, names + i, value, sizeof value);
        all[names + i] = v >= 0 ? std::string(value, static_cast<size_t>(v)) : "<unreadable>";
    }
    return all;
}

mode_t ModeOf(const char *path)
{
    struct stat st;
    return lstat(path, &st) == 0 ? st.st_mode & 07777 : 0;
}

// POSIX ACLs and other extended attributes stay with the file: an ACL that
// denies a user, an ACL that grants one user more than the group bits say,
// a user attribute; and a directory's default ACL, which the temporary file
// inherits, does not stick to a file that had none.
TEST_F(Update, AclsAndExtendedAttributesStayWithTheFile)
{
    WriteFile("deny.c", OldText);
    WriteFile("grant.c", OldText);
    WriteFile("plain.c", OldText);
    ASSERT_EQ(chmod("deny.c", 0644), 0);
    ASSERT_EQ(chmod("grant.c", 0600), 0);
    if (std::system("setfacl -m u:nobody:--- deny.c && setfacl -m u:nobody:rw grant.c && "
                    "setfacl -d -m u:nobody:rwx . && setfattr -n user.origin -v kept deny.c") != 0)
        GTEST_SKIP() << "setfacl/setfattr (packages acl, attr) or ACLs on /tmp are missing";
    ASSERT_FALSE(Attributes("deny.c").empty());
    ASSERT_EQ(Attributes("plain.c").size(), 0u); // made before the default ACL
    const char *names[] = {"deny.c", "grant.c", "plain.c"};
    std::map<std::string, std::string> before[3];
    mode_t modes[3];
    for (int i = 0; i < 3; i++) {
        before[i] = Attributes(names[i]);
        modes[i] = ModeOf(names[i]);
    }
    EXPECT_EQ(modes[1], 0660u); // the ACL's mask shows as the group bits
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(ProcessFile(names[i]), 0) << names[i];
        EXPECT_EQ(ReadFile(names[i]), NewText);
        EXPECT_EQ(Attributes(names[i]), before[i]) << names[i];
        EXPECT_EQ(ModeOf(names[i]), modes[i]) << names[i];
    }
}

// An attribute that cannot be copied: the file is not replaced.
TEST_F(Update, AttributesThatCannotBeCopiedKeepTheSource)
{
    WriteFile("a.c", OldText);
    FailNextAttributeCopy = true;
    EXPECT_EQ(ProcessFile("a.c"), -1);
    FailNextAttributeCopy = false;
    EXPECT_EQ(Messages, "a.c\naccess error on file: a.c\nfile not updated\n\n");
    EXPECT_EQ(ReadFile("a.c"), OldText);
    EXPECT_EQ(ListNames("."), std::set<std::string>{"a.c"});
    EXPECT_EQ(RunNeedsAttention, 1);
}

// Another writer changes the source after it was read: in place while the
// question is up, by an editor's save (a new file renamed over it), or
// while the engine is still formatting it. The change is kept, the
// temporary file removed, and the file named.
TEST_F(Update, AnotherWritersChangeIsNeverLost)
{
    struct Case {
        const char *name;
        int backup;
        bool duringQuestion; // else while formatting
        bool editorSave;     // else an append in place
    } cases[] = {
        {"append while asked", 1, true, false},
        {"append while asked, no backup", 0, true, false},
        {"editor's save while asked", 1, true, true},
        {"append while formatting", 1, false, false},
    };
    static const Case *current;
    static auto change = [] {
        if (current->editorSave) {
            WriteFile("a.c.new", "saved by an editor\n");
            ASSERT_EQ(rename("a.c.new", "a.c"), 0);
        } else {
            std::ofstream("a.c", std::ios::app) << "appended;\n";
        }
    };
    // A source larger than a stream buffer, so that the engine is mid-file
    // when its first finding (line 1) is reported.
    std::string text = "}\n";
    while (text.size() < 200000)
        text += OldText;
    InstallEngineReport();
    static EngineReportFn report;
    report = EngineReport;
    for (const Case &c : cases) {
        current = &c;
        Messages.clear();
        RunNeedsAttention = 0;
        Options.Backup = static_cast<uint8_t>(c.backup);
        Options.Ack = c.duringQuestion;
        WriteFile("a.c", text);
        QuestionOutlet = [](const char *) -> int16_t {
            change();
            return 0;
        };
        EngineReport = [](int entry, int32_t argument) {
            report(entry, argument);
            if (!current->duringQuestion)
                change();
        };
        std::string expected = c.editorSave ? "saved by an editor\n" : text + "appended;\n";
        EXPECT_EQ(ProcessFile("a.c"), -1) << c.name;
        EXPECT_EQ(Messages, "a.c\n\tnon matching brackets/braces at line 1\n"
                            "access error on file: a.c\nfile not updated\n\n")
            << c.name;
        EXPECT_EQ(ReadFile("a.c"), expected) << c.name;
        EXPECT_EQ(ListNames("."), std::set<std::string>{"a.c"}) << c.name;
        EXPECT_EQ(RunNeedsAttention, 1);
    }
    EngineReport = nullptr;
}

// A file left with two names by a run killed between its backup link and
// its rename is updated like any other; a second name elsewhere still
// keeps it out.
TEST_F(Update, SourceLinkedOnlyToItsOwnBackupIsUpdated)
{
    for (int backup = 1; backup >= 0; backup--) {
        Options.Backup = static_cast<uint8_t>(backup);
        WriteFile("a.c", OldText);
        ASSERT_EQ(link("a.c", "a.c.bak"), 0);
        EXPECT_EQ(ProcessFile("a.c"), 0) << backup;
        EXPECT_EQ(ReadFile("a.c"), NewText);
        EXPECT_EQ(ReadFile("a.c.bak"), OldText);
        struct stat st;
        ASSERT_EQ(stat("a.c", &st), 0);
        EXPECT_EQ(st.st_nlink, 1u);
        ASSERT_EQ(unlink("a.c.bak"), 0);
    }
    Messages.clear();
    WriteFile("b.c", OldText);
    ASSERT_EQ(link("b.c", "other.c"), 0);
    EXPECT_EQ(ProcessFile("b.c"), -1);
    EXPECT_EQ(Messages, "access error on file: b.c\n");
    EXPECT_EQ(ReadFile("b.c"), OldText);
}

// Deep nesting makes the text grow with the square of the depth: past 64
// times the source and a megabyte the update stops as a failed write, with
// no findings of the unfinished text and nothing left on the disk.
TEST_F(Update, TextThatWouldOutgrowItsSourceIsNotWritten)
{
    InstallEngineReport();
    std::string text;
    for (int i = 0; i < 3000; i++)
        text += "{\n";
    WriteFile("deep.c", text);
    EXPECT_EQ(ProcessFile("deep.c"), -1);
    EngineReport = nullptr;
    EXPECT_EQ(Messages, "deep.c\ndisk full\nfile deep.c not updated\n\n");
    EXPECT_EQ(ErrorCount, 0);
    EXPECT_EQ(ReadFile("deep.c"), text);
    EXPECT_EQ(ListNames("."), std::set<std::string>{"deep.c"});

    // Shallower, the same kind of text stays within the bound and is written.
    Messages.clear();
    text.clear();
    for (int i = 0; i < 200; i++)
        text += "{\n";
    for (int i = 0; i < 200; i++)
        text += "}\n";
    WriteFile("deep.c", text);
    EXPECT_EQ(ProcessFile("deep.c"), 0);
    EXPECT_EQ(ReadFile("deep.c"), Formatted(text));
    EXPECT_GT(ReadFile("deep.c").size(), 64 * text.size()); // past the factor, within the megabyte
}

} // namespace
