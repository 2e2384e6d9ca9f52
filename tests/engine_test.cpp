// Engine tests: layouts by construct, comments, preprocessor conditionals,
// findings, line ends and encodings, deep nesting, and the block routines.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sys/resource.h>
#include <fcntl.h>
#include <unistd.h>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "engine/engine.h"
#include "tests/support.h"

namespace {

std::vector<std::pair<int, int32_t>> Findings;

void RecordFinding(int entry, int32_t argument)
{
    Findings.emplace_back(entry, argument);
}

struct Settings {
    int16_t step = 4, blockDelim = 0, caseIndent = 0, tabStep = 8, contIndent = 3;
    bool useTabs = false, commentIndent = true;
};

std::string Format(const std::string &input, const Settings &s = Settings())
{
    Options = InitialOptions;
    Options.IndentStep = s.step;
    Options.IndentBlockDelim = s.blockDelim;
    Options.IndentCase = s.caseIndent;
    Options.TabStep = s.tabStep;
    Options.UseTabs = s.useTabs;
    Options.CommentIndent = s.commentIndent;
    Options.CommentContIndent = s.contIndent;
    Findings.clear();
    EngineReport = RecordFinding;
    ErrorCount = 0;
    std::string output;
    TextStream in, out;
    StreamOpenMemoryRead(&in, input.data(), input.size());
    StreamOpenMemoryWrite(&out, &output);
    EXPECT_FALSE(FormatSource(&in, &out));
    StreamClose(&out);
    StreamClose(&in);
    return output;
}

// A layout case: input lines (any indentation) and the output column of each.
struct Layout {
    const char *name;
    std::vector<std::pair<const char *, int>> lines;
    Settings settings;
};

std::string Strip(const char *line)
{
    std::string s(line);
    return s.substr(s.find_first_not_of(" \t") == std::string::npos ? s.size()
                                                                      : s.find_first_not_of(" \t"));
}

void CheckLayout(const Layout &c)
{
    std::string input, expected;
    for (auto &l : c.lines) {
        // Scramble the input's own indentation: it must not matter.
        input += std::string((input.size() * 7) % 5, input.size() % 2 ? '\t' : ' ') + Strip(l.first) + "\n";
        expected += std::string(l.second, ' ') + Strip(l.first) + "\n";
    }
    EXPECT_EQ(Format(input, c.settings), expected) << c.name;
    EXPECT_EQ(ErrorCount, 0) << c.name;
}

Settings With(int16_t blockDelim, int16_t caseIndent)
{
    Settings s;
    s.blockDelim = blockDelim;
    s.caseIndent = caseIndent;
    return s;
}

// The first failed write ends the run of the engine: the rest of the input
// is not read, and nothing still open is reported of a text cut short.
TEST(Engine, StopsAtTheFirstFailedWrite)
{
    Options = InitialOptions;
    Findings.clear();
    EngineReport = RecordFinding;
    ErrorCount = 0;
    std::string input;
    while (input.size() < (8u << 20))
        input += "{\nx;\n";
    int full = open("/dev/full", O_WRONLY);
    ASSERT_GE(full, 0);
    TextStream in, out;
    StreamOpenMemoryRead(&in, input.data(), input.size());
    StreamAttach(&out, full, true);
    EXPECT_TRUE(FormatSource(&in, &out));
    EXPECT_GT(in.SourceLeft, input.size() / 2); // most of the input was never taken
    EXPECT_TRUE(Findings.empty());
    EXPECT_EQ(ErrorCount, 0);
    StreamClose(&out);
    StreamClose(&in);
    close(full);
    EngineReport = nullptr;
}

} // namespace

