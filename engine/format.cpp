// The engine's single pass: reader and indenting writer, word recognition,
// comments and literals, preprocessor lines with conditional snapshots, and
// the statement descent that sets the indentation of every line of code.
//
// The descent is written as an explicit machine over a stack of one-byte
// frames instead of nested calls, so that no depth of nesting can exhaust
// the call stack: each frame records which procedure (FormatStatement or
// ControlBody) is active, where it resumes, and its InBlock flag.
#include "engine/engine.h"

#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// ---------------------------------------------------------------------------
// Engine state
// ---------------------------------------------------------------------------

enum { NestBlock = 1, NestParen = 2, NestBracket = 3 };
enum { KindIf = 1, KindElse = 2, KindLoop = 3, KindSwitch = 4, KindLabel = 5, KindDo = 6 };
enum { CondOpen = 1, CondAlternative = 2, CondClose = 3 };
enum { WordMax = 64 };

struct NestingEntry {
    int32_t Indent;   // indentation of the lines inside this level
    int32_t Kind;     // NestBlock, NestParen or NestBracket
    uint32_t SavedAt; // 1 + the undo log position that last saved this slot, 0 for none
};

// The nesting at an #if is kept as an undo log rather than as a copy: the
// first time a slot that some open conditional may restore is overwritten
// after the innermost #if, its old value goes into the log; #else and #elif
// undo the log back to their #if. Each #if then costs only the slots its
// branches really overwrite, where copies of the open part would cost the
// square of the nesting (an #if and a brace on each of 20,000 lines would
// take 1.6 GB).
struct ConditionalEntry {
    size_t Mark;          // length of the undo log when the conditional opened
    int32_t SavedTop;     // NestingTop when the conditional opened
    int32_t MaxSavedTop;  // the highest SavedTop of this and every enclosing conditional
};

struct UndoEntry {
    int32_t Index;        // the slot overwritten
    int32_t Indent, Kind; // what it held
    uint32_t SavedAt;     // and its SavedAt then
};

struct EngineStateRecord {
    // reader and writer
    uint8_t CurrentChar;    // the character under examination; a blank at end of input
    uint8_t PreviousChar;   // the character current before the last ReadChar
    int32_t InputColumn;    // column of CurrentChar in its input line
    int32_t LineNumber;     // 1-based line of CurrentChar
    bool EndOfInput;        // the input has no more characters
    bool AtLineStart;       // the next character written begins a re-indented line
    bool LineEndCr;         // the last line end read stood for CR LF
    bool WriteFailed;       // a write to the output failed
    int32_t CurrentIndent;  // indentation emitted before the next re-indented line
    int32_t OutputColumn;   // column of the next character written
    int32_t IndentShapeOf;  // the indentation IndentTabs and IndentBlanks make up
    int32_t IndentTabs, IndentBlanks;

    // the streams, with the engine's own cursors into their buffers
    TextStream *In;
    TextStream *Out;
    const uint8_t *InPtr;   // next input byte
    const uint8_t *InEnd;   // end of the input bytes at hand
    uint8_t *OutPtr;        // next output byte
    uint8_t *OutEnd;        // end of the output buffer
    uint8_t Pushback[4];    // bytes read while looking for a byte order mark, and a sentinel
    bool ServingPushback;   // InPtr points into Pushback

    // word look-ahead
    char PendingWord[WordMax + 1];
    int32_t PendingLength;
    bool LongWord;          // the word goes on past WordMax characters: never a keyword

    // block nesting
    NestingEntry *NestingStack;
    int32_t NestingTop;
    size_t NestingCapacity; // entries the stack has room for

    // conditional nesting
    ConditionalEntry *ConditionalStack;
    int32_t ConditionalDepth;
    UndoEntry *UndoLog;
    size_t UndoCount;

    // the descent's frames
    uint8_t *Frames;
    size_t FrameCount;
};

static thread_local EngineStateRecord EngineState;
bool EngineByteAtATime;

int32_t EngineLineNumber(void)
{
    return EngineState.LineNumber;
}

static void Report(int entry, int32_t argument)
{
    // After a failed write the text is abandoned, and so is what it says.
    if (EngineState.WriteFailed)
        return;
    ErrorCount++;
    if (EngineReport)
        EngineReport(entry, argument);
}

// ---------------------------------------------------------------------------
// Reader and writer
// ---------------------------------------------------------------------------

// Moves a column past one character: a tab to the next tab stop, a line end
// to 0, a UTF-8 continuation byte nowhere, anything else by one.
static inline int32_t ColumnAfter(int32_t column, uint8_t c)
{
    if (c == '\t') {
        int32_t step = Options.TabStep;
        if (step < 1)
            return column + 1;
        return column + step - column % step;
    }
    if (c == '\n')
        return 0;
    return column + ((c & 0xC0) != 0x80);
}

// Makes more input bytes available. Returns false at the end of the input.
static bool Refill(void)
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

// Makes the next input byte current; a CR directly before an LF is taken
// as part of that line end. Columns and PreviousChar are the caller's.
static inline void FetchChar(void)
{
    EngineStateRecord &E = EngineState;
    if (E.InPtr == E.InEnd && !Refill()) {
        E.EndOfInput = true;
        E.CurrentChar = ' ';
        return;
    }
    uint8_t c = *E.InPtr++;
    if (c == '\n') {
        E.LineEndCr = false;
    } else if (c == '\r') {
        // CR LF is one line end, written back as CR LF; a lone CR is ordinary.
        if ((E.InPtr < E.InEnd || Refill()) && *E.InPtr == '\n') {
            E.InPtr++;
            E.LineEndCr = true;
            c = '\n';
        }
    }
    E.CurrentChar = c;
}

static inline void ReadChar(void)
{
    EngineStateRecord &E = EngineState;
    uint8_t c = E.CurrentChar;
    E.PreviousChar = c;
    E.InputColumn = ColumnAfter(E.InputColumn, c);
    if (c == '\n')
        E.LineNumber++;
    if (!E.EndOfInput)
        FetchChar();
}

