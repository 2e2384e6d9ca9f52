// Statement layout rules: flat else-if chains, goto labels in column 0,
// braceless bodies made of #if branches, loop macros, "case X: {" and
// "{ {", extern "C" blocks, file-level invocations, the file's own step and
// blocks opened line after line.
// Each case is a few lines of real code with the column of every line
// with the rule on and off, formatted with the engine's runs and byte at a
// time, in buffers that end anywhere.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/engine.h"
#include "tests/support.h"

namespace {

// Findings reported during the latest FormatWith call. FormatWith zeroes it before it formats,
// CountFinding raises it, and Check reads it straight after the call, because the next FormatWith
// clears it again.
int FindingCount;

// Both arguments are ignored: the tests ask only whether there was a finding, not which one or
// where.
void CountFinding(int, int32_t)
{
    FindingCount++;
}

// Formats input with the layout bits, four columns a level, blanks only,
// case labels caseIndent columns from their switch, delivered in pieces of
// the given size.
std::string FormatWith(const std::string &input, uint32_t layout, size_t piece, bool byteAtATime,
                       int16_t caseIndent = 0, int scan = EngineScanWidest)
{
    // The options are global, so each call starts from the initial set. Without this, a setting
    // left by an earlier call would shift the columns expected here.
    Options = InitialOptions;
    Options.IndentStep = 4;
    Options.IndentCase = caseIndent;
    // Check builds its expected text with blanks, one for each column, so tabs in the output would
    // break every comparison of an indented line.
    Options.UseTabs = 0;
    Options.Layout = layout;
    // The report hook and the counters must be set up before FormatInPieces runs, as findings
    // arrive while it formats.
    EngineReport = CountFinding;
    FindingCount = 0;
    ErrorCount = 0;
    // Starts out true so that the expectation below also fails if FormatInPieces never writes the
    // flag. Only an explicit false passes.
    bool failed = true;
    std::string output = FormatInPieces(input, piece, byteAtATime, &failed, scan);
    EXPECT_FALSE(failed);
    // The hook and the options go back to their defaults, so a test that sets up its own options
    // does not inherit the counter or this layout.
    EngineReport = nullptr;
    Options = InitialOptions;
    return output;
}

// One line of a case with its two expected columns. Blank lines and lines that begin with "#" are
// expected in column 0 whatever the columns say, so those entries are simply written as 0, 0.
struct Line {
    const char *Text; // without its indentation
    int On;           // its column with the rule on
    int Off;          // and with no rule
};

// One piece of code and the bits of the rule under test. CaseIndent is the last member and has a
// default, so a case that needs other case labels adds one value after its lines, as the "2" in
// the CaseBrace cases does.
struct Case {
    const char *Name;
    uint32_t Layout;
    std::vector<Line> Lines;
    int16_t CaseIndent = 0; // IndentCase
};

// Drops the blanks and tabs in front and keeps everything after them, trailing white space
// included.
std::string Strip(const char *line)
{
    std::string s(line);
    size_t n = s.find_first_not_of(" \t");
    // A line of nothing but white space finds no character. Passing npos to substr would throw, so
    // such a line becomes empty instead.
    return n == std::string::npos ? "" : s.substr(n);
}

// Both layouts of the case, every way of taking the input alike; the rule's
// output is its own fixed point, and finds nothing wrong.
void Check(const Case &c)
{
    std::string input, on, off;
    // The input's indentation is derived from the length built so far, so it is uneven but the
    // same in every run. After "{" and its newline the length is 2: 14 % 5 gives four characters,
    // and an even length makes them blanks. After "if (a)" and its newline it is 7: 49 % 5 also
    // gives four, but an odd length makes them tabs.
    for (const Line &l : c.Lines) {
        // the input's own indentation must not matter
        input += std::string((input.size() * 7) % 5, input.size() % 2 ? '\t' : ' ') + Strip(l.Text) + "\n";
        std::string text = Strip(l.Text);
        // The length test comes first because an empty line has no first character to look at.
        // Neither blank lines nor directives get indentation, so an expected blank line has no
        // trailing white space.
        on += (text.empty() || text[0] == '#' ? "" : std::string(l.On, ' ')) + text + "\n";
        off += (text.empty() || text[0] == '#' ? "" : std::string(l.Off, ' ')) + text + "\n";
    }
    // The layout without the rule is checked once, with the input in one piece. It shows that the
    // rule is what moves the lines, and that a case whose two columns agree really describes the
    // default layout.
    EXPECT_EQ(FormatWith(input, 0, input.size() + 1, false, c.CaseIndent), off) << c.Name << ": rule off";
    // A piece one longer than the input delivers it whole. Size 1 ends a buffer after each byte,
    // so every token and every look ahead is cut somewhere; 2, 5 and 13 move the cuts to other
    // places.
    for (size_t piece : {input.size() + 1, size_t(1), size_t(2), size_t(5), size_t(13)}) {
        // Each scan setting in RunScans must give the same text, since how runs are found may not
        // change the layout. The setting is varied only here; the byte-at-a-time call below keeps
        // the default.
        for (int scan : RunScans) {
            EXPECT_EQ(FormatWith(input, c.Layout, piece, false, c.CaseIndent, scan), on)
                << c.Name << ": piece " << piece << ", scan " << scan;
            // The count belongs to the call just above, as each call starts it at zero again.
            EXPECT_EQ(FindingCount, 0) << c.Name;
        }
        EXPECT_EQ(FormatWith(input, c.Layout, piece, true, c.CaseIndent), on)
            << c.Name << ": piece " << piece << ", byte at a time";
        EXPECT_EQ(FindingCount, 0) << c.Name;
    }
    // The output is now the input. A rule that read its own result differently would move lines
    // again on every run, so this must come back unchanged.
    EXPECT_EQ(FormatWith(on, c.Layout, on.size() + 1, false, c.CaseIndent), on) << c.Name << ": formatted again";
}

} // namespace

