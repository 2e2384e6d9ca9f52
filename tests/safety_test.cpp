// The built program where a run meets what it did not arrange: standard
// descriptors it was started without, a reader that goes away or a disk
// that takes no messages, files and directories of other users, its own
// settings file owned by somebody else, and what a killed run left behind.
#include <gtest/gtest.h>

#include "tests/support.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <set>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

struct Outcome {
    bool exited;   // ended by exit, not by a signal
    int status;    // exit status, or 128 + signal
    std::string out;
    std::string err;
};

const char OldText[] = "int f()\n{\nx;\n}\n";
const char NewText[] = "int f()\n{\n    x;\n}\n";

// How the program is started beyond its arguments.
struct Start {
    std::vector<int> closed;         // standard descriptors it is started without
    int in = -1;                     // standard input instead of an empty file
    int out = -1;                    // standard output instead of the capture file
    const OtherUser *user = nullptr; // runs as this user instead
    std::string dir;                 // working directory (default <root>/work)
};

// Every name in a directory but "." and "..".
std::set<std::string> Names(const std::string &dir)
{
    std::set<std::string> names;
    DIR *d = opendir(dir.c_str());
    if (!d)
        return names;
    while (struct dirent *e = readdir(d))
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
            names.insert(e->d_name);
    closedir(d);
    return names;
}

// A name of the program's temporary files (name.~00 .. name.~99) among them.
bool HasTemporary(const std::set<std::string> &names)
{
    for (const std::string &n : names)
        if (n.find(".~") != std::string::npos)
            return true;
    return false;
}

struct stat StatOf(const std::string &path)
{
    struct stat st;
    std::memset(&st, 0, sizeof st);
    EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
    return st;
}

// A copy of the program in <root>/bin with a tevra.ini beside it that asks
// nothing and indents with blanks, run in <root>/work.
class Safety : public ::testing::Test {
protected:
    std::string root, bin, work;
    OtherUser user; // removed at the end when a test created one

    void SetUp() override
    {
        root = MakeProgramFolder("safety", "[Options]\nAck=0\nUseTabs=0\n");
        ASSERT_FALSE(root.empty());
        bin = root + "/bin";
        work = root + "/work";
        ASSERT_EQ(mkdir(work.c_str(), 0755), 0);
    }

    void TearDown() override
    {
        RemoveOtherUser(user);
        // Directories a test made unreadable must be opened again first.
        std::string cmd = "chmod -R u+rwx " + root + " 2>/dev/null; rm -rf " + root;
        ASSERT_EQ(std::system(cmd.c_str()), 0);
    }

    std::string W(const std::string &name) { return work + "/" + name; }

    // Lets the other user start the copied program and read its settings;
    // with own true the work tree becomes the user's.
    void ShareWith(const OtherUser &u, bool own)
    {
        ASSERT_EQ(chmod(root.c_str(), 0755), 0);
        ASSERT_EQ(chmod(bin.c_str(), 0755), 0);
        ASSERT_EQ(chmod((bin + "/tvw").c_str(), 0755), 0);
        ASSERT_EQ(chmod((bin + "/tevra.ini").c_str(), 0644), 0);
        if (own) {
            std::string cmd = "chown -R " + std::to_string(u.Uid) + ":" + std::to_string(u.Gid) +
                              " " + work;
            ASSERT_EQ(std::system(cmd.c_str()), 0);
        }
    }