static void FlushOutput(void)
{
    EngineStateRecord &E = EngineState;
    TextStream *out = E.Out;
    out->Length = static_cast<size_t>(E.OutPtr - out->Buffer);
    if (StreamFlush(out) != 0)
        E.WriteFailed = true;
    E.OutPtr = out->Buffer;
}

static inline void Put(uint8_t c)
{
    EngineStateRecord &E = EngineState;
    if (E.OutPtr == E.OutEnd)
        FlushOutput();
    *E.OutPtr++ = c;
}

static const uint8_t Tabs32[32] = {'\t', '\t', '\t', '\t', '\t', '\t', '\t', '\t', '\t', '\t', '\t',
                                  '\t', '\t', '\t', '\t', '\t', '\t', '\t', '\t', '\t', '\t', '\t',
                                  '\t', '\t', '\t', '\t', '\t', '\t', '\t', '\t', '\t', '\t'};
static const uint8_t Blanks32[32] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                                    ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                                    ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};

// Emits CurrentIndent columns: as many tabs as fit, then blanks. A line
// starts at column 0, so each tab is a whole tab step.
__attribute__((always_inline)) static inline void EmitIndent(void)
{
    EngineStateRecord &E = EngineState;
    int32_t n = E.CurrentIndent;
    if (n <= 0)
        return;
    int32_t step = Options.TabStep;
    bool tabs = Options.UseTabs && step >= 1;
    // Neighbouring lines mostly share their indentation.
    if (n != E.IndentShapeOf) {
        E.IndentShapeOf = n;
        E.IndentTabs = tabs ? n / step : 0;
        E.IndentBlanks = tabs ? n % step : n;
    }
    if (E.IndentTabs <= 32 && E.IndentBlanks <= 32 && E.OutEnd - E.OutPtr >= 64) {
        std::memcpy(E.OutPtr, Tabs32, 32);
        E.OutPtr += E.IndentTabs;
        std::memcpy(E.OutPtr, Blanks32, 32);
        E.OutPtr += E.IndentBlanks;
        E.OutputColumn += n;
        return;
    }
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

static void WriteChar(uint8_t c)
{
    EngineStateRecord &E = EngineState;
    if (E.AtLineStart) {
        E.AtLineStart = false;
        if (c != '\n')
            EmitIndent();
    }
    if (c == '\n' && E.LineEndCr)
        Put('\r');
    Put(c);
    E.OutputColumn = ColumnAfter(E.OutputColumn, c);
}

// p may be read 32 bytes far whatever n is: every source is a stream buffer
// with its slack or lies inside EngineState.
static inline void PutBytes(const uint8_t *p, size_t n)
{
    EngineStateRecord &E = EngineState;
    if (n <= 32 && E.OutEnd - E.OutPtr >= 32) {
        std::memcpy(E.OutPtr, p, 32);
        E.OutPtr += n;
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

// ---------------------------------------------------------------------------
// Words
// ---------------------------------------------------------------------------

struct WordEntry {
    char Name[8];
    uint8_t Length;
    int16_t Kind;
};

static const WordEntry KeywordTable[] = {
    {"if", 2, KindIf},         {"else", 4, KindElse},     {"do", 2, KindDo},
    {"for", 3, KindLoop},      {"while", 5, KindLoop},    {"switch", 6, KindSwitch},
    {"case", 4, KindLabel},    {"default", 7, KindLabel},
};

static const WordEntry DirectiveTable[] = {
    {"if", 2, CondOpen},          {"ifdef", 5, CondOpen},   {"ifndef", 6, CondOpen},
    {"else", 4, CondAlternative}, {"elif", 4, CondAlternative}, {"endif", 5, CondClose},
};

static bool WordCharTable[256];

static bool SameWord(const char *name, const uint8_t *w, size_t n)
{
    for (size_t i = 0; i < n; i++)
        if (static_cast<uint8_t>(name[i]) != w[i])
            return false;
    return true;
}

static bool IsKeyword(const uint8_t *w, size_t n)
{
    for (const WordEntry &k : KeywordTable)
        if (k.Length == n && k.Name[0] == w[0] && SameWord(k.Name, w, n))
            return true;
    return false;
}


static inline bool IsWordChar(uint8_t c)
{
    return WordCharTable[c];
}

static inline bool WordPending(void)
{
    return EngineState.PendingLength > 0;
}

static void ScanWord(void)
{
    EngineStateRecord &E = EngineState;
    if (IsWordChar(E.CurrentChar) && !E.EndOfInput && !EngineByteAtATime) {
        // Straight from the buffer when the word ends inside it.
        const uint8_t *start = E.InPtr - 1, *q = E.InPtr;
        while (IsWordChar(*q) && q - start < WordMax)
            q++;
        if (q < E.InEnd) {
            int32_t n = static_cast<int32_t>(q - start);
            std::memcpy(E.PendingWord, start, static_cast<size_t>(n));
            E.PendingWord[n] = 0;
            E.PendingLength = n;
            E.LongWord = n == WordMax && IsWordChar(*q);
            E.InputColumn += n;
            E.PreviousChar = q[-1];
            E.InPtr = q;
            FetchChar();
            return;
        }
    }
    while (E.PendingLength < WordMax && IsWordChar(E.CurrentChar) && !E.EndOfInput) {
        E.PendingWord[E.PendingLength++] = static_cast<char>(E.CurrentChar);
        ReadChar();
    }
    E.PendingWord[E.PendingLength] = 0;
    E.LongWord = E.PendingLength == WordMax && IsWordChar(E.CurrentChar) && !E.EndOfInput;
}

template <size_t N>
static int16_t LookupWord(const WordEntry (&table)[N])
{
    EngineStateRecord &E = EngineState;
    if (E.PendingLength == 0 || E.LongWord)
        return 0;
    for (const WordEntry &w : table) {
        if (w.Name[0] == E.PendingWord[0] && w.Length == E.PendingLength &&
            SameWord(w.Name, reinterpret_cast<const uint8_t *>(E.PendingWord), w.Length))
            return w.Kind;
    }
    return 0;
}

static int16_t ClassifyWord(void)
{
    if (!WordPending())
        ScanWord();
    return LookupWord(KeywordTable);
}

static int16_t ClassifyDirective(void)
{
    if (!WordPending())
        ScanWord();
    return LookupWord(DirectiveTable);
}

// Writes the pending word; a long word's tail, still in the input, follows.
static void WriteWord(void)
{
    EngineStateRecord &E = EngineState;
    if (E.PendingLength > 0) {
        if (E.AtLineStart) {
            E.AtLineStart = false;
            EmitIndent();
        }
        PutBytes(reinterpret_cast<const uint8_t *>(E.PendingWord), static_cast<size_t>(E.PendingLength));
        E.OutputColumn += E.PendingLength;
    }
    if (E.LongWord) {
        while (IsWordChar(E.CurrentChar) && !E.EndOfInput) {
            WriteChar(E.CurrentChar);
            ReadChar();
        }
        E.LongWord = false;
    }
    E.PendingLength = 0;
}

// ---------------------------------------------------------------------------
// Nesting stack
// ---------------------------------------------------------------------------

// Puts the old value of a slot into the undo log.
static void SaveSlot(int32_t index)
{
    EngineStateRecord &E = EngineState;
    size_t capacity = BlockCapacity(E.UndoLog) / sizeof(UndoEntry);
    if (E.UndoCount == capacity)
        E.UndoLog = static_cast<UndoEntry *>(
            ReallocZeroed(E.UndoLog, (capacity < 8 ? 8 : capacity * 2) * sizeof(UndoEntry)));
    NestingEntry &slot = E.NestingStack[index];
    E.UndoLog[E.UndoCount++] = {index, slot.Indent, slot.Kind, slot.SavedAt};
    slot.SavedAt = static_cast<uint32_t>(E.UndoCount);
}

static inline void PushNesting(int32_t indent, int32_t kind)
{
    EngineStateRecord &E = EngineState;
    E.NestingTop++;
    if (static_cast<size_t>(E.NestingTop) == E.NestingCapacity) {
        E.NestingStack = static_cast<NestingEntry *>(
            ReallocZeroed(E.NestingStack, (E.NestingCapacity + 8) * sizeof(NestingEntry)));
        E.NestingCapacity += 8;
    }
    NestingEntry &slot = E.NestingStack[E.NestingTop];
    if (E.ConditionalDepth > 0) {
        const ConditionalEntry &c = E.ConditionalStack[E.ConditionalDepth];
        if (E.NestingTop <= c.MaxSavedTop && slot.SavedAt <= c.Mark)
            SaveSlot(E.NestingTop);
    }
    slot.Indent = indent;
    slot.Kind = kind;
}

static void PopNesting(void)
{
    if (EngineState.NestingTop > 0)
        EngineState.NestingTop--;
}

static inline NestingEntry &TopEntry(void)
{
    return EngineState.NestingStack[EngineState.NestingTop];
}

// ---------------------------------------------------------------------------
// Runs
//
// Most bytes need no decision: the handlers would write them one at a time
// and read the next. A run does what the handlers would do for a whole
// stretch at once, straight from the input buffer, and stops before the
// first byte whose handling is not plain. Each context has a class table:
//   RunPlain    copied as it is (ASCII, one column)
//   RunWord     where words may be keywords: the first letter of a word
//               that is none (words are then taken whole)
//   RunKeyStart ... the first letter of a word that may be one
//   RunLineEnd  LF, and RunCr: CR when an LF follows: the line end is copied,
//               the next line's leading blanks and tabs dropped and the line
//               re-indented
//   RunTab      a tab inside a line: copied, columns to the next tab stop
//   RunOpen     "(" or "[": opens a group, continuation lines align after it
//   RunClose    ")" or "]": closes the innermost group when it matches
//   RunStar     "*" in a block comment: plain unless a "/" follows
//   RunSlash    "/" in code: a division, or a comment that ends on its line
//   RunQuote    a quotation mark or apostrophe in code: a literal that ends
//               on its line
//   RunStop     everything else: the byte's handler takes over
// Byte 0 is RunStop everywhere, so the reader's sentinel ends every scan.
// ---------------------------------------------------------------------------

enum { RunPlain, RunWord, RunKeyStart, RunStop, RunLineEnd, RunCr, RunTab, RunOpen, RunClose, RunStar,
       RunSlash, RunQuote };

// What a run's context is, and so what it may do by itself.
enum RunMode {
    ModeCopy,           // comments, literals, the rest of a preprocessor line
    ModeStatement,      // a statement: words may be keywords; ";" ends it
    ModeBlockStatement, // a statement inside a block, where ";" does not end the call
    ModeGroup,          // inside parentheses or brackets
};

// Results of Run.
enum {
    RunTookNothing, // the first byte needs its handler
    RunTook,        // something was taken; the context is as before
    RunInGroup,     // a statement run opened a group and stopped inside it
    RunClosed,      // a group run closed the group it was in, back to a block
};

static uint8_t StatementClass[256];      // statement level: ";" and words need looking at
static uint8_t BlockStatementClass[256]; // statement level inside a block
static uint8_t GroupClass[256];          // inside parentheses and brackets
static uint8_t DirectiveClass[256];      // the rest of a preprocessor line
static uint8_t BlockCommentClass[256];   // comment lines keep their input columns
static uint8_t IndentedCommentClass[256];// comment lines follow the code
static uint8_t LineCommentClass[256];
static uint8_t StringClass[256];
static uint8_t CharClass[256];

// The printable bytes that need their handler in a copying context: a run
// there skips 16 bytes at a time while none of them is a control byte, a
// byte of 128 or more, or one of these.
struct PrintableStops {
    const uint8_t *Table;
    int Count;
    char Chars[4];
};
static const PrintableStops CopyStops[] = {
    {DirectiveClass, 4, {'\\', '"', '\'', '/'}},
    {BlockCommentClass, 1, {'*'}},
    {IndentedCommentClass, 1, {'*'}},
    {LineCommentClass, 0, {}},
    {StringClass, 2, {'\\', '"'}},
    {CharClass, 2, {'\\', '\''}},
};

static const PrintableStops *StopsFor(const uint8_t *table)
{
    for (const PrintableStops &s : CopyStops)
        if (s.Table == table)
            return &s;
    return nullptr;
}

// Returns the first byte at or after q that is not printable ASCII outside
// stops. The sentinel ends every search; the zeros after it keep the loads
// defined.
static inline const uint8_t *SkipPrintable(const uint8_t *q, const PrintableStops &stops)
{
#if defined(__SSE2__)
    const __m128i control = _mm_set1_epi8(0x1F);
    for (;;) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(q));
        __m128i good = _mm_cmpgt_epi8(v, control); // 0x20 .. 0x7F
        for (int i = 0; i < stops.Count; i++)
            good = _mm_andnot_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(stops.Chars[i])), good);
        unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(good));
        if (mask != 0xFFFF)
            return q + __builtin_ctz(~mask);
        q += 16;
    }
