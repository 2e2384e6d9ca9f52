// Line layout rules: the indentation of a line decided from what the lines
// before it left open, beyond the plain nesting. paren-break: a "(" that ends
// its line puts the lines inside it one step in from that line.
// continuation: a statement that goes on past a line end outside
// parentheses puts its following lines one step in. keep-align: the lines
// that continue a statement keep the offset they had from its first line.
// init-align: an initialiser's "{" with code after it on its line puts the
// group's later lines under that code.
#include "engine/state.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// What a line's last code byte (LastCode) says of the statement it is in:
// it goes on, it ends (";", "{", "}", nothing yet, a control header), it ends
// unless the byte before is ":" too (a label's ":", not "::"), or it is ","
// (which ends a statement for continuation, not for keep-align).
enum : uint8_t { EndsNot, EndsAlways, EndsLabel, EndsComma };

struct LineEndTable {
    uint8_t Class[256];
};

static constexpr LineEndTable MakeLineEndTable(void)
{
    LineEndTable t{};
    t.Class[0] = t.Class[CodeHeaderEnd] = EndsAlways;
    t.Class[uint8_t(';')] = t.Class[uint8_t('{')] = t.Class[uint8_t('}')] = EndsAlways;
    t.Class[uint8_t(',')] = EndsComma;
    t.Class[uint8_t(':')] = EndsLabel;
    return t;
}

static constexpr LineEndTable LineEndClass = MakeLineEndTable();

// By LastCode: a line at block level after it begins a statement, with
// keep-align on, with continuation alone, and with paren-break alone (which
// does not look at LastCode).
struct PlainAfterTable {
    bool Is[256];
};

static constexpr PlainAfterTable MakePlainAfter(bool comma, bool any)
{
    PlainAfterTable t{};
    for (int c = 0; c < 256; c++)
        t.Is[c] = any || LineEndClass.Class[c] == EndsAlways || (comma && LineEndClass.Class[c] == EndsComma);
    return t;
}

static constexpr PlainAfterTable PlainAfterKeep = MakePlainAfter(false, false);
static constexpr PlainAfterTable PlainAfterContinued = MakePlainAfter(true, false);
static constexpr PlainAfterTable PlainAfterAny = MakePlainAfter(false, true);

static void StartParenClose(void);

// The same with each byte's CodeEnds class, for the runs (RunEndNote's bits).
struct RunEndNoteTable {
    uint8_t Is[256];
};

static constexpr RunEndNoteTable MakeRunEndNote(const PlainAfterTable &plain)
{
    RunEndNoteTable t{};
    for (int c = 0; c < 256; c++)
        t.Is[c] = static_cast<uint8_t>((CodeEnds.Is[c] != CodeEndNone ? RunEndCode : 0) |
                                       (CodeEnds.Is[c] == CodeEndPair ? RunEndPair : 0) |
                                       (plain.Is[c] ? RunEndPlain : 0));
    return t;
}

static constexpr RunEndNoteTable RunEndNoteKeep = MakeRunEndNote(PlainAfterKeep);
static constexpr RunEndNoteTable RunEndNoteContinued = MakeRunEndNote(PlainAfterContinued);
static constexpr RunEndNoteTable RunEndNoteAny = MakeRunEndNote(PlainAfterAny);

void StartLineRules(void)
{
    EngineStateRecord &E = EngineState;
    E.LineRules = (Options.Layout & (LayoutParenBreak | LayoutContinuation | LayoutKeepAlign | LayoutParenClose |
                                     LayoutParenFit)) != 0;
    E.CodeRules = (Options.Layout & (LayoutContinuation | LayoutInitAlign | LayoutKeepAlign)) != 0;
    // a comma ends a statement for continuation, not for keep-align;
    // paren-break alone does not follow the statements
    const PlainAfterTable &plain = (Options.Layout & LayoutKeepAlign)       ? PlainAfterKeep
                                   : (Options.Layout & LayoutContinuation) ? PlainAfterContinued
                                                                            : PlainAfterAny;
    std::memcpy(E.PlainAfter, plain.Is, sizeof E.PlainAfter);
    const RunEndNoteTable &notes = (Options.Layout & LayoutKeepAlign)       ? RunEndNoteKeep
                                   : (Options.Layout & LayoutContinuation) ? RunEndNoteContinued
                                                                            : RunEndNoteAny;
    std::memcpy(E.RunEndNote, notes.Is, sizeof E.RunEndNote);
    E.InComment = false;
    const bool comments = E.LineRules && (Options.Layout & LayoutKeepAlign) && Options.CommentIndent;
    E.LineHookIn[1] = comments ? LineHookComment : LineHookOff;
    E.LineIndent = 0;
    E.ColumnOverride = -1;
    E.BreakState = BreakNone;
    UpdateLineHook();
    E.BreakSlot = 0;
    E.BreakBase = 0;
    E.FitPending = false;
    for (int32_t &indent : E.BrokenIndent)
        indent = -1;
    StartParenClose();
    E.AfterOpen = (Options.Layout & LayoutParenBreak) ? AfterOpenBreaks : AfterOpenPlain;
    E.LastCode = 0;
    E.LastCode2 = 0;
    E.Continued = false;
    E.ContinuedStep = E.Step;
    E.AssignAlign = (Options.Layout & LayoutAssignAlign) && (Options.Layout & LayoutContinuation);
    E.CondColon = (Options.Layout & LayoutCondColon) && (Options.Layout & LayoutContinuation);
    E.OutBegin = E.OutPtr;
    E.OutCarryFromStart = true;
    E.OutCarryLength = 0;
    E.NamespaceLine = false;
    E.LineFirst = 0;
    E.CodeBodies = 0; // file level holds declarations
    E.InitBodies = 0;
    E.FirstColumn = 0;
    E.FirstIndent = 0;
    E.LineShift = 0;
    for (int32_t &shift : E.BlockShift)
        shift = 0;
}

// Where a group that a "(" ending its line opened keeps the indentation it
// got. A later group in the same slot with the same indentation passes for
// one too; deep nesting shares the slots.
static inline int32_t &BrokenIndentOf(int32_t slot)
{
    return EngineState.BrokenIndent[static_cast<uint32_t>(slot) & 63];
}

// The indentation a line placed at indent really gets. A case label, and the
// "}" of its block under case-brace, go IndentCase - IndentStep left of the
// level, which is left of column 0 at file level or in a block "{ {" shares;
// the writer puts such a line in column 0. What the rules count from such a
// line (a group's step in, kept offsets) counts from where it went, or a
// second run would find the offsets changed.
static inline int32_t GivenIndent(int32_t indent)
{
    return indent > 0 ? indent : 0;
}

// ---------------------------------------------------------------------------
// The last code byte a run took
// ---------------------------------------------------------------------------

// Where the code a run took from from on ends before to: past blanks, line
// ends and the comments the run took (RunCodeEnd stands for the code
// before the last one, and the comments before it).
struct PassedBeforeTable {
    bool Is[256];
};

static constexpr PassedBeforeTable MakePassedBefore(void)
{
    PassedBeforeTable t{};
    for (uint8_t c : {' ', '\t', '\n', '\r', '\\'})
        t.Is[c] = true;
    return t;
}

static constexpr PassedBeforeTable PassedBefore = MakePassedBefore(); // what the walk back passes

