// The statement descent: blocks, control statements and their bodies, case
// labels and groups in parentheses and brackets. It decides CurrentIndent,
// and so where every line of code goes.
//
// The descent is written as an explicit machine over a stack of one-byte
// frames instead of nested calls, so that no depth of nesting can exhaust
// the call stack: each frame records which procedure (FormatStatement or
// ControlBody) is active, where it resumes, and its InBlock flag.
#include "engine/state.h"

// ---------------------------------------------------------------------------
// Groups in parentheses and brackets, case labels
// ---------------------------------------------------------------------------

void HandleBrackets(void)
{
    EngineStateRecord &E = EngineState;
    while (!E.EndOfInput) {
        if (WordPending()) {
            WriteWord();
            if (E.EndOfInput)
                break;
        }
        if (E.BreakState == BreakOpen && TakeAfterOpen())
            continue;
        if (CanRun(GroupClass)) {
            int r = Run(ModeGroup, GroupClass);
            if (r == RunClosed)
                return;
            if (r == RunTook) {
                NoteRunOpen();
                continue;
            }
        }
        uint8_t c = E.CurrentChar;
        switch (c) {
        case '(':
        case '[':
            WriteCodeChar(c);
            NoteCode(c);
            E.CurrentIndent = E.OutputColumn;
            PushNesting(E.CurrentIndent, c == '(' ? NestParen : NestBracket);
            ReadCodeChar();
            if (E.LineRules && c == '(')
                NoteOpen();
            break;
        case ')':
        case ']': {
            int32_t k = c == ')' ? NestParen : NestBracket;
            bool matches = TopEntry().Kind == k;
            if (matches)
                E.CurrentIndent--; // a line that begins with it stands under its partner
            else
                Report(FindingNonMatchingBrackets, E.LineNumber);
            WriteCodeChar(c);
            NoteCode(c);
            if (matches) {
                PopNesting();
                E.CurrentIndent = TopEntry().Indent;
            }
            ReadCodeChar();
            if (TopEntry().Kind == NestBlock)
                return;
            break;
        }
        case '{':
        case '}':
            // a brace inside a group: the group was left open
            Report(FindingNonMatchingBrackets, E.LineNumber);
            while (E.NestingTop > 0 && TopEntry().Kind != NestBlock)
                E.NestingTop--;
            E.CurrentIndent = TopEntry().Indent;
            return;
        default:
            if (!HandleCommonByte(c, CommonCode)) {
                WriteChar(c);
                NoteCode(c);
                ReadChar();
            }
            break;
        }
    }
}

static void CopyCaseLabel(void)
{
    EngineStateRecord &E = EngineState;
    while (!E.EndOfInput) {
        // a rule's look at the next line (own-step) may have read its first word
        if (WordPending()) {
            WriteWord();
            continue;
        }
        uint8_t c = E.CurrentChar;
        if (c == ':') {
            WriteChar(':');
            E.LastCode = ':'; // NoteCode's, noted as a case label's (cond-colon)
            E.LastCode2 = CodeCaseColon;
            // continuation: a case label's ":" ends it, whatever lines it took
            E.Continued = false;
            ReadChar();
            return;
        }
        if (!HandleCommonByte(c, CommonCode)) {
            WriteChar(c);
            NoteCode(c);
            ReadChar();
        }
    }
}

// After an if's body: blank lines, blanks and comments are copied until the
// next word, which stays pending; the caller checks it for else.
__attribute__((always_inline)) static inline void LookAheadForElse(void)
{
    EngineStateRecord &E = EngineState;
    while (!E.EndOfInput && HandleCommonByte(E.CurrentChar, CommonBeforeElse)) {
    }
}

