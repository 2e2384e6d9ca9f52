// Statement layout rules beyond the plain nesting: flat "else if" chains,
// goto labels in column 0, braceless bodies made of #if branches, loop
// macros, "case X: {" and "{ {", extern "C" bodies at the level of their
// line, file-level invocations whose lines are invocations, and the file's
// own step. The descent (statements.cpp) asks these
// what it meets and keeps the frames; here is what each rule looks at.
#include "engine/state.h"

void StartStatementLayout(void)
{
    EngineStateRecord &E = EngineState;
    uint32_t l = Options.Layout;
    E.ElseIfFlat = l & LayoutElseIfFlat;
    E.LabelsLeft = l & LayoutLabelsLeft;
    E.PpBody = l & LayoutPpBody;
    E.LoopMacros = l & LayoutLoopMacros;
    E.CaseBrace = l & LayoutCaseBrace;
    E.DoubleBrace = l & LayoutDoubleBrace;
    E.ExternC = l & LayoutExternC;
    E.MacroCalls = l & LayoutMacroCalls;
    E.StatementLineStops = E.LabelsLeft || E.LoopMacros || E.ExternC || E.MacroCalls;
    E.PpBodyDepths = nullptr;
    E.PpBodyCount = 0;
    E.LineWordRules = (E.ExternC ? LineWordExtern : 0) | (E.LoopMacros ? LineWordLoops : 0);
    E.MacroState = 0;
    E.MacroBase = 0;
    E.MacroSlot = 0;
    E.OwnStepLook = (l & LayoutOwnStep) ? OwnStepBlock : OwnStepSettled;
    E.BraceChain = l & LayoutBraceChain;
    E.ChainNext = false;
    E.ChainSlot = 0;
    E.ChainIndent = 0;
    E.ChainLine = 0;
    E.ChainLast = -1;
    E.BodyComments = l & LayoutBodyComments;
}

void EndStatementLayout(void)
{
    EngineStateRecord &E = EngineState;
    Release(E.PpBodyDepths);
    E.PpBodyDepths = nullptr;
    E.PpBodyCount = 0;
}

static bool IsBlankOrTab(uint8_t c)
{
    return c == ' ' || c == '\t';
}

static bool IsDecimalDigit(uint8_t c)
{
    return c >= '0' && c <= '9';
}

// Takes the blanks at CurrentChar: written on a line already begun, dropped
// at the start of a line that is re-indented.
static void TakeBlanksOnLine(void)
{
    EngineStateRecord &E = EngineState;
    while (!E.EndOfInput && HandleCommonByte(E.CurrentChar, CommonBlanks)) {
    }
}

// ---------------------------------------------------------------------------
// labels-left and loop-macros: statement lines that begin with a word
// ---------------------------------------------------------------------------

// At most this many blanks between a colon and a bit-field's width are
// looked past; a colon followed by more names a label.
enum { LabelBlanksMax = 16 };

// Words followed by a single colon that name no goto label.
static const char *const NotLabels[] = {"struct", "class", "union", "enum", "public", "private", "protected"};

// A loop macro's name holds "for_each" or "foreach", ends in "_loop", or is
// "scoped_guard". Looked at for the first word of many lines: one pass.
static bool IsLoopMacroName(const char *w, size_t n)
{
    for (size_t i = 3; i + 4 <= n; i++) {
        // "each" after "for_" or "for"
        if (w[i] != 'e' || std::memcmp(w + i, "each", 4) != 0)
            continue;
        if (i >= 4 && std::memcmp(w + i - 4, "for_", 4) == 0)
            return true;
        if (std::memcmp(w + i - 3, "for", 3) == 0)
            return true;
    }
    if (n >= 5 && std::memcmp(w + n - 5, "_loop", 5) == 0)
        return true;
    return n == 12 && std::memcmp(w, "scoped_guard", 12) == 0;
}

// extern-c and macro-calls: what they look for in the word [w, q) that
// begins a statement line, after a label's test; more holds the
// LineWord... bits.
static bool LineWordRuleWord(const uint8_t *w, const uint8_t *q, uint8_t more)
{
    EngineStateRecord &E = EngineState;
    // macro-calls: the first line of a statement at file level that begins
    // with a word; the descent takes "name(" (NoteFileStatementWord)
    if (more & LineWordFresh) {
        if (*q == '(' && E.NestingTop == 0)
            return true;
        E.LineWordRules &= static_cast<uint8_t>(~LineWordFresh);
    }
    if ((more & LineWordExtern) && q - w == 6 && std::memcmp(w, "extern", 6) == 0)
        return true;
    size_t n = static_cast<size_t>(q - w);
    return (more & LineWordLoops) && (*q == '(' || IsBlankOrTab(*q)) && n <= WordMax &&
           IsLoopMacroName(reinterpret_cast<const char *>(w), n);
}

