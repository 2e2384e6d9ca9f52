// Whole runs through RunBatch on temporary trees, and the console outlets
// that carry a run's messages and question.
#include "batch/search.h"

#include <gtest/gtest.h>

#include "tests/support.h"

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

std::string Messages;
// Replies that Scripted hands out front first, one for each question. The codes are those
// ConsoleQuestionOutlet returns: 0 yes, 1 no, 2 all, 3 cancel.
std::vector<int16_t> Answers;
int QuestionCount;

void Capture(const char *text)
{
    Messages += text;
}

// Logs the question in Messages with a leading "?", so that one string comparison also proves
// where a question falls among the messages.
int16_t Scripted(const char *text)
{
    QuestionCount++;
    Messages += "?";
    Messages += text;
    Messages += "\n";
    // A run that asks more often than the test scripted gets Cancel, so it stops instead of
    // updating further files unnoticed.
    if (Answers.empty())
        return 3;
    int16_t a = Answers.front();
    Answers.erase(Answers.begin());
    return a;
}

const char OldText[] = "int f()\n{\nx;\n}\n";
const char NewText[] = "int f()\n{\n    x;\n}\n";

// Gives each test an empty temporary directory as its working directory, so that relative names
// show up in the messages without a path that changes. Options, outlets and counters are globals
// shared by the whole test process, which is why SetUp sets them anew before each test.
class Run : public ::testing::Test {
protected:
    char dir[64];
    char home[4096];

    void SetUp() override
    {
        // mkdtemp replaces the X characters in place, so the name has to stand in a writable
        // array.
        std::strcpy(dir, "/tmp/tevra-run-XXXXXX");
        ASSERT_NE(mkdtemp(dir), nullptr);
        ASSERT_NE(getcwd(home, sizeof home), nullptr);
        ASSERT_EQ(chdir(dir), 0);
        UseQuietUpdateOptions();
        Options.SearchDirMax = 0;
        MessageOutlet = Capture;
        QuestionOutlet = Scripted;
        Messages.clear();
        Answers.clear();
        QuestionCount = 0;
        RunNeedsAttention = 0;
    }

    void TearDown() override
    {
        // The process leaves the directory before it is removed; home is an absolute path, so this
        // works wherever a test has ended up.
        ASSERT_EQ(chdir(home), 0);
        std::string cmd = std::string("rm -rf ") + dir;
        ASSERT_EQ(std::system(cmd.c_str()), 0);
    }

    // One run over the given arguments, element 0 supplied.
    int16_t RunWith(std::vector<std::string> args)
    {
        // All strings are in place before the first pointer is taken: a later insertion could move
        // them and leave the pointers in the argument vector dangling.
        std::vector<std::string> texts = {"tvw"};
        texts.insert(texts.end(), args.begin(), args.end());
        std::vector<char *> vector;
        for (std::string &t : texts)
            vector.push_back(&t[0]);
        return RunBatch(static_cast<int32_t>(vector.size()), vector.data());
    }
};

// Three specifications in one run: a pattern, one that matches nothing and a plain name. The lone
// "}" in b.c is a finding and not a failure, so the file still counts as updated: 3 matched, 3
// updated, 1 error, and a result of 0 with RunNeedsAttention set.
TEST_F(Run, WholeRunMessagesByteForByte)
{
    ASSERT_EQ(mkdir("src", 0755), 0);
    WriteFile("src/a.c", OldText);
    WriteFile("src/b.c", "}\n");
    WriteFile("src/c.h", OldText);
    EngineReportFn saved = EngineReport;
    // Sends the engine's findings to MessageOutlet, which is how the bracket line gets into
    // Messages. EngineReport is global, so the previous function is put back after the run.
    InstallEngineReport();
    EXPECT_EQ(RunWith({"src/*.c", "nothing*.x", "src/c.h"}), 0);
    EngineReport = saved;
    EXPECT_EQ(Messages, "src/a.c\n"
                        "src/b.c\n"
                        "\tnon matching brackets/braces at line 1\n"
                        "\n"
                        "no files found for: nothing*.x\n"
                        "src/c.h\n"
                        "\n"
                        "3 file(s) updated\n"
                        "\n"
                        "1 error(s) found\n");
    EXPECT_EQ(MatchCount, 3);
    EXPECT_EQ(UpdateCount, 3);
    EXPECT_EQ(ErrorCount, 1);
    EXPECT_EQ(RunNeedsAttention, 1);
    EXPECT_EQ(ReadFile("src/a.c"), NewText);
    EXPECT_EQ(ReadFile("src/c.h"), NewText);
    EXPECT_EQ(BusyDepth, 0);
}

