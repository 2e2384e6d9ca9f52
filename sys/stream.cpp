// Byte streams over descriptors and memory: the engine's only input and output.
#include "sys/sys.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

// Moves bytes between a fixed buffer and a descriptor, a memory block, a string or a callback.
// Every opener zeroes the TextStream and gives it a buffer; readers then go through StreamFill,
// writers through StreamFlush, and StreamClose ends both. A negative Fd selects the memory paths.
// Failed is sticky: once set, fills return 0 and flushes drop their bytes, so a caller may check
// for errors as late as StreamClose.
int64_t StreamFailReadAt = -1;

static void StreamInit(TextStream *s, int fd, bool writing)
{
    std::memset(s, 0, sizeof *s);
    s->Fd = fd;
    s->Writing = writing;
}

// Only the first StreamSentinelZeros bytes are cleared: with Pos and Length both 0, they are the
// sentinel a reader meets before its first fill.
static bool StreamAllocBuffer(TextStream *s)
{
    // the slack holds a reader's sentinel, and lets short copies run over
    s->Buffer = static_cast<uint8_t *>(std::malloc(StreamBufferSize + StreamBufferSlack));
    if (!s->Buffer)
        return false;
    std::memset(s->Buffer, 0, StreamSentinelZeros);
    s->Capacity = StreamBufferSize;
    s->OwnsBuffer = true;
    return true;
}

// Wraps a descriptor just opened; on failure closes it (and removes the
// entry created under name in dirFd, when name is given).
static int StreamOpenFd(TextStream *s, int fd, bool writing, int dirFd, const char *created)
{
    // The caller's open has already set errno, and s is not touched, so there is nothing to close.
    if (fd < 0)
        return -1;
    StreamInit(s, fd, writing);
    s->OwnsFd = true;
    if (!StreamAllocBuffer(s)) {
        close(fd);
        if (created)
            unlinkat(dirFd, created, 0);
        // Set last, because close and unlinkat may change errno themselves.
        errno = ENOMEM;
        return -1;
    }
    return 0;
}

enum {
    ReadFlags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK,
    CreateFlags = O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW,
};

int StreamOpenRead(TextStream *s, const char *path)
{
    return StreamOpenFd(s, open(path, ReadFlags), false, AT_FDCWD, nullptr);
}

int StreamOpenReadAt(TextStream *s, int dirFd, const char *name)
{
    return StreamOpenFd(s, openat(dirFd, name, ReadFlags), false, dirFd, nullptr);
}

int StreamCreate(TextStream *s, const char *path, mode_t mode)
{
    return StreamOpenFd(s, open(path, CreateFlags, mode), true, AT_FDCWD, path);
}

int StreamCreateAt(TextStream *s, int dirFd, const char *name, mode_t mode)
{
    return StreamOpenFd(s, openat(dirFd, name, CreateFlags, mode), true, dirFd, name);
}

void StreamAttach(TextStream *s, int fd, bool writing)
{
    StreamInit(s, fd, writing);
    // There is no return code here, so a failed allocation shows up as Failed at the first fill,
    // flush or close.
    if (!StreamAllocBuffer(s))
        s->Failed = true;
}

void StreamOpenMemoryRead(TextStream *s, const void *data, size_t size)
{
    StreamInit(s, -1, false);
    s->Source = static_cast<const uint8_t *>(data);
    s->SourceLeft = size;
    s->Piece = StreamBufferSize;
    if (!StreamAllocBuffer(s))
        s->Failed = true;
}

void StreamOpenMemoryReadPieces(TextStream *s, const void *data, size_t size, size_t piece)
{
    StreamOpenMemoryRead(s, data, size);
    // A piece of 0 would look like the end of the input, and a larger one would overrun the
    // buffer; both keep the full buffer size.
    if (piece >= 1 && piece < StreamBufferSize)
        s->Piece = piece;
}

void StreamOpenMemoryWrite(TextStream *s, std::string *sink)
{
    StreamInit(s, -1, true);
    s->Sink = sink;
    if (!StreamAllocBuffer(s))
        s->Failed = true;
}

void StreamOpenConsumerWrite(TextStream *s, void (*consumer)(void *, const uint8_t *, size_t),
                             void *context)
{
    StreamInit(s, -1, true);
    s->Consumer = consumer;
    s->ConsumerContext = context;
    if (!StreamAllocBuffer(s))
        s->Failed = true;
}

