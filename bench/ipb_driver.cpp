// Benchmark driver for instructions per input byte: formats one file from
// its descriptor onto /dev/null, so that a profiler counting inside
// FormatSource sees the engine and nothing else: the copying between the
// streams and the disk happens in the kernel, as in a real run. (Memory
// streams would add their own copies, about two instructions per byte, that
// a run over files never makes.)
// Usage: ipb_driver FILE [LAYOUT]   LAYOUT as -l: takes it. Prints the
// findings; exit 1 on error.
#include "engine/engine.h"
#include "sys/sys.h"

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

int main(int argc, char **argv)
{
    if (argc < 2 || argc > 3 || (argc == 3 && ParseLayout(argv[2], &Options.Layout) < 0)) {
        std::fprintf(stderr, "usage: ipb_driver FILE [LAYOUT]\n");
        return 1;
    }
    TextStream in, out;
    if (StreamOpenRead(&in, argv[1]) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    int null = open("/dev/null", O_WRONLY);
    if (null < 0) {
        std::perror("/dev/null");
        return 1;
    }
    StreamAttach(&out, null, true);
    bool failed = FormatSource(&in, &out);
    StreamClose(&out);
    StreamClose(&in);
    close(null);
    std::printf("findings %d\n", static_cast<int>(ErrorCount));
    return failed || in.Failed ? 1 : 0;
}
