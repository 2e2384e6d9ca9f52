// Check and diff runs of the built program: nothing on the disk changes, the
// statuses tell whether anything would, and the diff, applied with patch,
// gives exactly the tree a normal run makes; and --skip-unchanged leaves
// files alone whose text would not change.
#include <gtest/gtest.h>

#include "tests/support.h"

#include <cstdlib>
#include <dirent.h>
#include <map>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Every file of a tree with its bytes, inode and modification time.
struct FileState {
    std::string Text;
    ino_t Ino;
    struct timespec Mtime;

    bool operator==(const FileState &o) const
    {
        return Text == o.Text && Ino == o.Ino && Mtime.tv_sec == o.Mtime.tv_sec &&
               Mtime.tv_nsec == o.Mtime.tv_nsec;
    }
};
typedef std::map<std::string, FileState> TreeState;

void Collect(const std::string &top, const std::string &rel, TreeState *out)
{
    DIR *d = opendir((top + "/" + rel).c_str());
    if (!d)
        return;
    while (struct dirent *e = readdir(d)) {
        std::string name = e->d_name;
        if (name == "." || name == "..")
            continue;
        std::string path = rel.empty() ? name : rel + "/" + name;
        struct stat st;
        if (lstat((top + "/" + path).c_str(), &st) != 0)
            continue;
        if (S_ISDIR(st.st_mode))
            Collect(top, path, out);
        else
            (*out)[path] = {ReadFile(top + "/" + path), st.st_ino, st.st_mtim};
    }
    closedir(d);
}

TreeState StateOf(const std::string &top)
{
    TreeState s;
    Collect(top, "", &s);
    return s;
}

// The texts alone.
std::map<std::string, std::string> TextsOf(const std::string &top)
{
    std::map<std::string, std::string> texts;
    for (const auto &f : StateOf(top))
        texts[f.first] = f.second.Text;
    return texts;
}

class Check : public ::testing::Test {
protected:
    std::string root;

    void SetUp() override
    {
        root = MakeProgramFolder("check", "[Options]\nAck=0\nUseTabs=0\nBackup=0\n");
        ASSERT_FALSE(root.empty());
    }

    void TearDown() override
    {
        std::string cmd = "rm -rf " + root;
        ASSERT_EQ(std::system(cmd.c_str()), 0);
    }

    // A tree of files that would change and files that would not: line
    // ends CR LF, a byte order mark, no line end at the end, a finding,
    // a change far from another in one file.
    void MakeTree(const std::string &top)
    {
        ASSERT_EQ(mkdir(top.c_str(), 0755), 0);
        ASSERT_EQ(mkdir((top + "/sub").c_str(), 0755), 0);
        WriteFile(top + "/a.c", "int f()\n{\nx;\n}\n");
        WriteFile(top + "/crlf.c", "int g()\r\n{\r\n  y;\r\n}\r\n");
        WriteFile(top + "/bom.c", "\xef\xbb\xbfint h()\n{\nz;\n}");
        WriteFile(top + "/ok.c", "int ok()\n{\n    return 0;\n}\n");
        WriteFile(top + "/sub/finding.c", "}\nint q;\n");
        std::string far;
        for (int i = 0; i < 20; i++)
            far += "int v" + std::to_string(i) + ";\n";
        far += "void k()\n{\nif (a)\nb();\n}\n";
        for (int i = 0; i < 10; i++)
            far += "int w" + std::to_string(i) + ";\n";
        far += "void m()\n{\nc();\n}\n";
        WriteFile(top + "/sub/far.c", far);
    }