// Without the rule, an "if" after "else" nests, and each link of a chain adds a step. In the
// braced chain the last body follows two else-ifs, so it sits at 4 + 2 * 4 = 12 without the rule
// and at 4 with it.
TEST(ElseIfFlat, ChainsStayAtTheElsesLevel)
{
    // What decides is whether "else" and "if" share a line. A comment between them on that line
    // does not matter, but a line break does, even one inside a block comment: then the "if" is an
    // ordinary nested body one step in, and both columns agree.
    const Case cases[] = {
        {"braced chain",
         LayoutElseIfFlat,
         {{"if (len < 0) {", 0, 0}, {"ret = -EINVAL;", 4, 4}, {"} else if (len == 0) {", 0, 0},
          {"ret = 0;", 4, 8}, {"} else if (len > PAGE_SIZE) {", 0, 4}, {"ret = -E2BIG;", 4, 12},
          {"} else {", 0, 8}, {"ret = copy(buf, len);", 4, 12}, {"}", 0, 8}, {"done();", 0, 0}}},
        {"braceless chain, its last else under the if",
         LayoutElseIfFlat,
         {{"if (arg == KCOV_TRACE_PC)", 0, 0}, {"return KCOV_MODE_TRACE_PC;", 4, 4},
          {"else if (arg == KCOV_TRACE_CMP)", 0, 0}, {"return KCOV_MODE_TRACE_CMP;", 4, 8},
          {"else", 0, 4}, {"return -EINVAL;", 4, 8}, {"next();", 0, 0}}},
        {"a comment between else and if on its line",
         LayoutElseIfFlat,
         {{"if (a)", 0, 0}, {"x();", 4, 4}, {"else /* b */ if (b)", 0, 0}, {"y();", 4, 8}}},
        {"an if on the line after else goes one step in",
         LayoutElseIfFlat,
         {{"if (a)", 0, 0}, {"x();", 4, 4}, {"else", 0, 0}, {"if (b)", 4, 4}, {"y();", 8, 8},
          {"z();", 0, 0}}},
        {"a block comment that ends on the next line keeps the if in",
         LayoutElseIfFlat,
         {{"if (a)", 0, 0}, {"x();", 4, 4}, {"else /* b", 0, 0}, {"*/ if (b)", 8, 8}, {"y();", 8, 8}}},
        {"an else-if branch inside #ifdef",
         LayoutElseIfFlat,
         {{"if (a) {", 0, 0}, {"x();", 4, 4}, {"#ifdef CONFIG_B", 0, 0}, {"} else if (b) {", 0, 0},
          {"y();", 4, 8}, {"#endif", 0, 0}, {"} else {", 0, 4}, {"z();", 4, 8}, {"}", 0, 4},
          {"w();", 0, 0}}},
    };
    for (const Case &c : cases)
        Check(c);
}

// A label moves to column 0 from any depth, taking a statement on the same line with it, and the
// lines after it keep their level. In "retry: ret = try_lock();" the whole line goes to 0 while
// the next "if" stays at 4.
TEST(LabelsLeft, GotoLabelsGoToColumnZero)
{
    // A name and a colon at the start of a line are not enough to make a label. Access specifiers,
    // case labels, the second half of a "?:" and bit-fields must stay. The bit-field cases put
    // blanks between colon and width, so "dra:" followed by a tab and 1 stays at 4, while "done:"
    // followed by a comment holding a 1 goes to 0.
    const Case cases[] = {
        {"labels in a function",
         LayoutLabelsLeft,
         {{"static int setup(void)", 0, 0}, {"{", 0, 0}, {"if (!p)", 4, 4}, {"goto out;", 8, 8},
          {"if (init(p))", 4, 4}, {"goto err_free;", 8, 8}, {"return 0;", 4, 4},
          {"err_free:\t/* undo */", 0, 4}, {"kfree(p);", 4, 4}, {"out:", 0, 4}, {"return -ENOMEM;", 4, 4},
          {"}", 0, 0}}},
        {"a nested label and a label after #ifdef",
         LayoutLabelsLeft,
         {{"void f(void)", 0, 0}, {"{", 0, 0}, {"for (;;) {", 4, 4}, {"again:", 0, 8}, {"x();", 8, 8},
          {"}", 4, 4}, {"#ifdef DEBUG", 0, 0}, {"dbg:", 0, 4}, {"#endif", 0, 0}, {"y();", 4, 4},
          {"}", 0, 0}}},
        {"what is no label",
         LayoutLabelsLeft,
         {{"class Queue : public Base {", 0, 0}, {"public:", 4, 4}, {"std::string name;", 4, 4},
          {"unsigned", 4, 4}, {"flag:1;", 4, 4}, {"};", 0, 0}, {"int g(int c)", 0, 0}, {"{", 0, 0},
          {"x = c ?", 4, 4}, {"one : two;", 4, 4}, {"switch (c) {", 4, 4}, {"case 1:", 4, 4},
          {"default:", 4, 4}, {"}", 4, 4}, {"}", 0, 0}}},
        {"bit-fields whose width follows after blanks, continued on a line of their own",
         LayoutLabelsLeft,
         {{"struct ac97_bus {", 0, 0}, {"unsigned short no_vra: 1, /* no VRA */", 4, 4},
          {"dra:\t1,", 4, 4}, {"isdin:   1;", 4, 4}, {"};", 0, 0}, {"void f(void)", 0, 0}, {"{", 0, 0},
          {"done:  /* 1 */", 0, 4}, {"return;", 4, 4}, {"}", 0, 0}}},
        {"a label on a line with its statement",
         LayoutLabelsLeft,
         {{"{", 0, 0}, {"retry: ret = try_lock();", 0, 4}, {"if (ret)", 4, 4}, {"goto retry;", 8, 8},
          {"}", 0, 0}}},
    };
    for (const Case &c : cases)
        Check(c);
}

