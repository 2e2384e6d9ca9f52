// The engine's private contract: the state record every part of the single
// pass works on, the reader and writer every part calls on the hot path
// (inline, so that a byte taken costs no call), and the procedures the parts
// call across files. Nothing outside engine/ includes it.
//
// The pass is split by what it reads: reader.cpp (streams, findings),
// words.cpp (keywords and directive names), runs.cpp (stretches copied
// straight from the buffer), comments.cpp (comments and literals),
// directives.cpp (preprocessor lines and conditional snapshots),
// statements.cpp (the descent that sets each line's indentation) and
// format.cpp (a run from start to end).
#pragma once

#include "engine/engine.h"

#include <cstring>


enum { NestBlock = 1, NestParen = 2, NestBracket = 3 };
enum { KindIf = 1, KindElse = 2, KindLoop = 3, KindSwitch = 4, KindLabel = 5, KindDo = 6 };
enum { CondOpen = 1, CondAlternative = 2, CondClose = 3 };
enum { WordMax = 64 };
enum { OutCarryMax = 512 }; // output bytes assign-align keeps across a flush

// What a run's context is, and so what it may do by itself (the runs are
// further down).
enum RunMode {
    ModeCopy,           // comments, literals, the rest of a preprocessor line
    ModeStatement,      // a statement: words may be keywords; ";" ends it
    ModeBlockStatement, // a statement inside a block, where ";" does not end the call
    ModeGroup,          // inside parentheses or brackets
};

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

// The bits of LineEndFlags (see the comment and directive layouts below).
enum : uint8_t {
    LineKeepLeading = 1, // between the markers: line starts keep their input's blanks and tabs
    LineInDefine = 2,    // inside a #define body laid out as code
    LineMacroCall = 4,   // inside a file-level invocation that macro-calls looks at
    LineOwnStep = 8,     // after the "{" of a block at file level whose first line own-step measures
    LineBraceChain = 16, // on the line of a "{" that began its line inside a block (brace-chain)
    LineAssignPending = 32, // within one line start: assign-align has a statement that went on to place,
    LineCondPending = 64,   // cond-colon one that a ":" may not have ended
                            // (set and cleared there, never through SetLineEndFlags: runs stay on)
};

struct EngineStateRecord {
    // reader and writer
    uint8_t CurrentChar;    // the character under examination; a blank at end of input
    uint8_t PreviousChar;   // the character current before the last ReadChar
    int32_t InputColumn;    // column of CurrentChar in its input line
    int32_t LineNumber;     // 1-based line of CurrentChar
    bool EndOfInput;        // the input has no more characters
    bool AtLineStart;       // the next character written begins a re-indented line
    bool RunsOff;           // no run starts: EngineByteAtATime, or LineEndFlags set (see below)
    bool LineEndCr;         // the last line end read stood for CR LF
    bool WriteFailed;       // a write to the output failed
    int32_t CurrentIndent;  // indentation emitted before the next re-indented line
    int32_t OutputColumn;   // column of the next character written
    int32_t TabWidth;       // columns of a tab that opens a line: TabStep, 1 when that is below 1
    int32_t IndentShapeOf;  // the indentation IndentFrom and IndentLength make up
    int32_t IndentFrom;     // where its bytes begin in TabsThenBlanks, or -1: more than 64 bytes
    int32_t IndentLength;   // how many bytes they are
    int32_t Step;           // columns per nesting level: IndentStep, or the file's own (own-step)
    bool UseTabs;           // indent with tabs: UseTabs, or not when the file has none (own-step)

    // the streams, with the engine's own cursors into their buffers
    TextStream *In;
    TextStream *Out;
    const uint8_t *InPtr;   // next input byte
    const uint8_t *InEnd;   // end of the input bytes at hand
    uint8_t *OutPtr;        // next output byte
    uint8_t *OutEnd;        // end of the output buffer
    uint8_t Pushback[40];   // bytes read while looking for a byte order mark, and a sentinel
                            // (room for the loads of the runs and the keyword test past it)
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
    size_t FrameCapacity;   // frames the block at Frames has room for

    // comment and directive layouts (layout_comments.cpp)
    uint8_t LineEndFlags;   // Line... bits: a line end goes through TakeFlaggedLineEnd
    bool CommentText;       // the comment-text rule is on
    bool DefineBody;        // the define-body rule is on
    bool DefineEnded;       // the end of input stands for the line end that closed a #define
    NestingEntry *DefineStack; // the nesting of a #define body, kept from one body to the next
    size_t DefineCapacity;
    // splice-align (layout_comments.cpp): on (with define-body), and the
    // body line at hand, which its line end may move
    bool SpliceAlign;
    int32_t SpliceColumn;    // column of the "\" the body's lines align with; -1 none, -2 not yet known
    bool SpliceHead;         // that "\" ends the #define's head: the next line is the body's first
    bool SpliceLine;         // the line at hand may move
    bool SpliceFirst;        // it is the body's first line: its move moves the body's level
    int32_t SpliceTop;       // NestingTop where it began
    int32_t SpliceInput;     // the input column of its first byte
    uint8_t *SpliceStart;    // where its indentation begins in the output buffer
    // the runs StartRuns picked for the rules on (runs.cpp): in code, in
    // copying contexts, and the statement runs for labels-left and loop-macros
    int (*CodeRun)(RunMode, const uint8_t *);
    int (*CopyRun)(RunMode, const uint8_t *);
    int (*LinesRun)(RunMode, const uint8_t *);
    // the class table of the statement runs StartRuns picked, at statement
    // level (see runs.cpp)
    const uint8_t *StatementTable;
    // the line layout rules (layout_lines.cpp); looked at only when LineRules or CodeRules is set
    bool LineRules;          // paren-break, continuation or keep-align is on: lines are placed by the rules
    bool CodeRules;          // continuation, init-align or keep-align is on: LastCode is followed
    bool PlainAfter[256];    // by LastCode: the next line at block level begins a statement (see layout_lines.cpp)
    uint8_t RunEndNote[256]; // by a line's last byte (or LastCode): RunEnd... bits
    bool InComment;          // inside a block comment: its lines are the comment's own
    uint8_t LineHook;        // LineHook...: how a re-indented line is placed (see UpdateLineHook)
    uint8_t LineHookIn[2];   // LineHook outside and inside a block comment
    int32_t CommentColumn;   // input column of that comment's "/"
    int32_t CommentOutput;   // and its output column
    int32_t ColumnOverride;  // the input column of the next line's first byte when its writer read past it, or -1
    const uint8_t *RunFirst; // where the run at work began
    const uint8_t *RunCommentEnd; // the end of the last comment the run at work took, or its first byte (or null)
    const uint8_t *RunCodeEnd; // where the code before that comment ends (the run's first byte: none)
    const uint8_t *const *AfterOpen; // AfterOpenPlain, or AfterOpenBreaks with the rules on
    // The line track, from BreakState to LineShift: what a directive amid
    // the rules leaves as it was, saved and restored as one span (keep these
    // fields together, and nothing else among them)
    uint8_t BreakState;      // BreakNone, BreakOpen or BreakEnded, for the "(" in BreakSlot
    int32_t BreakSlot;       // nesting slot of the last "(" opened
    int32_t BreakBase;       // indentation of the line that "(" stands on
    int32_t LineIndent;      // indentation the current line was given
    uint8_t LastCode;        // the last code byte taken (comments and directives are none), or CodeHeaderEnd
    uint8_t LastCode2;       // the byte before it in the input (looked at only when LastCode is ":" or "&"),
                             // or CodeCaseColon
    bool Continued;          // the statement has gone on past a line end (continuation)
    bool NamespaceLine;      // the statement began with "namespace"
    uint8_t LineFirst;       // the first byte of the last line the rules placed
    uint64_t CodeBodies;     // bit (slot & 63): the block there holds code, not declarations
    uint64_t InitBodies;     // bit (slot & 63): the block there is an initialiser
    int32_t FirstColumn;     // input column of the first line of the statement at hand (keep-align)
    int32_t FirstIndent;     // the indentation that line was placed at (it went to GivenIndent of it)
    int32_t LineShift;       // what the rules added to the last line at block level
    int32_t BlockShift[64];  // by slot & 63: the shift the line that opened the block had
    int32_t BrokenIndent[64]; // by slot & 63: the indentation a "(" that ended its line gave its group
    bool ParenClose;         // paren-close or paren-fit is on: OpenLineIndent is kept
    int32_t OpenLineIndent[64]; // by slot & 63: the indentation of the line the "(" there stands on (paren-close)