TEST(Layout, WorkedExamples)
{
    const Layout cases[] = {
        {"statements, else-if chain, loops, switch, do",
         {{"int main(void)", 0}, {"{", 0}, {"int x;", 4}, {"if (a) {", 4}, {"x = 1;", 8},
          {"} else if (b) {", 4}, {"x = 2;", 12}, {"}", 8}, {"else", 8}, {"x = 3;", 12},
          {"for (i = 0;", 4}, {"i < 10; i++)", 9}, {"foo(a,", 8}, {"b);", 12},
          {"switch (c) {", 4}, {"case 1:", 4}, {"x();", 8}, {"break;", 8}, {"default:", 4},
          {"y();", 8}, {"}", 4}, {"do {", 4}, {"z();", 8}, {"} while (x);", 4},
          {"return 0;", 4}, {"}", 0}},
         Settings()},
        {"block delimiters 2, case labels 2",
         {{"void f(int a)", 0}, {"{", 2}, {"if (a)", 4}, {"{", 6}, {"x = 1;", 8}, {"}", 6},
          {"while (a)", 4}, {"a--;", 8}, {"switch (a)", 4}, {"{", 6}, {"case 1:", 6},
          {"case 2: {", 6}, {"b();", 12}, {"break;", 12}, {"}", 10}, {"default:", 6},
          {"c();", 8}, {"}", 6}, {"}", 2}},
         With(2, 2)},
        {"continuation lines inside groups",
         {{"void f() {", 0}, {"result = compute(first,", 4}, {"second(x,", 21}, {"y),", 28},
          {"third", 21}, {");", 20}, {"z = arr[i +", 4}, {"j];", 12}, {"}", 0}},
         Settings()},
        {"conditional function head",
         {{"#ifdef WIDE", 0}, {"void f(long a) {", 0}, {"#else", 0}, {"void f(int a) {", 0},
          {"#endif", 0}, {"body();", 4}, {"}", 0}},
         Settings()},
        {"labels follow IndentCase, statements do not",
         {{"switch (c) {", 0}, {"case 'x':", 4}, {"f();", 4}, {"default:", 4}, {"g();", 4}, {"}", 0}},
         With(0, 4)},
        {"braceless bodies, else on its own line, do without braces",
         {{"if (a)", 0}, {"x;", 4}, {"else", 0}, {"y;", 4}, {"do", 0}, {"z();", 4},
          {"while (x);", 0}, {"for (;;)", 0}, {"if (b)", 4}, {"c();", 8}, {"d();", 0}},
         Settings()},
        {"comments between header and body, between body and else",
         {{"if (a)", 0}, {"// body comment", 4}, {"x;", 4}, {"", 0}, {"/* before else */", 0},
          {"else", 0}, {"y;", 4}},
         Settings()},
        {"a preprocessor line stops the look-ahead for else",
         {{"if (a)", 0}, {"x;", 4}, {"#define Q", 0}, {"else", 0}, {"y;", 0}},
         Settings()},
        {"initializer, statement broken outside groups, paren at line end",
         {{"int a[] = {", 0}, {"1, 2,", 4}, {"3", 4}, {"};", 0}, {"x = a +", 0}, {"b;", 0},
          {"call(", 0}, {"arg);", 5}},
         Settings()},
        {"keywords inside parentheses and look-alike words",
         {{"CALL(do)", 0}, {"x;", 0}, {"do_it(format);", 0}, {"iffy;", 0}, {"elseif;", 0}},
         Settings()},
        {"an #else puts back a level its branch closed and opened anew",
         {{"f(a,", 0}, {"#if A", 0}, {");", 1}, {"gg(b,", 0}, {"#else", 0}, {"c,", 2},
          {"#endif", 0}, {"d);", 2}},
         Settings()},
        {"each branch of a conditional starts from the nesting at #if",
         {{"f(a,", 0}, {"#if X", 0}, {"b,", 2}, {"#else", 0}, {"c(d,", 2}, {"#elif Y", 0},
          {"e);", 2}, {"#endif", 0}, {"g;", 0}},
         Settings()},
    };
    for (const Layout &c : cases)
        CheckLayout(c);
}

// The braceless nested if: the inner look-ahead leaves the next word pending,
// and the outer one must not write what follows that word in front of it.
TEST(Layout, NestedIfLookAheadKeepsTheNextWordWhole)
{
    EXPECT_EQ(Format("if (a)\nif (b)\nc();\nreturn 0;\n"), "if (a)\n    if (b)\n        c();\nreturn 0;\n");
    EXPECT_EQ(Format("if (a) if (b) c(); x = 1;"), "if (a) if (b) c(); x = 1;");
    EXPECT_EQ(Format("if (a)\n  if (b)\n c();\n  else\n d();\ne;\n"),
              "if (a)\n    if (b)\n        c();\n    else\n        d();\ne;\n");
}