// ---------------------------------------------------------------------------
// The frames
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
    ControlBodyElse = 6,           // ControlBody of an else: begin
    ControlBodyPp = 7,             // ... its body is made of #if branches: the next statement
    FrameResume = 0x07,
    FrameInBlock = 0x08,           // FormatStatement opened a block and formats its contents
    FrameCaseBlock = 0x10,         // ... the block opened on a case label's line (case-brace)
    FrameExternBlock = 0x20,       // ... the block of extern "C" { (extern-c): no level of its own
    FrameBlockKinds = FrameInBlock | FrameCaseBlock | FrameExternBlock,
};

// What a step leaves the machine to do.
enum {
    StepGoesOn,  // the frame's loop goes on
    StepCalled,  // the frame resumes later: a call was pushed, or it changed where it resumes
    StepReturns, // the frame's procedure returns
};

// Sets where the active frame resumes. A call must come after it: pushing
// may move the frames.
static inline void Resume(uint8_t frame)
{
    EngineState.Frames[EngineState.FrameCount - 1] = frame;
}

static void Call(uint8_t frame)
{
    EngineStateRecord &E = EngineState;
    if (E.FrameCount == E.FrameCapacity) {
        size_t capacity = E.FrameCapacity;
        E.Frames = static_cast<uint8_t *>(ReallocZeroed(E.Frames, capacity < 64 ? 64 : capacity * 2));
        E.FrameCapacity = BlockCapacity(E.Frames);
    }
    E.Frames[E.FrameCount++] = frame;
}

// ---------------------------------------------------------------------------
// FormatStatement
// ---------------------------------------------------------------------------

// The header of a control statement is written: its body follows.
static int StartControl(int16_t kind, uint8_t inBlock)
{
    NoteHeaderEnd();
    Resume((kind == KindIf ? StatementAfterIf : StatementAfterBody) | inBlock);
    Call(ControlBodyStart);
    return StepCalled;
}

// The same when the body's "{" follows (CurrentChar): the body is the
// block, as ControlBody would find at once.
static int StartControlBlock(int16_t kind, uint8_t inBlock)
{
    NoteHeaderEnd();
    Resume((kind == KindIf ? StatementAfterIf : StatementAfterBody) | inBlock);
    Call(ControlBodyAfterBlock);
    Call(StatementStep);
    return StepCalled;
}

// A keyword begins the statement: control statements call ControlBody for
// their body once their header is written; a case label is placed at the
// switch's case indentation.
static int TakeKeyword(int16_t kind, uint8_t inBlock)
{
    EngineStateRecord &E = EngineState;
    switch (kind) {
    case KindIf:
    case KindLoop:
    case KindSwitch:
        WriteWord();
        HandleBrackets();
        if (__builtin_expect(E.LineEndFlags & LineInDefine, 0))
            TakeHeaderSplice();
        return StartControl(kind, inBlock);
    case KindDo:
        WriteWord();
        if (__builtin_expect(E.LineEndFlags & LineInDefine, 0))
            TakeHeaderSplice();
        return StartControl(kind, inBlock);
    case KindLabel:
        E.CurrentIndent += Options.IndentCase - E.Step;
        WriteWord();
        E.CurrentIndent += E.Step - Options.IndentCase;
        CopyCaseLabel();
        if (E.CaseBrace && inBlock && CaseBraceFollows()) {
            Resume(StatementStep | inBlock);
            Call(StatementStep | FrameCaseBlock);
            return StepCalled;
        }
        return inBlock ? StepGoesOn : StepReturns;
    default:
        // an else without its if, or any other word
        WriteWord();
        return StepGoesOn;
    }
}

