// Icons: images registered by resource number, the two programs' own
// images as constant tables, the icon each program file shows in menus, and
// an image written out as a PNG file for the desktop's menu entries.
#include "win/layer.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

// TEVRA's icon: a page of code whose lines stand indented by their nesting,
// braces in red, keywords in blue, a green arrow where a line was moved in.
static const char *const TevraRows[] = {
    "                                ",
    "    kkkkkkkkkkkkkkkkkk          ",
    "    kwwwwwwwwwwwwwwwwkk         ",
    "    kwwwwwwwwwwwwwwwwkgk        ",
    "    kwwwwwwwwwwwwwwwwkggk       ",
    "    kwwbbbwddddddwwwwkgggk      ",
    "    kwwbbbwddddddwwwwkggggk     ",
    "    kwwwwwwwwwwwwwwwwkkkkkkk    ",
    "    kwwrwwwwwwwwwwwwwwwwwwwk    ",
    "    kwwrwwwwwwwwwwwwwwwwwwwk    ",
    "    kwwwwwwwwwwwwwwwwwwwwwwk    ",
    "    kwwwwwwdddddddddwwwwwwwk    ",
    "    kwwwwwwdddddddddwwwwwwwk    ",
    "    kwwwwwwwwwwwwwwwwwwwwwwk    ",
    "    kwwwwwwbbwddddddwwwwwwwk    ",
    "    kwwwwwwbbwddddddwwwwwwwk    ",
    "    kwwwwwwaawwwwwwwwwwwwwwk    ",
    "    kwwaaaaaaawddddddddddwwk    ",
    "    kwwaaaaaaawddddddddddwwk    ",
    "    kwwwwwwaawwwwwwwwwwwwwwk    ",
    "    kwwwwwwwwwwdddddddwwwwwk    ",
    "    kwwwwwwwwwwdddddddwwwwwk    ",
    "    kwwwwwwwwwwwwwwwwwwwwwwk    ",
    "    kwwwwwwbbbbwwwwwwwwwwwwk    ",
    "    kwwwwwwbbbbwwwwwwwwwwwwk    ",
    "    kwwwwwwwwwwwwwwwwwwwwwwk    ",
    "    kwwrwwwwwwwwwwwwwwwwwwwk    ",
    "    kwwrwwwwwwwwwwwwwwwwwwwk    ",
    "    kwwwwwwwwwwwwwwwwwwwwwwk    ",
    "    kwwwwwwwwwwwwwwwwwwwwwwk    ",
    "    kkkkkkkkkkkkkkkkkkkkkkkk    ",
    "                                ",
};
// Each key is one character of the rows above, its colour 0xRRGGBB. The space has no entry, which
// is what makes the margin around the page transparent.
static const IconColor TevraColors[] = {
    {'k', 0x000000}, {'w', 0xFFFFFF}, {'g', 0xC0C0C0}, {'b', 0x0000C0},
    {'d', 0x404040}, {'r', 0xC00000}, {'a', 0x008000},
};
// Width and height must agree with the rows: every string exactly 32 characters long, and no fewer
// than 32 strings, since the height alone tells readers where the table ends.
const IconImage TevraIcon = {32, 32, TevraRows, TevraColors,
                             sizeof TevraColors / sizeof TevraColors[0]};