// The body is everything between the "#if" and its "#endif", however many statements or branches
// that is. Each branch sits one step in, and after "#endif" the lines return to the header's
// level. Without the rule, a body given once in each branch leaves the code after it a step too
// deep: "next();" lands at 8 and the function's closing brace at 4.
TEST(PpBody, BodyOfConditionalBranches)
{
    // The cases with equal columns mark the limits: a body that starts before the "#if" has
    // already ended when the directive comes, and a single branch without "#else" is laid out
    // alike either way.
    const Case cases[] = {
        {"an if's body in #ifdef branches, and its else",
         LayoutPpBody,
         {{"{", 0, 0}, {"if (arg == KCOV_TRACE_CMP)", 4, 4}, {"#ifdef CONFIG_KCOV_ENABLE_COMPARISONS", 0, 0},
          {"return KCOV_MODE_TRACE_CMP;", 8, 8}, {"#else", 0, 0}, {"return -ENOTSUPP;", 8, 8},
          {"#endif", 0, 0}, {"else", 4, 8}, {"return -EINVAL;", 8, 8}, {"next();", 4, 8}, {"}", 0, 4}}},
        {"#if with #elif branches and a body of two statements in one",
         LayoutPpBody,
         {{"{", 0, 0}, {"for (i = 0; i < n; i++)", 4, 4}, {"#if defined(A)", 0, 0}, {"a(i);", 8, 8},
          {"#elif defined(B)", 0, 0}, {"b(i);", 8, 8}, {"b2(i);", 8, 8}, {"#else", 0, 0}, {"c(i);", 8, 8},
          {"#endif", 0, 0}, {"done();", 4, 8}, {"}", 0, 4}}},
        {"a body that does not begin with #if is the design's",
         LayoutPpBody,
         {{"{", 0, 0}, {"if (a)", 4, 4}, {"x();", 8, 8}, {"#ifdef B", 0, 0}, {"y();", 4, 4}, {"#endif", 0, 0},
          {"z();", 4, 4}, {"}", 0, 0}}},
        {"an if and the statement after it in one branch",
         LayoutPpBody,
         {{"{", 0, 0}, {"if (reset)", 4, 4}, {"#ifdef CONFIG_WATCHDOG", 0, 0}, {"if (wd) /* armed */", 8, 8},
          {"wd_stop(wd);", 12, 12}, {"count = 0; /* again */", 8, 4}, {"#else", 0, 0}, {"count = 0;", 8, 8},
          {"#endif", 0, 0}, {"done();", 4, 8}, {"}", 0, 4}}},
        {"a comment before the #if, and a nested if",
         LayoutPpBody,
         {{"{", 0, 0}, {"while (x)", 4, 4}, {"/* platform step */", 8, 8}, {"#ifndef NO_STEP", 0, 0},
          {"if (step(x))", 8, 8}, {"x--;", 12, 12}, {"#endif", 0, 0}, {"z();", 4, 4}, {"}", 0, 0}}},
    };
    for (const Case &c : cases)
        Check(c);
}

// A #define between a braceless body's header and its statement is no part
// of the statement: what the line rules know of the code around it is the
// same after it, also when its body opens a block it does not close.
TEST(PpBody, ADefineBeforeTheBodyLeavesTheLineRulesAlone)
{
    // The macro opens a brace that it never closes. If that brace counted for the code around it,
    // the lines after it would be off by a level. Expected instead are "y;" at 8, one step inside
    // its "if", and the function's brace at 0, with the macro's own lines unchanged.
    const std::string input = "void f(void)\n{\nif (x)\n#define M \\\n    {\\\n    x\ny;\n}\n";
    const std::string want = "void f(void)\n{\n    if (x)\n#define M \\\n    {\\\n    x\n        y;\n}\n";
    const uint32_t layout = LayoutPpBody | LayoutDefineBody | LayoutKeepAlign;
    for (size_t piece : {input.size() + 1, size_t(1), size_t(7)}) {
        for (bool single : {false, true}) {
            EXPECT_EQ(FormatWith(input, layout, piece, single), want) << piece << (single ? " byte at a time" : "");
            // The expected text is fed back in with the same cuts, so the fixed point holds for
            // every way of delivering it too.
            EXPECT_EQ(FormatWith(want, layout, piece, single), want) << piece << (single ? " byte at a time" : "");
        }
    }
}

