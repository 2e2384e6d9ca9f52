// Layout rules for comments and directives: the "tevra off" / "tevra on"
// markers, comment-text and define-body, on small pieces of kernel-style
// code. Every case is formatted with the runs and byte at a time, from one
// buffer and from pieces, and formatting its output again changes nothing.
#include <gtest/gtest.h>

#include <string>

#include "engine/engine.h"
#include "tests/support.h"

namespace {

struct Case {
    const char *name;
    uint32_t layout;
    bool commentIndent; // comments follow the code (off: -cn)
    const char *input;
    const char *expected;
};

// The kernel's settings: step 8, tabs 8, comment continuation 1.
std::string Format(const std::string &input, const Case &c, bool single, size_t piece, int scan = EngineScanWidest)
{
    Options = InitialOptions;
    Options.IndentStep = 8;
    Options.TabStep = 8;
    Options.UseTabs = 1;
    Options.CommentIndent = c.commentIndent;
    Options.CommentContIndent = 1;
    Options.Layout = c.layout;
    EngineReport = nullptr;
    ErrorCount = 0;
    bool failed = true;
    std::string output = FormatInPieces(input, piece, single, &failed, scan);
    EXPECT_FALSE(failed);
    Options = InitialOptions;
    return output;
}

void Check(const Case &c, int32_t findings = 0)
{
    const std::string input = c.input;
    for (size_t piece : {input.size() + 1, size_t(1), size_t(2), size_t(7)}) {
        for (int scan : RunScans) {
            EXPECT_EQ(Format(input, c, false, piece, scan), c.expected)
                << c.name << " (runs, scan " << scan << ", piece " << piece << ")";
            EXPECT_EQ(ErrorCount, findings) << c.name;
        }
        EXPECT_EQ(Format(input, c, true, piece), c.expected) << c.name << " (single, piece " << piece << ")";
        EXPECT_EQ(ErrorCount, findings) << c.name;
    }
    EXPECT_EQ(Format(c.expected, c, false, StreamBufferSize), c.expected) << c.name << " (again)";
}

} // namespace

// Inputs that cases take with a rule on and off.
const char CommentTextInput[] = "void f(void)\n"
                           "{\n"
                           "/* Take the lock\n"
                           "and hold it\n"
                           " * while we look\n"
                           "*/\n"
                           "x = 1; /* note\n"
                           "more */\n"
                           "/*\n"
                           "alone\n"
                           "*/\n"
                           "}\n";
const char DoWhileMacro[] = "#define foo(x)\t\t\t\\\n"
                            "do {\t\t\t\t\\\n"
                            "bar(x);\t\t\t\\\n"
                            "if (x)\t\t\t\t\\\n"
                            "baz(x);\t\t\t\\\n"
                            "} while (0)\n";

