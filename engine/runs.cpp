// Runs: what the handlers would do byte by byte for a whole stretch of
// ordinary bytes, done at once straight from the input buffer.
#include "engine/state.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define RUNS_GROUP_SCANS 1 // SSSE3 and AVX2 procedures, picked when a run starts
#endif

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

const uint8_t *AfterOpenPlain[256];  // a run's table after "(" or "[" by the next byte: GroupClass
const uint8_t *AfterOpenBreaks[256]; // ... StopClass where the "(" may end its line

// The printable bytes that need their handler in a copying context: a run
// there skips 16 bytes at a time while none of them is a control byte, a
// byte of 128 or more, or one of these. In a block comment only a "*" that
// closes it, or that a 0 follows (the end of the buffer, where the "/" may
// be in the next one), needs its handler.
struct PrintableStops {
    const uint8_t *Table;
    bool Closing;  // the "*" of a block comment's closing
    char Chars[4]; // the others, a stop repeated where there are fewer
};
static const PrintableStops CopyStops[] = {
    {DirectiveClass, false, {'\\', '"', '\'', '/'}},
    {BlockCommentClass, true, {}},
    {IndentedCommentClass, true, {}},
    {LineCommentClass, false, {}},
    {StringClass, false, {'\\', '"', '"', '"'}},
    {CharClass, false, {'\\', '\'', '\'', '\''}},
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
    if (stops.Closing) {
        const __m128i star = _mm_set1_epi8('*'), slash = _mm_set1_epi8('/'), zero = _mm_setzero_si128();
        for (;;) {
            __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(q));
            __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i *>(q + 1));
            __m128i closing = _mm_or_si128(_mm_cmpeq_epi8(next, slash), _mm_cmpeq_epi8(next, zero));
            __m128i good = _mm_andnot_si128(_mm_and_si128(_mm_cmpeq_epi8(v, star), closing),
                                            _mm_cmpgt_epi8(v, control));
            unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(good));
            if (mask != 0xFFFF)
                return q + __builtin_ctz(~mask);
            q += 16;
        }
    }
    const __m128i c0 = _mm_set1_epi8(stops.Chars[0]), c1 = _mm_set1_epi8(stops.Chars[1]);
    const __m128i c2 = _mm_set1_epi8(stops.Chars[2]), c3 = _mm_set1_epi8(stops.Chars[3]);
    for (;;) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(q));
        __m128i bad = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, c0), _mm_cmpeq_epi8(v, c1)),
                                   _mm_or_si128(_mm_cmpeq_epi8(v, c2), _mm_cmpeq_epi8(v, c3)));
        __m128i good = _mm_andnot_si128(bad, _mm_cmpgt_epi8(v, control));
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

void InitTables(void)
{
    for (int c = 0; c < 256; c++) {
        AfterOpenPlain[c] = GroupClass;
        bool mayEnd = c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '/' || c == '\\' || c == 0;
        AfterOpenBreaks[c] = mayEnd ? StopClass : GroupClass;
    }
}

// A run's dispatch takes every class for one of the enumeration's (no
// range test): no table may hold another value.
static constexpr bool ClassesKnown(void)
{
    const ClassTableSet &t = ClassTables;
    for (const uint8_t *table : {t.BlockStatement, t.PlainStatement, t.PlainOpen, t.PlainBlock, t.Group,
                                 t.Directive, t.BlockComment, t.IndentedComment, t.LineComment, t.String, t.Char,
                                 t.Stop})
        for (int c = 0; c < 256; c++)
            if (table[c] > RunOpenBrace)
                return false;
    return true;
}
static_assert(ClassesKnown(), "a class table holds a class the runs do not know");

// Where a run stands: what it has looked at and what it has written.
struct RunCursor {
    const uint8_t *Q;       // the next byte to look at
    const uint8_t *Segment; // the first byte looked at and not yet written
    int32_t Column;         // input column of *Segment
    RunMode Mode;           // the context: a statement run enters groups
    const uint8_t *Table;   // its class table
    size_t Keyword;         // the length of the keyword the run stopped at, or 0
};

// The end of the word whose first byte is at w: the first byte after it
// that is no word character. The loads read at most 16 bytes past the
// last word character, which the sentinel zeros (or Pushback) hold.
#if defined(__SSE2__)
// Vectors of one repeated byte, loaded from memory. Compiled for AVX2, GCC
// builds each constant vector of that shape from a general register (three
// instructions where a load does); through a pointer it cannot see through
// the constants stay loads.
struct RepeatedBytes {
    alignas(16) uint8_t Bytes[8][16];
};

enum { RepeatCase, RepeatLetters, RepeatDigits, RepeatLetterRange, RepeatDigitRange, RepeatUnderscore, RepeatNibble };

static constexpr RepeatedBytes MakeRepeatedBytes(void)
{
    const uint8_t values[] = {0x20, 0x80 - 'a', 0x80 - '0', 0x80 + 26, 0x80 + 10, '_', 0x0F, 0};
    RepeatedBytes r{};
    for (int i = 0; i < 8; i++)
        for (int j = 0; j < 16; j++)
            r.Bytes[i][j] = values[i];
    return r;
}

static constexpr RepeatedBytes Repeated = MakeRepeatedBytes();

static inline __m128i RepeatedVector(const uint8_t (*bytes)[16], int which)
{
    return _mm_load_si128(reinterpret_cast<const __m128i *>(bytes[which]));
}

static inline const uint8_t (*RepeatedTable(void))[16]
{
    const uint8_t (*bytes)[16] = Repeated.Bytes;
    __asm__("" : "+r"(bytes)); // the loads stay loads
    return bytes;
}
#endif

__attribute__((always_inline)) static inline const uint8_t *WordEnd(const uint8_t *w)
{
    const uint8_t *q = w + 1;
#if defined(__SSE2__)
    for (;;) {
        // the constants read where each is used, not kept in registers
        // before the loop: most words end within its first 16 bytes
        const uint8_t (*k)[16] = RepeatedTable();
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(q));
        // letters and digits moved to the bottom of the signed range
        __m128i letter = _mm_add_epi8(_mm_or_si128(v, RepeatedVector(k, RepeatCase)), RepeatedVector(k, RepeatLetters));
        __m128i digit = _mm_add_epi8(v, RepeatedVector(k, RepeatDigits));
        __m128i word = _mm_or_si128(_mm_cmpgt_epi8(RepeatedVector(k, RepeatLetterRange), letter),
                                    _mm_cmpgt_epi8(RepeatedVector(k, RepeatDigitRange), digit));
        word = _mm_or_si128(word, _mm_cmpeq_epi8(v, RepeatedVector(k, RepeatUnderscore)));
        unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(word));
        if (mask != 0xFFFF)
            return q + __builtin_ctz(~mask);
        q += 16;
    }