// The macro acts like a "for" header, so braceless bodies nest: "do_each_loop(i)" at 4 puts
// "xa_foreach(x)" at 8 and "sum += i;" at 12, where all three are at 4 without the rule. A header
// may run over two lines; its arguments still align behind the parenthesis, at 4 + 26 = 30.
TEST(LoopMacros, ListIteratorsHeadTheirBodies)
{
    // The second case lists what must not indent the next line: a brace or ";" after the
    // parenthesis, a name that is no iterator, a comment after the header, a next line that begins
    // with "*", and a definition at file level.
    const Case cases[] = {
        {"iterators and a guard",
         LayoutLoopMacros,
         {{"{", 0, 0}, {"list_for_each_entry(pos, &head, list)", 4, 4}, {"count++;", 8, 4},
          {"hlist_for_each_entry_safe(p, n,", 4, 4}, {"&table[i], node)", 30, 30},
          {"if (p->dead)", 8, 4}, {"free(p);", 12, 8}, {"do_each_loop(i)", 4, 4}, {"xa_foreach(x)", 8, 4},
          {"sum += i;", 12, 4}, {"scoped_guard (mutex, &lock)", 4, 4}, {"state = 1;", 8, 4},
          {"done();", 4, 4}, {"}", 0, 0}}},
        {"what heads no loop",
         LayoutLoopMacros,
         {{"DEFINE_for_each(x)", 0, 0}, {"int y;", 0, 0}, {"{", 0, 0}, {"list_for_each(p, &head) {", 4, 4},
          {"count++;", 8, 8}, {"}", 4, 4}, {"list_for_each(p, &head);", 4, 4}, {"call_later(a, b)", 4, 4},
          {"next(a);", 4, 4}, {"for_each_cpu(cpu, mask) /* all */", 4, 4}, {"work(cpu);", 4, 4},
          {"for_each_node(n)", 4, 4}, {"*p++ = n;", 4, 4}, {"}", 0, 0}}},
    };
    for (const Case &c : cases)
        Check(c);
}

// The block's contents sit one step from the switch and its closing brace sits in the label's
// column. With labels two columns in, that gives 2 for the label, 4 for the contents, not 6, and 2
// for the brace. Statements after the closing brace stay at 4.
TEST(CaseBrace, CaseBlocksOpenNoExtraLevel)
{
    // A brace on a line of its own gets this treatment only when it directly follows the label's
    // line. A comment after the label, a blank line or a statement in between leaves the ordinary
    // layout, so those cases have the same columns twice.
    const Case cases[] = {
        {"case blocks",
         LayoutCaseBrace,
         {{"switch (cmd) {", 0, 0}, {"case SET: {", 0, 0}, {"int v = get();", 4, 8}, {"set(v);", 4, 8},
          {"break;", 4, 8}, {"}", 0, 4}, {"default: {", 0, 0}, {"if (x)", 4, 8}, {"y();", 8, 12},
          {"}", 0, 4}, {"break;", 4, 4}, {"}", 0, 0}}},
        {"labels two columns in: the closing brace under its label",
         LayoutCaseBrace,
         {{"switch (cmd) {", 0, 0}, {"case SET: {", 2, 2}, {"set();", 4, 8}, {"}", 2, 4}, {"}", 0, 0}},
         2},
        // kernel/ptrace.c: "case PTRACE_GETREGSET:" / "case PTRACE_SETREGSET:" / "{"
        {"a brace that begins the line after the label lines up with it",
         LayoutCaseBrace,
         {{"switch (request) {", 0, 0}, {"case PTRACE_GETREGSET:", 0, 0}, {"case PTRACE_SETREGSET:", 0, 0},
          {"{", 0, 4}, {"struct iovec kiov;", 4, 8}, {"ret = ptrace_regset(child, request, &kiov);", 4, 8},
          {"break;", 4, 8}, {"}", 0, 4}, {"default:", 0, 0}, {"ret = -EIO;", 4, 4}, {"}", 0, 0}}},
        {"labels two columns in: the next line's brace under its label too",
         LayoutCaseBrace,
         {{"switch (cmd) {", 0, 0}, {"default:", 2, 2}, {"{", 2, 4}, {"set();", 4, 8}, {"}", 2, 4}, {"}", 0, 0}},
         2},
        {"a comment or a blank line after the label leaves the brace to the design",
         LayoutCaseBrace,
         {{"switch (cmd) {", 0, 0}, {"case SET: /* v1 */", 0, 0}, {"{", 4, 4}, {"set();", 8, 8}, {"}", 4, 4},
          {"case GET:", 0, 0}, {"", 0, 0}, {"{", 4, 4}, {"get();", 8, 8}, {"}", 4, 4}, {"}", 0, 0}}},
        {"a label whose statement begins the next line",
         LayoutCaseBrace,
         {{"switch (cmd) {", 0, 0}, {"case SET:", 0, 0}, {"set();", 4, 4}, {"{ int v; }", 4, 4}, {"}", 0, 0}}},
    };
    for (const Case &c : cases)
        Check(c);
}