    // statement layout rules (layout_statements.cpp), set from Options.Layout
    // when a run starts
    bool ElseIfFlat;        // an if after else on its line stays at the else's level
    bool LabelsLeft;        // goto labels in column 0
    bool PpBody;            // a braceless body made of #if branches
    bool LoopMacros;        // list_for_each(...) and the like head a loop
    bool CaseBrace;         // "case X: {" opens no extra level
    bool DoubleBrace;       // "{ {" opens one level
    bool StatementLineStops;// labels-left or loop-macros: a statement line that begins with a word is looked at
    int32_t *PpBodyDepths;  // for each open #if body, the conditional depth before its #if
    int32_t PpBodyCount;
    bool ExternC;           // extern "C" { opens no level
    bool MacroCalls;        // a file-level invocation whose lines are invocations: one step in
    uint8_t LineWordRules;  // LineWord... bits: what loop-macros, extern-c and macro-calls look for in line-start words
    uint8_t MacroState;     // MacroNone, MacroLook, MacroIn or MacroClosed (layout_statements.cpp)
    int32_t MacroBase;      // indentation of the invocation's first line
    int32_t MacroSlot;      // nesting slot of its "("
    uint8_t OwnStepLook;    // own-step: OwnStepSettled (or off), OwnStepBlock, OwnStepLines or OwnStepSlash
    uint8_t OwnStepCode;    // LastCode when a line that begins with "/" was passed (OwnStepSlash)
    bool BraceChain;        // a block whose "{" line ends after a statement opens no level
    bool ChainNext;         // the statement called for begins with a "{" that began its line
    int32_t ChainSlot;      // nesting slot of that block
    int32_t ChainIndent;    // the level it keeps when it opens none
    int32_t ChainLine;      // the line of its "{"
    int32_t ChainLast;      // the last line whose "{" opened no level, or -1
    bool BodyComments;      // comments after nested braceless bodies go where the next statement goes

    // what continuation adds to the lines of a statement that goes on: the
    // step, or assign-align's offset
    int32_t ContinuedStep;
    // assign-align (layout_lines.cpp): on (with continuation), and the last
    // bytes of the output handed on before the buffer's, so that the line
    // before the one at hand can be read whole
    bool AssignAlign;
    bool CondColon;          // cond-colon is on (with continuation), beside AssignAlign: FlushOutput reads the two at once
    const uint8_t *OutBegin; // the first byte of the buffer this run wrote
    bool OutCarryFromStart;  // OutCarry begins where the run's output began
    int32_t OutCarryLength;
    uint8_t OutCarry[OutCarryMax];
    // paren-fit (layout_lines.cpp): on, and the line it waits on
    bool ParenFit;
    bool FitPending;         // the line at FitLine is still to be looked at
    uint8_t *FitLine;        // where that line's indentation begins in the output buffer
    int32_t FitIndent;       // the indentation it got, after its group's "("
    int32_t FitBase;         // the indentation of the line its group's "(" stands on
};

extern thread_local EngineStateRecord EngineState;

// Findings go through EngineReport and add to ErrorCount; after a failed
// write they are dropped with the text they are about.
void Report(int entry, int32_t argument);

// ---------------------------------------------------------------------------
// Line layout rules: paren-break, continuation, init-align, keep-align
// (layout_lines.cpp)
//
// With paren-break, continuation or keep-align on (LineRules), each
// re-indented line gets its indentation when its first byte goes out, from
// the line-start procedure of the writer that takes it (LineStartFromRun,
// ...Word, ...Char): the design's CurrentIndent, changed by the rules for
// that line only. With continuation, init-align or keep-align on
// (CodeRules), the handlers keep the last code byte taken (LastCode) and
// the kind of each block opened; code runs note LastCode at each line end
// they pass under any line rule. Each call below is made only when one of
// the two is set; the notes in LastCode are plain stores the handlers make
// whatever the rules.
// ---------------------------------------------------------------------------

// What is known of the last "(" opened: nothing, only blanks and comments
// follow it so far on its line, or its line ended right after it.
enum : uint8_t { BreakNone, BreakOpen, BreakEnded };

// Sets LineRules and CodeRules from Options.Layout and the rules' state
// for a new run.
void StartLineRules(void);
// Who writes a line's first bytes: WriteChar (CurrentChar or, for a "/"
// that opens a comment or divides, the byte before it), WriteWord (the
// pending word), or a run (bytes in the input buffer): a copying run, or a
// run in code, which is never inside a block comment.
// A run with no line rule on passes LineFromPlainRun: its lines go where
// the nesting puts them; a code run under paren-break alone passes
// LineFromBreakRun (its lines go to the line start's procedure, whose
// call costs its loop less than the quick test inline); one under
// paren-close alone (or with rules that are no line rules) passes
// LineFromCloseRun (CloseRunLineIndent), one under paren-fit with at most
// paren-close beside it LineFromFitRun (FitRunLineIndent).
enum : uint8_t { LineFromChar, LineFromWord, LineFromRun, LineFromCodeRun, LineFromPlainRun, LineFromBreakRun,
                 LineFromCloseRun, LineFromFitRun, LineFromMask = 15 };
// What a code run that places its lines (LineFromCodeRun) adds to it: the
// rules on leave some notes of a statement's first line unread, and without
// paren-break and paren-close its lines always have LineHookQuick (no "("
// ends a line, and no run starts where a writer may read past a line's first
// byte). No notes of continuation (Continued, NamespaceLine, LineFirst), no
// notes of keep-align (FirstColumn, FirstIndent), no LineIndent and no look at
// the hook.
enum : uint8_t { LineNoContinued = 16, LineNoKept = 32, LineNoBreaks = 64 };

// Does the line whose first bytes are first[0..length) begin with the word
// "namespace"?
bool LineBeginsNamespace(const uint8_t *first, int32_t length);
// A "(" was pushed, by its handler or by a run that stopped after it: what
// follows on its line decides.
void NoteOpen(void);
// paren-close: the "(" just pushed, at the top of the nesting, stands on a
// line placed at indent.
static inline void NoteOpenLine(int32_t indent)
{
    EngineStateRecord &E = EngineState;
    E.OpenLineIndent[static_cast<uint32_t>(E.NestingTop) & 63] = indent;
}
// paren-fit: the line at the top's group, placed at indent (its first byte
// first, column its input column), is one the rule may move; it is looked
// at once it is behind. Out of line: most group lines are no such line.
void NoteFitLine(const NestingEntry &top, uint8_t first, int32_t column, int32_t indent);
// paren-fit's quick test at a line in a group: a line aligned after its
// "(" that stands more than a step in from the line of the "(", and begins
// with code that is no ")" and no brace (keep-align keeps no offset for a
// brace, so a second run would move it again).
__attribute__((always_inline)) static inline void FitLineStart(const NestingEntry &top, uint8_t first,
                                                               int32_t column, int32_t indent)
{
    const EngineStateRecord &E = EngineState;
    const int32_t open = E.OpenLineIndent[static_cast<uint32_t>(E.NestingTop) & 63];
    if (top.Kind == NestParen && indent == top.Indent && indent > (open > 0 ? open : 0) + E.Step &&
        first != ')' && first != '/' && first != '#' && first != '{' && first != '}')
        NoteFitLine(top, first, column, indent);
}
// While BreakState is BreakOpen: takes a blank, a comment or the line end
// after the "(" and returns true, or returns false, having taken nothing,
// at the first code byte.
bool TakeAfterOpen(void);

// After a run in code: with paren-break on, a run stops after a "(" that
// may end its line (AfterOpenBreaks), and the handlers go on from there.
static inline void NoteRunOpen(void)
{
    if (EngineState.LineRules && EngineState.PreviousChar == '(')
        NoteOpen();
}

// Stands in LastCode after a control header, else or do: the statement
// before the body is done. CodeCaseColon stands in LastCode2 after a case
// label's ":" (no ":" or "&", which LastCode2 is tested for).
enum : uint8_t { CodeHeaderEnd = 1, CodeCaseColon = 2 };

// The handlers note each code byte they write, CurrentChar being c.
static inline void NoteCode(uint8_t c)
{
    if (c == '\\')
        return; // a backslash before a line end splices the lines
    EngineState.LastCode = c;
    EngineState.LastCode2 = EngineState.PreviousChar;
}