static const uint8_t *RunCodeBefore(const uint8_t *from, const uint8_t *to)
{
    const EngineStateRecord &E = EngineState;
    const uint8_t *commentEnd = E.RunCommentEnd;
    while (to > from) {
        if (to == commentEnd)
            return E.RunCodeEnd;
        if (!PassedBefore.Is[to[-1]])
            return to;
        to--;
    }
    return to;
}

void NoteRunCodeBefore(const uint8_t *to)
{
    EngineStateRecord &E = EngineState;
    const uint8_t *from = E.RunFirst;
    to = RunCodeBefore(from, to);
    if (to > from) {
        E.LastCode = to[-1];
        E.LastCode2 = to - 1 > from ? to[-2] : E.PreviousChar;
    }
}

void NoteRunComment(const uint8_t *slash, const uint8_t *end)
{
    EngineStateRecord &E = EngineState;
    E.RunCodeEnd = RunCodeBefore(E.RunFirst, slash);
    E.RunCommentEnd = end;
}

// ---------------------------------------------------------------------------
// paren-close
//
// A ")" that begins a line goes back to the indentation of the line its "("
// stands on. Each "(" pushed notes that line's indentation in its slot
// (NoteOpenLine): the handlers through NoteOpen, the runs under the rule as
// they take it. Deep nesting shares the slots.
// ---------------------------------------------------------------------------

static void StartParenClose(void)
{
    EngineStateRecord &E = EngineState;
    // paren-fit counts from the line of the "(" too
    E.ParenClose = (Options.Layout & (LayoutParenClose | LayoutParenFit)) != 0;
    E.ParenFit = (Options.Layout & LayoutParenFit) != 0;
    if (!E.ParenClose)
        return;
    for (int32_t &indent : E.OpenLineIndent)
        indent = 0;
}

// A line that begins with the ")" of the group at the top, under the rule.
static int32_t ClosedIndent(const NestingEntry &top, int32_t indent)
{
    EngineStateRecord &E = EngineState;
    if (top.Kind != NestParen)
        return indent;
    return GivenIndent(E.OpenLineIndent[static_cast<uint32_t>(E.NestingTop) & 63]);
}

static int32_t BrokenIndent(const NestingEntry &top, uint8_t first, int32_t indent);


// A line in a group under paren-break or paren-close, first its first byte.
static inline int32_t GroupLineIndent(const NestingEntry &top, uint8_t first, int32_t indent, uint32_t layout)
{
    if (layout & LayoutParenBreak)
        indent = BrokenIndent(top, first, indent);
    if ((layout & LayoutParenClose) && first == ')')
        indent = ClosedIndent(top, indent);
    return indent;
}

// ---------------------------------------------------------------------------
// paren-break
//
// Whether a "(" is the last code on its line is known only at its line end.
// A run goes on after a "(" only when code follows it; otherwise it stops
// (AfterOpenBreaks) and the handlers take what follows, as they do byte by
// byte: blanks and comments keep the question open, the line end answers
// yes, any other byte no.
// ---------------------------------------------------------------------------

static void OpenBreak(uint8_t state)
{
    EngineStateRecord &E = EngineState;
    const bool ended = E.BreakState == BreakEnded;
    E.BreakState = (Options.Layout & LayoutParenBreak) ? state : static_cast<uint8_t>(BreakNone);
    if (ended)
        UpdateLineHook();
    E.BreakSlot = E.NestingTop;
    E.BreakBase = GivenIndent(E.LineIndent);
    if (E.ParenClose)
        NoteOpenLine(E.BreakBase);
}

void NoteOpen(void)
{
    OpenBreak(BreakOpen);
}

static void ApplyBreak(void);

bool TakeAfterOpen(void)
{
    EngineStateRecord &E = EngineState;
    uint8_t c = E.CurrentChar;
    if (c == '/') {
        HandleSlash();
        return true;
    }
    if (c == '\\') { // a line splice, as in a #define body
        WriteChar(c);
        ReadChar();
        return true;
    }
    if (c == '\n') {
        E.BreakState = BreakEnded;
        UpdateLineHook();
        // A line kept between the markers has no line start to take the
        // break at: the group is laid out now, as if the line had been.
        if (E.LineEndFlags & LineKeepLeading)
            ApplyBreak();
    } else if (c != ' ' && c != '\t')
        E.BreakState = BreakNone;
    return E.BreakState != BreakNone && HandleCommonByte(c, CommonBlanks | CommonLineEnds);
}

// The first line after a "(" that ended its line: the group's lines go one
// step in from the line the "(" stands on.
static void ApplyBreak(void)
{
    EngineStateRecord &E = EngineState;
    E.BreakState = BreakNone;
    UpdateLineHook();
    NestingEntry &top = TopEntry();
    if (E.NestingTop != E.BreakSlot || top.Kind != NestParen)
        return;
    // The decision is the "(" 's own, whatever branch of an #if comes next:
    // the slot is not saved for the undo log.
    top.Indent = E.BreakBase + E.Step;
    E.CurrentIndent = top.Indent;
    BrokenIndentOf(E.NestingTop) = top.Indent;
}

// A line inside a "(" that ended its line: one step in, or its ")" back at
// the line of the "(".
static int32_t BrokenIndent(const NestingEntry &top, uint8_t first, int32_t indent)
{
    EngineStateRecord &E = EngineState;
    if (top.Kind != NestParen || BrokenIndentOf(E.NestingTop) != top.Indent)
        return indent;
    return first == ')' ? top.Indent - E.Step : top.Indent;
}

// ---------------------------------------------------------------------------
// paren-fit
//
// A line the nesting lines up after a "(" that would end past column 82
// there goes one or two steps in from the line the "(" stands on, where it
// ends by column 82 (80 columns, and the two a line is often let run over). How far the line goes is known only at its end, so
// the line is written aligned and looked at once it is behind (at the next
// such line, or before the output is handed on): its indentation is then
// rewritten in the output buffer. A line that leaves a bracket or a comment
// open changes nothing, so no later line depends on where it went; one that
// would not fit in FitRoom bytes of the buffer ends past column 80 wherever
// it stands, so the buffer's fill never changes the answer.
// ---------------------------------------------------------------------------

enum { FitColumns = 82, FitRoom = 1024 };

// The column line[0..n) ends at, its trailing blanks aside, from column.
static int32_t FitEndColumn(const uint8_t *line, int32_t n, int32_t column)
{
    int32_t end = column;
    for (int32_t i = 0; i < n; i++) {
        column = ColumnAfter(column, line[i]);
        if (line[i] != ' ' && line[i] != '\t')
            end = column;
    }
    return end;
}

// Does line[0..n) close every bracket it opens and every comment, and end
// without a line splice? Literals and a "//" comment are passed.
static bool FitLineCloses(const uint8_t *line, int32_t n)
{
    int32_t opened = 0, last = -1;
    for (int32_t i = 0; i < n; i++) {
        const uint8_t c = line[i];
        if (c == '"' || c == '\'') {
            for (i++; i < n && line[i] != c; i++)
                if (line[i] == '\\')
                    i++;
        } else if (c == '/' && i + 1 < n && line[i + 1] == '/') {
            break;
        } else if (c == '/' && i + 1 < n && line[i + 1] == '*') {
            for (i += 2; i + 1 < n && !(line[i] == '*' && line[i + 1] == '/'); i++) {
            }
            if (i + 1 >= n)
                return false; // the comment goes on past the line
            i++;
        } else if (c == '(' || c == '[' || c == '{') {
            opened++;
        } else if ((c == ')' || c == ']' || c == '}') && opened > 0) {
            opened--;
        }
        if (c != ' ' && c != '\t' && c != '\r')
            last = i;
    }
    return opened == 0 && (last < 0 || line[last] != '\\');
}