bool StatementWordMayMatter(const uint8_t *w, const uint8_t *q)
{
    EngineStateRecord &E = EngineState;
    // a number begins no label, loop, linkage or invocation
    if (IsDecimalDigit(*w))
        return false;
    if (E.LabelsLeft && *q == ':') {
        // a bit-field's width may follow after blanks: the descent looks
        // past as many of them as a label's test allows
        const uint8_t *d = q + 1;
        while (d < E.InEnd && d - q <= LabelBlanksMax && IsBlankOrTab(*d))
            d++;
        if (d == E.InEnd || d - q > LabelBlanksMax)
            return true; // the descent looks further
        if (!IsDecimalDigit(*d) && (d > q + 1 || *d != ':'))
            return true;
        E.LineWordRules &= static_cast<uint8_t>(~LineWordFresh); // as the descent would
        return false;
    }
    const uint8_t more = E.LineWordRules;
    if (more == 0)
        return false;
    if (more == LineWordLoops) {
        // a loop macro's name is followed by its "(", at most after blanks
        size_t n = static_cast<size_t>(q - w);
        return (*q == '(' || IsBlankOrTab(*q)) && n <= WordMax &&
               IsLoopMacroName(reinterpret_cast<const char *>(w), n);
    }
    return LineWordRuleWord(w, q, more);
}

bool IsLoopMacroWord(void)
{
    const EngineStateRecord &E = EngineState;
    return !E.LongWord && !IsDecimalDigit(static_cast<uint8_t>(E.PendingWord[0])) &&
           IsLoopMacroName(E.PendingWord, static_cast<size_t>(E.PendingLength));
}

// Can the pending word, followed by the colon at CurrentChar, be a goto
// label's name?
static bool MayNameLabel(void)
{
    const EngineStateRecord &E = EngineState;
    if (E.CurrentChar != ':' || E.EndOfInput || E.LongWord)
        return false;
    if (IsDecimalDigit(static_cast<uint8_t>(E.PendingWord[0])))
        return false;
    for (const char *w : NotLabels)
        if (std::strcmp(w, E.PendingWord) == 0)
            return false;
    return true;
}

// The byte after the colon at CurrentChar, 0 at the end of the input. The
// buffer may be refilled for it, after which no run may start at the colon:
// the caller takes the colon next.
static uint8_t ByteAfterColon(void)
{
    EngineStateRecord &E = EngineState;
    if (E.InPtr == E.InEnd && !Refill())
        return 0;
    return *E.InPtr;
}

void WriteStatementLineWord(void)
{
    EngineStateRecord &E = EngineState;
    if (!E.LabelsLeft || !MayNameLabel()) {
        WriteWord();
        return;
    }
    uint8_t next = ByteAfterColon();
    if (next == ':' || IsDecimalDigit(next)) {
        // "::" or a bit-field: the colon is taken here all the same, as a
        // refill for its next byte leaves no run a place to start at it
        WriteWord();
        WriteChar(':');
        NoteCode(':');
        ReadChar();
        return;
    }
    // "name: 1": the blanks between a bit-field's colon and its width are
    // read first and written after the word, which a label puts in column 0
    uint8_t blanks[LabelBlanksMax];
    int n = 0;
    const uint8_t beforeColon = E.PreviousChar;
    const int32_t colonColumn = E.InputColumn;
    ReadChar();
    while (n < LabelBlanksMax && !E.EndOfInput && IsBlankOrTab(E.CurrentChar)) {
        blanks[n++] = E.CurrentChar;
        ReadChar();
    }
    const bool label = n == LabelBlanksMax || E.EndOfInput || !IsDecimalDigit(E.CurrentChar);
    const int32_t indent = E.CurrentIndent, column = E.InputColumn;
    if (label)
        E.CurrentIndent = 0;
    E.InputColumn = colonColumn; // the word's line is placed from its column
    WriteWord();
    E.InputColumn = column;
    E.CurrentIndent = indent;
    WriteChar(':');
    E.LastCode = ':'; // NoteCode's, the colon read already
    E.LastCode2 = beforeColon;
    for (int i = 0; i < n; i++)
        WriteChar(blanks[i]);
}