static inline void NoteHeaderEnd(void)
{
    EngineState.LastCode = CodeHeaderEnd;
}

// The bytes that are code where a line ends: all but blanks, control bytes
// and the backslash of a splice; CodeEndPair for ":" and "&", whose byte
// before them the rules look at too (LastCode2).
enum : uint8_t { CodeEndNone, CodeEndByte, CodeEndPair };

struct CodeEndTable {
    uint8_t Is[256];
};

static constexpr CodeEndTable MakeCodeEndTable(void)
{
    CodeEndTable t{};
    for (int c = 0; c < 256; c++)
        t.Is[c] = c == ':' || c == '&' ? CodeEndPair : c > ' ' && c != '\\' ? CodeEndByte : CodeEndNone;
    return t;
}

static constexpr CodeEndTable CodeEnds = MakeCodeEndTable();

// A code run took [RunFirst, to): the line rules keep its last code byte.
// Where to is not right after code, the code ends further back, past
// blanks, line ends and the comments the run took.
void NoteRunCodeBefore(const uint8_t *to);

static inline void NoteRunCode(const uint8_t *to)
{
    EngineStateRecord &E = EngineState;
    const uint8_t c = to[-1], k = CodeEnds.Is[c];
    if (k != CodeEndNone && to != E.RunCommentEnd) { // most lines end with their code
        E.LastCode = c;
        if (k == CodeEndPair)
            E.LastCode2 = to - 1 > E.RunFirst ? to[-2] : E.PreviousChar;
        return;
    }
    // most "{" and keywords a run stops at stand one blank after code
    // (") {", "} else"): what NoteRunCodeBefore finds, without its walk
    const uint8_t *end = to - 1;
    if (c == ' ' && to != E.RunCommentEnd && end > E.RunFirst && end != E.RunCommentEnd &&
        CodeEnds.Is[end[-1]] != CodeEndNone) {
        E.LastCode = end[-1];
        E.LastCode2 = end - 1 > E.RunFirst ? end[-2] : E.PreviousChar;
        return;
    }
    NoteRunCodeBefore(to);
}

// A code run takes the line end at q: the line's last code byte goes into
// LastCode as the run passes it, so that the next line's start finds it
// there. After a blank line the line end before it, which the same run took
// (or the handlers, when the run started at it), has noted it.
static inline void NoteRunLineEnd(const uint8_t *q)
{
    EngineStateRecord &E = EngineState;
    const uint8_t c = q[-1], k = CodeEnds.Is[c];
    if (k != CodeEndNone && q != E.RunCommentEnd) {
        E.LastCode = c;
        if (k == CodeEndPair)
            E.LastCode2 = q - 1 > E.RunFirst ? q[-2] : E.PreviousChar;
    } else if (c != '\n') {
        NoteRunCodeBefore(q);
    }
}

// The bits of RunEndNote: the byte is code where a line ends (CodeEndByte
// or CodeEndPair), it is ":" or "&" (CodeEndPair), PlainAfter holds for it.
enum : uint8_t { RunEndCode = 1, RunEndPair = 2, RunEndPlain = 4 };

// NoteRunLineEnd for a run that places the next line itself: returns
// RunEndPlain when PlainAfter holds for the LastCode it leaves (most lines:
// their last byte, from the one table). RunCommentEnd is the run's first
// byte until it takes a comment: a run that starts at a line end leaves
// the note to the handlers, which took the line (q[-1] may lie before the
// buffer there).
static inline uint8_t NoteRunLineEndPlain(const uint8_t *q)
{
    EngineStateRecord &E = EngineState;
    if (q != E.RunCommentEnd) {
        const uint8_t c = q[-1], t = E.RunEndNote[c];
        if (t & RunEndCode) {
            E.LastCode = c;
            if (t & RunEndPair)
                E.LastCode2 = q - 1 > E.RunFirst ? q[-2] : E.PreviousChar;
            return t & RunEndPlain;
        }
        if (c != '\n')
            NoteRunCodeBefore(q);
    } else if (q != E.RunFirst) {
        NoteRunCodeBefore(q);
    }
    return E.RunEndNote[E.LastCode] & RunEndPlain;
}

// A code run took a comment from slash to end. Only the last comment is
// kept (RunCommentEnd, and RunCodeEnd where the code before it ends); the
// line ends before it have noted their code.
void NoteRunComment(const uint8_t *slash, const uint8_t *end);

// A block was pushed by a "{" (see NoteBlockOpen).
void NoteBraceOpen(void);

// A block was pushed: by a "{", or for a control statement's body, which
// holds code (unless a namespace's) and is no initialiser. A block opened
// on a line the rules moved moves with it, and so does its "}".
static inline void NoteBlockOpen(bool body)
{
    if (!body) {
        NoteBraceOpen();
        return;
    }
    EngineStateRecord &E = EngineState;
    const uint32_t slot = static_cast<uint32_t>(E.NestingTop) & 63;
    const uint64_t bit = uint64_t(1) << slot;
    E.CodeBodies = E.NamespaceLine ? E.CodeBodies & ~bit : E.CodeBodies | bit;
    E.InitBodies &= ~bit; // read only under init-align
    const int32_t shift = E.LineShift;
    E.BlockShift[slot] = shift;
    if (shift != 0) {
        E.NestingStack[E.NestingTop].Indent += shift;
        E.CurrentIndent += shift;
    }
}

// NoteBraceOpen for a "{" a code run takes, inline: init-align is off
// there (its initialisers' braces are the handlers'), and kinds is false
// when continuation, which alone reads the blocks' kinds, is off too.
__attribute__((always_inline)) static inline void NoteRunBraceOpen(bool kinds)
{
    EngineStateRecord &E = EngineState;
    const uint32_t slot = static_cast<uint32_t>(E.NestingTop) & 63;
    if (kinds) {
        const uint8_t last = E.LastCode;
        const uint64_t bit = uint64_t(1) << slot;
        bool code;
        if (last == ')' || last == CodeHeaderEnd)
            code = !E.NamespaceLine;
        else if (last == '=')
            code = false; // an initialiser
        else
            code = (E.CodeBodies & (uint64_t(1) << (static_cast<uint32_t>(E.NestingTop - 1) & 63))) != 0;
        E.CodeBodies = code ? E.CodeBodies | bit : E.CodeBodies & ~bit;
    }
    const int32_t shift = E.LineShift;
    E.BlockShift[slot] = shift;
    if (shift != 0) {
        E.NestingStack[E.NestingTop].Indent += shift;
        E.CurrentIndent += shift;
    }
}

// HandleDirective for the line rules: a preprocessor line (a #define body
// laid out as code among them) is no part of the statement around it.
void HandleDirectiveAmidRules(void);
// A #define body laid out as code begins: no statement is open in it, and
// its first line is the #define line.
void StartDefineBodyLines(void);

// The indentation of a re-indented line under the line rules, its first
// bytes being first[0..length) (a word may go on past them), which stood at
// the given input column; one procedure for each writer. Most lines take a
// few tests: a line at block level that begins a statement after one that
// ended it (continuation, keep-align; under paren-break alone any line at
// block level) stays at CurrentIndent and is only noted.
int32_t LineStartFromChar(const uint8_t *first, int32_t column);
int32_t LineStartFromWord(const uint8_t *first, int32_t length, int32_t column);
int32_t LineStartFromRun(const uint8_t *first, int32_t length, int32_t column);
int32_t LineStartFromCodeRun(const uint8_t *first, int32_t length, int32_t column);
// The same for a line that the quick test below turned away while the
// line hook was LineHookQuick (none of the rarer states holds).
int32_t LineStartPastQuick(const uint8_t *first, int32_t length, int32_t column, uint8_t source);
// What LineStartPastQuick does for a "{" that begins a line at block level
// after one that did not end its statement (a function's body).
int32_t LineStartOpenBrace(const uint8_t *first, int32_t length, int32_t column);

// How a re-indented line is placed: where the nesting puts it (no line
// rule on, or a block comment's own line without keep-align), by the
// rules with the quick test for the common line first (IndentOfLine), or
// by the rules' procedures alone, while one of the rarer states they look
// at holds: a "(" ended the line before (BreakEnded), the writer read past
// the line's first byte (ColumnOverride), a #define body laid out as code,
// a block comment's own lines under keep-align.
// A block comment's own lines under keep-align (with CommentIndent) keep
// their offset from the comment's "/" (LineHookComment).
enum : uint8_t { LineHookOff, LineHookQuick, LineHookFull, LineHookComment };