#else
    (void)stops;
    return q;
#endif
}

// First letters and lengths of the keywords: bit n of KeywordShape[c] is set
// when some keyword of n letters begins with c.
static uint16_t KeywordShape[256];

static void MakeClass(uint8_t *table, const char *stops, bool words, bool lineEnds, bool groups)
{
    for (int c = 0; c < 256; c++) {
        bool word = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
        table[c] = c >= 0x80 ? RunStop : (words && word) ? RunWord : RunPlain;
    }
    table[0] = RunStop;
    table[uint8_t('\t')] = RunTab;
    table[uint8_t('\n')] = lineEnds ? RunLineEnd : RunStop;
    table[uint8_t('\r')] = lineEnds ? RunCr : RunStop;
    if (groups) {
        table[uint8_t('(')] = table[uint8_t('[')] = RunOpen;
        table[uint8_t(')')] = table[uint8_t(']')] = RunClose;
    }
    for (const char *p = stops; *p; p++)
        table[static_cast<uint8_t>(*p)] = RunStop;
    if (words)
        for (const WordEntry &k : KeywordTable)
            table[static_cast<uint8_t>(k.Name[0])] = RunKeyStart;
}

static const uint8_t *TableFor(RunMode mode)
{
    return mode == ModeStatement ? StatementClass : mode == ModeBlockStatement ? BlockStatementClass : GroupClass;
}

