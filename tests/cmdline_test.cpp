// Command-line syntax: splitting a text into arguments, every option form
// the table accepts or rejects, and how specifications are stored.
#include "batch/search.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Text of the reports made since SetUp last cleared it. One string for all of them lets a test
// check wording, number and order in a single comparison.
std::string Messages;

void CaptureMessage(const char *text)
{
    Messages += text;
}

typedef std::vector<std::string> Args;

// Splits text as the main dialog's field is split.
Args Split(const std::string &text, int16_t *specGiven = nullptr)
{
    // SplitArguments takes a writable, null-terminated buffer. The iterator constructor copies
    // only the characters, so the terminator is pushed separately.
    std::vector<char> buffer(text.begin(), text.end());
    buffer.push_back('\0');
    // FileSpecGiven is a global, so it is cleared first to make the value read below come from
    // this text alone.
    FileSpecGiven = 0;
    int32_t count = -1;
    char **vector = nullptr;
    EXPECT_EQ(SplitArguments(buffer.data(), &count, &vector), 0);
    Args args;
    // The arguments are copied into strings, and the closing null slot is checked, before Release
    // gives the vector back; neither can be moved after it.
    for (int32_t i = 0; i < count; i++)
        args.push_back(vector[i]);
    EXPECT_EQ(vector[count], nullptr) << "the vector ends with a null slot";
    Release(vector);
    if (specGiven)
        *specGiven = FileSpecGiven;
    return args;
}