// A loop macro's header ends its line; what follows on the next line is its
// body when it begins with an identifier, as a statement does.
bool TakeLoopMacroHeader(void)
{
    EngineStateRecord &E = EngineState;
    TakeBlanksOnLine();
    if (E.CurrentChar != '(' || E.EndOfInput)
        return false;
    HandleBrackets();
    if (TopEntry().Kind != NestBlock)
        return false;
    TakeBlanksOnLine();
    if (E.CurrentChar != '\n' || E.EndOfInput)
        return false;
    TakeLineEnd();
    // the next line's leading blanks: dropped as it is re-indented, or kept
    // between the markers
    TakeBlanksOnLine();
    return IsWordChar(E.CurrentChar) && !IsDecimalDigit(E.CurrentChar) && !E.EndOfInput;
}

// ---------------------------------------------------------------------------
// else-if-flat
// ---------------------------------------------------------------------------

bool ElseIfOnLine(int32_t elseLine)
{
    const EngineStateRecord &E = EngineState;
    return E.LineNumber == elseLine && IsWordChar(E.CurrentChar) && ClassifyWord() == KindIf;
}

// ---------------------------------------------------------------------------
// pp-body
// ---------------------------------------------------------------------------

void OpenPpBody(int32_t depth)
{
    EngineStateRecord &E = EngineState;
    size_t capacity = BlockCapacity(E.PpBodyDepths) / sizeof(int32_t);
    if (static_cast<size_t>(E.PpBodyCount) == capacity)
        E.PpBodyDepths = static_cast<int32_t *>(
            ReallocZeroed(E.PpBodyDepths, (capacity < 8 ? 8 : capacity * 2) * sizeof(int32_t)));
    E.PpBodyDepths[E.PpBodyCount++] = depth;
}

bool PpBodyEnded(void)
{
    const EngineStateRecord &E = EngineState;
    return E.ConditionalDepth <= E.PpBodyDepths[E.PpBodyCount - 1];
}

void ClosePpBody(void)
{
    EngineStateRecord &E = EngineState;
    E.PpBodyCount--;
    PopNesting();
    E.CurrentIndent = TopEntry().Indent;
}

// ---------------------------------------------------------------------------
// case-brace and double-brace
// ---------------------------------------------------------------------------

bool BraceFollowsOnLine(void)
{
    const EngineStateRecord &E = EngineState;
    TakeBlanksOnLine();
    return E.CurrentChar == '{' && !E.EndOfInput;
}

// A case label's "{" stands on its line or begins the next one, as a
// function's "{" does. The line end and the next line's leading blanks are
// taken as the descent would take them; a #define body's last line end ends
// its input here.
bool CaseBraceFollows(void)
{
    EngineStateRecord &E = EngineState;
    if (BraceFollowsOnLine())
        return true;
    if (E.CurrentChar != '\n' || E.EndOfInput)
        return false;
    TakeLineEnd();
    TakeBlanksOnLine();
    return E.CurrentChar == '{' && !E.EndOfInput;
}

// ---------------------------------------------------------------------------
// extern-c
// ---------------------------------------------------------------------------

bool IsExternWord(void)
{
    const EngineStateRecord &E = EngineState;
    return !E.LongWord && E.PendingLength == 6 && std::memcmp(E.PendingWord, "extern", 6) == 0;
}

bool TakeExternBrace(void)
{
    EngineStateRecord &E = EngineState;
    TakeBlanksOnLine();
    if (E.CurrentChar != '"' || E.EndOfInput)
        return false;
    HandleCommonByte('"', CommonLiterals);
    return CaseBraceFollows();
}

// ---------------------------------------------------------------------------
// macro-calls
//
// A statement at file level whose first line begins with "name(" and ends
// inside that "(" is an invocation. Its line ends go through
// TakeMacroCallLineEnd (LineMacroCall, so no run starts inside it): when
// the first line inside begins with "name(" too, the group's lines go one
// step in from the invocation's line, and a ")" that begins a line goes
// back to it. The next line's first word is read as the descent reads
// words, so input cut anywhere decides alike.
// ---------------------------------------------------------------------------

enum : uint8_t { MacroNone, MacroLook, MacroIn, MacroClosed };

static void EndMacroCall(void)
{
    EngineStateRecord &E = EngineState;
    E.MacroState = MacroNone;
    SetLineEndFlags(E.LineEndFlags & static_cast<uint8_t>(~LineMacroCall));
}