// May a run start at CurrentChar? Not at a line end (its CR may lie behind
// it), nor at the blanks a re-indented line drops.
static inline bool CanRun(const uint8_t *table)
{
    const EngineStateRecord &E = EngineState;
    uint8_t k = table[E.CurrentChar];
    if (k == RunStop || k == RunLineEnd || k == RunCr || EngineByteAtATime)
        return false;
    return !(E.AtLineStart && (E.CurrentChar == ' ' || E.CurrentChar == '\t'));
}

// Writes input bytes [p, q), all one column wide, after the indentation
// when they begin a re-indented line.
__attribute__((always_inline)) static inline void WriteSegment(const uint8_t *p, const uint8_t *q)
{
    EngineStateRecord &E = EngineState;
    if (E.AtLineStart) {
        E.AtLineStart = false;
        EmitIndent();
    }
    PutBytes(p, static_cast<size_t>(q - p));
    E.OutputColumn += static_cast<int32_t>(q - p);
}

static bool IsKeyword(const uint8_t *w, size_t n);

static inline int32_t TabStopAfter(int32_t column)
{
    int32_t step = Options.TabStep;
    return step < 1 ? column + 1 : column + step - column % step;
}

// Takes what the context's handler would take from CurrentChar on, and makes
// the first byte it leaves current. CurrentChar must pass CanRun and no word
// may be pending. A statement run stops before a word that may be a keyword
// and before a word the buffer may cut short; a group run started by
// HandleBrackets stops after the closing character that ends its group.
static int Run(RunMode mode, const uint8_t *table)
{
    EngineStateRecord &E = EngineState;
    const uint8_t *const first = E.InPtr - 1;
    const uint8_t *q = first;
    const uint8_t *segment = q;      // first byte not yet written
    int32_t column = E.InputColumn;  // input column of *segment
    const RunMode startMode = mode;
    const PrintableStops *stops = mode == ModeCopy ? StopsFor(table) : nullptr;
    int result = RunTook;

    for (;;) {
        if (stops)
            q = SkipPrintable(q, *stops);
        uint8_t k = table[*q];
        while (k == RunPlain)
            k = table[*++q];
        switch (k) {
        case RunWord: {
            // a word that cannot be a keyword; but one the buffer may cut
            // short is the reader's, lest its tail pass for a word
            const uint8_t *w = q;
            do
                q++;
            while (WordCharTable[*q]);
            if (q == E.InEnd) {
                q = w;
                goto out;
            }
            continue;
        }
        case RunKeyStart: {
            const uint8_t *w = q;
            do
                q++;
            while (WordCharTable[*q]);
            size_t n = static_cast<size_t>(q - w);
            if ((n < 16 && (KeywordShape[*w] >> n & 1) && IsKeyword(w, n)) || q == E.InEnd) {
                q = w;
                goto out;
            }
            continue;
        }
        case RunCr:
            if (q[1] != '\n')
                goto out;
            [[fallthrough]];
        case RunLineEnd: {
            // the line end goes out with the rest of its line
            size_t n = *q == '\r' ? 2 : 1;
            if (q > segment)
                WriteSegment(segment, q + n);
            else
                PutBytes(q, n);
            q += n;
            E.LineNumber++;
            E.AtLineStart = true;
            E.OutputColumn = 0;
            // the next line's leading tabs, then whatever mix follows them
            const uint8_t *tabs = q;
            while (*q == '\t')
                q++;
            int32_t step = Options.TabStep;
            column = static_cast<int32_t>(q - tabs) * (step < 1 ? 1 : step);
            for (;; q++) {
                if (*q == ' ')
                    column++;
                else if (*q == '\t')
                    column = TabStopAfter(column);
                else
                    break;
            }
            segment = q;
            continue;
        }
        case RunTab:
            if (q > segment)
                WriteSegment(segment, q);
            column += static_cast<int32_t>(q - segment);
            PutBytes(q, 1);
            E.OutputColumn = TabStopAfter(E.OutputColumn);
            column = TabStopAfter(column);
            segment = ++q;
            continue;
        case RunSlash: {
            // What the comment and literal handlers would copy unchanged:
            // a division sign, or a comment that closes on this line with
            // nothing but one-column bytes in it, placed as code would be.
            const uint8_t *p = q + 1;
            if (p == E.InEnd)
                goto out;
            if (*p == '/' || *p == '*') {
                if (!Options.CommentIndent && E.AtLineStart && segment == q)
                    goto out; // kept at its input column
                if (*p == '/') {
                    do
                        p++;
                    while (LineCommentClass[*p] == RunPlain);
                    if (!(*p == '\n' || (*p == '\r' && p[1] == '\n')))
                        goto out;
                } else {
                    p++;
                    for (;;) {
                        while (BlockCommentClass[*p] == RunPlain)
                            p++;
                        if (*p != '*' || p + 1 == E.InEnd)
                            goto out;
                        if (p[1] == '/')
                            break;
                        p++;
                    }
                    p += 2;
                }
            }
            q = p;
            continue;
        }
        case RunQuote: {
            const uint8_t quote = *q;
            const uint8_t *literal = quote == '"' ? StringClass : CharClass;
            const uint8_t *p = q + 1;
            for (;;) {
                while (literal[*p] == RunPlain)
                    p++;
                if (*p == quote)
                    break;
                // an escape is taken when what it escapes is one column wide
                if (*p != '\\' || !(literal[p[1]] == RunPlain || p[1] == quote || p[1] == '\\'))
                    goto out;
                p += 2;
            }
            q = p + 1;
            continue;
        }
        case RunStar:
            // "*/" closes the comment: its handler does that, also when the
            // buffer may end between the two.
            if (q[1] == '/' || q + 1 == E.InEnd)
                goto out;
            q++;
            continue;
        case RunOpen: {
            int32_t kind = *q == '(' ? NestParen : NestBracket;
            q++;
            WriteSegment(segment, q);
            column += static_cast<int32_t>(q - segment);
            segment = q;
            E.CurrentIndent = E.OutputColumn;
            PushNesting(E.CurrentIndent, kind);
            if (mode != ModeGroup) {
                mode = ModeGroup;
                table = GroupClass;
            }
            continue;
        }
        case RunClose: {
            int32_t kind = *q == ')' ? NestParen : NestBracket;
            if (TopEntry().Kind != kind)
                goto out; // the handler reports it
            column += static_cast<int32_t>(q - segment);
            if (q > segment) {
                WriteSegment(segment, q + 1);
            } else {
                E.CurrentIndent--; // a line that begins with it stands under its partner
                WriteSegment(q, q + 1);
            }
            PopNesting();
            E.CurrentIndent = TopEntry().Indent;
            column++;
            segment = ++q;
            if (TopEntry().Kind == NestBlock) {
                if (startMode == ModeGroup) {
                    result = RunClosed;
                    goto out;
                }
                mode = startMode;
                table = TableFor(mode);
            }
            continue;
        }
        default:
            goto out;
        }
    }
out:
    if (q == first)
        return RunTookNothing;
    if (q > segment)
        WriteSegment(segment, q);
    E.InputColumn = column + static_cast<int32_t>(q - segment);
    E.PreviousChar = q[-1];
    E.InPtr = q;
    FetchChar();
    if (result == RunTook && mode == ModeGroup && startMode != ModeGroup)
        result = RunInGroup;
    return result;
}