// One byte of the statement that no run took and that begins no keyword.
// A "{" outside a block opens the block this call formats (inBlock is set);
// inside one it calls FormatStatement for a nested block.
static int TakeStatementByte(uint8_t c, uint8_t &inBlock)
{
    EngineStateRecord &E = EngineState;
    switch (c) {
    case '}': {
        if (E.NestingTop > 0)
            PopNesting();
        else
            Report(FindingNonMatchingBrackets, E.LineNumber);
        // a case label's block closes under its label (case-brace)
        int32_t out = inBlock & FrameCaseBlock ? Options.IndentCase - E.Step : Options.IndentBlockDelim;
        E.CurrentIndent = TopEntry().Indent + out;
        WriteCodeChar('}');
        NoteCode('}');
        E.CurrentIndent -= out;
        ReadCodeChar();
        return StepReturns;
    }
    case '{': {
        if (inBlock & FrameInBlock) {
            // brace-chain looks at a block statement whose "{" begins its line
            if (E.BraceChain)
                E.ChainNext = E.AtLineStart && !(inBlock & FrameExternBlock);
            Call(StatementStep);
            return StepCalled;
        }
        // a case label's "{" that begins its line lines up with the label
        // (case-brace), as its "}" does
        int32_t in = (inBlock & FrameCaseBlock) && E.AtLineStart ? Options.IndentCase - E.Step
                                                                 : Options.IndentBlockDelim;
        E.CurrentIndent += in;
        WriteCodeChar('{');
        E.CurrentIndent -= in;
        ReadCodeChar();
        // A case label's block takes the level of the label's statements
        // (case-brace), and "{ {" opens one level for the two (double-brace).
        const int32_t level = E.CurrentIndent;
        if (!(inBlock & (FrameCaseBlock | FrameExternBlock)))
            E.CurrentIndent += E.Step;
        PushNesting(E.CurrentIndent, NestBlock);
        if (E.OwnStepLook)
            NoteFileBlock();
        const bool doubled = E.DoubleBrace && !(inBlock & FrameCaseBlock) && BraceFollowsOnLine();
        if (E.CodeRules)
            NoteBlockOpen(false);
        NoteCode('{');
        if (doubled) {
            // the line rules' shift of the line stays with the block
            int32_t shift = E.CodeRules ? E.BlockShift[static_cast<uint32_t>(E.NestingTop) & 63] : 0;
            E.CurrentIndent = level + shift;
            TopEntry().Indent = E.CurrentIndent;
        }
        if (E.BraceChain)
            NoteChainBrace(level, !doubled);
        inBlock |= FrameInBlock;
        Resume(StatementStep | inBlock);
        return StepGoesOn;
    }
    case ';':
        WriteCodeChar(';');
        NoteCode(';');
        ReadCodeChar();
        return inBlock ? StepGoesOn : StepReturns;
    case '(':
    case '[':
        HandleBrackets();
        return StepGoesOn;
    case ')':
    case ']':
        Report(FindingNonMatchingBrackets, E.LineNumber);
        WriteChar(c);
        NoteCode(c);
        ReadChar();
        return StepGoesOn;
    default:
        if (!HandleCommonByte(c, CommonCode)) {
            WriteChar(c);
            NoteCode(c);
            ReadChar();
        }
        return StepGoesOn;
    }
}

// labels-left, loop-macros, extern-c and macro-calls: a statement line that
// begins with a word that is no keyword. A loop macro's header calls
// ControlBody for its body; "extern "C" {" opens a block at the line's level.
static int TakeStatementLineWord(uint8_t inBlock)
{
    EngineStateRecord &E = EngineState;
    bool loop = E.LoopMacros && E.NestingTop > 0 && IsLoopMacroWord();
    bool linkage = E.ExternC && IsExternWord();
    if (E.LineWordRules & LineWordFresh)
        NoteFileStatementWord();
    WriteStatementLineWord();
    if (linkage && TakeExternBrace()) {
        if (inBlock & FrameInBlock) {
            Resume(StatementStep | inBlock);
            Call(StatementStep | FrameExternBlock);
        } else {
            Resume(StatementStep | inBlock | FrameExternBlock);
        }
        return StepCalled;
    }
    if (loop && TakeLoopMacroHeader()) {
        NoteHeaderEnd();
        Resume(StatementAfterBody | inBlock);
        Call(ControlBodyStart);
        return StepCalled;
    }
    return StepGoesOn;
}

