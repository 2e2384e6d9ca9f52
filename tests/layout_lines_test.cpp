// Line layout rule tests: paren-break, paren-close, paren-fit, continuation,
// init-align and keep-align on small real-code fixtures, each formatted with the engine's
// runs, byte at a time and in small input pieces, and formatted again.
#include <gtest/gtest.h>

#include <string>

#include "engine/engine.h"
#include "tests/support.h"

namespace {

// The layout settings of one case, apart from its rule bits. The defaults are four blanks a level
// with no tabs, which is what a plain Settings() gives. Keep it an aggregate and keep the order of
// the fields: one KeepAlign case fills it by position, Settings{1, 3, false, true}, so a new field
// goes at the end with a default.
struct Settings {
    // step is the width of one nesting level, tabStep the column distance between tab stops.
    // tabStep counts even with useTabs off, since tabs in the input are measured with it.
    int16_t step = 4, tabStep = 8;
    bool useTabs = false, commentIndent = true;
};

// Step and tab stop are both 8 here, so a nesting level is exactly one tab. A column that is no
// multiple of 8 is written as tabs and then blanks: column 35 becomes four tabs and three blanks,
// which is how the aligned lines in the expected texts have to be read.
Settings Kernel()
{
    Settings s;
    s.step = 8;
    s.useTabs = true;
    return s;
}

// The kernel's settings with comments at their input columns (-cn).
Settings KernelKeptComments()
{
    Settings s = Kernel();
    s.commentIndent = false;
    return s;
}

// Formats input once and returns the text. The options are globals, so each call sets them up
// afresh, runs, and puts the initial ones back. piece is the size of the input chunks; byteAtATime
// and scan are handed on to FormatInPieces as they are. A failed run is reported but still returns
// its output, so the caller's comparison shows how far the text went.
std::string FormatWith(const std::string &input, uint32_t layout, const Settings &s, bool byteAtATime,
                       size_t piece, int scan = EngineScanWidest)
{
    // Starting from the initial options means a field not set below has its start value, whatever
    // an earlier call or test left behind. Only the fields that the cases vary, and the comment
    // continuation indent, are set after it.
    Options = InitialOptions;
    Options.IndentStep = s.step;
    Options.TabStep = s.tabStep;
    Options.UseTabs = s.useTabs;
    Options.CommentIndent = s.commentIndent;
    Options.CommentContIndent = 1;
    Options.Layout = layout;
    EngineReport = nullptr;
    // The count outlives the call. It has to start at zero here and is left alone after the run,
    // because Check reads it once FormatWith has returned.
    ErrorCount = 0;
    // Starts out true, so a run that never reports its result counts as failed.
    bool failed = true;
    std::string output = FormatInPieces(input, piece, byteAtATime, &failed, scan);
    // EXPECT and not ASSERT: a fatal assertion returns without a value, which does not compile in
    // a function that returns a string.
    EXPECT_FALSE(failed);
    Options = InitialOptions;
    return output;
}

// A case: the input text, the layout bits, and the text expected.
struct LineCase {
    // Printed in failure messages only. All cases of a test share one loop, so this text is what
    // tells them apart.
    const char *name;
    uint32_t layout;
    // A C string, turned into a std::string by Check, so a fixture ends at its first NUL byte and
    // cannot hold one.
    const char *input;
    // Must be a fixed point under the same layout bits and settings, since Check formats it once
    // more and wants it back unchanged. A rule that reads input columns, such as keep-align,
    // therefore has to accept the columns it has just written.
    const char *expected;
    // Held by value, so a case can build its own on the spot, as the ones with a lambda do to
    // change a single field.
    Settings settings;
};

// Every way of feeding the engine gives the expected text, and formatting
// it again changes nothing.
void Check(const LineCase &c)
{
    const std::string input = c.input;
    // The first size is larger than the input, so the text arrives in one piece, and the extra one
    // keeps the size above zero even for an empty text. Pieces of 1, 3 and 7 bytes put the cuts
    // inside words, line ends, comment marks and the blanks of an indentation, where the engine
    // has to carry its state over to the next piece.
    for (size_t piece : {input.size() + 1, size_t(1), size_t(3), size_t(7)}) {
        // Each scan setting in RunScans must give the same bytes. The checks do not stop at the
        // first difference, so a failure lists each combination that goes wrong, which helps to
        // tell a wrong rule from a wrong cut.
        for (int scan : RunScans)
            EXPECT_EQ(FormatWith(input, c.layout, c.settings, false, piece, scan), c.expected)
                << c.name << " (runs, scan " << scan << ", pieces of " << piece << ")";
        EXPECT_EQ(FormatWith(input, c.layout, c.settings, true, piece), c.expected)
            << c.name << " (byte at a time, pieces of " << piece << ")";
    }
    // The second pass takes the expected text and not the output of the first, so it tests the
    // fixture itself and does not depend on the runs above having passed. One way of feeding is
    // enough here: whole input, in runs.
    EXPECT_EQ(FormatWith(c.expected, c.layout, c.settings, false, std::string(c.expected).size() + 1),
              c.expected)
        << c.name << " formatted again";
    // FormatWith zeroes the count at each call, so the number read here belongs to the run just
    // above, the one over the expected text.
    EXPECT_EQ(ErrorCount, 0) << c.name;
}

} // namespace

