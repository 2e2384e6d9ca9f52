// Block allocation: zero-filled, reference-counted blocks for every working
// structure of the program. Exhausted memory is the program's one fatal stop.
#include "engine/engine.h"

#include <cstdlib>
#include <cstring>
#include <new>

static int32_t FailCountdown = -1; // test hook: heap requests left before one fails

void FailNextAllocation(void)
{
    FailCountdown = 0;
}

void FailAllocationAfter(int32_t n)
{
    FailCountdown = n;
}

static BlockHeader *HeaderOf(const void *block)
{
    return reinterpret_cast<BlockHeader *>(const_cast<char *>(static_cast<const char *>(block)) -
                                           sizeof(BlockHeader));
}

// Rounds up to a multiple of 4; a size so large that the rounding or the
// header would overflow is a request the heap cannot meet.
static bool RoundCapacity(size_t size, size_t *capacity)
{
    if (size > SIZE_MAX - 3 - sizeof(BlockHeader))
        return false;
    *capacity = (size + 3) & ~static_cast<size_t>(3);
    return true;
}

[[noreturn]] static void OutOfMemory(void)
{
    if (EngineReport)
        EngineReport(FindingMemory, EngineLineNumber());
    std::exit(3);
}

// Every other allocation of the program (the containers of the search, the
// INI reader, the window layer) ends the same way when the heap is
// exhausted: the message and status 3, not an exception nobody catches.
static void OutOfMemoryForNew(void)
{
    OutOfMemory();
}
static const bool NewHandlerInstalled = (std::set_new_handler(OutOfMemoryForNew), true);

static void *HeapRequest(void *old, size_t bytes)
{
    if (FailCountdown >= 0 && FailCountdown-- == 0)
        return nullptr;
    return std::realloc(old, bytes);
}

void *AllocZeroed(size_t size)
{
    size_t capacity;
    if (!RoundCapacity(size, &capacity))
        OutOfMemory();
    BlockHeader *h = static_cast<BlockHeader *>(HeapRequest(nullptr, sizeof(BlockHeader) + capacity));
    if (!h)
        OutOfMemory();
    h->Capacity = capacity;
    h->RefCount = 1;
    std::memset(h + 1, 0, capacity);
    return h + 1;
}

void *ReallocZeroed(void *block, size_t size)
{
    if (!block)
        return AllocZeroed(size);
    size_t capacity;
    if (!RoundCapacity(size, &capacity))
        OutOfMemory();
    BlockHeader *h = HeaderOf(block);
    size_t old = h->Capacity;
    if (capacity == old)
        return block;
    h = static_cast<BlockHeader *>(HeapRequest(h, sizeof(BlockHeader) + capacity));
    if (!h)
        OutOfMemory();
    h->Capacity = capacity;
    if (capacity > old)
        std::memset(reinterpret_cast<char *>(h + 1) + old, 0, capacity - old);
    return h + 1;
}

char *DupString(const char *text)
{
    size_t n = std::strlen(text) + 1;
    char *copy = static_cast<char *>(AllocZeroed(n));
    std::memcpy(copy, text, n);
    return copy;
}

void AddRef(void *block)
{
    if (block)
        HeaderOf(block)->RefCount++;
}

void Release(void *block)
{
    if (!block)
        return;
    BlockHeader *h = HeaderOf(block);
    if (--h->RefCount <= 0)
        std::free(h);
}

size_t BlockCapacity(const void *block)
{
    return block ? HeaderOf(block)->Capacity : 0;
}

void ReleasePointerArray(void *block)
{
    if (!block)
        return;
    void **element = static_cast<void **>(block);
    size_t count = BlockCapacity(block) / sizeof(void *);
    for (size_t i = 0; i < count; i++)
        Release(element[i]);
    Release(block);
}
