/*
 * Counts heap allocations, frees and lock acquisitions per thread by routing the C allocation
 * calls, the pthread lock calls and every global operator new and delete through small hooks that
 * bump thread-local counters. A RealtimeWatch built on a thread zeroes that thread's counters and
 * switches counting on, its destructor switches counting off, and counts() reads the counters in
 * between. The C calls reach the hooks through linker wrapping. Operator new and delete are
 * replaced outright and call the C library's real functions directly, so one new is not counted a
 * second time by the malloc wrapper.
 */
#include "RealtimeWatch.h"

#include <pthread.h>

#include <cstdlib>
#include <new>

// The watch state is per thread: only the thread that opened a watch counts. Plain thread-local
// integers, so the hooks below neither allocate nor lock.
namespace
{
// True only between a watch's constructor and destructor on this thread; each hook tests it first,
// so calls outside a watch change nothing.
thread_local bool watching = false;
thread_local long allocationCount = 0;
thread_local long deallocationCount = 0;
thread_local long lockCount = 0;

void noteAllocation() noexcept
{
    if (watching)
        ++allocationCount;
}

void noteDeallocation (void* pointer) noexcept
{
    // A free of nullptr does nothing in C and is not counted, so deleting a null pointer leaves
    // the count alone.
    if (watching && pointer != nullptr)
        ++deallocationCount;
}

void noteLock() noexcept
{
    if (watching)
        ++lockCount;
}
} // namespace

RealtimeWatch::RealtimeWatch() noexcept
{
    // Resetting before raising the flag means a second watch opened while one is live restarts the
    // counts, and the inner destructor then ends counting for the outer one as well.
    allocationCount = deallocationCount = lockCount = 0;
    watching = true;
}

RealtimeWatch::~RealtimeWatch()
{
    // Only the flag is cleared; the counters keep their values until the next watch on this thread
    // zeroes them.
    watching = false;
}

RealtimeWatch::Counts RealtimeWatch::counts() const noexcept
{
    // These are the calling thread's counters, so a call from another thread reports that thread's
    // values, not the watched thread's.
    return { allocationCount, deallocationCount, lockCount };
}

//==============================================================================
// The C allocation and lock calls, through the linker's --wrap: a reference to malloc from this
// executable's objects lands in __wrap_malloc, and __real_malloc is the C library's.
extern "C"
{
void* __real_malloc (size_t size);
void* __real_calloc (size_t count, size_t size);
void* __real_realloc (void* pointer, size_t size);
void __real_free (void* pointer);
int __real_posix_memalign (void** result, size_t alignment, size_t size);
void* __real_aligned_alloc (size_t alignment, size_t size);
int __real_pthread_mutex_lock (pthread_mutex_t* mutex);
int __real_pthread_mutex_trylock (pthread_mutex_t* mutex);
int __real_pthread_rwlock_rdlock (pthread_rwlock_t* lock);
int __real_pthread_rwlock_wrlock (pthread_rwlock_t* lock);
int __real_pthread_spin_lock (pthread_spinlock_t* lock);

void* __wrap_malloc (size_t size)
{
    // Each wrapper notes the call before forwarding, so a failed allocation still counts; realloc
    // counts as one allocation whatever its arguments.
    noteAllocation();
    return __real_malloc (size);
}

void* __wrap_calloc (size_t count, size_t size)
{
    noteAllocation();
    return __real_calloc (count, size);
}

void* __wrap_realloc (void* pointer, size_t size)
{
    noteAllocation();
    return __real_realloc (pointer, size);
}

void __wrap_free (void* pointer)
{
    noteDeallocation (pointer);
    __real_free (pointer);
}

int __wrap_posix_memalign (void** result, size_t alignment, size_t size)
{
    noteAllocation();
    return __real_posix_memalign (result, alignment, size);
}

void* __wrap_aligned_alloc (size_t alignment, size_t size)
{
    noteAllocation();
    return __real_aligned_alloc (alignment, size);
}

int __wrap_pthread_mutex_lock (pthread_mutex_t* mutex)
{
    noteLock();
    return __real_pthread_mutex_lock (mutex);
}

int __wrap_pthread_mutex_trylock (pthread_mutex_t* mutex)
{
    noteLock();
    // A trylock counts even when it does not take the mutex: the attempt is what is noted.
    return __real_pthread_mutex_trylock (mutex);
}

int __wrap_pthread_rwlock_rdlock (pthread_rwlock_t* lock)
{
    noteLock();
    return __real_pthread_rwlock_rdlock (lock);
}

int __wrap_pthread_rwlock_wrlock (pthread_rwlock_t* lock)
{
    noteLock();
    return __real_pthread_rwlock_wrlock (lock);
}

int __wrap_pthread_spin_lock (pthread_spinlock_t* lock)
{
    noteLock();
    return __real_pthread_spin_lock (lock);
}
} // extern "C"

