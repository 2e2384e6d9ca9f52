// Layouts of comments and directives beyond the plain nesting: the markers
// that keep a stretch of lines as its author laid it out, block-comment
// lines of text under the text of their opening line, and #define bodies
// laid out as the code they stand for.
#include "engine/state.h"

void StartCommentLayouts(void)
{
    EngineStateRecord &E = EngineState;
    SetLineEndFlags(0);
    E.CommentText = (Options.Layout & LayoutCommentText) != 0;
    E.DefineBody = (Options.Layout & LayoutDefineBody) != 0;
    E.SpliceAlign = E.DefineBody && (Options.Layout & LayoutSpliceAlign);
    E.SpliceLine = false;
    E.DefineEnded = false;
    E.DefineStack = nullptr;
    E.DefineCapacity = 0;
}

void EndCommentLayouts(void)
{
    EngineStateRecord &E = EngineState;
    Release(E.DefineStack);
    E.DefineStack = nullptr;
    E.DefineCapacity = 0;
    SetLineEndFlags(0);
}

// ---------------------------------------------------------------------------
// splice-align
//
// Authors line up the backslashes that splice a macro's lines in one column,
// the #define line's among them; a line whose own stands elsewhere at the
// indentation the nesting gives it has that indentation wrong. Its line end
// is the first place where the backslash's column is known, so the line is
// moved there, in the output buffer, which holds it whole: each body line
// starts with room for 2,048 bytes, and one with more than 512 bytes after
// its indentation is left alone.
// ---------------------------------------------------------------------------

enum { SpliceRoom = 2048, SpliceLineMax = 512 };

// The "\" just written ends a line; [from, OutPtr) holds the line up to it
// (from: as far back as the buffer goes). Is that "\" set off, after code,
// by blanks and tabs with a tab among them, or by two blanks or more (one
// blank is the plain "#define X \")? Its column, or -1.
static int32_t AlignedSplice(const uint8_t *from)
{
    const EngineStateRecord &E = EngineState;
    const uint8_t *q = E.OutPtr - 1;
    if (q < from || *q != '\\')
        return -1;
    bool tab = false;
    const uint8_t *end = q;
    while (q > from && (q[-1] == ' ' || q[-1] == '\t')) {
        tab |= q[-1] == '\t';
        q--;
    }
    if ((!tab && end - q < 2) || q == from || q[-1] == '\n')
        return -1;
    return E.OutputColumn - 1;
}

// The column of the "\" that ends [code, end) when the line's code begins
// at column indent.
static int32_t SpliceColumnAt(const uint8_t *code, const uint8_t *end, int32_t indent)
{
    int32_t column = indent;
    for (const uint8_t *p = code; p < end; p++)
        column = ColumnAfter(column, *p);
    return column;
}

// A new body line begins (after its line end and its blanks): note where.
static void StartSpliceLine(void)
{
    EngineStateRecord &E = EngineState;
    E.SpliceFirst = E.SpliceHead;
    E.SpliceHead = false;
    E.SpliceLine = E.SpliceColumn >= 0 && E.AtLineStart;
    if (!E.SpliceLine)
        return;
    if (E.OutEnd - E.OutPtr < SpliceRoom)
        FlushOutput();
    E.SpliceTop = E.NestingTop;
    E.SpliceInput = E.InputColumn;
    E.SpliceStart = E.OutPtr;
}