void ResolveFit(void)
{
    EngineStateRecord &E = EngineState;
    E.FitPending = false;
    if (E.WriteFailed)
        return;
    uint8_t *const line = E.FitLine, *const end = E.OutPtr;
    uint8_t *text = line;
    while (text < end && (*text == ' ' || *text == '\t'))
        text++;
    const void *nl = std::memchr(text, '\n', static_cast<size_t>(end - text));
    const int32_t n = static_cast<int32_t>((nl ? static_cast<const uint8_t *>(nl) : end) - text);
    // a byte takes a column at most, but for a tab: most lines end by column 82 at once
    if (E.FitIndent + n <= FitColumns && !std::memchr(text, '\t', static_cast<size_t>(n)))
        return;
    if (FitEndColumn(text, n, E.FitIndent) <= FitColumns || !FitLineCloses(text, n))
        return;
    int32_t to = -1;
    for (int32_t steps = 2; steps >= 1 && to < 0; steps--) {
        const int32_t at = E.FitBase + steps * E.Step;
        if (at < E.FitIndent && FitEndColumn(text, n, at) <= FitColumns)
            to = at;
    }
    if (to < 0)
        return;
    // Fewer columns may take more bytes (a tab's place taken by blanks), at
    // most TabStep - 1 more: NoteFitLine leaves FitRoom bytes of room, and
    // before a flush the buffer's slack holds them.
    const int32_t step = Options.TabStep;
    const bool tabs = E.UseTabs && step >= 1;
    const int32_t tabCount = tabs ? to / step : 0, blanks = tabs ? to % step : to;
    uint8_t *const moved = line + tabCount + blanks;
    std::memmove(moved, text, static_cast<size_t>(end - text));
    std::memset(line, '\t', static_cast<size_t>(tabCount));
    std::memset(line + tabCount, ' ', static_cast<size_t>(blanks));
    E.OutPtr = moved + (end - text);
}

// A line FitLineStart let through: the line before that the rule waits on
// is looked at, and this one waits unless paren-break or keep-align placed
// it or it stands in a #define body.
__attribute__((noinline)) void NoteFitLine(const NestingEntry &top, uint8_t first, int32_t column, int32_t indent)
{
    (void)first; // FitLineStart has looked at it
    EngineStateRecord &E = EngineState;
    if (E.OutEnd - E.OutPtr < FitRoom)
        FlushOutput(); // (which looks at the line waited on first)
    else if (E.FitPending)
        ResolveFit();
    const uint32_t layout = Options.Layout;
    if ((E.LineEndFlags & LineInDefine) || E.WriteFailed)
        return;
    if ((layout & LayoutParenBreak) && BrokenIndentOf(E.NestingTop) == top.Indent)
        return; // one step in already
    if ((layout & LayoutKeepAlign) && column - E.FirstColumn > 0)
        return; // the line keeps its own offset
    const int32_t base = GivenIndent(E.OpenLineIndent[static_cast<uint32_t>(E.NestingTop) & 63]);
    E.FitPending = true;
    E.FitLine = E.OutPtr;
    E.FitIndent = indent;
    E.FitBase = base;
}

// ---------------------------------------------------------------------------
// continuation
//
// What the line before left is in LastCode: its last code byte, or
// CodeHeaderEnd. Blocks are told apart by what opened them: a function's or
// control statement's body holds code; file level, a struct, union, enum,
// class, namespace or extern body, and an initialiser hold declarations,
// where "static int" / "foo(void)" is no continuation.
// ---------------------------------------------------------------------------

static inline uint64_t BodySlotBit(int32_t slot)
{
    return uint64_t(1) << (static_cast<uint32_t>(slot) & 63);
}

// init-align: the "{" of an initialiser, just taken, with code after it on
// its line puts the group's later lines under that code. The blanks after
// the brace are taken here, so that runs and single bytes see the same.
__attribute__((noinline)) static void AlignInitialiser(void)
{
    EngineStateRecord &E = EngineState;
    while ((E.CurrentChar == ' ' || E.CurrentChar == '\t') && !E.EndOfInput) {
        WriteChar(E.CurrentChar);
        ReadChar();
    }
    // a "\" outside a literal splices the line ("= { \" in a #define)
    uint8_t c = E.CurrentChar;
    if (E.EndOfInput || c == '\n' || c == '\r' || c == '/' || c == '}' || c == '\\')
        return;
    TopEntry().Indent = E.OutputColumn;
    E.CurrentIndent = E.OutputColumn;
}

// A "{" holds code after ")" or a control header (unless its statement
// began with "namespace"), is an initialiser after "=", and is otherwise
// of the kind of the block around it.
void NoteBraceOpen(void)
{
    EngineStateRecord &E = EngineState;
    const uint8_t last = E.LastCode;
    const uint64_t bit = BodySlotBit(E.NestingTop);
    bool code;
    if (last == ')' || last == CodeHeaderEnd)
        code = !E.NamespaceLine;
    else if (last == '=')
        code = false; // an initialiser
    else
        code = (E.CodeBodies & BodySlotBit(E.NestingTop - 1)) != 0;
    E.CodeBodies = code ? E.CodeBodies | bit : E.CodeBodies & ~bit;
    // A block opened on a line the rules moved moves with it, and so does
    // its closing brace.
    const int32_t shift = E.LineShift;
    E.BlockShift[static_cast<uint32_t>(E.NestingTop) & 63] = shift;
    if (shift != 0) {
        TopEntry().Indent += shift;
        E.CurrentIndent += shift;
    }
    if (!(Options.Layout & LayoutInitAlign))
        return; // only init-align asks which blocks are initialisers
    const bool init = last == '=' || (E.InitBodies & BodySlotBit(E.NestingTop - 1)) != 0;
    E.InitBodies = init ? E.InitBodies | bit : E.InitBodies & ~bit;
    if (init)
        AlignInitialiser();
}

// A line whose last code byte is last (last2 before it) ends a statement:
// ";", "{", "}", ",", a label's ":" (not "::"), a control header, or
// nothing yet (LineEndClass).
static inline bool LineEndsStatement(uint8_t last, uint8_t last2)
{
    uint8_t k = LineEndClass.Class[last];
    return k == EndsAlways || k == EndsComma || (k == EndsLabel && last2 != ':');
}

// Among declarations only "=" or an operator goes on to the next line; not
// "*", "&" or "::", which end the type of a declaration split before its name.
__attribute__((always_inline)) static inline bool LineEndsWithOperator(uint8_t last, uint8_t last2)
{
    switch (last) {
    case '=': case '+': case '-': case '/': case '%': case '|': case '^':
    case '<': case '>': case '!': case '?': case '~': case '.':
        return true;
    case '&':
        return last2 == '&';
    default:
        return false;
    }
}