static void InitTables(void)
{
    for (int c = 0; c < 256; c++)
        WordCharTable[c] = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '_';
    MakeClass(StatementClass, "{};)]#", true, true, true);
    MakeClass(BlockStatementClass, "{})]#", true, true, true);
    MakeClass(GroupClass, "{}#", false, true, true);
    for (uint8_t *table : {StatementClass, BlockStatementClass, GroupClass}) {
        table[uint8_t('/')] = RunSlash;
        table[uint8_t('"')] = table[uint8_t('\'')] = RunQuote;
    }
    MakeClass(DirectiveClass, "\\\"'/", false, false, false);
    MakeClass(BlockCommentClass, "", false, false, false);
    BlockCommentClass[uint8_t('*')] = RunStar;
    MakeClass(IndentedCommentClass, "", false, true, false);
    IndentedCommentClass[uint8_t('*')] = RunStar;
    MakeClass(LineCommentClass, "", false, false, false);
    MakeClass(StringClass, "\\\"", false, false, false);
    MakeClass(CharClass, "\\'", false, false, false);
    for (const WordEntry &k : KeywordTable)
        KeywordShape[static_cast<uint8_t>(k.Name[0])] |= static_cast<uint16_t>(1u << k.Length);
}

// ---------------------------------------------------------------------------
// Comments and literals
// ---------------------------------------------------------------------------

