// The built program as a shell user meets it: arguments, exit statuses,
// standard streams, the remembered command line, and a disk that fills up.
#include "batch/batch.h"

#include <gtest/gtest.h>

#include "tests/support.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <signal.h>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

struct Outcome {
    int status; // exit status, or 128 + signal
    std::string out;
    std::string err;
};

const char OldText[] = "int f()\n{\nx;\n}\n";
const char NewText[] = "int f()\n{\n    x;\n}\n";

// A copy of the program in <root>/bin, with the given tevra.ini beside it
// (none when ini is null), run in <root>/work.
class Program : public ::testing::Test {
protected:
    std::string root, bin, work;

    void SetUp() override
    {
        root = MakeProgramFolder("program", "[Options]\nAck=0\nUseTabs=0\n");
        ASSERT_FALSE(root.empty());
        bin = root + "/bin";
        work = root + "/work";
        ASSERT_EQ(mkdir(work.c_str(), 0755), 0);
    }

    void TearDown() override
    {
        std::string cmd = "rm -rf " + root;
        ASSERT_EQ(std::system(cmd.c_str()), 0);
    }

    void SetIni(const char *text)
    {
        if (text)
            WriteFile(bin + "/tevra.ini", text);
        else
            unlink((bin + "/tevra.ini").c_str());
    }

    std::string Ini() { return ReadFile(bin + "/tevra.ini"); }
    std::string W(const std::string &name) { return work + "/" + name; }

