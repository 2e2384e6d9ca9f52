// The engine's reader and writer over the two streams, and where its
// findings go.
#include "engine/state.h"

thread_local EngineStateRecord EngineState;
bool EngineByteAtATime;

int32_t EngineLineNumber(void)
{
    return EngineState.LineNumber;
}

void Report(int entry, int32_t argument)
{
    // After a failed write the text is abandoned, and so is what it says.
    if (EngineState.WriteFailed)
        return;
    // A #define body is a fragment: its braces need not balance.
    if (EngineState.LineEndFlags & LineInDefine)
        return;
    ErrorCount++;
    if (EngineReport)
        EngineReport(entry, argument);
}

bool Refill(void)
{
    EngineStateRecord &E = EngineState;
    TextStream *in = E.In;
    // Nothing written after a failed write counts, and a text that grows
    // with the square of its nesting could keep the engine busy for minutes:
    // the input ends with the bytes at hand.
    if (E.WriteFailed) {
        E.ServingPushback = false;
        in->Pos = in->Length;
        E.InPtr = E.InEnd = in->Buffer;
        return false;
    }
    if (E.ServingPushback) {
        E.ServingPushback = false;
        if (in->Pos < in->Length) {
            E.InPtr = in->Buffer + in->Pos;
            E.InEnd = in->Buffer + in->Length;
            return true;
        }
    } else {
        in->Pos = in->Length;
    }
    if (StreamFill(in) == 0) {
        E.InPtr = E.InEnd = in->Buffer;
        return false;
    }
    E.InPtr = in->Buffer;
    E.InEnd = in->Buffer + in->Length;
    return true;
}

void FlushOutput(void)
{
    EngineStateRecord &E = EngineState;
    if (E.FitPending) // the line paren-fit waits on may still go in
        ResolveFit();
    TextStream *out = E.Out;
    out->Length = static_cast<size_t>(E.OutPtr - out->Buffer);
    // assign-align or cond-colon reads the line before back: hand the last bytes on
    static_assert(offsetof(EngineStateRecord, CondColon) == offsetof(EngineStateRecord, AssignAlign) + 1,
                  "the two looks' flags stand together");
    uint16_t looks;
    std::memcpy(&looks, &E.AssignAlign, sizeof looks);
    if (looks)
        CarryOutput(E.OutBegin, static_cast<size_t>(E.OutPtr - E.OutBegin));
    if (StreamFlush(out) != 0)
        E.WriteFailed = true;
    E.OutPtr = out->Buffer;
    E.OutBegin = E.OutPtr;
}

void WriteChar(uint8_t c)
{
    EngineStateRecord &E = EngineState;
    if (E.AtLineStart) {
        E.AtLineStart = false;
        if (c != '\n')
            EmitIndent(IndentOfLine(&c, 1, E.InputColumn, LineFromChar));
    }
    if (c == '\n' && E.LineEndCr)
        Put('\r');
    Put(c);
    E.OutputColumn = ColumnAfter(E.OutputColumn, c);
}

// The rest of SkipLeadingBlanks from a tab after blanks.
const uint8_t *SkipMixedBlanks(const uint8_t *q, int32_t &column)
{
    for (;; q++) {
        if (*q == ' ')
            column++;
        else if (*q == '\t')
            column = TabStopAfter(column);
        else
            return q;
    }
}

void EmitIndentSlow(int32_t n)
{
    EngineStateRecord &E = EngineState;
    int32_t step = Options.TabStep;
    bool tabs = E.UseTabs && step >= 1;
    if (E.WriteFailed) { // deep nesting written into a failed stream
        E.OutputColumn += n;
        return;
    }
    while (n > 0) {
        if (tabs && n >= step) {
            Put('\t');
            n -= step;
            E.OutputColumn += step;
        } else {
            Put(' ');
            n--;
            E.OutputColumn++;
        }
    }
}

void PutBytesSlow(const uint8_t *p, size_t n)
{
    EngineStateRecord &E = EngineState;
    // four copies, as a long comment line takes (with that much room PutBytes
    // took every n of 64 and less)
    if (n <= 128 && E.OutEnd - E.OutPtr >= 128) {
        PutFourCopies(p, n);
        return;
    }
    while (n > 0) {
        if (E.OutPtr == E.OutEnd)
            FlushOutput();
        size_t room = static_cast<size_t>(E.OutEnd - E.OutPtr);
        size_t take = n < room ? n : room;
        std::memcpy(E.OutPtr, p, take);
        E.OutPtr += take;
        p += take;
        n -= take;
    }
}