// The body line at hand ends with the "\" just written: when that "\" is
// set off as AlignedSplice asks and stands right of or left of the column
// the others keep, the line goes to the indentation nearest the one it has
// (ties: the smaller) that brings it there, among the ones a whole number
// of tab stops away and the multiples of the step; what the line opened
// moves with it, and when it is the body's first line, the body's level
// moves too. A line whose "\" stands in the column, moved there or not,
// sets the later lines of the group it began in (still open) to its own
// indentation. A line keep-align keeps at its input column is not moved,
// and sets the group's lines all the same: a second run, which keeps the
// lines the first one moved, then finds what the first one left.
static void AlignSpliceLine(void)
{
    EngineStateRecord &E = EngineState;
    if (E.SpliceColumn == -2) { // the #define line, where the body begins
        E.SpliceColumn = AlignedSplice(E.OutBegin);
        return;
    }
    if (!E.SpliceLine)
        return;
    E.SpliceLine = false;
    uint8_t *start = E.SpliceStart;
    if (E.OutPtr <= start)
        return;
    const int32_t at = AlignedSplice(start), want = E.SpliceColumn;
    if (at < 0)
        return;
    uint8_t *code = start, *end = E.OutPtr - 1;
    int32_t indent = 0;
    while (code < end && (*code == ' ' || *code == '\t'))
        indent = ColumnAfter(indent, *code++);
    // counted in bytes after the indentation, which a second run finds the
    // same (the columns of tabs inside the line move with its start)
    if (end - code > SpliceLineMax)
        return;
    const bool kept = (Options.Layout & LayoutKeepAlign) && E.SpliceInput > 0 && indent == E.SpliceInput;
    int32_t best = at == want ? indent : -1;
    const int32_t tab = Options.TabStep < 1 ? 1 : Options.TabStep, step = E.Step < 1 ? 1 : E.Step;
    for (int32_t d = 0; d <= 6 * tab && best < 0 && !kept; d++) {
        for (int32_t n : {indent - d, indent + d}) {
            if (n < 0 || (d % tab != 0 && n % step != 0))
                continue;
            if (SpliceColumnAt(code, end, n) == want) {
                best = n;
                break;
            }
        }
    }
    if (best < 0)
        return;
    if (best != indent) {
        // the new indentation's bytes, as EmitIndent makes them
        const bool tabs = E.UseTabs && Options.TabStep >= 1;
        const int32_t tabCount = tabs ? best / Options.TabStep : 0, blanks = tabs ? best % Options.TabStep : best;
        const size_t length = static_cast<size_t>(tabCount + blanks), rest = static_cast<size_t>(E.OutPtr - code);
        if (static_cast<size_t>(E.OutEnd - start) < length + rest + 64)
            return;
        std::memmove(start + length, code, rest);
        std::memset(start, '\t', static_cast<size_t>(tabCount));
        std::memset(start + tabCount, ' ', static_cast<size_t>(blanks));
        E.OutPtr = start + length + rest;
        E.OutputColumn = want + 1;
    }
    // the group the line began in (not the line its "(" stands on)
    const int32_t top = E.SpliceTop;
    if (!E.SpliceFirst && top <= E.NestingTop && E.NestingStack[top].Kind != NestBlock) {
        NestingEntry &entry = E.NestingStack[top];
        int32_t &broken = E.BrokenIndent[static_cast<uint32_t>(top) & 63];
        if (broken == entry.Indent)
            broken = best;
        entry.Indent = best;
        if (E.NestingTop == top)
            E.CurrentIndent = best;
    }
    const int32_t shift = best - indent;
    if (shift == 0)
        return;
    // what the line opened
    const int32_t from = E.SpliceFirst ? 0 : top + 1;
    for (int32_t i = from; i <= E.NestingTop; i++) {
        NestingEntry &entry = E.NestingStack[i];
        entry.Indent = entry.Indent + shift > 0 ? entry.Indent + shift : 0;
        E.OpenLineIndent[static_cast<uint32_t>(i) & 63] += shift;
        if (!E.SpliceFirst && entry.Kind == NestBlock)
            E.BlockShift[static_cast<uint32_t>(i) & 63] += shift;
    }
    if (E.NestingTop >= from)
        E.CurrentIndent = E.CurrentIndent + shift > 0 ? E.CurrentIndent + shift : 0;
    if (E.BreakState != BreakNone && E.BreakSlot >= from)
        E.BreakBase += shift;
}

// define-body: the line end after a line splice, the "\" just written. A
// line that holds only a splice (a blank line of the macro, which the
// kernel writes as a "\" under the others) puts its "\" in the column of
// the one before, and so on down a run of them; keep-align keeps the input
// column of one that has one, and a stretch between the markers its
// blanks. Such lines are all taken here, so that the first line of a body
// is never one of them.
static void TakeSpliceLineEnd(void)
{
    EngineStateRecord &E = EngineState;
    if (E.SpliceAlign)
        AlignSpliceLine();
    int32_t column = E.OutputColumn - 1;
    for (;;) {
        TakeLineEndForRules();
        if (!E.AtLineStart)
            break;
        while ((E.CurrentChar == ' ' || E.CurrentChar == '\t') && !E.EndOfInput)
            ReadChar();
        if (E.CurrentChar != '\\' || E.EndOfInput)
            break;
        if ((Options.Layout & LayoutKeepAlign) && E.InputColumn > 0)
            column = E.InputColumn;
        E.AtLineStart = false;
        EmitIndent(column);
        WriteChar('\\');
        ReadChar();
        if (E.CurrentChar != '\n' || E.EndOfInput)
            break;
    }
    if (E.SpliceAlign)
        StartSpliceLine();
}