// An identifier past 64 characters is one word and never a keyword, whatever
// its tail spells.
TEST(Layout, LongIdentifierIsOneOrdinaryWord)
{
    std::string w64(64, 'x');
    EXPECT_EQ(Format(w64 + "if (a)\nb;\n"), w64 + "if (a)\nb;\n");
    EXPECT_EQ(Format(w64 + "do x;\ny;\n"), w64 + "do x;\ny;\n");
    std::string w200(200, 'q');
    EXPECT_EQ(Format("{\n" + w200 + " = 1;\n}\n"), "{\n    " + w200 + " = 1;\n}\n");
}

TEST(Writer, IndentationTabsAndBlanks)
{
    struct Case {
        int16_t indentSteps; // statement depth, so CurrentIndent = depth * step
        int16_t step, tabStep;
        bool useTabs;
        const char *expected;
    } cases[] = {
        {1, 10, 4, true, "\t\t  x;"}, {1, 10, 4, false, "          x;"},
        {1, 3, 4, true, "   x;"},     {1, 9, 0, true, "         x;"},
        {2, 4, 8, true, "\tx;"},
    };
    for (const Case &c : cases) {
        Settings s;
        s.step = c.indentSteps == 2 ? 4 : c.step;
        s.tabStep = c.tabStep;
        s.useTabs = c.useTabs;
        std::string open, close;
        for (int i = 0; i < c.indentSteps; i++)
            open += "{\n", close += "}\n";
        std::string out = Format(open + "x;\n" + close, s);
        size_t at = out.find("x;");
        size_t lineStart = out.rfind('\n', at) + 1;
        EXPECT_EQ(out.substr(lineStart, at + 2 - lineStart), c.expected)
            << "step " << c.step << " tabStep " << c.tabStep;
    }
}

TEST(Writer, LinesAreOnlyReindented)
{
    // blank-only line becomes empty; trailing blanks and inner tabs are kept
    EXPECT_EQ(Format("{\n   \t \nx;  \t\ny\t=\t1;\n}\n"), "{\n\n    x;  \t\n    y\t=\t1;\n}\n");
    // no line end at the end: nothing added
    EXPECT_EQ(Format("if (x) y; z"), "if (x) y; z");
    EXPECT_EQ(Format(""), "");
    // byte 255 and byte 26 inside a comment are copied, formatting goes on
    EXPECT_EQ(Format("{\n/* \xff\x1a */\nx;\n}\n"), "{\n    /* \xff\x1a */\n    x;\n}\n");
}

TEST(Writer, TabStopsInInputColumns)
{
    // Comments kept in place show the input column: TabStep 3 puts a comment
    // after one tab at column 3, after "a" and a tab at 3, after 4 chars + tab at 6.
    Settings s;
    s.commentIndent = false;
    s.tabStep = 3;
    EXPECT_EQ(Format("{\n\t/* c */\n}\n", s), "{\n   /* c */\n}\n");
    EXPECT_EQ(Format("{\n    \t/* c */\n}\n", s), "{\n      /* c */\n}\n");
    s.tabStep = 0; // a tab is one column
    EXPECT_EQ(Format("\t\t/* c */\n", s), "  /* c */\n");
}

TEST(LineEnds, CrLfKeptLineByLine)
{
    EXPECT_EQ(Format("{\r\n  \r\nx;\r\ny;\n}\r\n"), "{\r\n\r\n    x;\r\n    y;\n}\r\n");
    // a lone CR is ordinary, byte 26 too
    EXPECT_EQ(Format("{\nx\r= 1;\x1a\n}\n"), "{\n    x\r= 1;\x1a\n}\n");
    // CR LF inside a block comment and a string
    EXPECT_EQ(Format("{\r\n/* a\r\n   b */\r\n\"s\r\n  t\";\r\n}"),
              "{\r\n    /* a\r\n       b */\r\n    \"s\r\n  t\";\r\n}");
}

