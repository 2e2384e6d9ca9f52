// The per-file work of a run on several threads. The run's own thread
// searches as ever and queues each file found; worker threads update (or
// check) the files, each capturing what the update reports; the run's
// thread hands the captured messages out strictly in the order the files
// were found, with its own messages (the search's access errors, "no files
// found") in between where they arose. Messages, counters, statuses and
// files are those of a run on one thread; only the moments differ.
#include "batch/search.h"

#include <atomic>
#include <cstdio>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>
#include <unordered_map>
#include <vector>

// One file queued, or a stretch of the run thread's own messages.
struct Job {
    int DirFd = -1;             // the search's descriptor of the file's directory
    std::string Name, Shown;
    bool MessagesOnly = false;  // no file: Messages is all there is
    std::string Messages;       // what the update reported, in order
    int16_t Result = 0;
    int16_t Attention = 0;      // the file needs the user's attention
    int32_t Errors = 0;         // findings
    bool Fatal = false;         // memory ran out: the run ends after Messages
    bool Done = false;
};

// Files in flight at most, per thread: enough to keep the workers busy while
// the run's thread waits for the oldest, few enough to bound descriptors.
enum { JobsPerThread = 16 };

static std::mutex Lock;
static std::condition_variable WorkQueued;  // a job to take, or the end
static std::condition_variable WorkDone;    // a job finished
static std::deque<Job *> InOrder;           // every job not yet handed out, oldest first
static std::deque<Job *> Waiting;           // file jobs no worker has taken yet
static std::vector<std::thread> Workers;
static bool Ending;
static size_t MaxInFlight;
static std::atomic<bool> Stopping;
static bool RunThreadWaiting;               // the run's thread waits on WorkDone
static std::string RunThreadMessages;       // the run thread's own, since the last job
static std::string *RunThreadOuter;         // the capture in force before the run

// Directories the search has left while queued files still need them: the
// count of those files, and whether the search is done with the directory.
struct DirectoryUse {
    int Jobs = 0;
    bool Left = false;
};
static std::unordered_map<int, DirectoryUse> InUse;
static bool Running; // a parallel run is on

static thread_local Job *CurrentJob;        // in a worker: the job at hand
static thread_local int16_t *AttentionTarget;

bool InWorkerThread(void)
{
    return CurrentJob != nullptr;
}

void NoteAttention(void)
{
    if (AttentionTarget)
        *AttentionTarget = 1;
    else
        RunNeedsAttention = 1;
}

bool RunStopping(void)
{
    if (InWorkerThread())
        return Stopping.load(std::memory_order_relaxed);
    return ConsoleReaderGone != 0;
}

static void RunJob(Job *job)
{
    CurrentJob = job;
    AttentionTarget = &job->Attention;
    ErrorCount = 0;
    std::string *outer = BeginCapture(&job->Messages);
    job->Result = CheckMode != CheckOff
                      ? CheckFileAt(job->DirFd, job->Name.c_str(), job->Shown.c_str())
                      : ProcessFileAt(job->DirFd, job->Name.c_str(), job->Shown.c_str());
    EndCapture(outer);
    job->Errors = ErrorCount;
    AttentionTarget = nullptr;
    CurrentJob = nullptr;
}

// Files a worker takes at once: neighbours in the search's order share a
// directory, and workers spread over different stretches of the order wait
// less on each other's creates and renames in one directory.
enum { JobsPerTake = 8 };

static void WorkerLoop(void)
{
    std::unique_lock<std::mutex> guard(Lock);
    Job *taken[JobsPerTake];
    for (;;) {
        WorkQueued.wait(guard, [] { return Ending || !Waiting.empty(); });
        if (Waiting.empty())
            return;
        int n = 0;
        while (n < JobsPerTake && !Waiting.empty()) {
            taken[n++] = Waiting.front();
            Waiting.pop_front();
        }
        guard.unlock();
        for (int i = 0; i < n; i++)
            RunJob(taken[i]);
        guard.lock();
        for (int i = 0; i < n; i++) {
            taken[i]->Done = true;
            auto use = InUse.find(taken[i]->DirFd);
            if (--use->second.Jobs == 0 && use->second.Left) {
                close(use->first);
                InUse.erase(use);
            }
        }
        // Only the run's thread waits for jobs, and only for the oldest.
        if (RunThreadWaiting)
            WorkDone.notify_all();
    }
}

