// libFuzzer target over the engine: formats arbitrary bytes under arbitrary
// settings and layout rules, and traps unless the output differs from the
// input in leading blanks and tabs only and is its own formatted text.
//
// Input layout: an input that begins with 'L' takes the next two bytes as
// the first twelve layout rules (six bits each, counted from '0': "L00" is
// none, "Loo" those twelve), one that begins with 'M' the next three for
// the first eighteen ("Mooo" those eighteen, "M00@" paren-close alone), one
// that begins with 'N' the next four for all of them ("N0001" assign-align
// alone, "NP004" define-body and splice-align, "Noooo" every rule); then the first HeaderSize bytes choose the settings (each byte is
// read relative to '0', so a seed can spell them as digits), the rest is the
// source. Shorter inputs keep the initial settings and are all source.
// Formatting the output again must give the output.
#include "engine/engine.h"
#include "sys/sys.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

enum { HeaderSize = 6 };

// Header byte i, counted from '0' and wrapped into [0, range).
static int16_t Pick(const uint8_t *h, int i, int range)
{
    return static_cast<int16_t>(static_cast<uint8_t>(h[i] - '0') % range);
}

// "300833" spells the initial settings: step 4, braces 0, case labels 0,
// tab stops 8, flags 3 (tabs and comment indentation on), continuation 3.
static void ChooseOptions(const uint8_t *h)
{
    Options.IndentStep = static_cast<int16_t>(1 + Pick(h, 0, 9));
    Options.IndentBlockDelim = Pick(h, 1, 10);
    Options.IndentCase = Pick(h, 2, 10);
    Options.TabStep = Pick(h, 3, 9);
    int flags = Pick(h, 4, 4);
    Options.UseTabs = (flags & 1) != 0;
    Options.CommentIndent = (flags & 2) != 0;
    Options.CommentContIndent = Pick(h, 5, 10);
}

static bool StartsWithBom(const uint8_t *p, size_t n)
{
    return n >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF;
}

// The text with the blanks and tabs that open each line (split at '\n') taken
// out, and with its first three bytes when bom is set: what the engine must
// leave untouched. Only the input decides whether there is a byte order mark:
// " \xEF\xBB\xBF" is no mark, but once its blank is gone the output starts
// with those bytes.
static std::string Skeleton(const uint8_t *p, size_t n, bool bom)
{
    std::string out;
    out.reserve(n);
    size_t i = bom ? 3 : 0;
    bool lineStart = true;
    for (; i < n; i++) {
        uint8_t c = p[i];
        if (lineStart && (c == ' ' || c == '\t'))
            continue;
        lineStart = c == '\n';
        out.push_back(static_cast<char>(c));
    }
    return out;
}

// Formats n bytes at p in one piece with the options as they stand.
static std::string FormatOnce(const uint8_t *p, size_t n)
{
    std::string result;
    TextStream in, out;
    StreamOpenMemoryRead(&in, p, n);
    StreamOpenMemoryWrite(&out, &result);
    FormatSource(&in, &out);
    StreamClose(&out);
    StreamClose(&in);
    return result;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Options = InitialOptions;
    // 'L', 'M' and 'N' spell the layout rules in two, three or four digits
    const size_t digits = size > 0 ? (data[0] == 'L' ? 2 : data[0] == 'M' ? 3 : data[0] == 'N' ? 4 : 0) : 0;
    if (digits && size >= 1 + digits) {
        uint32_t bits = 0;
        for (size_t i = 0; i < digits; i++)
            bits |= static_cast<uint32_t>(static_cast<uint8_t>(data[1 + i] - '0') & 63) << (6 * i);
        Options.Layout = bits & LayoutAll;
        data += 1 + digits;
        size -= 1 + digits;
    }
    if (size >= HeaderSize) {
        ChooseOptions(data);
        data += HeaderSize;
        size -= HeaderSize;
    }
    // Findings are only counted; keep the count from creeping towards overflow
    // over millions of runs.
    EngineReport = nullptr;
    ErrorCount = 0;

    // A copy of exactly the source bytes, so a read past the end is caught.
    uint8_t *source = new uint8_t[size ? size : 1];
    if (size)
        std::memcpy(source, data, size);

    // The engine copies ordinary stretches straight from its input buffer;
    // taking every byte singly from one whole buffer must give the same
    // output and findings, wherever the pieces of the fast run end.
    size_t piece = size % 2 ? 1 + size % 61 : StreamBufferSize;
    std::string sink, single;
    bool writeFailed = false;
    int closeOut = 0;
    int32_t errors[2];
    // The fast pass's runs scan by the widest blocks the processor has, by
    // SSSE3's, or byte by byte, as the input's size picks.
    const int scans[] = {EngineScanWidest, EngineScanSsse3, EngineScanBytes};
    for (int pass = 0; pass < 2; pass++) {
        EngineByteAtATime = pass == 1;
        EngineScanLimit = scans[size / 2 % 3];
        ErrorCount = 0;
        TextStream in, out;
        StreamOpenMemoryReadPieces(&in, source, size, pass == 0 ? piece : StreamBufferSize);
        StreamOpenMemoryWrite(&out, pass == 0 ? &sink : &single);
        writeFailed |= FormatSource(&in, &out);
        closeOut |= StreamClose(&out);
        StreamClose(&in);
        errors[pass] = ErrorCount;
    }
    EngineByteAtATime = false;
    EngineScanLimit = EngineScanWidest;
    if (sink != single || errors[0] != errors[1]) {
        std::fprintf(stderr, "fuzz_format: fast and single-byte paths differ (piece %zu, scan %d)\n", piece,
                     scans[size / 2 % 3]);
        __builtin_trap();
    }

    // A memory writer cannot fail, so a reported failure is a fault too.
    if (writeFailed || closeOut != 0)
        __builtin_trap();
    const uint8_t *result = reinterpret_cast<const uint8_t *>(sink.data());
    bool bom = StartsWithBom(source, size);
    if (bom && !StartsWithBom(result, sink.size())) {
        std::fprintf(stderr, "fuzz_format: the byte order mark is not copied first\n");
        __builtin_trap();
    }
    std::string want = Skeleton(source, size, bom);
    std::string got = Skeleton(result, sink.size(), bom);
    if (want != got) {
        size_t at = 0;
        while (at < want.size() && at < got.size() && want[at] == got[at])
            at++;
        std::fprintf(stderr, "fuzz_format: output differs beyond leading white space "
                             "at byte %zu of the stripped text (%zu vs %zu bytes)\n",
                     at, want.size(), got.size());
        __builtin_trap();
    }
    // The output is laid out already: formatting it again changes nothing.
    // Except where dropping a first line's blanks put EF BB BF first: read
    // again, those bytes are a byte order mark, and the blanks after them
    // open the line.
    bool madeMark = !bom && StartsWithBom(result, sink.size());
    if (!madeMark && FormatOnce(result, sink.size()) != sink) {
        std::fprintf(stderr, "fuzz_format: formatting the output again changes it\n");
        __builtin_trap();
    }
    delete[] source;
    return 0;
}