    pid_t Launch(std::vector<std::string> args, const Start &s = Start())
    {
        std::string program = bin + "/tvw";
        std::string dir = s.dir.empty() ? work : s.dir;
        WriteFile(root + "/stdin", "");
        pid_t pid = fork();
        if (pid != 0)
            return pid;
        if (chdir(dir.c_str()) != 0)
            _exit(120);
        int in = s.in >= 0 ? s.in : open((root + "/stdin").c_str(), O_RDONLY | O_CLOEXEC);
        int out = s.out >= 0 ? s.out
                             : open((root + "/stdout").c_str(),
                                    O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        int err = open((root + "/stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (in < 0 || out < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0)
            _exit(121);
        for (int fd : s.closed)
            close(fd);
        // What the test process ignores the program must meet as a shell
        // would start it.
        signal(SIGPIPE, SIG_DFL);
        if (s.user && (setgroups(0, nullptr) != 0 || setgid(s.user->Gid) != 0 ||
                       setuid(s.user->Uid) != 0))
            _exit(122);
        std::vector<char *> argv;
        argv.push_back(&program[0]);
        for (std::string &a : args)
            argv.push_back(&a[0]);
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(123);
    }

    Outcome Wait(pid_t pid)
    {
        int status = 0;
        EXPECT_EQ(waitpid(pid, &status, 0), pid);
        Outcome o;
        o.exited = WIFEXITED(status);
        o.status = o.exited ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        o.out = ReadFile(root + "/stdout");
        o.err = ReadFile(root + "/stderr");
        return o;
    }

    Outcome Run(std::vector<std::string> args, const Start &s = Start())
    {
        return Wait(Launch(std::move(args), s));
    }

    void MakeSources(int count)
    {
        for (int i = 0; i < count; i++)
            WriteFile(W("f" + std::to_string(i) + ".c"), OldText);
    }
};

// A standard descriptor the program was started without gets /dev/null:
// the messages meant for it do not end up in the source or the temporary
// file that would otherwise take its number.
TEST_F(Safety, ClosedStandardDescriptorsGetDevNull)
{
    const char bad[] = "int f()\n{\nx;\n}\n}\n"; // the last brace matches nothing
    WriteFile(W("bad.c"), bad);
    Outcome o = Run({"-tn", "-bn", "bad.c"});
    ASSERT_EQ(o.status, 4);
    ASSERT_EQ(o.out, "bad.c\n\tnon matching brackets/braces at line 5\n"
                     "\n1 file(s) updated\n\n1 error(s) found\n");
    const std::string formatted = ReadFile(W("bad.c"));
    ASSERT_NE(formatted, bad);

    const std::vector<std::vector<int>> cases = {{0, 1}, {0, 1, 2}};
    for (const std::vector<int> &closed : cases) {
        const std::string which = std::to_string(closed.size()) + " closed";
        WriteFile(W("bad.c"), bad);
        Start s;
        s.closed = closed;
        o = Run({"-tn", "-bn", "bad.c"}, s);
        EXPECT_TRUE(o.exited) << which;
        EXPECT_EQ(o.status, 4) << which;
        std::string text = ReadFile(W("bad.c"));
        EXPECT_EQ(text, formatted) << which;
        EXPECT_EQ(text.find("non matching brackets/braces"), std::string::npos) << which;
        EXPECT_EQ(Names(work), std::set<std::string>{"bad.c"}) << which;
    }
}

// Another user's run may replace a file only with one of the same owner,
// group and mode. A file of root's in a directory the user may write keeps
// its text, owner and mode (a set-user-ID bit included) and nothing is
// left beside it; the user's own file there is updated.
TEST_F(Safety, AnotherUsersRunKeepsOwnerAndModeOrDoesNotUpdate)
{
    user = CreateOtherUser();
    if (!user.Ok)
        GTEST_SKIP() << user.Why;
    ShareWith(user, false);
    ASSERT_EQ(chown(work.c_str(), 0, user.Gid), 0);
    ASSERT_EQ(chmod(work.c_str(), 02775), 0);
    struct File {
        const char *name;
        mode_t mode;
    } files[] = {{"x.c", 0664}, {"s.c", 04664}};
    for (const File &f : files) {
        WriteFile(W(f.name), OldText);
        ASSERT_EQ(chown(W(f.name).c_str(), 0, user.Gid), 0);
        ASSERT_EQ(chmod(W(f.name).c_str(), f.mode), 0); // after chown, which clears set-id bits
    }
    Start s;
    s.user = &user;
    Outcome o = Run({"x.c", "s.c"}, s);
    EXPECT_EQ(o.status, 4);
    EXPECT_EQ(o.out, "x.c\naccess error on file: x.c\nfile not updated\n\n"
                     "s.c\naccess error on file: s.c\nfile not updated\n\n");
    for (const File &f : files) {
        EXPECT_EQ(ReadFile(W(f.name)), OldText) << f.name;
        struct stat st = StatOf(W(f.name));
        EXPECT_EQ(st.st_uid, 0u) << f.name;
        EXPECT_EQ(st.st_gid, user.Gid) << f.name;
        EXPECT_EQ(st.st_mode, S_IFREG | f.mode) << f.name;
    }
    EXPECT_EQ(Names(work), (std::set<std::string>{"s.c", "x.c"}));

    WriteFile(W("own.c"), OldText);
    ASSERT_EQ(chown(W("own.c").c_str(), user.Uid, user.Gid), 0);
    o = Run({"own.c"}, s);
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, "own.c\n\n1 file(s) updated\n");
    EXPECT_EQ(ReadFile(W("own.c")), NewText);
    EXPECT_EQ(StatOf(W("own.c")).st_uid, user.Uid);
}

// The settings file written at the end of a run keeps its owner, group and
// mode.
TEST_F(Safety, SettingsFileKeepsItsOwnerAndMode)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to give the settings file another owner";
    const std::string ini = bin + "/tevra.ini";
    ASSERT_EQ(chown(ini.c_str(), 4242, 4242), 0);
    ASSERT_EQ(chmod(ini.c_str(), 0664), 0);
    WriteFile(W("a.c"), OldText);
    Outcome o = Run({"a.c"});
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(ReadFile(W("a.c")), NewText);
    struct stat st = StatOf(ini);
    EXPECT_EQ(st.st_uid, 4242u);
    EXPECT_EQ(st.st_gid, 4242u);
    EXPECT_EQ(st.st_mode, S_IFREG | 0664);
    EXPECT_NE(ReadFile(ini).find("\nFileName=a.c\n"), std::string::npos) << ReadFile(ini);
}

// A directory the search cannot enter, or whose entries it cannot examine,
// is reported; the rest of the tree is still updated and the status says
// that something was left out.
TEST_F(Safety, WhatTheSearchCannotReachIsReported)
{
    user = CreateOtherUser();
    if (!user.Ok && geteuid() == 0)
        GTEST_SKIP() << user.Why;
    // Without root the run is this user's own, who is refused the same.
    struct Case {
        const char *dir;
        mode_t mode;
        const char *out;
    } cases[] = {
        {"a", 0, "access error on file: a/\nb/x.c\n\n1 file(s) updated\n"},
        {"n", 0644, "b/x.c\naccess error on file: n/x.c\n\n1 file(s) updated\n"}, // readable, not searchable
    };
    for (const Case &c : cases) {
        std::string tree = W(std::string("tree-") + c.dir);
        ASSERT_EQ(mkdir(tree.c_str(), 0755), 0);
        ASSERT_EQ(mkdir((tree + "/" + c.dir).c_str(), 0755), 0);
        ASSERT_EQ(mkdir((tree + "/b").c_str(), 0755), 0);
        WriteFile(tree + "/" + c.dir + "/x.c", OldText);
        WriteFile(tree + "/b/x.c", OldText);
    }
    Start s;
    if (user.Ok) {
        ShareWith(user, true);
        s.user = &user;
    }
    for (const Case &c : cases) {
        std::string tree = W(std::string("tree-") + c.dir);
        std::string closed = tree + "/" + c.dir;
        ASSERT_EQ(chmod(closed.c_str(), c.mode), 0);
        s.dir = tree;
        Outcome o = Run({"-s:1", "*.c"}, s);
        ASSERT_EQ(chmod(closed.c_str(), 0755), 0);
        EXPECT_EQ(o.status, 4) << c.dir;
        EXPECT_EQ(o.out, c.out) << c.dir;
        EXPECT_EQ(ReadFile(tree + "/b/x.c"), NewText) << c.dir;
        EXPECT_EQ(ReadFile(closed + "/x.c"), OldText) << c.dir;
    }
}

// Messages that cannot be written are a run nobody saw: the status says so,
// and the update itself is done.
TEST_F(Safety, UnwritableStandardOutputGivesStatusFour)
{
    WriteFile(W("a.c"), OldText);
    Start s;
    s.out = open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(s.out, 0);
    Outcome o = Run({"a.c"}, s);
    close(s.out);
    EXPECT_TRUE(o.exited);
    EXPECT_EQ(o.status, 4);
    EXPECT_EQ(ReadFile(W("a.c")), NewText);
    EXPECT_EQ(ReadFile(W("a.c.bak")), OldText);
}

// Standard output is a pipe nobody reads: the first message fails, and the
// run ends there, before any file is replaced, by itself and not by the
// signal.
TEST_F(Safety, PipeWithoutReaderEndsTheRunBeforeTheFirstReplacement)
{
    MakeSources(10);
    const std::set<std::string> before = Names(work);
    int p[2];
    ASSERT_EQ(pipe2(p, O_CLOEXEC), 0);
    close(p[0]);
    Start s;
    s.out = p[1];
    pid_t pid = Launch({"*.c"}, s);
    close(p[1]);
    Outcome o = Wait(pid);
    EXPECT_TRUE(o.exited) << o.status;
    EXPECT_EQ(o.status, 4);
    EXPECT_EQ(Names(work), before);
    for (const std::string &n : before)
        EXPECT_EQ(ReadFile(W(n)), OldText) << n;
}

// The reader takes the first line and goes away (as head -1 does): while
// the run goes on, or while the question about the first file waits for
// its answer. The run is not ended by the signal and every source holds
// one whole text.
TEST_F(Safety, ReaderLeavingAfterTheFirstLineLeavesWholeTexts)
{
    // The test process itself writes the answer into a pipe the program
    // may have left.
    struct sigaction ignore = {}, saved = {};
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(sigaction(SIGPIPE, &ignore, &saved), 0);
    for (bool ask : {false, true}) {
        const char *which = ask ? "asking" : "not asking";
        std::string cmd = "rm -f " + work + "/*";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
        MakeSources(10);
        const std::set<std::string> before = Names(work);
        int out[2], in[2];
        ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
        ASSERT_EQ(pipe2(in, O_CLOEXEC), 0);
        Start s;
        s.out = out[1];
        if (ask)
            s.in = in[0];
        std::vector<std::string> args = {"*.c"};
        if (ask)
            args.insert(args.begin(), "-a");
        pid_t pid = Launch(args, s);
        close(out[1]);
        close(in[0]);
        std::string first;
        char c;
        while (read(out[0], &c, 1) == 1 && c != '\n')
            first += c;
        close(out[0]);
        EXPECT_EQ(first, "f0.c") << which;
        // The answer comes once the reader has gone: it is never acted on.
        (void)!write(in[1], "y\n", 2);
        close(in[1]);
        Outcome o = Wait(pid);
        EXPECT_TRUE(o.exited) << which << ": " << o.status;
        if (ask) {
            EXPECT_EQ(o.status, 4) << which;
        }
        std::set<std::string> now = Names(work);
        EXPECT_FALSE(HasTemporary(now)) << which;
        for (const std::string &n : before) {
            std::string text = ReadFile(W(n));
            EXPECT_TRUE(text == OldText || text == NewText) << which << ": " << n << ": " << text;
            if (ask) {
                EXPECT_EQ(text, OldText) << which << ": " << n;
            }
        }
    }
    sigaction(SIGPIPE, &saved, nullptr);
}

// What a run killed between the backup link and the rename leaves, a source
// whose only other name is its own backup, is updated again, whether it is
// named or found by a pattern; the backup keeps the old text. A second name
// that is not its backup still keeps the file out of the search.
TEST_F(Safety, SourceLinkedOnlyToItsOwnBackupIsUpdated)
{
    for (const char *spec : {"a.c", "*.c"}) {
        std::string cmd = "rm -f " + work + "/*";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
        WriteFile(W("a.c"), OldText);
        ASSERT_EQ(link(W("a.c").c_str(), W("a.c.bak").c_str()), 0);
        Outcome o = Run({spec});
        EXPECT_EQ(o.status, 0) << spec;
        EXPECT_EQ(o.out, "a.c\n\n1 file(s) updated\n") << spec;
        EXPECT_EQ(ReadFile(W("a.c")), NewText) << spec;
        EXPECT_EQ(ReadFile(W("a.c.bak")), OldText) << spec;
        EXPECT_EQ(StatOf(W("a.c")).st_nlink, 1u) << spec;
        EXPECT_EQ(Names(work), (std::set<std::string>{"a.c", "a.c.bak"})) << spec;
    }

    std::string cmd = "rm -f " + work + "/*";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    WriteFile(W("a.c"), OldText);
    ASSERT_EQ(link(W("a.c").c_str(), W("other.c").c_str()), 0);
    for (const char *spec : {"a.c", "*.c"}) {
        Outcome o = Run({spec});
        EXPECT_EQ(o.status, 1) << spec;
        EXPECT_EQ(o.out, std::string("\nno files found for: ") + spec + "\n") << spec;
        EXPECT_EQ(ReadFile(W("a.c")), OldText) << spec;
        EXPECT_EQ(StatOf(W("a.c")).st_nlink, 2u) << spec;
        EXPECT_EQ(Names(work), (std::set<std::string>{"a.c", "other.c"})) << spec;
    }
}

} // namespace