#else
    while (WordCharTable[*q])
        q++;
    return q;
#endif
}

// Inside parentheses and brackets words are plain, and the stretches
// between the bytes that need a look (brackets, braces, line ends, tabs,
// "#", "/", quotes, bytes of 128 and more) are long. Where the processor
// has a byte shuffle (SSSE3, or AVX2 for 32 bytes in one step) a group run
// passes them a block at a time: two tables, one by the low and one by the
// high half of each byte, give the byte's classes where their entries
// share a bit, and any class makes it a stop. The stops may be more than
// GroupClass needs (a ";"), never fewer: the class table still decides at
// each. Every load starts at a byte the run has reached, never past the
// sentinel, whose 32 zeros (or Pushback's room) hold it.
struct NibbleTables {
    alignas(16) uint8_t Low[16];
    alignas(16) uint8_t High[16];
};

static constexpr NibbleTables MakeGroupNibbles(void)
{
    NibbleTables t{};
    const struct {
        uint8_t Bit;
        uint16_t Highs, Lows; // bit n: that half of the byte is n
    } sets[] = {
        {1, 1u << 0x0, (1u << 0x0) | (1u << 0x9) | (1u << 0xA) | (1u << 0xD)},                  // 0 \t \n \r
        {2, 1u << 0x2, (1u << 0x2) | (1u << 0x3) | (1u << 0x7) | (1u << 0x8) | (1u << 0x9) | (1u << 0xF)}, // " # ' ( ) /
        {4, (1u << 0x3) | (1u << 0x5) | (1u << 0x7), 1u << 0xB},                                 // ; [ {
        {8, (1u << 0x5) | (1u << 0x7), 1u << 0xD},                                               // ] }
    };
    for (const auto &set : sets)
        for (int n = 0; n < 16; n++) {
            if (set.Highs & (1u << n))
                t.High[n] |= set.Bit;
            if (set.Lows & (1u << n))
                t.Low[n] |= set.Bit;
        }
    return t;
}

static constexpr NibbleTables GroupNibbles = MakeGroupNibbles();

#if defined(RUNS_GROUP_SCANS)
// The first byte at or after q that may stop a group run.
__attribute__((target("avx2"), noinline)) static const uint8_t *SkipGroupAvx2(const uint8_t *q)
{
    const __m256i low = _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i *>(GroupNibbles.Low)));
    const __m256i high =
        _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i *>(GroupNibbles.High)));
    const __m256i nibble = _mm256_broadcastsi128_si256(RepeatedVector(RepeatedTable(), RepeatNibble));
    const __m256i zero = _mm256_setzero_si256();
    for (;;) {
        __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(q));
        __m256i c = _mm256_and_si256(_mm256_shuffle_epi8(low, v),
                                     _mm256_shuffle_epi8(high, _mm256_and_si256(_mm256_srli_epi16(v, 4), nibble)));
        // a byte of 128 or more has no class (the shuffle gives 0): its top bit stops
        uint32_t none = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(c, zero)));
        uint32_t stops = ~none | static_cast<uint32_t>(_mm256_movemask_epi8(v));
        if (stops)
            return q + __builtin_ctz(stops);
        q += 32;
    }
}

__attribute__((target("ssse3"), noinline)) static const uint8_t *SkipGroupSsse3(const uint8_t *q)
{
    const __m128i low = _mm_load_si128(reinterpret_cast<const __m128i *>(GroupNibbles.Low));
    const __m128i high = _mm_load_si128(reinterpret_cast<const __m128i *>(GroupNibbles.High));
    const __m128i nibble = RepeatedVector(RepeatedTable(), RepeatNibble), zero = _mm_setzero_si128();
    for (;;) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(q));
        __m128i c = _mm_and_si128(_mm_shuffle_epi8(low, v), _mm_shuffle_epi8(high, _mm_and_si128(_mm_srli_epi16(v, 4), nibble)));
        unsigned none = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(c, zero)));
        unsigned stops = (~none & 0xFFFF) | static_cast<unsigned>(_mm_movemask_epi8(v));
        if (stops)
            return q + __builtin_ctz(stops);
        q += 16;
    }
}
#endif

// Takes the word at Q whole. Returns false, taking nothing, for a word that
// may be a keyword (the descent must look at it: its length goes into
// Keyword when it is one) and for a word the buffer may cut short, lest its
// tail pass for a word of its own.
// kind gets the keyword's Kind.
__attribute__((always_inline)) static inline bool TakeWordKind(RunCursor &r, bool mayBeKeyword, int16_t &kind)
{
    const uint8_t *w = r.Q, *q = WordEnd(w);
    size_t n = static_cast<size_t>(q - w);
    if (q == EngineState.InEnd)
        return false;
    if (mayBeKeyword && (kind = KeywordKind(w, n)) != 0) {
        r.Keyword = n;
        return false;
    }
    r.Q = q;
    return true;
}

__attribute__((always_inline)) static inline bool TakeWord(RunCursor &r, bool mayBeKeyword)
{
    int16_t kind;
    return TakeWordKind(r, mayBeKeyword, kind);
}

// Takes the word at Q as TakeWord does. With lineWords (labels-left,
// loop-macros) it also takes nothing, and returns false, for the first word
// of a line that the descent must place.
__attribute__((always_inline)) static inline bool TakeRunWord(RunCursor &r, bool mayBeKeyword, bool lineWords)
{
    const uint8_t *w = r.Q;
    if (!TakeWord(r, mayBeKeyword))
        return false;
    if (lineWords && EngineState.AtLineStart && w == r.Segment && StatementWordMayMatter(w, r.Q)) {
        r.Q = w;
        return false;
    }
    return true;
}