// When the ( is the last code on its line, the lines of its group count from the indentation of
// that line and not from the column after the (. In the first case the ret line stands at column
// 8, so its arguments go to 16. With the rule off they go to 35, which is 8 plus the 27 characters
// of "ret = request_threaded_irq(".
TEST(ParenBreak, LinesInsideGoOneStepInAndTheCloseGoesBack)
{
    // TRACE_EVENT( has code after it, so its group aligns at column 12 and its own ) stands under
    // the (, at 11. TP_STRUCT__entry( ends its line at column 12, so its field goes to 16 and its
    // ) back to 12. The case label shows the lower limit: a label at file level belongs at -8 but
    // is written at 0, and the group's 8 is counted from the 0. Counted from -8 it would end up at
    // 0.
    const LineCase cases[] = {
        {"a call broken after its (",
         LayoutParenBreak,
         "int f(void)\n{\nret = request_threaded_irq(\nirq, handler,\nNULL, 0);\n}\n",
         "int f(void)\n{\n\tret = request_threaded_irq(\n\t\tirq, handler,\n\t\tNULL, 0);\n}\n",
         Kernel()},
        {"rule off: the design aligns after the (",
         0,
         "int f(void)\n{\nret = request_threaded_irq(\nirq, handler,\nNULL, 0);\n}\n",
         "int f(void)\n{\n\tret = request_threaded_irq(\n\t\t\t\t   irq, handler,\n\t\t\t\t   NULL, 0);\n}\n",
         Kernel()},
        {"a ) that starts its line goes back to the line of the (",
         LayoutParenBreak,
         "TRACE_EVENT(x,\nTP_STRUCT__entry(\n__field(int, nid)\n),\nTP_printk(\"nid=%d\", nid)\n);\n",
         "TRACE_EVENT(x,\n            TP_STRUCT__entry(\n                __field(int, nid)\n            ),\n"
         "            TP_printk(\"nid=%d\", nid)\n           );\n",
         Settings()},
        {"not a ( with code after it; a nested ( that ends its line does",
         LayoutParenBreak,
         "x = foo(a, bar(\nb),\nc);\n",
         "x = foo(a, bar(\n    b),\n        c);\n",
         Settings()},
        {"blanks, a comment and CR LF after the ( still end its line",
         LayoutParenBreak,
         "{\ny = g(  /* why */\t\r\na,\r\n// note\nb\n);\nz = h( // c\nq);\n}\n",
         "{\n    y = g(  /* why */\t\r\n        a,\r\n        // note\n        b\n    );\n"
         "    z = h( // c\n        q);\n}\n",
         Settings()},
        {"a ( that ends its line inside a control header",
         LayoutParenBreak,
         "{\nif (foo(\na, b))\nc();\n}\n",
         "{\n    if (foo(\n        a, b))\n        c();\n}\n",
         Settings()},
        {"#if branches inside the group share its indentation",
         LayoutParenBreak,
         "{\nx = f(\n#ifdef A\na,\n#else\nb,\n#endif\nc);\n}\n",
         "{\n    x = f(\n#ifdef A\n        a,\n#else\n        b,\n#endif\n        c);\n}\n",
         Settings()},
        // a kept line has no line start of its own: the group it leaves
        // open is laid out as if it had been, and a ( after the stretch
        // with code after it still aligns
        {"a ( that ends a line kept between the markers",
         LayoutParenBreak,
         "{\n/* tevra off */\n  x = f(\n  ) + /* tevra on */ g(y,\nz);\n/* tevra off */\n  w = f(\n/* tevra on */\na);\n}\n",
         "{\n    /* tevra off */\n  x = f(\n  ) + /* tevra on */ g(y,\n                       z);\n    /* tevra off */\n"
         "  w = f(\n/* tevra on */\n        a);\n}\n",
         Settings()},
        {"comments kept at their input column (-cn) stay there",
         LayoutParenBreak,
         "{\nx = f(\n  /* kept */\na);\n}\n",
         "{\n    x = f(\n  /* kept */\n        a);\n}\n",
         [] { Settings s; s.commentIndent = false; return s; }()},
        {"a case label's line written in column 0 from left of it: the group one step in from column 0",
         LayoutParenBreak,
         "case FOO: return foo(\na, b);\n",
         "case FOO: return foo(\n\ta, b);\n",
         Kernel()},
        {"a [ that ends its line is no (",
         LayoutParenBreak,
         "x = a[\ni];\n",
         "x = a[\n      i];\n",
         Settings()},
    };
    for (const LineCase &c : cases)
        Check(c);
}

// This rule moves nothing but a ) that is the first code on its line; the lines inside the group
// still align after the (. In the first case foo stands at column 8 and b at 12. The ) goes to 8,
// the start of foo's line, where without the rule it would stand at 11 under its partner.
TEST(ParenClose, AParenThatBeginsALineGoesBackToTheLineOfItsPartner)
{
    const Settings blanks; // step 4, no tabs
    // What counts is the line that holds the partner, however deep the nesting. In "x = f(a, g(b,"
    // both groups open on the line at column 0, so both ) go to 0. Where bar( starts a line at
    // column 8, its ) goes to 8. In the #if case the [ of the first branch opens at the same depth
    // as f( did, and #else must bring back f('s own line: the ) after #endif goes to 10, where f
    // stands, and the last one to 4.
    const LineCase cases[] = {
        {"a call with code after its (: the ) back at the call's line",
         LayoutParenClose,
         "int f(void)\n{\nfoo(a,\nb\n);\n}\n",
         "int f(void)\n{\n\tfoo(a,\n\t    b\n\t);\n}\n",
         Kernel()},
        {"rule off: the ) stands under its (",
         0,
         "int f(void)\n{\nfoo(a,\nb\n);\n}\n",
         "int f(void)\n{\n\tfoo(a,\n\t    b\n\t   );\n}\n",
         Kernel()},
        {"the line of the ( counts, not the group around it",
         LayoutParenClose,
         "x = f(a, g(b,\nc\n),\nd\n);\n",
         "x = f(a, g(b,\n           c\n),\n      d\n);\n",
         blanks},
        {"a ( on a line inside another group: the ) goes to that line",
         LayoutParenClose,
         "x = foo(a,\nbar(b,\nc\n),\nd);\n",
         "x = foo(a,\n        bar(b,\n            c\n        ),\n        d);\n",
         blanks},
        {"with paren-break, inside a group broken after its (",
         LayoutParenClose | LayoutParenBreak,
         "{\nx = foo(\nbar(b,\nc\n)\n);\n}\n",
         "{\n    x = foo(\n        bar(b,\n            c\n        )\n    );\n}\n",
         blanks},
        {"a control header's ), the body still one step in",
         LayoutParenClose,
         "{\nif (a &&\nb\n)\nc();\n}\n",
         "{\n    if (a &&\n        b\n    )\n        c();\n}\n",
         blanks},
        {"a #define body laid out as code",
         LayoutParenClose | LayoutDefineBody,
         "#define X(a) \\\nfoo(a, \\\nb \\\n)\nint y;\n",
         "#define X(a) \\\n    foo(a, \\\n        b \\\n    )\nint y;\n",
         blanks},
        {"a [ in one #if branch leaves the ( an #else puts back its note",
         LayoutParenClose,
         "{\nx = g(0,\nf(a,\n#if A\nb));\ny = hh(1,\nc[i,\n#else\ne\n#endif\n)\n);\n}\n",
         "{\n    x = g(0,\n          f(a,\n#if A\n            b));\n    y = hh(1,\n           c[i,\n#else\n"
         "            e\n#endif\n          )\n    );\n}\n",
         blanks},
        {"a ] keeps the usual place",
         LayoutParenClose,
         "{\nx = a[i +\nj\n];\n}\n",
         "{\n    x = a[i +\n          j\n         ];\n}\n",
         blanks},
    };
    for (const LineCase &c : cases)
        Check(c);
}