// After a change to BreakState, ColumnOverride or LineEndFlags.
static inline void UpdateLineHook(void)
{
    EngineStateRecord &E = EngineState;
    const bool rare = E.BreakState == BreakEnded || E.ColumnOverride >= 0 || (E.LineEndFlags & LineInDefine);
    E.LineHookIn[0] = !E.LineRules ? LineHookOff : rare ? LineHookFull : LineHookQuick;
    E.LineHook = E.LineHookIn[E.InComment];
}

// A block comment's continuation lines are the comment's own: under the
// line rules only keep-align (with CommentIndent) places them, so without
// it they go where the comment puts them without the line-start procedures.
static inline void SetInComment(bool block)
{
    EngineStateRecord &E = EngineState;
    E.InComment = block;
    E.LineHook = E.LineHookIn[block];
}

// What the first byte of a line asks of the line start beyond the plain
// case: a comment, a "}" (its block may have moved), maybe "namespace".
enum : uint8_t { FirstPlain, FirstBrace, FirstSlash, FirstN };

struct LineFirstTable {
    uint8_t Class[256];
};

static constexpr LineFirstTable MakeLineFirstTable(void)
{
    LineFirstTable t{};
    t.Class[uint8_t('/')] = FirstSlash;
    t.Class[uint8_t('}')] = FirstBrace;
    t.Class[uint8_t('n')] = FirstN;
    return t;
}

static constexpr LineFirstTable LineFirstClass = MakeLineFirstTable();

// A line at block level begins a statement, at indent (shift of it added
// by the rules): what the rules keep of it for the lines after it.
// NoteStatementStart leaves LineIndent, which only paren-break and paren-close read.
// notes: the Line... bits of a code run's source that leave notes out.
__attribute__((always_inline)) static inline void NoteStatementStart(uint8_t c, bool space, int32_t column,
                                                                     int32_t indent, int32_t shift,
                                                                     uint8_t notes = 0)
{
    EngineStateRecord &E = EngineState;
    if (!(notes & LineNoContinued)) {
        E.Continued = false;
        E.NamespaceLine = space;
        E.LineFirst = c;
    }
    // two plain stores (GCC would pair them through a vector register,
    // which costs two instructions more)
    if (!(notes & LineNoKept)) {
        *static_cast<volatile int32_t *>(&E.FirstColumn) = column;
        E.FirstIndent = indent;
    }
    E.LineShift = shift;
}

__attribute__((always_inline)) static inline void NoteStatementLine(uint8_t c, bool space, int32_t column,
                                                                    int32_t indent, int32_t shift,
                                                                    uint8_t notes = 0)
{
    NoteStatementStart(c, space, column, indent, shift, notes);
    if (!(notes & LineNoBreaks))
        EngineState.LineIndent = indent;
}

// A block comment's own line under keep-align (LineHookComment), which
// stood at the given input column: the offset from the comment's "/", when
// that is positive.
__attribute__((always_inline)) static inline int32_t CommentLineIndent(int32_t column)
{
    const EngineStateRecord &E = EngineState;
    const int32_t offset = column - E.CommentColumn;
    return offset > 0 ? E.CommentOutput + offset : E.CurrentIndent;
}

// A code run's line under paren-close with no other line rule and none
// that follows the statements, first its first byte: where the nesting
// puts it, a ")" that begins it at the line its "(" stands on. No "("
// ends its line for such a rule (no BreakEnded), no run starts in a
// #define body laid out as code, and a comment kept at its input column
// stays at CurrentIndent too (no paren-break moved its group); of what
// the line start notes, such a rule reads only LineIndent (no shift ever
// moves a line: LineShift stays 0).
__attribute__((always_inline)) static inline int32_t CloseRunLineIndent(uint8_t first)
{
    EngineStateRecord &E = EngineState;
    int32_t indent = E.CurrentIndent;
    if (first == ')' && E.NestingStack[E.NestingTop].Kind == NestParen) {
        const int32_t open = E.OpenLineIndent[static_cast<uint32_t>(E.NestingTop) & 63];
        indent = open > 0 ? open : 0;
    }
    E.LineIndent = indent;
    return indent;
}

// The same under paren-fit with no other line rule but paren-close, which
// moves a ")" only when it is on; no rule keeps input offsets there, so
// the column is not asked.
__attribute__((always_inline)) static inline int32_t FitRunLineIndent(uint8_t first)
{
    EngineStateRecord &E = EngineState;
    int32_t indent = E.CurrentIndent;
    const NestingEntry &top = E.NestingStack[E.NestingTop];
    if (first != ')') {
        FitLineStart(top, first, 0, indent);
    } else if (top.Kind == NestParen && (Options.Layout & LayoutParenClose)) {
        const int32_t open = E.OpenLineIndent[static_cast<uint32_t>(E.NestingTop) & 63];
        indent = open > 0 ? open : 0;
    }
    E.LineIndent = indent;
    return indent;
}

// The indentation of a re-indented line, inline where its first bytes are
// written: most lines under the rules begin a statement at block level
// after one that ended (or, under paren-break alone, stand at block level)
// and stay where the nesting puts them, a "}" with the block it closes;
// they are only noted here. The others go to the procedures above.
// known: the line's first byte, when the writer knows it ("{", "}"), or -1.
__attribute__((always_inline)) static inline int32_t IndentOfLine(const uint8_t *first, int32_t length,
                                                                  int32_t column, uint8_t from, int known = -1)
{
    EngineStateRecord &E = EngineState;
    const uint8_t source = from & LineFromMask, notes = from & ~LineFromMask;
    if (source == LineFromPlainRun)
        return E.CurrentIndent;
    if (source == LineFromCloseRun)
        return CloseRunLineIndent(first[0]);
    if (source == LineFromFitRun)
        return FitRunLineIndent(first[0]);
    if (source == LineFromBreakRun) // paren-break alone: the line start's own procedure
        return LineStartFromCodeRun(first, length, column); // (a code run is in no comment: never LineHookOff)
    const uint8_t hook = (notes & LineNoBreaks) ? uint8_t(LineHookQuick) : E.LineHook;
    if (source != LineFromCodeRun && hook == LineHookOff) // a code run with the rules is in no comment
        return E.CurrentIndent;
    if (source == LineFromRun && hook == LineHookComment) // most lines a copying run begins are a comment's
        return CommentLineIndent(column);
    // a word begins with a letter, a digit or "_": plain, or maybe "namespace"
    // (which only continuation notes: a code run without it takes it as plain)
    const uint8_t c = known >= 0 ? uint8_t(known) : first[0];
    const uint8_t k = source == LineFromWord      ? (c == 'n' ? uint8_t(FirstN) : uint8_t(FirstPlain))
                      : source == LineFromCodeRun ? (c == '}'   ? uint8_t(FirstBrace)
                                                     : c == '/' ? uint8_t(FirstSlash)
                                                     : c == 'n' && !(notes & LineNoContinued) ? uint8_t(FirstN)
                                                                : uint8_t(FirstPlain))
                                                  : LineFirstClass.Class[c];
    // a code run's "{" that begins a line after a ")" (a function's body)
    // goes to the "{"'s own procedure at once
    if (known == '{' && source == LineFromCodeRun && hook == LineHookQuick && !E.PlainAfter[E.LastCode] &&
        E.NestingStack[E.NestingTop].Kind == NestBlock)
        return LineStartOpenBrace(first, length, column);
    // a comment that follows the code begins a statement line too
    if (__builtin_expect(hook == LineHookQuick && E.PlainAfter[E.LastCode] &&
                             (k <= FirstBrace || (k == FirstSlash && Options.CommentIndent)) &&
                             E.NestingStack[E.NestingTop].Kind == NestBlock,
                         1)) {
        int32_t indent = E.CurrentIndent, shift = 0;
        if (k == FirstBrace) {
            shift = E.BlockShift[static_cast<uint32_t>(E.NestingTop + 1) & 63];
            indent += shift;
        } else if (k == FirstSlash && source == LineFromChar) {
            column--; // HandleSlash writes the "/" it has read past
        }
        NoteStatementLine(c, false, column, indent, shift, notes);
        return indent;
    }
    if (hook == LineHookQuick)
        return LineStartPastQuick(first, length, column, source);
    if (source != LineFromCodeRun && hook == LineHookComment)
        return CommentLineIndent(column);
    if (source == LineFromChar)
        return LineStartFromChar(first, column);
    if (source == LineFromWord)
        return LineStartFromWord(first, length, column);
    if (source == LineFromCodeRun)
        return LineStartFromCodeRun(first, length, column);
    return LineStartFromRun(first, length, column);
}