TEST(LayoutComments, MarkersCommentTextAndDefineBodies)
{
    const Case cases[] = {
        {"off stretch keeps its lines, the nesting goes on", 0, true,
         "int f(void)\n"
         "{\n"
         "  a();\n"
         "/* tevra off */\n"
         "    int   m[] = {\n"
         "        1, 2,\n"
         "    };\n"
         "  if (x)\n"
         "      y();\n"
         "/* tevra on */\n"
         "   return 0;\n"
         "}\n",

         "int f(void)\n"
         "{\n"
         "\ta();\n"
         "\t/* tevra off */\n"
         "    int   m[] = {\n"
         "        1, 2,\n"
         "    };\n"
         "  if (x)\n"
         "      y();\n"
         "/* tevra on */\n"
         "\treturn 0;\n"
         "}\n"},
        {"line comment markers, blanks around the words", 0, true,
         "void g(void)\n"
         "{\n"
         "//tevra off\n"
         "   x;\n"
         "   /* a block\n"
         "        comment */\n"
         "//   tevra on  \n"
         "   y;\n"
         "}\n",

         "void g(void)\n"
         "{\n"
         "\t//tevra off\n"
         "   x;\n"
         "   /* a block\n"
         "        comment */\n"
         "//   tevra on  \n"
         "\ty;\n"
         "}\n"},
        {"near misses are no markers", 0, true,
         "void h(void)\n"
         "{\n"
         "/* tevra off now */\n"
         "   a;\n"
         "/* Tevra off */\n"
         "   b;\n"
         "/* tevra offline */\n"
         "   c;\n"
         "/* tevra off\n"
         "*/\n"
         "   d;\n"
         "s = \"/* tevra off */\";\n"
         "   e;\n"
         "}\n",

         "void h(void)\n"
         "{\n"
         "\t/* tevra off now */\n"
         "\ta;\n"
         "\t/* Tevra off */\n"
         "\tb;\n"
         "\t/* tevra offline */\n"
         "\tc;\n"
         "\t/* tevra off\n"
         "\t */\n"
         "\td;\n"
         "\ts = \"/* tevra off */\";\n"
         "\te;\n"
         "}\n"},
        {"markers across #if branches and CR LF", 0, true,
         "#if A\n"
         "/* tevra off */\n"
         "  x;\n"
         "#else\n"
         "  y;\n"
         "#endif\n"
         "/* tevra on */\n"
         "  z;\n"
         "/* tevra off */\n"
         "\r\n"
         "   w;\r\n",

         "#if A\n"
         "/* tevra off */\n"
         "  x;\n"
         "#else\n"
         "  y;\n"
         "#endif\n"
         "/* tevra on */\n"
         "z;\n"
         "/* tevra off */\n"
         "\r\n"
         "   w;\r\n"},
        {"markers whatever the layout: a stretch keeps defines and comments as they are",
         LayoutDefineBody | LayoutCommentText, true,
         "/* tevra off */\n"
         "#define X(a) \\\n"
         "    do { \\\n"
         "  a; \\\n"
         "    } while (0)\n"
         "   /* comment\n"
         "        text */\n"
         "/* tevra on */\n"
         "#define Y(a) \\\n"
         "do { \\\n"
         "a; \\\n"
         "} while (0)\n"
         "/* a\n"
         "b */\n",

         "/* tevra off */\n"
         "#define X(a) \\\n"
         "    do { \\\n"
         "  a; \\\n"
         "    } while (0)\n"
         "   /* comment\n"
         "        text */\n"
         "/* tevra on */\n"
         "#define Y(a) \\\n"
         "\tdo { \\\n"
         "\t\ta; \\\n"
         "\t} while (0)\n"
         "/* a\n"
         "   b */\n"},
        {"comment-text: plain text under the text after /* ", LayoutCommentText, true,
         CommentTextInput,
         "void f(void)\n"
         "{\n"
         "\t/* Take the lock\n"
         "\t   and hold it\n"
         "\t * while we look\n"
         "\t */\n"
         "\tx = 1; /* note\n"
         "\t\t  more */\n"
         "\t/*\n"
         "\t   alone\n"
         "\t */\n"
         "}\n"},
        {"comment-text: under the opening line's text after a tab or two blanks, "
         "under \"/* \" after \"/**\"",
         LayoutCommentText, true,
         "/*\tRandom Early Detection (RED) algorithm.\n"
         "=======================================\n"
         "\n"
         "Source: Sally Floyd and Van Jacobson\n"
         " */\n"
         "int x; /*  two blanks\n"
         "then text */\n"
         "/**\n"
         "text\n"
         " */\n",

         "/*\tRandom Early Detection (RED) algorithm.\n"
         "\t=======================================\n"
         "\n"
         "\tSource: Sally Floyd and Van Jacobson\n"
         " */\n"
         "int x; /*  two blanks\n"
         "\t   then text */\n"
         "/**\n"
         "   text\n"
         " */\n"},
        {"comment-text off: the design's continuation column", 0, true,
         CommentTextInput,
         "void f(void)\n"
         "{\n"
         "\t/* Take the lock\n"
         "\t and hold it\n"
         "\t * while we look\n"
         "\t */\n"
         "\tx = 1; /* note\n"
         "\t\tmore */\n"
         "\t/*\n"
         "\t alone\n"
         "\t */\n"
         "}\n"},
        {"comment-text under -cn: lines keep their input offset", LayoutCommentText, false,
         "void f(void)\n"
         "{\n"
         "\t/* Take the lock\n"
         "\t   and hold it */\n"
         "}\n",

         "void f(void)\n"
         "{\n"
         "\t/* Take the lock\n"
         "\t   and hold it */\n"
         "}\n"},
        {"define-body: a do-while body one step in", LayoutDefineBody, true, DoWhileMacro,
         "#define foo(x)\t\t\t\\\n"
         "\tdo {\t\t\t\t\\\n"
         "\t\tbar(x);\t\t\t\\\n"
         "\t\tif (x)\t\t\t\t\\\n"
         "\t\t\tbaz(x);\t\t\t\\\n"
         "\t} while (0)\n"},
        {"define-body off: continuation lines as they stand", 0, true, DoWhileMacro, DoWhileMacro},
        {"define-body: a definition from column 0", LayoutDefineBody, true,
         "#define DEFINE_SHOW(name)\t\t\\\n"
         "static ssize_t name##_show(char *buf)\t\\\n"
         "{\t\t\t\t\t\\\n"
         "return sprintf(buf, #name);\t\t\\\n"
         "}\n",

         "#define DEFINE_SHOW(name)\t\t\\\n"
         "static ssize_t name##_show(char *buf)\t\\\n"
         "{\t\t\t\t\t\\\n"
         "\treturn sprintf(buf, #name);\t\t\\\n"
         "}\n"},
        {"define-body: statement expressions", LayoutDefineBody, true,
         "#define wait_event(wq, cond)\t\t\\\n"
         "({\t\t\t\t\t\\\n"
         "int __ret = 0;\t\t\t\t\\\n"
         "if (!(cond))\t\t\t\t\\\n"
         "__ret = __wait(wq, cond);\t\t\\\n"
         "__ret;\t\t\t\t\t\\\n"
         "})\n"
         "#define min(a, b) ({\t\t\t\\\n"
         "typeof(a) _a = (a);\t\t\t\\\n"
         "_a < (b) ? _a : (b); })\n",

         "#define wait_event(wq, cond)\t\t\\\n"
         "({\t\t\t\t\t\\\n"
         "\tint __ret = 0;\t\t\t\t\\\n"
         "\tif (!(cond))\t\t\t\t\\\n"
         "\t\t__ret = __wait(wq, cond);\t\t\\\n"
         "\t__ret;\t\t\t\t\t\\\n"
         "})\n"
         "#define min(a, b) ({\t\t\t\\\n"
         "\ttypeof(a) _a = (a);\t\t\t\\\n"
         "\t_a < (b) ? _a : (b); })\n"},
        {"define-body: parentheses align", LayoutDefineBody, true,
         "#define SUM(a, b)\t\\\n"
         "(a +\t\t\\\n"
         "b)\n"
         "#define FLAGS\t\t\\\n"
         "(A |\t\t\\\n"
         "B)\n",

         "#define SUM(a, b)\t\\\n"
         "\t(a +\t\t\\\n"
         "\t b)\n"
         "#define FLAGS\t\t\\\n"
         "\t(A |\t\t\\\n"
         "\t B)\n"},
        {"define-body: fragments leave the code around alone", LayoutDefineBody, true,
         "int f(int x)\n"
         "{\n"
         "#define OPEN {\n"
         "#define CLOSE }\n"
         "#define for_each_x(x) for (x = 0; x < 4; x++)\n"
         "#define IF if (\n"
         "x = 1;\n"
         "if (x)\n"
         "return 2;\n"
         "return 0;\n"
         "}\n",

         "int f(int x)\n"
         "{\n"
         "#define OPEN {\n"
         "#define CLOSE }\n"
         "#define for_each_x(x) for (x = 0; x < 4; x++)\n"
         "#define IF if (\n"
         "\tx = 1;\n"
         "\tif (x)\n"
         "\t\treturn 2;\n"
         "\treturn 0;\n"
         "}\n"},
        {"define-body: # and ##, comments, a body cut off by the end", LayoutDefineBody, true,
         "#define STR(x)\t\\\n"
         "#x\n"
         "#define CAT(a, b)\t\\\n"
         "a##b\n"
         "#define LONG(a)\t\\\n"
         "foo(a); /* the\n"
         "long comment */ \\\n"
         "bar(a)\n"
         "#define END(a) \\\n",

         "#define STR(x)\t\\\n"
         "\t#x\n"
         "#define CAT(a, b)\t\\\n"
         "\ta##b\n"
         "#define LONG(a)\t\\\n"
         "\tfoo(a); /* the\n"
         "\t\t long comment */ \\\n"
         "\tbar(a)\n"
         "#define END(a) \\\n"},
        {"define-body: only a backslash right before the line end continues it", LayoutDefineBody, true,
         "void f(void)\n"
         "{\n"
         "#define SP(x) (x) \n"
         "a;\n"
         "#define BS(x) (x) \\ \n"
         "b;\n"
         "}\n",

         "void f(void)\n"
         "{\n"
         "#define SP(x) (x) \n"
         "\ta;\n"
         "#define BS(x) (x) \\ \n"
         "\tb;\n"
         "}\n"},
        // fs/reiserfs/hashes.c: the macro's blank lines are a "\\" under
        // the others, right after the #define line too and in a run of them
        {"define-body: a line holding only a splice puts it under the one before", LayoutDefineBody, true,
         "#define TEACORE(rounds)\t\t\\\n"
         "\\\n"
         "do {\t\t\t\t\\\n"
         "u32 sum = 0;\t\t\t\\\n"
         "\\\n"
         "  \\\n"
         "b0 = h0;\t\\\n"
         "\t\\\n"
         "} while (0)\n"
         "#define BLANK(x) \\\n"
         "\\\n"
         "x\n",

         "#define TEACORE(rounds)\t\t\\\n"
         "\t\t\t\t\\\n"
         "\tdo {\t\t\t\t\\\n"
         "\t\tu32 sum = 0;\t\t\t\\\n"
         "\t\t\t\t\t\t\\\n"
         "\t\t\t\t\t\t\\\n"
         "\t\tb0 = h0;\t\\\n"
         "\t\t\t\t\\\n"
         "\t} while (0)\n"
         "#define BLANK(x) \\\n"
         "\t\t \\\n"
         "\tx\n"},
        // under keep-align a splice line with an input column keeps it, and
        // the body's first line after splice lines is still its first
        {"define-body with keep-align: splice lines", LayoutDefineBody | LayoutKeepAlign, true,
         "#define X(a) \\\n"
         "({ \\\n"
         "  \\\n"
         "\\\n"
         "a; })\n"
         "#define Y \\\n"
         "\\\n"
         "({ \\\n"
         "x; })\n",

         "#define X(a) \\\n"
         "({ \\\n"
         "  \\\n"
         "  \\\n"
         "\ta; })\n"
         "#define Y \\\n"
         "\t  \\\n"
         "({ \\\n"
         "\tx; })\n"},
        // include/linux/pwm.h: a parameter list that goes on past its line
        {"define-body: parameters on the next lines under the first", LayoutDefineBody, true,
         "#define PWM_LOOKUP(_provider, _index,\t\\\n"
         "_period, _module)\t\t\\\n"
         "foo(_provider)\n"
         "#define W(a, \\\n"
         "\\\n"
         "  b) a\n",

         "#define PWM_LOOKUP(_provider, _index,\t\\\n"
         "\t\t   _period, _module)\t\t\\\n"
         "\tfoo(_provider)\n"
         "#define W(a, \\\n"
         "\t     \\\n"
         "\t  b) a\n"},
        // a splice between a control header and the "{" of its body
        {"define-body: a header's brace after its line's splice", LayoutDefineBody, true,
         "#define SPIN(n) \\\n"
         "do \\\n"
         "{ \\\n"
         "while (--n) \\\n"
         "{ \\\n"
         "cpu_relax(); \\\n"
         "} \\\n"
         "} while (0)\n",

         "#define SPIN(n) \\\n"
         "\tdo \\\n"
         "\t{ \\\n"
         "\t\twhile (--n) \\\n"
         "\t\t{ \\\n"
         "\t\t\tcpu_relax(); \\\n"
         "\t\t} \\\n"
         "\t} while (0)\n"},
        // a block a body line opened at its kept column left its move on the
        // nesting slot of the namespace around it, whose "}" took it
        {"define-body with keep-align: a body's block leaves the code after it alone",
         LayoutDefineBody | LayoutKeepAlign, true,
         "namespace a\n"
         "{\n"
         "int x;\n"
         "#define X(a) \\\n"
         "\tinline int f(a) \\\n"
         "\t{ return 0; }\n"
         "}\n",

         "namespace a\n"
         "{\n"
         "\tint x;\n"
         "#define X(a) \\\n"
         "\tinline int f(a) \\\n"
         "\t{ return 0; }\n"
         "}\n"},
        // include/linux/lockdep.h
        {"define-body: # define, blanks after the #", LayoutDefineBody, true,
         "#ifdef CONFIG_PROVE_LOCKING\n"
         "# define might_lock(lock)\t\t\t\\\n"
         "do {\t\t\t\t\t\\\n"
         "typecheck(lock);\t\t\t\\\n"
         "} while (0)\n"
         "#endif\n",

         "#ifdef CONFIG_PROVE_LOCKING\n"
         "# define might_lock(lock)\t\t\t\\\n"
         "\tdo {\t\t\t\t\t\\\n"
         "\t\ttypecheck(lock);\t\t\t\\\n"
         "\t} while (0)\n"
         "#endif\n"},
        {"define-body: in #if branches", LayoutDefineBody, true,
         "#ifdef CONFIG_X\n"
         "#define LOCK(l)\t\t\\\n"
         "do {\t\t\t\\\n"
         "spin_lock(l);\t\\\n"
         "} while (0)\n"
         "#else\n"
         "#define LOCK(l) do { } while (0)\n"
         "#endif\n"
         "int g;\n",

         "#ifdef CONFIG_X\n"
         "#define LOCK(l)\t\t\\\n"
         "\tdo {\t\t\t\\\n"
         "\t\tspin_lock(l);\t\\\n"
         "\t} while (0)\n"
         "#else\n"
         "#define LOCK(l) do { } while (0)\n"
         "#endif\n"
         "int g;\n"},
    };
    for (const Case &c : cases)
        Check(c);
}