static void HandleSlash(void)
{
    EngineStateRecord &E = EngineState;
    int32_t c0 = E.InputColumn;
    int32_t savedIndent = E.CurrentIndent;
    int32_t shift = 0;

    ReadChar();
    if (E.CurrentChar != '*' && E.CurrentChar != '/') {
        WriteChar('/');
        return;
    }
    bool block = E.CurrentChar == '*';
    if (!Options.CommentIndent && E.AtLineStart)
        E.CurrentIndent = c0;
    WriteChar('/');
    int32_t s = E.OutputColumn - 1;
    if (Options.CommentIndent)
        E.CurrentIndent = s + Options.CommentContIndent;
    else
        shift = s - c0;

    // The asterisk of the opening is no closing one: "/*/" stays open.
    bool pastOpening = false;
    const uint8_t *runClass = !block ? LineCommentClass
                              : Options.CommentIndent ? IndentedCommentClass : BlockCommentClass;
    while (!E.EndOfInput) {
        // A run that ended inside a continuation line's leading white space
        // (at the end of the input buffer) leaves the rest of it to drop here.
        if (E.AtLineStart && (E.CurrentChar == ' ' || E.CurrentChar == '\t')) {
            ReadChar();
            continue;
        }
        if (pastOpening && CanRun(runClass) && Run(ModeCopy, runClass) != RunTookNothing)
            continue;
        if (E.CurrentChar == '\n') {
            if (!block)
                break;
            WriteChar('\n');
            E.AtLineStart = true;
            do
                ReadChar();
            while ((E.CurrentChar == ' ' || E.CurrentChar == '\t') && !E.EndOfInput);
            if (!Options.CommentIndent)
                E.CurrentIndent = shift + E.InputColumn;
        } else {
            WriteChar(E.CurrentChar);
            ReadChar();
        }
        if (block && E.CurrentChar == '/' && E.PreviousChar == '*' && pastOpening) {
            WriteChar('/');
            ReadChar();
            break;
        }
        pastOpening = true;
    }
    E.CurrentIndent = savedIndent;
}

// Copies a literal from its opening mark to the next closing mark that no
// backslash escapes; the byte after a backslash is written unlooked at.
static void CopyLiteral(uint8_t quote)
{
    EngineStateRecord &E = EngineState;
    const uint8_t *runClass = quote == '"' ? StringClass : CharClass;
    WriteChar(E.CurrentChar);
    ReadChar();
    while (!E.EndOfInput) {
        uint8_t c = E.CurrentChar;
        if (c == quote) {
            WriteChar(c);
            ReadChar();
            return;
        }
        if (c == '\\') {
            WriteChar(c);
            ReadChar();
            if (E.EndOfInput)
                break;
            WriteChar(E.CurrentChar);
            ReadChar();
        } else if (CanRun(runClass) && Run(ModeCopy, runClass) != RunTookNothing) {
            continue;
        } else {
            WriteChar(c);
            ReadChar();
        }
    }
}

static void CopyStringLiteral(void)
{
    CopyLiteral('"');
}

static void CopyCharLiteral(void)
{
    CopyLiteral('\'');
}

// ---------------------------------------------------------------------------
// Preprocessor lines
// ---------------------------------------------------------------------------

static size_t ConditionalCapacity(void)
{
    return BlockCapacity(EngineState.ConditionalStack) / sizeof(ConditionalEntry);
}

static void OpenConditional(void)
{
    EngineStateRecord &E = EngineState;
    E.ConditionalDepth++;
    if (static_cast<size_t>(E.ConditionalDepth) == ConditionalCapacity())
        E.ConditionalStack = static_cast<ConditionalEntry *>(ReallocZeroed(
            E.ConditionalStack, (ConditionalCapacity() + 8) * sizeof(ConditionalEntry)));
    ConditionalEntry &c = E.ConditionalStack[E.ConditionalDepth];
    c.Mark = E.UndoCount;
    c.SavedTop = E.NestingTop;
    c.MaxSavedTop = E.NestingTop;
    if (E.ConditionalDepth > 1 && E.ConditionalStack[E.ConditionalDepth - 1].MaxSavedTop > c.MaxSavedTop)
        c.MaxSavedTop = E.ConditionalStack[E.ConditionalDepth - 1].MaxSavedTop;
}

// Puts the nesting back as it was at the innermost #if.
static void RestoreConditional(void)
{
    EngineStateRecord &E = EngineState;
    const ConditionalEntry &c = E.ConditionalStack[E.ConditionalDepth];
    while (E.UndoCount > c.Mark) {
        const UndoEntry &u = E.UndoLog[--E.UndoCount];
        NestingEntry &slot = E.NestingStack[u.Index];
        slot.Indent = u.Indent;
        slot.Kind = u.Kind;
        slot.SavedAt = u.SavedAt;
    }
    E.NestingTop = c.SavedTop;
}

// Drops the innermost conditional. The log it added stays for the enclosing
// ones; with none left open, it is emptied.
static void CloseConditional(void)
{
    EngineStateRecord &E = EngineState;
    E.ConditionalDepth--;
    if (E.ConditionalDepth == 0) {
        for (size_t i = 0; i < E.UndoCount; i++)
            E.NestingStack[E.UndoLog[i].Index].SavedAt = 0;
        E.UndoCount = 0;
    }
}

