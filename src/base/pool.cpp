#include "base/pool.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "base/messages.h"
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

// Blocks of up to SMALL_MAX bytes live in slabs: SLAB_BYTES-aligned pieces of memory that each
// hold blocks of one rounded size, with a bit per slot for the live ones. Granting and releasing
// cost a few operations on the slab's own header; a pointer is checked by finding its slab in a
// small table of slab addresses and its slot by its offset, so foreign, interior and released
// pointers are told apart exactly. Larger blocks come from calloc, each recorded in LiveBlocks.
constexpr int SLAB_SHIFT = 16;
constexpr std::size_t SLAB_BYTES = std::size_t{1} << SLAB_SHIFT;
constexpr std::size_t SLABS_PER_REGION = 16;
constexpr std::size_t SMALL_MAX = 1024;

// The header of a slab; its bit map of live slots follows it, as long as its slots need, and
// the slots start after that, 16-byte aligned.
struct Slab {
    std::uint32_t rounded;       // the rounded size of its blocks; 0 while the slab is unused
    std::uint32_t stride;        // distance of neighbouring slots
    std::uint32_t capacity;      // slots
    std::uint32_t live;          // live slots
    std::uint32_t fresh;         // slots handed out at least once, from the start
    std::uint32_t released;      // 1 + index of the first released slot (a list through the slots); 0: none
    std::uint32_t slots_offset;  // where the slots start
    std::uint32_t unused_field;
    Slab* next;                  // in the list of its size with room, or of the unused slabs
    Slab* previous;
};
static_assert(sizeof(Slab) % 8 == 0);

// Slots are as far apart as the rounded size: that keeps every slot aligned for any object of
// that size, since an object's alignment divides its size (and rounding only adds one byte to
// odd sizes, whose objects need none). At least 4 bytes: the link of a released slot.
std::uint32_t stride_of(std::size_t rounded) { return static_cast<std::uint32_t>(rounded < 4 ? 4 : rounded); }

// The layout of a slab of a stride: where its slots start, after the header and a bit map of
// one bit a slot, and how many slots it has (no more than the bit map covers).
struct SlabLayout {
    std::uint32_t slots_offset;
    std::uint32_t capacity;
};

SlabLayout layout_of(std::uint32_t stride) {
    std::size_t capacity = SLAB_BYTES / stride;
    for (;;) {
        std::size_t offset = (sizeof(Slab) + (capacity + 63) / 64 * 8 + 15) / 16 * 16;
        std::size_t fits = (SLAB_BYTES - offset) / stride;
        if (fits >= capacity) return SlabLayout{static_cast<std::uint32_t>(offset), static_cast<std::uint32_t>(capacity)};
        capacity = fits;
    }
}

std::uint64_t* live_bits(Slab* slab) { return reinterpret_cast<std::uint64_t*>(slab + 1); }

#if defined(__SANITIZE_ADDRESS__)
#define DUXO_POOL_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define DUXO_POOL_ASAN 1
#endif
#endif
#ifdef DUXO_POOL_ASAN
extern "C" void __asan_poison_memory_region(void const volatile* address, std::size_t size);
extern "C" void __asan_unpoison_memory_region(void const volatile* address, std::size_t size);
// The sanitizer sees slots that are not granted as unaddressable, as it would see freed blocks.
void poison(void* address, std::size_t size) { __asan_poison_memory_region(address, size); }
void unpoison(void* address, std::size_t size) { __asan_unpoison_memory_region(address, size); }
#else
void poison(void*, std::size_t) {}
void unpoison(void*, std::size_t) {}
#endif

// The addresses of the slabs in use, as an open-addressing set (linear probing): a pointer's
// slab is its address rounded down to SLAB_BYTES, and it is one of the pool's when it is here.
class SlabSet {
public:
    // Room for more entries without growing; false when the set cannot grow.
    bool reserve(std::size_t more) {
        while ((count_ + more) * 2 > keys_.size()) {
            if (!grow()) return false;
        }
        return true;
    }
    // Needs the room reserved.
    void insert(std::uintptr_t base) {
        place(base);
        ++count_;
    }
    bool contains(std::uintptr_t base) const {
        if (keys_.empty()) return false;
        for (std::size_t i = home(base);; i = (i + 1) & (keys_.size() - 1)) {
            if (keys_[i] == base) return true;
            if (keys_[i] == 0) return false;
        }
    }
    void clear() {
        keys_.clear();
        count_ = 0;
    }

private:
    std::size_t home(std::uintptr_t base) const {
        return static_cast<std::size_t>(((std::uint64_t{base} >> SLAB_SHIFT) * 0x9E3779B97F4A7C15ull) >> shift_);
    }
    void place(std::uintptr_t base) {
        std::size_t i = home(base);
        while (keys_[i] != 0) i = (i + 1) & (keys_.size() - 1);
        keys_[i] = base;
    }
    bool grow() {
        std::vector<std::uintptr_t> old;
        try {
            old.swap(keys_);
            keys_.assign(old.empty() ? 64 : old.size() * 2, 0);
        } catch (const std::bad_alloc&) {
            keys_.swap(old);
            return false;
        }
        shift_ = 64 - std::countr_zero(keys_.size());
        for (std::uintptr_t key : old) {
            if (key != 0) place(key);
        }
        return true;
    }

