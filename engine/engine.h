// The formatting engine: re-indents one C or C++ byte stream into another in
// a single pass, and counts what it finds unbalanced. Also home of the
// settings record it reads and of the block allocation routines the whole
// program takes its working memory from.
//
// Promises:
// - The output holds every input byte in order, except the blanks and tabs at
//   the start of re-indented lines, in whose place stands the computed
//   indentation. Nothing else is added, dropped, joined or split.
// - No depth of nesting, line length or file size crashes the engine; its
//   memory grows with the nesting only.
// - Findings never stop formatting; they go through EngineReport and add to
//   ErrorCount.
#pragma once

#include <cstddef>
#include <cstdint>

#include "sys/sys.h"

// ---------------------------------------------------------------------------
// Options: the one settings record that steers a run. Widths are those of the
// settings file and the options dialog: a run option of 70000 keeps its low
// 16 bits.
// ---------------------------------------------------------------------------

struct OptionsRecord {
    uint8_t Backup;            // keep the old text under the backup name
    char BackupExt[5];         // backup extension with its dot, e.g. ".bak"
    uint8_t Ack;               // ask before each file is replaced
    int16_t IndentStep;        // columns per nesting level
    int16_t IndentBlockDelim;  // extra columns for the braces of a block
    int16_t IndentCase;        // columns from a switch to its case labels
    uint8_t CommentIndent;     // comments follow the code's indentation
    int16_t CommentContIndent; // extra columns for block comment continuation lines
    int16_t TabStep;           // distance between tab stops
    uint8_t UseTabs;           // indentation uses tabs where it can
    int16_t SearchDirMax;      // subdirectory levels searched below a specification
    uint32_t Layout;           // layout rules beyond the plain nesting, Layout... bits
};

// Layout rules a run may turn on. With none on, every line is placed by the
// nesting alone. Each bit's rule is read in one place in the engine.
enum : uint32_t {
    LayoutElseIfFlat = 1u << 0,   // "else if" chains stay at the else's level
    LayoutLabelsLeft = 1u << 1,   // goto labels in column 0
    LayoutPpBody = 1u << 2,       // a braceless body made of #if branches
    LayoutParenBreak = 1u << 3,   // "(" ending a line: one step in, not aligned
    LayoutContinuation = 1u << 4, // statements continued outside parentheses
    LayoutDefineBody = 1u << 5,   // continuation lines of #define laid out as code
    LayoutCommentText = 1u << 6,  // comment lines without "*" after the "/* "
    LayoutLoopMacros = 1u << 7,   // list_for_each(...) and the like are loops
    LayoutCaseBrace = 1u << 8,    // "case X: {" opens no extra level
    LayoutDoubleBrace = 1u << 9,  // "{ {" shares one level
    LayoutInitAlign = 1u << 10,   // initialiser lines align after "{ "
    LayoutKeepAlign = 1u << 11,   // continuation lines keep their own offset
    LayoutMacroCalls = 1u << 12,  // a file-level invocation of invocations: its lines one step in
    LayoutExternC = 1u << 13,     // extern "C" { opens no level
    LayoutOwnStep = 1u << 14,     // the file's own step and blanks, from its first indented block
    LayoutBraceChain = 1u << 15,  // "{ stmt;" line after line: each opens no level
    LayoutParenClose = 1u << 16,  // ")" that begins a line: at the indentation of its "("'s line
    LayoutBodyComments = 1u << 17, // comments after nested braceless bodies: where the next statement goes
    LayoutAssignAlign = 1u << 18, // continuation lines under the code after an assignment's "= "
    LayoutCondColon = 1u << 19,   // "x = a ? b :" at a line end goes on (continuation)
    LayoutSpliceAlign = 1u << 20, // #define body lines: their "\" in the column of the #define line's (define-body)
    LayoutParenFit = 1u << 21,    // a line aligned after "(" that would pass column 82: a step or two in
    LayoutAll = (1u << 22) - 1,
};