// The places are tried in a fixed order: aligned after the (, then two steps in from the line of
// the (, then one step, and aligned again if none of them lets the line end by column 82. In the
// first case the argument line has 48 characters. Aligned at 53 it would end at 101; two steps in
// from 16 is 32, and it ends at 80.
TEST(ParenFit, AnAlignedLineThatWouldPassColumn82GoesAStepOrTwoIn)
{
    // xfs_bmap_util.c and friends, stripped
    const char *call = "int f(void)\n{\nif (a) {\nerror = filemap_write_and_wait_range(VFS_I(ip)->i_mapping,\n"
                       "round_down(offset + len, PAGE_SIZE), LLONG_MAX);\n}\n}\n";
    // The one-step case: the call stands at 24 and the line has 47 characters, so from 40 it would
    // end at 87, from 32 at 79. The tabs case shows why the width must be worked out anew for each
    // place: from 46, "gamma," and its two tabs reach 64 and the rest ends at 95, while from 24
    // they reach 40 and the rest ends at 71. Without the trailing comment the aligned line would
    // end at 80 and stay.
    const LineCase cases[] = {
        {"two steps in from the line of the (",
         LayoutParenFit,
         call,
         "int f(void)\n{\n\tif (a) {\n\t\terror = filemap_write_and_wait_range(VFS_I(ip)->i_mapping,\n"
         "\t\t\t\tround_down(offset + len, PAGE_SIZE), LLONG_MAX);\n\t}\n}\n",
         Kernel()},
        {"rule off: aligned after the (",
         0,
         call,
         "int f(void)\n{\n\tif (a) {\n\t\terror = filemap_write_and_wait_range(VFS_I(ip)->i_mapping,\n"
         "\t\t\t\t\t\t     round_down(offset + len, PAGE_SIZE), LLONG_MAX);\n\t}\n}\n",
         Kernel()},
        {"only one step lets it end by column 82 (a braceless body counts from its own line); the next line fits",
         LayoutParenFit,
         "{\nif (a) {\nif (b)\nxfs_bmap_punch_delalloc_range(ip,\n"
         "round_up(XFS_ISIZE(ip), mp->m_sb.sb_blocksize),\nXFS_B_TO_FSB(mp, end));\n}\n}\n",
         "{\n\tif (a) {\n\t\tif (b)\n\t\t\txfs_bmap_punch_delalloc_range(ip,\n"
         "\t\t\t\tround_up(XFS_ISIZE(ip), mp->m_sb.sb_blocksize),\n"
         "\t\t\t\t\t\t      XFS_B_TO_FSB(mp, end));\n\t}\n}\n",
         Kernel()},
        {"a line that ends by column 82 aligned, and one that fits nowhere, stay aligned",
         LayoutParenFit,
         "{\nerror = xfs_trans_alloc_inode(ip, &M_RES(mp)->tr_write,\ndblocks, rblocks, false, &tp);\n"
         "x = f(a,\nthis_line_is_far_too_long_to_end_by_column_82_from_any_of_the_places_it_could_go);\n}\n",
         "{\n\terror = xfs_trans_alloc_inode(ip, &M_RES(mp)->tr_write,\n\t\t\t\t      dblocks, rblocks, false, &tp);\n"
         "\tx = f(a,\n\t      this_line_is_far_too_long_to_end_by_column_82_from_any_of_the_places_it_could_go);\n}\n",
         Kernel()},
        {"the line's own tabs and its trailing comment count, at the column it goes to",
         LayoutParenFit,
         "{\ny = another_function_with_a_long_name(alpha, beta,\ngamma,\t\tdelta, epsilon); /* the rest */\n}\n",
         "{\n\ty = another_function_with_a_long_name(alpha, beta,\n\t\t\tgamma,\t\tdelta, epsilon); /* the rest */\n}\n",
         Kernel()},
        {"a line that leaves a group open, and the lines inside that group, stay aligned",
         LayoutParenFit,
         "{\nx = some_function_with_a_long_name(first_argument, second_argument,\n"
         "other(third_argument_here, fourth_argument_here,\nfifth));\n}\n",
         "{\n\tx = some_function_with_a_long_name(first_argument, second_argument,\n"
         "\t\t\t\t\t   other(third_argument_here, fourth_argument_here,\n\t\t\t\t\t\t fifth));\n}\n",
         Kernel()},
        {"a line whose block comment goes on past it stays aligned",
         LayoutParenFit,
         "{\nx = some_function_with_a_long_name(first_argument, second_argument,\n"
         "third_argument_here); /* a comment\nthat goes on */\n}\n",
         "{\n\tx = some_function_with_a_long_name(first_argument, second_argument,\n"
         "\t\t\t\t\t   third_argument_here); /* a comment\n\t\t\t\t\t\t\t\t  that goes on */\n}\n",
         Kernel()},
        {"blanks only, the step of 4: two steps; the last line without its line end",
         LayoutParenFit,
         "error = xfs_bmapi_write_something(tp, ip, startoffset_fsb,\n"
         "allocatesize_fsb, XFS_BMAPI_PREALLOC, 0, imapp, nimaps_here);",
         "error = xfs_bmapi_write_something(tp, ip, startoffset_fsb,\n"
         "        allocatesize_fsb, XFS_BMAPI_PREALLOC, 0, imapp, nimaps_here);",
         Settings()},
        {"keep-align: a line kept at its input offset stays there",
         LayoutParenFit | LayoutKeepAlign,
         "{\n\terror = filemap_write_and_wait_range(VFS_I(ip)->i_mapping,\n"
         "\t\t\t\t\t\t     round_down(offset + len, PAGE_SIZE), LLONG_MAX);\n}\n",
         "{\n\terror = filemap_write_and_wait_range(VFS_I(ip)->i_mapping,\n"
         "\t\t\t\t\t\t     round_down(offset + len, PAGE_SIZE), LLONG_MAX);\n}\n",
         Kernel()},
        {"with paren-break, the lines of a group whose ( ends its line keep their step",
         LayoutParenFit | LayoutParenBreak,
         "{\nerror = filemap_write_and_wait_range(\nVFS_I(ip)->i_mapping, round_down(offset + len, PAGE_SIZE), LLONG_MAX);\n}\n",
         "{\n\terror = filemap_write_and_wait_range(\n\t\tVFS_I(ip)->i_mapping, round_down(offset + len, PAGE_SIZE), LLONG_MAX);\n}\n",
         Kernel()},
    };
    for (const LineCase &c : cases)
        Check(c);
}