// Two braces on one line count as one level, and the line that closes both gives back exactly that
// one: "}, {" returns to 0 and reopens, "} };" ends at 0. The line after it checks that no level
// is left over. A single brace inside, as in ".base = {", still opens a step of its own.
TEST(DoubleBrace, TwoBracesOpenOneLevel)
{
    const Case cases[] = {
        {"an array of structures",
         LayoutDoubleBrace,
         {{"static struct scomp_alg scomp[] = { {", 0, 0}, {".alloc_ctx = deflate_alloc_ctx,", 4, 8},
          {".base = {", 4, 8}, {".cra_name = \"deflate\",", 8, 12}, {"}", 4, 8}, {"}, {", 0, 4},
          {".alloc_ctx = zlib_alloc_ctx,", 4, 8}, {"} };", 0, 4}, {"int after;", 0, 0}}},
        {"braces on lines of their own are the design's",
         LayoutDoubleBrace,
         {{"int m[2][2] = {", 0, 0}, {"{", 4, 4}, {"1, 2", 8, 8}, {"},", 4, 4}, {"};", 0, 0}}},
    };
    for (const Case &c : cases)
        Check(c);
}

// The contents stay at the level of the "extern" line, whatever that is: 0 at file level, 4 inside
// the namespace. Blocks within still indent, so the struct's member is at 4. In the first case the
// two braces stand in separate "#ifdef" groups and must still pair up.
TEST(ExternC, LinkageBlocksOpenNoLevel)
{
    const Case cases[] = {
        {"a header's block between #ifdef __cplusplus",
         LayoutExternC,
         {{"#ifdef __cplusplus", 0, 0}, {"extern \"C\" {", 0, 0}, {"#endif", 0, 0}, {"int foo(void);", 0, 4},
          {"struct s {", 0, 4}, {"int a;", 4, 8}, {"};", 0, 4}, {"#ifdef __cplusplus", 0, 0}, {"}", 0, 0},
          {"#endif", 0, 0}, {"int after;", 0, 0}}},
        {"the brace on the next line, and C++ linkage",
         LayoutExternC,
         {{"extern \"C++\"", 0, 0}, {"{", 0, 0}, {"void f(int);", 0, 4}, {"}", 0, 0}, {"int g;", 0, 0}}},
        {"a declaration with linkage, and extern alone, open nothing",
         LayoutExternC,
         {{"extern \"C\" int g(void);", 0, 0}, {"extern int x;", 0, 0}, {"struct t {", 0, 0}, {"int b;", 4, 4},
          {"};", 0, 0}}},
        {"inside a namespace",
         LayoutExternC,
         {{"namespace n {", 0, 0}, {"extern \"C\" {", 4, 4}, {"int k;", 4, 8}, {"}", 4, 4}, {"int m;", 4, 4},
          {"}", 0, 0}}},
    };
    for (const Case &c : cases)
        Check(c);
}

// Only arguments that are invocations themselves move to one step; what is inside them still
// aligns behind its own parenthesis. "TP_STRUCT__entry(" is 17 columns wide, so "__field" goes to
// 4 + 17 = 21 with the rule and to 12 + 17 = 29 without it. The ");" that closes the outer
// invocation returns to 0.
TEST(MacroCalls, InvocationsOfInvocationsGoOneStepIn)
{
    // Ordinary arguments, declarations whose type is on the line before, and calls inside a
    // function keep the alignment. Together with paren-break, a parenthesis that ends its line
    // indents by a step instead: "__field" at 4 + 4 = 8 and its ")," back at 4.
    const Case cases[] = {
        {"a trace event",
         LayoutMacroCalls,
         {{"TRACE_EVENT(sched_kthread_stop,", 0, 0}, {"", 0, 0}, {"TP_PROTO(struct task_struct *t),", 4, 12},
          {"", 0, 0}, {"TP_ARGS(t),", 4, 12}, {"TP_STRUCT__entry(", 4, 12}, {"__field(pid_t, pid)", 21, 29},
          {"),", 20, 28}, {"TP_printk(\"pid=%d\",", 4, 12}, {"__entry->pid)", 14, 22}, {");", 0, 11},
          {"int after;", 0, 0}}},
        {"a \")\" without \";\" ends the invocation",
         LayoutMacroCalls,
         {{"DEFINE_EVENT(cls, a,", 0, 0}, {"TP_PROTO(int x),", 4, 13}, {"TP_ARGS(x)", 4, 13}, {")", 0, 12},
          {"DEFINE_EVENT(cls, b,", 0, 0}, {"TP_PROTO(int x),", 4, 13}, {"TP_ARGS(x));", 4, 13}}},
        {"other arguments, declarations and calls keep their alignment",
         LayoutMacroCalls,
         {{"MODULE_PARM_DESC(debug,", 0, 0}, {"\"debug level\");", 17, 17}, {"static void", 0, 0},
          {"trace(TP(a),", 0, 0}, {"TP(b));", 6, 6}, {"SYSCALL_DEFINE2(x, int, a,", 0, 0},
          {"int, b)", 16, 16}, {"{", 0, 0}, {"call(a,", 4, 4}, {"inner(b));", 9, 9}, {"}", 0, 0}}},
        {"a first line that ends inside another group",
         LayoutMacroCalls,
         {{"FOO(a, bar(b,", 0, 0}, {"c),", 11, 11}, {"BAZ(d));", 4, 4}}},
        {"with paren-break, a \"(\" ending its line inside",
         LayoutMacroCalls | LayoutParenBreak,
         {{"TRACE_EVENT(x,", 0, 0}, {"TP_STRUCT__entry(", 4, 12}, {"__field(int, a)", 8, 29}, {"),", 4, 28},
          {"TP_printk(\"\")", 4, 12}, {");", 0, 11}}},
    };
    for (const Case &c : cases)
        Check(c);
}