    // Runs the program in dir with its output into out.txt; returns the
    // exit status.
    int Run(const std::string &dir, const std::string &args)
    {
        std::string cmd = "cd " + dir + " && " + root + "/bin/tvw " + args + " </dev/null >" +
                          root + "/out.txt 2>&1";
        int status = std::system(cmd.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    std::string Out() { return ReadFile(root + "/out.txt"); }
};

TEST_F(Check, CheckAndDiffChangeNothingAndTellWhatWould)
{
    std::string tree = root + "/tree";
    MakeTree(tree);
    TreeState before = StateOf(tree);

    EXPECT_EQ(Run(tree, "--check -s '*.c'"), 4);
    EXPECT_EQ(Out(), "a.c\nbom.c\ncrlf.c\nsub/far.c\nsub/finding.c\n"
                     "\tnon matching brackets/braces at line 1\n"
                     "\n4 file(s) would change\n\n1 error(s) found\n");
    EXPECT_EQ(StateOf(tree), before); // bytes, inodes, times, no stray files

    EXPECT_EQ(Run(tree, "--diff -s:0 a.c"), 4);
    EXPECT_EQ(Out(), "a.c\n--- a/a.c\n+++ b/a.c\n@@ -1,4 +1,4 @@\n int f()\n {\n-x;\n+    x;\n }\n"
                     "\n1 file(s) would change\n");
    EXPECT_EQ(StateOf(tree), before);

    // Nothing to change and nothing found: status 0, no names.
    EXPECT_EQ(Run(tree, "--check ok.c"), 0);
    EXPECT_EQ(Out(), "\n0 file(s) would change\n");
    // A file that would not change but has findings is named for them.
    EXPECT_EQ(Run(tree, "--check -s:1 finding.c"), 4);
    EXPECT_EQ(Out(), "sub/finding.c\n\tnon matching brackets/braces at line 1\n"
                     "\n0 file(s) would change\n\n1 error(s) found\n");
    EXPECT_EQ(StateOf(tree), before);
    // Nor is the command line remembered in the settings.
    EXPECT_EQ(ReadFile(root + "/bin/tevra.ini"), "[Options]\nAck=0\nUseTabs=0\nBackup=0\n");
}

TEST_F(Check, DiffAppliedWithPatchGivesTheFormattedTree)
{
    std::string tree = root + "/tree", formatted = root + "/formatted";
    MakeTree(tree);
    MakeTree(formatted);
    ASSERT_EQ(Run(formatted, "-s '*.c'"), 4);
    ASSERT_EQ(Run(tree, "--diff -s '*.c'"), 4);
    std::string diff = Out();
    // Far-apart changes make two hunks of one file.
    EXPECT_NE(diff.find("@@ -20,8 +20,8 @@\n int v19;\n void k()\n {\n-if (a)\n-b();\n+    if (a)\n"
                        "+        b();\n }\n int w0;\n int w1;\n@@ -35,5 +35,5 @@\n"),
              std::string::npos)
        << diff;
    EXPECT_NE(diff.find(" }\n\\ No newline at end of file\n"), std::string::npos) << diff;
    WriteFile(root + "/d.patch", diff);
    std::string cmd = "cd " + tree + " && patch -p1 --quiet --no-backup-if-mismatch < " + root +
                      "/d.patch >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    EXPECT_EQ(TextsOf(tree), TextsOf(formatted));
}

TEST_F(Check, SkipUnchangedLeavesUnchangedFilesAlone)
{
    std::string tree = root + "/tree";
    MakeTree(tree);
    TreeState before = StateOf(tree);
    EXPECT_EQ(Run(tree, "--skip-unchanged -s '*.c'"), 4); // the finding
    EXPECT_EQ(Out(), "a.c\nbom.c\ncrlf.c\nok.c\nsub/far.c\nsub/finding.c\n"
                     "\tnon matching brackets/braces at line 1\n"
                     "\n4 file(s) updated\n\n1 error(s) found\n");
    TreeState after = StateOf(tree);
    EXPECT_EQ(after["ok.c"], before["ok.c"]);
    EXPECT_EQ(after["sub/finding.c"], before["sub/finding.c"]);
    EXPECT_NE(after["a.c"].Ino, before["a.c"].Ino); // replaced as ever
    EXPECT_EQ(after.size(), before.size());         // no temporary file left

    // Without findings and with every file unchanged, the run is clean.
    EXPECT_EQ(Run(tree, "--skip-unchanged -s:0 ok.c a.c"), 0);
    EXPECT_EQ(Out(), "ok.c\na.c\n");
}

} // namespace