static bool FirstWordIs(const uint8_t *first, int32_t length, const char *word, int32_t n)
{
    return length >= n && std::memcmp(first, word, static_cast<size_t>(n)) == 0 &&
           (length == n || !IsWordChar(first[n]));
}

bool LineBeginsNamespace(const uint8_t *first, int32_t length)
{
    return FirstWordIs(first, length, "namespace", 9);
}

// ---------------------------------------------------------------------------
// assign-align
//
// When continuation finds that a statement goes on, the line it went on
// from is the last line written: read back from the output (with what
// FlushOutput handed on, OutCarry), it tells where the code after its
// assignment's "= " stands. Looked at only when a statement goes on.
// ---------------------------------------------------------------------------

void CarryOutput(const uint8_t *from, size_t n)
{
    EngineStateRecord &E = EngineState;
    const size_t max = OutCarryMax;
    size_t kept = static_cast<size_t>(E.OutCarryLength);
    if (n >= max) {
        std::memcpy(E.OutCarry, from + n - max, max);
        E.OutCarryFromStart = false;
        E.OutCarryLength = static_cast<int32_t>(max);
        return;
    }
    if (kept + n > max) { // drop the oldest bytes
        const size_t drop = kept + n - max;
        std::memmove(E.OutCarry, E.OutCarry + drop, kept - drop);
        kept -= drop;
        E.OutCarryFromStart = false;
    }
    std::memcpy(E.OutCarry + kept, from, n);
    E.OutCarryLength = static_cast<int32_t>(kept + n);
}

// The byte after the last line end in [begin, end), or null when there is
// none; *question tells whether a "?" stands after it. Searched from the
// end, 16 bytes at a time.
__attribute__((always_inline)) static inline const uint8_t *LineStartBefore(const uint8_t *begin, const uint8_t *end,
                                                                           bool *question)
{
    const uint8_t *q = end;
    bool found = false;
#if defined(__SSE2__)
    const __m128i lineEnd = _mm_set1_epi8('\n'), mark = _mm_set1_epi8('?');
    while (q - begin >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(q - 16));
        const unsigned ends = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, lineEnd)));
        const unsigned marks = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, mark)));
        if (ends) {
            const int last = 31 - __builtin_clz(ends);
            *question = found || (marks >> last) != 0;
            return q - 16 + last + 1;
        }
        found |= marks != 0;
        q -= 16;
    }
#endif
    while (q > begin) {
        const uint8_t c = *--q;
        if (c == '\n') {
            *question = found;
            return q + 1;
        }
        found |= c == '?';
    }
    *question = found;
    return nullptr;
}

// The last line written, without its line end: in the buffer where it
// stands whole there, else copied into room (max bytes) from OutCarry and
// the buffer. Returns its first byte and sets *length, and *question when
// the line holds a "?", or returns null when no whole line ends the output
// or it is longer than max.
static const uint8_t *LastOutputLine(uint8_t *room, int32_t max, int32_t *length, bool *question)
{
    const EngineStateRecord &E = EngineState;
    const uint8_t *begin = E.OutBegin, *p = E.OutPtr;
    const int32_t carried = E.OutCarryLength;
    if (p > begin) { // most lines: the line end and the line in the buffer
        if (p[-1] != '\n')
            return nullptr;
        const uint8_t *end = p - 1;
        if (end > begin && end[-1] == '\r')
            end--;
        const uint8_t *after = LineStartBefore(begin, end, question);
        if (after || carried == 0) { // (with nothing carried the run's output began at begin)
            const uint8_t *start = after ? after : begin;
            if (end - start > max)
                return nullptr;
            *length = static_cast<int32_t>(end - start);
            return start;
        }
    }
    // the line begins (or ends) in what FlushOutput handed on
    const int32_t total = carried + static_cast<int32_t>(p - begin);
    auto at = [&](int32_t i) { return i < carried ? E.OutCarry[i] : begin[i - carried]; };
    int32_t end = total;
    if (end == 0 || at(end - 1) != '\n')
        return nullptr;
    end--;
    if (end > 0 && at(end - 1) == '\r')
        end--;
    int32_t start = end;
    while (start > 0 && at(start - 1) != '\n')
        start--;
    if (start == 0 && !E.OutCarryFromStart)
        return nullptr; // the line began before the bytes kept
    if (end - start > max)
        return nullptr;
    bool found = false;
    for (int32_t i = start; i < end; i++) {
        room[i - start] = at(i);
        found |= room[i - start] == '?';
    }
    *question = found;
    *length = end - start;
    return room;
}

// The first byte of line[0..n) after its blanks and tabs; -1 when there is
// none or the line begins with "#" or "/" (a directive or a comment), which
// the line scans below pass.
static int32_t LineCodeStart(const uint8_t *line, int32_t n)
{
    int32_t i = 0;
    while (i < n && (line[i] == ' ' || line[i] == '\t'))
        i++;
    return i == n || line[i] == '#' || line[i] == '/' ? -1 : i;
}

// The column of line[at] (tabs at the tab step).
static int32_t ColumnOf(const uint8_t *line, int32_t at)
{
    int32_t column = 0;
    const uint8_t *q = line, *end = line + at;
#if defined(__SSE2__)
    // 16 bytes at a time: all but tabs, line ends, control bytes and bytes
    // of 128 and more (below 11 as signed bytes) take one column each
    const __m128i eleven = _mm_set1_epi8(11);
    while (end - q >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(q));
        const unsigned other = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpgt_epi8(eleven, v)));
        if (other == 0) {
            column += 16;
            q += 16;
            continue;
        }
        const int k = __builtin_ctz(other);
        column = ColumnAfter(column + k, q[k]);
        q += k + 1;
    }
#endif
    for (; q < end; q++)
        column = ColumnAfter(column, *q);
    return column;
}

// What WalkLineCode stops at: the rest of a line's bytes it passes at once.
enum : uint8_t { WalkPlain, WalkQuote, WalkSlash, WalkStar, WalkOpen, WalkClose, WalkMark };

struct WalkClassTable {
    uint8_t Class[256];
};

static constexpr WalkClassTable MakeWalkClasses(void)
{
    WalkClassTable t{};
    t.Class[static_cast<uint8_t>('"')] = t.Class[static_cast<uint8_t>('\'')] = WalkQuote;
    t.Class[static_cast<uint8_t>('/')] = WalkSlash;
    t.Class[static_cast<uint8_t>('*')] = WalkStar;
    t.Class[static_cast<uint8_t>('(')] = t.Class[static_cast<uint8_t>('[')] = t.Class[static_cast<uint8_t>('{')] = WalkOpen;
    t.Class[static_cast<uint8_t>(')')] = t.Class[static_cast<uint8_t>(']')] = t.Class[static_cast<uint8_t>('}')] = WalkClose;
    t.Class[static_cast<uint8_t>('=')] = t.Class[static_cast<uint8_t>('?')] = WalkMark;
    return t;
}

static constexpr WalkClassTable WalkClasses = MakeWalkClasses();