// The line paren-fit moves stands anywhere before the output's first
// buffer ends, up to where the rule looks for room: its new indentation
// takes more bytes than the old (a tab and four blanks for two tabs), and
// the buffer may fill before the line is looked at.
TEST(ParenFit, TheLineIsRewrittenWhereverTheOutputBufferEnds)
{
    // Formatted, x stands at column 4 and the code after its ( at 16. The next line is 69
    // characters long, so aligned it would end at 85, past 82; two steps in, at 12, it ends at 81.
    // Changing either text changes these sums, and the line may then no longer move.
    const std::string head = "{\nx = foo_bar(a,\n";
    const std::string line = "second_argument_of_the_call, third_argument_of_the_call, fourth_arg);\n";
    Settings tabs; // step 4, tabs of 8: the line goes from 16 (two tabs) to 12
    tabs.useTabs = true;
    // 401 positions, from 1200 bytes before the buffer's end up to the end itself. The step of 3
    // keeps the test short and, being no divisor of the 7-byte filler, still runs through each
    // length of the literal line.
    for (size_t before = 0; before <= 1200; before += 3) {
        std::string input, expected;
        // filler lines of 7 bytes, one literal line that makes up the rest, the head
        const size_t start = StreamBufferSize - 1200 + before;
        // Taking 60 off first leaves the literal line at least that long, so that rest - 8 below
        // cannot wrap around. This needs a StreamBufferSize of at least 1260.
        const size_t lines = (start - 60) / 7;
        const size_t rest = start - 7 * lines; // 60 to 66 bytes
        for (size_t i = 0; i < lines; i++)
            input += "a = 1;\n";
        // The filler is at file level and already stands at column 0, so it comes out as it went
        // in and its output length is known in advance. The copy must be taken before the literal
        // line and the head are added.
        expected = input;
        // Eight characters surround the x's: five in front and three after them, the line end
        // included. With rest - 8 of them the line is exactly rest bytes long, and the output
        // reaches start just before the head's {. The x's sit in a string literal, which gives the
        // engine nothing to lay out.
        const std::string literal = "s = \"" + std::string(rest - 8, 'x') + "\";\n";
        std::string filler;
        // 2100 bytes of input and 3300 of output after the line, so that even at the earliest
        // position, 1200 bytes short, the output runs on past the end of the buffer.
        for (size_t i = 0; i < 300; i++)
            filler += "b = 2;\n";
        input += literal + head + line + filler + "}\n";
        // The moved line begins with a tab and four blanks, column 12. These five bytes replace
        // the two tabs of column 16, so the text after them has to move up by three.
        expected += literal + "{\n    x = foo_bar(a,\n\t    " + line;
        for (size_t i = 0; i < 300; i++)
            expected += "    b = 2;\n";
        expected += "}\n";
        // ASSERT here, unlike in Check: the first wrong position ends the test, where 401 failures
        // would each print a text about as long as the whole buffer.
        ASSERT_EQ(FormatWith(input, LayoutParenFit, tabs, false, input.size() + 1), expected)
            << "the line starts " << before << " bytes past the buffer's end less 1200";
    }
}

// The engine has to decide at each line end whether the statement is finished. If it is not, the
// next line goes one step in from the statement's level, and further lines stay there without
// adding up: b and c both stand at 8 under "int x" at 4. A braceless body has a level of its own,
// so under "if (x)" y goes to 8 and its continuation to 12.
TEST(Continuation, AStatementGoingOnPastItsLineEndPutsItsLinesOneStepIn)
{
    // Inside a function body an unfinished line is enough; among declarations the line must end in
    // = or an operator, otherwise a return type on a line of its own would push the name in. "case
    // A |" stands at 4, a step left of its level 8, and the B: after it at 12, as the step counts
    // from the level and not from the label. With paren-break, bar( is itself continued to 8, and
    // its argument counts from there, to 12.
    const LineCase cases[] = {
        {"in a function body every line end inside a statement continues it",
         LayoutContinuation,
         "int f(void)\n{\nint x = a +\nb *\nc;\nif (x)\ny = compute(a) ||\nother(b);\nreturn a &&\nb;\n}\n",
         "int f(void)\n{\n    int x = a +\n        b *\n        c;\n    if (x)\n        y = compute(a) ||\n"
         "            other(b);\n    return a &&\n        b;\n}\n",
         Settings()},
        {"rule off: the design keeps them at the statement's level",
         0,
         "int f(void)\n{\nint x = a +\nb;\n}\n",
         "int f(void)\n{\n    int x = a +\n    b;\n}\n",
         Settings()},
        {"not after ; , { } or a label's :, nor after a control header, else or do",
         LayoutContinuation,
         "void f(void)\n{\nint a,\nb;\nx = 1; /* done */\ny = 2;\nif (a)\nb();\nelse\nc();\n"
         "do\nd();\nwhile (e);\nout:\nz = 3;\n}\n",
         "void f(void)\n{\n    int a,\n    b;\n    x = 1; /* done */\n    y = 2;\n    if (a)\n"
         "        b();\n    else\n        c();\n    do\n        d();\n    while (e);\n    out:\n    z = 3;\n}\n",
         Settings()},
        {"a : ending a line the statement went on to is a conditional's; a case label's ends it",
         LayoutContinuation,
         "int f(void)\n{\nx = a ?\nb :\nc;\nswitch (x) {\ncase A |\nB:\nreturn 1;\n}\nout:\nreturn 0;\n}\n",
         "int f(void)\n{\n    x = a ?\n        b :\n        c;\n    switch (x) {\n    case A |\n            B:\n"
         "        return 1;\n    }\n    out:\n    return 0;\n}\n",
         Settings()},
        {"among declarations only after = or an operator, not * & or ::",
         LayoutContinuation,
         "static int\nfoo(void);\nstatic const char *\nname(void);\nstatic const int z =\n5;\n"
         "struct s {\nunsigned long\nflags;\nint mask = A |\nB;\n};\nenum { A = 1 <<\n2,\nB\n};\n",
         "static int\nfoo(void);\nstatic const char *\nname(void);\nstatic const int z =\n    5;\n"
         "struct s {\n    unsigned long\n    flags;\n    int mask = A |\n        B;\n};\nenum { A = 1 <<\n"
         "        2,\n    B\n};\n",
         Settings()},
        {"a line starting with { stays at the first line's level; an initialiser holds declarations",
         LayoutContinuation,
         "static const int table[] =\n{\n1, 2,\n3\n};\n",
         "static const int table[] =\n{\n    1, 2,\n    3\n};\n",
         Settings()},
        {"comment lines and #if branches inside the statement go in with it",
         LayoutContinuation,
         "{\nmask = READ |\n/* and */\n#ifdef W\nWRITE |\n#endif\nEXEC;\nnext();\n}\n",
         "{\n    mask = READ |\n        /* and */\n#ifdef W\n        WRITE |\n#endif\n        EXEC;\n    next();\n}\n",
         Settings()},
        {"comments after code and on lines of their own are no code",
         LayoutContinuation,
         "void f(void)\n{\nx = 1; /* one */ /* two */\n/* own line */\n\ny = a + // why  \nb;\nz = 3; /* c */\n"
         "/* d */ w = 4;\n}\n",
         "void f(void)\n{\n    x = 1; /* one */ /* two */\n    /* own line */\n\n    y = a + // why  \n        b;\n"
         "    z = 3; /* c */\n    /* d */ w = 4;\n}\n",
         Settings()},
        {"a loop macro's body is its continuation",
         LayoutContinuation,
         "void f(void)\n{\nlist_for_each_entry(pos, head, list)\nfree(pos);\nreturn 0;\n}\n",
         "void f(void)\n{\n    list_for_each_entry(pos, head, list)\n        free(pos);\n    return 0;\n}\n",
         Settings()},
        {"a namespace body holds declarations even when a macro follows its name",
         LayoutContinuation,
         "namespace std _GLIBCXX_VISIBILITY(default)\n{\n_GLIBCXX_BEGIN_NAMESPACE_VERSION\n"
         "template<typename _Tp>\ninline void\nswap(_Tp &a, _Tp &b)\n{\nx = a;\n}\n}\n",
         "namespace std _GLIBCXX_VISIBILITY(default)\n{\n  _GLIBCXX_BEGIN_NAMESPACE_VERSION\n"
         "  template<typename _Tp>\n    inline void\n    swap(_Tp &a, _Tp &b)\n  {\n    x = a;\n  }\n}\n",
         [] { Settings s; s.step = 2; return s; }()},
        {"with paren-break: the ( line of a continued statement is its base",
         LayoutContinuation | LayoutParenBreak,
         "{\nret = a +\nbar(\nb);\n}\n",
         "{\n    ret = a +\n        bar(\n            b);\n}\n",
         Settings()},
        {"a { that begins the line after a case label's : stays; a statement in its block goes on in",
         LayoutContinuation,
         "int f(void)\n{\nswitch (x) {\ncase 1:\n{\nx = a +\nb;\n}\n}\n}\n",
         "int f(void)\n{\n    switch (x) {\n    case 1:\n        {\n            x = a +\n                b;\n"
         "        }\n    }\n}\n",
         Settings()},
    };
    for (const LineCase &c : cases)
        Check(c);
}