    std::vector<std::uintptr_t> keys_;
    std::size_t count_ = 0;
    int shift_ = 64;
};

// A list of slabs through their next and previous fields.
struct SlabList {
    Slab* head = nullptr;
    Slab* tail = nullptr;
};

struct PoolState {
    std::int64_t free_bytes = 0;
    LiveBlocks large;
    SlabSet slab_set;
    // Per rounded size (index rounded / 2): the slabs with a free slot, the first used first.
    SlabList with_room[SMALL_MAX / 2 + 1] = {};
    SlabList unused;
    std::vector<void*> regions;
    std::size_t small_live = 0;
    // Requests still to be granted, then refused (tests).
    int failures_skip = 0;
    int failures_pending = 0;

    PoolState() = default;
    PoolState(const PoolState&) = delete;
    PoolState& operator=(const PoolState&) = delete;
    // A thread that ends gives back whatever its last conversion left.
    ~PoolState() {
        large.for_each([](void* block) { std::free(block); });
        for (void* region : regions) {
            unpoison(region, SLAB_BYTES * SLABS_PER_REGION);
            std::free(region);
        }
    }
};

// The pool of the conversion running on this thread.
thread_local PoolState pool;

std::size_t rounded_size(std::size_t size) { return size + (size & 1u); }

// No single block is ever this large; asking the system for one is not even attempted. Half the
// address space where that is less (32-bit targets), so that no size arithmetic can wrap.
constexpr std::size_t MAX_BLOCK_SIZE =
    static_cast<std::size_t>(std::min<std::uint64_t>(std::uint64_t{1} << 40, SIZE_MAX / 2));

char* slot_address(Slab* slab, std::uint32_t index) {
    return reinterpret_cast<char*>(slab) + slab->slots_offset + std::size_t{index} * slab->stride;
}

void unlink(SlabList& list, Slab* slab) {
    if (slab->previous != nullptr) {
        slab->previous->next = slab->next;
    } else {
        list.head = slab->next;
    }
    if (slab->next != nullptr) {
        slab->next->previous = slab->previous;
    } else {
        list.tail = slab->previous;
    }
    slab->next = slab->previous = nullptr;
}

void push_front(SlabList& list, Slab* slab) {
    slab->previous = nullptr;
    slab->next = list.head;
    if (list.head != nullptr) {
        list.head->previous = slab;
    } else {
        list.tail = slab;
    }
    list.head = slab;
}

void push_back(SlabList& list, Slab* slab) {
    slab->next = nullptr;
    slab->previous = list.tail;
    if (list.tail != nullptr) {
        list.tail->next = slab;
    } else {
        list.head = slab;
    }
    list.tail = slab;
}