// Setup's icon: a cardboard box with a green arrow going into it.
static const char *const SetupRows[] = {
    "                                ",
    "            GGGGGGGG            ",
    "            GeeeeeeG            ",
    "            GeeeeeeG            ",
    "            GeeeeeeG            ",
    "            GeeeeeeG            ",
    "            GeeeeeeG            ",
    "            GeeeeeeG            ",
    "        GGGGGeeeeeeGGGGG        ",
    "         GeeeeeeeeeeeeG         ",
    "          GeeeeeeeeeeG          ",
    "           GeeeeeeeeG           ",
    "            GeeeeeeG            ",
    "        kkkkkGeeeeGkkkkkkkkk    ",
    "       kdddddkGeeGkdddddddkOk   ",
    "      kdddddddkGGkdddddddkOOk   ",
    "     kddddddddddddddddddkOOOk   ",
    "    kkkkkkkkkkkkkkkkkkkkkOOOOk  ",
    "    kooooooooyyyyoooooooOOOOOk  ",
    "    kooooooooyyyyoooooooOOOOOk  ",
    "    kooooooooyyyyoooooooOOOOOk  ",
    "    kooooooooyyyyoooooooOOOOOk  ",
    "    kooooooooyyyyoooooooOOOOOk  ",
    "    kooooooooyyyyoooooooOOOOOk  ",
    "    kooooooooyyyyoooooooOOOOOk  ",
    "    kooooooooyyyyoooooooOOOOk   ",
    "    kooooooooyyyyoooooooOOOk    ",
    "    kooooooooyyyyoooooooOOk     ",
    "    kooooooooyyyyoooooooOk      ",
    "    kooooooooyyyyooooooookk     ",
    "    kkkkkkkkkkkkkkkkkkkkkk      ",
    "                                ",
};
// Keys are case-sensitive: 'o' (0xC08040) and 'O' (0x8C5A2C) are separate colours.
static const IconColor SetupColors[] = {
    {'k', 0x000000}, {'G', 0x006000}, {'e', 0x20C020}, {'d', 0xE0B070},
    {'o', 0xC08040}, {'O', 0x8C5A2C}, {'y', 0xE8D8A0},
};
const IconImage SetupIcon = {32, 32, SetupRows, SetupColors,
                             sizeof SetupColors / sizeof SetupColors[0]};

// The image is borrowed, not copied, so it must outlive its registration.
struct NumberedIcon {
    int number;
    const IconImage *image;
};
struct ProgramIcon {
    std::string program; // a program file's base name
    int number;
};

// Shared by all the lookups below; they find nothing until ResetIcons or a Register call has
// filled it.
static struct {
    std::vector<NumberedIcon> icons;
    std::vector<ProgramIcon> programs;
} Icons;

// What passes here can be read by IconPixel and IconPng without further checks. The null tests
// come before the rows are touched; a palette may be null only when it has no entries.
static bool ImageValid(const IconImage *image)
{
    if (!image || image->width < 1 || image->width > IconSizeMax || image->height < 1 ||
        image->height > IconSizeMax || !image->rows || (image->colorCount > 0 && !image->colors))
        return false;
    // The exact length matters: a shorter row would let IconPixel read past its end for x below
    // the width.
    for (int y = 0; y < image->height; ++y)
        if (!image->rows[y] || std::strlen(image->rows[y]) != static_cast<size_t>(image->width))
            return false;
    return true;
}

// Returns 0, or -1 for a number outside 1 to 0xFFFF or an image ImageValid refuses; a refused call
// leaves an earlier registration as it was.
int RegisterIcon(int number, const IconImage *image)
{
    if (number <= 0 || number > 0xFFFF || !ImageValid(image))
        return -1;
    // A number already known gets the new image in place, so each number has one entry.
    for (NumberedIcon &i : Icons.icons)
        if (i.number == number) {
            i.image = image;
            return 0;
        }
    Icons.icons.push_back(NumberedIcon{number, image});
    return 0;
}

// Null for an unregistered number, and so for 0, which RegisterIcon refuses.
const IconImage *FindIcon(HICON icon)
{
    for (const NumberedIcon &i : Icons.icons)
        if (i.number == icon)
            return i.image;
    return nullptr;
}

// A name with a slash is refused because ProgramIconImage compares only what follows the last
// slash. The icon number is not checked here; it is looked up when the image is asked for.
int RegisterProgramIcon(const char *program, int number)
{
    if (!program || !*program || std::strchr(program, '/'))
        return -1;
    for (ProgramIcon &p : Icons.programs)
        if (p.program == program) {
            p.number = number;
            return 0;
        }
    Icons.programs.push_back(ProgramIcon{program, number});
    return 0;
}

const IconImage *ProgramIconImage(const char *path)
{
    if (!path)
        return nullptr;
    // "/usr/bin/tvw" gives "tvw", and a path without a slash is taken whole. A path ending in a
    // slash gives an empty name, which matches no entry.
    const char *slash = std::strrchr(path, '/');
    const char *name = slash ? slash + 1 : path;
    for (const ProgramIcon &p : Icons.programs)
        if (p.program == name)
            return FindIcon(static_cast<HICON>(p.number));
    return nullptr;
}

void ResetIcons(void)
{
    Icons.icons.clear();
    Icons.programs.clear();
    RegisterIcon(TevraIconNumber, &TevraIcon);
    RegisterIcon(SetupIconNumber, &SetupIcon);
    RegisterProgramIcon("tvw", TevraIconNumber);
    RegisterProgramIcon("setup", SetupIconNumber);
}