void NoteFileStatementWord(void)
{
    EngineStateRecord &E = EngineState;
    if (E.LineEndFlags & LineInDefine)
        return; // a #define body's lines are no file-level statement's
    if (IsDecimalDigit(static_cast<uint8_t>(E.PendingWord[0])))
        return; // as StatementWordMayMatter: a number leaves the question open
    E.LineWordRules &= static_cast<uint8_t>(~LineWordFresh);
    if (E.NestingTop != 0 || E.LongWord || E.CurrentChar != '(' || E.EndOfInput)
        return;
    E.MacroState = MacroLook;
    E.MacroBase = E.CurrentIndent;
    E.MacroSlot = 1;
    SetLineEndFlags(E.LineEndFlags | LineMacroCall);
}

void TakeMacroCallLineEnd(void)
{
    EngineStateRecord &E = EngineState;
    TakeLineEndForRules();
    // lines inside a group nested in it keep their own layout
    if (E.MacroState != MacroLook && E.NestingTop > E.MacroSlot)
        return;
    if (E.NestingTop != E.MacroSlot || E.NestingStack[E.MacroSlot].Kind != NestParen) {
        // The invocation closed, or its first line ends inside another
        // group. One that closed at a ")" beginning its line ends its
        // statement, with or without a ";".
        if (E.MacroState == MacroClosed)
            E.LineWordRules |= LineWordFresh;
        EndMacroCall();
        return;
    }
    TakeBlanksOnLine();
    const uint8_t c = E.CurrentChar;
    if (E.EndOfInput || c == '\n')
        return; // a blank line: the next line end looks again
    if (E.MacroState != MacroLook) {
        // the ")" handler puts a line that begins with it one column left
        // of CurrentIndent, under its partner
        if (c == ')') {
            E.CurrentIndent = E.MacroBase + 1;
            E.MacroState = MacroClosed;
        }
        return;
    }
    if (IsWordChar(c) && !IsDecimalDigit(c)) {
        ClassifyWord();
        if (!E.LongWord && E.CurrentChar == '(' && !E.EndOfInput) {
            // the decision is the invocation's own, whatever branch of an
            // #if comes next: the slot is not saved for the undo log
            TopEntry().Indent = E.MacroBase + E.Step;
            E.CurrentIndent = TopEntry().Indent;
            E.MacroState = MacroIn;
            return;
        }
    }
    EndMacroCall();
}

// ---------------------------------------------------------------------------
// own-step
//
// The first line of the first block at file level tells how the file
// indents: a line indented with blanks only, 2 to 8 of them and not the
// step, sets the step to their number and turns tabs off for the rest of
// the file; any other line (a tab, column 0, the step) leaves the settings
// as they are. Either way the question is settled, so that the output,
// formatted again, is settled alike. Blank and directive lines are passed;
// a block that closes or goes deeper on its first line, or whose first line
// begins with "}", leaves the question to the next block.
// ---------------------------------------------------------------------------

void NoteFileBlock(void)
{
    EngineStateRecord &E = EngineState;
    if (E.NestingTop == 1 && !(E.LineEndFlags & (LineInDefine | LineKeepLeading)))
        SetLineEndFlags(E.LineEndFlags | LineOwnStep);
}

static void EndOwnStepLook(bool settled)
{
    EngineStateRecord &E = EngineState;
    E.OwnStepLook = settled ? OwnStepSettled : OwnStepBlock;
    SetLineEndFlags(E.LineEndFlags & static_cast<uint8_t>(~LineOwnStep));
}