    Outcome Run(std::vector<std::string> args, const std::string &input = "",
                rlim_t fileLimit = RLIM_INFINITY)
    {
        WriteFile(root + "/stdin", input);
        std::string program = bin + "/tvw";
        pid_t pid = fork();
        if (pid == 0) {
            if (chdir(work.c_str()) != 0)
                _exit(120);
            // Without a settings file beside the program the user's own is
            // used: this test's, never the real one.
            setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
            int in = open((root + "/stdin").c_str(), O_RDONLY);
            int out = open((root + "/stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            int err = open((root + "/stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(in, 0);
            dup2(out, 1);
            dup2(err, 2);
            if (fileLimit != RLIM_INFINITY) {
                struct rlimit rl = {fileLimit, fileLimit};
                setrlimit(RLIMIT_FSIZE, &rl);
                signal(SIGXFSZ, SIG_IGN);
            }
            std::vector<char *> argv;
            argv.push_back(&program[0]);
            for (std::string &a : args)
                argv.push_back(&a[0]);
            argv.push_back(nullptr);
            execv(program.c_str(), argv.data());
            _exit(121);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        Outcome o;
        o.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        o.out = ReadFile(root + "/stdout");
        o.err = ReadFile(root + "/stderr");
        return o;
    }
};

TEST_F(Program, HelpAndVersionEndAtOnce)
{
    WriteFile(W("a.c"), OldText);
    Outcome o = Run({"--help", "a.c"});
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out.rfind("usage: tvw", 0), 0u);
    for (const char *opt : {"-a ", "-b:ext", "-bn", "-cn", "-ci:N", "-i:N", "-s ", "-s:N",
                            "-t:N", "-tn", "-nologo", "-help, -?", "--version"})
        EXPECT_NE(o.out.find(opt), std::string::npos) << opt;
    EXPECT_EQ(ReadFile(W("a.c")), OldText);

    o = Run({"--version"});
    EXPECT_EQ(o.status, 0);
    EXPECT_TRUE(::testing::internal::RE::FullMatch(o.out, "tvw [0-9]+\\.[0-9]+\\.[0-9]+\n"))
        << o.out;
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(Ini().find("FileName"), std::string::npos);
}

// The usage ends by naming the settings file of this very run: beside the
// program when one is there, else the user's, noted when not made yet.
TEST_F(Program, UsageNamesTheSettingsFileInUse)
{
    char real[PATH_MAX];
    ASSERT_NE(realpath(root.c_str(), real), nullptr);
    std::string beside = std::string(real) + "/bin/tevra.ini";
    std::string user = root + "/config/tevra/tevra.ini";
    struct Case {
        const char *ini;  // tevra.ini beside the program, or none
        bool userFile;    // the user's tevra.ini exists
        std::vector<std::string> args;
        std::string line; // the usage's last line
    } cases[] = {
        {"[Options]\n", true, {"--help"}, "Settings: " + beside + "\n"},
        {nullptr, true, {"--help"}, "Settings: " + user + "\n"},
        {nullptr, false, {"--help"}, "Settings: " + user + " (not made yet: defaults apply)\n"},
        {nullptr, false, {}, "Settings: " + user + " (not made yet: defaults apply)\n"},
        {"[Options]\n", false, {"-?"}, "Settings: " + beside + "\n"},
    };
    for (const Case &c : cases) {
        SetIni(c.ini);
        std::system(("rm -rf " + root + "/config").c_str());
        if (c.userFile) {
            ASSERT_EQ(mkdir((root + "/config").c_str(), 0755), 0);
            ASSERT_EQ(mkdir((root + "/config/tevra").c_str(), 0755), 0);
            WriteFile(user, "[Options]\n");
        }
        Outcome o = Run(c.args);
        ASSERT_EQ(o.out.rfind("usage: tvw", 0), 0u);
        size_t last = o.out.rfind('\n', o.out.size() - 2);
        ASSERT_NE(last, std::string::npos);
        EXPECT_EQ(o.out.substr(last + 1), c.line) << (c.ini ? "beside" : "user");
        // Naming the file does not make it.
        EXPECT_EQ(access(user.c_str(), F_OK) == 0, c.userFile);
    }
}

TEST_F(Program, WithoutFileSpecificationUsageAndStatusOne)
{
    struct Case {
        std::vector<std::string> args;
        int status;
        bool usage;
        const char *rest; // what follows the usage, or all of it
    } cases[] = {
        {{}, 1, true, ""},
        {{"-i:2", "-tn"}, 1, true, ""},
        {{"-help"}, 1, true, ""},          // the usage once, not twice
        {{"-x"}, 2, false, "invalid parameter: -x\n"},
        {{"-I:2", "-S:100"}, 2, false, "invalid parameter: -s:100\n"},
    };
    for (const Case &c : cases) {
        Outcome o = Run(c.args);
        EXPECT_EQ(o.status, c.status) << (c.args.empty() ? "" : c.args[0]);
        if (c.usage) {
            EXPECT_EQ(o.out.rfind("usage: tvw", 0), 0u);
            EXPECT_EQ(o.out.find("usage: tvw", 1), std::string::npos);
        } else {
            EXPECT_EQ(o.out, c.rest);
        }
        EXPECT_EQ(o.err, "");
    }
    EXPECT_EQ(Ini().find("FileName"), std::string::npos);
}

TEST_F(Program, WholeRunOutputAndRememberedCommandLine)
{
    ASSERT_EQ(mkdir(W("my src").c_str(), 0755), 0);
    WriteFile(W("my src/a.c"), OldText);
    WriteFile(W("my src/b.c"), OldText);
    WriteFile(W("my src/skip.h"), OldText);
    Outcome o = Run({"-i:4", "my src/*.c", "none.c", "q\"x"});
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, "my src/a.c\n"
                     "my src/b.c\n"
                     "\nno files found for: none.c\n"
                     "\nno files found for: q\"x\n"
                     "\n2 file(s) updated\n");
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(ReadFile(W("my src/a.c")), NewText);
    EXPECT_EQ(ReadFile(W("my src/a.c.bak")), OldText);
    EXPECT_EQ(ReadFile(W("my src/skip.h")), OldText);
    // Quoted so that the main dialog's field splits it back the same way.
    std::string ini = Ini();
    size_t at = ini.find("\nFileName=");
    ASSERT_NE(at, std::string::npos) << ini;
    std::string line = ini.substr(at + 10, ini.find('\n', at + 1) - at - 10);
    EXPECT_EQ(line, "-i:4 \"my src/*.c\" none.c \"q\"\"x\"");
    // ... and the main dialog's field splits it back into the same arguments.
    int32_t count = 0;
    char **vector = nullptr;
    SplitArguments(&line[0], &count, &vector);
    ASSERT_EQ(count, 4);
    EXPECT_STREQ(vector[0], "-i:4");
    EXPECT_STREQ(vector[1], "my src/*.c");
    EXPECT_STREQ(vector[2], "none.c");
    EXPECT_STREQ(vector[3], "q\"x");
    Release(vector);
}

TEST_F(Program, ExitStatusTellsWhatHappened)
{
    WriteFile(W("good.c"), OldText);
    WriteFile(W("bad.c"), "}\n");
    Outcome o = Run({"bad.c", "good.c"});
    EXPECT_EQ(o.status, 4);
    EXPECT_EQ(o.out, "bad.c\n\tnon matching brackets/braces at line 1\ngood.c\n"
                     "\n2 file(s) updated\n\n1 error(s) found\n");
    EXPECT_EQ(ReadFile(W("good.c")), NewText);

    o = Run({"*.x"});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.out, "\nno files found for: *.x\n");

