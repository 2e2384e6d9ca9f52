// A run over a thousand files killed at random moments: afterwards every
// source holds exactly its old text or exactly its new one, and none is gone.
#include <gtest/gtest.h>

#include "tests/support.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <random>
#include <signal.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// Each round rebuilds a folder of small sources, starts the program on it in a child process,
// kills it part-way and reads every file back. The old and new texts are computed from the file's
// index, so the check needs no stored copies. One run left to finish sets the time scale for the
// kills, and Fill must come before each run because the last one leaves updated files behind.
enum { FileCount = 1000, Rounds = 8 };

std::string Name(int i)
{
    char name[32];
    std::snprintf(name, sizeof name, "f%04d.c", i);
    return name;
}

std::string OldText(int i)
{
    return "int f" + std::to_string(i) + "()\n{\nreturn " + std::to_string(i) + ";\n}\n";
}

// Differs from OldText only in the four blanks before return, so it must match the indentation the
// program gives under the settings Fill writes.
std::string NewText(int i)
{
    return "int f" + std::to_string(i) + "()\n{\n    return " + std::to_string(i) + ";\n}\n";
}

class Kill : public ::testing::Test {
protected:
    std::string root, work, program;

    void SetUp() override
    {
        // mkdtemp replaces the X's in place, so this has to be a writable array.
        char dir[] = "/tmp/tevra-kill-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        root = dir;
        work = root + "/work";
        program = root + "/tvw";
        std::string cmd = std::string("cp ") + TEVRA_PROGRAM + " " + program;
        ASSERT_EQ(std::system(cmd.c_str()), 0);
    }

    void TearDown() override
    {
        std::string cmd = "rm -rf " + root;
        ASSERT_EQ(std::system(cmd.c_str()), 0);
    }

    void Fill(bool backup)
    {
        std::string cmd = "rm -rf " + work;
        ASSERT_EQ(std::system(cmd.c_str()), 0);
        ASSERT_EQ(mkdir(work.c_str(), 0755), 0);
        for (int i = 0; i < FileCount; i++)
            WriteFile(work + "/" + Name(i), OldText(i));
        WriteFile(root + "/tevra.ini", std::string("[Options]\nAck=0\nUseTabs=0\nBackup=") +
                                           (backup ? "1" : "0") + "\n");
    }

    // Starts the program over the tree; kills it after delay unless it has
    // ended. Returns the wait status.
    int RunAndKill(std::chrono::microseconds delay)
    {
        pid_t pid = fork();
        if (pid == 0) {
            // The child leaves through _exit, so it never runs on into the test's own code; 120
            // and 121 are nonzero and fail the check on the first run.
            if (chdir(work.c_str()) != 0)
                _exit(120);
            int null = open("/dev/null", O_RDWR);
            dup2(null, 0);
            dup2(null, 1);
            dup2(null, 2);
            // No shell is involved, so the program receives the pattern itself, not a list of
            // names.
            execl(program.c_str(), program.c_str(), "*.c", static_cast<char *>(nullptr));
            _exit(121);
        }
        auto deadline = std::chrono::steady_clock::now() + delay;
        int status = 0;
        while (std::chrono::steady_clock::now() < deadline) {
            // Returning here keeps kill away from a pid already reaped, which the system may have
            // given to another process.
            if (waitpid(pid, &status, WNOHANG) == pid)
                return status;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        kill(pid, SIGKILL);
        // If the child ended after the last poll, the kill does nothing and this yields its normal
        // exit status.
        waitpid(pid, &status, 0);
        return status;
    }
};

TEST_F(Kill, EverySourceHoldsOneWholeText)
{
    // How long an unhindered run takes, so the kills land inside one.
    Fill(true);
    auto start = std::chrono::steady_clock::now();
    // A run longer than 20 seconds is killed, and the assertion on its status then fails.
    int status = RunAndKill(std::chrono::seconds(20));
    auto full = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now() - start);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

    std::mt19937 random(12345);
    std::uniform_real_distribution<double> share(0.05, 0.9);
    int killed = 0;
    for (int round = 0; round < Rounds; round++) {
        bool backup = round % 2 == 0;
        Fill(backup);
        // With a full run of 100000 us and a share of 0.5, the kill comes after 50000 us.
        auto delay = std::chrono::microseconds(static_cast<long>(full.count() * share(random)));
        status = RunAndKill(delay);
        // A run that ends before its delay still has its files checked but does not count as
        // killed.
        if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
            killed++;
        int updated = 0;
        for (int i = 0; i < FileCount; i++) {
            bool found;
            std::string text = ReadFile(work + "/" + Name(i), &found);
            ASSERT_TRUE(found) << Name(i) << " missing after round " << round;
            ASSERT_TRUE(text == OldText(i) || text == NewText(i))
                << Name(i) << " holds \"" << text << "\" after round " << round;
            if (text == NewText(i))
                updated++;
            // A backup, where one was made, holds the whole old text.
            std::string old = ReadFile(work + "/" + Name(i) + ".bak", &found);
            if (found) {
                ASSERT_EQ(old, OldText(i)) << Name(i) << ".bak after round " << round;
            }
        }
        std::printf("round %d: killed after %ld us, %d of %d files updated\n", round,
                    static_cast<long>(delay.count()), updated, FileCount);
    }
    EXPECT_GT(killed, 0); // at least one run was really cut short
}

} // namespace
