// Runs on several threads against runs on one, with the built program over a
// tree of a few thousand real files (this project's own sources and the
// engine's fuzz seeds, with findings), read-only files and nested folders:
// the same messages byte for byte, the same statuses, the same trees.
#include <gtest/gtest.h>

#include "tests/support.h"

#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

class Jobs : public ::testing::Test {
protected:
    std::string root;

    void SetUp() override
    {
        root = MakeProgramFolder("jobs", "[Options]\nAck=0\nUseTabs=0\n");
        ASSERT_FALSE(root.empty());
        // 40 folders of 20 x 4 levels, each with the sources and the seeds:
        // about 3,000 files.
        std::string src = root + "/src";
        Sh("mkdir -p " + src + " && cp " TEVRA_SOURCE_DIR "/engine/*.cpp " TEVRA_SOURCE_DIR
           "/batch/*.cpp " TEVRA_SOURCE_DIR "/sys/*.h " TEVRA_SOURCE_DIR "/sample/src/*.c " + src +
           " && for f in " TEVRA_SOURCE_DIR "/fuzz/corpus/*; do cp \"$f\" " + src +
           "/seed_$(basename \"$f\").c; done");
        Sh("cd " + root + " && mkdir tree && for a in 0 1 2 3 4 5 6 7 8 9; do "
           "for b in x y z w; do mkdir -p tree/d$a/$b && cp src/* tree/d$a/$b/; done; "
           "cp src/* tree/d$a/; done && chmod 444 tree/d3/x/format.cpp tree/d7/*.c");
    }

    void TearDown() override { Sh("chmod -R u+w " + root + " && rm -rf " + root); }

    static void Sh(const std::string &cmd)
    {
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    }

    // A fresh copy of the tree, run over with args and input; the status,
    // and the output in <name>.out.
    int RunCopy(const std::string &name, const std::string &args, const std::string &input = "")
    {
        Sh("cp -a " + root + "/tree " + root + "/" + name);
        WriteFile(root + "/" + name + ".in", input);
        std::string cmd = "cd " + root + "/" + name + " && ../bin/tvw " + args + " <../" + name +
                          ".in >../" + name + ".out 2>&1";
        int status = std::system(cmd.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    std::string Out(const std::string &name) { return ReadFile(root + "/" + name + ".out"); }

    // The two trees hold the same names with the same bytes.
    bool SameTrees(const std::string &a, const std::string &b)
    {
        std::string cmd = "diff -r " + root + "/" + a + " " + root + "/" + b + " >/dev/null";
        return std::system(cmd.c_str()) == 0;
    }
};

TEST_F(Jobs, ThreadsChangeNothingButTheTime)
{
    struct Case {
        const char *name;
        const char *options;
    } cases[] = {
        {"update", "-s '*.c' '*.cpp' '*.h'"},
        {"no backup, two levels", "-bn -s:2 '*.c' '*.cpp' missing.c '*.h'"},
        {"check", "--check -s '*.c*'"},
        {"diff", "--diff -s '*.c*'"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Sh("cd " + root + " && rm -rf one many one.out many.out");
        int one = RunCopy("one", std::string("-j:1 ") + c.options);
        int many = RunCopy("many", std::string("-j:8 ") + c.options);
        EXPECT_EQ(many, one);
        EXPECT_EQ(one, 4); // findings in the seeds
        std::string text = Out("one");
        EXPECT_GT(text.size(), 10000u);
        EXPECT_EQ(Out("many"), text);
        EXPECT_TRUE(SameTrees("one", "many"));
    }
    // -j alone takes every processor; the result is the same again.
    Sh("cd " + root + " && rm -rf many many.out");
    EXPECT_EQ(RunCopy("many", "-j -s '*.c' '*.cpp' '*.h'"), 4);
    Sh("cd " + root + " && rm -rf one one.out");
    EXPECT_EQ(RunCopy("one", "-s '*.c' '*.cpp' '*.h'"), 4);
    EXPECT_EQ(Out("many"), Out("one"));
    EXPECT_TRUE(SameTrees("one", "many"));
}

// A run that asks takes one file at a time whatever -j says: the questions
// come in order and the answers go to the files asked about.
TEST_F(Jobs, ARunThatAsksTakesOneFileAtATime)
{
    std::string answers;
    for (int i = 0; i < 40; i++)
        answers += i % 3 == 0 ? "n\n" : "y\n";
    EXPECT_EQ(RunCopy("one", "-a -j:1 -s:0 'd1/*.cpp'", answers), 4);
    EXPECT_EQ(RunCopy("many", "-a -j:8 -s:0 'd1/*.cpp'", answers), 4);
    EXPECT_NE(Out("one").find("write updates to file d1/"), std::string::npos);
    EXPECT_EQ(Out("many"), Out("one"));
    EXPECT_TRUE(SameTrees("one", "many"));
}

TEST_F(Jobs, ThreadCountsOutOfRangeAreRejected)
{
    for (const char *bad : {"-j:0", "-j:-3", "-j:257", "-jx"}) {
        EXPECT_EQ(RunCopy("bad", std::string(bad) + " -s:0 '*.c'"), 2) << bad;
        EXPECT_EQ(Out("bad"), std::string("invalid parameter: ") + bad + "\n");
        Sh("cd " + root + " && rm -rf bad");
    }
}

} // namespace