// The line end at Q goes out with the rest of its line; the next line's
// leading blanks and tabs are dropped and it is re-indented.
__attribute__((always_inline)) static inline void TakeRunLineEnd(RunCursor &r, size_t n, uint8_t source)
{
    EngineStateRecord &E = EngineState;
    const uint8_t *q = r.Q;
    if (q > r.Segment)
        WriteSegment(r.Segment, q + n, r.Column, source);
    else
        PutBytes(q, n);
    q += n;
    E.LineNumber++;
    E.AtLineStart = true;
    E.OutputColumn = 0;
    int32_t column;
    q = SkipLeadingBlanks(q, column);
    r.Column = column;
    r.Segment = r.Q = q;
}

__attribute__((always_inline)) static inline void TakeTab(RunCursor &r, uint8_t source)
{
    EngineStateRecord &E = EngineState;
    if (r.Q > r.Segment)
        WriteSegment(r.Segment, r.Q, r.Column, source);
    r.Column += static_cast<int32_t>(r.Q - r.Segment);
    PutBytes(r.Q, 1);
    E.OutputColumn = TabStopAfter(E.OutputColumn);
    r.Column = TabStopAfter(r.Column);
    r.Segment = ++r.Q;
}

// What the comment handler would copy unchanged from the "/" at q: a
// division sign, or a comment that closes on this line with nothing but
// one-column bytes in it, placed as code would be, and that may be no
// marker. Returns the byte after it, or null when the handler must take it.
// Out of line, so that the runs with the line rules' bookkeeping keep their
// registers for the byte loop (measured: it costs the plain run little).
__attribute__((noinline)) static const uint8_t *ScanSlash(const uint8_t *q, bool opensLine)
{
    const uint8_t *p = q + 1;
    if (p == EngineState.InEnd)
        return nullptr;
    if (*p != '/' && *p != '*')
        return p;
    if (!Options.CommentIndent && opensLine)
        return nullptr; // kept at its input column
    if (MayBeMarker(p + 1))
        return nullptr;
    if (*p == '/') {
        do
            p++;
        while (LineCommentClass[*p] == RunPlain);
        return *p == '\n' || (*p == '\r' && p[1] == '\n') ? p : nullptr;
    }
    p++;
    for (;;) {
        while (BlockCommentClass[*p] == RunPlain)
            p++;
        if (*p != '*' || p + 1 == EngineState.InEnd)
            return nullptr;
        if (p[1] == '/')
            return p + 2;
        p++;
    }
}

// The literal opening at q when it closes on its line; an escape is taken
// when what it escapes is one column wide. Returns the byte after it, or
// null when the handler must take it.
__attribute__((always_inline)) static inline const uint8_t *ScanQuote(const uint8_t *q)
{
    const uint8_t quote = *q;
    const uint8_t *literal = quote == '"' ? StringClass : CharClass;
    const uint8_t *p = q + 1;
    for (;;) {
        while (literal[*p] == RunPlain)
            p++;
        if (*p == quote)
            return p + 1;
        if (*p != '\\' || !(literal[p[1]] == RunPlain || p[1] == quote || p[1] == '\\'))
            return nullptr;
        p += 2;
    }
}

// "(" or "[" opens a group; its continuation lines align after it. With the
// line rules on, the run stops after one that may end its line (blanks, a
// comment, the line end or the end of the buffer follow): its class table
// becomes one where every byte stops it, and the handlers decide.
// closes: paren-close notes the indentation of the "("'s line.
__attribute__((always_inline)) static inline void TakeOpen(RunCursor &r, bool breaks, bool closes, uint8_t source)
{
    EngineStateRecord &E = EngineState;
    int32_t kind = *r.Q == '(' ? NestParen : NestBracket;
    r.Q++;
    // Inside a line the segment goes on: the group aligns where it will end.
    if (E.AtLineStart) {
        WriteSegment(r.Segment, r.Q, r.Column, source);
        r.Column += static_cast<int32_t>(r.Q - r.Segment);
        r.Segment = r.Q;
        E.CurrentIndent = E.OutputColumn;
    } else {
        E.CurrentIndent = E.OutputColumn + static_cast<int32_t>(r.Q - r.Segment);
    }
    PushNesting(E.CurrentIndent, kind);
    if (closes && kind == NestParen)
        NoteOpenLine(E.LineIndent);
    r.Mode = ModeGroup;
    r.Table = breaks ? E.AfterOpen[*r.Q] : GroupClass;
}

enum { CloseStops, CloseGoesOn, CloseEndsGroup };

// The byte c at the run's stop is noted as the code taken last, as
// NoteCode notes it (the byte before it is the run's, or the one read
// before the run began).
__attribute__((always_inline)) static inline void NoteStopCode(const RunCursor &r, const uint8_t *first, uint8_t c)
{
    EngineStateRecord &E = EngineState;
    E.LastCode = c;
    E.LastCode2 = r.Q > first ? r.Q[-1] : E.PreviousChar;
}

// The run goes on after the byte at its stop, which went out.
__attribute__((always_inline)) static inline void PassStopByte(RunCursor &r)
{
    r.Column++;
    r.Segment = ++r.Q;
}

// What the descent does with the ";" that ends a statement, and with the
// "}" that closes a block it formats (not a case label's nor extern "C"'s),
// done by a plain run: the byte is written, and noted as code; the run
// ends after it and the descent returns from the statement or the block.
__attribute__((always_inline)) static inline void TakeStatementEnd(RunCursor &r, const uint8_t *first)
{
    NoteStopCode(r, first, ';');
    r.Q++;
}

// The line's bytes before the run's stop go out, where the line's other
// bytes go.
__attribute__((always_inline)) static inline void FlushRunSegment(RunCursor &r, uint8_t source)
{
    if (r.Q > r.Segment) {
        WriteSegment(r.Segment, r.Q, r.Column, source);
        r.Column += static_cast<int32_t>(r.Q - r.Segment);
        r.Segment = r.Q;
    }
}