// splice-align: a body line whose "\" the nesting puts off the #define
// line's column moves to bring it there (kernel headers: lockdep.h, wait.h,
// trace/events/rpcrdma.h).
TEST(LayoutComments, SpliceAlignPutsBodyLinesWhereTheirBackslashesLineUp)
{
    const uint32_t both = LayoutDefineBody | LayoutSpliceAlign;
    const Case cases[] = {
        {"splice-align: a do-while from column 0, its body one step in", both, true,
         "#define lockdep_off()\t\t\t\t\t\\\n"
         "do {\t\t\t\t\t\t\t\\\n"
         "current->lockdep_recursion += LOCKDEP_OFF;\t\\\n"
         "} while (0)\n"
         "#define wait_event(wq_head, condition)\t\t\t\t\t\t\\\n"
         "do {\t\t\t\t\t\t\t\t\t\t\\\n"
         "might_sleep();\t\t\t\t\t\t\t\t\\\n"
         "if (condition)\t\t\t\t\t\t\t\t\\\n"
         "break;\t\t\t\t\t\t\t\t\\\n"
         "__wait_event(wq_head, condition);\t\t\t\t\t\\\n"
         "} while (0)\n",

         "#define lockdep_off()\t\t\t\t\t\\\n"
         "do {\t\t\t\t\t\t\t\\\n"
         "\tcurrent->lockdep_recursion += LOCKDEP_OFF;\t\\\n"
         "} while (0)\n"
         "#define wait_event(wq_head, condition)\t\t\t\t\t\t\\\n"
         "do {\t\t\t\t\t\t\t\t\t\t\\\n"
         "\tmight_sleep();\t\t\t\t\t\t\t\t\\\n"
         "\tif (condition)\t\t\t\t\t\t\t\t\\\n"
         "\t\tbreak;\t\t\t\t\t\t\t\t\\\n"
         "\t__wait_event(wq_head, condition);\t\t\t\t\t\\\n"
         "} while (0)\n"},
        // the group opened on the moved first line moves with it, and a line
        // moved inside a group moves the group's later lines: TP_PROTO's
        // move takes cid's line, which the nesting put after its "(", and
        // the last line, which has no "\" of its own (the kernel's text)
        {"splice-align: a body two steps in, and lines in its groups", both, true,
         "#define DEFINE_COMPLETION_EVENT(name)\t\t\t\t\t\\\n"
         "DEFINE_EVENT(rpcrdma_completion_class, name,\t\t\\\n"
         "TP_PROTO(\t\t\t\t\\\n"
         "const struct ib_wc *wc,\t\t\\\n"
         "const struct rpc_rdma_cid *cid\t\\\n"
         "),\t\t\t\t\t\\\n"
         "TP_ARGS(wc, cid))\n",

         "#define DEFINE_COMPLETION_EVENT(name)\t\t\t\t\t\\\n"
         "\t\tDEFINE_EVENT(rpcrdma_completion_class, name,\t\t\\\n"
         "\t\t\t\tTP_PROTO(\t\t\t\t\\\n"
         "\t\t\t\t\tconst struct ib_wc *wc,\t\t\\\n"
         "\t\t\t\t\tconst struct rpc_rdma_cid *cid\t\\\n"
         "\t\t\t\t),\t\t\t\t\t\\\n"
         "\t\t\t\tTP_ARGS(wc, cid))\n"},
        // a "\" after a blank alone lines up with nothing: no line of A
        // moves, and B's second line stays where its first took it; g(x)
        // would need a place left of column 0
        {"splice-align: lines whose backslash follows no tab stay", both, true,
         "#define A(x) \\\n"
         "do {\t\t\t\t\\\n"
         "f(x);\t\t\t\\\n"
         "} while (0)\n"
         "#define B(x)\t\t\t\\\n"
         "do {\t\t\t\t\\\n"
         "f(x); \\\n"
         "g(x);\t\t\t\t\t\t\t\t\\\n"
         "} while (0)\n",

         "#define A(x) \\\n"
         "\tdo {\t\t\t\t\\\n"
         "\t\tf(x);\t\t\t\\\n"
         "\t} while (0)\n"
         "#define B(x)\t\t\t\\\n"
         "do {\t\t\t\t\\\n"
         "\tf(x); \\\n"
         "\tg(x);\t\t\t\t\t\t\t\t\\\n"
         "} while (0)\n"},
        // C's body begins on its #define line, whose "\" the next lines
        // follow; in D the "if" line moves, and the block it opens with it
        {"splice-align: a body on the #define line, a block that moves with its line", both, true,
         "#define C(x) do {\t\t\\\n"
         "f(x);\t\t\\\n"
         "} while (0)\n"
         "#define D(x)\t\t\t\t\\\n"
         "do {\t\t\t\t\t\\\n"
         "if (x) {\t\t\\\n"
         "f(x); \\\n"
         "}\t\t\t\t\\\n"
         "} while (0)\n",

         "#define C(x) do {\t\t\\\n"
         "\t\tf(x);\t\t\\\n"
         "} while (0)\n"
         "#define D(x)\t\t\t\t\\\n"
         "do {\t\t\t\t\t\\\n"
         "\t\tif (x) {\t\t\\\n"
         "\t\t\tf(x); \\\n"
         "\t}\t\t\t\t\\\n"
         "} while (0)\n"},
        // fs/nfsd/nfsd.h: backslashes set off by blanks alone; the group's
        // lines after the moved "(" stand after it
        {"splice-align: backslashes after two blanks or more", both, true,
         "#define ATTRS_WORD0                     \\\n"
         "(FATTR4_SUPPORTED | FATTR4_TYPE         \\\n"
         "| FATTR4_CHANGE | FATTR4_SIZE          \\\n"
         "| FATTR4_LINK)\n",

         "#define ATTRS_WORD0                     \\\n"
         "(FATTR4_SUPPORTED | FATTR4_TYPE         \\\n"
         " | FATTR4_CHANGE | FATTR4_SIZE          \\\n"
         " | FATTR4_LINK)\n"},
        // lib/bitfield_kunit.c, every rule on: KUNIT_ASSERT_FALSE_MSG's
        // later lines follow the line moved inside it, and a second run,
        // where keep-align keeps that line, gives them the same place
        {"splice-align under every rule: what a second run keeps", LayoutAll, true,
         "#define CHECK_ENC_GET_BE(tp, v, field, res) do {\t\t\t\\\n"
         "{\t\t\t\t\t\t\t\\\n"
         "__be##tp _res;\t\t\t\t\t\\\n"
         "\\\n"
         "_res = be##tp##_encode_bits(v, field);\t\t\\\n"
         "KUNIT_ASSERT_FALSE_MSG(context,\t\t\t\\\n"
         "_res != cpu_to_be##tp(res),\t\\\n"
         "\"be\" #tp \"_encode_bits(\" #v \", \" #field \") is 0x%llx != 0x%llx\",\t\\\n"
         "(u64)be##tp##_to_cpu(_res),\t\\\n"
         "(u64)(res));\t\t\t\\\n"
         "KUNIT_ASSERT_FALSE(context,\t\t\t\\\n"
         "be##tp##_get_bits(_res, field) != v);\\\n"
         "}\t\t\t\t\t\t\t\\\n",

         "#define CHECK_ENC_GET_BE(tp, v, field, res) do {\t\t\t\\\n"
         "\t\t{\t\t\t\t\t\t\t\\\n"
         "\t\t\t__be##tp _res;\t\t\t\t\t\\\n"
         "\t\t\t\t\t\t\t\t\t\\\n"
         "\t\t\t_res = be##tp##_encode_bits(v, field);\t\t\\\n"
         "\t\t\tKUNIT_ASSERT_FALSE_MSG(context,\t\t\t\\\n"
         "\t\t\t\t\t_res != cpu_to_be##tp(res),\t\\\n"
         "\"be\" #tp \"_encode_bits(\" #v \", \" #field \") is 0x%llx != 0x%llx\",\t\\\n"
         "\t\t\t\t\t(u64)be##tp##_to_cpu(_res),\t\\\n"
         "\t\t\t\t\t(u64)(res));\t\t\t\\\n"
         "\t\t\tKUNIT_ASSERT_FALSE(context,\t\t\t\\\n"
         "\t\t\t\t\t   be##tp##_get_bits(_res, field) != v);\\\n"
         "\t\t}\t\t\t\t\t\t\t\\\n"},
        // under keep-align a line with an input column keeps it
        {"splice-align with keep-align: a line kept at its column stays", both | LayoutKeepAlign, true,
         "#define B(x)\t\t\t\\\n"
         "do {\t\t\t\t\\\n"
         "  f(x);\t\t\t\\\n"
         "g(x);\t\t\t\\\n"
         "} while (0)\n",

         "#define B(x)\t\t\t\\\n"
         "do {\t\t\t\t\\\n"
         "  f(x);\t\t\t\\\n"
         "\tg(x);\t\t\t\\\n"
         "} while (0)\n"},
        {"splice-align without define-body: lines as they stand", LayoutSpliceAlign, true, DoWhileMacro,
         DoWhileMacro},
    };
    for (const Case &c : cases)
        Check(c);
}