    // A rejected argument beside a specification: nothing is processed and
    // the command line is not remembered.
    WriteFile(W("new.c"), OldText);
    SetIni("[Options]\nAck=0\nUseTabs=0\n");
    o = Run({"new.c", "-b:orig"});
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.out, "invalid parameter: -b:orig\n");
    EXPECT_EQ(ReadFile(W("new.c")), OldText);
    EXPECT_EQ(Ini().find("FileName"), std::string::npos);

    // -help beside a specification shows the usage and the run goes on.
    o = Run({"-help", "new.c"});
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out.rfind("usage: tvw", 0), 0u);
    EXPECT_NE(o.out.find("\nnew.c\n\n1 file(s) updated\n"), std::string::npos);
    EXPECT_EQ(ReadFile(W("new.c")), NewText);
}

TEST_F(Program, FilterWritesTextToStandardOutputAndMessagesToStandardError)
{
    WriteFile(W("a.c"), OldText);
    Outcome o = Run({"-"}, OldText);
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, NewText);
    EXPECT_EQ(o.err, ""); // a filter run alone has no summary
    EXPECT_EQ(ReadFile(W("a.c")), OldText);
    EXPECT_EQ(Ini(), "[Options]\nAck=0\nUseTabs=0\n"); // nor writes the settings

    o = Run({"-", "-i:2"}, "{\nx;\n");
    EXPECT_EQ(o.status, 4);
    EXPECT_EQ(o.out, "{\n  x;\n");
    EXPECT_EQ(o.err, "\tmissing brackets/braces at end of file\n");

    // Standard input is the text, not answers: asking refuses, and the
    // other files of the run keep their text.
    o = Run({"-a", "a.c", "-"}, OldText);
    EXPECT_EQ(o.status, 4);
    EXPECT_EQ(o.out, NewText);
    EXPECT_EQ(o.err, "a.c\nfile a.c not updated\n\n\n1 file(s) updated\n");
    EXPECT_EQ(ReadFile(W("a.c")), OldText);

    // A bad option in a filter run is reported off standard output too.
    o = Run({"-", "-q"}, OldText);
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, "invalid parameter: -q\n");
}