// A chain takes at least two lines in a row that each begin with a brace and go on with code. All
// its blocks and their contents then share the first one's column: three blocks, the assignments
// and "}}}" are all at 4, against 4, 8, 12, 16 and 12 without the rule.
TEST(BraceChain, BlocksOpenedLineAfterLineShareALevel)
{
    // The columns after a block's first line thus depend on the line that follows. After "{ int a
    // = b;" a blank line breaks the chain and the next block goes to 8. Function bodies, bodies of
    // control statements and initialisers never form one, and each branch of an "#if" builds its
    // chain from the same starting level.
    const Case cases[] = {
        {"blocks opened line after line and closed together",
         LayoutBraceChain,
         {{"static void fe_sqr(u32 out[2], const u32 in[2])", 0, 0}, {"{", 0, 0},
          {"{ const u32 x1 = in[1];", 4, 4}, {"{ const u32 x2 = in[0];", 4, 8},
          {"{ u64 x3; u8/*bool*/ x4 = add(x1, x2, &x3);", 4, 12}, {"out[0] = x3;", 4, 16},
          {"out[1] = x4;", 4, 16}, {"}}}", 4, 12}, {"}", 0, 0}, {"int after;", 0, 0}}},
        {"a line that ends inside a group, after a comment or in another block",
         LayoutBraceChain,
         {{"{", 0, 0}, {"{ int a; foo(a,", 4, 4}, {"b);", 17, 17}, {"bar();", 8, 8}, {"}", 4, 4},
          {"{ /* c */", 4, 4}, {"x;", 8, 8}, {"}", 4, 4}, {"{ if (a) {", 4, 4}, {"y;", 12, 12}, {"}", 8, 8},
          {"}", 4, 4}, {"{ q; } { r;", 4, 4}, {"s;", 8, 8}, {"}", 4, 4}, {"}", 0, 0}}},
        {"bodies of functions and control statements, and initialisers",
         LayoutBraceChain,
         {{"int f(void)", 0, 0}, {"{ int a = 1;", 0, 0}, {"if (a)", 4, 4}, {"{ a++;", 4, 4}, {"b();", 8, 8},
          {"}", 4, 4}, {"static const int t[][2] = {", 4, 4}, {"{ 1,", 8, 8}, {"2 },", 12, 12}, {"};", 4, 4},
          {"return a;", 4, 4}, {"}", 0, 0}}},
        {"a chain in each branch of an #if",
         LayoutBraceChain,
         {{"{", 0, 0}, {"#if A", 0, 0}, {"{ y = 1;", 4, 4}, {"{ z = 1;", 4, 8}, {"#else", 0, 0}, {"{ y = 2;", 4, 4},
          {"{ z = 2;", 4, 8}, {"#endif", 0, 0}, {"w(y, z);", 4, 12}, {"}}", 4, 8}, {"}", 0, 0}}},
        {"a lone block of that shape, or one after another line, keeps its level",
         LayoutBraceChain,
         {{"{", 0, 0}, {"{   size_t const n = f(x);", 4, 4}, {"g(n);", 8, 8}, {"}", 4, 4}, {"x = 1;", 4, 4},
          {"{ int a = b;", 4, 4}, {"", 0, 0}, {"{ int c = a;", 8, 8}, {"h(c);", 12, 12}, {"}}", 8, 8}, {"}", 0, 0}}},
    };
    for (const Case &c : cases)
        Check(c);
}

// After several nested braceless bodies end at once, a comment goes to the level where all of them
// are closed. After three headers at 4, 8 and 12, "// why" moves from 12 to 4, yet the "else"
// below it still finds its "if" at 12. A comment's second line moves along with its first: 4 + 3 =
// 7 instead of 8 + 3 = 11.
TEST(BodyComments, CommentsAfterNestedBodiesGoWhereTheNextStatementGoes)
{
    const Case cases[] = {
        {"an if nested in a for",
         LayoutBodyComments,
         {{"{", 0, 0}, {"for (i = 0; i < n; i++)", 4, 4}, {"if (a[i])", 8, 8}, {"x++;", 12, 12},
          {"/* counted */", 4, 8}, {"y = x;", 4, 4}, {"}", 0, 0}}},
        {"two ifs and three levels; an else after the comment still lines up with its if",
         LayoutBodyComments,
         {{"{", 0, 0}, {"while (b)", 4, 4}, {"if (b)", 8, 8}, {"if (a)", 12, 12}, {"x();", 16, 16},
          {"// why", 4, 12}, {"else", 12, 12}, {"y();", 16, 16}, {"/* c", 4, 8}, {"* d */", 7, 11},
          {"z();", 4, 4}, {"}", 0, 0}}},
        {"an if in a block, and an else-if, keep their comments at their level",
         LayoutBodyComments,
         {{"{", 0, 0}, {"if (a)", 4, 4}, {"x();", 8, 8}, {"/* c */", 4, 4}, {"else if (b)", 4, 4}, {"y();", 12, 12},
          {"/* d */", 4, 8}, {"z();", 4, 4}, {"}", 0, 0}}},
    };
    for (const Case &c : cases)
        Check(c);
}