// The "}" at the run's stop closes its block: written one IndentBlockDelim
// out from the level the block closes to. The run goes on after it.
__attribute__((always_inline)) static inline void WriteBlockEnd(RunCursor &r, uint8_t source)
{
    EngineStateRecord &E = EngineState;
    FlushRunSegment(r, source);
    PopNesting();
    const int32_t out = Options.IndentBlockDelim;
    E.CurrentIndent = TopEntry().Indent + out;
    WriteSegment(r.Q, r.Q + 1, r.Column, source, '}'); // a line it begins begins with it
    E.CurrentIndent -= out;
}

// The "{" at the run's stop opens a block: written one IndentBlockDelim
// in, and the block's lines one step in from the statement's.
__attribute__((always_inline)) static inline void WriteBlockOpen(RunCursor &r, uint8_t source)
{
    EngineStateRecord &E = EngineState;
    FlushRunSegment(r, source);
    const int32_t in = Options.IndentBlockDelim;
    E.CurrentIndent += in;
    WriteSegment(r.Q, r.Q + 1, r.Column, source, '{');
    E.CurrentIndent += E.Step - in;
    PushNesting(E.CurrentIndent, NestBlock);
}

__attribute__((always_inline)) static inline void TakeBlockEnd(RunCursor &r, const uint8_t *first)
{
    WriteBlockEnd(r, LineFromPlainRun);
    NoteStopCode(r, first, '}');
    PassStopByte(r);
}

// TakeBlockEnd for a run with the line rules: the "}" goes out as the
// run's own bytes do, so that a line it begins is placed by the rules (the
// shift of the line that opened the block comes back with it), and its
// note is left to the line end after it or the run's end, as the ";"'s is.
__attribute__((always_inline)) static inline void TakeRuleBlockEnd(RunCursor &r, uint8_t source)
{
    WriteBlockEnd(r, source);
    PassStopByte(r);
}

// The "{" that opens the block a statement is (no statement rule on that
// looks at it), as the descent takes it.
__attribute__((always_inline)) static inline void TakeBlockOpen(RunCursor &r, const uint8_t *first)
{
    WriteBlockOpen(r, LineFromPlainRun);
    NoteStopCode(r, first, '{');
    PassStopByte(r);
}

// TakeBlockOpen for a run with the line rules (no brace rule on, nor
// init-align, whose initialisers take the blanks after the "{" by the
// handlers): the "{" goes out as the run's own bytes do, and the block's
// kind and shift are noted from the code before it, as the descent notes
// them.
__attribute__((always_inline)) static inline void TakeRuleBlockOpen(RunCursor &r, const uint8_t *first, uint8_t source,
                                                              bool notes, bool kinds, bool lineWords)
{
    EngineStateRecord &E = EngineState;
    // a "{" that begins a line the run went on to: the line end before it noted the code before it
    const bool opensLine = E.AtLineStart && r.Segment == r.Q;
    WriteBlockOpen(r, source);
    // (a code run with notes has CodeRules on; a statement run for
    // labels-left or loop-macros with the line rules may have them off)
    if (notes && (!lineWords || E.CodeRules)) {
        // the block's kind is read from the code before it (a run that
        // starts at the "{" finds it noted by the handlers)
        if (r.Q != first && !opensLine)
            NoteRunCode(r.Q);
        NoteRunBraceOpen(kinds);
    }
    PassStopByte(r);
}

// The keywords whose statements a run writes: if, the loops, switch, do.
static inline bool IsRunControl(int16_t kind)
{
    return kind == KindIf || kind == KindLoop || kind == KindSwitch || kind == KindDo;
}

// A statement run stopped at a keyword of Keyword letters. When it is a
// control statement's, the run takes it as WriteWord would and, but for do
// (the run ends after it), goes on into the header as the group run of the
// header's handler would: in a group context, ended by the close that
// returns to a block. Returns false for the others (case labels, else),
// which the descent takes as the pending word.
// TakeControlKind: the same outside a header, for a keyword of the given Kind.
__attribute__((always_inline)) static inline bool TakeControlKind(RunCursor &r, int &control, bool rules, int16_t kind)
{
    if (!IsRunControl(kind))
        return false;
    control = kind;
    r.Q += r.Keyword;
    r.Keyword = 0;
    // (a run with the line rules leaves the note to its line end or its
    // end: the line's first bytes may still be unwritten)
    if (!rules)
        EngineState.LastCode = r.Q[-1];
    if (kind == KindDo)
        return false; // the run ends after it
    r.Mode = ModeGroup;
    r.Table = GroupClass;
    return true;
}

__attribute__((always_inline)) static inline bool TakeControlWord(RunCursor &r, int &control, bool rules)
{
    if (control)
        return false; // a header's group has no keywords: never met
    return TakeControlKind(r, control, rules, KeywordKind(r.Q, r.Keyword));
}

// ")" or "]" closes the innermost group when it is its partner (else the
// handler reports it). Back in a block, a statement run goes on in its own
// context and a group run ends.
__attribute__((always_inline)) static inline int TakeClose(RunCursor &r, RunMode startMode,
                                                         const uint8_t *startTable, uint8_t source)
{
    EngineStateRecord &E = EngineState;
    int32_t kind = *r.Q == ')' ? NestParen : NestBracket;
    if (TopEntry().Kind != kind)
        return CloseStops;
    // Inside a line the segment goes on past it.
    if (E.AtLineStart) {
        if (r.Q == r.Segment)
            E.CurrentIndent--; // a line that begins with it stands under its partner
        WriteSegment(r.Segment, r.Q + 1, r.Column, source);
        r.Column += static_cast<int32_t>(r.Q + 1 - r.Segment);
        r.Segment = r.Q + 1;
    }
    PopNesting();
    E.CurrentIndent = TopEntry().Indent;
    r.Q++;
    if (TopEntry().Kind != NestBlock)
        return CloseGoesOn;
    if (startMode == ModeGroup)
        return CloseEndsGroup;
    r.Mode = startMode;
    r.Table = startTable;
    return CloseGoesOn;
}