// A quoted stretch does not end an argument: a"b c"d is one argument, ab cd. A doubled quote
// inside a stretch stands for the quote itself, and an unclosed stretch runs to the end of the
// text. Control bytes such as 0x01 separate like blanks, while bytes from 0x80 up are ordinary.
// The literal with \x01 is written in pieces because a hex escape would otherwise swallow the
// following b as another digit.
TEST(SplitArguments, QuotedStretchesAndSeparators)
{
    struct Case {
        std::string Text;
        Args Expected;
    } cases[] = {
        {"a b", {"a", "b"}},
        {"", {}},
        {" \t\r\n ", {}},
        {"  \"a b\"  ", {"a b"}},
        {"a\"b c\"d", {"ab cd"}},
        {"\"a\"\"b\"", {"a\"b"}},
        {"`x y`", {"x y"}},
        {"`a``b`", {"a`b"}},
        {"\"a`b\"", {"a`b"}},   // the other quote is ordinary inside a stretch
        {"`a\"b`", {"a\"b"}},
        {"\"unclosed x", {"unclosed x"}},
        {"\"\"", {""}},          // an empty quoted stretch is an empty argument
        {"a\x01" "b\x1f" "c", {"a", "b", "c"}},
        {"\xc3\xa9t\xc3\xa9 \xff\x80", {"\xc3\xa9t\xc3\xa9", "\xff\x80"}},
        {"x\"\"", {"x"}},
        {"-a \"my file.c\" -i:2", {"-a", "my file.c", "-i:2"}},
        {"a b c d e f g h i j", {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Split(c.Text), c.Expected) << c.Text;
}

// A lone - and an empty quoted argument both count as specifications; a dash with something behind
// it does not, even in --x.
TEST(SplitArguments, FileSpecGivenByAnyArgumentButAnOption)
{
    struct Case {
        const char *Text;
        int16_t Given;
    } cases[] = {
        {"-a -i:2", 0}, {"", 0}, {"-a x.c", 1}, {"-", 1}, {"\"\"", 1}, {"--x", 0}, {"x", 1},
    };
    for (const Case &c : cases) {
        // Neither expected value is -1, so a flag that was never stored would fail the comparison.
        int16_t given = -1;
        Split(c.Text, &given);
        EXPECT_EQ(given, c.Given) << c.Text;
    }
}

// The parser works on globals: Options, the specification list, its counters and the message
// outlet. The fixture puts the first two into a known state and redirects the outlet to Messages.
class ParseTest : public ::testing::Test {
protected:
    // Table-driven tests also call this by hand before each row, so that no row sees the options,
    // entries or messages of the one before. InvalidParamCount is not reset here; the rows that
    // expect exactly 1 each time rely on ParseCommandLine starting its own count.
    void SetUp() override
    {
        Options = InitialOptions;
        ClearFileSpecList();
        Messages.clear();
        MessageOutlet = CaptureMessage;
    }
    void TearDown() override
    {
        // Drops the entries the test left and puts the console outlet back, so later tests in the
        // same process do not write into Messages.
        ClearFileSpecList();
        MessageOutlet = ConsoleMessageOutlet;
    }

    // Parses the arguments (copied, since the parse lower-cases in place).
    static int16_t Parse(const Args &args)
    {
        // Slot 0 holds the program name, so the first argument of a test is Store[1].
        Store.clear();
        Store.push_back("tvw");
        Store.insert(Store.end(), args.begin(), args.end());
        std::vector<char *> argv;
        // Pointers are taken only once Store is complete, since a growing vector may move its
        // strings and leave earlier pointers dangling. For an empty argument, &s[0] points at the
        // terminator, which is a valid empty C string.
        for (std::string &s : Store)
            argv.push_back(&s[0]);
        return ParseCommandLine(static_cast<int32_t>(argv.size()), argv.data());
    }
    // Static so that it outlives the call: tests look here afterwards to see which arguments were
    // lower-cased.
    static Args Store;

    // Renders a list entry as text. Byte 0 is the kind and byte 1 a number, read unsigned; for
    // kinds other than s, a null-terminated specification follows from byte 2. A level of 2 gives
    // s2, and *.c gives i8:*.c.
    static std::string Entry(int32_t i)
    {
        const char *e = static_cast<const char *>(FileSpecList[i]);
        if (e[0] == 's')
            return "s" + std::to_string(static_cast<uint8_t>(e[1]));
        return std::string(1, e[0]) + std::to_string(static_cast<uint8_t>(e[1])) + ":" + (e + 2);
    }
};
Args ParseTest::Store;

// One field of the record by name, for the table below.
int FieldOf(const char *name)
{
    // Built anew on every call, so the values are those of Options at that moment.
    const struct {
        const char *Name;
        int Value;
    } fields[] = {
        {"Ack", Options.Ack},
        {"Backup", Options.Backup},
        {"CommentIndent", Options.CommentIndent},
        {"CommentContIndent", Options.CommentContIndent},
        {"IndentStep", Options.IndentStep},
        {"TabStep", Options.TabStep},
        {"UseTabs", Options.UseTabs},
        {"SearchDirMax", Options.SearchDirMax},
    };
    for (const auto &f : fields)
        if (std::strcmp(f.Name, name) == 0)
            return f.Value;
    // ADD_FAILURE does not leave the function, so a value must still be returned; -9999 matches no
    // row of the table.
    ADD_FAILURE() << "no field " << name;
    return -9999;
}

// Compares member by member, with the extension as a string, so padding and bytes behind its
// terminator play no part. Layout is not compared here; the layout test checks it directly. A new
// option is watched only once it is added to this list.
bool SameOptions(const OptionsRecord &a, const OptionsRecord &b)
{
    return a.Backup == b.Backup && std::strcmp(a.BackupExt, b.BackupExt) == 0 && a.Ack == b.Ack &&
           a.IndentStep == b.IndentStep && a.IndentBlockDelim == b.IndentBlockDelim &&
           a.IndentCase == b.IndentCase && a.CommentIndent == b.CommentIndent &&
           a.CommentContIndent == b.CommentContIndent && a.TabStep == b.TabStep &&
           a.UseTabs == b.UseTabs && a.SearchDirMax == b.SearchDirMax;
}

// Numbers are cut to 16 bits before the range is applied: 70000 - 65536 = 4464 for -i, and 65536
// becomes 0 for -s. An indent step below 1 becomes 1, and a tab step of 12 becomes 8.
TEST_F(ParseTest, EveryAcceptedOptionForm)
{
    struct Case {
        const char *Arg;
        const char *Field; // null: the record stays as it was
        int Value;
    } cases[] = {
        {"-a", "Ack", 1},
        {"-A", "Ack", 1},
        {"-bn", "Backup", 0},
        {"-BN", "Backup", 0},
        {"-cn", "CommentIndent", 0},
        {"-ci:5", "CommentContIndent", 5},
        {"-ci:-7", "CommentContIndent", -7}, // no range check
        {"-ci: +12x", "CommentContIndent", 12},
        {"-ci:", "CommentContIndent", 0},
        {"-i:2", "IndentStep", 2},
        {"-i:0", "IndentStep", 1},
        {"-i:-3", "IndentStep", 1},
        {"-i:x", "IndentStep", 1},
        {"-i:70000", "IndentStep", 4464}, // low 16 bits
        {"-i:\t 20", "IndentStep", 20},
        {"-I:3", "IndentStep", 3},
        {"-t:4", "TabStep", 4},
        {"-t:12", "TabStep", 8},
        {"-t:0", "UseTabs", 0},
        {"-t:0", "TabStep", 8},
        {"-t:12", "UseTabs", 1},
        {"-tn", "UseTabs", 0},
        {"-s", "SearchDirMax", 99},
        {"-sx", "SearchDirMax", 99},
        {"-s:", "SearchDirMax", 0},
        {"-s:7", "SearchDirMax", 7},
        {"-s:99", "SearchDirMax", 99},
        {"-s:65536", "SearchDirMax", 0}, // low 16 bits: 0
        {"-help", nullptr, 0},
        {"-helpme", nullptr, 0},
        {"-HELP", nullptr, 0},
        {"-?", nullptr, 0},
        {"-nologo", nullptr, 0},
        {"-nologos", nullptr, 0},
        {"-ax", "Ack", 1}, // characters after a recognised form are ignored
    };
    for (const Case &c : cases) {
        SetUp();
        // Starting values that no row expects, so a result of 8 or 99 must have been written by
        // the parse. They are set before the copy is taken, or the rows without a field would
        // differ from it.
        Options.TabStep = 3;
        Options.SearchDirMax = 55;
        OptionsRecord before = Options;
        EXPECT_EQ(Parse({c.Arg}), 0) << c.Arg;
        EXPECT_EQ(InvalidParamCount, 0) << c.Arg;
        EXPECT_EQ(Messages, "") << c.Arg;
        if (c.Field) {
            EXPECT_EQ(FieldOf(c.Field), c.Value) << c.Arg;
        } else {
            EXPECT_TRUE(SameOptions(before, Options)) << c.Arg;
        }
        // The -s forms do two things: they set SearchDirMax and also leave a level entry in the
        // list, which must carry the same number.
        bool level = c.Arg[1] == 's';
        EXPECT_EQ(FileSpecCount, level ? 1 : 0) << c.Arg;
        if (level) {
            EXPECT_EQ(Entry(0), "s" + std::to_string(c.Value)) << c.Arg;
        }
    }
}

// The list replaces the old set instead of adding to it, which is why each row starts with a rule
// that the accepted lists do not name. Empty items between commas are skipped, and one unknown
// name rejects the whole list, even if valid names came before it.
TEST_F(ParseTest, LayoutTakesAListOfRuleNames)
{
    struct Case {
        const char *Arg;
        int16_t Result;
        uint32_t Layout; // what the record holds afterwards (it starts with labels-left)
    } cases[] = {
        {"-l:else-if-flat", 0, LayoutElseIfFlat},
        {"-L:ELSE-IF-FLAT,Keep-Align", 0, LayoutElseIfFlat | LayoutKeepAlign},
        {"-l:all", 0, LayoutAll},
        {"-l:none", 0, 0},
        {"-l:all,none,pp-body", 0, LayoutPpBody}, // read from left to right
        {"-l:", 0, 0},
        {"-l:pp-body,,case-brace,", 0, LayoutPpBody | LayoutCaseBrace},
        {"-l:else-if", -1, LayoutLabelsLeft}, // no prefixes: the record stays
        {"-l:pp-body,bogus", -1, LayoutLabelsLeft},
        {"-l", -1, LayoutLabelsLeft},
        {"-lx", -1, LayoutLabelsLeft},
    };
    for (const Case &c : cases) {
        SetUp();
        Options.Layout = LayoutLabelsLeft;
        EXPECT_EQ(Parse({c.Arg}), c.Result) << c.Arg;
        EXPECT_EQ(Options.Layout, c.Layout) << c.Arg;
        EXPECT_EQ(Messages.empty(), c.Result == 0) << c.Arg;
    }
    // Every rule's name is its own bit, and the text of a set reads back.
    uint32_t seen = 0;
    for (int i = 0; i < LayoutNameCount; i++) {
        uint32_t bits = 0;
        EXPECT_EQ(ParseLayout(LayoutNames[i].Name, &bits), 0);
        EXPECT_EQ(bits, LayoutNames[i].Bit);
        // No bit may have been seen under an earlier name; together with the comparison against
        // LayoutAll after the loop, this shows that the names cover the full set without overlap.
        EXPECT_EQ(seen & bits, 0) << LayoutNames[i].Name;
        seen |= bits;
    }
    EXPECT_EQ(seen, LayoutAll);
    char text[256];
    ASSERT_GT(LayoutText(LayoutAll, text, sizeof text), 0);
    uint32_t back = 0;
    EXPECT_EQ(ParseLayout(text, &back), 0);
    EXPECT_EQ(back, LayoutAll);
    // The result is the text's length without its terminator: 12 for else-if-flat, 1 for the comma
    // and 7 for pp-body make 20. A buffer too small for the text gives -1, as the 8-byte call
    // below shows.
    EXPECT_EQ(LayoutText(LayoutPpBody | LayoutElseIfFlat, text, sizeof text), 20);
    EXPECT_STREQ(text, "else-if-flat,pp-body");
    EXPECT_EQ(LayoutText(LayoutAll, text, 8), -1);
}

// The limit of three does not count the dot, which the parser puts in front itself. Four letters
// are rejected and leave .bak in place, whereas an empty extension is accepted and leaves just the
// dot.
TEST_F(ParseTest, BackupExtensionIsLowerCasedAndAtMostThree)
{
    struct Case {
        const char *Arg;
        int16_t Result;
        const char *Ext;
    } cases[] = {
        {"-b:orig", -1, ".bak"}, {"-b:", 0, "."}, {"-b:TXT", 0, ".txt"},
        {"-b:o", 0, ".o"},       {"-b", -1, ".bak"}, {"-bx", -1, ".bak"},
    };
    for (const Case &c : cases) {
        SetUp();
        EXPECT_EQ(Parse({c.Arg}), c.Result) << c.Arg;
        EXPECT_STREQ(Options.BackupExt, c.Ext) << c.Arg;
    }
}

// A level is judged after the cut to 16 bits: 70000 becomes 4464, which is above 99 and rejected,
// while 65536 passes in the accepted table as 0. Shortened words such as -he and forms without
// their colon, such as -i5, are rejected too.
TEST_F(ParseTest, RejectedFormsAreReportedLowerCasedOnceEach)
{
    const char *rejected[] = {"-b",   "-bx", "-B:TooLong", "-c",   "-ci5", "-cx", "-i",
                              "-i5",  "-t",  "-tx",        "-he",  "-no",  "-h",  "-x",
                              "-s:100", "-s:-1", "-S:70000", "-1",  "-\xc3\xa9"};
    for (const char *arg : rejected) {
        SetUp();
        OptionsRecord before = Options;
        std::string lowered;
        // Only A to Z are shifted, by the ASCII distance of 32, so the two bytes of the accented
        // letter are expected back unchanged.
        for (const char *p = arg; *p; p++)
            lowered += (*p >= 'A' && *p <= 'Z') ? static_cast<char>(*p + 32) : *p;
        EXPECT_EQ(Parse({arg}), -1) << arg;
        EXPECT_EQ(InvalidParamCount, 1) << arg;
        EXPECT_EQ(Messages, "invalid parameter: " + lowered + "\n") << arg;
        EXPECT_TRUE(SameOptions(before, Options)) << arg;
        EXPECT_EQ(FileSpecCount, 0) << arg;
    }
}

// A bad argument does not stop the parse: -tn after two rejected ones still takes effect. Bad
// filenames count in InvalidParamCount along with bad options, hence 3.
TEST_F(ParseTest, OptionsAroundARejectedOneStillApply)
{
    EXPECT_EQ(Parse({"-i:2", "*.c", "-x", "src/", "-tn", "-he"}), -1);
    EXPECT_EQ(InvalidParamCount, 3);
    EXPECT_EQ(Messages, "invalid parameter: -x\ninvalid filename: src/\ninvalid parameter: -he\n");
    EXPECT_EQ(Options.IndentStep, 2);
    EXPECT_EQ(Options.UseTabs, 0);
    // The accepted specification is in the list; the driver releases it.
    ASSERT_EQ(FileSpecCount, 1);
    EXPECT_EQ(Entry(0), "i8:*.c");
}

TEST_F(ParseTest, SpecificationsAreStoredAsTypedInArgumentOrder)
{
    EXPECT_EQ(Parse({"Src/*.C", "-s:2", "-", "--odd", "/abs/x.cpp", "-S", "a.b.c"}), 0);
    EXPECT_EQ(Messages, "");
    std::vector<std::string> entries;
    for (int32_t i = 0; i < FileSpecCount; i++)
        entries.push_back(Entry(i));
    const int both = SpecHasDirectory | SpecHasName;
    EXPECT_EQ(entries, (std::vector<std::string>{
                           "i" + std::to_string(both) + ":Src/*.C", "s2", "i0:-", "i8:--odd",
                           "i" + std::to_string(both) + ":/abs/x.cpp", "s99", "i8:a.b.c"}));
    EXPECT_EQ(Options.SearchDirMax, 99); // the last level option
    EXPECT_EQ(Store[1], "Src/*.C");    // specifications are not lower-cased
    EXPECT_EQ(Store[6], "-s");         // options are
}

// What follows the last slash must not be empty or begin with a dot; dots further on are fine, as
// a.b.c shows in the test above.
TEST_F(ParseTest, InvalidSpecificationsReportA10)
{
    const char *invalid[] = {"", "src/", ".c", "dir/.hidden"};
    for (const char *arg : invalid) {
        SetUp();
        EXPECT_EQ(Parse({arg}), -1) << arg;
        EXPECT_EQ(Messages, std::string("invalid filename: ") + arg + "\n");
        EXPECT_EQ(FileSpecCount, 0);
    }
}

TEST_F(ParseTest, ListGrowsPastItsFirstBlock)
{
    Args many;
    for (int i = 0; i < 40; i++)
        many.push_back("f" + std::to_string(i) + ".c");
    EXPECT_EQ(Parse(many), 0);
    ASSERT_EQ(FileSpecCount, 40);
    EXPECT_EQ(Entry(39), "i8:f39.c");
    // BlockCapacity is in bytes, so it is divided by the pointer size to get slots. The strict
    // comparison asks for at least one slot beyond the 40 in use.
    EXPECT_GT(BlockCapacity(FileSpecList) / sizeof(void *), 40u);
    // Only options: nothing to search, nothing reported.
    ClearFileSpecList();
    EXPECT_EQ(Parse({"-a", "-i:2"}), 0);
    EXPECT_EQ(FileSpecCount, 0);
    EXPECT_EQ(Messages, "");
}

} // namespace