// Walks line[i..n) and calls visit(i) for each byte wanted ("=" or "?")
// that stands outside the parentheses, brackets and braces opened on the
// line, literals and comments, up to a "//". Returns false when the line
// closes a group it did not open (it began inside one), holds the end of a
// comment it did not open (it began inside it) or ends inside one.
template <uint8_t wanted, typename Visit>
static bool WalkLineCode(const uint8_t *line, int32_t n, int32_t i, Visit visit)
{
    int32_t depth = 0;
    for (;; i++) {
        const uint8_t *q = line + i, *end = line + n;
        const uint8_t *k = WalkClasses.Class;
        while (end - q >= 4 && !(k[q[0]] | k[q[1]] | k[q[2]] | k[q[3]]))
            q += 4;
        while (q < end && k[*q] == WalkPlain)
            q++;
        if (q >= end) // (a literal's loop may stop one past the end)
            return true;
        i = static_cast<int32_t>(q - line);
        const uint8_t c = line[i];
        switch (WalkClasses.Class[c]) {
        case WalkQuote: // a literal, to its closing quote (the loop steps past it)
            i++;
            while (i < n && line[i] != c) {
                if (line[i] == '\\' && i + 1 < n)
                    i++;
                i++;
            }
            break;
        case WalkSlash:
            if (i + 1 < n && line[i + 1] == '/')
                return true;
            if (i + 1 < n && line[i + 1] == '*') { // a comment, to its end
                i += 2;
                while (i < n && !(line[i] == '*' && i + 1 < n && line[i + 1] == '/'))
                    i++;
                if (i == n)
                    return false; // the comment goes on past the line
                i++;
            }
            break;
        case WalkStar:
            if (i + 1 < n && line[i + 1] == '/')
                return false; // the line began inside a comment
            break;
        case WalkOpen:
            depth++;
            break;
        case WalkClose:
            if (--depth < 0)
                return false;
            break;
        default:
            if (depth == 0 && c == wanted)
                visit(i);
            break;
        }
    }
}

// Does a comment begin at line[i] (i < n)?
static inline bool CommentAt(const uint8_t *line, int32_t n, int32_t i)
{
    return line[i] == '/' && i + 1 < n && (line[i + 1] == '/' || line[i + 1] == '*');
}

// The column of the code after the first assignment in line[0..n) ("=",
// "+=", "<<=" and the like; not "==", "!=", "<=" or ">="), outside the
// parentheses, brackets and braces opened on the line, literals and
// comments, when blanks follow it, or after "return" and its blanks when
// the line begins so; or -1, also when the line begins with a comment or
// "#", or WalkLineCode finds it began inside a group or a comment or ends
// inside one.
static int32_t AssignedColumn(const uint8_t *line, int32_t n)
{
    int32_t i = LineCodeStart(line, n);
    if (i < 0)
        return -1;
    int32_t found = -1; // where that code begins
    bool seen = false;  // the first assignment, or "return", is behind
    if (n - i > 7 && std::memcmp(line + i, "return", 6) == 0 && (line[i + 6] == ' ' || line[i + 6] == '\t')) {
        seen = true;
        i += 6;
        while (i < n && (line[i] == ' ' || line[i] == '\t'))
            i++;
        if (i < n && !CommentAt(line, n, i))
            found = i;
    }
    const bool whole = WalkLineCode<'='>(line, n, i, [&](int32_t at) {
        if (seen)
            return;
        const uint8_t before = at > 0 ? line[at - 1] : ' ';
        const bool shift = at > 1 && (before == '<' || before == '>') && line[at - 2] == before;
        if (at + 1 < n && line[at + 1] == '=')
            return; // "==" (its second "=" follows the first)
        if ((before == '=' || before == '!' || before == '<' || before == '>') && !shift)
            return;
        seen = true;
        int32_t j = at + 1;
        if (j < n && (line[j] == ' ' || line[j] == '\t')) {
            while (j < n && (line[j] == ' ' || line[j] == '\t'))
                j++;
            if (j < n && !CommentAt(line, n, j))
                found = j;
        }
    });
    return whole && found >= 0 ? ColumnOf(line, found) : -1;
}

// cond-colon: does line[0..n) hold a "?" outside the parentheses,
// brackets and braces opened on it, literals and comments, not being a
// case label's line? Not when it begins with a comment or "#", or
// WalkLineCode finds it began inside a group or a comment or ends inside
// one.
static bool HoldsConditional(const uint8_t *line, int32_t n)
{
    const int32_t i = LineCodeStart(line, n);
    if (i < 0)
        return false;
    if (FirstWordIs(line + i, n - i, "case", 4) || FirstWordIs(line + i, n - i, "default", 7))
        return false;
    bool found = false;
    const bool whole = WalkLineCode<'?'>(line, n, i, [&](int32_t) { found = true; });
    return whole && found;
}

// cond-colon: a ":" that is no case label's ended the last line written,
// at block level while no statement had gone on, and the line may hold a
// "?" (CondColonPlainLine could not tell otherwise). Does it hold a
// conditional's (HoldsConditional)?
__attribute__((noinline)) static bool CondColonLook(void)
{
    uint8_t room[OutCarryMax];
    int32_t n = 0;
    bool question = false;
    const uint8_t *line = LastOutputLine(room, OutCarryMax, &n, &question);
    return line && n > 0 && question && HoldsConditional(line, n);
}

// Does the last line written stand whole in the buffer without a "?"?
// Inline with no call, so that the line start's common path stays as it is.
__attribute__((always_inline)) static inline bool CondColonPlainLine(void)
{
    const EngineStateRecord &E = EngineState;
    const uint8_t *begin = E.OutBegin, *p = E.OutPtr;
    bool question = false;
    return p > begin && p[-1] == '\n' && LineStartBefore(begin, p - 1, &question) && !question;
}

// The last code bytes after which assign-align aligns a statement's
// following lines: not "<" or ">", a template's angle brackets being no
// groups here.
static inline bool AlignsAfter(uint8_t last)
{
    switch (last) {
    case '+': case '-': case '*': case '/': case '%': case '|': case '&': case '^':
    case '!': case '~':
        return true;
    default:
        return false;
    }
}

// What continuation adds to the lines of a statement that has just gone
// on past a line that ends after an operator (AlignsAfter; assign-align
// on): the offset from the block's indentation to the code after that
// line's assignment, or the step.
__attribute__((noinline)) static int32_t AssignAlignStep(void)
{
    EngineStateRecord &E = EngineState;
    uint8_t room[OutCarryMax];
    int32_t n = 0;
    bool question = false;
    const uint8_t *line = LastOutputLine(room, OutCarryMax, &n, &question);
    const int32_t column = line && n > 0 ? AssignedColumn(line, n) : -1;
    return column > E.CurrentIndent ? column - E.CurrentIndent : E.Step;
}