// The offset is the line's input column less that of the statement's first line, and it is added
// to the column where the first line went. In the first case ret moves from 2 to 4; b stood at 13,
// offset 11, and goes to 15; c stood at 8, offset 6, and goes to 10. Input without indentation has
// only offsets of 0, which is why the other rules still place it.
TEST(KeepAlign, ContinuationLinesKeepTheirOffsetFromTheStatementsFirstLine)
{
    const LineCase cases[] = {
        {"a statement moves whole and keeps its author's alignment",
         LayoutKeepAlign,
         "int f(void)\n{\n  ret = foo(a,\n             b) +\n        c;\n}\n",
         "int f(void)\n{\n    ret = foo(a,\n               b) +\n          c;\n}\n",
         Settings()},
        {"rule off: the design aligns after the ( and puts the rest at the statement's level",
         0,
         "int f(void)\n{\n  ret = foo(a,\n             b) +\n        c;\n}\n",
         "int f(void)\n{\n    ret = foo(a,\n              b) +\n    c;\n}\n",
         Settings()},
        {"an offset of 0 or less leaves the line to the other rules; stripped input changes nothing",
         LayoutKeepAlign | LayoutContinuation,
         "void f(void)\n{\nx = a +\nb;\ny = g(c,\nd);\n}\n",
         "void f(void)\n{\n    x = a +\n        b;\n    y = g(c,\n          d);\n}\n",
         Settings()},
        {"a comma does not end the statement; ; inside a for header does not either",
         LayoutKeepAlign,
         "{\n\tint a = 1,\n\t    b = 2;\n\tfor (i = 0;\n\t     i < n;\n\t     i++)\n\t\tx();\n}\n",
         "{\n    int a = 1,\n        b = 2;\n    for (i = 0;\n         i < n;\n         i++)\n        x();\n}\n",
         Settings()},
        {"a control header's first line is its keyword's; its body is no continuation",
         LayoutKeepAlign,
         "{\n      if (a &&\n          b)\n      c();\n}\n",
         "{\n    if (a &&\n        b)\n        c();\n}\n",
         Settings()},
        {"braces starting a line keep no offset; a block opened on a kept line moves with it",
         LayoutKeepAlign,
         "void f(void)\n{\n  list_for_each_entry(pos, head, list)\n      if (pos->on) {\n  go(pos);\n  }\n"
         "  static const int t[2][2] = {\n      {\n  1, 2 },\n      };\n}\n",
         "void f(void)\n{\n    list_for_each_entry(pos, head, list)\n        if (pos->on) {\n"
         "            go(pos);\n        }\n    static const int t[2][2] = {\n        {\n"
         "            1, 2 },\n    };\n}\n",
         Settings()},
        {"the else of a block that moved with its line moves too",
         LayoutKeepAlign,
         "void f(void)\n{\n  list_for_each_entry(pos, head, list)\n      if (pos->on) {\n  go(pos);\n"
         "  } else {\n  stop(pos);\n  }\n  done();\n}\n",
         "void f(void)\n{\n    list_for_each_entry(pos, head, list)\n        if (pos->on) {\n"
         "            go(pos);\n        } else {\n            stop(pos);\n        }\n    done();\n}\n",
         Settings()},
        {"block comment lines keep their offset from the /*, directives stay where they are",
         LayoutKeepAlign,
         "{\n  /* one\n        two\n   */\n  x = a +\n#ifdef B\n       b +\n#endif\n       c;\n}\n",
         "{\n    /* one\n          two\n     */\n    x = a +\n#ifdef B\n         b +\n#endif\n         c;\n}\n",
         Settings()},
        {"a comment line that begins with / keeps its offset too",
         LayoutKeepAlign,
         "{\n  /* a\n     / b */\nx;\n}\n",
         "{\n    /* a\n       / b */\n    x;\n}\n",
         Settings()},
        {"a { with code after it that begins the line after a label's : begins a statement",
         LayoutKeepAlign,
         "void f(void)\n{\n  out:\n      { x = a +\n            b;\n      }\n}\n",
         "void f(void)\n{\n    out:\n    { x = a +\n          b;\n    }\n}\n",
         Settings()},
        {"tabs count at the tab step",
         LayoutKeepAlign,
         "{\n\t\tret = foo(a,\n\t\t\t  b);\n}\n",
         "{\n\tret = foo(a,\n\t\t  b);\n}\n",
         Kernel()},
        // A case label goes a step left of its level, left of column 0 at file
        // level: the offsets count from column 0, where it is written.
        {"a case label written in column 0 from left of it: a file of cases included into a switch",
         LayoutKeepAlign,
         "case FOO: return foo(a,\n\t\t     b);\ncase BAR:\ncase BAZ: return bar(c,\n\t\t     d);\n",
         "case FOO: return foo(a,\n\t\t     b);\ncase BAR:\ncase BAZ: return bar(c,\n\t\t     d);\n",
         Kernel()},
        {"the same for a case label in the level that \"{ {\" shares with its statement",
         LayoutKeepAlign | LayoutDoubleBrace,
         "t = { {1, 2},\nx;\ncase 1: f(a,\n\t  b);\n};\n",
         "t = { {1, 2},\nx;\ncase 1: f(a,\n\t  b);\n};\n",
         Kernel()},
        {"the same with continuation: the text of a comment cut off before its /*, read as a case label",
         LayoutKeepAlign | LayoutContinuation,
         "case of the DMA mapping.  We\n* hope to lift this.\n*/\n",
         "case of the DMA mapping.  We\n* hope to lift this.\n */\n",
         Settings{1, 3, false, true}},
    };
    for (const LineCase &c : cases)
        Check(c);
}

