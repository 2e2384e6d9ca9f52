// A run of the engine from a clean start state to the end of its input:
// the byte order mark, the statements one after another, and what is still
// open at the end.
#include "engine/state.h"

// Takes one byte of raw input, or -1 at its end (used before the first
// character only, to find a byte order mark).
static int RawByte(void)
{
    EngineStateRecord &E = EngineState;
    if (E.InPtr == E.InEnd && !Refill())
        return -1;
    return *E.InPtr++;
}

// A UTF-8 byte order mark is copied at once and takes no column, so the
// first line is laid out as if it were not there. Anything else read while
// looking is given back to the reader.
static void CopyByteOrderMark(void)
{
    EngineStateRecord &E = EngineState;
    static const uint8_t mark[3] = {0xEF, 0xBB, 0xBF};
    int n = 0;
    while (n < 3) {
        int b = RawByte();
        if (b < 0)
            break;
        E.Pushback[n++] = static_cast<uint8_t>(b);
        if (E.Pushback[n - 1] != mark[n - 1])
            break;
    }
    if (n == 3 && std::memcmp(E.Pushback, mark, 3) == 0) {
        Put(0xEF);
        Put(0xBB);
        Put(0xBF);
        return;
    }
    if (n == 0)
        return;
    // Give the bytes back: the reader serves Pushback, then the rest of the
    // stream's buffer from where RawByte left it.
    E.In->Pos = static_cast<size_t>(E.InPtr - E.In->Buffer);
    E.ServingPushback = true;
    E.Pushback[n] = 0;
    E.InPtr = E.Pushback;
    E.InEnd = E.Pushback + n;
}

bool FormatSource(TextStream *in, TextStream *out)
{
    EngineStateRecord &E = EngineState;
    // Once for the program, whichever thread formats first.
    static const bool tablesReady = (InitTables(), true);
    (void)tablesReady;

    E.LineNumber = 1; // before the first allocation, which A5 may quote
    E.NestingStack = static_cast<NestingEntry *>(AllocZeroed(8 * sizeof(NestingEntry)));
    E.NestingCapacity = 8;
    E.ConditionalStack = static_cast<ConditionalEntry *>(AllocZeroed(8 * sizeof(ConditionalEntry)));
    E.Frames = nullptr;
    E.FrameCount = 0;
    E.FrameCapacity = 0;

    E.In = in;
    E.Out = out;
    E.InPtr = in->Buffer + in->Pos;
    E.InEnd = in->Buffer + in->Length;
    E.ServingPushback = false;
    E.OutPtr = out->Buffer + out->Length;
    E.OutEnd = out->Buffer + out->Capacity;

    E.CurrentChar = ' ';
    E.PreviousChar = '\n';
    E.EndOfInput = false;
    E.WriteFailed = out->Failed;
    E.AtLineStart = true;
    E.LineEndCr = false;
    E.CurrentIndent = 0;
    E.OutputColumn = 0;
    E.TabWidth = Options.TabStep < 1 ? 1 : Options.TabStep;
    E.Step = Options.IndentStep;
    E.UseTabs = Options.UseTabs;
    E.IndentShapeOf = 0; // and no bytes for it
    E.IndentFrom = 64;
    E.IndentLength = 0;
    E.LineNumber = 1;
    E.InputColumn = -1; // the blank that stands first moves it to 0
    E.PendingLength = 0;
    E.PendingWord[0] = 0;
    E.LongWord = false;
    E.NestingTop = 0;
    E.NestingStack[0].Indent = 0;
    E.NestingStack[0].Kind = NestBlock;
    E.NestingStack[0].SavedAt = 0;
    E.UndoLog = nullptr;
    E.UndoCount = 0;
    E.ConditionalDepth = 0;
    StartCommentLayouts();
    StartLineRules();
    StartRuns();
    StartStatementLayout();

    CopyByteOrderMark();
    ReadChar();
    while (!E.EndOfInput)
        FormatStatement();
    if (WordPending())
        WriteWord();

    if (E.NestingTop > 0)
        Report(FindingMissingBrackets, 0);
    if (E.ConditionalDepth > 0) {
        Report(FindingMissingEndif, 0);
        E.ConditionalDepth = 0;
    }
    Release(E.NestingStack);
    Release(E.ConditionalStack);
    Release(E.UndoLog);
    E.UndoLog = nullptr;
    E.UndoCount = 0;
    Release(E.Frames);
    EndCommentLayouts();
    EndStatementLayout();
    E.NestingStack = nullptr;
    E.ConditionalStack = nullptr;
    E.Frames = nullptr;

    FlushOutput();
    if (!E.ServingPushback)
        in->Pos = static_cast<size_t>(E.InPtr - in->Buffer);
    return E.WriteFailed;
}