TEST_F(Run, SameBaseNameInOneDirectoryKeepsBothBackups)
{
    WriteFile("a.c", "int c()\n{\nc;\n}\n");
    WriteFile("a.h", "int h()\n{\nh;\n}\n");
    EXPECT_EQ(RunWith({"a.*"}), 0);
    EXPECT_EQ(Messages, "a.c\na.h\n\n2 file(s) updated\n");
    EXPECT_EQ(ReadFile("a.c.bak"), "int c()\n{\nc;\n}\n");
    EXPECT_EQ(ReadFile("a.h.bak"), "int h()\n{\nh;\n}\n");
    EXPECT_EQ(ReadFile("a.c"), "int c()\n{\n    c;\n}\n");
    EXPECT_EQ(ReadFile("a.h"), "int h()\n{\n    h;\n}\n");
    EXPECT_EQ(RunNeedsAttention, 0);
}

TEST_F(Run, CancelOnSecondOfFiveStopsTheRun)
{
    Options.Ack = 1;
    for (const char *n : {"1.c", "2.c", "3.c", "4.c", "5.c"})
        WriteFile(n, OldText);
    WriteFile("6.h", OldText);
    // Yes for 1.c, Cancel for 2.c. The run ends there, so 3.c to 5.c are never counted (MatchCount
    // is 2) and the second specification, *.h, is not processed either.
    Answers = {0, 3};
    EXPECT_EQ(RunWith({"*.c", "*.h"}), 0);
    EXPECT_EQ(Messages, "1.c\n?write updates to file 1.c ?\n"
                        "2.c\n?write updates to file 2.c ?\nfile 2.c not updated\n\n"
                        "\n1 file(s) updated\n");
    EXPECT_EQ(ReadFile("1.c"), NewText);
    for (const char *n : {"2.c", "3.c", "4.c", "5.c", "6.h"})
        EXPECT_EQ(ReadFile(n), OldText) << n;
    EXPECT_EQ(MatchCount, 2);
    EXPECT_EQ(UpdateCount, 1);
    EXPECT_EQ(Options.Ack, 1);
}

TEST_F(Run, AllAnswersForTheRestOfTheRun)
{
    Options.Ack = 1;
    for (const char *n : {"1.c", "2.c", "3.c"})
        WriteFile(n, OldText);
    // No for 1.c, then All for 2.c: 2.c is written and 3.c follows without a question, which makes
    // two questions for three files.
    Answers = {1, 2};
    EXPECT_EQ(RunWith({"*.c"}), 0);
    EXPECT_EQ(QuestionCount, 2);
    EXPECT_EQ(ReadFile("1.c"), OldText);
    EXPECT_EQ(ReadFile("2.c"), NewText);
    EXPECT_EQ(ReadFile("3.c"), NewText);
    EXPECT_EQ(UpdateCount, 2);
    EXPECT_EQ(RunNeedsAttention, 1); // the refused file
}

TEST_F(Run, OptionsOnlyDoNothing)
{
    uint8_t depth = BusyDepth;
    // Without a file specification the result is 1, yet the options are still taken over: -a sets
    // Ack and -i:2 the indent step.
    EXPECT_EQ(RunWith({"-a", "-i:2"}), 1);
    EXPECT_EQ(Messages, "");
    EXPECT_EQ(Options.Ack, 1);
    EXPECT_EQ(Options.IndentStep, 2);
    EXPECT_EQ(BusyDepth, depth);
    EXPECT_EQ(RunNeedsAttention, 0);
}

TEST_F(Run, RejectedOptionBesideASpecificationProcessesNothing)
{
    WriteFile("a.c", OldText);
    WriteFile("b.h", OldText);
    // The valid *.c comes first, and still a.c is untouched: a bad option anywhere in the
    // arguments rejects the run before a file is processed.
    EXPECT_EQ(RunWith({"*.c", "-x"}), 2);
    EXPECT_EQ(Messages, "invalid parameter: -x\n");
    EXPECT_EQ(ReadFile("a.c"), OldText);
    EXPECT_EQ(FileSpecCount, 0);
    // The rejected run's specification does not survive into the next run.
    Messages.clear();
    EXPECT_EQ(RunWith({"*.h"}), 0);
    EXPECT_EQ(Messages, "b.h\n\n1 file(s) updated\n");
    EXPECT_EQ(ReadFile("a.c"), OldText);
}