// own-step reads the input's own indentation, so its cases give their input
// whole: eight columns a level with tabs, as the kernel's settings have it.
TEST(OwnStep, TheFirstIndentedBlockSetsTheStep)
{
    // Input and Expected are whole texts, since Check would replace the very indentation this rule
    // reads.
    struct OwnCase {
        const char *Name, *Input, *Expected;
    };
    // A block has one of three effects. Its first line sets the step; or it settles the file on
    // the configured step, as a tab, a label or column 0 does; or it says nothing and the next
    // block is asked, as when it is empty or has code after its brace. Lines laid out before the
    // decision use the settings, so "int b;" gets a tab while "x();" in the next function keeps
    // its 3 blanks.
    const OwnCase cases[] = {
        {"four blanks a level: the file keeps them, without tabs",
         "struct a {\n    int x;\n};\nint f(void)\n{\n\tif (x) {\n  foo(a,\n b);\n\t}\n}\n",
         "struct a {\n    int x;\n};\nint f(void)\n{\n    if (x) {\n        foo(a,\n            b);\n    }\n}\n"},
        {"a tab, or blanks as wide as the step, leave the settings",
         "int f(void)\n{\n\tif (x)\n    y();\n}\nint g(void)\n{\n  z();\n}\n",
         "int f(void)\n{\n\tif (x)\n\t\ty();\n}\nint g(void)\n{\n\tz();\n}\n"},
        {"", "int f(void)\n{\n        x();\n  if (y)\nz();\n}\n", "int f(void)\n{\n\tx();\n\tif (y)\n\t\tz();\n}\n"},
        {"an empty block leaves it to the next; blank and directive lines are passed",
         "struct e {\n};\nint g(void)\n{\n\n#ifdef X\n  a();\n#endif\nif (b)\nc();\n}\n",
         "struct e {\n};\nint g(void)\n{\n\n#ifdef X\n  a();\n#endif\n  if (b)\n    c();\n}\n"},
        {"a first line in column 0 leaves the settings",
         "enum e {\nA,\n};\nint g(void)\n{\n  a();\n}\n", "enum e {\n\tA,\n};\nint g(void)\n{\n\ta();\n}\n"},
        {"a label first leaves the settings: the nesting does not place it at the level",
         "int f(void)\n{\n  out:\n  return;\n}\nint g(void)\n{\n  x();\n}\n",
         "int f(void)\n{\n\tout:\n\treturn;\n}\nint g(void)\n{\n\tx();\n}\n"},
        {"code after a block's brace leaves it to the next",
         "struct s { int a;\n   int b;\n};\nint g(void)\n{\n   x();\n}\n",
         "struct s { int a;\n\tint b;\n};\nint g(void)\n{\n   x();\n}\n"},
        {"an initialiser", "static int t[] = {\n   1,\n2 };\nint h;\n", "static int t[] = {\n   1,\n   2 };\nint h;\n"},
        {"a look from inside a case label's text: the word it read goes out first",
         "{case{\n  a; b:\n}\n", "{case{\n  a; b:\n}\n"},
    };
    // Same use of the global options as in FormatWith, but with a step of eight and tabs, so a
    // step taken from the input shows in the output as blanks. Findings are not counted here.
    auto format = [](const std::string &in, uint32_t layout, size_t piece, bool single) {
        Options = InitialOptions;
        Options.IndentStep = 8;
        Options.TabStep = 8;
        Options.UseTabs = 1;
        Options.Layout = layout;
        EngineReport = nullptr;
        ErrorCount = 0;
        std::string out = FormatInPieces(in, piece, single);
        Options = InitialOptions;
        return out;
    };
    for (const OwnCase &c : cases) {
        const std::string input = c.Input;
        for (size_t piece : {input.size() + 1, size_t(1), size_t(2), size_t(5)})
            for (bool single : {false, true})
                EXPECT_EQ(format(input, LayoutOwnStep, piece, single), c.Expected)
                    << c.Name << ": piece " << piece << (single ? ", byte at a time" : "");
        // The output must yield the same step when it is read again. A file laid out by two blanks
        // still begins its first usable block with two.
        EXPECT_EQ(format(c.Expected, LayoutOwnStep, std::string(c.Expected).size() + 1, false), c.Expected)
            << c.Name << ": formatted again";
    }
    // off, the first case is laid out by the settings
    EXPECT_EQ(format(cases[0].Input, 0, 4096, false),
              "struct a {\n\tint x;\n};\nint f(void)\n{\n\tif (x) {\n\t\tfoo(a,\n\t\t    b);\n\t}\n}\n");
    // block/blk-stat.h under -cn -tn: a comment keeps its input column, so
    // it tells nothing (its tab came out as eight blanks, which a second
    // run read as a step of eight); the line after it tells
    auto formatCn = [](const std::string &in, size_t piece, bool single) {
        // Unlike the lambda above, this one leaves the indent step at its initial value and writes
        // blanks only. CommentIndent 0 makes comments keep their input column.
        Options = InitialOptions;
        Options.UseTabs = 0;
        Options.CommentIndent = 0;
        Options.Layout = LayoutOwnStep;
        EngineReport = nullptr;
        std::string out = FormatInPieces(in, piece, single);
        Options = InitialOptions;
        return out;
    };
    // The comment's tab comes out as eight blanks, but "int a;" goes to 4. In the second function
    // the comment keeps its 2 columns and "x();" goes to 4, since the step is settled by then and
    // the two blanks there are no longer read.
    const std::string commented = "struct s {\n\t/* list */\n\tint a;\n};\nint f(void)\n{\n  /* x */\n  x();\n}\n";
    const std::string kept = "struct s {\n        /* list */\n    int a;\n};\nint f(void)\n{\n  /* x */\n    x();\n}\n";
    for (size_t piece : {commented.size() + 1, size_t(1), size_t(3)})
        for (bool single : {false, true})
            EXPECT_EQ(formatCn(commented, piece, single), kept) << "-cn: piece " << piece << (single ? ", byte at a time" : "");
    EXPECT_EQ(formatCn(kept, kept.size() + 1, false), kept) << "-cn: formatted again";
    // a line that begins with "/" is passed as a comment line only while
    // the "/" opens one: a division goes on into the next line, which then
    // tells nothing, and the next block tells (the fuzz target found a
    // second run, under keep-align, reading the step elsewhere)
    const std::string division = "int f(void)\n{\n/\n  x;\n}\nint g(void)\n{\n   y();\n}\n";
    // The first function, which tells nothing, is laid out by the settings at 4. The second one's
    // 3 blanks then set the step, so "y();" stays at 3.
    const std::string divided = "int f(void)\n{\n    /\n    x;\n}\nint g(void)\n{\n   y();\n}\n";
    for (size_t piece : {division.size() + 1, size_t(1), size_t(3)})
        for (bool single : {false, true})
            EXPECT_EQ(formatCn(division, piece, single), divided) << "-cn, a division: piece " << piece;
    EXPECT_EQ(formatCn(divided, divided.size() + 1, false), divided) << "-cn, a division: formatted again";
}