// Notes what the line before leaves: a statement ended, or one that goes on.
template <bool assign = false>
__attribute__((always_inline)) static inline void FollowStatement(const NestingEntry &top, const uint8_t *first,
                                                                  int32_t length)
{
    EngineStateRecord &E = EngineState;
    // a ":" that ends a line the statement has gone on to is a
    // conditional's ("a ?" / "b :" / "c;"), not a label's
    const uint8_t k = LineEndClass.Class[E.LastCode];
    if (k == EndsAlways || k == EndsComma) {
        E.Continued = false;
        E.NamespaceLine = first[0] == 'n' && LineBeginsNamespace(first, length);
        return;
    }
    if (k == EndsLabel && E.LastCode2 != ':' && !E.Continued) {
        E.Continued = false;
        E.NamespaceLine = first[0] == 'n' && LineBeginsNamespace(first, length);
        // cond-colon: the line start looks at the line at its end
        // (LineStartRare), unless a case label's ":" ended it or the line
        // holds no "?" (most goto labels' lines, told at once)
        if (assign && __builtin_expect(E.CondColon, 0) && top.Kind == NestBlock &&
            __atomic_load_n(&E.LastCode2, __ATOMIC_RELAXED) != CodeCaseColon && // (read here: the common lines' test stays as it was)
            !CondColonPlainLine())
            E.LineEndFlags |= LineCondPending;
        return;
    }
    if (E.Continued || top.Kind != NestBlock)
        return;
    // "} endfor_nexthops(fi)" ends a loop macro's body like a brace
    if (E.LastCode == ')' && E.LineFirst == '}')
        return;
    E.Continued = (E.CodeBodies & BodySlotBit(E.NestingTop)) != 0 || LineEndsWithOperator(E.LastCode, E.LastCode2);
    // assign-align: after an operator the line start places the line at
    // its end (LineStartRare), where a call costs the common lines nothing;
    // else the statement goes on by the step
    if (assign && __builtin_expect(E.AssignAlign, 0)) {
        if (E.Continued && AlignsAfter(E.LastCode))
            E.LineEndFlags |= LineAssignPending;
        else
            E.ContinuedStep = E.Step;
    }
}

static int32_t ContinuedIndent(const NestingEntry &top, uint8_t first, int32_t indent)
{
    EngineStateRecord &E = EngineState;
    if (!E.Continued || top.Kind != NestBlock || first == '{' || first == '}')
        return indent;
    return indent + E.ContinuedStep;
}

// ---------------------------------------------------------------------------
// keep-align
//
// A statement here ends at ";", at a "{" (every brace opens a block) or
// "}", at the end of a control header and at a label's colon; a comma does
// not end it. A line that begins while none is open, outside parentheses
// and brackets, is the first line of the next one.
// ---------------------------------------------------------------------------

static bool KeepStatementOpen(uint8_t last, uint8_t last2)
{
    return !LineEndsStatement(last, last2) || last == ',';
}

// Notes the first line of a statement, or gives a continuation line the
// offset it had from it, when that is positive. A brace that begins a line
// belongs to the blocks: it may begin a statement, but keeps no offset.
__attribute__((always_inline)) static inline int32_t KeptIndent(const NestingEntry &top, uint8_t first, int32_t column,
                                                                int32_t indent)
{
    EngineStateRecord &E = EngineState;
    if (top.Kind == NestBlock && !KeepStatementOpen(E.LastCode, E.LastCode2)) {
        E.FirstColumn = column;
        E.FirstIndent = indent;
        return indent;
    }
    if (first == '{' || first == '}')
        return indent;
    int32_t offset = column - E.FirstColumn;
    return offset > 0 ? GivenIndent(E.FirstIndent) + offset : indent;
}


// ---------------------------------------------------------------------------
// Preprocessor lines
// ---------------------------------------------------------------------------

// What the rules know of the statements around a preprocessor line.
// The line track's span in the state record; the asserts keep every field
// of it inside, in the order the record declares them.
static constexpr size_t LineTrackBegin = offsetof(EngineStateRecord, BreakState);
static constexpr size_t LineTrackEnd = offsetof(EngineStateRecord, LineShift) + sizeof(int32_t);
static_assert(offsetof(EngineStateRecord, BreakSlot) > LineTrackBegin &&
                  offsetof(EngineStateRecord, BreakBase) > offsetof(EngineStateRecord, BreakSlot) &&
                  offsetof(EngineStateRecord, LineIndent) > offsetof(EngineStateRecord, BreakBase) &&
                  offsetof(EngineStateRecord, LastCode) > offsetof(EngineStateRecord, LineIndent) &&
                  offsetof(EngineStateRecord, LastCode2) > offsetof(EngineStateRecord, LastCode) &&
                  offsetof(EngineStateRecord, Continued) > offsetof(EngineStateRecord, LastCode2) &&
                  offsetof(EngineStateRecord, NamespaceLine) > offsetof(EngineStateRecord, Continued) &&
                  offsetof(EngineStateRecord, LineFirst) > offsetof(EngineStateRecord, NamespaceLine) &&
                  offsetof(EngineStateRecord, CodeBodies) > offsetof(EngineStateRecord, LineFirst) &&
                  offsetof(EngineStateRecord, InitBodies) > offsetof(EngineStateRecord, CodeBodies) &&
                  offsetof(EngineStateRecord, FirstColumn) > offsetof(EngineStateRecord, InitBodies) &&
                  offsetof(EngineStateRecord, FirstIndent) > offsetof(EngineStateRecord, FirstColumn) &&
                  offsetof(EngineStateRecord, LineShift) > offsetof(EngineStateRecord, FirstIndent),
              "the line track's fields stand together, in order");
static_assert(LineTrackEnd - LineTrackBegin == 52, "the line track holds its fields and their padding only");

void HandleDirectiveAmidRules(void)
{
    EngineStateRecord &E = EngineState;
    uint8_t saved[LineTrackEnd - LineTrackBegin];
    uint8_t *track = reinterpret_cast<uint8_t *>(&E) + LineTrackBegin;
    std::memcpy(saved, track, sizeof saved);
    HandleDirective();
    std::memcpy(track, saved, sizeof saved);
    UpdateLineHook();
}

void StartDefineBodyLines(void)
{
    EngineStateRecord &E = EngineState;
    E.LastCode = E.LastCode2 = 0;
    E.Continued = E.NamespaceLine = false;
    E.CodeBodies = E.InitBodies = 0;
    E.BreakState = BreakNone;
    E.FirstColumn = E.FirstIndent = E.LineShift = 0;
    UpdateLineHook();
}

// ---------------------------------------------------------------------------
// The line start
// ---------------------------------------------------------------------------

// keep-align in a #define body laid out as code (define-body): every line
// continues the directive, whose "#" stands in column 0, so a line keeps
// its input column when that is positive, and a block opened on it moves
// with it; a line in column 0 is placed by the rules. Out of line and
// cold: every line start asks, few are a #define's.
__attribute__((noinline, cold)) static int32_t KeptDefineLine(const NestingEntry &top, int32_t column,
                                                              int32_t indent)
{
    EngineStateRecord &E = EngineState;
    if (!(Options.Layout & LayoutKeepAlign) || column <= 0)
        return indent;
    if (top.Kind == NestBlock)
        E.LineShift = column - E.CurrentIndent;
    E.LineIndent = column;
    return column;
}

// The end of LineInGroup under paren-fit, out of line and reached by a
// jump, so that the rules that move no line in a group pay nothing for it:
// keep-align's offset, the #define body's column, then paren-fit's look.
template <bool full>
__attribute__((noinline)) static int32_t FitGroupLine(const NestingEntry &top, uint8_t first, int32_t column,
                                                      int32_t indent)
{
    EngineStateRecord &E = EngineState;
    if (Options.Layout & LayoutKeepAlign)
        indent = KeptIndent(top, first, column, indent);
    E.LineIndent = indent;
    if (full && __builtin_expect(E.LineEndFlags & LineInDefine, 0))
        return KeptDefineLine(top, column, indent);
    FitLineStart(top, first, column, indent); // (a line keep-align kept NoteFitLine leaves)
    return indent;
}