// lineWords: a statement run for labels-left or loop-macros, which stops
// before the first word of a line that their rules may concern. The two
// kinds of run are compiled apart, so that a run without them does not test
// for them word by word.
// rules: some line rule is on, and the run keeps what the rules read of
// it; a run without any is compiled apart too.
// copy: mode is ModeCopy, whose runs are compiled apart from those in code.
// notes: a code run with rules notes the last code byte of each line in
// LastCode as the handlers do, for continuation, init-align and keep-align
// (CodeRules; the other rules leave the notes unread).
// breaks: paren-break is on, and a "(" may stop the run (AfterOpen).
// closes: paren-close is on, and the run notes each "(" it takes.
// unplaced: no line rule places the lines (init-align alone keeps the notes).
// fits: paren-fit is on, with at most paren-close beside it (closes too).
// ssse3, avx2: inside groups a code run passes plain bytes by the group
// scans above, compiled for that processor; without either it looks at
// every byte.
// nocontinued, nokept: continuation, or keep-align, is off (the notes only
// it reads are left out).
enum : unsigned { RunHowLineWords = 1, RunHowRules = 2, RunHowCopy = 4, RunHowNotes = 8, RunHowBreaks = 16,
                  RunHowUnplaced = 32, RunHowSsse3 = 64, RunHowAvx2 = 128, RunHowCloses = 256,
                  RunHowNoContinued = 512, RunHowNoKept = 1024, RunHowFits = 2048 };

// The line end of n bytes at Q, for a run that began at first: the line
// rules' notes of the line's code go with it.
// source is the run's own; under paren-break alone the line's first bytes
// take the quick test inline here too.
// taken: the line's last byte is a code byte the run has just taken (";",
// "{", "}" or a control header's ")"), which is its last code byte: none
// of those is ":" or "&", whose byte before the rules read too.
__attribute__((always_inline)) static inline void TakeRunLine(RunCursor &r, size_t n, const uint8_t *first,
                                                             unsigned how, uint8_t source, bool taken = false)
{
    const bool rules = how & RunHowRules, copy = how & RunHowCopy, notes = rules && !copy && (how & RunHowNotes);
    const uint8_t *end = r.Q; // the line's first bytes go out with it
    TakeRunLineEnd(r, n, source == LineFromBreakRun ? uint8_t(LineFromCodeRun) : source);
    if (notes && taken)
        EngineState.LastCode = end[-1];
    else if (notes && end != first) // a run that starts at a line end: the handlers noted its line
        NoteRunLineEnd(end);
}

// A line end right after the byte that ends the run's statement or block
// goes out with the next line's blanks: whatever the descent does next, it
// takes them first, and the next line's first byte decides.
__attribute__((always_inline)) static inline void TakeLineEndAfter(RunCursor &r, const uint8_t *first, unsigned how,
                                                                  uint8_t source)
{
    if (*r.Q == '\n' || (*r.Q == '\r' && r.Q[1] == '\n'))
        TakeRunLine(r, *r.Q == '\r' ? 2 : 1, first, how, source, true);
}

// A run closed a control header: the body's "{" right after it or
// after one blank ends the run (RunControlBrace), and a line end right
// after it goes out with the next line's blanks, as the body's handler
// would take them (with the line rules, the line end notes the ")" as a
// line end after code does, and the descent's NoteHeaderEnd then replaces
// it before anything reads it).
__attribute__((always_inline)) static inline void TakeAfterHeader(RunCursor &r, int &result, const uint8_t *first,
                                                                 unsigned how, uint8_t source)
{
    const uint8_t *brace = r.Q + (*r.Q == ' '); // the sentinel ends the look
    if (*brace == '{') {
        r.Q = brace;
        result |= RunControlBrace;
    } else {
        TakeLineEndAfter(r, first, how, source);
    }
}

// TakeRunLine for a run that places its lines (LineFromCodeRun): returns
// RunEndPlain when PlainAfter holds for the LastCode the line leaves.
__attribute__((always_inline)) static inline uint8_t TakeRunLinePlaced(RunCursor &r, size_t n, uint8_t source)
{
    const uint8_t *end = r.Q; // the line's first bytes go out with it
    TakeRunLineEnd(r, n, source);
    return NoteRunLineEndPlain(end);
}

// A code run that places its lines took a line end, and then the word
// [w, Q) that begins the next line: the line's indentation goes out now,
// from what the line end left (plain: RunEndPlain when PlainAfter holds
// for LastCode). Most such
// lines begin a statement at block level and stay where the nesting puts
// them; the others take the line start's procedure. The run writes the
// line's first bytes after this whatever it meets, with the rules' state
// as it is here (an open or a close writes them before it changes the
// nesting), so placing the line here is placing it there.
// Without paren-break (breaks false) the hook of a code run's line is
// always LineHookQuick: BreakState stays BreakNone, and no run starts in a
// #define body laid out as code, where a writer may read past a line's
// first byte (ColumnOverride).
__attribute__((always_inline)) static inline void PlaceRunLine(const RunCursor &r, const uint8_t *w, int32_t length,
                                                              uint8_t plain, uint8_t source)
{
    EngineStateRecord &E = EngineState;
    E.AtLineStart = false;
    int32_t indent;
    const bool breaks = !(source & LineNoBreaks);
    // (maybe "namespace", which only continuation notes)
    if (__builtin_expect(plain && (*w != 'n' || (source & LineNoContinued)) && (!breaks || E.LineHook == LineHookQuick) &&
                             TopEntry().Kind == NestBlock,
                         1)) {
        indent = E.CurrentIndent;
        NoteStatementStart(*w, false, r.Column, indent, 0, source & ~LineFromMask);
        if (breaks) // LineIndent is read only under paren-break and paren-close (OpenBreak, TakeOpen)
            E.LineIndent = indent;
    } else {
        indent = LineStartFromCodeRun(w, length, r.Column);
    }
    EmitIndent(indent);
}

// After a line end taken by a run that places its lines: the next line's
// first word, as the loop would take it, and the line's place. Returns
// false where the loop would stop (a keyword, a word the buffer may cut, a
// byte whose handler must take it).
// A control keyword there is placed and taken as the loop would take it
// (TakeControlWord).
// Returns LineStartStops there, LineStartTook after the word, or, for a
// line that begins with no word, LineStartClass plus the class of its
// first byte, which the loop goes on with.
enum { LineStartStops = -1, LineStartTook = 0, LineStartClass = 1 };

