// The message catalogue and the one outlet every text of a run goes through,
// the question before an update, and the front-end state runs share.
#include "batch/search.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

// ---------------------------------------------------------------------------
// Shared front-end state
// ---------------------------------------------------------------------------

char ModulePath[SysPathMax];
int16_t ShowCommand;
int16_t MainWindowShown;
uint8_t BusyDepth;
int16_t FileSpecGiven;
int16_t RunNeedsAttention;
FrontEndHooks FrontEnd;

void BeginBusy(void)
{
    if (FrontEnd.ShowWaitCursor)
        FrontEnd.ShowWaitCursor();
    BusyDepth++;
}

void EndBusy(void)
{
    if (BusyDepth == 0)
        return;
    BusyDepth--;
    if (BusyDepth == 0 && FrontEnd.ShowSavedCursor)
        FrontEnd.ShowSavedCursor();
}

// ---------------------------------------------------------------------------
// The catalogue
// ---------------------------------------------------------------------------

const char *const MessageTableA[MessageCountA] = {
    "invalid parameter: %s\n",
    "access error on file: %s\n",
    "file %s not updated\n\n",
    "file not updated\n\n",
    "\tnon matching brackets/braces at line %d\n",
    "\tmemory allocation error at line %d\n",
    "\tmissing brackets/braces at end of file\n",
    "\tnon matching #else / #endif at line %d\n",
    "\tmissing #endif at end of file\n",
    "disk full\n",
    "invalid filename: %s\n",
};

const char *const MessageTableB[MessageCountB] = {
    "\nno files found for: %s\n",
    "\n%d file(s) updated\n",
    nullptr,
    nullptr,
    nullptr,
    "\n%d error(s) found\n",
    "write updates to file %s ?",
};

// ---------------------------------------------------------------------------
// Outlets
// ---------------------------------------------------------------------------

int ConsoleMessageFd = 1;
uint8_t ConsoleWriteFailed;
uint8_t ConsoleReaderGone;
MessageOutletFn MessageOutlet = ConsoleMessageOutlet;
QuestionOutletFn QuestionOutlet = ConsoleQuestionOutlet;

enum { MessageBufferSize = 2000 };

// Writes the whole text unbuffered, so nothing waits in a buffer when the
// program is killed or ends through the fatal stop. A failing write is
// dropped, as there is nowhere left to report it, but remembered; a broken
// pipe (SIGPIPE is ignored, so it shows here) ends the run.
static void WriteAll(int fd, const char *text, size_t length)
{
    while (length > 0) {
        ssize_t n = write(fd, text, length);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ConsoleWriteFailed = 1;
            if (errno == EPIPE) {
                ConsoleReaderGone = 1;
                CancelRequested = 1;
            }
            return;
        }
        text += n;
        length -= static_cast<size_t>(n);
    }
}

void ConsoleMessageOutlet(const char *text)
{
    WriteAll(ConsoleMessageFd, text, std::strlen(text));
}

// Reads one line from standard input byte by byte, so that nothing beyond
// the answer is taken from a stream that others may read after us. Returns
// the first non-blank byte of the line (0 for a blank line), or -1 at the
// end of the input or on a read error.
static int ReadAnswerLine(void)
{
    int first = 0;
    bool any = false;
    for (;;) {
        char c;
        ssize_t n = read(0, &c, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return any ? first : -1;
        any = true;
        if (c == '\n')
            return first;
        if (first == 0 && c != ' ' && c != '\t' && c != '\r')
            first = static_cast<unsigned char>(c);
    }
}

int16_t ConsoleQuestionOutlet(const char *text)
{
    static const char choices[] = " [y]es, [n]o, [a]ll, [c]ancel: ";
    // Piped answers are not echoed by a terminal: end the prompt's line
    // ourselves so the transcript keeps one message per line.
    bool echo = !isatty(0);
    for (;;) {
        ConsoleMessageOutlet(text);
        ConsoleMessageOutlet(choices);
        if (ConsoleReaderGone)
            return 3;
        int c = ReadAnswerLine();
        if (echo)
            ConsoleMessageOutlet("\n");
        switch (c) {
        case -1:
            return 3;
        case 'y': case 'Y':
            return 0;
        case 'n': case 'N':
            return 1;
        case 'a': case 'A':
            return 2;
        case 'c': case 'C':
            return 3;
        default:
            break;
        }
    }
}

// Formats into the 2000-byte buffer. A text that does not fit (a path can be
// far longer here than the buffer was sized for) is formatted again into
// *spill, which the caller frees; only when the heap has no room for it is
// the text cut to the buffer. Returns the text to hand on.
static const char *FormatText(char *buffer, char **spill, const char *format, va_list args)
{
    va_list again;
    va_copy(again, args);
    int n = std::vsnprintf(buffer, MessageBufferSize, format, args);
    if (n < 0)
        buffer[0] = '\0';
    if (n >= MessageBufferSize) {
        *spill = static_cast<char *>(std::malloc(static_cast<size_t>(n) + 1));
        if (*spill)
            std::vsnprintf(*spill, static_cast<size_t>(n) + 1, format, again);
    }
    va_end(again);
    return *spill ? *spill : buffer;
}

// Where this thread's messages go instead of the outlet, or null.
static thread_local std::string *MessageCapture;

std::string *BeginCapture(std::string *into)
{
    std::string *previous = MessageCapture;
    MessageCapture = into;
    return previous;
}

void EndCapture(std::string *previous)
{
    MessageCapture = previous;
}

int16_t ReportMessage(const char *format, ...)
{
    char buffer[MessageBufferSize];
    char *spill = nullptr;
    va_list args;
    va_start(args, format);
    const char *text = FormatText(buffer, &spill, format, args);
    va_end(args);
    if (MessageCapture)
        *MessageCapture += text;
    else if (MessageOutlet)
        MessageOutlet(text);
    std::free(spill);
    return 0;
}

int16_t AskQuestion(const char *format, ...)
{
    char buffer[MessageBufferSize];
    char *spill = nullptr;
    va_list args;
    va_start(args, format);
    const char *text = FormatText(buffer, &spill, format, args);
    va_end(args);
    int16_t answer = QuestionOutlet ? QuestionOutlet(text) : -1;
    std::free(spill);
    return answer;
}

// ---------------------------------------------------------------------------
// The engine's findings
// ---------------------------------------------------------------------------

static void ReportFinding(int entry, int32_t argument)
{
    if (entry < 0 || entry >= MessageCountA)
        return;
    ReportMessage(MessageTableA[entry], static_cast<int>(argument));
    // The fatal stop follows A5: what is held back must go out first, in the
    // order of the run.
    if (entry == FindingMemory && MessageCapture) {
        std::string held;
        held.swap(*MessageCapture);
        MessageCapture = nullptr;
        if (InWorkerThread())
            HandOverFatalStop(held); // does not return
        if (MessageOutlet)
            MessageOutlet(held.c_str());
    }
    // After A5 the engine ends the program; whatever stdio still holds must
    // reach the console first.
    if (entry == FindingMemory) {
        std::fflush(stdout);
        std::fflush(stderr);
    }
}

void InstallEngineReport(void)
{
    EngineReport = ReportFinding;
}