void TakeFlaggedLineEnd(void)
{
    EngineStateRecord &E = EngineState;
    if ((E.LineEndFlags & LineBraceChain) && EndChainLine())
        return;
    if (E.LineEndFlags & LineInDefine) {
        if (E.PreviousChar == '\\') {
            TakeSpliceLineEnd();
            return;
        }
        // The body ends here. To the descent the input ends: every frame it
        // opened returns, and FormatDefineBody takes the line end.
        E.DefineEnded = true;
        E.EndOfInput = true;
        E.CurrentChar = ' ';
        return;
    }
    if ((E.LineEndFlags & (LineOwnStep | LineInDefine)) == LineOwnStep) {
        TakeOwnStepLineEnd();
        return;
    }
    if ((E.LineEndFlags & (LineMacroCall | LineInDefine)) == LineMacroCall) {
        TakeMacroCallLineEnd();
        return;
    }
    TakeLineEndForRules();
}

// ---------------------------------------------------------------------------
// Markers and comment lines
// ---------------------------------------------------------------------------

static void CopyMarkerBlanks(void)
{
    EngineStateRecord &E = EngineState;
    while ((E.CurrentChar == ' ' || E.CurrentChar == '\t') && !E.EndOfInput) {
        WriteChar(E.CurrentChar);
        ReadChar();
    }
}

// Copies the letters of word while the input spells them; false at the
// first that differs.
static bool CopyMarkerLetters(const char *word)
{
    EngineStateRecord &E = EngineState;
    for (const char *w = word; *w; w++) {
        if (E.EndOfInput || E.CurrentChar != static_cast<uint8_t>(*w))
            return false;
        WriteChar(E.CurrentChar);
        ReadChar();
    }
    return true;
}

int CopyMarkerText(void)
{
    EngineStateRecord &E = EngineState;
    CopyMarkerBlanks();
    if (!CopyMarkerLetters("tevra") || E.EndOfInput || (E.CurrentChar != ' ' && E.CurrentChar != '\t'))
        return MarkerNone;
    CopyMarkerBlanks();
    if (!CopyMarkerLetters("o"))
        return MarkerNone;
    int marker;
    if (CopyMarkerLetters("n"))
        marker = MarkerOn;
    else if (CopyMarkerLetters("ff"))
        marker = MarkerOff;
    else
        return MarkerNone;
    CopyMarkerBlanks();
    return marker;
}

int32_t CommentTextColumn(int32_t s)
{
    // A line of plain text stands under the opening line's text ("/*\tText"
    // puts it a tab in), or under "/* " when that line holds none or its
    // text begins with "*": the kernel's own comments agree more often than
    // not. The blanks are read over where the buffer holds them (CurrentChar,
    // a blank, is the byte before InPtr), else taken.
    EngineStateRecord &E = EngineState;
    if (E.EndOfInput)
        return s + 3;
    uint8_t c = E.CurrentChar;
    int32_t column = E.OutputColumn;
    if (c == ' ' || c == '\t') {
        const uint8_t *p = E.InPtr - 1, *end = E.InEnd;
        while (p < end && (*p == ' ' || *p == '\t'))
            column = ColumnAfter(column, *p++);
        if (p < end) {
            c = *p;
        } else {
            CopyMarkerBlanks();
            if (E.EndOfInput)
                return s + 3;
            c = E.CurrentChar;
            column = E.OutputColumn;
        }
    }
    if (c == '\n' || c == '\r' || c == '*')
        return s + 3;
    return column;
}

// ---------------------------------------------------------------------------
// #define bodies
//
// The body runs through the descent like any code, on a nesting stack of its
// own whose bottom is the body's level, and with the line end that closes
// the directive standing for the end of the input. Whatever the body leaves
// open or closes too often is dropped with its stack, and the code around
// the directive goes on from the nesting it had.
// ---------------------------------------------------------------------------