TEST_F(Run, NoFileFoundReportsTheSpecificationAsTyped)
{
    EXPECT_EQ(RunWith({"src/*.x"}), 1);
    EXPECT_EQ(Messages, "\nno files found for: src/*.x\n");
    EXPECT_EQ(RunNeedsAttention, 0);
}

TEST_F(Run, FailedFileCountsAsMatchedNotUpdated)
{
    WriteFile("a.c", OldText);
    WriteFile("b.c", OldText);
    // A directory that occupies the backup's name makes the backup fail even for root, whom file
    // modes would not stop.
    ASSERT_EQ(mkdir("a.c.bak", 0755), 0);
    EXPECT_EQ(RunWith({"*.c"}), 0);
    EXPECT_EQ(Messages, "a.c\naccess error on file: a.c.bak\nfile a.c not updated\n\n"
                        "b.c\n\n1 file(s) updated\n");
    EXPECT_EQ(MatchCount, 2);
    EXPECT_EQ(UpdateCount, 1);
    EXPECT_EQ(RunNeedsAttention, 1);
}

// Standard input to standard output: the descriptors are swapped for a file
// and a pipe for the length of one run.
TEST_F(Run, DashFormatsStandardInputAndKeepsMessagesOffStandardOutput)
{
    WriteFile("in.txt", OldText);
    WriteFile("a.c", OldText);
    int in = open("in.txt", O_RDONLY);
    int out = open("out.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = open("err.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(in, 0);
    ASSERT_GE(out, 0);
    ASSERT_GE(err, 0);
    // Until the three descriptors are restored nothing is asserted: a failure would print into
    // out.txt, and an ASSERT would return with the descriptors still swapped. The result is kept
    // in r and checked afterwards.
    int saved0 = dup(0), saved1 = dup(1), saved2 = dup(2);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    MessageOutlet = ConsoleMessageOutlet;
    int16_t r = RunWith({"-", "*.c"});
    dup2(saved0, 0);
    dup2(saved1, 1);
    dup2(saved2, 2);
    for (int fd : {in, out, err, saved0, saved1, saved2})
        close(fd);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(ReadFile("out.txt"), NewText);
    // Standard input counts as one of the 2 updated files but has no name line of its own.
    EXPECT_EQ(ReadFile("err.txt"), "a.c\n\n2 file(s) updated\n");
    EXPECT_EQ(ConsoleMessageFd, 1); // back to standard output after the run
    EXPECT_EQ(ReadFile("a.c"), NewText);
}

// ---------------------------------------------------------------------------
// Console outlets
// ---------------------------------------------------------------------------

// Runs ConsoleQuestionOutlet with the given standard input; returns the
// answer and what was written.
int16_t AskConsole(const std::string &input, std::string *written, std::string *leftover)
{
    int inPipe[2], outPipe[2];
    if (pipe(inPipe) != 0 || pipe(outPipe) != 0)
        return -9;
    // The whole input is written before anyone reads it, so it must fit into the pipe's buffer.
    // Closing the writing end then lets the outlet meet the end of input instead of waiting.
    if (write(inPipe[1], input.data(), input.size()) != static_cast<ssize_t>(input.size()))
        return -9;
    close(inPipe[1]);
    int saved0 = dup(0);
    dup2(inPipe[0], 0);
    int savedFd = ConsoleMessageFd;
    ConsoleMessageFd = outPipe[1];
    int16_t answer = ConsoleQuestionOutlet("write updates to file src/x.c ?");
    ConsoleMessageFd = savedFd;
    char buf[4096];
    // Reads what the outlet left in the pipe, while descriptor 0 still refers to it. An outlet
    // that read ahead would swallow the answer to the next question.
    ssize_t n = read(0, buf, sizeof buf);
    leftover->assign(buf, n > 0 ? static_cast<size_t>(n) : 0);
    dup2(saved0, 0);
    close(saved0);
    close(inPipe[0]);
    // Once the last writing end is closed, the read below returns 0 instead of blocking if no
    // prompt was written.
    close(outPipe[1]);
    n = read(outPipe[0], buf, sizeof buf);
    written->assign(buf, n > 0 ? static_cast<size_t>(n) : 0);
    close(outPipe[0]);
    return answer;
}

// The first letter after any blanks decides, in either case, and the rest of its line is consumed:
// "Yes please" gives 0 and leaves nothing. For "q\n\nmaybe\na\ny\n" three lines are refused, the
// fourth prompt gets 2, and "y\n" stays unread.
TEST(ConsoleOutlet, AnswersFromStandardInput)
{
    const std::string prompt = "write updates to file src/x.c ? [y]es, [n]o, [a]ll, [c]ancel: ";
    struct Case {
        const char *input;
        int16_t answer;
        int prompts;          // times the question was put
        const char *leftover; // what stays unread for the next question
    } cases[] = {
        {"y\nn\n", 0, 1, "n\n"},
        {"Yes please\n", 0, 1, ""},
        {"n\n", 1, 1, ""},
        {"A\n", 2, 1, ""},
        {"c\n", 3, 1, ""},
        {"  n\n", 1, 1, ""},
        {"q\n\nmaybe\na\ny\n", 2, 4, "y\n"}, // unknown letters and blank lines ask again
        {"", 3, 1, ""},                      // end of input: Cancel
        {"x\n", 3, 2, ""},                   // unknown, then end of input
        {"y", 0, 1, ""},                     // a last line without its line end
    };
    for (const Case &c : cases) {
        std::string written, leftover;
        EXPECT_EQ(AskConsole(c.input, &written, &leftover), c.answer) << c.input;
        std::string expected;
        for (int i = 0; i < c.prompts; i++)
            expected += prompt + "\n"; // piped answers: the line is ended for them
        EXPECT_EQ(written, expected) << c.input;
        EXPECT_EQ(leftover, c.leftover) << c.input;
    }
}

TEST(ConsoleOutlet, MessagesAndFindingsGoOutAsTheyStand)
{
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    int savedFd = ConsoleMessageFd;
    MessageOutletFn savedOutlet = MessageOutlet;
    EngineReportFn savedReport = EngineReport;
    ConsoleMessageFd = p[1];
    MessageOutlet = ConsoleMessageOutlet;
    InstallEngineReport();
    ReportMessage(MessageTableA[2], "a.c");
    // 40000 does not fit a signed 16-bit number, nor 70000 below an unsigned one, so a narrowed
    // argument would show up as a different number in the text.
    EngineReport(FindingNonMatchingCond, 40000);
    EngineReport(FindingMissingEndif, 0);
    ReportMessage(MessageTableB[1], 70000);
    std::string longName(3000, 'n'); // longer than the format buffer
    ReportMessage(MessageTableA[1], longName.c_str());
    ConsoleMessageFd = savedFd;
    MessageOutlet = savedOutlet;
    EngineReport = savedReport;
    // The read loop ends only when no writing end is open. Everything was written before the first
    // read, so the messages together must fit into the pipe's buffer.
    close(p[1]);
    std::string got;
    char buf[8192];
    ssize_t n;
    while ((n = read(p[0], buf, sizeof buf)) > 0)
        got.append(buf, static_cast<size_t>(n));
    close(p[0]);
    EXPECT_EQ(got, "file a.c not updated\n\n"
                   "\tnon matching #else / #endif at line 40000\n"
                   "\tmissing #endif at end of file\n"
                   "\n70000 file(s) updated\n"
                   "access error on file: " + longName + "\n");
}

TEST(Busy, NestedPhasesRestoreTheCursorOnceAtTheEnd)
{
    // The hooks below capture nothing and can name trace only because it is static; it is cleared
    // in case the test is repeated in one process.
    static std::string trace;
    trace.clear();
    FrontEnd.ShowWaitCursor = [] { trace += "W"; };
    FrontEnd.ShowSavedCursor = [] { trace += "S"; };
    BeginBusy();
    BeginBusy();
    EndBusy();
    EXPECT_EQ(BusyDepth, 1);
    // Brings the depth from 1 to 0 and so shows the saved cursor. The inner end before it showed
    // nothing, while both begins showed the wait cursor, hence "WWS".
    EndBusy();
    EndBusy(); // an extra end does not wrap the count
    FrontEnd = FrontEndHooks();
    EXPECT_EQ(trace, "WWS");
    EXPECT_EQ(BusyDepth, 0);
}

} // namespace