// ---------------------------------------------------------------------------
// Reader and writer
//
// CurrentChar is the byte under examination; ReadChar moves past it. A line
// that is re-indented begins with AtLineStart set: the first byte written
// after it puts out CurrentIndent columns first, and the blanks and tabs
// that opened the line in the input are dropped by whoever meets them.
// ---------------------------------------------------------------------------

// Makes more input bytes available. Returns false at the end of the input
// (or after a failed write, which ends it too).
bool Refill(void);
// Hands the bytes written so far to the output stream; a failure sets
// WriteFailed.
void FlushOutput(void);
// paren-fit: looks at the line it waits on and rewrites its indentation in
// the output buffer when it goes in (FitPending is cleared).
void ResolveFit(void);
// Writes one byte, the indentation first when it begins a re-indented line.
void WriteChar(uint8_t c);
// assign-align: keeps the last bytes of the output FlushOutput hands on.
void CarryOutput(const uint8_t *from, size_t n);

// Moves a column past one character: a tab to the next tab stop, a line end
// to 0, a UTF-8 continuation byte nowhere, anything else by one.
static inline int32_t ColumnAfter(int32_t column, uint8_t c)
{
    if (c <= '\n') {
        if (c == '\t') {
            int32_t step = Options.TabStep;
            if (step < 1)
                return column + 1;
            return column + step - column % step;
        }
        if (c == '\n')
            return 0;
    }
    return column + ((c & 0xC0) != 0x80);
}

// Makes the next input byte current; a CR directly before an LF is taken
// as part of that line end. Columns and PreviousChar are the caller's.
__attribute__((always_inline)) static inline void FetchChar(void)
{
    EngineStateRecord &E = EngineState;
    if (E.InPtr == E.InEnd && !Refill()) {
        E.EndOfInput = true;
        E.CurrentChar = ' ';
        return;
    }
    uint8_t c = *E.InPtr++;
    if (c <= '\r') {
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
    }
    E.CurrentChar = c;
}

__attribute__((always_inline)) static inline void ReadChar(void)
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

static inline void Put(uint8_t c)
{
    EngineStateRecord &E = EngineState;
    if (E.OutPtr == E.OutEnd)
        FlushOutput();
    *E.OutPtr++ = c;
}

// WriteChar for a byte of one column that is no line end ("{", ";", "("
// and the like): inside a line it is one store.
static inline void WriteCodeChar(uint8_t c)
{
    EngineStateRecord &E = EngineState;
    if (E.AtLineStart || E.OutPtr == E.OutEnd) {
        WriteChar(c);
        return;
    }
    *E.OutPtr++ = c;
    E.OutputColumn++;
}

// ReadChar for a CurrentChar of one column that is no line end.
__attribute__((always_inline)) static inline void ReadCodeChar(void)
{
    EngineStateRecord &E = EngineState;
    E.PreviousChar = E.CurrentChar;
    E.InputColumn++;
    if (!E.EndOfInput)
        FetchChar();
}

// 64 tabs, then 64 blanks: the bytes of every indentation of at most 64
// bytes stand together in it.
struct IndentBytes {
    uint8_t Bytes[128];
};
constexpr IndentBytes MakeTabsThenBlanks(void)
{
    IndentBytes r{};
    for (int i = 0; i < 128; i++)
        r.Bytes[i] = i < 64 ? '\t' : ' ';
    return r;
}
inline constexpr IndentBytes TabsThenBlanks = MakeTabsThenBlanks();

// Emits n columns of indentation the long way (see EmitIndent).
void EmitIndentSlow(int32_t n);

// Emits n columns of indentation: as many tabs as fit, then blanks. A line
// starts at column 0, so each tab is a whole tab step.
__attribute__((always_inline)) static inline void EmitIndent(int32_t n)
{
    EngineStateRecord &E = EngineState;
    // Neighbouring lines mostly share their indentation.
    if (n != E.IndentShapeOf) {
        if (n <= 0)
            return;
        int32_t step = Options.TabStep;
        bool tabs = E.UseTabs && step >= 1;
        int32_t tabCount = tabs ? n / step : 0, blanks = tabs ? n % step : n;
        E.IndentShapeOf = n;
        E.IndentFrom = tabCount + blanks <= 64 ? 64 - tabCount : -1; // one copy of 64 bytes holds it
        E.IndentLength = tabCount + blanks;
    }
    if (E.IndentFrom >= 0 && E.OutEnd - E.OutPtr >= 64) {
        if (E.IndentLength <= 16) // most lines: one copy of 16 bytes
            std::memcpy(E.OutPtr, TabsThenBlanks.Bytes + E.IndentFrom, 16);
        else
            std::memcpy(E.OutPtr, TabsThenBlanks.Bytes + E.IndentFrom, 64);
        E.OutPtr += E.IndentLength;
        E.OutputColumn += n;
        return;
    }
    EmitIndentSlow(n);
}

// PutBytes for longer stretches: up to 128 bytes in four copies when they
// fit, else a buffer at a time.
void PutBytesSlow(const uint8_t *p, size_t n);

// p may be read 32 bytes far whatever n is: every source is a stream buffer
// with its slack or lies inside EngineState.
__attribute__((always_inline)) static inline void PutBytes(const uint8_t *p, size_t n)
{
    EngineStateRecord &E = EngineState;
    if (n <= 32 && E.OutEnd - E.OutPtr >= 32) {
        std::memcpy(E.OutPtr, p, 32);
        E.OutPtr += n;
        return;
    }
    if (n <= 64 && E.OutEnd - E.OutPtr >= 64) { // two copies that overlap, reading only [p, p + n)
        std::memcpy(E.OutPtr, p, 32);
        std::memcpy(E.OutPtr + n - 32, p + n - 32, 32);
        E.OutPtr += n;
        return;
    }
    PutBytesSlow(p, n);
}

// 65 to 128 bytes, with at least 128 bytes of room: four copies that
// overlap, reading only [p, p + n).
__attribute__((always_inline)) static inline void PutFourCopies(const uint8_t *p, size_t n)
{
    EngineStateRecord &E = EngineState;
    std::memcpy(E.OutPtr, p, 32);
    std::memcpy(E.OutPtr + 32, p + 32, 32);
    std::memcpy(E.OutPtr + n - 64, p + n - 64, 32);
    std::memcpy(E.OutPtr + n - 32, p + n - 32, 32);
    E.OutPtr += n;
}

// PutBytes for the segments of the runs that place their lines: a line
// placed at its line end goes out in one segment up to where the run stops
// (none is cut at its first "(" or ")"), so more of them are longer than 64
// bytes; up to 128 take four copies inline, as PutBytesSlow would.
__attribute__((always_inline)) static inline void PutSegmentBytes(const uint8_t *p, size_t n)
{
    EngineStateRecord &E = EngineState;
    if (n <= 32 && E.OutEnd - E.OutPtr >= 32) {
        std::memcpy(E.OutPtr, p, 32);
        E.OutPtr += n;
        return;
    }
    if (n <= 64 && E.OutEnd - E.OutPtr >= 64) {
        std::memcpy(E.OutPtr, p, 32);
        std::memcpy(E.OutPtr + n - 32, p + n - 32, 32);
        E.OutPtr += n;
        return;
    }
    if (n <= 128 && E.OutEnd - E.OutPtr >= 128) {
        PutFourCopies(p, n);
        return;
    }
    PutBytesSlow(p, n);
}

// Writes input bytes [p, q), all one column wide, after the indentation
// when they begin a re-indented line, p standing at the given input column;
// source is LineFromRun, LineFromCodeRun, LineFromPlainRun,
// LineFromBreakRun, LineFromCloseRun or LineFromFitRun.
__attribute__((always_inline)) static inline void WriteSegment(const uint8_t *p, const uint8_t *q, int32_t column,
                                                              uint8_t source, int known = -1)
{
    EngineStateRecord &E = EngineState;
    if (E.AtLineStart) {
        E.AtLineStart = false;
        EmitIndent(IndentOfLine(p, static_cast<int32_t>(q - p), column, source, known));
    }
    if ((source & LineFromMask) == LineFromCodeRun)
        PutSegmentBytes(p, static_cast<size_t>(q - p));
    else
        PutBytes(p, static_cast<size_t>(q - p));
    E.OutputColumn += static_cast<int32_t>(q - p);
}

