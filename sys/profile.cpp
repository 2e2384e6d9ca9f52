// INI files with profile semantics for the settings file and the user profile;
// a write keeps every other line and replaces the file through a rename.
#include "sys/sys.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <strings.h>
#include <string>
#include <unistd.h>
#include <vector>

typedef std::vector<std::string> Lines;

// Reads file into lines without their '\n' (a CR before it stays in the
// line). Returns 0 (a missing file gives no lines), or -1 when the file
// exists but cannot be read.
static int ReadLines(const char *file, Lines *lines)
{
    lines->clear();
    FILE *f = std::fopen(file, "rb");
    if (!f)
        return errno == ENOENT || errno == ENOTDIR ? 0 : -1;
    std::string cur;
    bool any = false;
    int c;
    while ((c = std::getc(f)) != EOF) {
        any = true;
        if (c == '\n') {
            lines->push_back(cur);
            cur.clear();
            any = false;
        } else {
            cur += static_cast<char>(c);
        }
    }
    if (any)
        lines->push_back(cur);
    bool failed = std::ferror(f) != 0;
    std::fclose(f);
    return failed ? -1 : 0;
}

static std::string Trim(const std::string &s)
{
    size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r'))
        b++;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r'))
        e--;
    return s.substr(b, e - b);
}

// True when line is a section header; *name receives the section's name.
static bool SectionOf(const std::string &line, std::string *name)
{
    std::string t = Trim(line);
    if (t.empty() || t[0] != '[')
        return false;
    size_t close = t.find(']');
    *name = Trim(t.substr(1, close == std::string::npos ? std::string::npos : close - 1));
    return true;
}

// True when line is a key=value line; *key receives the key and *eq the
// position of the '='.
static bool KeyOf(const std::string &line, std::string *key, size_t *eq)
{
    std::string t = Trim(line);
    if (t.empty() || t[0] == ';' || t[0] == '[')
        return false;
    size_t e = line.find('=');
    if (e == std::string::npos)
        return false;
    *key = Trim(line.substr(0, e));
    *eq = e;
    return !key->empty();
}

struct KeyPlace {
    long Section; // line of the section header, -1 when the section is absent
    long Key;     // line of the key, -1 when absent
    long Insert;  // where a new key of the section goes
};

static KeyPlace FindKey(const Lines &lines, const char *section, const char *key)
{
    KeyPlace at = {-1, -1, -1};
    std::string name;
    size_t eq;
    for (size_t i = 0; i < lines.size(); i++) {
        bool header = SectionOf(lines[i], &name);
        if (at.Section < 0) {
            if (header && strcasecmp(name.c_str(), section) == 0) {
                at.Section = static_cast<long>(i);
                at.Insert = at.Section + 1;
            }
            continue;
        }
        if (header)
            break; // the first section of that name is the one that counts
        if (!Trim(lines[i]).empty())
            at.Insert = static_cast<long>(i) + 1;
        if (KeyOf(lines[i], &name, &eq) && strcasecmp(name.c_str(), key) == 0) {
            at.Key = static_cast<long>(i);
            break;
        }
    }
    return at;
}

// The value of key, or false when the file, section or key is absent.
static bool LookUp(const char *file, const char *section, const char *key, std::string *value)
{
    Lines lines;
    if (ReadLines(file, &lines) < 0)
        return false;
    KeyPlace at = FindKey(lines, section, key);
    if (at.Key < 0)
        return false;
    const std::string &line = lines[at.Key];
    *value = Trim(line.substr(line.find('=') + 1));
    return true;
}

int ProfileGetString(const char *file, const char *section, const char *key,
                     const char *def, char *out, size_t outSize)
{
    std::string value;
    if (!LookUp(file, section, key, &value))
        value = def ? def : "";
    if (outSize == 0)
        return 0;
    size_t n = value.size() < outSize - 1 ? value.size() : outSize - 1;
    std::memcpy(out, value.data(), n);
    out[n] = '\0';
    return static_cast<int>(n);
}

// atoi's reading: blanks and tabs, one sign, digits; the value wraps rather
// than overflowing.
static int ReadInt(const char *s)
{
    while (*s == ' ' || *s == '\t')
        s++;
    bool negative = *s == '-';
    if (*s == '-' || *s == '+')
        s++;
    unsigned int v = 0;
    while (*s >= '0' && *s <= '9')
        v = v * 10u + static_cast<unsigned int>(*s++ - '0');
    return static_cast<int>(negative ? 0u - v : v);
}

int ProfileGetInt(const char *file, const char *section, const char *key, int def)
{
    std::string value;
    if (!LookUp(file, section, key, &value))
        return def;
    return ReadInt(value.c_str());
}

// Writes lines to a temporary file beside target and renames it over the
// target. Returns 0, or -1 with the target unchanged.
static int WriteLinesAtomically(const char *target, const Lines &lines)
{
    std::string text;
    for (const std::string &line : lines) {
        text += line;
        text += '\n';
    }
    return ReplaceFileText(target, text.data(), text.size());
}

int ProfileWriteString(const char *file, const char *section, const char *key,
                       const char *value)
{
    // Write through a link to the file it names, so the link survives.
    char resolved[PATH_MAX];
    struct stat st;
    if (lstat(file, &st) == 0 && S_ISLNK(st.st_mode) && realpath(file, resolved))
        file = resolved;

    Lines lines;
    if (ReadLines(file, &lines) < 0)
        return -1;
    // New lines end as the file's first line does (lines keep their CR).
    std::string cr = !lines.empty() && !lines[0].empty() && lines[0].back() == '\r' ? "\r" : "";

    // A line break in the value would end the line and start another.
    std::string v = value ? value : "";
    for (char &c : v)
        if (c == '\n' || c == '\r')
            c = ' ';

    KeyPlace at = FindKey(lines, section, key);
    if (at.Key >= 0) {
        std::string &line = lines[at.Key];
        bool hadCr = !line.empty() && line.back() == '\r';
        // The value it holds already: the file is left as it is, so that a
        // run saves nothing it need not (an editor's filter, processes side
        // by side).
        std::string old = line.substr(line.find('=') + 1);
        if (hadCr)
            old.pop_back();
        if (old == v)
            return 0;
        line = line.substr(0, line.find('=') + 1) + v + (hadCr ? "\r" : "");
    } else if (at.Section >= 0) {
        lines.insert(lines.begin() + at.Insert, std::string(key) + "=" + v + cr);
    } else {
        if (!lines.empty() && !Trim(lines.back()).empty())
            lines.push_back(cr);
        lines.push_back("[" + std::string(section) + "]" + cr);
        lines.push_back(std::string(key) + "=" + v + cr);
    }
    return WriteLinesAtomically(file, lines);
}
