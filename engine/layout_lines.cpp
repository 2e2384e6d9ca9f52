// Line layout rules: the indentation of a line decided from what the lines
// before it left open, beyond the plain nesting. paren-break: a "(" that ends
// its line puts the lines inside it one step in from that line.
#include "engine/state.h"

void StartLineRules(void)
{
    EngineStateRecord &E = EngineState;
    E.LineRules = (Options.Layout & (LayoutParenBreak | LayoutContinuation | LayoutInitAlign |
                                     LayoutKeepAlign)) != 0;
    E.InComment = false;
    E.LineIndent = 0;
    E.RunLineColumn = 0;
    E.BreakState = BreakNone;
    E.BreakSlot = 0;
    E.BreakBase = 0;
    for (int32_t &indent : E.BrokenIndent)
        indent = -1;
    E.AfterOpen = E.LineRules ? AfterOpenBreaks : AfterOpenPlain;
}

// Where a group that a "(" ending its line opened keeps the indentation it
// got. A later group in the same slot with the same indentation passes for
// one too; deep nesting shares the slots.
static inline int32_t &BrokenIndentOf(int32_t slot)
{
    return EngineState.BrokenIndent[static_cast<uint32_t>(slot) & 63];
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
    E.BreakBase = E.LineIndent;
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
static int32_t BrokenIndent(uint8_t first, int32_t indent)
{
    EngineStateRecord &E = EngineState;
    const NestingEntry &top = TopEntry();
    if (top.Kind != NestParen || BrokenIndentOf(E.NestingTop) != top.Indent)
        return indent;
    return first == ')' ? top.Indent - Options.IndentStep : top.Indent;
}

// ---------------------------------------------------------------------------
// The line start
// ---------------------------------------------------------------------------

int32_t LineStartIndent(const uint8_t *first, int32_t length, int32_t column)
{
    EngineStateRecord &E = EngineState;
    (void)length;
    (void)column;
    if (E.InComment)
        return E.CurrentIndent; // the comment's own continuation lines
    int32_t indent = E.CurrentIndent;
    if (E.BreakState == BreakEnded)
        ApplyBreak();
    // a comment kept at its input column stays there
    if (first[0] == '/' && !Options.CommentIndent) {
        E.LineIndent = indent;
        return indent;
    }
    indent = E.CurrentIndent;
    if (Options.Layout & LayoutParenBreak)
        indent = BrokenIndent(first[0], indent);
    E.LineIndent = indent;
    return indent;
}