__attribute__((always_inline)) static inline int TakeRunLineStart(RunCursor &r, uint8_t plain, uint8_t source,
                                                                 int &control, bool rules)
{
    const uint8_t *w = r.Q;
    const uint8_t k = r.Table[*w];
    if (k != RunWord && k != RunKeyStart) // the loop would stop at a RunStop too
        return k != RunStop ? LineStartClass + k : LineStartStops;
    int16_t kind = 0;
    if (!TakeWordKind(r, k == RunKeyStart, kind)) {
        if (!r.Keyword || control || !IsRunControl(kind))
            return LineStartStops;
        PlaceRunLine(r, w, static_cast<int32_t>(r.Keyword), plain, source);
        return TakeControlKind(r, control, rules, kind) ? LineStartTook : LineStartStops;
    }
    PlaceRunLine(r, w, static_cast<int32_t>(r.Q - w), plain, source);
    return LineStartTook;
}

// Which run a kind of run is, for the writers of its lines (LineFrom...),
// with what a code run that places its lines leaves out of its notes.
static constexpr uint8_t RunLineSource(unsigned how)
{
    const bool rules = how & RunHowRules, copy = how & RunHowCopy;
    const bool notes = rules && !copy && (how & RunHowNotes), breaks = rules && (how & RunHowBreaks);
    const uint8_t from = !rules || (how & RunHowUnplaced) ? LineFromPlainRun
                         : copy                           ? LineFromRun
                         : notes                          ? LineFromCodeRun
                         : breaks                         ? LineFromBreakRun
                         : (how & RunHowFits)             ? LineFromFitRun
                                                          : LineFromCloseRun;
    const uint8_t lineNotes = (how & RunHowNoContinued ? LineNoContinued : 0) | (how & RunHowNoKept ? LineNoKept : 0) |
                              (!breaks && !(how & RunHowCloses) ? LineNoBreaks : 0);
    return from == LineFromCodeRun ? uint8_t(from | lineNotes) : from;
}

// A line end of n bytes at Q inside a run. Returns as TakeRunLineStart
// does: LineStartStops where the run must stop, LineStartTook where it
// goes on at Q, or LineStartClass plus the class of the byte it goes on
// with.
template <unsigned how>
__attribute__((always_inline)) static inline int TakeRunLineAny(RunCursor &r, size_t n, const uint8_t *first,
                                                               int &control)
{
    constexpr uint8_t source = RunLineSource(how);
    constexpr bool rules = how & RunHowRules;
    // a statement run with the rules places a line whose first word it
    // takes at the line end before it (labels-left and loop-macros may
    // stop at that word: their runs leave it to the first write)
    constexpr bool placeLines = (source & LineFromMask) == LineFromCodeRun && !(how & RunHowLineWords);
    if (placeLines)
        return TakeRunLineStart(r, TakeRunLinePlaced(r, n, source), source, control, rules);
    TakeRunLine(r, n, first, how, source);
    return LineStartTook;
}

// The end of a run stopped at Q: its last segment goes out, the state
// takes the byte it stopped at, and the result says what it took.
template <unsigned how>
__attribute__((always_inline)) static inline int EndRun(RunCursor &r, const uint8_t *first, RunMode mode, int result,
                                                       int control)
{
    EngineStateRecord &E = EngineState;
    constexpr uint8_t source = RunLineSource(how);
    constexpr bool notes = (how & RunHowRules) && !(how & RunHowCopy) && (how & RunHowNotes);
    if (r.Q == first && !r.Keyword)
        return RunTookNothing;
    if (r.Q > r.Segment)
        WriteSegment(r.Segment, r.Q, r.Column, source);
    // The handlers note the byte the run stopped at, when it is code on the
    // run's last line; else the code on that line is noted here (a run that
    // ends at a line start noted its line end).
    if (notes && !E.AtLineStart && !HandlerNotes[*r.Q])
        NoteRunCode(r.Q);
    E.InputColumn = r.Column + static_cast<int32_t>(r.Q - r.Segment);
    if (r.Keyword) {
        // The keyword becomes the pending word, as ClassifyWord would read
        // it: it ends inside the buffer, whose 16 bytes from it are defined.
        std::memcpy(E.PendingWord, r.Q, 16);
        E.PendingWord[r.Keyword] = 0;
        E.PendingLength = static_cast<int32_t>(r.Keyword);
        E.LongWord = false;
        E.InputColumn += static_cast<int32_t>(r.Keyword);
        r.Q += r.Keyword;
    }
    E.PreviousChar = r.Q[-1];
    E.InPtr = r.Q;
    FetchChar();
    if (control) {
        if (control == KindDo)
            result = RunControl;
        return (result & RunControl ? result : RunControlOpen) | control;
    }
    if (result == RunTook && r.Mode == ModeGroup && mode != ModeGroup)
        result = RunInGroup;
    return result;
}

// The ";", "}" or "{" at Q ends the run: taken with a line end right after
// it. Returns the run's result.
template <unsigned how> __attribute__((always_inline)) static inline int TakeRunStatementEnd(RunCursor &r, const uint8_t *first)
{
    // The runs with the line rules leave the note to their line end after
    // it, or to their end: the line's first bytes may still be unwritten,
    // and its place is decided from the line before.
    if (how & RunHowRules)
        r.Q++;
    else
        TakeStatementEnd(r, first);
    TakeLineEndAfter(r, first, how, RunLineSource(how));
    return RunEnded;
}

template <unsigned how> __attribute__((always_inline)) static inline int TakeRunBlockEnd(RunCursor &r, const uint8_t *first)
{
    if (how & RunHowRules)
        TakeRuleBlockEnd(r, RunLineSource(how));
    else
        TakeBlockEnd(r, first);
    TakeLineEndAfter(r, first, how, RunLineSource(how));
    return RunEnded;
}

template <unsigned how> __attribute__((always_inline)) static inline int TakeRunBlockOpen(RunCursor &r, const uint8_t *first)
{
    constexpr bool notes = (how & RunHowRules) && !(how & RunHowCopy) && (how & RunHowNotes);
    if (how & RunHowRules)
        TakeRuleBlockOpen(r, first, RunLineSource(how), notes, !(how & RunHowNoContinued), how & RunHowLineWords);
    else
        TakeBlockOpen(r, first);
    TakeLineEndAfter(r, first, how, RunLineSource(how));
    return RunOpened;
}