// The rule changes the column that continuation has chosen: the next line goes under the first
// code after the assignment or return. "flags |= " is 9 characters from column 8, so B and C go to
// 17; after "return " b goes to 15. Blanks after the = count by their real width: ".hooks =" ends
// at 16 and the tab after it leads to 24.
TEST(AssignAlign, ContinuationLinesGoUnderTheCodeAfterTheAssignment)
{
    // Assign-align only moves lines that continuation has already put in, so the two bits go
    // together. The last case sets the bit alone and shows that nothing moves.
    const uint32_t both = LayoutContinuation | LayoutAssignAlign;
    // To find the assignment, the line before is read back from its start, and the = must stand
    // outside brackets, literals and comments. In the s["="] case it is the one after the ], so b
    // goes to 13. A line that closes a group opened further up does not hold the whole statement,
    // so after "b) +" the c keeps the plain step, 8. A line ending in < or > keeps it too, because
    // template brackets are not counted as groups.
    const LineCase cases[] = {
        {"after =, a compound assignment, a declaration, return and in a braceless body",
         both,
         "int f(void)\n{\nx = a +\nb;\nflags |= A |\nB |\nC;\nint n = sizeof(x) -\ny;\nreturn a &&\nb;\n"
         "if (a)\ny = g(a, b) +\nbar;\nmask <<= a +\nb;\n}\n",
         "int f(void)\n{\n\tx = a +\n\t    b;\n\tflags |= A |\n\t\t B |\n\t\t C;\n\tint n = sizeof(x) -\n"
         "\t\ty;\n\treturn a &&\n\t       b;\n\tif (a)\n\t\ty = g(a, b) +\n\t\t    bar;\n"
         "\tmask <<= a +\n\t\t b;\n}\n",
         Kernel()},
        {"in an initialiser, the blanks after the = counted, tabs among them",
         both,
         "static struct ops o = {\n.hooks =\t(1 << A) |\n(1 << B),\n.n = 1,\n};\n",
         "static struct ops o = {\n\t.hooks =\t(1 << A) |\n\t\t\t(1 << B),\n\t.n = 1,\n};\n",
         Kernel()},
        {"the step stays: a conditional, ->, a comparison, no blank after the =, a comment after it",
         both,
         "void f(void)\n{\nx = a ?\nb :\nc;\ny = p->\nq;\nok = a == b ||\nc;\nz=a +\nb;\n"
         "w = /* c */ a +\nb;\nv = a <= b +\nc;\n}\n",
         "void f(void)\n{\n    x = a ?\n        b :\n        c;\n    y = p->\n        q;\n    ok = a == b ||\n"
         "         c;\n    z=a +\n        b;\n    w = /* c */ a +\n        b;\n    v = a <= b +\n        c;\n}\n",
         Settings()},
        {"the step stays: no assignment, one inside parentheses, a line that closes a group it did not open",
         both,
         "void f(void)\n{\nfoo(a) +\nb;\nif (x)\ng(y = a) |\nb;\nz = h(a,\nb) +\nc;\n}\n",
         "void f(void)\n{\n    foo(a) +\n        b;\n    if (x)\n        g(y = a) |\n            b;\n"
         "    z = h(a,\n          b) +\n        c;\n}\n",
         Settings()},
        {"the step stays after < or >: a template's angle brackets are no groups",
         both,
         "template <typename T = int>\nstruct x;\nvoid f(void)\n{\nb = a >>\nc;\n}\n",
         "template <typename T = int>\n    struct x;\nvoid f(void)\n{\n    b = a >>\n        c;\n}\n",
         Settings()},
        {"only the first assignment counts, literals and comments are passed",
         both,
         "void f(void)\n{\ns[\"=\"] = t ? '=' : 0, r = a |\nb;\nq = \"a = b\" /* = */ +\nc;\n}\n",
         "void f(void)\n{\n    s[\"=\"] = t ? '=' : 0, r = a |\n             b;\n    q = \"a = b\" /* = */ +\n"
         "        c;\n}\n",
         Settings()},
        {"a line kept by keep-align keeps its offset; one without an offset is aligned",
         both | LayoutKeepAlign,
         "void f(void)\n{\n  x = a +\n      b;\ny = a +\nb;\n}\n",
         "void f(void)\n{\n    x = a +\n        b;\n    y = a +\n        b;\n}\n",
         Settings()},
        {"without continuation the rule does nothing",
         LayoutAssignAlign,
         "void f(void)\n{\nx = a +\nb;\nreturn a &&\nb;\n}\n",
         "void f(void)\n{\n    x = a +\n    b;\n    return a &&\n    b;\n}\n",
         Settings()},
    };
    for (const LineCase &c : cases)
        Check(c);
}

// A : at a line end normally finishes a statement, as a label does. With this rule a ? in the code
// of the same line makes it a conditional's, and the next line goes a step in: ret at 8, from_efd
// at 16. The ? must be outside parentheses and comments, and the : of a case label ends the line
// even if there is a ? before it.
TEST(CondColon, AColonEndingALineThatHoldsAQuestionMarkGoesOn)
{
    const uint32_t both = LayoutContinuation | LayoutCondColon;
    // With assign-align the second half of the conditional goes to 8, the step, and not to 10
    // under the code after the =. The long label after "second;" has no ? on its own line, so it
    // must end as a label although a conditional came shortly before it. A comment kept at its
    // input column, 2, has no say in where the line after it goes: c still gets 8.
    const LineCase cases[] = {
        {"an assignment, a return and a declaration whose first line ends after the conditional's :",
         both,
         "int f(void)\n{\nret = is_bpf ? from_ops(tb) :\nfrom_efd(tb);\nreturn a ? x :\ny;\n"
         "int n = b ? 1 :\n2;\nnext();\n}\n",
         "int f(void)\n{\n\tret = is_bpf ? from_ops(tb) :\n\t\tfrom_efd(tb);\n\treturn a ? x :\n\t\ty;\n"
         "\tint n = b ? 1 :\n\t\t2;\n\tnext();\n}\n",
         Kernel()},
        {"with assign-align the lines keep the step",
         both | LayoutAssignAlign,
         "int f(void)\n{\nret = is_bpf ? a :\nb;\n}\n",
         "int f(void)\n{\n    ret = is_bpf ? a :\n        b;\n}\n",
         Settings()},
        {"labels still end it: no ?, one in parentheses or a comment, a case label",
         both,
         "void f(int x)\n{\nout:\ny = 1;\nagain: /* ? */\ny = 2;\nswitch (x) {\ncase A ? 1 : 2:\nbreak;\n"
         "default:\nbreak;\n}\nz = g(a ? b : c);\n}\n",
         "void f(int x)\n{\n    out:\n    y = 1;\n    again: /* ? */\n    y = 2;\n    switch (x) {\n"
         "    case A ? 1 : 2:\n        break;\n    default:\n        break;\n    }\n    z = g(a ? b : c);\n}\n",
         Settings()},
        {"a case label's : ends it after a conditional on its line; a ? and a label far from the line end",
         both,
         "void f(int x)\n{\nswitch (x) {\ny = a ? b : c; case 1:\nbreak;\n}\n"
         "ret = is_a_long_name ? first_choice_of_many(x, y) :\nsecond;\nerr_free_the_long_label_name:\nz = 1;\n}\n",
         "void f(int x)\n{\n    switch (x) {\n        y = a ? b : c; case 1:\n        break;\n    }\n"
         "    ret = is_a_long_name ? first_choice_of_many(x, y) :\n        second;\n"
         "    err_free_the_long_label_name:\n    z = 1;\n}\n",
         Settings()},
        {"with keep-align, formatted again: the line after the : counts from where it went",
         both | LayoutKeepAlign,
         "void f(void)\n{\nret = init(desc) ?:\nupdate(desc, x,\nsize) ?:\nfinup(desc);\n}\n",
         "void f(void)\n{\n    ret = init(desc) ?:\n        update(desc, x,\n               size) ?:\n"
         "    finup(desc);\n}\n",
         Settings()},
        {"a comment kept at its input column (-cn) after the : stays, the lines after it go on",
         both,
         "void f(void)\n{\nret = a ? b :\n  /* why */\nc;\n}\n",
         "void f(void)\n{\n    ret = a ? b :\n  /* why */\n        c;\n}\n",
         [] { Settings s; s.commentIndent = false; return s; }()},
        {"without continuation the rule does nothing",
         LayoutCondColon,
         "int f(void)\n{\nret = a ? b :\nc;\n}\n",
         "int f(void)\n{\n    ret = a ? b :\n    c;\n}\n",
         Settings()},
    };
    for (const LineCase &c : cases)
        Check(c);
}