// FormatStatement's loop: a statement, or the contents of the block it
// opened, up to its end.
static int TakeStatementSteps(uint8_t inBlock)
{
    EngineStateRecord &E = EngineState;
    for (;;) {
        if (E.EndOfInput)
            return StepReturns;
        if (!WordPending()) {
            RunMode mode = inBlock ? ModeBlockStatement : ModeStatement;
            const uint8_t *table = !inBlock                  ? E.StatementTable
                                   : inBlock == FrameInBlock ? PlainBlockClass
                                                             : BlockStatementClass;
            if (CanRun(table)) {
                int r = E.StatementLineStops ? RunStatementLines(mode, table) : Run(mode, table);
                if (r == RunInGroup) {
                    NoteRunOpen();
                    HandleBrackets();
                }
                if (r == RunEnded)
                    return StepReturns;
                if (r == RunOpened) {
                    // the run opened the block this call formats
                    inBlock |= FrameInBlock;
                    Resume(StatementStep | inBlock);
                    continue;
                }
                if (r >= RunControl) {
                    // the run wrote a control keyword, and its header as far as it got
                    if (r & RunControlOpen) {
                        NoteRunOpen();
                        HandleBrackets();
                    }
                    const int16_t kind = static_cast<int16_t>(r & RunControlKind);
                    return r & RunControlBrace ? StartControlBlock(kind, inBlock) : StartControl(kind, inBlock);
                }
                if (r != RunTookNothing)
                    continue;
            }
        }
        if (WordPending() || IsWordChar(E.CurrentChar)) {
            int16_t kind = ClassifyWord();
            int r = kind == 0 && E.StatementLineStops && E.AtLineStart ? TakeStatementLineWord(inBlock)
                                                                        : TakeKeyword(kind, inBlock);
            if (r != StepGoesOn)
                return r;
            continue;
        }
        if (E.EndOfInput)
            continue;
        int r = TakeStatementByte(E.CurrentChar, inBlock);
        if (r != StepGoesOn)
            return r;
    }
}

// body-comments: an if that is the braceless body of another statement,
// itself maybe one too, looks for its else. Unless one follows, the next
// statement goes where the outermost of those bodies' statements stands:
// the level this returns, for the comments before it. Returns the current
// indentation when the if is no such body.
static int32_t LevelAfterBodies(void)
{
    const EngineStateRecord &E = EngineState;
    int32_t levels = 0;
    size_t k = E.FrameCount - 1; // the if's own frame
    while (k >= 2 && (E.Frames[k - 1] & FrameResume) == ControlBodyAfterStatement) {
        levels++; // the body's level is still open
        const uint8_t owner = E.Frames[k - 2], r = owner & FrameResume;
        if ((r != StatementAfterIf && r != StatementAfterBody) || (owner & FrameBlockKinds))
            break;
        k -= 2;
    }
    if (levels == 0 || levels > E.NestingTop)
        return E.CurrentIndent;
    return E.NestingStack[E.NestingTop - levels].Indent;
}

// The look-ahead for an if's else when the if stands in no block, under
// body-comments: its comments go where the next statement goes. Out of
// line and cold, so that the other ifs pay next to nothing for it.
__attribute__((noinline, cold)) static void LookAheadForElseInBody(void)
{
    EngineStateRecord &E = EngineState;
    const int32_t indent = E.CurrentIndent;
    E.CurrentIndent = LevelAfterBodies();
    LookAheadForElse();
    E.CurrentIndent = indent;
}

// The body of an if is done: an else after it (past blank lines and
// comments) belongs to it. inBody: the if stands in no block, being the
// body of another statement (or at file level).
__attribute__((always_inline)) static inline int TakeAfterIfIn(uint8_t inBlock, bool inBody)
{
    // A word left pending by a nested if's look-ahead is the next
    // statement's: looking further ahead would write what follows it in
    // front of it.
    if (!WordPending()) {
        if (inBody && __builtin_expect(EngineState.BodyComments, 0))
            LookAheadForElseInBody();
        else
            LookAheadForElse();
    }
    // A word that does not begin with "e" is no else: it is left to the
    // next statement's run instead of being read and written by the descent.
    if ((WordPending() || EngineState.CurrentChar == 'e') && ClassifyWord() == KindElse) {
        WriteWord();
        NoteHeaderEnd();
        Resume(StatementAfterBody | inBlock);
        Call(ControlBodyElse);
        return StepCalled;
    }
    if (inBody)
        return StepReturns;
    Resume(StatementStep | inBlock);
    return StepCalled;
}