// A line inside a group (the innermost entry is no block): no statement
// begins there and no block moves. column is its first byte's input
// column, design the indentation a comment kept at its input column gets.
// full: the line may stand in a #define body laid out as code (LineStartSlow).
template <bool full>
__attribute__((always_inline)) static inline int32_t LineInGroup(const NestingEntry &top, const uint8_t *first,
                                                               int32_t length, int32_t column, int32_t design)
{
    EngineStateRecord &E = EngineState;
    const uint8_t c = first[0];
    const uint32_t layout = Options.Layout;
    if (layout & LayoutContinuation) // what it notes only continuation reads
        FollowStatement(top, first, length);
    E.LineFirst = c;
    if (c == '/' && !Options.CommentIndent) { // kept at its input column
        E.LineShift = 0;
        E.LineIndent = design;
        return design;
    }
    int32_t indent = E.CurrentIndent;
    if (layout & (LayoutParenBreak | LayoutParenClose | LayoutParenFit)) {
        indent = GroupLineIndent(top, c, indent, layout);
        if (layout & LayoutParenFit) // the rest of the line start, out of line
            return FitGroupLine<full>(top, c, column, indent);
    }
    if (layout & LayoutKeepAlign) // (continuation steps in only at block level)
        indent = KeptIndent(top, c, column, indent);
    E.LineIndent = indent;
    if (full && __builtin_expect(E.LineEndFlags & LineInDefine, 0))
        return KeptDefineLine(top, column, indent);
    return indent;
}

// The end of LineStartSlow for a line in a #define body laid out as code,
// or the first line after a statement went on under assign-align or after
// a ":" under cond-colon: indent is what the other rules gave it, with the
// step continuation adds. A comment kept at its input column (place
// false) stays there; the rules only note what it leaves.
__attribute__((noinline)) static int32_t LineStartRare(const NestingEntry &top, uint8_t first, int32_t column,
                                                       int32_t indent, bool place)
{
    EngineStateRecord &E = EngineState;
    const bool keep = (Options.Layout & LayoutKeepAlign) != 0;
    const int32_t given = indent;
    if (E.LineEndFlags & LineAssignPending) {
        E.LineEndFlags &= static_cast<uint8_t>(~LineAssignPending);
        const int32_t step = AssignAlignStep();
        // what ContinuedIndent added, unless keep-align kept the line's own offset
        const bool added = place && E.Continued && top.Kind == NestBlock && first != '{' && first != '}' &&
                           !(keep && column - E.FirstColumn > 0);
        if (added)
            indent += step - E.ContinuedStep;
        E.ContinuedStep = step;
    }
    if (E.LineEndFlags & LineCondPending) {
        E.LineEndFlags &= static_cast<uint8_t>(~LineCondPending);
        if (CondColonLook()) {
            // the statement goes on after all (for keep-align the line
            // still begins one: it keeps no offset of its own)
            E.Continued = true;
            E.NamespaceLine = false;
            E.ContinuedStep = E.Step;
            if (place && first != '{' && first != '}')
                indent += E.Step;
        }
    }
    if (!place)
        return indent;
    if (indent != given) {
        E.LineShift = indent - E.CurrentIndent;
        E.LineIndent = indent;
        // a line keep-align took for the first of a statement counts from where it went
        if (keep && top.Kind == NestBlock && !KeepStatementOpen(E.LastCode, E.LastCode2))
            E.FirstIndent = indent;
    }
    if (E.LineEndFlags & LineInDefine)
        return KeptDefineLine(top, column, indent);
    return indent;
}

// The line start under the rules for every case but a comment's own
// continuation lines.
__attribute__((noinline)) static int32_t LineStartSlow(const uint8_t *first, int32_t length, int32_t column,
                                                       uint8_t source)
{
    EngineStateRecord &E = EngineState;
    uint8_t c = first[0];
    // HandleSlash writes the "/" it has read past, the #define body's
    // placing its "("
    if (source == LineFromChar) {
        if (c == '/')
            column--;
        if (E.ColumnOverride >= 0) {
            column = E.ColumnOverride;
            E.ColumnOverride = -1;
            UpdateLineHook();
        }
    }
    int32_t design = E.CurrentIndent; // a kept comment's input column, set before ApplyBreak
    if (E.BreakState == BreakEnded)
        ApplyBreak();
    const uint32_t layout = Options.Layout;
    const NestingEntry &top = TopEntry();
    if (top.Kind != NestBlock)
        return LineInGroup<true>(top, first, length, column, design);
    const bool statements = (layout & (LayoutContinuation | LayoutKeepAlign)) != 0;
    if (statements) {
        // A line that begins a statement at block level (as the inline
        // LineStartAt finds most): the rules leave it where it is.
        if (LineEndClass.Class[E.LastCode] == EndsAlways && top.Kind == NestBlock && c != '}' &&
            (c != '/' || Options.CommentIndent)) {
            NoteStatementLine(c, c == 'n' && LineBeginsNamespace(first, length), column, E.CurrentIndent, 0);
            if (__builtin_expect(E.LineEndFlags & LineInDefine, 0))
                return KeptDefineLine(top, column, E.CurrentIndent);
            return E.CurrentIndent;
        }
        if (layout & LayoutContinuation) // what it notes only continuation reads
            FollowStatement<true>(top, first, length);
    }
    E.LineFirst = c;
    // a comment kept at its input column stays there
    if (c == '/' && !Options.CommentIndent) {
        E.LineShift = 0;
        E.LineIndent = design;
        if (__builtin_expect(E.LineEndFlags & (LineAssignPending | LineCondPending), 0))
            LineStartRare(top, c, column, design, false);
        return design;
    }
    int32_t indent = E.CurrentIndent;
    const bool shifts = statements && top.Kind == NestBlock;
    // the "}" of a block that moved with its line (the "}" is taken)
    if (shifts && c == '}')
        indent += E.BlockShift[static_cast<uint32_t>(E.NestingTop + 1) & 63];
    if (layout & (LayoutParenBreak | LayoutParenClose | LayoutParenFit))
        indent = GroupLineIndent(top, c, indent, layout);
    if (layout & LayoutContinuation)
        indent = ContinuedIndent(top, c, indent);
    if (layout & LayoutKeepAlign)
        indent = KeptIndent(top, c, column, indent);
    if (shifts)
        E.LineShift = indent - E.CurrentIndent;
    E.LineIndent = indent;
    if (__builtin_expect(E.LineEndFlags & (LineInDefine | LineAssignPending | LineCondPending), 0))
        return LineStartRare(top, c, column, indent, true);
    return indent;
}

// The rest of LineStartAt for a line at block level that begins a
// statement and whose first byte is c, of LineFirstClass k: a comment or
// maybe "namespace".
__attribute__((noinline)) static int32_t LineStartMarked(const uint8_t *first, int32_t length, int32_t column,
                                                         uint8_t source, uint8_t k)
{
    EngineStateRecord &E = EngineState;
    const uint8_t c = first[0];
    bool space = false;
    if (k == FirstSlash) {
        if (!Options.CommentIndent)
            return LineStartSlow(first, length, column, source); // kept at its input column
        if (source == LineFromChar)
            column--; // HandleSlash writes the "/" it has read past
    } else {
        space = LineBeginsNamespace(first, length);
    }
    NoteStatementLine(c, space, column, E.CurrentIndent, 0);
    return E.CurrentIndent;
}

