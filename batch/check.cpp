// Check and diff runs: a file is formatted without anything being written to
// the disk, and its formatted text compared with its text as the engine
// hands it out. A check names the files that would change; a diff also
// prints a unified diff of each. Since only the white space that opens a
// line ever changes, and no line is added or removed, line n of the text
// stands against line n of the formatted text: no diff algorithm is needed.
#include "batch/search.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

uint8_t CheckMode;
uint8_t SkipUnchanged;
int32_t ChangedCount;
const char CheckSummaryText[] = "\n%d file(s) would change\n";

static const size_t DiffContext = 3; // lines of context around a change
enum { ReadPiece = 1 << 16 };

// The comparison of one file's text (read again through its descriptor)
// with the engine's output as it is flushed.
struct Comparison {
    int SourceFd;
    uint64_t Offset;       // bytes of the source read so far
    bool Differs;          // a byte differs, or one text is longer
    bool ReadFailed;
    // Line by line, for a diff:
    bool Lines;
    std::string Old;       // source bytes read and not yet taken as lines
    size_t OldPos;
    std::string New;       // the formatted line being gathered
    int64_t LineNumber;    // number of the line being gathered
    std::vector<std::string> Before; // equal lines since the last change (old text)
    std::string Hunk;      // lines of the hunk being built
    int64_t HunkStart;     // its first line, 0 when none is open
    int64_t HunkLines;
    std::vector<std::string> Removed, Added; // the run of changed lines at hand
    std::string Diff;      // the finished hunks
};

// Reads up to n bytes of the source at the comparison's offset into out.
static size_t ReadSource(Comparison *c, uint8_t *out, size_t n)
{
    size_t got = 0;
    while (got < n) {
        ssize_t r = pread(c->SourceFd, out + got, n - got, static_cast<off_t>(c->Offset));
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            c->ReadFailed = true;
        if (r <= 0)
            break;
        got += static_cast<size_t>(r);
        c->Offset += static_cast<uint64_t>(r);
    }
    return got;
}

// Byte comparison: memory stays one piece whatever the lines are like.
static void CompareBytes(void *context, const uint8_t *data, size_t length)
{
    Comparison *c = static_cast<Comparison *>(context);
    uint8_t piece[ReadPiece];
    while (length > 0 && !c->Differs) {
        size_t n = length < sizeof piece ? length : sizeof piece;
        if (ReadSource(c, piece, n) != n || std::memcmp(piece, data, n) != 0)
            c->Differs = true;
        data += n;
        length -= n;
    }
}

// The next line of the source (with its line end, if it has one) into
// line. Returns false at the end of the source.
static bool NextOldLine(Comparison *c, std::string *line)
{
    line->clear();
    for (;;) {
        size_t end = c->Old.find('\n', c->OldPos);
        if (end != std::string::npos) {
            line->append(c->Old, c->OldPos, end + 1 - c->OldPos);
            c->OldPos = end + 1;
            return true;
        }
        line->append(c->Old, c->OldPos, std::string::npos);
        c->Old.clear();
        c->OldPos = 0;
        char piece[ReadPiece];
        size_t n = ReadSource(c, reinterpret_cast<uint8_t *>(piece), sizeof piece);
        if (n == 0)
            return !line->empty();
        c->Old.assign(piece, n);
    }
}

// One line of a hunk: its mark and text, and the marker a last line without
// a line end needs.
static void AppendHunkLine(Comparison *c, char mark, const std::string &text)
{
    c->Hunk += mark;
    c->Hunk += text;
    if (text.empty() || text.back() != '\n')
        c->Hunk += "\n\\ No newline at end of file\n";
    c->HunkLines++;
}

// Puts the run of changed lines at hand into the hunk: removals, then
// additions, as diff -u writes them.
static void FlushChangedRun(Comparison *c)
{
    for (const std::string &line : c->Removed)
        AppendHunkLine(c, '-', line);
    for (const std::string &line : c->Added)
        AppendHunkLine(c, '+', line);
    c->HunkLines -= static_cast<int64_t>(c->Added.size()); // a line counts once on each side
    c->Removed.clear();
    c->Added.clear();
}

// Ends the open hunk after up to DiffContext lines of trailing context.
static void CloseHunk(Comparison *c)
{
    size_t trailing = c->Before.size() < DiffContext ? c->Before.size() : DiffContext;
    for (size_t i = 0; i < trailing; i++)
        AppendHunkLine(c, ' ', c->Before[i]);
    char header[64];
    std::snprintf(header, sizeof header, "@@ -%lld,%lld +%lld,%lld @@\n",
                  static_cast<long long>(c->HunkStart), static_cast<long long>(c->HunkLines),
                  static_cast<long long>(c->HunkStart), static_cast<long long>(c->HunkLines));
    c->Diff += header;
    c->Diff += c->Hunk;
    c->Hunk.clear();
    c->HunkStart = 0;
    c->HunkLines = 0;
    c->Before.erase(c->Before.begin(), c->Before.begin() + static_cast<long>(trailing));
}

