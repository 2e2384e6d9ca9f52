// The run driver: one pass over an argument vector, from the parse through
// the search of every specification to the summary.
#include "batch/search.h"

#include <cstdio>
#include <cstring>

int32_t MatchCount;
int32_t UpdateCount;
const char *CurrentFileName;
int16_t ThreadCount = 1;

// The files of this run are updated by worker threads.
static bool Parallel;

void CountResult(int16_t result)
{
    if (CheckMode != CheckOff) {
        if (result == 1)
            ChangedCount++;
    } else if (result == 0) {
        UpdateCount++;
    }
    if (result == -2 || ConsoleReaderGone)
        CancelRequested = 1;
}

// Hands every file of the current specification to ProcessFile. Returns the
// number of files handed out.
static int32_t ProcessSpecification(void)
{
    int32_t matched = 0;
    SetSearchBase();
    CurrentFileName = SearchPath;
    for (;;) {
        NextMatchingFile();
        if (SearchExhausted())
            break;
        if (!FileFound)
            continue;
        matched++;
        if (Parallel) {
            QueueFile(SearchDirFd, SearchFileName, CurrentFileName);
            continue;
        }
        CountResult(CheckMode != CheckOff
                        ? CheckFileAt(SearchDirFd, SearchFileName, CurrentFileName)
                        : ProcessFileAt(SearchDirFd, SearchFileName, CurrentFileName));
    }
    return matched;
}

// The specification "-" names standard input: it is formatted onto standard
// output instead of being searched, and counts as one file.
static int32_t ProcessFilter(void)
{
    CurrentFileName = CurrentSpecText;
    if (CancelRequested)
        return 0;
    if (ProcessStandardStreams() == 0)
        UpdateCount++;
    return 1;
}

// A run that formats standard input onto standard output keeps every
// message of the run, the parser's included, off standard output.
static bool NamesStandardInput(int32_t count, char **vector)
{
    for (int32_t i = 1; i < count; i++)
        if (std::strcmp(vector[i], "-") == 0)
            return true;
    return false;
}

static int16_t Run(int32_t count, char **vector)
{
    if (ParseCommandLine(count, vector) != 0) {
        ClearFileSpecList();
        return 2;
    }

    CancelRequested = 0;
    MatchCount = 0;
    ErrorCount = 0;
    UpdateCount = 0;
    ChangedCount = 0;

    bool busy = false;
    bool searched = false; // a specification other than "-" was taken
    // A run that asks before each update takes one file at a time; a check
    // asks nothing.
    Parallel = ThreadCount > 1 && (!Options.Ack || CheckMode != CheckOff) && FileSpecCount > 0;
    if (FileSpecCount > 0) {
        BeginBusy();
        busy = true;
        if (Parallel)
            BeginParallelRun(ThreadCount);
        for (;;) {
            ResetSearchStack();
            if (NextFileSpec() != 0)
                break;
            int32_t matched;
            if (std::strcmp(CurrentSpecText, "-") == 0) {
                matched = ProcessFilter();
            } else {
                searched = true;
                matched = ProcessSpecification();
            }
            if (matched != 0)
                MatchCount += matched;
            else if (!CancelRequested)
                ReportMessage(MessageTableB[MessageNoFilesFound], CurrentSpecText);
        }
    }

    if (Parallel) {
        EndParallelRun();
        Parallel = false;
    }

    // A filter run says nothing when it has nothing to say: an editor that
    // pipes its buffer through it reads standard error into the buffer too.
    int16_t result = 1;
    if (MatchCount != 0 && searched) {
        if (CheckMode != CheckOff)
            ReportMessage(CheckSummaryText, static_cast<int>(ChangedCount));
        else if (UpdateCount != 0)
            ReportMessage(MessageTableB[MessageFilesUpdated], static_cast<int>(UpdateCount));
        if (ErrorCount != 0)
            ReportMessage(MessageTableB[MessageErrorsFound], static_cast<int>(ErrorCount));
    }
    if (MatchCount != 0)
        result = 0;

    if (busy)
        EndBusy();
    return result;
}

// Standard input holds the text to format, so no answer can be read from
// it: the question is answered No, and the file keeps its text.
static int16_t RefuseQuestion(const char *)
{
    return 1;
}

int16_t RunBatch(int32_t count, char **vector)
{
    if (count > 0 && vector[0] != ModulePath)
        std::snprintf(ModulePath, sizeof ModulePath, "%s", vector[0]);
    int savedFd = ConsoleMessageFd;
    QuestionOutletFn savedQuestion = QuestionOutlet;
    if (NamesStandardInput(count, vector)) {
        ConsoleMessageFd = 2;
        if (QuestionOutlet == ConsoleQuestionOutlet)
            QuestionOutlet = RefuseQuestion;
    }
    int16_t result = Run(count, vector);
    ConsoleMessageFd = savedFd;
    QuestionOutlet = savedQuestion;
    return result;
}