TEST_F(Program, AnswersOnStandardInput)
{
    SetIni("[Options]\nAck=1\nUseTabs=0\n");
    for (const char *n : {"1.c", "2.c", "3.c", "4.c", "5.c"})
        WriteFile(W(n), OldText);
    const std::string q = " ? [y]es, [n]o, [a]ll, [c]ancel: \n";
    Outcome o = Run({"*.c"}, "y\nN\nwhat\na\n");
    EXPECT_EQ(o.status, 4); // one file refused
    EXPECT_EQ(o.out, "1.c\nwrite updates to file 1.c" + q +
                     "2.c\nwrite updates to file 2.c" + q + "file 2.c not updated\n\n"
                     "3.c\nwrite updates to file 3.c" + q + "write updates to file 3.c" + q +
                     "4.c\n5.c\n\n4 file(s) updated\n");
    for (const char *n : {"1.c", "3.c", "4.c", "5.c"})
        EXPECT_EQ(ReadFile(W(n)), NewText) << n;
    EXPECT_EQ(ReadFile(W("2.c")), OldText);

    // Cancel on the second file: the rest of the run is passed over.
    for (const char *n : {"1.c", "2.c", "3.c", "4.c", "5.c"})
        WriteFile(W(n), OldText);
    WriteFile(W("6.h"), OldText);
    o = Run({"*.c", "*.h"}, "y\nc\ny\ny\n");
    EXPECT_EQ(o.status, 4);
    EXPECT_EQ(o.out, "1.c\nwrite updates to file 1.c" + q +
                     "2.c\nwrite updates to file 2.c" + q + "file 2.c not updated\n\n"
                     "\n1 file(s) updated\n");
    for (const char *n : {"2.c", "3.c", "4.c", "5.c", "6.h"})
        EXPECT_EQ(ReadFile(W(n)), OldText) << n;

    // Without a settings file every update is asked about, and the end of
    // the input answers Cancel: nothing changes.
    SetIni(nullptr);
    o = Run({"2.c"});
    EXPECT_EQ(o.status, 4);
    EXPECT_EQ(o.out, "2.c\nwrite updates to file 2.c" + q + "file 2.c not updated\n\n");
    EXPECT_EQ(ReadFile(W("2.c")), OldText);
    EXPECT_FALSE(Exists(W("2.c.bak")));
}

// A real write failure: the file size limit stops the temporary file partway.
TEST_F(Program, DiskFullKeepsTheSource)
{
    std::string text;
    for (int i = 0; i < 40000; i++)
        text += "{\nx = " + std::to_string(i) + ";\n}\n";
    ASSERT_GT(text.size(), 256u * 1024);
    WriteFile(W("big.c"), text);
    Outcome o = Run({"big.c"}, "", 64 * 1024);
    EXPECT_EQ(o.status, 4);
    EXPECT_EQ(o.out, "big.c\ndisk full\nfile big.c not updated\n\n");
    EXPECT_EQ(ReadFile(W("big.c")), text);
    EXPECT_FALSE(Exists(W("big.c.~00")));
    EXPECT_FALSE(Exists(W("big.c.bak")));
}

// A program in a folder without tevra.ini (a packaged one) keeps the user's
// settings in the configuration folder, made on the first save; a file
// beside the program wins over it.
TEST_F(Program, SettingsLiveInTheUsersFolderWhenNoneIsBesideTheProgram)
{
    SetIni(nullptr);
    std::string user = root + "/config/tevra/tevra.ini";
    WriteFile(W("a.c"), OldText);
    Outcome o = Run({"a.c"}, "n\n"); // without settings every update is asked about
    EXPECT_EQ(o.status, 4);
    EXPECT_EQ(ReadFile(user), "[Options]\nPathName=\nFileName=a.c\n");
    EXPECT_FALSE(Exists(bin + "/tevra.ini"));

    WriteFile(user, "[Options]\nAck=0\nUseTabs=0\n");
    o = Run({"a.c"});
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, "a.c\n\n1 file(s) updated\n");
    EXPECT_EQ(ReadFile(W("a.c")), NewText);

    SetIni("[Options]\nAck=1\n");
    WriteFile(W("b.c"), OldText);
    o = Run({"b.c"}, "n\n");
    EXPECT_NE(o.out.find("write updates to file b.c ?"), std::string::npos); // the file beside
    EXPECT_EQ(ReadFile(user), "[Options]\nAck=0\nUseTabs=0\nPathName=\nFileName=a.c\n");
}

} // namespace
