// Runs tests: the engine's fast paths (stretches taken straight from the
// input buffer, the line ends, indentations and keywords they meet) give
// what the byte-at-a-time handlers give, wherever the input buffer ends.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "engine/engine.h"
#include "tests/support.h"

namespace {

struct Settings {
    int16_t step, tabStep;
    bool useTabs, commentIndent;
    int16_t contIndent;
    uint32_t layout;
    int16_t blockDelim = 0, caseIndent = 0;
};

const Settings SettingsTable[] = {
    {4, 8, false, true, 3, 0},
    {8, 8, true, false, 1, 0},
    {3, 3, true, true, 3, 0},
    {2, 0, true, true, 2, 0},
    {8, 8, true, true, 1, LayoutAll},
    {4, 8, false, true, 3, 0, 2, 3},
    // the statement rules alone, with the runs that take statement ends and keywords
    {4, 8, true, true, 3,
     static_cast<uint32_t>(LayoutAll & ~(LayoutParenBreak | LayoutParenClose | LayoutContinuation | LayoutInitAlign |
                                         LayoutKeepAlign | LayoutParenFit)),
     2,
     2},
    // ... but for those that look at a "{": the runs take it too
    {4, 8, true, true, 3,
     static_cast<uint32_t>(LayoutAll & ~(LayoutParenBreak | LayoutParenClose | LayoutContinuation | LayoutInitAlign |
                                         LayoutKeepAlign | LayoutParenFit | LayoutOwnStep | LayoutDoubleBrace |
                                         LayoutBraceChain)),
     1, 4},
    // the line rules, where their runs take a block's "{" and "}" too (no brace rule, no init-align)
    {8, 8, true, true, 1,
     static_cast<uint32_t>(LayoutAll & ~(LayoutInitAlign | LayoutOwnStep | LayoutDoubleBrace | LayoutBraceChain)), 2,
     0},
    {4, 8, false, true, 3, LayoutContinuation},
    // keep-align alone, whose runs take a line that begins with "n" as any other
    {4, 8, false, true, 3, LayoutKeepAlign},
    // paren-fit alone: runs that note each "(" and take every line start to the rules
    {8, 8, true, true, 1, LayoutParenFit},
};

void UseSettings(const Settings &s)
{
    Options = InitialOptions;
    Options.IndentStep = s.step;
    Options.TabStep = s.tabStep;
    Options.UseTabs = s.useTabs;
    Options.CommentIndent = s.commentIndent;
    Options.CommentContIndent = s.contIndent;
    Options.Layout = s.layout;
    Options.IndentBlockDelim = s.blockDelim;
    Options.IndentCase = s.caseIndent;
}

// The findings of a run, each with its line.
std::vector<std::pair<int, int32_t>> Findings;

void RecordFinding(int entry, int32_t argument)
{
    Findings.emplace_back(entry, argument);
}

std::string Whole(const std::string &input)
{
    return FormatInPieces(input, input.size() + 1, false);
}

// Texts whose bytes a run, a line end or a keyword test handles at once:
// each is cut at every place, so that every byte of interest falls on the
// end of a buffer, and on every boundary of a 16- or 64-byte load.
const struct {
    const char *name;
    std::string text;
} Texts[] = {
    {"keywords and words that begin as they do",
     "void f(void)\n{\n\tif (a)\n\t\tb();\n\telse\n\t\tc();\n\tiff (a)\n\tx;\n\telsewhere;\n"
     "\tdo\n\t\td();\n\twhile (e);\n\tdone;\n\tswitch (x) {\n\tcase 1:\n\tdefault:\n\t\tbreak;\n\t}\n"
     "\tcases; defaults; switch1; for_each; fork; whiles; i; d; e;\n\tfor (;;)\n\t\tg();\n}\n"},
    {"a keyword in the bytes given back after the look for a byte order mark", "do\nx;\nwhile (a);\n"},
    {"control headers a run stops inside: comments, directives, braces, line ends",
     "{\n\tif (a /* c\n d */ && b)\n\t\tx;\n\twhile (a // c\n|| b)\n\t\ty;\n\tfor (;\n#if X\n;)\n#endif\n"
     "\t\tz;\n\tswitch (c) { case 1: }\n\tif (a { b; }\n\tdo {\n\t\tw;\n\t} while (0);\n\tif\r\n(a)\n\t\tv;\n"
     "\tif x) y;\n\tfor (a[i\n]; \"(\"; (b))c;\n}\n"},
    {"bodies whose \"{\" follows the header: after no blank, one, two, a tab, in conditionals",
     "{\nif (a){\nx;\n}\nwhile (b) {\ny;\n} for (;;)  {\nz;\n}\nswitch (c)\t{\n}\n#if A\nif (d) {\n#else\nif (e) {\n"
     "#endif\nw;\n}\n#if B\n}\n#endif\nif (f) { if (g) { v; } }\n}\n"},
    {"headers that end their lines: LF, CR LF, then blanks, a blank line, a brace, a comment, a directive",
     "{\nif (a)\n\t\tb;\nwhile (c)\r\n  \t d;\nfor (;;)\n\n\te;\nswitch (f)\n{\n}\nif (g)\n// h\n\ti;\n"
     "if (j)\n#if K\n\tl;\n#else\n\tm;\n#endif\nif (n)\r\n\r\n{\n}\nif (o)\rp;\n)\n}\n"},
    {"line ends after a statement's or a block's end: blank lines, comments and else after them, conditionals",
     "{\nif (a)\n\tb;\n\n// c\nelse\n\td;\nif (e) {\n} \n else {\n}\nif (f)\n#if G\n\tg;\n#else\n\th;\n#endif\n"
     "else\n\ti;\nj;\r\n\r\nk; }\n  \t}\nl;\n   m;\n"},
    {"blocks a run opens: after code on the line, nested, after blank lines, in conditionals, case labels",
     "struct s {\n\tint a;\n};\nint x[] = { 1, 2 }, y = {\n3 };\nvoid f(void)\n\n\t{\n\t{ { a; }\n{\n}\n}\n"
     "#if A\n\t{\n#else\n\t{\n#endif\n\tb;\n\t}\nswitch (c) {\ncase 1: {\nd;\n}\ncase 2:\n{\n}\n}\n"
     "extern \"C\" {\ne;\n}\n} {\r\n  f;\r\n}\n"},
    {"blocks on lines the rules move or place: after a continued line, a comment, a header, code before them",
     "int x = a +\n\tb; struct s\n{\nint a;\n} v;\nvoid f(int a,\n int b) /* c */\n{\n\tif (a)\n\t{\n\t\tb;\n"
     "\t}\n\tx = a\n+ b; {\ny;\n\t} }\ny = c ?\nd : e; {\n}\nenum e { A,\nB };\n"},
    {"lines that begin with \"n\" at block level, after a statement and after a \")\": namespaces, words",
     "namespace a {\nint x;\nnamespace b\n{\nn = 1;\nnext(x,\ny);\nnamespace c {\n}\n}\n}\nvoid f(void)\n{\n"
     "\tn++;\n\tif (x)\n\t\tnamespaced;\n\tnull = x\n\t\t+ y;\n\tnamespace_t z;\n}\n"},
    {"a short text that is a keyword", "if"},
    {"block comments with asterisks", "/* a **/\nx;\n/* ***b*** */ y;\n/**\n * c\n **\n */\n{\n/*\n*/ z;\n}\n"
                                      "/* a long comment line, longer than one load of sixteen bytes * / */\n"},
    {"an asterisk before a 0 in a comment", std::string("/* a*\0b */\nx;\n", 14)},
    {"comments that end their lines", "{\nx; // one\ny; /* two */\n// three\n}\n"},
    {"line ends: LF, CR LF, mixed, a lone CR",
     "{\r\nx;\r\n}\r\n{\nx;\r\ny;\n}\r\n\r\n\n{\na\rb;\n}\n"},
    {"leading blanks and tabs mixed", "{\n \t  x;\n\t \ty;\n\n   \n\t}\n{\n}\n"},
    {"groups opened and closed inside lines",
     "{\nx = f(a,\nb) + g(c,\nd);\n\tx\t= f(a,\nb);\nf(a\n);\ny = ((a)\n+ b);\nz = a[1\n] + (b)\n;\n}\n"},
    {"statements that end their lines, then a blank line", "{\nx;\n\ny;\n}\n\nz;\n"},
    {"long lines inside groups with code after the \"(\": literals, comments, tabs, groups left open",
     "void f(void)\n{\n\terror = filemap_write_and_wait_range(VFS_I(ip)->i_mapping,\n"
     "round_down(offset + len, PAGE_SIZE), LLONG_MAX); /* c */\n"
     "\tpr_err(\"%s: a message that is long enough to pass the line end\",\n\"(x)\", a, b, c, d);\n"
     "\tx = some_function_with_a_long_name(first_argument, second_argument,\n"
     "other(third_argument_here, fourth_argument_here,\nfifth));\n"
     "\ty = another_function_with_a_long_name(alpha, beta,\ngamma,\t\tdelta, epsilon, zeta, eta, theta);\n}\n"},
    {"statements and blocks whose end a run takes: braces after code, stray braces, conditionals",
     "void f(void)\n{\n\tx; }\n{ y; } z;\nif (a) b; else c;\nfor (;;) ;\nwhile (a)\n;\n{\n\t{ }\n}}\n#if A\n{\n"
     "#else\n{\n#endif\n}\n}\n}\nswitch (a) {\ncase 1: { x; }\n}\nif (a) { b; } else { c; }\nx = (a; b);\n"},
    {"deep blocks", std::string(70, '{') + "\nx;\n" + std::string(70, '}') + "\n"},
    {"words of 1 to 40 bytes that end at bytes next to the word characters, a keyword after them", [] {
         std::string t = "{\n";
         const char *pattern = "aZ_9zA0bY8_Mq7";
         for (const char *end : {"@", "[", "`", "{", ":", "/", "\x7f", "\xc3\xa9", "\t", " "})
             for (size_t n = 1; n <= 40; n++) {
                 std::string word;
                 for (size_t i = 0; i < n; i++)
                     word += pattern[i % 14];
                 t += word + end + "if (x)\ny;\n";
             }
         return t + "}\n";
     }()},
    {"lines of 30 to 140 bytes, written in one, two or four copies or a buffer at a time", [] {
         std::string t = "{\n";
         for (int n = 30; n <= 140; n++)
             t += std::string(static_cast<size_t>(n - 2), n % 2 ? 'a' : '-') + ";\n";
         return t + "}\n";
     }()},
};

// The runs against the handlers: every text, every setting, every cut.
TEST(Runs, SameAsByteAtATimeWhereverTheBufferEnds)
{
    const EngineReportFn report = EngineReport;
    EngineReport = RecordFinding;
    for (const Settings &s : SettingsTable) {
        UseSettings(s);
        for (const auto &t : Texts) {
            Findings.clear();
            std::string expected = FormatInPieces(t.text, t.text.size() + 1, true);
            const auto findings = Findings;
            for (int scan : RunScans) {
                for (size_t piece = 1; piece <= 70; piece++) {
                    Findings.clear();
                    ASSERT_EQ(FormatInPieces(t.text, piece, false, nullptr, scan), expected)
                        << t.name << ", piece " << piece << ", step " << s.step << ", layout " << s.layout
                        << ", scan " << scan;
                    ASSERT_EQ(Findings, findings) << t.name << ", piece " << piece;
                }
                EXPECT_EQ(FormatInPieces(t.text, t.text.size() + 1, false, nullptr, scan), expected) << t.name;
            }
        }
    }
    EngineReport = report;
    Options = InitialOptions;
}

// Inside a group a run may pass 16 or 32 bytes at once: every byte value,
// at every place of such a block and where a buffer ends after it, is
// taken as the handlers take it (a "*" after it: "/" opens a comment).
TEST(Runs, EveryByteAnywhereInAGroup)
{
    UseSettings(SettingsTable[1]);
    for (int c = 0; c < 256; c++) {
        for (size_t at = 0; at <= 40; at++) {
            std::string text = "{\nx = f(" + std::string(at, at % 3 ? 'a' : '_') + static_cast<char>(c) +
                               "*b[c](d,\ne)*/\n);\ny;\n}\n";
            ErrorCount = 0;
            std::string expected = FormatInPieces(text, text.size() + 1, true);
            const int32_t findings = ErrorCount;
            for (int scan : RunScans) {
                for (size_t piece : {text.size() + 1, size_t(16), size_t(32), 8 + at}) {
                    ErrorCount = 0;
                    ASSERT_EQ(FormatInPieces(text, piece, false, nullptr, scan), expected)
                        << "byte " << c << " at " << at << ", scan " << scan << ", piece " << piece;
                    ASSERT_EQ(ErrorCount, findings) << "byte " << c << " at " << at;
                }
            }
        }
    }
    Options = InitialOptions;
}

TEST(Runs, KeywordsOnlyWhereTheWordIsOne)
{
    UseSettings(SettingsTable[0]);
    EXPECT_EQ(Whole("{\nif (a)\nb;\niff (a)\nc;\nelsewhere\nd;\ndo\ne;\nwhile (f);\ndone\ng;\n}\n"),
              "{\n    if (a)\n        b;\n    iff (a)\n    c;\n    elsewhere\n    d;\n    do\n        e;\n"
              "    while (f);\n    done\n    g;\n}\n");
    EXPECT_EQ(Whole("do\nx;\n"), "do\n    x;\n");
    EXPECT_EQ(Whole("if(a)\nb;\n"), "if(a)\n    b;\n");
    EXPECT_EQ(Whole("default_x\ny;\n"), "default_x\ny;\n");
    Options = InitialOptions;
}

// Indentations are written from a table of 64 tabs and 64 blanks; deeper
// ones are written byte by byte, and a new text starts with none kept.
TEST(Runs, IndentationsBeyondTheTableAndFromOneTextToTheNext)
{
    Settings s = {1, 1, true, true, 3, 0};
    UseSettings(s);
    std::string in = std::string(70, '{') + "\nx;\n" + std::string(70, '}') + "\n";
    std::string out = Whole(in);
    EXPECT_NE(out.find("\n" + std::string(70, '\t') + "x;\n"), std::string::npos);
    EXPECT_NE(out.find("\n" + std::string(69, '\t') + "}}"), std::string::npos);

    // 64 tabs and a blank: more bytes than one copy out of the table takes
    s = {1, 2, true, true, 3, 0};
    UseSettings(s);
    in = std::string(129, '{') + "\nx;\n" + std::string(129, '}') + "\n";
    out = Whole(in);
    EXPECT_NE(out.find("\n" + std::string(64, '\t') + " x;\n"), std::string::npos);
    EXPECT_EQ(out, FormatInPieces(in, in.size() + 1, true));

    UseSettings(SettingsTable[0]);
    EXPECT_EQ(Whole("{\nx;\n"), "{\n    x;\n");
    EXPECT_EQ(Whole("y;\n{\nz;\n}\n"), "y;\n{\n    z;\n}\n");
    Options = InitialOptions;
}

} // namespace