// Words that begin a definition: a body that starts with one is laid out
// from column 0, like the definition it makes. Storage classes only: a body
// that begins with a type ("struct foo name = ...", "u64 x; ...") stands one
// step in in the kernel's own headers far more often than not.
static const char *const DefinitionWords[] = {
    "static", "extern", "inline", "typedef",
};

static bool PendingBeginsDefinition(void)
{
    const EngineStateRecord &E = EngineState;
    for (const char *w : DefinitionWords)
        if (!E.LongWord && std::strlen(w) == static_cast<size_t>(E.PendingLength) &&
            std::memcmp(w, E.PendingWord, static_cast<size_t>(E.PendingLength)) == 0)
            return true;
    return false;
}

// A line the parameter list goes on to, at its first byte: it stands under
// the first parameter (column), or a lone splice under the one before
// (splice), unless keep-align keeps the input's blanks that open it, as a
// stretch between the markers does.
static void AlignDefineParameters(int32_t column, int32_t splice)
{
    EngineStateRecord &E = EngineState;
    const bool blanks = E.CurrentChar == ' ' || E.CurrentChar == '\t';
    if (E.EndOfInput || (E.LineEndFlags & LineKeepLeading) || (blanks && (Options.Layout & LayoutKeepAlign)))
        return;
    while ((E.CurrentChar == ' ' || E.CurrentChar == '\t') && !E.EndOfInput)
        ReadChar();
    if (E.CurrentChar != '\n' && E.CurrentChar != '\r' && !E.EndOfInput)
        EmitIndent(E.CurrentChar == '\\' ? splice : column);
}

// The macro's name and its parameter list; the lines the list goes on to
// stand under its first parameter.
static void CopyDefineHead(void)
{
    EngineStateRecord &E = EngineState;
    CopyMarkerBlanks();
    if (IsWordChar(E.CurrentChar) && !E.EndOfInput) {
        ClassifyWord();
        WriteWord();
    }
    if (E.CurrentChar != '(' || E.EndOfInput)
        return;
    const int32_t column = E.OutputColumn + 1;
    while (!E.EndOfInput) {
        uint8_t c = E.CurrentChar;
        if (c == '\n' && E.PreviousChar != '\\')
            return; // the directive ends inside its parameters
        const int32_t splice = E.OutputColumn - 1;
        WriteChar(c);
        ReadChar();
        if (c == ')')
            return;
        if (c == '\n')
            AlignDefineParameters(column, splice);
    }
}

void TakeHeaderSplice(void)
{
    EngineStateRecord &E = EngineState;
    CopyMarkerBlanks();
    if (E.CurrentChar == '\\' && !E.EndOfInput) {
        WriteChar('\\');
        ReadChar();
    }
}

// The nesting around the directive, while the body's own is in use.
struct OuterNesting {
    NestingEntry *Stack;
    int32_t Top;
    size_t Capacity;
    int32_t ConditionalDepth;
    int32_t Indent;
};

static OuterNesting EnterDefineBody(void)
{
    EngineStateRecord &E = EngineState;
    OuterNesting outer = {E.NestingStack, E.NestingTop, E.NestingCapacity, E.ConditionalDepth,
                          E.CurrentIndent};
    if (!E.DefineStack) {
        E.DefineStack = static_cast<NestingEntry *>(AllocZeroed(8 * sizeof(NestingEntry)));
        E.DefineCapacity = 8;
    }
    E.NestingStack = E.DefineStack;
    E.NestingCapacity = E.DefineCapacity;
    E.NestingTop = 0;
    E.NestingStack[0] = {0, NestBlock, 0};
    // No conditional is open in the body: nothing of its stack goes into the
    // undo log.
    E.ConditionalDepth = 0;
    E.CurrentIndent = 0;
    SetLineEndFlags(E.LineEndFlags | LineInDefine);
    E.SpliceColumn = -2;
    E.SpliceHead = E.SpliceLine = false;
    return outer;
}