struct LayoutName {
    const char *Name; // as -l: and Layout= spell it
    uint32_t Bit;
};
extern const LayoutName LayoutNames[];
extern const int LayoutNameCount;

// Reads a comma-separated list of layout names ("all" and "none" among
// them) into *layout. Returns 0, or -1 at the first unknown name (then
// *layout is left as it was).
int ParseLayout(const char *text, uint32_t *layout);
// Writes the names of the bits of layout, comma-separated in table order
// ("" for none), into out of the given size. Returns the text's length, or
// -1 when it does not fit.
int LayoutText(uint32_t layout, char *out, size_t size);

extern OptionsRecord Options;
// The values the record holds before any settings file is read.
extern const OptionsRecord InitialOptions;

// ---------------------------------------------------------------------------
// Findings and the fatal stop
//
// The engine does not format messages itself: it names the catalogue entry
// of list A (4 to 8) and its argument, and the batch layer's hook turns that
// into text. Without a hook, findings are only counted.
// ---------------------------------------------------------------------------

enum {
    FindingNonMatchingBrackets = 4, // A4, argument: line number
    FindingMemory = 5,              // A5, argument: line number
    FindingMissingBrackets = 6,     // A6, no argument
    FindingNonMatchingCond = 7,     // A7, argument: line number
    FindingMissingEndif = 8,        // A8, no argument
};

typedef void (*EngineReportFn)(int entry, int32_t argument);
extern EngineReportFn EngineReport;

// Findings reported in the current run. The engine only adds to it; the run
// driver sets it to 0 when a run starts.
extern thread_local int32_t ErrorCount;

// Line number of the character the engine is looking at (1-based); A5 quotes it.
int32_t EngineLineNumber(void);

// ---------------------------------------------------------------------------
// Block allocation
//
// Every block is preceded by a BlockHeader and handed out zero-filled, its
// Capacity the requested size raised to a multiple of 4. None of these
// routines returns without a block: when the heap cannot supply one they
// report A5 with the engine's line number and end the program with exit
// status 3. Every routine that takes a block accepts a null reference.
// ---------------------------------------------------------------------------

struct BlockHeader {
    size_t Capacity;  // usable bytes after the header, a multiple of 4
    int32_t RefCount; // number of owners; 1 when allocated
};

void *AllocZeroed(size_t size);
// Resizes block (null acts as AllocZeroed), keeping its contents up to the
// smaller capacity and zero-filling what grew. Same capacity: same block.
void *ReallocZeroed(void *block, size_t size);
char *DupString(const char *text);
void AddRef(void *block);
// Drops one owner; frees the block when none is left.
void Release(void *block);
size_t BlockCapacity(const void *block);
// block is an array of block references filling its whole capacity: releases
// every non-null element, then the array.
void ReleasePointerArray(void *block);

// Test hook: the next allocation (of any of the routines) fails as if the
// heap were exhausted.
void FailNextAllocation(void);
// Test hook: the allocation after the next n succeeded ones fails.
void FailAllocationAfter(int32_t n);

// Test hook: when set, the engine takes every byte singly instead of copying
// ordinary stretches at once. The output must be the same either way.
extern bool EngineByteAtATime;
// Test hook: the widest scan the code runs may use. By default they take
// the widest the processor has (32 bytes a step by AVX2 or SSSE3); the
// others force a narrower one, as on a processor without it. The output
// must be the same whichever is used.
enum { EngineScanWidest, EngineScanBytes, EngineScanSsse3 };
extern int EngineScanLimit;

// ---------------------------------------------------------------------------
// The engine run
// ---------------------------------------------------------------------------

// Formats the whole of in into out from a clean start state, reports what is
// still open at the end of the input, and releases the engine's stacks. A
// read error of in ends the input (the caller sees in->Failed), and so does
// the first failed write to out, after which nothing more is formatted or
// reported. Returns true when a write to out failed (WriteFailed); the
// output is then incomplete.
// Neither stream is opened or closed here.
bool FormatSource(TextStream *in, TextStream *out);