// A template on how, so that each kind of run is optimised from its own
// body: with how a parameter, code that only some kinds use changed how
// the others were compiled.
template <unsigned how> __attribute__((always_inline)) static inline int RunWith(RunMode mode, const uint8_t *table)
{
    EngineStateRecord &E = EngineState;
    const uint8_t *const first = E.InPtr - 1;
    const bool lineWords = how & RunHowLineWords, rules = how & RunHowRules, copy = how & RunHowCopy;
    const bool notes = rules && !copy && (how & RunHowNotes), breaks = rules && (how & RunHowBreaks);
    constexpr uint8_t source = RunLineSource(how);
    const uint8_t from = source & LineFromMask;
    const uint8_t *const startTable = table; // the context's own, which a close returns to
    RunCursor r = {first, first, E.InputColumn, mode, table, 0};
    if (notes) {
        E.RunFirst = first;
        E.RunCommentEnd = from == LineFromCodeRun ? first : nullptr; // (see NoteRunLineEndPlain)
    }

    const PrintableStops *stops = copy ? StopsFor(table) : nullptr;
    int result = RunTook;
    int control = 0; // the Kind of the control keyword whose header the run is in (plain runs)
    // every run writes control keywords and their headers (a stop after a
    // "(" under paren-break is noted by the descent, NoteRunOpen)

    const uint8_t *q, *at; // the byte at hand and the class table at work
    uint8_t k;
    int line;
    for (;;) {
        if (copy)
            r.Q = SkipPrintable(r.Q, *stops);
        q = r.Q, at = r.Table;
        k = at[*q];
    classified:
        if (k == RunPlain) {
#if defined(RUNS_GROUP_SCANS)
            if ((how & RunHowAvx2) && at == GroupClass)
                k = at[*(q = SkipGroupAvx2(q + 1))];
            else if ((how & RunHowSsse3) && at == GroupClass)
                k = at[*(q = SkipGroupSsse3(q + 1))];
#endif
            while (k == RunPlain)
                k = at[*++q];
        }
        r.Q = q;
        const uint8_t *end;
        switch (k) {
        case RunWord:
        case RunKeyStart:
            if (!TakeRunWord(r, k == RunKeyStart, lineWords)) {
                if (r.Keyword && TakeControlWord(r, control, rules))
                    continue;
                goto out;
            }
            continue;
        case RunCr:
            if (r.Q[1] != '\n')
                goto out;
            if ((line = TakeRunLineAny<how>(r, 2, first, control)) < 0)
                goto out;
            if (line == LineStartTook)
                continue;
            q = r.Q, at = r.Table, k = static_cast<uint8_t>(line - LineStartClass);
            goto classified;
        case RunLineEnd:
            if ((line = TakeRunLineAny<how>(r, 1, first, control)) < 0)
                goto out;
            if (line == LineStartTook)
                continue;
            q = r.Q, at = r.Table, k = static_cast<uint8_t>(line - LineStartClass);
            goto classified;
        case RunTab:
            TakeTab(r, source);
            continue;
        case RunSlash:
            if (!(end = ScanSlash(r.Q, E.AtLineStart && r.Segment == r.Q)))
                goto out;
            if (notes && end != r.Q + 1)
                NoteRunComment(r.Q, end);
            r.Q = end;
            continue;
        case RunQuote:
            if (!(end = ScanQuote(r.Q)))
                goto out;
            r.Q = end;
            continue;
        case RunStar:
            // "*/" closes the comment: its handler does that, also when the
            // buffer may end between the two.
            if (r.Q[1] == '/' || r.Q + 1 == E.InEnd)
                goto out;
            r.Q++;
            continue;
        case RunOpen:
            TakeOpen(r, breaks, how & RunHowCloses, source);
            continue;
        case RunClose: {
            int c = TakeClose(r, control ? ModeGroup : mode, startTable, source);
            if (c == CloseGoesOn)
                continue;
            if (c == CloseEndsGroup) {
                result = control ? RunControl : RunClosed;
                if (control)
                    TakeAfterHeader(r, result, first, how, source);
            }
            goto out;
        }
        case RunSemicolon:
            result = TakeRunStatementEnd<how>(r, first);
            goto out;
        case RunBrace:
            if (EngineState.NestingTop == 0)
                goto out;
            result = TakeRunBlockEnd<how>(r, first);
            goto out;
        case RunOpenBrace:
            result = TakeRunBlockOpen<how>(r, first);
            goto out;
        case RunPlain: // (passed above)
        case RunStop:
            goto out;
        default:
            __builtin_unreachable(); // no other class: the dispatch needs no range test
        }
    }
out:
    return EndRun<how>(r, first, mode, result, control);
}

// A run with the rules' bookkeeping, with and without the notes of code
// and paren-break's stops, is a procedure of its own, so that the plain
// run's registers do not pay for it. Each code run comes in three (CodeRuns,
// picked when a run starts): compiled for AVX2 and for SSSE3, whose code
// runs pass groups by the scans above, and for the baseline, byte by byte.
typedef int (*RunProcedure)(RunMode, const uint8_t *);

struct CodeRuns {
    RunProcedure ByScan[3]; // by ScanBytes, ScanSsse3, ScanAvx2
};

enum { ScanBytes, ScanSsse3, ScanAvx2 };

#if defined(RUNS_GROUP_SCANS)
#define CODE_RUNS(name, how)                                                                                 \
    __attribute__((noinline)) static int name(RunMode mode, const uint8_t *table)                            \
    {                                                                                                        \
        return RunWith<how>(mode, table);                                                                    \
    }                                                                                                        \
    __attribute__((noinline, target("ssse3"))) static int name##Ssse3(RunMode mode, const uint8_t *table)    \
    {                                                                                                        \
        return RunWith<(how) | RunHowSsse3>(mode, table);                                                    \
    }                                                                                                        \
    __attribute__((noinline, target("avx2"))) static int name##Avx2(RunMode mode, const uint8_t *table)      \
    {                                                                                                        \
        return RunWith<(how) | RunHowAvx2>(mode, table);                                                     \
    }                                                                                                        \
    static const CodeRuns name##Runs = {{name, name##Ssse3, name##Avx2}};
