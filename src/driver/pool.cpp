#include "driver/pool.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <unordered_map>

#include "driver/console.h"
#include "driver/platform.h"

namespace {

struct PoolState {
    std::int64_t free_bytes = 0;
    // Every live block with its rounded (even) size.
    std::unordered_map<void*, std::size_t> live;
    // Requests still to be granted, then refused (tests).
    int failures_skip = 0;
    int failures_pending = 0;
};

// Never destroyed: the blocks live until the program ends, and the record of them with them (a
// destructor run at exit would only drop the record while the blocks stay).
PoolState& pool = *new PoolState;

std::size_t rounded_size(std::size_t size) { return size + (size & 1u); }

// No single block is ever this large; asking the system for one is not even attempted.
constexpr std::size_t MAX_BLOCK_SIZE = std::size_t{1} << 40;

// A zero-filled block from the system, recorded as live; null when the system has none.
void* system_alloc(std::size_t size) {
    if (pool.failures_pending > 0) {
        if (pool.failures_skip > 0) {
            --pool.failures_skip;
        } else {
            --pool.failures_pending;
            return nullptr;
        }
    }
    if (size > MAX_BLOCK_SIZE) return nullptr;
    void* block = std::calloc(1, size);
    if (block == nullptr) return nullptr;
    try {
        pool.live.emplace(block, rounded_size(size));
    } catch (const std::bad_alloc&) {
        std::free(block);
        return nullptr;
    }
    return block;
}

void check_estimate() {
    if (pool.free_bytes >= LOW_MEMORY_THRESHOLD) return;
    if (pool.free_bytes >= 0) {
        status_hook(">>>> Free memory getting low.");
    } else {
        status_hook(">>>> No free memory available.");
        pool.free_bytes = 0;
    }
}

}  // namespace

int pool_init_with_budget(std::int64_t budget) {
    pool.free_bytes = budget;
    status_hook(format_message(">>>> Available memory is %lldK bytes.", static_cast<long long>(pool.free_bytes / 1024)));
    return pool.free_bytes > 0 ? 1 : 0;
}

int pool_init() { return pool_init_with_budget(platform_available_memory()); }

void* pool_alloc(std::size_t size) {
    if (size == 0) {
        notice_hook(format_message(">>>> Allocating %d bytes of memory.", 0));
        return nullptr;
    }
    void* block = system_alloc(size);
    if (block == nullptr) {
        error_hook("!!!! Out of memory.");
        if (memory_recovery_hook(static_cast<std::uint16_t>(size + 1024)) == 0) {
            fatal_hook("!!!! Memory cannot be recovered.");
            return nullptr;
        }
        block = system_alloc(size);
        if (block == nullptr) return nullptr;
    }
    pool.free_bytes -= static_cast<std::int64_t>(rounded_size(size)) + BLOCK_OVERHEAD;
    check_estimate();
    return block;
}

char* pool_strndup(const char* text, std::size_t length) {
    char* copy = static_cast<char*>(pool_alloc(length + 1));
    if (copy != nullptr && length > 0) std::memcpy(copy, text, length);
    return copy;
}

char* pool_strdup(const char* text) {
    if (text == nullptr) return nullptr;
    return pool_strndup(text, std::strlen(text));
}

int pool_free(void* block) {
    if (block == nullptr) {
        status_hook(">>>> Freeing NULL memory pointer.");
        return 0;
    }
    auto found = pool.live.find(block);
    if (found == pool.live.end()) {
        error_hook("!!!! Bad pointer into memory.");
        return 0;
    }
    pool.free_bytes += static_cast<std::int64_t>(found->second) + BLOCK_OVERHEAD;
    pool.live.erase(found);
    std::free(block);
    return 1;
}

std::int64_t pool_free_bytes() { return pool.free_bytes; }

void pool_reset() {
    for (auto& [block, size] : pool.live) std::free(block);
    pool.live.clear();
    pool.free_bytes = 0;
    pool.failures_skip = 0;
    pool.failures_pending = 0;
}

void pool_fail_next_allocations(int count, int skip) {
    pool.failures_pending = count;
    pool.failures_skip = skip;
}

std::size_t pool_live_blocks() { return pool.live.size(); }