// The rules together on one function, and none of them on without its bit.
TEST(StatementLayout, RulesTogether)
{
    // The function holds no "#if" and no double brace, so the bits for those two also show that
    // they leave other code alone.
    const uint32_t all = LayoutElseIfFlat | LayoutLabelsLeft | LayoutPpBody | LayoutLoopMacros |
                         LayoutCaseBrace | LayoutDoubleBrace;
    // The rules have to add up: the iterator at 4 puts its "if" at 8, and the flat "else if" stays
    // at that 8 with "break;" at 12. When the chain ends, the iterator's body ends with it, so
    // "switch" is back at 4, and "found:" goes to 0.
    const Case together = {
        "a function",
        all,
        {{"int f(struct list_head *head, int c)", 0, 0}, {"{", 0, 0}, {"list_for_each_entry(p, head, list)", 4, 4},
         {"if (p->c == c)", 8, 4}, {"goto found;", 12, 8}, {"else if (p->c > c)", 8, 4},
         {"break;", 12, 12}, {"switch (c) {", 4, 4}, {"case 1: {", 4, 4}, {"int x = c;", 8, 12},
         {"}", 4, 8}, {"}", 4, 4}, {"found:", 0, 4}, {"return c;", 4, 4}, {"}", 0, 0}}};
    Check(together);
}

// Between the markers lines keep their input's white space whatever the
// rules say; after them the rules place lines again.
TEST(StatementLayout, MarkersKeepTheirStretch)
{
    const std::string input = "{\n/* tevra off */\n   list_for_each(p, h)\n  \t count++;\n  out:\n"
                              "/* tevra on */\nlist_for_each(p, h)\ncount++;\nout:\nreturn;\n}\n";
    // The opening marker is still placed by the rules, at 4. From there on everything is copied,
    // up to and including the line of the closing marker, which therefore stays in column 0. The
    // level survives the stretch: the iterator after it is at 4, its body at 8, and the second
    // "out:" at 0, while the first one kept its two blanks.
    const std::string expected = "{\n    /* tevra off */\n   list_for_each(p, h)\n  \t count++;\n  out:\n"
                                 "/* tevra on */\n    list_for_each(p, h)\n        count++;\nout:\n    return;\n}\n";
    // Small pieces cut the markers themselves, which must still be recognised when their text
    // arrives a byte at a time.
    for (size_t piece : {input.size() + 1, size_t(1), size_t(7)})
        for (bool single : {false, true})
            EXPECT_EQ(FormatWith(input, LayoutLabelsLeft | LayoutLoopMacros, piece, single), expected)
                << "piece " << piece << (single ? ", byte at a time" : "");
}