#else
#define CODE_RUNS(name, how)                                                                                 \
    __attribute__((noinline)) static int name(RunMode mode, const uint8_t *table)                            \
    {                                                                                                        \
        return RunWith<how>(mode, table);                                                                    \
    }                                                                                                        \
    static const CodeRuns name##Runs = {{name, name, name}};
#endif

__attribute__((noinline)) static int RunWithRules(RunMode mode, const uint8_t *table)
{
    return RunWith<RunHowRules | RunHowCopy>(mode, table); // a copying run: no notes
}

CODE_RUNS(RunWithNotes, RunHowRules | RunHowNotes)
// ... with continuation or keep-align off
CODE_RUNS(RunWithKeptNotes, RunHowRules | RunHowNotes | RunHowNoContinued)
CODE_RUNS(RunWithContinuedNotes, RunHowRules | RunHowNotes | RunHowNoKept)
CODE_RUNS(RunWithNotesBreaks, RunHowRules | RunHowNotes | RunHowBreaks)
// init-align alone places no line
CODE_RUNS(RunWithNotesOnly, RunHowRules | RunHowNotes | RunHowUnplaced)
// paren-break alone reads no notes
CODE_RUNS(RunWithBreaks, RunHowRules | RunHowBreaks)
// the same two with paren-close on (its "(" noted), apart so the others pay nothing for it
CODE_RUNS(RunWithNotesBreaksCloses, RunHowRules | RunHowNotes | RunHowBreaks | RunHowCloses)
CODE_RUNS(RunWithBreaksCloses, RunHowRules | RunHowBreaks | RunHowCloses)
// paren-close with no other line rule: no "(" stops the run, and its lines
// take CloseRunLineIndent inline
CODE_RUNS(RunWithCloses, RunHowRules | RunHowCloses)
// paren-fit, with paren-close or alone: its lines take FitRunLineIndent inline
CODE_RUNS(RunWithFitsCloses, RunHowRules | RunHowCloses | RunHowFits)

// The plain runs are procedures of their own too: Run only calls the one
// StartRuns picked, and a run with the rules' bookkeeping does not pay for
// the plain ones' frame.
__attribute__((noinline)) static int RunPlainCopy(RunMode mode, const uint8_t *table)
{
    return RunWith<RunHowCopy>(mode, table);
}

CODE_RUNS(RunPlainCode, 0)

// A statement run for labels-left or loop-macros keeps the line rules'
// bookkeeping only when a line rule is on too.
CODE_RUNS(RunLinesWithRules, RunHowLineWords | RunHowRules | RunHowNotes | RunHowBreaks)
CODE_RUNS(RunLinesWithRulesCloses, RunHowLineWords | RunHowRules | RunHowNotes | RunHowBreaks | RunHowCloses)
CODE_RUNS(RunLinesWithNotesOnly, RunHowLineWords | RunHowRules | RunHowNotes | RunHowUnplaced)
CODE_RUNS(RunLinesPlain, RunHowLineWords)

int EngineScanLimit;

// The widest group scan the processor has, and EngineScanLimit allows.
static int ScanLevel(void)
{
#if defined(RUNS_GROUP_SCANS)
    static const int widest = __builtin_cpu_supports("avx2") ? ScanAvx2
                              : __builtin_cpu_supports("ssse3") ? ScanSsse3
                                                                : ScanBytes;
    switch (EngineScanLimit) {
    case EngineScanBytes:
        return ScanBytes;
    case EngineScanSsse3:
        return widest < ScanSsse3 ? widest : ScanSsse3;
    default:
        return widest;
    }
#else
    return ScanBytes;
#endif
}

// The code runs with notes and neither paren-close nor init-align alone
// (out of line: the runs without notes do not pay for the choice).
__attribute__((noinline)) static const CodeRuns &NotesRuns(void)
{
    const uint32_t layout = Options.Layout;
    return (layout & LayoutParenBreak)       ? RunWithNotesBreaksRuns
           : !(layout & LayoutContinuation) ? RunWithKeptNotesRuns
           : !(layout & LayoutKeepAlign)    ? RunWithContinuedNotesRuns
                                            : RunWithNotesRuns;
}

void StartRuns(void)
{
    EngineStateRecord &E = EngineState;
    const bool rules = E.LineRules || E.CodeRules;
    const int scan = ScanLevel();
    // copying runs keep no notes: without a line rule they are plain
    E.CopyRun = E.LineRules ? RunWithRules : RunPlainCopy;
    // paren-close is a line rule: its runs are among those with the rules
    const bool closes = E.ParenClose;
    E.LinesRun = (E.CodeRules && !E.LineRules ? RunLinesWithNotesOnlyRuns
                  : closes                     ? RunLinesWithRulesClosesRuns
                  : rules                      ? RunLinesWithRulesRuns
                                               : RunLinesPlainRuns).ByScan[scan];
    const bool braceRules = (Options.Layout & (LayoutOwnStep | LayoutDoubleBrace | LayoutBraceChain)) != 0;
    // the line rules' runs take the ";" too: its handler only writes and notes it
    // ... and the "{" where no brace rule looks at it (init-align's initialisers take theirs by the handlers)
    // (and the "}" of a plain block: PlainBlockClass, whatever the rules)
    E.StatementTable = braceRules || (Options.Layout & LayoutInitAlign) ? PlainStatementClass : PlainOpenClass;
    const bool breaks = (Options.Layout & LayoutParenBreak) != 0;
    E.CodeRun = (E.CodeRules && !E.LineRules ? RunWithNotesOnlyRuns
                 : closes                     ? (E.CodeRules ? RunWithNotesBreaksClosesRuns
                                                 : breaks     ? RunWithBreaksClosesRuns
                                                 : E.ParenFit ? RunWithFitsClosesRuns
                                                              : RunWithClosesRuns)
                 : E.CodeRules                ? NotesRuns()
                 : E.LineRules                ? RunWithBreaksRuns
                                              : RunPlainCodeRuns).ByScan[scan];
}

int Run(RunMode mode, const uint8_t *table)
{
    const EngineStateRecord &E = EngineState;
    return (mode == ModeCopy ? E.CopyRun : E.CodeRun)(mode, table);
}

int RunStatementLines(RunMode mode, const uint8_t *table)
{
    return EngineState.LinesRun(mode, table);
}