static void LeaveDefineBody(const OuterNesting &outer)
{
    EngineStateRecord &E = EngineState;
    E.DefineStack = E.NestingStack;
    E.DefineCapacity = E.NestingCapacity;
    E.NestingStack = outer.Stack;
    E.NestingTop = outer.Top;
    E.NestingCapacity = outer.Capacity;
    E.ConditionalDepth = outer.ConditionalDepth;
    E.CurrentIndent = outer.Indent;
    SetLineEndFlags(E.LineEndFlags & static_cast<uint8_t>(~LineInDefine));
}

// Takes what stands between the parameters and the body and sets the
// body's level: the #define line's own when code follows the name on it;
// otherwise one step in, or column 0 for a body that begins a definition or
// with "({" (a statement expression framing the whole body). A body that
// begins on the next line with a word leaves it pending.
static void PlaceDefineBody(void)
{
    EngineStateRecord &E = EngineState;
    if (E.LineRules || E.CodeRules)
        StartDefineBodyLines();
    CopyMarkerBlanks();
    if (E.CurrentChar != '\\' || E.EndOfInput)
        return;
    WriteChar('\\');
    ReadChar();
    if (E.CurrentChar != '\n' || E.EndOfInput)
        return;
    if (E.SpliceAlign) {
        E.SpliceColumn = AlignedSplice(E.OutBegin);
        E.SpliceHead = true;
    }
    TakeSpliceLineEnd();
    while (E.AtLineStart && (E.CurrentChar == ' ' || E.CurrentChar == '\t') && !E.EndOfInput)
        ReadChar();
    int32_t base = E.Step;
    bool open = false, group = false;
    if (IsWordChar(E.CurrentChar) && !E.EndOfInput) {
        ClassifyWord();
        if (PendingBeginsDefinition())
            base = 0;
    } else if (E.CurrentChar == '(' && !E.EndOfInput) {
        // The "(" is looked past before its line's place is known, and then
        // taken here as the descent would take it.
        if (E.AtLineStart) {
            E.ColumnOverride = E.InputColumn; // for the line rules
            UpdateLineHook();
        }
        ReadChar();
        open = true;
        group = E.CurrentChar != '{' || E.EndOfInput;
        if (!group)
            base = 0;
    }
    E.NestingStack[0].Indent = base;
    E.CurrentIndent = base;
    if (!open)
        return;
    WriteChar('(');
    if (!group)
        return; // a "{" ends the group at once, as it does in code
    E.CurrentIndent = E.OutputColumn;
    PushNesting(E.CurrentIndent, NestParen);
    NoteOpenLine(E.LineIndent); // the line the "(" began, placed by WriteChar
    HandleBrackets();
}

// What the line rules keep by nesting slot: the body's stack starts again at
// slot 0, so without these the blocks and groups of a body would leave their
// notes on the slots of the code around the directive (a "}" after it would
// move by what a block of the body moved).
struct OuterSlots {
    int32_t BlockShift[64];
    int32_t BrokenIndent[64];
    int32_t OpenLineIndent[64];
};

// Copies the slots' notes between the state and slots (save: into slots).
static void CopyOuterSlots(OuterSlots &slots, bool save)
{
    EngineStateRecord &E = EngineState;
    int32_t *const state[] = {E.BlockShift, E.BrokenIndent, E.OpenLineIndent};
    int32_t *const kept[] = {slots.BlockShift, slots.BrokenIndent, slots.OpenLineIndent};
    for (int i = 0; i < 3; i++)
        std::memcpy(save ? kept[i] : state[i], save ? state[i] : kept[i], 64 * sizeof(int32_t));
}

void FormatDefineBody(void)
{
    EngineStateRecord &E = EngineState;
    CopyDefineHead();
    const bool rules = E.LineRules || E.CodeRules;
    OuterSlots slots;
    if (rules)
        CopyOuterSlots(slots, true);
    OuterNesting outer = EnterDefineBody();
    PlaceDefineBody();
    while (!E.EndOfInput)
        FormatStatement();
    if (WordPending())
        WriteWord();
    E.SpliceLine = false;
    LeaveDefineBody(outer);
    if (rules)
        CopyOuterSlots(slots, false);
    if (E.DefineEnded) {
        E.DefineEnded = false;
        E.EndOfInput = false;
        E.CurrentChar = '\n';
        TakeLineEnd();
    }
}