// Takes line LineNumber of both texts.
static void CompareLine(Comparison *c, const std::string &oldLine, const std::string &newLine)
{
    if (oldLine == newLine) {
        if (!c->Removed.empty())
            FlushChangedRun(c);
        c->Before.push_back(oldLine);
        // Far enough from the last change: the hunk ends, and only the
        // lines that may lead into the next one are kept.
        if (c->HunkStart != 0 && c->Before.size() > 2 * DiffContext)
            CloseHunk(c);
        if (c->HunkStart == 0 && c->Before.size() > DiffContext)
            c->Before.erase(c->Before.begin());
        return;
    }
    c->Differs = true;
    if (c->HunkStart == 0) {
        c->HunkStart = c->LineNumber - static_cast<int64_t>(c->Before.size());
        for (const std::string &line : c->Before)
            AppendHunkLine(c, ' ', line);
    } else {
        for (const std::string &line : c->Before)
            AppendHunkLine(c, ' ', line);
    }
    c->Before.clear();
    c->Removed.push_back(oldLine);
    c->Added.push_back(newLine);
}

static void TakeNewLine(Comparison *c)
{
    std::string oldLine;
    if (!NextOldLine(c, &oldLine))
        c->Differs = true; // cannot happen: the engine adds no lines
    CompareLine(c, oldLine, c->New);
    c->New.clear();
    c->LineNumber++;
}

static void CompareLines(void *context, const uint8_t *data, size_t length)
{
    Comparison *c = static_cast<Comparison *>(context);
    const char *p = reinterpret_cast<const char *>(data);
    const char *end = p + length;
    while (p < end) {
        const char *nl = static_cast<const char *>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
        if (!nl) {
            c->New.append(p, static_cast<size_t>(end - p));
            return;
        }
        c->New.append(p, static_cast<size_t>(nl + 1 - p));
        p = nl + 1;
        TakeNewLine(c);
    }
}

// After the last flush: the last line without a line end, and whatever of
// the source the output did not reach.
static void EndComparison(Comparison *c, uint64_t sourceSize)
{
    if (c->Lines) {
        if (!c->New.empty())
            TakeNewLine(c);
        std::string rest;
        if (NextOldLine(c, &rest))
            c->Differs = true;
        if (!c->Removed.empty())
            FlushChangedRun(c);
        if (c->HunkStart != 0)
            CloseHunk(c);
    } else if (c->Offset != sourceSize) {
        c->Differs = true;
    }
}

int16_t CheckFileAt(int dirFd, const char *name, const char *shown)
{
    TextStream in;
    struct stat st;
    if (StreamOpenReadAt(&in, dirFd, name) != 0) {
        ReportMessage(MessageTableA[MessageAccessError], shown);
        NoteAttention();
        return -1;
    }
    if (fstat(in.Fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        StreamClose(&in);
        ReportMessage(MessageTableA[MessageAccessError], shown);
        NoteAttention();
        return -1;
    }
    Comparison c = {};
    c.SourceFd = in.Fd;
    c.Lines = CheckMode == CheckDiff;
    c.LineNumber = 1;
    TextStream out;
    StreamOpenConsumerWrite(&out, c.Lines ? CompareLines : CompareBytes, &c);

    // Findings are held back while the file is formatted: the file's name,
    // when there is reason to show it, must stand before them.
    int32_t errorsBefore = ErrorCount;
    std::string held;
    std::string *outer = BeginCapture(&held);
    bool writeFailed = out.Failed || FormatSource(&in, &out);
    if (StreamClose(&out) != 0)
        writeFailed = true;
    EndCapture(outer);
    EndComparison(&c, static_cast<uint64_t>(st.st_size));
    bool readFailed = in.Failed || c.ReadFailed;
    StreamClose(&in);

    if (readFailed || writeFailed) {
        ReportMessage("%s\n%s", shown, held.c_str());
        ReportMessage(MessageTableA[MessageAccessError], shown);
        NoteAttention();
        return -1;
    }
    if (c.Differs || ErrorCount != errorsBefore)
        ReportMessage("%s\n", shown);
    if (!held.empty())
        ReportMessage("%s", held.c_str());
    if (c.Differs) {
        NoteAttention();
        if (c.Lines)
            ReportMessage("--- a/%s\n+++ b/%s\n%s", shown, shown, c.Diff.c_str());
    }
    if (ErrorCount != errorsBefore)
        NoteAttention();
    return c.Differs ? 1 : 0;
}

// A comparison riding along with an update's temporary file, for
// SkipUnchanged.
static thread_local Comparison RideAlong;

void CompareWhileWriting(TextStream *out, int sourceFd)
{
    RideAlong = Comparison();
    RideAlong.SourceFd = sourceFd;
    out->Consumer = CompareBytes;
    out->ConsumerContext = &RideAlong;
}

bool WrittenTextUnchanged(uint64_t sourceSize)
{
    EndComparison(&RideAlong, sourceSize);
    return !RideAlong.Differs && !RideAlong.ReadFailed;
}