size_t StreamFill(TextStream *s)
{
    // The old contents are given up before anything else, so even a fill that returns 0 leaves an
    // empty buffer with its sentinel at Buffer[0].
    s->Pos = 0;
    s->Length = 0;
    if (s->Buffer)
        std::memset(s->Buffer, 0, StreamSentinelZeros);
    if (s->AtEnd || s->Failed)
        return 0;
    if (s->Fd < 0) {
        size_t n = s->SourceLeft < s->Piece ? s->SourceLeft : s->Piece;
        if (n == 0) {
            s->AtEnd = true;
            return 0;
        }
        std::memcpy(s->Buffer, s->Source, n);
        // With n at most StreamBufferSize, these 32 zeros still fit in the 64 bytes of slack.
        std::memset(s->Buffer + n, 0, StreamSentinelZeros);
        s->Source += n;
        s->SourceLeft -= n;
        s->Length = n;
        return n;
    }
    size_t want = s->Capacity;
    bool inject = false;
    // Shortens the read that would cross the mark, then fails the next one. With the mark at
    // 100000 and 65536 bytes taken, want becomes 34464; the following fill finds Transferred at
    // 100000 and injects the error.
    if (StreamFailReadAt >= 0) {
        uint64_t at = static_cast<uint64_t>(StreamFailReadAt);
        if (s->Transferred >= at) {
            inject = true;
        } else if (s->Transferred + want > at) {
            want = static_cast<size_t>(at - s->Transferred);
        }
    }
    for (;;) {
        if (inject) {
            StreamFailReadAt = -1;
            errno = EIO;
            s->Failed = true;
            s->Error = EIO;
            return 0;
        }
        // A short read is handed on as it is, so input from a pipe is available without waiting
        // for a full buffer.
        ssize_t n = read(s->Fd, s->Buffer, want);
        if (n > 0) {
            s->Length = static_cast<size_t>(n);
            std::memset(s->Buffer + s->Length, 0, StreamSentinelZeros);
            s->Transferred += static_cast<uint64_t>(n);
            return s->Length;
        }
        if (n == 0) {
            s->AtEnd = true;
            return 0;
        }
        if (errno == EINTR)
            continue;
        s->Failed = true;
        s->Error = errno;
        return 0;
    }
}

int StreamFlush(TextStream *s)
{
    size_t done = 0;
    if (s->Failed) {
        s->Length = 0;
        return -1;
    }
    // The stretch is refused whole, before Consumer or the descriptor gets any of it. With Limit
    // 100 and 60 transferred, 40 waiting bytes pass and 41 fail.
    if (s->Limit != 0 && s->Transferred + s->Length > s->Limit) {
        errno = EFBIG;
        s->Failed = true;
        s->Error = EFBIG;
        s->Length = 0;
        return -1;
    }
    if (s->Consumer)
        s->Consumer(s->ConsumerContext, s->Buffer, s->Length);
    if (s->Sink)
        s->Sink->append(reinterpret_cast<const char *>(s->Buffer), s->Length);
    if (s->Fd < 0) {
        // Memory writers count their bytes too, so Limit holds for them as well.
        s->Transferred += s->Length;
        s->Length = 0;
        return 0;
    }
    while (done < s->Length) {
        ssize_t n = write(s->Fd, s->Buffer + done, s->Length - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            s->Failed = true;
            s->Error = errno;
            s->Length = 0;
            return -1;
        }
        // A partial write moves done forward, and the loop sends the rest from there.
        done += static_cast<size_t>(n);
        s->Transferred += static_cast<uint64_t>(n);
    }
    s->Length = 0;
    return 0;
}

int StreamClose(TextStream *s)
{
    int rc = 0;
    // The result can be ignored because a failed flush sets Failed, tested next. A reader's Length
    // is unread input and is not flushed.
    if (s->Writing && s->Length > 0)
        StreamFlush(s);
    if (s->Failed)
        rc = -1;
    if (s->OwnsFd && s->Fd >= 0 && close(s->Fd) != 0)
        rc = -1;
    if (s->OwnsBuffer)
        std::free(s->Buffer);
    // With these cleared, a second close neither frees the buffer nor closes the descriptor again.
    s->Buffer = nullptr;
    s->Fd = -1;
    s->Length = s->Pos = s->Capacity = 0;
    return rc;
}