// The line assign-align or cond-colon reads back stands where the output's
// first buffer ends, anywhere in it and with its line end last in the
// buffer: the bytes handed on before the buffer's are kept for the look
// (cond-colon on its own read only the part in the buffer).
TEST(AssignAlign, TheLineBeforeIsReadAcrossTheOutputBuffersEnd)
{
    // line is the text as it stands in the output, indented, and is what the engine has to look
    // back at. input is that same line before formatting with the rest of the function, and next
    // is what the output must hold after line. The start of input and line must stay the same
    // apart from the four blanks.
    struct Look {
        uint32_t layout;
        const char *line, *input, *next;
    };
    const Look looks[] = {
        {LayoutContinuation | LayoutAssignAlign, "    total = first +\n", "total = first +\nsecond;\n}\n",
         "            second;\n}\n"},
        {LayoutContinuation | LayoutCondColon, "    total = c ? first :\n", "total = c ? first :\nsecond;\n}\n",
         "        second;\n}\n"},
    };
    const std::string head = "void f(void)\n{\n";
    for (const Look &look : looks) {
        const std::string line = look.line;
        // At 0 the line's own line end is the last byte of the first buffer. Each step moves the
        // line on by one byte, so the buffer's end passes through each place in it. At line.size()
        // the line begins with the second buffer, and the last round puts it one byte further.
        for (size_t before = 0; before <= line.size() + 1; before++) {
            // the output up to the line: head, filler lines of 11 bytes, one
            // literal line that makes up the rest
            const size_t start = StreamBufferSize - line.size() + before;
            // All of these sizes are counted in output bytes, because the output buffer is what
            // has to fill up. Taking 40 off first keeps the literal line long enough for rest - 12
            // to stay positive.
            const size_t lines = (start - head.size() - 40) / 11;
            const size_t rest = start - head.size() - 11 * lines; // 40 to 50 bytes
            std::string input = head, expected = head;
            for (size_t i = 0; i < lines; i++) {
                input += "a = 1;\n";
                expected += "    a = 1;\n";
            }
            // Four bytes of indentation, five before the x's and three after them make the 12.
            // With its indentation the line is thus exactly rest bytes long in the output.
            const std::string literal = "s = \"" + std::string(rest - 12, 'x') + "\";\n";
            input += literal;
            expected += "    " + literal;
            input += look.input;
            expected += line + look.next;
            // Checks the sums above and not the engine. If the head or the filler is changed
            // without them, the line would no longer meet the buffer's end and the test would pass
            // without testing anything.
            ASSERT_EQ(expected.find(line), start);
            EXPECT_EQ(FormatWith(input, look.layout, Settings(), false, input.size() + 1), expected)
                << look.line << "starts " << before << " bytes past where it would end the buffer";
        }
    }
}

// When code follows the { of an initialiser on its line, the later lines of the group go under
// that code and not a step in. With the { at column 8, .a stands at 10, and .b goes to 10 as well;
// with the rule off it goes to 16. Tabs further along the line do not matter, only the first code
// after the brace.
TEST(InitAlign, AnInitialisersBraceWithCodeAfterItAlignsTheGroupsLines)
{
    // The rule needs real code after the brace. A comment or a backslash before the line end does
    // not count, so those groups keep the step: the lockdep fields go to 16, while the 2 in "int
    // after = { 1," goes to 14. The { of an if is a block, so c() stays a step in, at 8, and does
    // not go under b().
    const LineCase cases[] = {
        {"the group's later lines go under the code after the {",
         LayoutInitAlign,
         "static struct foo tbl[] = {\n{ .a = 1,\n.b = 2 },\n{ 3,\t4,\n5 },\n};\n",
         "static struct foo tbl[] = {\n\t{ .a = 1,\n\t  .b = 2 },\n\t{ 3,\t4,\n\t  5 },\n};\n",
         Kernel()},
        {"rule off: one step in",
         0,
         "static struct foo tbl[] = {\n{ .a = 1,\n.b = 2 },\n};\n",
         "static struct foo tbl[] = {\n\t{ .a = 1,\n\t\t.b = 2 },\n};\n",
         Kernel()},
        // include/linux/lockdep.h: DEFINE_WAIT_OVERRIDE_MAP
        {"a line splice after the { is no code: the lines go one step in",
         LayoutInitAlign | LayoutDefineBody,
         "#define DEFINE_WAIT_OVERRIDE_MAP(_name, _wait_type)\t\\\nstruct lockdep_map _name = {\t\\\n"
         ".name = #_name \"-wait-type-override\",\t\\\n.wait_type_inner = _wait_type,\t\\\n"
         ".lock_type = LD_LOCK_WAIT_OVERRIDE, }\nint after = { 1,\n2 };\n",
         "#define DEFINE_WAIT_OVERRIDE_MAP(_name, _wait_type)\t\\\n\tstruct lockdep_map _name = {\t\\\n"
         "\t\t.name = #_name \"-wait-type-override\",\t\\\n\t\t.wait_type_inner = _wait_type,\t\\\n"
         "\t\t.lock_type = LD_LOCK_WAIT_OVERRIDE, }\nint after = { 1,\n\t      2 };\n",
         Kernel()},
        {"not a { that ends its line or has a comment after it, nor a block of code",
         LayoutInitAlign,
         "int x[] = {\n1,\n{ /* pair */\n2, 3 },\n};\nvoid f(void)\n{\nint y[] = { 1,\n2 };\nif (a) { b();\nc(); }\n}\n",
         "int x[] = {\n    1,\n    { /* pair */\n        2, 3 },\n};\nvoid f(void)\n{\n    int y[] = { 1,\n"
         "                2 };\n    if (a) { b();\n        c(); }\n}\n",
         Settings()},
    };
    for (const LineCase &c : cases)
        Check(c);
}