//==============================================================================
// The global operator new and delete, replaced for the whole executable (the C++ runtime's own
// calls included). Allocation goes straight to the C library, so it is counted once.
namespace
{
void* allocate (size_t size)
{
    noteAllocation();
    // Zero bytes become one so a successful new always returns a non-null pointer; a null from
    // malloc becomes bad_alloc.
    if (void* pointer = __real_malloc (size == 0 ? 1 : size))
        return pointer;
    throw std::bad_alloc();
}

void* allocateAligned (size_t size, std::align_val_t alignment)
{
    noteAllocation();
    void* pointer = nullptr;
    // posix_memalign rejects alignments below sizeof(void*), so smaller ones are raised: an
    // alignment of 4 with 8-byte pointers asks for 8.
    const auto bytes = static_cast<size_t> (alignment) < sizeof (void*) ? sizeof (void*) : static_cast<size_t> (alignment);
    if (__real_posix_memalign (&pointer, bytes, size == 0 ? 1 : size) == 0)
        return pointer;
    throw std::bad_alloc();
}

void release (void* pointer) noexcept
{
    noteDeallocation (pointer);
    // Memory from both malloc and posix_memalign goes back through free, so every delete overload
    // can share this one path.
    __real_free (pointer);
}
} // namespace

void* operator new (size_t size) { return allocate (size); }
void* operator new[] (size_t size) { return allocate (size); }
void* operator new (size_t size, std::align_val_t alignment) { return allocateAligned (size, alignment); }
void* operator new[] (size_t size, std::align_val_t alignment) { return allocateAligned (size, alignment); }

void* operator new (size_t size, const std::nothrow_t&) noexcept
{
    // The nothrow forms reuse the throwing path and turn bad_alloc into nullptr; the attempt is
    // still counted.
    try { return allocate (size); } catch (...) { return nullptr; }
}

void* operator new[] (size_t size, const std::nothrow_t&) noexcept
{
    try { return allocate (size); } catch (...) { return nullptr; }
}

void* operator new (size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    try { return allocateAligned (size, alignment); } catch (...) { return nullptr; }
}

void* operator new[] (size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    try { return allocateAligned (size, alignment); } catch (...) { return nullptr; }
}

// The size and alignment arguments of the other overloads are not needed by free and are ignored.
void operator delete (void* pointer) noexcept { release (pointer); }
void operator delete[] (void* pointer) noexcept { release (pointer); }
void operator delete (void* pointer, size_t) noexcept { release (pointer); }
void operator delete[] (void* pointer, size_t) noexcept { release (pointer); }
void operator delete (void* pointer, std::align_val_t) noexcept { release (pointer); }
void operator delete[] (void* pointer, std::align_val_t) noexcept { release (pointer); }
void operator delete (void* pointer, size_t, std::align_val_t) noexcept { release (pointer); }
void operator delete[] (void* pointer, size_t, std::align_val_t) noexcept { release (pointer); }
void operator delete (void* pointer, const std::nothrow_t&) noexcept { release (pointer); }
void operator delete[] (void* pointer, const std::nothrow_t&) noexcept { release (pointer); }
void operator delete (void* pointer, std::align_val_t, const std::nothrow_t&) noexcept { release (pointer); }
void operator delete[] (void* pointer, std::align_val_t, const std::nothrow_t&) noexcept { release (pointer); }