// An unused slab, from a new region when none is left; null when the system has no memory.
Slab* take_unused_slab() {
    if (pool.unused.head == nullptr) {
        try {
            pool.regions.reserve(pool.regions.size() + 1);
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
        if (!pool.slab_set.reserve(SLABS_PER_REGION)) return nullptr;
        void* region = std::aligned_alloc(SLAB_BYTES, SLAB_BYTES * SLABS_PER_REGION);
        if (region == nullptr) return nullptr;
        for (std::size_t k = SLABS_PER_REGION; k-- > 0;) {
            auto base = reinterpret_cast<std::uintptr_t>(region) + k * SLAB_BYTES;
            pool.slab_set.insert(base);
            auto* slab = reinterpret_cast<Slab*>(base);
            unpoison(slab, sizeof(Slab));
            std::memset(slab, 0, sizeof(Slab));
            poison(slab + 1, SLAB_BYTES - sizeof(Slab));
            push_front(pool.unused, slab);
        }
        pool.regions.push_back(region);
    }
    Slab* slab = pool.unused.head;
    unlink(pool.unused, slab);
    return slab;
}

void* small_alloc(std::size_t size) {
    std::size_t rounded = rounded_size(size);
    SlabList& with_room = pool.with_room[rounded / 2];
    Slab* slab = with_room.head;
    if (slab == nullptr) {
        slab = take_unused_slab();
        if (slab == nullptr) return nullptr;
        slab->rounded = static_cast<std::uint32_t>(rounded);
        slab->stride = stride_of(rounded);
        SlabLayout layout = layout_of(slab->stride);
        slab->slots_offset = layout.slots_offset;
        slab->capacity = layout.capacity;
        // The bit map of this size may lie where slots of the size before were: cleared, and
        // everything after it unaddressable until granted.
        unpoison(slab + 1, slab->slots_offset - sizeof(Slab));
        std::memset(slab + 1, 0, slab->slots_offset - sizeof(Slab));
        poison(reinterpret_cast<char*>(slab) + slab->slots_offset, SLAB_BYTES - slab->slots_offset);
        slab->live = 0;
        slab->fresh = 0;
        slab->released = 0;
        push_front(with_room, slab);
    }
    std::uint32_t index;
    if (slab->released != 0) {
        index = slab->released - 1;
        char* slot = slot_address(slab, index);
        unpoison(slot, sizeof(std::uint32_t));
        std::memcpy(&slab->released, slot, sizeof(std::uint32_t));
    } else {
        index = slab->fresh++;
    }
    live_bits(slab)[index / 64] |= std::uint64_t{1} << (index % 64);
    if (++slab->live == slab->capacity) unlink(with_room, slab);
    ++pool.small_live;
    char* block = slot_address(slab, index);
    unpoison(block, size);
    std::memset(block, 0, size);
    return block;
}

// The slab and slot of a live small block; false when the pointer is none.
bool find_small(const void* block, Slab*& slab, std::uint32_t& index) {
    auto address = reinterpret_cast<std::uintptr_t>(block);
    std::uintptr_t base = address & ~(std::uintptr_t{SLAB_BYTES} - 1);
    if (!pool.slab_set.contains(base)) return false;
    slab = reinterpret_cast<Slab*>(base);
    std::size_t offset = address - base;
    if (slab->rounded == 0 || offset < slab->slots_offset || (offset - slab->slots_offset) % slab->stride != 0)
        return false;
    index = static_cast<std::uint32_t>((offset - slab->slots_offset) / slab->stride);
    if (index >= slab->fresh) return false;
    return (live_bits(slab)[index / 64] >> (index % 64) & 1u) != 0;
}

void small_release(Slab* slab, std::uint32_t index) {
    // A full slab that gets room queues behind the slabs that had room before: their holes are
    // filled first, so that a run of releases (records dropped in order) empties whole slabs
    // instead of leaving every one of them sparsely used.
    SlabList& with_room = pool.with_room[slab->rounded / 2];
    if (slab->live == slab->capacity) push_back(with_room, slab);
    live_bits(slab)[index / 64] &= ~(std::uint64_t{1} << (index % 64));
    --slab->live;
    --pool.small_live;
    char* slot = slot_address(slab, index);
    poison(slot, slab->stride);
    if (slab->live == 0) {
        // An empty slab serves any size again.
        unlink(with_room, slab);
        slab->rounded = 0;
        push_front(pool.unused, slab);
        return;
    }
    unpoison(slot, sizeof(std::uint32_t));
    std::memcpy(slot, &slab->released, sizeof(std::uint32_t));
    poison(slot, slab->stride);
    slab->released = index + 1;
}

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
    if (size <= SMALL_MAX) return small_alloc(size);
    void* block = std::calloc(1, size);
    if (block == nullptr) return nullptr;
    if (!pool.large.insert(block, rounded_size(size))) {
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
    Slab* slab = nullptr;
    std::uint32_t index = 0;
    if (find_small(block, slab, index)) {
        pool.free_bytes += static_cast<std::int64_t>(slab->rounded) + BLOCK_OVERHEAD;
        small_release(slab, index);
        return 1;
    }
    std::size_t recorded = pool.large.find(block);
    if (recorded == 0) {
        error_hook("!!!! Bad pointer into memory.");
        return 0;
    }
    pool.free_bytes += static_cast<std::int64_t>(recorded) + BLOCK_OVERHEAD;
    pool.large.erase(block);
    std::free(block);
    return 1;
}

void pool_discard(void* block) {
    if (block == nullptr) return;
    Slab* slab = nullptr;
    std::uint32_t index = 0;
    if (find_small(block, slab, index)) {
        small_release(slab, index);
    } else if (pool.large.find(block) != 0) {
        pool.large.erase(block);
        std::free(block);
    }
}

std::int64_t pool_free_bytes() { return pool.free_bytes; }

void pool_reset() {
    pool.large.for_each([](void* block) { std::free(block); });
    pool.large.clear();
    for (void* region : pool.regions) {
        unpoison(region, SLAB_BYTES * SLABS_PER_REGION);
        std::free(region);
    }
    pool.regions.clear();
    pool.slab_set.clear();
    std::fill(std::begin(pool.with_room), std::end(pool.with_room), SlabList{});
    pool.unused = SlabList{};
    pool.small_live = 0;
    pool.free_bytes = 0;
    pool.failures_skip = 0;
    pool.failures_pending = 0;
}

void pool_fail_next_allocations(int count, int skip) {
    pool.failures_pending = count;
    pool.failures_skip = skip;
}

std::size_t pool_live_blocks() { return pool.small_live + pool.large.size(); }