TEST(Encoding, ByteOrderMarkAndUtf8Columns)
{
    EXPECT_EQ(Format("\xEF\xBB\xBF  int x;\n"), "\xEF\xBB\xBFint x;\n");
    EXPECT_EQ(Format("\xEF\xBB"), "\xEF\xBB");
    EXPECT_EQ(Format("\xEF"), "\xEF");
    // The beginnings of a mark that are no mark are ordinary bytes.
    for (const char *notMark : {"\xEF\xBB\xBE;\n", "\xEF\xBBx;\n", "\xEFx;\n", "\xBB\xBF;\n"})
        EXPECT_EQ(Format(notMark), notMark) << notMark;
    // "é" is two bytes and one column: the continuation lines follow it.
    EXPECT_EQ(Format("s = f(\"\xC3\xA9\",\nx);\n"), "s = f(\"\xC3\xA9\",\n      x);\n");
    Settings s;
    s.commentIndent = false;
    EXPECT_EQ(Format("\xEF\xBB\xBF  /* a\n     b */\n", s), "\xEF\xBB\xBF  /* a\n     b */\n");
}

// A line comment runs to its line end whatever it holds: a tab, bytes of
// a multi-byte character, a lone CR or a brace change nothing after it.
TEST(Comments, LineCommentsHoldAnythingToTheirLineEnd)
{
    const char *bodies[] = {"a\t{", "\xC3\xA9 {", "a\r{", "a\t(", "\t}"};
    for (const char *body : bodies) {
        std::string input = std::string("{\nx; // ") + body + "\ny;\n}\n";
        std::string expected = std::string("{\n    x; // ") + body + "\n    y;\n}\n";
        EXPECT_EQ(Format(input), expected) << body;
        EXPECT_TRUE(Findings.empty()) << body;
    }
}