// Does no bounds checks: the image must be one ImageValid accepts, with x and y inside it.
uint32_t IconPixel(const IconImage *image, int x, int y)
{
    char key = image->rows[y][x];
    // The first entry with the key wins, and alpha is set to full: 'r' in TEVRA's palette,
    // 0xC00000, comes back as 0xFFC00000.
    for (int i = 0; i < image->colorCount; ++i)
        if (image->colors[i].key == key)
            return 0xFF000000u | (image->colors[i].rgb & 0xFFFFFFu);
    return 0; // blank, or a key the palette lacks: transparent
}

// ---------------------------------------------------------------------------
// PNG: 8-bit RGBA, the image data in stored (uncompressed) deflate blocks,
// which every reader takes and which needs no compressor.
// ---------------------------------------------------------------------------

static uint32_t Crc32(const std::string &s)
{
    uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char c : s) {
        crc ^= c;
        // The subtraction turns the low bit into a mask, all ones or zero, so the polynomial is
        // applied only when a 1 is shifted out.
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// Most significant byte first, as PNG wants its numbers: 32 becomes 00 00 00 20.
static void Put32(std::string *out, uint32_t v)
{
    for (int s = 24; s >= 0; s -= 8)
        *out += static_cast<char>((v >> s) & 0xFF);
}

// The length counts the data alone, while the checksum covers the type and the data. The type must
// be four characters.
static void Chunk(std::string *out, const char *type, const std::string &data)
{
    Put32(out, static_cast<uint32_t>(data.size()));
    std::string body = std::string(type, 4) + data;
    *out += body;
    Put32(out, Crc32(body));
}

// For a 32 by 32 image raw holds 32 * (1 + 32 * 4) = 4128 bytes.
std::string IconPng(const IconImage *image)
{
    std::string raw; // per row: filter byte 0, then the pixels
    for (int y = 0; y < image->height; ++y) {
        raw += '\0';
        for (int x = 0; x < image->width; ++x) {
            uint32_t p = IconPixel(image, x, y);
            // IconPixel packs alpha on top, but PNG wants red, green, blue, alpha, so alpha goes
            // last.
            raw += static_cast<char>((p >> 16) & 0xFF);
            raw += static_cast<char>((p >> 8) & 0xFF);
            raw += static_cast<char>(p & 0xFF);
            raw += static_cast<char>((p >> 24) & 0xFF);
        }
    }
    std::string z = "\x78\x01"; // deflate, no preset dictionary
    // A stored block's length has 16 bits, hence steps of at most 65535. The test for the last
    // block stops the loop even when the size is an exact multiple.
    for (size_t at = 0;; at += 65535) {
        size_t n = std::min<size_t>(65535, raw.size() - at);
        bool last = at + n >= raw.size();
        z += static_cast<char>(last ? 1 : 0);
        // Length, then its complement, low byte first, unlike Put32: 4128 is 0x1020, written 20 10
        // DF EF.
        z += static_cast<char>(n & 0xFF);
        z += static_cast<char>(n >> 8);
        z += static_cast<char>(~n & 0xFF);
        z += static_cast<char>((~n >> 8) & 0xFF);
        z.append(raw, at, n);
        if (last)
            break;
    }
    // Adler-32, which ends the zlib stream, is taken over the raw bytes, not over the block
    // headers. Both sums stay below 65521, so each fits its half of the 32-bit value.
    uint32_t a = 1, b = 0;
    for (unsigned char c : raw) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    Put32(&z, b << 16 | a);
    std::string ihdr;
    Put32(&ihdr, static_cast<uint32_t>(image->width));
    Put32(&ihdr, static_cast<uint32_t>(image->height));
    // The explicit length keeps the three zero bytes, where a plain C string would end at the
    // first.
    ihdr += std::string("\x08\x06\x00\x00\x00", 5); // 8 bits, RGBA, deflate, adaptive, no interlace
    std::string png = "\x89PNG\r\n\x1a\n";
    // IHDR must come first and IEND last; IEND has no data but still gets its length and checksum.
    Chunk(&png, "IHDR", ihdr);
    Chunk(&png, "IDAT", z);
    Chunk(&png, "IEND", "");
    return png;
}