static void HandleDirective(void)
{
    EngineStateRecord &E = EngineState;
    E.AtLineStart = false;
    WriteChar('#');
    ReadChar();

    switch (ClassifyDirective()) {
    case CondOpen:
        OpenConditional();
        break;
    case CondAlternative:
        if (E.ConditionalDepth <= 0) {
            Report(FindingNonMatchingCond, E.LineNumber);
        } else {
            RestoreConditional();
            E.CurrentIndent = TopEntry().Indent;
        }
        break;
    case CondClose:
        if (E.ConditionalDepth <= 0) {
            Report(FindingNonMatchingCond, E.LineNumber);
        } else {
            CloseConditional();
        }
        break;
    default:
        break;
    }
    WriteWord();

    while (!E.EndOfInput) {
        // words are copied whole like everything else on the line
        if (CanRun(DirectiveClass) && Run(ModeCopy, DirectiveClass) != RunTookNothing)
            continue;
        switch (E.CurrentChar) {
        case '\n':
            WriteChar('\n');
            E.AtLineStart = true;
            ReadChar();
            return;
        case '\\':
            WriteChar('\\');
            ReadChar();
            if (E.CurrentChar == '\n' && !E.EndOfInput) {
                WriteChar('\n');
                ReadChar();
            }
            break;
        case '"':
            CopyStringLiteral();
            break;
        case '\'':
            CopyCharLiteral();
            break;
        case '/':
            HandleSlash();
            break;
        default:
            WriteChar(E.CurrentChar);
            ReadChar();
            break;
        }
    }
}

// ---------------------------------------------------------------------------
// Groups in parentheses and brackets, case labels
// ---------------------------------------------------------------------------

static void HandleBrackets(void)
{
    EngineStateRecord &E = EngineState;
    while (!E.EndOfInput) {
        if (WordPending()) {
            WriteWord();
            if (E.EndOfInput)
                break;
        }
        if (CanRun(GroupClass)) {
            int r = Run(ModeGroup, GroupClass);
            if (r == RunClosed)
                return;
            if (r == RunTook)
                continue;
        }
        uint8_t c = E.CurrentChar;
        switch (c) {
        case '(':
        case '[':
            WriteChar(c);
            E.CurrentIndent = E.OutputColumn;
            PushNesting(E.CurrentIndent, c == '(' ? NestParen : NestBracket);
            ReadChar();
            break;
        case ')':
        case ']': {
            int32_t k = c == ')' ? NestParen : NestBracket;
            bool matches = TopEntry().Kind == k;
            if (matches)
                E.CurrentIndent--;
            else
                Report(FindingNonMatchingBrackets, E.LineNumber);
            WriteChar(c);
            if (matches) {
                PopNesting();
                E.CurrentIndent = TopEntry().Indent;
            }
            ReadChar();
            if (TopEntry().Kind == NestBlock)
                return;
            break;
        }
        case '{':
        case '}':
            Report(FindingNonMatchingBrackets, E.LineNumber);
            while (E.NestingTop > 0 && TopEntry().Kind != NestBlock)
                E.NestingTop--;
            E.CurrentIndent = TopEntry().Indent;
            return;
        case ' ':
        case '\t':
            if (!E.AtLineStart)
                WriteChar(c);
            ReadChar();
            break;
        case '\n':
            WriteChar('\n');
            E.AtLineStart = true;
            ReadChar();
            break;
        case '"':
            CopyStringLiteral();
            break;
        case '\'':
            CopyCharLiteral();
            break;
        case '/':
            HandleSlash();
            break;
        case '#':
            HandleDirective();
            break;
        default:
            WriteChar(c);
            ReadChar();
            break;
        }
    }
}

static void CopyCaseLabel(void)
{
    EngineStateRecord &E = EngineState;
    while (!E.EndOfInput) {
        uint8_t c = E.CurrentChar;
        switch (c) {
        case ':':
            WriteChar(':');
            ReadChar();
            return;
        case ' ':
        case '\t':
            if (!E.AtLineStart)
                WriteChar(c);
            ReadChar();
            break;
        case '"':
            CopyStringLiteral();
            break;
        case '\'':
            CopyCharLiteral();
            break;
        case '/':
            HandleSlash();
            break;
        case '#':
            HandleDirective();
            break;
        case '\n':
            WriteChar('\n');
            E.AtLineStart = true;
            ReadChar();
            break;
        default:
            WriteChar(c);
            ReadChar();
            break;
        }
    }
}

// After an if's body: blank lines, blanks and comments are copied until the
// next word, which stays pending; the caller checks it for else.
static void LookAheadForElse(void)
{
    EngineStateRecord &E = EngineState;
    while (!E.EndOfInput) {
        uint8_t c = E.CurrentChar;
        if (c == '\n') {
            WriteChar('\n');
            E.AtLineStart = true;
            ReadChar();
        } else if (c == '/') {
            HandleSlash();
        } else if (c == ' ' || c == '\t') {
            if (!E.AtLineStart)
                WriteChar(c);
            ReadChar();
        } else {
            break;
        }
    }
}

// ---------------------------------------------------------------------------
// The statement descent
//
// FormatStatement and ControlBody call each other (and FormatStatement
// itself for nested blocks). Each active call is one frame; a call pushes a
// frame and the caller's frame records where it resumes.
// ---------------------------------------------------------------------------

enum : uint8_t {
    StatementStep = 0,             // FormatStatement: its loop of steps
    StatementAfterIf = 1,          // ... the body of an if is done: look for else
    StatementAfterBody = 2,        // ... a control statement, do or else body is done
    ControlBodyStart = 3,          // ControlBody: begin
    ControlBodyAfterBlock = 4,     // ... its braced block is done
    ControlBodyAfterStatement = 5, // ... its single statement is done
    FrameResume = 0x07,
    FrameInBlock = 0x08,           // FormatStatement opened a block and formats its contents
};

static void PushFrame(uint8_t frame)
{
    EngineStateRecord &E = EngineState;
    size_t capacity = BlockCapacity(E.Frames);
    if (E.FrameCount == capacity)
        E.Frames = static_cast<uint8_t *>(ReallocZeroed(E.Frames, capacity < 64 ? 64 : capacity * 2));
    E.Frames[E.FrameCount++] = frame;
}