// A line is too long for splice-align by its bytes after the indentation,
// which a second run finds the same; tabs inside it make it wider in
// columns, by an amount that moves with where the line starts. These lines
// are 76 bytes and 568 columns wide.
TEST(LayoutComments, SpliceAlignCountsALongLineByItsBytes)
{
    const std::string t70(70, '\t'), t71(71, '\t');
    const std::string input = "#define X(a)" + t70 + "\\\n" + "do {" + t71 + "\\\n" + "a;" + t70 + "\\\n" + "} while (0)\n";
    const std::string expected =
        "#define X(a)" + t70 + "\\\n" + "do {" + t71 + "\\\n" + "\ta;" + t70 + "\\\n" + "} while (0)\n";
    const Case c = {"splice-align: lines wide in columns, short in bytes", LayoutDefineBody | LayoutSpliceAlign, true,
                    input.c_str(), expected.c_str()};
    Check(c);
}

// A #define body's braces need not balance, and its findings are none; the
// code around it is still checked.
TEST(LayoutComments, DefineBodiesReportNothingButTheCodeAroundThemDoes)
{
    const Case unbalanced = {"an extra brace after the fragments", LayoutDefineBody, true,
                             "#define OPEN {\n#define CLOSE } }\n#define END(x) \\\n} x\nint a;\n}\n",
                             "#define OPEN {\n#define CLOSE } }\n#define END(x) \\\n\t} x\nint a;\n}\n"};
    Check(unbalanced, 1);
}

// A marker costs the run a look at a byte or two: a comment that is none is
// still copied whole, and one that may be one goes to the handler, which
// decides the same way whichever took it. Long stretches and markers near
// the end of a piece of input must not change that.
TEST(LayoutComments, MarkersAtTheEndsOfPieces)
{
    std::string input, expected;
    for (int i = 0; i < 300; i++) {
        input += "{\n/* tevra off */\n  x;\n/*tevra on*/\n y;\n}\n";
        expected += "{\n\t/* tevra off */\n  x;\n/*tevra on*/\n\ty;\n}\n";
    }
    const Case c = {"three hundred stretches", 0, true, "", ""};
    for (bool single : {false, true})
        for (size_t piece : {size_t(3), size_t(5), size_t(61), size_t(StreamBufferSize)})
            EXPECT_EQ(Format(input, c, single, piece), expected) << single << " " << piece;
}