// Each case compiled apart, so that the one test of inBlock decides both.
static int TakeAfterIf(uint8_t inBlock)
{
    return inBlock ? TakeAfterIfIn(inBlock, false) : TakeAfterIfIn(0, true);
}

// ---------------------------------------------------------------------------
// ControlBody: a braced block at the control statement's level, or one
// statement one step in.
// ---------------------------------------------------------------------------

static int StartControlBody(bool afterElse)
{
    EngineStateRecord &E = EngineState;
    E.CurrentIndent += E.Step;
    PushNesting(E.CurrentIndent, NestBlock);
    if (E.CodeRules)
        NoteBlockOpen(true);
    const int32_t line = E.LineNumber;
    while (!E.EndOfInput) {
        uint8_t c = E.CurrentChar;
        if (c == '{') {
            PopNesting();
            E.CurrentIndent = TopEntry().Indent;
            Resume(ControlBodyAfterBlock);
            Call(StatementStep);
            return StepCalled;
        }
        if (c == '#' && E.PpBody) {
            int32_t depth = E.ConditionalDepth;
            TakeDirective();
            if (E.ConditionalDepth == depth + 1) {
                OpenPpBody(depth);
                Resume(ControlBodyPp);
                return StepCalled;
            }
            continue;
        }
        if (!HandleCommonByte(c, CommonBetweenStatements)) {
            // else-if-flat: the if is laid out as the else is, not as its body
            if (afterElse && E.ElseIfFlat && ElseIfOnLine(line)) {
                E.CurrentIndent -= E.Step;
                TopEntry().Indent = E.CurrentIndent;
            }
            Resume(ControlBodyAfterStatement);
            Call(StatementStep);
            return StepCalled;
        }
    }
    return StepReturns;
}

// A body that began with #if (pp-body): one statement after another, each
// branch at the body's level, until its #endif; then the body is done. A
// word left pending by an if's look-ahead for else begins the next one.
static int TakePpBody(void)
{
    EngineStateRecord &E = EngineState;
    while (!E.EndOfInput && !PpBodyEnded()) {
        if (WordPending() || !HandleCommonByte(E.CurrentChar, CommonBetweenStatements)) {
            Call(StatementStep);
            return StepCalled;
        }
    }
    ClosePpBody();
    return StepReturns;
}

void FormatStatement(void)
{
    EngineStateRecord &E = EngineState;
    const size_t base = E.FrameCount;
    if (base == 0 && E.MacroCalls)
        StartFileStatement();
    Call(StatementStep);

    while (E.FrameCount > base) {
        uint8_t frame = E.Frames[E.FrameCount - 1];
        uint8_t inBlock = frame & FrameBlockKinds;
        int step = StepReturns;
        switch (frame & FrameResume) {
        case StatementStep:
            step = TakeStatementSteps(inBlock);
            break;
        case StatementAfterIf:
            step = TakeAfterIf(inBlock);
            break;
        case StatementAfterBody:
            if (inBlock) {
                Resume(StatementStep | inBlock);
                step = StepCalled;
            }
            break;
        case ControlBodyStart:
        case ControlBodyElse:
            step = StartControlBody((frame & FrameResume) == ControlBodyElse);
            break;
        case ControlBodyPp:
            step = TakePpBody();
            break;
        case ControlBodyAfterBlock:
            break;
        case ControlBodyAfterStatement:
            PopNesting();
            E.CurrentIndent = TopEntry().Indent;
            break;
        }
        if (step == StepReturns)
            E.FrameCount--;
    }
}
