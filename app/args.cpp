// The command line as the program sees it: what is an option, the usage
// text, and the arguments joined back into one line for the file field.
#include "app/app.h"

#include <cstring>
#include <string>
#include <unistd.h>

// Sorts single arguments into options and file names, prints the usage, and turns an argument
// vector back into one line. The option tests keep no state, so main can apply them before the
// batch parses anything. WriteUsage sends its output through WriteText and needs ModulePath set
// first, since the settings file is looked up from there. JoinArguments produces the line that
// main keeps in FileName.
const char UsageText[] =
    "usage: tvw [options] filespec ...\n"
    "Re-indents C and C++ source files in place.\n"
    "\n"
    "filespec    a file name; * and ? match within the search (quote them: '*.c');\n"
    "            - formats standard input onto standard output\n"
    "\n"
    "options:\n"
    "  -a        ask before each file is replaced\n"
    "  -b:ext    backup extension, at most 3 characters (default bak)\n"
    "  -bn       keep no backup file\n"
    "  -cn       comments do not follow the code's indentation\n"
    "  -ci:N     extra columns for comment continuation lines\n"
    "  -i:N      columns per nesting level\n"
    "  -s        search subdirectories, 99 levels deep\n"
    "  -s:N      search N levels of subdirectories (0 to 99)\n"
    "  -t:N      tab stops every N columns (1 to 8; 0: no tabs)\n"
    "  -tn       indent with blanks only\n"
    "  -j, -j:N  update the files on every processor, or on N threads\n"
    "  -l:NAME,...  layout rules beyond the plain nesting (all, none, else-if-flat,\n"
    "            labels-left, pp-body, paren-break, continuation, define-body,\n"
    "            comment-text, loop-macros, case-brace, double-brace, init-align,\n"
    "            keep-align, macro-calls, extern-c, own-step, brace-chain,\n"
    "            paren-close, body-comments, assign-align, cond-colon,\n"
    "            splice-align, paren-fit); a comment 'tevra off' keeps lines as\n"
    "            they are up to one saying 'tevra on'\n"
    "  -nologo   accepted, no effect\n"
    "  -help, -? show this text and go on\n"
    "  --help    show this text and end\n"
    "  --version show the version and end\n"
    "  --check   change nothing; name the files that would change (status 4 if any)\n"
    "  --diff    as --check, and print a unified diff of each\n"
    "  --skip-unchanged  leave files alone whose text would not change\n"
    "\n"
    "exit status: 0 every file updated, 1 no file found or nothing to search,\n"
    "2 arguments rejected, 3 out of memory, 4 a file not updated or errors found\n"
    "\n"
    "Settings are read from tevra.ini beside the program when one is there, else\n"
    "from $XDG_CONFIG_HOME/tevra/tevra.ini (~/.config/tevra/tevra.ini).\n";

void WriteUsage(int fd)
{
    // The lookup depends on the files at hand, so the usage names the file
    // this very run reads and writes.
    char path[SysPathMax];
    std::string line = "Settings: ";
    if (SettingsFilePath(path) < 0) {
        line += "none (the program's path is too long)\n";
    } else {
        line += path;
        line += PathExists(path) == 0 ? " (not made yet: defaults apply)\n" : "\n";
    }
    WriteText(fd, UsageText);
    WriteText(fd, line.c_str());
}

void WriteText(int fd, const char *text)
{
    size_t length = std::strlen(text);
    while (length > 0) {
        // A write may take only part of the text: if 1000 of 3000 bytes go out, the next pass
        // sends the other 2000. Zero or an error ends the loop, so it cannot spin.
        ssize_t n = write(fd, text, length);
        if (n <= 0)
            return;
        text += n;
        length -= static_cast<size_t>(n);
    }
}

bool IsOptionArgument(const char *arg)
{
    // The run modes beyond the design keep their GNU spelling; any other
    // argument beginning with "--" names a file.
    static const char *const RunModes[] = {"--check", "--diff", "--skip-unchanged"};
    for (const char *mode : RunModes)
        if (std::strcmp(arg, mode) == 0)
            return true;
    // An empty argument fails the first test and a lone "-" the last, so both count as files.
    return arg[0] == '-' && arg[1] != '-' && arg[1] != '\0';
}

bool AsksForUsage(const char *arg)
{
    if (!IsOptionArgument(arg))
        return false;
    if (arg[1] == '?')
        return true;
    static const char help[] = "help";
    // Setting bit 0x20 folds 'H' (0x48) to 'h' (0x68). The NUL of a short argument becomes 0x20
    // and matches no letter, so "-he" is not read past its end.
    for (int i = 0; help[i]; i++)
        if ((arg[1 + i] | 0x20) != help[i])
            return false;
    return true;
}

int JoinArguments(int count, char **args, char *out, size_t outSize)
{
    std::string line;
    for (int i = 0; i < count; i++) {
        const char *a = args[i];
        if (i > 0)
            line += ' ';
        // An empty argument would vanish between two blanks; quoted, it remains as "".
        bool quote = a[0] == '\0';
        // Without the cast, bytes from 0x80 up, as in UTF-8 names, would be negative where char is
        // signed and count as blanks.
        for (const char *p = a; *p; p++)
            if (static_cast<unsigned char>(*p) <= 32 || *p == '"' || *p == '`')
                quote = true;
        if (!quote) {
            line += a;
            continue;
        }
        line += '"';
        // A quote inside is doubled: a"b becomes "a""b". A backquote only forces the quoting and
        // is copied once.
        for (const char *p = a; *p; p++) {
            line += *p;
            if (*p == '"')
                line += '"';
        }
        line += '"';
    }
    // With outSize 0 the subtraction below would wrap to a huge size.
    if (outSize == 0)
        return -1;
    // One byte is kept for the NUL: with outSize 8, seven bytes fit, while a line of ten is cut to
    // seven and gives -1.
    size_t n = line.size() < outSize - 1 ? line.size() : outSize - 1;
    std::memcpy(out, line.data(), n);
    out[n] = '\0';
    return n == line.size() ? 0 : -1;
}