TEST(Comments, PlacementTable)
{
    Settings on;
    Settings onOne;
    onOne.contIndent = 1;
    Settings off;
    off.commentIndent = false;
    struct Case {
        const char *name;
        Settings settings;
        const char *input, *expected;
    } cases[] = {
        {"on, first on line", on, "{\n/* one\nmore */\n}\n", "{\n    /* one\n       more */\n}\n"},
        {"on, cont 1", onOne, "{\n/* one\nmore */\n}\n", "{\n    /* one\n     more */\n}\n"},
        {"on, after code", on, "{\nx; /* a\nb */\n}\n", "{\n    x; /* a\n          b */\n}\n"},
        {"off, first on line", off, "{\n  /* a\n       b */\n}\n", "{\n  /* a\n       b */\n}\n"},
        {"off, after code that moved left", off, "{\n        x; /* a\n              b */\n}\n",
         "{\n    x; /* a\n          b */\n}\n"},
        {"off, after code, clipped at column 0", off, "{\n        x; /* a\n  b */\n}\n",
         "{\n    x; /* a\nb */\n}\n"},
        {"empty continuation line stays empty", on, "/* a\n   \n b */\n", "/* a\n\n   b */\n"},
        {"slash-star-slash stays open", on, "/*/ { */ x;\n", "/*/ { */ x;\n"},
        {"operators", on, "{\nx = a / b;\nx /= 2;\n}\n", "{\n    x = a / b;\n    x /= 2;\n}\n"},
        {"braces in comments do not nest", on, "{ // }\n/* } ( [ \" ' */\nx;\n}\n",
         "{ // }\n    /* } ( [ \" ' */\n    x;\n}\n"},
        {"string with comment marks", on, "{\ns = \"// /*\";\nx;\n}\n", "{\n    s = \"// /*\";\n    x;\n}\n"},
        {"string continued by backslash keeps its next line", on, "{\ns = \"a\\\n   b\";\n}\n",
         "{\n    s = \"a\\\n   b\";\n}\n"},
        {"apostrophe in #error opens a literal", on, "#error don't\n  {\n  '\nx;\n",
         "#error don't\n  {\n  '\nx;\n"},
        {"open comment at end copies the rest", on, "{\n/* open\n  {\n", "{\n    /* open\n       {\n"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Format(c.input, c.settings), c.expected) << c.name;
}

TEST(Preprocessor, LinesAndConditionals)
{
    // flush left, blanks after the hash and continuation lines kept
    EXPECT_EQ(Format("{\n    #  define X(a) \\\n        (a + \\\n   1)\nx;\n}\n"),
              "{\n#  define X(a) \\\n        (a + \\\n   1)\n    x;\n}\n");
    // "# endif" is a plain line: the #if stays open to the end
    EXPECT_EQ(Format("#if A\n# endif\n"), "#if A\n# endif\n");
    EXPECT_EQ(Findings, (std::vector<std::pair<int, int32_t>>{{FindingMissingEndif, 0}}));
    // #include paths are operators, not comments
    EXPECT_EQ(Format("#include <sys/stat.h>\n  x;\n"), "#include <sys/stat.h>\nx;\n");
    // after #endif the nesting is the last branch's
    EXPECT_EQ(Format("#if A\n{\n#else\n{\n#endif\nx;\n}\n"), "#if A\n{\n#else\n{\n#endif\n    x;\n}\n");
    EXPECT_EQ(ErrorCount, 0);
    // unmatched #else / #endif, with their lines
    Format("x;\n#else\n#endif\n");
    EXPECT_EQ(Findings, (std::vector<std::pair<int, int32_t>>{{FindingNonMatchingCond, 2},
                                                              {FindingNonMatchingCond, 3}}));
}

TEST(Preprocessor, DeepConditionalsKeepEveryLevel)
{
    std::string in, expected;
    for (int i = 0; i < 40; i++)
        in += "#if L\n{\n";
    for (int i = 40; i > 0; i--)
        in += "#else\nx;\n#endif\n}\n";
    // every #else restores its own snapshot: x lands one level inside each #if
    std::string out = Format(in);
    size_t pos = 0;
    for (int depth = 40; depth > 0; depth--) {
        pos = out.find("#else\n", pos) + 6;
        EXPECT_EQ(out.substr(pos, 4 * (depth - 1) + 2), std::string(4 * (depth - 1), ' ') + "x;");
    }
    // The braces of the #if branches were counted and the #else branches open
    // none, so the last closing brace is one too many.
    EXPECT_EQ(Findings, (std::vector<std::pair<int, int32_t>>{{FindingNonMatchingBrackets, 240}}));
}

// An #if and a brace on each of 20,000 lines: a copy of the open nesting at
// every #if would need 1.6 GB; with 128 MB of address space more than the
// process has, the file must format to its end.
static void FormatNestedConditionalsInLittleMemory(void)
{
    unsigned long pages = 0;
    FILE *statm = fopen("/proc/self/statm", "r");
    if (!statm || fscanf(statm, "%lu", &pages) != 1)
        std::exit(2);
    fclose(statm);
    rlim_t bytes = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (128u << 20);
    struct rlimit limit = {bytes, bytes};
    setrlimit(RLIMIT_AS, &limit);
    std::string in;
    for (int i = 0; i < 20000; i++)
        in += "#if A\n{\n";
    in += "x;\n";
    for (int i = 0; i < 20000; i++)
        in += "#else\n{\n#endif\n}\n";
    // The output (its indentation alone is 1.6 GB) goes to /dev/null.
    Options = InitialOptions;
    ErrorCount = 0;
    EngineReport = nullptr;
    TextStream source, sink;
    StreamOpenMemoryRead(&source, in.data(), in.size());
    StreamAttach(&sink, open("/dev/null", O_WRONLY), true);
    bool failed = FormatSource(&source, &sink);
    std::exit(!failed && ErrorCount == 0 && sink.Transferred > in.size() ? 0 : 1);
}

TEST(Preprocessor, NestedConditionalsKeepMemoryToTheNesting)
{
    EXPECT_EXIT(FormatNestedConditionalsInLittleMemory(), ::testing::ExitedWithCode(0), "");
}

TEST(Findings, ReportedWithLineNumbers)
{
    using F = std::vector<std::pair<int, int32_t>>;
    struct Case {
        const char *input;
        F findings;
    } cases[] = {
        {"}", {{FindingNonMatchingBrackets, 1}}},
        {"{\n{\n{\n", {{FindingMissingBrackets, 0}}},
        {"f(a,\n", {{FindingMissingBrackets, 0}}},
        {"#if A\n#if B\n", {{FindingMissingEndif, 0}}},
        {"x;\n)\n]\n", {{FindingNonMatchingBrackets, 2}, {FindingNonMatchingBrackets, 3}}},
        {"f(a];\n", {{FindingNonMatchingBrackets, 1}, {FindingMissingBrackets, 0}}},
        {"f(a,\n{ x; }\n", {{FindingNonMatchingBrackets, 2}}},
        {"if (x)", {{FindingMissingBrackets, 0}}},
        {"x;\n}\ny;\n", {{FindingNonMatchingBrackets, 2}}},
    };
    for (const Case &c : cases) {
        Format(c.input);
        EXPECT_EQ(Findings, c.findings) << c.input;
        EXPECT_EQ(ErrorCount, static_cast<int32_t>(c.findings.size())) << c.input;
    }
    // a stray brace at file level stands at IndentBlockDelim, code goes on
    EXPECT_EQ(Format("x;\n}\n  y;\n", With(2, 0)), "x;\n  }\ny;\n");
    // an error count past 16 bits and line numbers past 40,000
    std::string many;
    for (int i = 0; i < 40000; i++)
        many += ")\n";
    Format(many);
    EXPECT_EQ(ErrorCount, 40000);
    EXPECT_EQ(Findings.back(), std::make_pair(static_cast<int>(FindingNonMatchingBrackets), 40000));
}

TEST(Findings, SameOutputEveryTime)
{
    const std::string a = "#if X\n{\nif (a) f(b,\n", b = "int main() { return 0; }\n";
    std::string first = Format(a);
    Format(b);
    EXPECT_EQ(Format(a), first);
}

// Nesting as deep as the input goes: the descent keeps its own stack, so
// these end with the findings of an unbalanced file, not a crash.
TEST(Stress, MillionFoldNesting)
{
    struct Case {
        std::string input;
        int finding;
    } cases[] = {
        {std::string(1000000, '{') + "\n", FindingMissingBrackets},
        {std::string(1000000, '(') + "\n", FindingMissingBrackets},
        {"", FindingMissingBrackets},
        {"", FindingMissingEndif},
    };
    for (int i = 0; i < 1000000; i++)
        cases[2].input += "if (a) ";
    for (int i = 0; i < 100000; i++)
        cases[3].input += "#if 1\n";
    for (const Case &c : cases) {
        std::string out = Format(c.input);
        EXPECT_EQ(out.size(), c.input.size());
        ASSERT_EQ(Findings.size(), 1u);
        EXPECT_EQ(Findings[0].first, c.finding);
    }
    // and the way back out: a million nested blocks, closed again
    std::string deep = std::string(300000, '{') + "\nx;\n" + std::string(300000, '}') + "\n";
    std::string out = Format(deep);
    EXPECT_EQ(ErrorCount, 0);
    EXPECT_NE(out.find(std::string(4 * 300000, ' ') + "x;"), std::string::npos);
}

TEST(Stress, LongLinesAndCrossingBuffers)
{
    // a line far longer than the stream buffer, and a CR LF split across it
    std::string line(200000, 'a');
    std::string in = "{\n" + line + ";\r\n}\n";
    EXPECT_EQ(Format(in), "{\n    " + line + ";\r\n}\n");
}

// Formats input delivered in pieces of the given size, byte at a time or
// with the engine's runs; findings are returned alongside.
static std::string FormatPieces(const std::string &input, size_t piece, bool byteAtATime,
                                std::vector<std::pair<int, int32_t>> *findings, int scan = EngineScanWidest)
{
    Findings.clear();
    EngineReport = RecordFinding;
    std::string output = FormatInPieces(input, piece, byteAtATime, nullptr, scan);
    *findings = Findings;
    return output;
}

static std::string ReadFixture(const char *name)
{
    bool found;
    std::string text = ReadFile(std::string(TEVRA_CASES_DIR) + "/" + name, &found);
    EXPECT_TRUE(found) << name;
    return text;
}

// The fast paths copy ordinary stretches straight from the input buffer; the
// result must not depend on them, nor on where the buffer ends.
TEST(Stress, BufferEndsAnywhere)
{
    const std::string inputs[] = {ReadFixture("mixed.c"),
                                  "{\n/* a\n      \t  b */\n}\n",
                                  "if (a)\n    if (b)\nc();\nelse\r\n  d;\n"};
    const int16_t settings[][4] = {// CommentIndent, UseTabs, TabStep, IndentStep
                                   {1, 1, 8, 4}, {0, 0, 3, 2}, {1, 0, 0, 9}, {0, 1, 4, 1}};
    for (const std::string &input : inputs) {
        for (const auto &set : settings) {
            Options = InitialOptions;
            Options.CommentIndent = static_cast<uint8_t>(set[0]);
            Options.UseTabs = static_cast<uint8_t>(set[1]);
            Options.TabStep = set[2];
            Options.IndentStep = set[3];
            std::vector<std::pair<int, int32_t>> expectedFindings, findings;
            std::string expected = FormatPieces(input, input.size() + 1, true, &expectedFindings);
            for (size_t piece : {1, 2, 3, 5, 7, 13, 64, 100000}) {
                for (int scan : RunScans) {
                    EXPECT_EQ(FormatPieces(input, piece, false, &findings, scan), expected)
                        << "piece " << piece << " scan " << scan << " settings " << set[0];
                    EXPECT_EQ(findings, expectedFindings);
                }
                EXPECT_EQ(FormatPieces(input, piece, true, &findings), expected)
                    << "piece " << piece << " single, settings " << set[0];
                EXPECT_EQ(findings, expectedFindings);
            }
        }
    }
    Options = InitialOptions;
}

TEST(Blocks, AllocationRoutines)
{
    void *b = AllocZeroed(5);
    EXPECT_EQ(BlockCapacity(b), 8u);
    Release(b);
    b = AllocZeroed(8);
    EXPECT_EQ(BlockCapacity(b), 8u);
    Release(b);
    b = AllocZeroed(0);
    EXPECT_EQ(BlockCapacity(b), 0u);
    Release(b);

    char *c = static_cast<char *>(AllocZeroed(6));
    std::memcpy(c, "abcdef", 6);
    EXPECT_EQ(ReallocZeroed(c, 7), c); // same rounded capacity: same block
    c = static_cast<char *>(ReallocZeroed(c, 4000));
    EXPECT_EQ(std::string(c, 6), "abcdef");
    EXPECT_EQ(std::string(c + 6, 3994), std::string(3994, '\0'));
    c = static_cast<char *>(ReallocZeroed(c, 3));
    EXPECT_EQ(BlockCapacity(c), 4u);
    EXPECT_EQ(std::string(c, 3), "abc");

    AddRef(c);
    Release(c);
    EXPECT_EQ(c[0], 'a'); // still alive after one of two releases
    Release(c);

    EXPECT_EQ(BlockCapacity(nullptr), 0u);
    AddRef(nullptr);
    Release(nullptr);
    ReleasePointerArray(nullptr);

    void **array = static_cast<void **>(AllocZeroed(8 * sizeof(void *)));
    array[1] = DupString("one");
    array[5] = DupString("five");
    EXPECT_STREQ(static_cast<char *>(array[5]), "five");
    ReleasePointerArray(array); // skips the empty slots; ASan/valgrind see no leak
}

static void PrintFinding(int entry, int32_t line)
{
    fprintf(stderr, "A%d line %d\n", entry, line);
}

// Formats nine opening braces with the growth of the nesting stack failing.
static void FormatWithFailingGrowth(void)
{
    EngineReport = PrintFinding;
    Options = InitialOptions;
    std::string in, out;
    for (int i = 0; i < 9; i++)
        in += "{\n";
    TextStream s, o;
    StreamOpenMemoryRead(&s, in.data(), in.size());
    StreamOpenMemoryWrite(&o, &out);
    // the two stacks and the descent's frames come first; the nesting stack
    // grows at the eighth open block, on line 8
    FailAllocationAfter(3);
    FormatSource(&s, &o);
}

TEST(Blocks, ExhaustionReportsLineAndEndsWithStatus3)
{
    EXPECT_EXIT(FormatWithFailingGrowth(), ::testing::ExitedWithCode(3), "A5 line 8");
}