static void FormatStatement(void)
{
    EngineStateRecord &E = EngineState;
    const size_t base = E.FrameCount;
    PushFrame(StatementStep);

    while (E.FrameCount > base) {
        uint8_t &frame = E.Frames[E.FrameCount - 1];
        uint8_t inBlock = frame & FrameInBlock;

        switch (frame & FrameResume) {
        case StatementStep:
            for (;;) {
                if (E.EndOfInput)
                    goto finished;
                int16_t kind = 0;
                if (!WordPending()) {
                    RunMode mode = inBlock ? ModeBlockStatement : ModeStatement;
                    const uint8_t *table = TableFor(mode);
                    if (CanRun(table)) {
                        int r = Run(mode, table);
                        if (r == RunInGroup)
                            HandleBrackets();
                        if (r != RunTookNothing)
                            continue;
                    }
                    if (IsWordChar(E.CurrentChar))
                        kind = ClassifyWord();
                } else {
                    kind = ClassifyWord();
                }
                switch (kind) {
                case KindIf:
                    // ControlStatement: the header through HandleBrackets,
                    // then ControlBody as a call of its own
                    WriteWord();
                    HandleBrackets();
                    frame = StatementAfterIf | inBlock;
                    PushFrame(ControlBodyStart);
                    goto next;
                case KindLoop:
                case KindSwitch:
                    WriteWord();
                    HandleBrackets();
                    frame = StatementAfterBody | inBlock;
                    PushFrame(ControlBodyStart);
                    goto next;
                case KindDo:
                    WriteWord();
                    frame = StatementAfterBody | inBlock;
                    PushFrame(ControlBodyStart);
                    goto next;
                case KindLabel:
                    E.CurrentIndent += Options.IndentCase - Options.IndentStep;
                    WriteWord();
                    E.CurrentIndent += Options.IndentStep - Options.IndentCase;
                    CopyCaseLabel();
                    if (!inBlock)
                        goto finished;
                    continue;
                default:
                    break;
                }
                if (WordPending())
                    WriteWord();
                if (E.EndOfInput)
                    continue;
                uint8_t c = E.CurrentChar;
                switch (c) {
                case '}':
                    if (E.NestingTop > 0)
                        PopNesting();
                    else
                        Report(FindingNonMatchingBrackets, E.LineNumber);
                    E.CurrentIndent = TopEntry().Indent + Options.IndentBlockDelim;
                    WriteChar('}');
                    E.CurrentIndent -= Options.IndentBlockDelim;
                    ReadChar();
                    goto finished;
                case '{':
                    if (inBlock) {
                        PushFrame(StatementStep);
                        goto next;
                    }
                    E.CurrentIndent += Options.IndentBlockDelim;
                    WriteChar('{');
                    E.CurrentIndent -= Options.IndentBlockDelim;
                    ReadChar();
                    E.CurrentIndent += Options.IndentStep;
                    PushNesting(E.CurrentIndent, NestBlock);
                    inBlock = FrameInBlock;
                    frame = StatementStep | inBlock;
                    break;
                case ';':
                    WriteChar(';');
                    ReadChar();
                    if (!inBlock)
                        goto finished;
                    break;
                case '(':
                case '[':
                    HandleBrackets();
                    break;
                case ')':
                case ']':
                    Report(FindingNonMatchingBrackets, E.LineNumber);
                    WriteChar(c);
                    ReadChar();
                    break;
                case ' ':
                case '\t':
                    if (!E.AtLineStart)
                        WriteChar(c);
                    ReadChar();
                    break;
                case '\n':
                    WriteChar('\n');
                    E.AtLineStart = true;
                    ReadChar();
                    break;
                case '"':
                    CopyStringLiteral();
                    break;
                case '\'':
                    CopyCharLiteral();
                    break;
                case '/':
                    HandleSlash();
                    break;
                case '#':
                    HandleDirective();
                    break;
                default:
                    WriteChar(c);
                    ReadChar();
                    break;
                }
            }

        case StatementAfterIf:
            // A word left pending by a nested if's look-ahead is the next
            // statement's: looking further ahead would write what follows it
            // in front of it.
            if (!WordPending())
                LookAheadForElse();
            if (ClassifyWord() == KindElse) {
                WriteWord();
                frame = StatementAfterBody | inBlock;
                PushFrame(ControlBodyStart);
                goto next;
            }
            if (!inBlock)
                goto finished;
            frame = StatementStep | inBlock;
            goto next;

        case StatementAfterBody:
            if (!inBlock)
                goto finished;
            frame = StatementStep | inBlock;
            goto next;

        case ControlBodyStart:
            E.CurrentIndent += Options.IndentStep;
            PushNesting(E.CurrentIndent, NestBlock);
            while (!E.EndOfInput) {
                uint8_t c = E.CurrentChar;
                if (c == '{') {
                    PopNesting();
                    E.CurrentIndent = TopEntry().Indent;
                    frame = ControlBodyAfterBlock;
                    PushFrame(StatementStep);
                    goto next;
                } else if (c == ' ' || c == '\t') {
                    if (!E.AtLineStart)
                        WriteChar(c);
                    ReadChar();
                } else if (c == '\n') {
                    WriteChar('\n');
                    E.AtLineStart = true;
                    ReadChar();
                } else if (c == '#') {
                    HandleDirective();
                } else if (c == '/') {
                    HandleSlash();
                } else {
                    frame = ControlBodyAfterStatement;
                    PushFrame(StatementStep);
                    goto next;
                }
            }
            goto finished;

        case ControlBodyAfterBlock:
            goto finished;

        case ControlBodyAfterStatement:
            PopNesting();
            E.CurrentIndent = TopEntry().Indent;
            goto finished;
        }
    finished:
        E.FrameCount--;
    next:;
    }
}

// ---------------------------------------------------------------------------
// The engine run
// ---------------------------------------------------------------------------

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
    E.IndentShapeOf = 0;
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
    E.NestingStack = nullptr;
    E.ConditionalStack = nullptr;
    E.Frames = nullptr;

    FlushOutput();
    if (!E.ServingPushback)
        in->Pos = static_cast<size_t>(E.InPtr - in->Buffer);
    return E.WriteFailed;
}
