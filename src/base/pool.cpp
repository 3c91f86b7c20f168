#include "base/pool.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "base/console.h"
#include "base/platform.h"

namespace {

// The live blocks with their rounded sizes, in an open-addressing table (linear probing,
// backward-shift deletion): one lookup per allocation and release, and two words per block.
class LiveBlocks {
public:
    // False when the table cannot grow.
    bool insert(void* block, std::size_t size) {
        if ((count_ + 1) * 10 > slots_.size() * 7 && !grow()) return false;
        place(Slot{key_of(block), size});
        ++count_;
        return true;
    }

    // The recorded size of a live block, or 0 when the pointer is not one.
    std::size_t find(const void* block) const {
        if (slots_.empty()) return 0;
        std::uintptr_t key = key_of(block);
        for (std::size_t i = home(key);; i = (i + 1) & mask()) {
            if (slots_[i].key == key) return slots_[i].size;
            if (slots_[i].key == 0) return 0;
        }
    }

    void erase(const void* block) {
        std::uintptr_t key = key_of(block);
        std::size_t hole = home(key);
        while (slots_[hole].key != key) hole = (hole + 1) & mask();
        // Move back every later entry of the run whose home lies at or before the hole.
        for (std::size_t next = (hole + 1) & mask(); slots_[next].key != 0; next = (next + 1) & mask()) {
            std::size_t wanted = home(slots_[next].key);
            if (((next - wanted) & mask()) >= ((next - hole) & mask())) {
                slots_[hole] = slots_[next];
                hole = next;
            }
        }
        slots_[hole] = Slot{};
        --count_;
    }

    template <typename Visit>
    void for_each(Visit visit) const {
        for (const Slot& slot : slots_) {
            if (slot.key != 0) visit(reinterpret_cast<void*>(slot.key));
        }
    }

    void clear() {
        slots_.clear();
        count_ = 0;
        shift_ = 64;
        // The blocks were just released in table order, and an allocator that reuses the last
        // released block first hands them back in that order: under the same hash they would all
        // land in one end of the new table. A new salt places them independently of the old table.
        salt_ += SALT_STEP;
    }

    std::size_t size() const { return count_; }

private:
    struct Slot {
        std::uintptr_t key = 0;  // 0: empty
        std::size_t size = 0;
    };

    static std::uintptr_t key_of(const void* block) { return reinterpret_cast<std::uintptr_t>(block); }
    std::size_t mask() const { return slots_.size() - 1; }
    // Blocks that lie close together in memory, as successive allocations mostly do, are kept
    // close together in the table, so recording a run of them touches a few cache lines rather
    // than one line each: the address's CHUNK_BYTES-aligned chunk is salted, mixed (the finaliser
    // of MurmurHash3) and Fibonacci-hashed to a base slot, and the block's 16-byte granule within
    // the chunk is its offset from there.
    std::size_t home(std::uintptr_t key) const {
        std::uint64_t h = (std::uint64_t{key} >> CHUNK_SHIFT) + salt_;
        h ^= h >> 33;
        h *= 0xFF51AFD7ED558CCDull;
        h ^= h >> 33;
        std::size_t base = static_cast<std::size_t>((h * 0x9E3779B97F4A7C15ull) >> shift_);
        std::size_t granule = static_cast<std::size_t>(key >> 4) & ((std::size_t{1} << (CHUNK_SHIFT - 4)) - 1);
        return (base + granule) & mask();
    }

    void place(Slot slot) {
        std::size_t i = home(slot.key);
        while (slots_[i].key != 0) i = (i + 1) & mask();
        slots_[i] = slot;
    }

    bool grow() {
        std::vector<Slot> old;
        try {
            old.swap(slots_);
            slots_.assign(old.empty() ? 1024 : old.size() * 2, Slot{});
        } catch (const std::bad_alloc&) {
            slots_.swap(old);
            return false;
        }
        shift_ = 64 - std::countr_zero(slots_.size());
        for (const Slot& slot : old) {
            if (slot.key != 0) place(slot);
        }
        return true;
    }

    static constexpr int CHUNK_SHIFT = 10;  // 1 KB chunks: 64 granules
    static constexpr std::uint64_t SALT_STEP = 0x9E3779B97F4A7C15ull;

    std::vector<Slot> slots_;
    std::size_t count_ = 0;
    int shift_ = 64;
    std::uint64_t salt_ = 0;
};

struct PoolState {
    std::int64_t free_bytes = 0;
    LiveBlocks live;
    // Requests still to be granted, then refused (tests).
    int failures_skip = 0;
    int failures_pending = 0;
};

// Never destroyed: the blocks live until the program ends, and the record of them with them (a
// destructor run at exit would only drop the record while the blocks stay).
PoolState& pool = *new PoolState;

std::size_t rounded_size(std::size_t size) { return size + (size & 1u); }

// No single block is ever this large; asking the system for one is not even attempted. Half the
// address space where that is less (32-bit targets), so that no size arithmetic can wrap.
constexpr std::size_t MAX_BLOCK_SIZE =
    static_cast<std::size_t>(std::min<std::uint64_t>(std::uint64_t{1} << 40, SIZE_MAX / 2));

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
    if (!pool.live.insert(block, rounded_size(size))) {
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
    // The size comes from the pool's own record of what it granted (even, at least 2, and not
    // bounded by 16 bits), so a live block is never refused for its size.
    std::size_t recorded = pool.live.find(block);
    if (recorded == 0) {
        error_hook("!!!! Bad pointer into memory.");
        return 0;
    }
    pool.free_bytes += static_cast<std::int64_t>(recorded) + BLOCK_OVERHEAD;
    pool.live.erase(block);
    std::free(block);
    return 1;
}

std::int64_t pool_free_bytes() { return pool.free_bytes; }

void pool_reset() {
    pool.live.for_each([](void* block) { std::free(block); });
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