void TakeOwnStepLineEnd(void)
{
    EngineStateRecord &E = EngineState;
    TakeLineEndForRules();
    if (E.NestingTop != 1 || TopEntry().Kind != NestBlock || !E.AtLineStart ||
        (E.OwnStepLook == OwnStepBlock && E.LastCode != '{')) {
        // the block closed on its line, its line went deeper, or code after
        // its "{" goes on into the next line (which keep-align, continuation
        // or init-align may place off the block's level)
        EndOwnStepLook(false);
        return;
    }
    if (E.OwnStepLook == OwnStepSlash && E.LastCode != E.OwnStepCode) {
        // the "/" passed as a comment's was code (a division), which the
        // next line continues: the line that tells is off the block's level
        EndOwnStepLook(false);
        return;
    }
    int32_t blanks = 0;
    bool tab = false;
    while ((E.CurrentChar == ' ' || E.CurrentChar == '\t') && !E.EndOfInput) {
        tab |= E.CurrentChar == '\t';
        blanks++;
        ReadChar(); // dropped: the line is re-indented
    }
    const uint8_t c = E.CurrentChar;
    if (E.EndOfInput) {
        EndOwnStepLook(false);
        return;
    }
    // a blank or directive line, or a comment kept at its input column
    // (-cn), which a second run would read as it was written: the next line
    // end looks again
    if (c == '\n' || c == '#') {
        E.OwnStepLook = OwnStepLines;
        return;
    }
    if (c == '/' && !Options.CommentIndent) {
        E.OwnStepLook = OwnStepSlash;
        E.OwnStepCode = E.LastCode;
        return;
    }
    // the level of the block's "{" line (moved by keep-align or
    // continuation, which are their own fixed points)
    const int32_t base = TopEntry().Indent - E.Step;
    if (c == '}' || base < 0) {
        // an empty block tells nothing, nor one without a level of its own
        // (extern-c)
        EndOwnStepLook(false);
        return;
    }
    blanks -= base; // a line left of its block's line tells nothing either, below
    // Only a line the nesting puts at the block's level tells: not a case
    // or goto label, a brace or a line that closes a group. What it begins
    // with decides whether it counts, so its output, formatted again,
    // decides alike.
    bool plain;
    if (IsWordChar(c)) {
        plain = ClassifyWord() != KindLabel && (E.CurrentChar != ':' || E.EndOfInput);
    } else {
        plain = c == '.' || c == '[' || c == '*' || c == '&' || c == '(' || c == '"' || c == '\'' || c == '/';
    }
    if (plain && !tab && blanks >= 2 && blanks <= 8 && blanks != E.Step) {
        NestingEntry &top = TopEntry();
        top.Indent += blanks - E.Step;
        E.CurrentIndent = top.Indent;
        E.Step = blanks;
        E.ContinuedStep = blanks; // (assign-align sets it for each statement that goes on)
        E.UseTabs = false;
        E.IndentShapeOf = -1; // the shape of every indentation is new
    }
    EndOwnStepLook(true);
}

// ---------------------------------------------------------------------------
// brace-chain
//
// Blocks opened line after line, each "{" followed by a statement on its
// line, and closed together ("}}}}"): such a "{" opens no level, so the
// lines inside stay at the "{"'s level and so does the "}". What the "{"
// line holds is known only at its end, before the next line's first byte
// goes out: while LineBraceChain is set no run starts, so the handlers note
// every code byte of the line in LastCode. A ";" can end such a line only in
// code: an initialiser's "{ 1, 2," never does.
// ---------------------------------------------------------------------------

static void EndChainLook(void)
{
    EngineStateRecord &E = EngineState;
    SetLineEndFlags(E.LineEndFlags & static_cast<uint8_t>(~LineBraceChain));
}

void NoteChainBrace(int32_t level, bool single)
{
    EngineStateRecord &E = EngineState;
    const bool chain = E.ChainNext && single && !(E.LineEndFlags & (LineInDefine | LineKeepLeading));
    E.ChainNext = false;
    if (!chain) {
        // Another block opened on the line of the one looked at: "{ a; } { b;"
        // is no chain, nor is "{ if (a) {". A #define body's line ends are
        // its own, and a kept stretch is kept.
        if (E.LineEndFlags & LineBraceChain)
            EndChainLook();
        return;
    }
    // the line rules' shift of the line stays with the block
    const int32_t shift = E.CodeRules ? E.BlockShift[static_cast<uint32_t>(E.NestingTop) & 63] : 0;
    E.ChainSlot = E.NestingTop;
    E.ChainIndent = level + shift;
    E.ChainLine = E.LineNumber;
    SetLineEndFlags(E.LineEndFlags | LineBraceChain);
}

bool EndChainLine(void)
{
    EngineStateRecord &E = EngineState;
    EndChainLook();
    if (E.LineNumber != E.ChainLine || E.NestingTop != E.ChainSlot || TopEntry().Kind != NestBlock ||
        E.LastCode != ';')
        return false;
    // Only a chain opens no level: the line before was one of its "{"
    // lines, or the next begins with another "{". A lone "{ int a = b;"
    // block ("{   size_t const n = f(x);" and its statements) keeps its level.
    bool chained = E.ChainLast == E.LineNumber - 1;
    // the next line is looked at only where no other rule takes the line end
    const bool took = E.LineEndFlags == 0 && !chained;
    if (took) {
        TakeLineEndForRules();
        TakeBlanksOnLine();
        chained = E.CurrentChar == '{' && !E.EndOfInput;
    }
    if (chained) {
        // the decision is the "{" 's own, whatever branch of an #if comes next
        TopEntry().Indent = E.ChainIndent;
        E.CurrentIndent = E.ChainIndent;
        E.ChainLast = E.ChainLine;
    }
    return took;
}
