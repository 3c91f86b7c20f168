// The tracked memory pool: zero-filled blocks, an estimate of the memory left, and reports
// through the message hooks.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr std::int64_t LOW_MEMORY_THRESHOLD = 1024;
constexpr std::int64_t BLOCK_OVERHEAD = 2;

// Measures the memory available, reports it and returns 1 when some is free.
int pool_init();
// Same, with a budget given by the caller instead of the platform's figure (tests).
int pool_init_with_budget(std::int64_t budget);

// A zero-filled block of size bytes; null for a size of 0. A failed allocation goes to the
// recovery hook, which ends the run in this program.
void* pool_alloc(std::size_t size);
// Typed helpers over pool_alloc.
template <typename T>
T* pool_new() {
    return static_cast<T*>(pool_alloc(sizeof(T)));
}
// A pool copy of a NUL-terminated string (null when text is null).
char* pool_strdup(const char* text);
// A pool copy of length bytes followed by a NUL.
char* pool_strndup(const char* text, std::size_t length);

// Releases a live block of the pool: 1 when released, 0 when refused (null, foreign or
// already released pointers).
int pool_free(void* block);

// Gives a live block's memory back without crediting the estimate, for records the program keeps
// to the end of a conversion but no longer reads: the estimate and every figure drawn from it stay
// as if the block lived on. Anything that is not a live block is left alone, silently.
void pool_discard(void* block);

// The current estimate of the free bytes.
std::int64_t pool_free_bytes();

// Releases every live block and clears the estimate; the program state starts over (tests, fuzzing).
void pool_reset();
// Number of live blocks (tests).
std::size_t pool_live_blocks();
// After skip more successful requests, makes the next count requests to the system allocator
// fail, as when memory is exhausted (tests of the out-of-memory paths; pool_reset clears it).
void pool_fail_next_allocations(int count, int skip = 0);
