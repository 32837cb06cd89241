#pragma once

/** Counts what the calling thread does that an audio callback must not: heap allocations, heap
    frees and lock acquisitions, while a watch is open on that thread.

    The test executable that links RealtimeWatch.cpp replaces the global operator new and delete,
    and is linked with --wrap for malloc, calloc, realloc, free, posix_memalign, aligned_alloc and
    the pthread lock calls, so every call made from the executable's own code - the core library
    and JUCE included - passes through a counter. Calls made inside shared libraries to their own
    internals are not seen, and neither are spin locks built on atomics. */
class RealtimeWatch
{
public:
    struct Counts
    {
        long allocations = 0;
        long deallocations = 0;
        long locks = 0;
    };

    /** Opens a watch on the calling thread; counts start at zero. Watches do not nest. */
    RealtimeWatch() noexcept;
    /** Closes the watch. */
    ~RealtimeWatch();

    RealtimeWatch (const RealtimeWatch&) = delete;
    RealtimeWatch& operator= (const RealtimeWatch&) = delete;

    /** What the thread did since the watch opened. */
    Counts counts() const noexcept;
};
