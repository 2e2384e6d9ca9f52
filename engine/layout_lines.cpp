// Line layout rules: the indentation of a line decided from what the lines
// before it left open, beyond the plain nesting. paren-break: a "(" that ends
// its line puts the lines inside it one step in from that line.
// continuation: a statement that goes on past a line end outside
// parentheses puts its following lines one step in. keep-align: the lines
// that continue a statement keep the offset they had from its first line.
// init-align: an initialiser's "{" with code after it on its line puts the
// group's later lines under that code.
#include "engine/state.h"

void StartLineRules(void)
{
    EngineStateRecord &E = EngineState;
    E.LineRules = (Options.Layout & (LayoutParenBreak | LayoutContinuation | LayoutKeepAlign)) != 0;
    E.CodeRules = (Options.Layout & (LayoutContinuation | LayoutInitAlign | LayoutKeepAlign)) != 0;
    E.RunRules = E.LineRules || E.CodeRules;
    E.InComment = false;
    E.LineIndent = 0;
    E.ColumnOverride = -1;
    E.RunLineColumn = 0;
    E.BreakState = BreakNone;
    E.BreakSlot = 0;
    E.BreakBase = 0;
    for (int32_t &indent : E.BrokenIndent)
        indent = -1;
    E.AfterOpen = (Options.Layout & LayoutParenBreak) ? AfterOpenBreaks : AfterOpenPlain;
    E.LastCode = 0;
    E.LastCode2 = 0;
    E.Continued = false;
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
    E.BreakState = (Options.Layout & LayoutParenBreak) ? state : static_cast<uint8_t>(BreakNone);
    E.BreakSlot = E.NestingTop;
    E.BreakBase = GivenIndent(E.LineIndent);
}

void NoteOpen(void)
{
    OpenBreak(BreakOpen);
}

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
    if (c == '\n')
        E.BreakState = BreakEnded;
    else if (c != ' ' && c != '\t')
        E.BreakState = BreakNone;
    return E.BreakState != BreakNone && HandleCommonByte(c, CommonBlanks | CommonLineEnds);
}