void HandOverFatalStop(const std::string &messages)
{
    std::unique_lock<std::mutex> guard(Lock);
    CurrentJob->Messages = messages;
    CurrentJob->Fatal = true;
    CurrentJob->Done = true;
    WorkDone.notify_all();
    // The run's thread ends the program once everything before is out.
    for (;;)
        WorkDone.wait(guard);
}

// Hands out the oldest job: its messages through the outlet, its counts
// into the run's. Called on the run's thread with Lock held, the job done.
static void HandOut(std::unique_lock<std::mutex> &guard)
{
    Job *job = InOrder.front();
    InOrder.pop_front();
    guard.unlock();
    EndCapture(RunThreadOuter); // the run thread's messages go out again
    if (!job->Messages.empty())
        ReportMessage("%s", job->Messages.c_str());
    if (job->Fatal) {
        std::fflush(stdout);
        std::fflush(stderr);
        _exit(3); // the workers still run: no destructors
    }
    if (!job->MessagesOnly) {
        ErrorCount += job->Errors;
        if (job->Attention)
            RunNeedsAttention = 1;
        CountResult(job->Result);
    }
    BeginCapture(&RunThreadMessages);
    if (CancelRequested || ConsoleReaderGone)
        Stopping.store(true, std::memory_order_relaxed);
    delete job;
    guard.lock();
}

// The run's thread waits until the oldest job is done.
static void WaitForOldest(std::unique_lock<std::mutex> &guard)
{
    if (!Waiting.empty()) // a short take left: somebody must take it
        WorkQueued.notify_all();
    RunThreadWaiting = true;
    WorkDone.wait(guard, [] { return InOrder.front()->Done; });
    RunThreadWaiting = false;
}

// Hands out every finished job at the head of the order.
static void HandOutFinished(std::unique_lock<std::mutex> &guard)
{
    while (!InOrder.empty() && InOrder.front()->Done)
        HandOut(guard);
}

// Queues the run thread's own messages since the last job, so that they keep
// their place among the files'.
static void QueueRunThreadMessages(std::unique_lock<std::mutex> &)
{
    if (RunThreadMessages.empty())
        return;
    Job *job = new Job;
    job->MessagesOnly = true;
    job->Done = true;
    job->Messages.swap(RunThreadMessages);
    InOrder.push_back(job);
}

void BeginParallelRun(int threads)
{
    Running = true;
    Ending = false;
    Stopping.store(false);
    MaxInFlight = static_cast<size_t>(threads) * JobsPerThread;
    RunThreadMessages.clear();
    RunThreadOuter = BeginCapture(&RunThreadMessages);
    for (int i = 0; i < threads; i++)
        Workers.emplace_back(WorkerLoop);
}

void CloseSearchDirectory(int dirFd)
{
    if (dirFd < 0)
        return;
    if (Running) {
        std::lock_guard<std::mutex> guard(Lock);
        auto use = InUse.find(dirFd);
        if (use != InUse.end() && use->second.Jobs > 0) {
            use->second.Left = true; // the last of its files closes it
            return;
        }
        if (use != InUse.end())
            InUse.erase(use);
    }
    close(dirFd);
}

void QueueFile(int dirFd, const char *name, const char *shown)
{
    Job *job = new Job;
    job->Name = name;
    job->Shown = shown;
    job->DirFd = dirFd;
    std::unique_lock<std::mutex> guard(Lock);
    QueueRunThreadMessages(guard);
    InUse[dirFd].Jobs++;
    InOrder.push_back(job);
    Waiting.push_back(job);
    // A worker is woken for a whole take: waking one costs the run's thread
    // more than queueing a file.
    if (Waiting.size() % JobsPerTake == 0)
        WorkQueued.notify_one();
    HandOutFinished(guard);
    while (InOrder.size() > MaxInFlight) {
        WaitForOldest(guard);
        HandOutFinished(guard);
    }
}

void EndParallelRun(void)
{
    {
        std::unique_lock<std::mutex> guard(Lock);
        QueueRunThreadMessages(guard);
        while (!InOrder.empty()) {
            WaitForOldest(guard);
            HandOutFinished(guard);
        }
        Ending = true;
        WorkQueued.notify_all();
    }
    for (std::thread &t : Workers)
        t.join();
    Workers.clear();
    Running = false;
    for (auto &use : InUse) // directories whose files were the last users
        if (use.second.Left)
            close(use.first);
    InUse.clear();
    EndCapture(RunThreadOuter);
}