static inline int32_t TabStopAfter(int32_t column)
{
    int32_t step = Options.TabStep;
    return step < 1 ? column + 1 : column + step - column % step;
}

// The rest of SkipLeadingBlanks from a tab after blanks, column being that
// tab's (reader.cpp).
const uint8_t *SkipMixedBlanks(const uint8_t *q, int32_t &column);

// Passes the blanks and tabs that open a line at q (its leading tabs first,
// then whatever mix follows them) and returns the byte after them; column
// gets that byte's input column. A sentinel ends the scan.

static inline const uint8_t *SkipLeadingBlanks(const uint8_t *q, int32_t &column)
{
    const uint8_t *tabs = q;
    while (*q == '\t')
        q++;
    column = static_cast<int32_t>(q - tabs) * EngineState.TabWidth;
    if (*q != ' ') // most lines: tabs alone, or nothing
        return q;
    const uint8_t *blanks = q;
    while (*++q == ' ') {
    }
    column += static_cast<int32_t>(q - blanks);
    if (*q != '\t') // or tabs, then blanks
        return q;
    return SkipMixedBlanks(q, column);
}

// ---------------------------------------------------------------------------
// Words
//
// A word is looked at whole: ScanWord reads it into PendingWord, where it
// stays until WriteWord puts it out, so that the descent can look at the
// next word (for else) before it decides where that word's line goes.
// ---------------------------------------------------------------------------

// The keywords by (first letter ^ length) & 31, which no two share: each
// slot holds its keyword's letters as one little-endian word.
struct KeywordSlot {
    uint64_t Letters; // the name, zeros after it
    uint8_t Length;   // 0: no keyword
    int16_t Kind;
};

struct WordEntry {
    char Name[8];
    uint8_t Length;
    int16_t Kind;
};

// The words the descent looks at. Runs look them up too, to stop before one.
static constexpr WordEntry KeywordTable[] = {
    {"if", 2, KindIf},         {"else", 4, KindElse},     {"do", 2, KindDo},
    {"for", 3, KindLoop},      {"while", 5, KindLoop},    {"switch", 6, KindSwitch},
    {"case", 4, KindLabel},    {"default", 7, KindLabel},
};

// KeywordSlots holds each keyword at (first letter ^ length) & 31: no two
// may share a slot.
static constexpr bool KeywordSlotsDistinct(void)
{
    const size_t n = sizeof KeywordTable / sizeof KeywordTable[0];
    for (size_t i = 0; i < n; i++)
        for (size_t j = i + 1; j < n; j++)
            if (((static_cast<uint8_t>(KeywordTable[i].Name[0]) ^ KeywordTable[i].Length) & 31) ==
                ((static_cast<uint8_t>(KeywordTable[j].Name[0]) ^ KeywordTable[j].Length) & 31))
                return false;
    return true;
}
static_assert(KeywordSlotsDistinct(), "two keywords share a slot of KeywordSlots");

// The word tables, built when the engine is compiled: the word characters,
// the first letters and lengths of the keywords (bit n of KeywordShape[c] is
// set when some keyword of n letters begins with c) and the keyword slots.
struct WordTableSet {
    bool WordChar[256];
    uint16_t KeywordShape[256];
    KeywordSlot Slots[32];
};

static constexpr WordTableSet MakeWordTables(void)
{
    WordTableSet t{};
    for (int c = 0; c < 256; c++)
        t.WordChar[c] = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    for (const WordEntry &k : KeywordTable) {
        const uint8_t first = static_cast<uint8_t>(k.Name[0]);
        t.KeywordShape[first] = static_cast<uint16_t>(t.KeywordShape[first] | (1u << k.Length));
        KeywordSlot &slot = t.Slots[(first ^ k.Length) & 31];
        uint64_t letters = 0;
        for (int i = 0; i < k.Length; i++)
            letters |= static_cast<uint64_t>(static_cast<uint8_t>(k.Name[i])) << (8 * i);
        slot.Letters = letters;
        slot.Length = k.Length;
        slot.Kind = k.Kind;
    }
    return t;
}

inline constexpr WordTableSet WordTables = MakeWordTables();
inline constexpr const bool (&WordCharTable)[256] = WordTables.WordChar;
inline constexpr const uint16_t (&KeywordShape)[256] = WordTables.KeywordShape;
inline constexpr const KeywordSlot (&KeywordSlots)[32] = WordTables.Slots;

static inline bool IsWordChar(uint8_t c)
{
    return WordCharTable[c];
}

static inline bool WordPending(void)
{
    return EngineState.PendingLength > 0;
}

static inline bool SameWord(const char *name, const uint8_t *w, size_t n)
{
    for (size_t i = 0; i < n; i++)
        if (static_cast<uint8_t>(name[i]) != w[i])
            return false;
    return true;
}

// The Kind of the word w[0..n) when it is one of the descent's keywords,
// else 0. Reads 8 bytes from w whatever n is: the word lies in a stream
// buffer (with its sentinel zeros), in Pushback or in PendingWord.
static inline int16_t KeywordKind(const uint8_t *w, size_t n)
{
    const KeywordSlot &k = KeywordSlots[(w[0] ^ n) & 31];
    if (k.Length != n) // every keyword is shorter than 8 letters
        return 0;
    uint64_t letters;
    std::memcpy(&letters, w, 8);
    letters &= (uint64_t(1) << (8 * n)) - 1;
    return letters == k.Letters ? k.Kind : 0;
}

// Reads the word at CurrentChar into PendingWord (none at all when
// CurrentChar is no word character).
void ScanWord(void);

// Reads the word at CurrentChar, when none is pending, and returns its Kind
// (KindIf ...), or 0 for a word that is none (or no word at all).
static inline int16_t ClassifyWord(void)
{
    EngineStateRecord &E = EngineState;
    if (!WordPending())
        ScanWord();
    if (E.PendingLength == 0 || E.LongWord)
        return 0;
    return KeywordKind(reinterpret_cast<const uint8_t *>(E.PendingWord), static_cast<size_t>(E.PendingLength));
}
// The same for the name after "#": CondOpen, CondAlternative, CondClose or 0.
int16_t ClassifyDirective(void);
// Writes the pending word; a long word's tail, still in the input, follows.
void WriteWord(void);

// ---------------------------------------------------------------------------
// Nesting stack
// ---------------------------------------------------------------------------

// Puts the old value of a slot into the undo log.
void SaveSlot(int32_t index);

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

static inline void PopNesting(void)
{
    if (EngineState.NestingTop > 0)
        EngineState.NestingTop--;
}

static inline NestingEntry &TopEntry(void)
{
    return EngineState.NestingStack[EngineState.NestingTop];
}

// ---------------------------------------------------------------------------
// Runs: whole stretches of bytes that need no decision, taken at once
// ---------------------------------------------------------------------------

// Results of Run.
enum {
    RunTookNothing, // the first byte needs its handler
    RunTook,        // something was taken; the context is as before
    RunInGroup,     // a statement run opened a group and stopped inside it
    RunClosed,      // a group run closed the group it was in, back to a block
    RunEnded = 4,   // a statement run took the ";" that ends its statement or the "}" that closes its block
    RunOpened = 5,  // ... or the "{" that opens the block its statement is (the descent formats its contents)
    // A statement run that meets if, for, while,
    // switch or do writes the keyword itself and, but for do, goes on into
    // its header as the header's group run would: RunControl | Kind when the
    // header is done (closed back to the block), RunControlOpen | Kind when
    // it stopped before that and the header's handler goes on from there;
    // with RunControlBrace the header is done, and the body's "{" follows
    // directly or after one blank, which the run took too.
    RunControl = 8,
    RunControlOpen = 16,
    RunControlBrace = 32,
    RunControlKind = 7,
};

// The classes of bytes in the run tables of the contexts (see runs.cpp);
// RunStop is a byte whose handler must take over.
enum { RunPlain, RunWord, RunKeyStart, RunStop, RunLineEnd, RunCr, RunTab, RunOpen, RunClose, RunStar,
       RunSlash, RunQuote, RunSemicolon, RunBrace, RunOpenBrace };