// The first line after a "(" that ended its line: the group's lines go one
// step in from the line the "(" stands on.
static void ApplyBreak(void)
{
    EngineStateRecord &E = EngineState;
    E.BreakState = BreakNone;
    NestingEntry &top = TopEntry();
    if (E.NestingTop != E.BreakSlot || top.Kind != NestParen)
        return;
    // The decision is the "(" 's own, whatever branch of an #if comes next:
    // the slot is not saved for the undo log.
    top.Indent = E.BreakBase + Options.IndentStep;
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
    return first == ')' ? top.Indent - Options.IndentStep : top.Indent;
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
static void AlignInitialiser(void)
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

void NoteBlockOpen(bool body)
{
    EngineStateRecord &E = EngineState;
    const uint8_t last = E.LastCode;
    const uint64_t bit = BodySlotBit(E.NestingTop), outer = BodySlotBit(E.NestingTop - 1);
    bool code;
    if (body || last == ')' || last == CodeHeaderEnd)
        code = !E.NamespaceLine;
    else if (last == '=')
        code = false; // an initialiser
    else
        code = (E.CodeBodies & outer) != 0;
    E.CodeBodies = code ? E.CodeBodies | bit : E.CodeBodies & ~bit;
    const bool init = !body && (last == '=' || (E.InitBodies & outer) != 0);
    E.InitBodies = init ? E.InitBodies | bit : E.InitBodies & ~bit;
    // A block opened on a line the rules moved moves with it, and so does
    // its closing brace.
    int32_t shift = E.LineShift;
    TopEntry().Indent += shift;
    E.CurrentIndent += shift;
    E.BlockShift[static_cast<uint32_t>(E.NestingTop) & 63] = shift;
    if (init && (Options.Layout & LayoutInitAlign))
        AlignInitialiser();
}

// A line whose last code byte is last (last2 before it) ends a statement:
// ";", "{", "}", ",", a label's ":" (not "::"), a control header, or
// nothing yet. LineEndClass holds 1 for the bytes that always end one, 2 for ":".
struct LineEndTable {
    uint8_t Class[256];
};

static constexpr LineEndTable MakeLineEndTable(void)
{
    LineEndTable t{};
    t.Class[0] = t.Class[CodeHeaderEnd] = 1;
    t.Class[uint8_t(';')] = t.Class[uint8_t('{')] = t.Class[uint8_t('}')] = t.Class[uint8_t(',')] = 1;
    t.Class[uint8_t(':')] = 2;
    return t;
}

static constexpr LineEndTable LineEndClass = MakeLineEndTable();

static inline bool LineEndsStatement(uint8_t last, uint8_t last2)
{
    uint8_t k = LineEndClass.Class[last];
    return k == 1 || (k == 2 && last2 != ':');
}

// Among declarations only "=" or an operator goes on to the next line; not
// "*", "&" or "::", which end the type of a declaration split before its name.
static bool LineEndsWithOperator(uint8_t last, uint8_t last2)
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

// Notes what the line before leaves: a statement ended, or one that goes on.
static void FollowStatement(const NestingEntry &top, const uint8_t *first, int32_t length)
{
    EngineStateRecord &E = EngineState;
    if (LineEndsStatement(E.LastCode, E.LastCode2)) {
        E.Continued = false;
        E.NamespaceLine = first[0] == 'n' && length >= 9 && FirstWordIs(first, length, "namespace", 9);
        return;
    }
    if (E.Continued || top.Kind != NestBlock)
        return;
    // "} endfor_nexthops(fi)" ends a loop macro's body like a brace
    if (E.LastCode == ')' && E.LineFirst == '}')
        return;
    E.Continued = (E.CodeBodies & BodySlotBit(E.NestingTop)) != 0 || LineEndsWithOperator(E.LastCode, E.LastCode2);
}

static int32_t ContinuedIndent(const NestingEntry &top, uint8_t first, int32_t indent)
{
    EngineStateRecord &E = EngineState;
    if (!E.Continued || top.Kind != NestBlock || first == '{' || first == '}')
        return indent;
    return indent + Options.IndentStep;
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
static int32_t KeptIndent(const NestingEntry &top, uint8_t first, int32_t column, int32_t indent)
{
    EngineStateRecord &E = EngineState;
    if (top.Kind == NestBlock && !KeepStatementOpen(E.LastCode, E.LastCode2)) {
        E.FirstColumn = column;
        E.FirstIndent = GivenIndent(indent);
        return indent;
    }
    if (first == '{' || first == '}')
        return indent;
    int32_t offset = column - E.FirstColumn;
    return offset > 0 ? E.FirstIndent + offset : indent;
}

// A block comment's continuation line that stood at the given input column
// keeps its offset from the comment's "/" when that is positive.
static int32_t CommentLineIndent(int32_t column)
{
    EngineStateRecord &E = EngineState;
    int32_t offset = column - E.CommentColumn;
    if (!(Options.Layout & LayoutKeepAlign) || !Options.CommentIndent || offset <= 0)
        return E.CurrentIndent;
    return E.CommentOutput + offset;
}

// ---------------------------------------------------------------------------
// Preprocessor lines
// ---------------------------------------------------------------------------

// What the rules know of the statements around a preprocessor line.
struct LineTrackRecord {
    uint8_t LastCode, LastCode2, LineFirst, BreakState;
    bool Continued, NamespaceLine;
    uint64_t CodeBodies, InitBodies;
    int32_t FirstColumn, FirstIndent, LineShift, LineIndent, BreakSlot, BreakBase;
};

void HandleDirectiveAmidRules(void)
{
    EngineStateRecord &E = EngineState;
    const LineTrackRecord saved = {E.LastCode,   E.LastCode2,   E.LineFirst,   E.BreakState,
                                   E.Continued,  E.NamespaceLine, E.CodeBodies, E.InitBodies,
                                   E.FirstColumn, E.FirstIndent, E.LineShift,  E.LineIndent,
                                   E.BreakSlot,  E.BreakBase};
    HandleDirective();
    E.LastCode = saved.LastCode;
    E.LastCode2 = saved.LastCode2;
    E.LineFirst = saved.LineFirst;
    E.BreakState = saved.BreakState;
    E.Continued = saved.Continued;
    E.NamespaceLine = saved.NamespaceLine;
    E.CodeBodies = saved.CodeBodies;
    E.InitBodies = saved.InitBodies;
    E.FirstColumn = saved.FirstColumn;
    E.FirstIndent = saved.FirstIndent;
    E.LineShift = saved.LineShift;
    E.LineIndent = saved.LineIndent;
    E.BreakSlot = saved.BreakSlot;
    E.BreakBase = saved.BreakBase;
}

void StartDefineBodyLines(void)
{
    EngineStateRecord &E = EngineState;
    E.LastCode = E.LastCode2 = 0;
    E.Continued = E.NamespaceLine = false;
    E.CodeBodies = E.InitBodies = 0;
    E.BreakState = BreakNone;
    E.FirstColumn = E.FirstIndent = E.LineShift = 0;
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

int32_t LineStartIndent(const uint8_t *first, int32_t length, int32_t column, uint8_t source)
{
    EngineStateRecord &E = EngineState;
    if (E.InComment)
        return CommentLineIndent(column); // the comment's own continuation lines
    uint8_t c = first[0];
    // HandleSlash writes the "/" it has read past, the #define body's
    // placing its "("
    if (source == LineFromChar) {
        if (c == '/')
            column--;
        if (E.ColumnOverride >= 0) {
            column = E.ColumnOverride;
            E.ColumnOverride = -1;
        }
    }
    int32_t design = E.CurrentIndent; // a kept comment's input column, set before ApplyBreak
    if (E.BreakState == BreakEnded)
        ApplyBreak();
    const uint16_t layout = Options.Layout;
    const NestingEntry &top = TopEntry();
    const bool statements = (layout & (LayoutContinuation | LayoutKeepAlign)) != 0;
    if (statements) {
        // the lines the run took before this one
        if (source == LineFromRun && E.RunLineEnd >= E.RunFirst && E.RunSettled != E.RunLineEnd)
            NoteRunCode(E.RunFirst, E.RunLineEnd);
        // Most lines begin a statement at block level: the rules leave them
        // where they are, and only note them.
        uint8_t last = E.LastCode;
        if (LineEndClass.Class[last] == 1 && last != ',' && top.Kind == NestBlock && c != '}' &&
            (c != '/' || Options.CommentIndent)) {
            E.Continued = false;
            E.NamespaceLine = c == 'n' && length >= 9 && FirstWordIs(first, length, "namespace", 9);
            E.LineFirst = c;
            E.FirstColumn = column;
            E.FirstIndent = GivenIndent(E.CurrentIndent);
            E.LineShift = 0;
            E.LineIndent = E.CurrentIndent;
            if (__builtin_expect(E.LineEndFlags & LineInDefine, 0))
                return KeptDefineLine(top, column, E.CurrentIndent);
            return E.CurrentIndent;
        }
        FollowStatement(top, first, length);
    }
    E.LineFirst = c;
    // a comment kept at its input column stays there
    if (c == '/' && !Options.CommentIndent) {
        E.LineShift = 0;
        E.LineIndent = design;
        return design;
    }
    int32_t indent = E.CurrentIndent;
    const bool shifts = statements && top.Kind == NestBlock;
    // the "}" of a block that moved with its line (the "}" is taken)
    if (shifts && c == '}')
        indent += E.BlockShift[static_cast<uint32_t>(E.NestingTop + 1) & 63];
    if (layout & LayoutParenBreak)
        indent = BrokenIndent(top, c, indent);
    if (layout & LayoutContinuation)
        indent = ContinuedIndent(top, c, indent);
    if (layout & LayoutKeepAlign)
        indent = KeptIndent(top, c, column, indent);
    if (shifts)
        E.LineShift = indent - E.CurrentIndent;
    E.LineIndent = indent;
    if (__builtin_expect(E.LineEndFlags & LineInDefine, 0))
        return KeptDefineLine(top, column, indent);
    return indent;
}