// A line at block level after a line that did not end its statement (so
// continuation or keep-align is on), whose first byte is no "{", while
// none of the rarer states holds (no "(" ended the line before, no writer
// read past the line's first byte): what LineStartSlow does for it, where
// paren-break and paren-close leave a line at block level alone.
__attribute__((always_inline)) static inline int32_t LineGoesOn(const NestingEntry &top, const uint8_t *first,
                                                                int32_t length, int32_t column, uint8_t source)
{
    EngineStateRecord &E = EngineState;
    const uint8_t c = first[0];
    if (source == LineFromChar && c == '/')
        column--; // HandleSlash writes the "/" it has read past
    const uint32_t layout = Options.Layout;
    if (layout & LayoutContinuation) // what it notes only continuation reads
        FollowStatement<true>(top, first, length);
    E.LineFirst = c;
    int32_t indent = E.CurrentIndent;
    if (c == '/' && !Options.CommentIndent) { // a comment kept at its input column stays there
        E.LineShift = 0;
        E.LineIndent = indent;
        if (__builtin_expect(E.LineEndFlags & (LineAssignPending | LineCondPending), 0))
            LineStartRare(top, c, column, indent, false);
        return indent;
    }
    // the "}" of a block that moved with its line (the "}" is taken)
    if (c == '}')
        indent += E.BlockShift[static_cast<uint32_t>(E.NestingTop + 1) & 63];
    if (layout & LayoutContinuation)
        indent = ContinuedIndent(top, c, indent);
    if (layout & LayoutKeepAlign)
        indent = KeptIndent(top, c, column, indent);
    E.LineShift = indent - E.CurrentIndent;
    E.LineIndent = indent;
    if (__builtin_expect(E.LineEndFlags & (LineInDefine | LineAssignPending | LineCondPending), 0))
        return LineStartRare(top, c, column, indent, true);
    return indent;
}

// LineGoesOn out of line, for LineStartAt.
__attribute__((noinline)) static int32_t LineStartGoesOn(const uint8_t *first, int32_t length, int32_t column,
                                                         uint8_t source)
{
    return LineGoesOn(TopEntry(), first, length, column, source);
}

// A "{" that begins a line at block level after a line that did not end
// a statement (a function's body after its ")"): what LineStartSlow does
// for it, none of its rules moving such a line.
__attribute__((always_inline)) static inline int32_t LineOpenBrace(const uint8_t *first, int32_t length,
                                                                   int32_t column)
{
    EngineStateRecord &E = EngineState;
    const uint32_t layout = Options.Layout;
    if (layout & LayoutContinuation) {
        FollowStatement(TopEntry(), first, length);
        // assign-align: a statement that goes on past a "{" line keeps the
        // step (without assign-align it is always the step: no test)
        E.ContinuedStep = E.Step;
    }
    E.LineFirst = '{';
    const int32_t indent = E.CurrentIndent;
    if ((layout & LayoutKeepAlign) && !KeepStatementOpen(E.LastCode, E.LastCode2)) {
        E.FirstColumn = column; // the first line of a statement
        E.FirstIndent = indent;
    }
    E.LineShift = 0;
    E.LineIndent = indent;
    return indent;
}

__attribute__((noinline)) int32_t LineStartOpenBrace(const uint8_t *first, int32_t length, int32_t column)
{
    return LineOpenBrace(first, length, column);
}

// A code run's line inside a group, no "(" having ended the line before:
// what LineStartSlow does for it.
__attribute__((noinline)) static int32_t LineStartRunInGroup(const uint8_t *first, int32_t length, int32_t column)
{
    return LineInGroup<false>(TopEntry(), first, length, column, EngineState.CurrentIndent);
}

// The line start under the rules for one kind of writer (LineStartFromRun
// and the others below). A line at block level that
// begins a statement stays where the nesting puts it (a "}" with the block
// it closes) and is only noted; the rest go to LineStartSlow.
__attribute__((always_inline)) static inline int32_t LineStartAt(const uint8_t *first, int32_t length,
                                                                 int32_t column, uint8_t source)
{
    EngineStateRecord &E = EngineState;
    if (source != LineFromCodeRun && __builtin_expect(E.InComment, 0))
        return CommentLineIndent(column); // the comment's own continuation lines
    // after a "(" that ended its line, or when the writer read past the
    // line's first byte, or a statement that has not ended, or in a group,
    // or in a #define body laid out as code (where no run starts: RunsOff)
    if (source == LineFromCodeRun && E.BreakState != BreakEnded && TopEntry().Kind != NestBlock)
        return LineStartRunInGroup(first, length, column); // (no run starts in a #define body laid out as code)
    if (E.BreakState == BreakEnded || (source == LineFromChar && E.ColumnOverride >= 0) ||
        TopEntry().Kind != NestBlock ||
        ((source == LineFromChar || source == LineFromWord) && (E.LineEndFlags & LineInDefine)))
        return LineStartSlow(first, length, column, source);
    const uint8_t c = first[0];
    if (!E.PlainAfter[E.LastCode])
        return c == '{' ? LineStartOpenBrace(first, length, column) : LineStartGoesOn(first, length, column, source);
    const uint8_t k = LineFirstClass.Class[c];
    int32_t indent = E.CurrentIndent, shift = 0;
    if (k != FirstPlain) {
        if (k != FirstBrace)
            return LineStartMarked(first, length, column, source, k);
        shift = E.BlockShift[static_cast<uint32_t>(E.NestingTop + 1) & 63];
        indent += shift;
    }
    NoteStatementLine(c, false, column, indent, shift);
    return indent;
}

int32_t LineStartFromChar(const uint8_t *first, int32_t column)
{
    return LineStartAt(first, 1, column, LineFromChar);
}

int32_t LineStartFromWord(const uint8_t *first, int32_t length, int32_t column)
{
    return LineStartAt(first, length, column, LineFromWord);
}

int32_t LineStartFromRun(const uint8_t *first, int32_t length, int32_t column)
{
    return LineStartAt(first, length, column, LineFromRun);
}

int32_t LineStartFromCodeRun(const uint8_t *first, int32_t length, int32_t column)
{
    return LineStartAt(first, length, column, LineFromCodeRun);
}

// LineStartAt where IndentOfLine's quick test turned the line away with
// LineHookQuick: no comment's own line, no "(" that ended the line before,
// no writer that read past the line's first byte, no #define body laid out
// as code (each of those makes the hook LineHookFull or LineHookOff).
int32_t LineStartPastQuick(const uint8_t *first, int32_t length, int32_t column, uint8_t source)
{
    EngineStateRecord &E = EngineState;
    const uint8_t c = first[0];
    const NestingEntry &top = TopEntry();
    if (top.Kind != NestBlock) // HandleSlash writes the "/" it has read past
        return LineInGroup<false>(top, first, length, source == LineFromChar && c == '/' ? column - 1 : column,
                                  E.CurrentIndent);
    if (!E.PlainAfter[E.LastCode])
        return c == '{' ? LineStartOpenBrace(first, length, column) : LineStartGoesOn(first, length, column, source);
    return LineStartMarked(first, length, column, source, LineFirstClass.Class[c]);
}
