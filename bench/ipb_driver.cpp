// Benchmark driver for instructions per input byte: reads one file into
// memory, then formats it from memory into memory, so that a profiler that
// counts inside FormatSource sees the engine and its stream buffers only.
// Usage: ipb_driver FILE   Prints the input and output sizes; exit 1 on error.
#include "engine/engine.h"
#include "sys/sys.h"

#include <cstdio>
#include <string>

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: ipb_driver FILE\n");
        return 1;
    }
    std::FILE *f = std::fopen(argv[1], "rb");
    if (!f) {
        std::perror(argv[1]);
        return 1;
    }
    std::string text;
    char chunk[1 << 16];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0)
        text.append(chunk, got);
    std::fclose(f);

    std::string sink;
    sink.reserve(text.size() + text.size() / 4);
    TextStream in, out;
    StreamOpenMemoryRead(&in, text.data(), text.size());
    StreamOpenMemoryWrite(&out, &sink);
    bool failed = FormatSource(&in, &out);
    StreamClose(&out);
    StreamClose(&in);
    std::printf("in %zu bytes, out %zu bytes, findings %d\n", text.size(), sink.size(),
                static_cast<int>(ErrorCount));
    return failed ? 1 : 0;
}