// The class tables of the contexts (see runs.cpp), built when the engine is
// compiled.
struct ClassTableSet {
    uint8_t BlockStatement[256];  // statement level inside a block
    uint8_t PlainStatement[256];  // statement level: ";" and words need looking at, and the runs take the ";"
    uint8_t PlainOpen[256];       // ... and the "{", where no statement rule looks at it
    uint8_t PlainBlock[256];      // BlockStatement where "}" closes the block plainly
    uint8_t Group[256];           // inside parentheses and brackets
    uint8_t Directive[256];       // the rest of a preprocessor line
    uint8_t BlockComment[256];    // comment lines keep their input columns
    uint8_t IndentedComment[256]; // comment lines follow the code
    uint8_t LineComment[256];
    uint8_t String[256];
    uint8_t Char[256];
    uint8_t Stop[256];            // every byte stops the run
    bool HandlerNotes[256];       // a run stopped at this byte: its handler notes it as code
};

static constexpr void MakeClass(uint8_t *table, const char *stops, bool words, bool lineEnds, bool groups)
{
    for (int c = 0; c < 256; c++) {
        uint8_t kind = RunPlain;
        if (c >= 0x80)
            kind = RunStop;
        else if (words && WordTables.WordChar[c])
            kind = WordTables.KeywordShape[c] != 0 ? RunKeyStart : RunWord;
        table[c] = kind;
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
}

static constexpr ClassTableSet MakeClassTables(void)
{
    ClassTableSet t{};
    MakeClass(t.BlockStatement, "{})]#", true, true, true);
    MakeClass(t.Group, "{}#", false, true, true);
    MakeClass(t.PlainStatement, "{})]#", true, true, true);
    t.PlainStatement[uint8_t(';')] = RunSemicolon;
    MakeClass(t.PlainOpen, "})]#", true, true, true);
    t.PlainOpen[uint8_t(';')] = RunSemicolon;
    t.PlainOpen[uint8_t('{')] = RunOpenBrace;
    MakeClass(t.PlainBlock, "{)]#", true, true, true);
    t.PlainBlock[uint8_t('}')] = RunBrace;
    for (uint8_t *table : {t.BlockStatement, t.PlainStatement, t.PlainOpen, t.PlainBlock, t.Group}) {
        table[uint8_t('/')] = RunSlash;
        table[uint8_t('"')] = table[uint8_t('\'')] = RunQuote;
    }
    MakeClass(t.Directive, "\\\"'/", false, false, false);
    MakeClass(t.BlockComment, "", false, false, false);
    t.BlockComment[uint8_t('*')] = RunStar;
    MakeClass(t.IndentedComment, "", false, true, false);
    t.IndentedComment[uint8_t('*')] = RunStar;
    MakeClass(t.LineComment, "", false, false, false);
    MakeClass(t.String, "\\\"", false, false, false);
    MakeClass(t.Char, "\\'", false, false, false);
    for (int c = 0; c < 256; c++) {
        t.Stop[c] = RunStop;
        t.HandlerNotes[c] = c == ';' || c == '}' || c == ')' || c == ']' || WordTables.WordChar[c];
    }
    return t;
}

inline constexpr ClassTableSet ClassTables = MakeClassTables();
inline constexpr const uint8_t (&BlockStatementClass)[256] = ClassTables.BlockStatement;
inline constexpr const uint8_t (&PlainStatementClass)[256] = ClassTables.PlainStatement;
inline constexpr const uint8_t (&PlainBlockClass)[256] = ClassTables.PlainBlock;
inline constexpr const uint8_t (&PlainOpenClass)[256] = ClassTables.PlainOpen;
inline constexpr const uint8_t (&GroupClass)[256] = ClassTables.Group;
inline constexpr const uint8_t (&DirectiveClass)[256] = ClassTables.Directive;
inline constexpr const uint8_t (&BlockCommentClass)[256] = ClassTables.BlockComment;
inline constexpr const uint8_t (&IndentedCommentClass)[256] = ClassTables.IndentedComment;
inline constexpr const uint8_t (&LineCommentClass)[256] = ClassTables.LineComment;
inline constexpr const uint8_t (&StringClass)[256] = ClassTables.String;
inline constexpr const uint8_t (&CharClass)[256] = ClassTables.Char;
inline constexpr const uint8_t (&StopClass)[256] = ClassTables.Stop;
inline constexpr const bool (&HandlerNotes)[256] = ClassTables.HandlerNotes;
extern const uint8_t *AfterOpenPlain[256];
extern const uint8_t *AfterOpenBreaks[256];

// Fills the tables of AfterOpenPlain and AfterOpenBreaks; once for the
// program.
void InitTables(void);

// May a run start at CurrentChar? Not at a line end that stands for CR LF
// (its CR lies behind it) or a lone CR, nor at the blanks a re-indented
// line drops.
static inline bool CanRun(const uint8_t *table)
{
    const EngineStateRecord &E = EngineState;
    uint8_t c = E.CurrentChar;
    if (table[c] == RunStop || E.RunsOff)
        return false;
    if (c > ' ')
        return true;
    if (c == '\n')
        return !E.LineEndCr;
    return c != '\r' && !(E.AtLineStart && (c == ' ' || c == '\t'));
}

// Takes what the context's handler would take from CurrentChar on, and makes
// the first byte it leaves current; a statement run that stops at a keyword
// reads it as the pending word (RunTook, also when it took nothing else).
// CurrentChar must pass CanRun and no word may be pending. Returns one of the
// results above.
int Run(RunMode mode, const uint8_t *table);
// Picks the runs for the layout rules on; after StartLineRules.
void StartRuns(void);
// The same for a statement run that stops before a line labels-left or
// loop-macros may place (StatementWordMayMatter).
int RunStatementLines(RunMode mode, const uint8_t *table);

// ---------------------------------------------------------------------------
// The handlers
// ---------------------------------------------------------------------------

// A comment or a division sign, CurrentChar being "/".
void HandleSlash(void);
// A literal from its opening mark at CurrentChar to its closing one.
void CopyStringLiteral(void);
void CopyCharLiteral(void);
// A preprocessor line from its "#" through its line end.
void HandleDirective(void);
// A group in parentheses or brackets, through its closing partner; returns
// at a brace, which the descent handles.
void HandleBrackets(void);
// The statement descent from CurrentChar: one statement, or one block.
void FormatStatement(void);

// ---------------------------------------------------------------------------
// Comment and directive layouts (layout_comments.cpp)
//
// A "tevra off" comment makes every line start keep its blanks and tabs up to
// a "tevra on" comment, and a #define body laid out as code ends at its first
// line end without a backslash; macro-calls and own-step look at the line
// after some line ends, and brace-chain at what ended the line of a "{"
// (layout_statements.cpp). Each sets a bit of LineEndFlags; while one
// is set runs stop before line ends, and the handlers' line ends go through
// TakeFlaggedLineEnd, so the plain line end costs one test. While one is set
// no run starts (RunsOff): none then takes a line end or a line's blanks.
// ---------------------------------------------------------------------------

// From FormatSource: the rules' flags from Options.Layout, no marker in force.
void StartCommentLayouts(void);
// Releases what the rules kept for the run.
void EndCommentLayouts(void);
// A line end while LineEndFlags is set; in a #define body, one without a
// backslash before it ends the input until FormatDefineBody takes it.
void TakeFlaggedLineEnd(void);
// The line end at CurrentChar as WriteChar and ReadChar take it, for the
// rules that look at the next line before its first byte goes out: it is
// re-indented, unless a stretch between the markers keeps its blanks.
static inline void TakeLineEndForRules(void)
{
    EngineStateRecord &E = EngineState;
    WriteChar('\n');
    E.AtLineStart = !(E.LineEndFlags & LineKeepLeading);
    ReadChar();
}
enum { MarkerNone, MarkerOff, MarkerOn };
// After the opening of a comment: copies the blanks and words that begin
// it while they may still spell a marker. Returns MarkerOff for "tevra off",
// MarkerOn for "tevra on", MarkerNone for neither; the caller checks that the
// comment closes right after them.
int CopyMarkerText(void);
// Under comment-text, where the continuation lines of a block comment that
// do not begin with "*" go: the comment opens at column s, and CurrentChar
// is the first byte after its opening. May take the blanks and tabs there.
int32_t CommentTextColumn(int32_t s);
// From HandleDirective, the pending word being "define": the directive's
// name, parameters and body, through its last line end.
void FormatDefineBody(void);
// In a #define body laid out as code, after a control header: the blanks
// and a line-splicing backslash after it, so that a "{" that begins the
// next line opens the body ("do \" / "{ \").
__attribute__((noinline, cold)) void TakeHeaderSplice(void);

// Sets LineEndFlags, and RunsOff with it.
static inline void SetLineEndFlags(uint8_t flags)
{
    EngineState.LineEndFlags = flags;
    EngineState.RunsOff = EngineByteAtATime || flags != 0;
    UpdateLineHook();
}

// May the comment whose text begins at p be a marker? The run hands such a
// comment to HandleSlash. Reads past p only over blanks and the bytes that
// matched, so never past the sentinel.
static inline bool MayBeMarker(const uint8_t *p)
{
    while (*p == ' ' || *p == '\t')
        p++;
    return p[0] == 't' && p[1] == 'e' && p[2] == 'v';
}

// The same for the text from CurrentChar on, as far as the input buffer
// holds it: where the buffer ends first, it may be one. A blank or a letter
// is the byte before InPtr (a lone CR at the end of a buffer is not).
static inline bool MayBeMarkerHere(void)
{
    const EngineStateRecord &E = EngineState;
    uint8_t c = E.CurrentChar;
    if (E.EndOfInput || (c != ' ' && c != '\t' && c != 't'))
        return false;
    const uint8_t *p = E.InPtr - 1, *end = E.InEnd;
    while (p < end && (*p == ' ' || *p == '\t'))
        p++;
    return end - p < 3 || (p[0] == 't' && p[1] == 'e' && p[2] == 'v');
}

// Takes the line end at CurrentChar: the next line is re-indented, and the
// blanks and tabs that open it, as far as the buffer holds them, are
// dropped at once (byte at a time, the handlers drop them).
static inline void TakeLineEnd(void)
{
    EngineStateRecord &E = EngineState;
    if (E.LineEndFlags) {
        TakeFlaggedLineEnd();
        return;
    }
    // what WriteChar and ReadChar would do with it
    if (E.LineEndCr)
        Put('\r');
    Put('\n');
    E.OutputColumn = 0;
    E.AtLineStart = true;
    E.PreviousChar = '\n';
    E.InputColumn = 0;
    E.LineNumber++;
    if (E.EndOfInput)
        return;
    // InPtr is the next line's first byte, or the sentinel at InEnd
    if (!E.RunsOff) {
        const uint8_t *p = SkipLeadingBlanks(E.InPtr, E.InputColumn);
        if (p > E.InPtr) {
            E.PreviousChar = p[-1];
            E.InPtr = p;
        }
    }
    FetchChar();
}

// A preprocessor line at CurrentChar's "#", kept out of what the line rules
// know of the statements around it.
static inline void TakeDirective(void)
{
    if (EngineState.LineRules || EngineState.CodeRules)
        HandleDirectiveAmidRules();
    else
        HandleDirective();
}

// The bytes every code context treats alike. Which of them a context takes
// is its set of these bits; the others end what it is doing.
enum : uint8_t {
    CommonBlanks = 1,     // blanks and tabs: dropped at a line start, else copied
    CommonLineEnds = 2,   // line ends
    CommonComments = 4,   // "/": comments (and a division sign)
    CommonDirectives = 8, // "#": preprocessor lines
    CommonLiterals = 16,  // quotation marks and apostrophes
    CommonCode = 31,      // all of them: inside statements and groups
    CommonBetweenStatements = CommonBlanks | CommonLineEnds | CommonComments | CommonDirectives,
    CommonBeforeElse = CommonBlanks | CommonLineEnds | CommonComments,
};

// Handles CurrentChar when it is one of the bytes of set. Returns false,
// having taken nothing, for any other byte.
__attribute__((always_inline)) static inline bool HandleCommonByte(uint8_t c, uint8_t set)
{
    EngineStateRecord &E = EngineState;
    switch (c) {
    case ' ':
    case '\t':
        if (!(set & CommonBlanks))
            return false;
        if (c == ' ') { // one column
            if (!E.AtLineStart)
                WriteCodeChar(' ');
            ReadCodeChar();
            return true;
        }
        if (!E.AtLineStart)
            WriteChar(c);
        ReadChar();
        return true;
    case '\n':
        if (!(set & CommonLineEnds))
            return false;
        TakeLineEnd();
        return true;
    case '/':
        if (!(set & CommonComments))
            return false;
        HandleSlash();
        return true;
    case '#':
        if (!(set & CommonDirectives))
            return false;
        TakeDirective();
        return true;
    case '"':
    case '\'':
        if (!(set & CommonLiterals))
            return false;
        if (c == '"')
            CopyStringLiteral();
        else
            CopyCharLiteral();
        E.LastCode = c;
        return true;
    default:
        return false;
    }
}

// ---------------------------------------------------------------------------
// Statement layout rules (layout_statements.cpp)
//
// What the descent asks of the rules that change where it puts statements.
// Each rule is off unless Options.Layout names it; off, none of these is
// called and the descent places every line by the nesting alone.
// ---------------------------------------------------------------------------

// Reads the statement rules out of Options.Layout; when a run starts.
void StartStatementLayout(void);
// Releases what the rules kept; when a run ends.
void EndStatementLayout(void);

// The run's filter for the word [w, q) that begins a statement line, q
// inside the input buffer: false when the line can be neither a goto
// label's nor a loop macro's, so the run may take it; true when the descent
// must look (also when the buffer ends before it is known).
bool StatementWordMayMatter(const uint8_t *w, const uint8_t *q);
// Writes the word pending at the start of a statement line, in column 0 when
// it is a goto label (labels-left); a label's colon goes with it.
void WriteStatementLineWord(void);
// Is the pending word the name of a loop macro (loop-macros)?
bool IsLoopMacroWord(void);
// After a loop macro's name: takes its "(...)" and, when that ends the line,
// the line end. True when the next line then begins with an identifier, so
// the macro heads a loop; nothing of that line is taken yet.
bool TakeLoopMacroHeader(void);

// After "else": is the word at CurrentChar an "if" on the else's line?
// The word is left pending either way.
bool ElseIfOnLine(int32_t elseLine);
// A braceless body began with an #if that took the conditional depth past
// depth: the body runs to its #endif.
void OpenPpBody(int32_t depth);
// Has the innermost such body's #endif been passed?
bool PpBodyEnded(void);
void ClosePpBody(void);

// After a case label (case-brace) or a "{" that opened a block
// (double-brace): takes the blanks after it and tells whether a "{" follows
// on its line.
bool BraceFollowsOnLine(void);
// After a case label (case-brace): takes the blanks after it and tells
// whether a "{" follows on its line or, past its line end, begins the next.
bool CaseBraceFollows(void);

// extern-c: is the pending word "extern"?
bool IsExternWord(void);
// After "extern" at the start of a statement line: takes a string literal
// after it and tells whether a "{" follows, as CaseBraceFollows does.
bool TakeExternBrace(void);

enum : uint8_t {
    LineWordFresh = 1,  // macro-calls: a statement at file level has begun, and no line of it with a word
    LineWordExtern = 2, // extern-c is on
    LineWordLoops = 4,  // loop-macros is on
};
// macro-calls: a statement at file level begins (not in a #define body).
static inline void StartFileStatement(void)
{
    EngineStateRecord &E = EngineState;
    if (!(E.LineEndFlags & LineInDefine))
        E.LineWordRules |= LineWordFresh;
}
// The pending word begins a line of that statement, the first to begin
// with a word: when "(" follows it directly, the invocation is looked at.
void NoteFileStatementWord(void);
// A line end inside an invocation macro-calls looks at (LineMacroCall).
void TakeMacroCallLineEnd(void);

// own-step: the step is settled (or the rule off), a block at file level
// is looked for, or the lines after one's "{" line are looked at.
enum : uint8_t { OwnStepSettled, OwnStepBlock, OwnStepLines, OwnStepSlash };
// A block at file level was opened, and the file's own step is not known
// yet (OwnStepLook): its first line will tell.
void NoteFileBlock(void);
// A line end after that block's "{" (LineOwnStep).
void TakeOwnStepLineEnd(void);

// brace-chain: a block was opened at the given level by a "{" that does
// not open one level with the next (single). When it opens a block
// statement and began its line (ChainNext), its line's end decides; any
// other "{" on that line ends the look.
void NoteChainBrace(int32_t level, bool single);
// At a line end while LineBraceChain is set, before the line end is taken:
// when the "{" line ended after a ";" with its block open and nothing
// inside it, and the line before was such a line that opened no level or
// the next begins with "{", the block takes the "{"'s level. True when it
// took the line end itself to look at the next line.
bool EndChainLine(void);
