// The file services setup installs with: the full path of a directory that
// may not exist yet, and the copy that keeps mode and times and replaces its
// destination in one rename.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "sys/sys.h"
#include "tests/support.h"

namespace fs = std::filesystem;

namespace {

class SetupFiles : public ::testing::Test {
protected:
    std::string root; // resolved: the temporary folder may itself be a link

    void SetUp() override
    {
        char dir[] = "/tmp/tevra-files-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        root = fs::canonical(dir).string();
        ASSERT_EQ(chdir(root.c_str()), 0);
    }
    void TearDown() override
    {
        CopyFileProgressHook = nullptr;
        fs::remove_all(root);
    }

    // Every name in root, sorted.
    std::vector<std::string> Names()
    {
        std::vector<std::string> out;
        for (const auto &e : fs::directory_iterator(root))
            out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
};

TEST_F(SetupFiles, FullPathResolvesWhatExistsAndKeepsTheRestAsTyped)
{
    fs::create_directories(root + "/real/sub");
    fs::create_directory_symlink(root + "/real", root + "/link");
    WriteFile(root + "/file", "x");
    struct Case {
        std::string in, out;
    } cases[] = {
        {"real", root + "/real"},
        {"real/sub/", root + "/real/sub"},
        {"link/sub/new/deeper", root + "/real/sub/new/deeper"},
        {root + "/link/../real/./sub", root + "/real/sub"},
        {"missing/../x", root + "/missing/../x"}, // nothing of it exists: kept
        {"file/below", root + "/file/below"},
        {"/", "/"},
        {"/no-such-top-level-folder/x", "/no-such-top-level-folder/x"},
        {"./new", root + "/new"},
    };
    for (const Case &c : cases) {
        char out[SysPathMax];
        ASSERT_EQ(FullPathOf(c.in.c_str(), out, sizeof out), 0) << c.in;
        EXPECT_EQ(out, c.out) << c.in;
    }
    char small[8];
    EXPECT_EQ(FullPathOf("real", small, sizeof small), -1);
    EXPECT_EQ(errno, ENAMETOOLONG);
    char out[SysPathMax];
    EXPECT_EQ(FullPathOf("", out, sizeof out), -1);
}

TEST_F(SetupFiles, CopyKeepsBytesModeAndTimesAndReplacesInOneRename)
{
    std::string source = root + "/source", dest = root + "/dest";
    std::string text(200000, 'a');
    text += "end";
    WriteFile(source, text);
    chmod(source.c_str(), 0750);
    struct timespec times[2] = {{1000000000, 111111111}, {1200000000, 987654321}};
    ASSERT_EQ(utimensat(AT_FDCWD, source.c_str(), times, 0), 0);
    WriteFile(dest, "old");
    chmod(dest.c_str(), 0600);
    struct stat before;
    ASSERT_EQ(stat(dest.c_str(), &before), 0);

    ASSERT_EQ(CopyFileKeepingTimes(source.c_str(), dest.c_str()), CopyDone);
    struct stat st; // before reading it moves the access time
    ASSERT_EQ(stat(dest.c_str(), &st), 0);
    EXPECT_EQ(ReadFile(dest), text);
    EXPECT_EQ(st.st_mode & 07777, 0750u);
    EXPECT_EQ(st.st_mtim.tv_sec, 1200000000);
    EXPECT_EQ(st.st_mtim.tv_nsec, 987654321);
    EXPECT_EQ(st.st_atim.tv_sec, 1000000000);
    EXPECT_EQ(st.st_atim.tv_nsec, 111111111);
    EXPECT_NE(st.st_ino, before.st_ino); // a new file took the name
    EXPECT_EQ(Names(), (std::vector<std::string>{"dest", "source"}));

    // Seen from outside, the name holds the old bytes until the whole copy
    // is in place.
    WriteFile(dest, "old");
    static bool SawOld;
    SawOld = true;
    CopyFileProgressHook = [](const char *d, uint64_t) { SawOld = SawOld && ReadFile(d) == "old"; };
    ASSERT_EQ(CopyFileKeepingTimes(source.c_str(), dest.c_str()), CopyDone);
    EXPECT_TRUE(SawOld);
    EXPECT_EQ(ReadFile(dest), text);
}

TEST_F(SetupFiles, FailedCopiesLeaveTheDestinationAsItWas)
{
    std::string source = root + "/source", dest = root + "/dest";
    WriteFile(source, std::string(100000, 's'));
    WriteFile(dest, "old");
    mkdir((root + "/dir").c_str(), 0755);

    EXPECT_EQ(CopyFileKeepingTimes((root + "/missing").c_str(), dest.c_str()), CopySourceFailed);
    EXPECT_EQ(CopyFileKeepingTimes((root + "/dir").c_str(), dest.c_str()), CopySourceFailed);
    EXPECT_EQ(CopyFileKeepingTimes(source.c_str(), (root + "/dir").c_str()), CopyDestinationFailed);
    EXPECT_EQ(CopyFileKeepingTimes(source.c_str(), (root + "/nowhere/dest").c_str()),
              CopyDestinationFailed);
    // A source that opens but cannot be read: the copy fails, it is not
    // taken for an empty file.
    EXPECT_EQ(CopyFileKeepingTimes("/proc/self/mem", dest.c_str()), CopySourceFailed);
    EXPECT_EQ(ReadFile(dest), "old");
    chmod(dest.c_str(), 0444);
    EXPECT_EQ(CopyFileKeepingTimes(source.c_str(), dest.c_str()), CopyDestinationFailed);
    EXPECT_EQ(ReadFile(dest), "old");
    chmod(dest.c_str(), 0644);

    // A write the file system refuses partway (here: the file size limit).
    pid_t pid = fork();
    if (pid == 0) {
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit = {50000, 50000};
        setrlimit(RLIMIT_FSIZE, &limit);
        _exit(CopyFileKeepingTimes(source.c_str(), dest.c_str()));
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), CopyWriteFailed);
    EXPECT_EQ(ReadFile(dest), "old");
    EXPECT_EQ(Names(), (std::vector<std::string>{"dest", "dir", "source"})); // no temporary file left
}

} // namespace