// A #define body laid out as code is a text of its own: no statement around
// it goes on into it, and the backslashes before its line ends are no code.
TEST(LineRules, DefineBodiesLaidOutAsCode)
{
    // In the FOO body a is at 8, the x in its broken parenthesis at 16, and the 3 after "2 +" at
    // 16 too: both rules look past the backslash to the ( and the +. Once the body ends, "int y ="
    // starts again at column 0. With keep-align, columns above 0 stay as they are; in the short
    // F(x) body f(x) stands at 0 and is placed a step in from the do kept at 4, at 12.
    const LineCase cases[] = {
        {"paren-break, continuation and keep-align inside #define bodies",
         LayoutDefineBody | LayoutParenBreak | LayoutContinuation | LayoutKeepAlign,
         "#define FOO(x) do {\t\\\na = foo(\t\\\nx);\t\\\nb = 2 +\t\\\n3;\t\\\n} while (0)\n"
         "#define D(c)\t\\\n({\t\\\n\tint r = 0;\t\\\n\t r;\t\\\n})\nint y =\n1;\n",
         "#define FOO(x) do {\t\\\n\ta = foo(\t\\\n\t\tx);\t\\\n\tb = 2 +\t\\\n\t\t3;\t\\\n} while (0)\n"
         "#define D(c)\t\\\n({\t\\\n\tint r = 0;\t\\\n\t r;\t\\\n})\nint y =\n\t1;\n",
         Kernel()},
        // include/linux/wait.h and lockdep.h as they stand: a body laid out by
        // its author keeps its columns; only its column-0 lines are placed
        {"keep-align: a #define body's lines keep a positive input column",
         LayoutDefineBody | LayoutKeepAlign,
         "#define wait_event(wq_head, condition)\t\\\ndo {\t\\\n\tmight_sleep();\t\\\n"
         "\tif (condition)\t\\\n\t\tbreak;\t\\\n\t__wait_event(wq_head,\t\\\n\t\t     condition);\t\\\n"
         "} while (0)\n"
         "#define might_lock(lock)\t\\\n  do {\t\\\n      typecheck(struct lockdep_map *, &(lock)->dep_map);\t\\\n"
         "  } while (0)\nint y;\n",
         "#define wait_event(wq_head, condition)\t\\\n\tdo {\t\\\n\tmight_sleep();\t\\\n"
         "\tif (condition)\t\\\n\t\tbreak;\t\\\n\t__wait_event(wq_head,\t\\\n\t\t     condition);\t\\\n"
         "\t} while (0)\n"
         "#define might_lock(lock)\t\\\n  do {\t\\\n      typecheck(struct lockdep_map *, &(lock)->dep_map);\t\\\n"
         "  } while (0)\nint y;\n",
         Kernel()},
        {"keep-align: a block opened on a kept line moves with it, for the lines in column 0",
         LayoutDefineBody | LayoutKeepAlign,
         "#define F(x)\t\\\n    do {\t\\\nf(x);\t\\\n    } while (0)\n",
         "#define F(x)\t\\\n    do {\t\\\n\t    f(x);\t\\\n    } while (0)\n",
         Kernel()},
        // fs/btrfs/volumes.h, comments at their input columns (-cn): a line
        // inside a group that begins with "/" (a division) stays where the
        // nesting puts it, as a comment kept at its column would
        {"keep-align with comments kept: a \"/\" line inside a group of a #define body",
         LayoutDefineBody | LayoutKeepAlign,
         "#define M(x) ((A(x)\t\\\n\t\t\t- B)\t\\\n\t\t\t/ C + 1)\nint y;\n",
         "#define M(x) ((A(x)\t\\\n\t\t\t- B)\t\\\n\t      / C + 1)\nint y;\n",
         KernelKeptComments()},
        {"keep-align alone leaves a #define's lines as they stand",
         LayoutKeepAlign,
         "#define F(x)\t\\\n  do {\t\\\nf(x);\t\\\n  } while (0)\n",
         "#define F(x)\t\\\n  do {\t\\\nf(x);\t\\\n  } while (0)\n",
         Kernel()},
    };
    for (const LineCase &c : cases)
        Check(c);
}

// What a line leaves open is the last code before its line end, past the
// comments, blanks, blank lines and splices that follow it, also
// where a run passes the line end (one piece) and where it stops at one.
TEST(LineRules, TheLastCodeOfALineIsFoundPastCommentsBlankLinesAndSplices)
{
    const char *comments = "void f(void)\n{\nx = a + /* one */\n/* two */ b;\n  y = g(c, /* three */\n"
                           "/* four */ d) +\n      e; // five\n// six\nz = 2;\n}\n";
    // An empty line between "a +" and b must not end the statement, and one after a finished
    // statement must not continue it. The line of two blanks comes out empty, while the blank and
    // tab after "z = 2" stay, as they follow code.
    const char *blanks = "void f(void)\n{\nx = a +\n\n\n   b;\n  \ny = 1;\n\n\nz = 2 \t\n\n+ 3;\n}\n";
    const LineCase cases[] = {
        {"a comment that ends a line and one that opens the next (continuation)",
         LayoutContinuation,
         comments,
         "void f(void)\n{\n    x = a + /* one */\n        /* two */ b;\n    y = g(c, /* three */\n"
         "          /* four */ d) +\n        e; // five\n    // six\n    z = 2;\n}\n",
         Settings()},
        {"a comment that ends a line and one that opens the next (keep-align)",
         LayoutKeepAlign,
         comments,
         "void f(void)\n{\n    x = a + /* one */\n    /* two */ b;\n    y = g(c, /* three */\n"
         "          /* four */ d) +\n        e; // five\n    // six\n    z = 2;\n}\n",
         Settings()},
        {"blank lines and a blanks-only line inside and after statements (continuation)",
         LayoutContinuation,
         blanks,
         "void f(void)\n{\n    x = a +\n\n\n        b;\n\n    y = 1;\n\n\n    z = 2 \t\n\n        + 3;\n}\n",
         Settings()},
        {"blank lines and a blanks-only line inside and after statements (keep-align)",
         LayoutKeepAlign,
         blanks,
         "void f(void)\n{\n    x = a +\n\n\n       b;\n\n    y = 1;\n\n\n    z = 2 \t\n\n    + 3;\n}\n",
         Settings()},
        {"CR LF line ends and a line spliced with a backslash",
         LayoutContinuation,
         "void f(void)\r\n{\r\nx = a +\r\n   b;\r\ny = 1;\r\nz = 2 \\\r\n+ 3;\r\n}\r\n",
         "void f(void)\r\n{\r\n    x = a +\r\n        b;\r\n    y = 1;\r\n    z = 2 \\\r\n        + 3;\r\n}\r\n",
         Settings()},
    };
    for (const LineCase &c : cases)
        Check(c);
}
