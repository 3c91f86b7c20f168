/*
 * Tests the pool allocator through its observable state: the estimate of free bytes, the number of
 * live blocks, and the messages it prints. A grant lowers the estimate by the size rounded up to
 * even plus two bytes, and a release gives the same amount back. The fixture resets the pool
 * around each test, often with a small budget so that the warnings are near. Later tests check the
 * pool against a simple model, fill whole pages, and replace the recovery and fatal hooks to
 * follow a failed allocation to its end.
 */
#include "base/pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "base/messages.h"
#include "support/test_support.h"

namespace {

class PoolTest : public ::testing::Test {
protected:
    // The budget of 10000 bytes is small enough to follow by hand and stays above the low-memory
    // limit in the simple tests.
    void SetUp() override { reset_for_test(10000); }
    void TearDown() override { reset_for_test(); }
};

// One byte is rounded up to 2 and costs 2 + 2 = 4, as two bytes do. Three are rounded up to 4 and
// cost 6, so the estimate goes 9996, 9992, 9986.
TEST_F(PoolTest, BlocksOfOneAndTwoBytesCostFourAndGiveFourBack) {
    ConsoleCapture console;
    void* one = pool_alloc(1);
    EXPECT_EQ(pool_free_bytes(), 9996);
    void* two = pool_alloc(2);
    EXPECT_EQ(pool_free_bytes(), 9992);
    void* three = pool_alloc(3);
    EXPECT_EQ(pool_free_bytes(), 9986);
    EXPECT_EQ(pool_free(one), 1);
    EXPECT_EQ(pool_free_bytes(), 9990);
    EXPECT_EQ(pool_free(two), 1);
    EXPECT_EQ(pool_free(three), 1);
    EXPECT_EQ(pool_free_bytes(), 10000);
    EXPECT_EQ(console.text(), "");
}

TEST_F(PoolTest, BlocksOfAnySizeAreReleasedAndCreditedInFull) {
    // Sizes around the limits of a 16-bit size field: read as a signed 16-bit number, a size
    // from 32768 on would look zero or negative, and such a block could never be given back.
    reset_for_test(std::int64_t{1} << 32);
    for (std::size_t size : {std::size_t{32766}, std::size_t{32767}, std::size_t{32768}, std::size_t{65534},
                             std::size_t{65535}, std::size_t{65536}, std::size_t{(1u << 20) + 1}}) {
        ConsoleCapture console;
        const std::int64_t before = pool_free_bytes();
        void* block = pool_alloc(size);
        ASSERT_NE(block, nullptr) << size;
        // For example, 65535 is odd and costs 65535 + 1 + 2 = 65538, while 65534 costs 65536.
        const auto cost = static_cast<std::int64_t>(size + size % 2 + 2);
        EXPECT_EQ(pool_free_bytes(), before - cost) << size;
        EXPECT_EQ(pool_free(block), 1) << size;
        EXPECT_EQ(pool_free_bytes(), before) << size;
        EXPECT_EQ(pool_live_blocks(), 0u) << size;
        EXPECT_EQ(console.text(), "") << size;
    }
}

TEST_F(PoolTest, NewBlocksAreZeroFilledEvenWhereMemoryIsReused) {
    for (int round = 0; round < 3; ++round) {
        auto* bytes = static_cast<unsigned char*>(pool_alloc(200));
        ASSERT_NE(bytes, nullptr);
        for (int i = 0; i < 200; ++i) ASSERT_EQ(bytes[i], 0) << "byte " << i << " of round " << round;
        // Leaves a non-zero pattern behind, so that the next round notices a block reused without
        // being cleared.
        std::memset(bytes, 0xAA, 200);
        ASSERT_EQ(pool_free(bytes), 1);
    }
}

TEST_F(PoolTest, ZeroBytesGiveNullAndANotice) {
    ConsoleCapture console;
    EXPECT_EQ(pool_alloc(0), nullptr);
    EXPECT_EQ(console.text(), ">>>> Allocating 0 bytes of memory.\n");
    // No block is granted, so not even the two bytes of overhead are charged.
    EXPECT_EQ(pool_free_bytes(), 10000);
    EXPECT_EQ(pool_live_blocks(), 0u);
}

TEST_F(PoolTest, LowMemoryWarningStartsBelow1024AndRepeats) {
    reset_for_test(1034);
    ConsoleCapture console;
    const char* low = ">>>> Free memory getting low.\n";
    struct Step {
        std::size_t size;
        std::int64_t estimate;
        std::string printed;
    };
    // From 1034, three blocks of 2 cost 4 each and give 1030, 1026 and 1022; only the last is
    // below 1024. A block of 1 also costs 4 and gives 1018, and 1013 costs 1016 and leaves 2. The
    // warning comes with each grant below the limit, not just the first.
    const Step steps[] = {
        {2, 1030, ""}, {2, 1026, ""}, {2, 1022, low}, {1, 1018, low}, {1013, 2, low},
    };
    std::string expected;
    for (const Step& step : steps) {
        pool_alloc(step.size);
        expected += step.printed;
        EXPECT_EQ(pool_free_bytes(), step.estimate) << "after a block of " << step.size;
        EXPECT_EQ(console.text(), expected) << "after a block of " << step.size;
    }
}

TEST_F(PoolTest, EstimateBelowZeroIsResetToZeroAndNotCorrectedLater) {
    reset_for_test(10);
    ConsoleCapture console;
    void* first = pool_alloc(6);  // 10 - 8 = 2
    EXPECT_EQ(pool_free_bytes(), 2);
    EXPECT_EQ(console.text(), ">>>> Free memory getting low.\n");

    void* second = pool_alloc(4);  // 2 - 6 < 0: reset to exactly 0
    EXPECT_EQ(pool_free_bytes(), 0);
    EXPECT_EQ(console.text(), ">>>> Free memory getting low.\n>>>> No free memory available.\n");

    // It costs 4, which takes the estimate from 0 to -4 and back to 0, with the message printed
    // again.
    pool_alloc(1);  // below 0 again
    EXPECT_EQ(pool_free_bytes(), 0);
    EXPECT_EQ(console.text(),
              ">>>> Free memory getting low.\n>>>> No free memory available.\n>>>> No free memory available.\n");

    // Releasing credits the full cost: the estimate ends above what the allocations left.
    EXPECT_EQ(pool_free(first), 1);
    EXPECT_EQ(pool_free(second), 1);
    // The two releases credit 8 + 6 = 14, more than the starting 10, although the one-byte block
    // is still live.
    EXPECT_EQ(pool_free_bytes(), 14);
    std::string before = console.text();
    pool_alloc(8);  // 14 - 10 = 4, low again but not below zero
    EXPECT_EQ(pool_free_bytes(), 4);
    EXPECT_EQ(console.text(), before + ">>>> Free memory getting low.\n");
}

TEST_F(PoolTest, ReleasingNeverWarns) {
    reset_for_test(100);
    ConsoleCapture console;
    void* block = pool_alloc(10);
    // The block costs 12 and leaves 88, which is below 1024.
    EXPECT_EQ(console.text(), ">>>> Free memory getting low.\n");
    EXPECT_EQ(pool_free(block), 1);
    EXPECT_EQ(pool_free_bytes(), 100);
    // Even the restored 100 is below the limit, but only a grant prints the warning.
    EXPECT_EQ(console.text(), ">>>> Free memory getting low.\n");
}

TEST_F(PoolTest, RefusesNullForeignAndReleasedPointers) {
    auto* block = static_cast<char*>(pool_alloc(16));
    void* released = pool_alloc(8);
    ASSERT_EQ(pool_free(released), 1);
    int on_stack = 0;
    std::vector<char> elsewhere(16);
    // Taken after the release above, so it must hold through all the refused calls below.
    const std::int64_t estimate = pool_free_bytes();

    struct Case {
        const char* what;
        void* pointer;
        const char* message;
    };
    const Case cases[] = {
        {"null", nullptr, ">>>> Freeing NULL memory pointer.\n"},
        {"a stack variable", &on_stack, "!!!! Bad pointer into memory.\n"},
        {"another allocator's memory", elsewhere.data(), "!!!! Bad pointer into memory.\n"},
        {"the middle of a live block", block + 4, "!!!! Bad pointer into memory.\n"},
        {"a released block", released, "!!!! Bad pointer into memory.\n"},
    };
    for (const Case& c : cases) {
        ConsoleCapture console;
        EXPECT_EQ(pool_free(c.pointer), 0) << c.what;
        EXPECT_EQ(console.text(), c.message) << c.what;
        EXPECT_EQ(pool_free_bytes(), estimate) << c.what;
        // The 16-byte block is still the one live block, even after the attempt with a pointer
        // into its middle.
        EXPECT_EQ(pool_live_blocks(), 1u) << c.what;
    }
    ConsoleCapture console;
    EXPECT_EQ(pool_free(block), 1);
    // The second release of the same pointer is refused like any other pointer that is no live
    // block.
    EXPECT_EQ(pool_free(block), 0);
    EXPECT_EQ(console.text(), "!!!! Bad pointer into memory.\n");
}

TEST_F(PoolTest, ManyBlocksReleasedInAnyOrderKeepTheRecordExact) {
    // Enough blocks to grow the record several times; releases in a scrambled order move entries
    // within it, and every block must still be found exactly once.
    reset_for_test();
    const std::int64_t start = pool_free_bytes();
    std::vector<void*> blocks;
    for (std::size_t i = 0; i < 50000; ++i) blocks.push_back(pool_alloc(1 + i % 7));
    for (std::size_t step = 0; step < blocks.size(); ++step) {
        // 7919 shares no factor with 50000, so the steps reach each index exactly once, in a
        // scattered order.
        std::size_t i = (step * 7919) % blocks.size();
        if (i % 3 == 0) {
            ASSERT_EQ(pool_free(blocks[i]), 1) << i;
            // Marks the block as gone, so that the second pass releases only the remaining ones.
            blocks[i] = nullptr;
        }
    }
    ConsoleCapture console;
    // The rest go in the order they were granted, after the scattered releases have rearranged the
    // record.
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        if (blocks[i] != nullptr) {
            ASSERT_EQ(pool_free(blocks[i]), 1) << i;
        }
    }
    EXPECT_EQ(pool_live_blocks(), 0u);
    EXPECT_EQ(pool_free_bytes(), start);
    EXPECT_EQ(console.text(), "");
}

TEST_F(PoolTest, RecordStaysFastWhenAResetHandsTheSameBlocksBack) {
    // pool_reset releases the blocks in the order of its record; an allocator that reuses the
    // last released block first then hands them back in that order. Placed by the same hash,
    // they would all crowd into one end of the record's table (minutes for a few runs of this
    // size under the sanitizers).
    auto started = std::chrono::steady_clock::now();
    // The blocks are left live on purpose: the reset at the start of the next run is what releases
    // them.
    for (int run = 0; run < 4; ++run) {
        reset_for_test();
        for (std::size_t i = 0; i < 1000000; ++i) ASSERT_NE(pool_alloc(i % 2 == 0 ? 2 : 56), nullptr);
        EXPECT_EQ(pool_live_blocks(), 1000000u);
    }
    // The limit covers all four runs together and is wide, meant to catch crowding in the table
    // and not small differences in speed.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
}

// A plain model of what the pool promises: the live blocks with their sizes and contents, the
// estimate, and what each release (or discard) answers and prints.
TEST_F(PoolTest, RandomGrantsAndReleasesAgreeWithASimpleModel) {
#if defined(__SANITIZE_ADDRESS__)
    // Fewer steps, as the address sanitizer slows each one: 6 batches of 10000 instead of 60.
    constexpr long STEPS = 60000;
#else
    constexpr long STEPS = 600000;
#endif
    reset_for_test();
    struct Live {
        std::size_t size;
        unsigned char fill;
    };
    // Ordered by address, which lets random_live look up a position with lower_bound.
    std::map<unsigned char*, Live> live;
    std::vector<unsigned char*> released;
    std::vector<unsigned char> elsewhere(64);
    std::int64_t estimate = pool_free_bytes();
    // A fixed seed repeats the same sequence of choices in each run.
    std::mt19937_64 random(7);
    // Mostly small sizes, the boundary of the slab sizes, and larger blocks.
    auto next_size = [&]() -> std::size_t {
        // Five of eight draws give 1 to 64 bytes. Case 1 gives 1000 to 1049, on both sides of
        // 1024, and cases 0 and 2 can also give 0, which the grant branch handles apart.
        switch (random() % 8) {
        case 0: return static_cast<std::size_t>(random() % 5000);
        case 1: return 1000 + static_cast<std::size_t>(random() % 50);
        case 2: return static_cast<std::size_t>(random() % 300);
        default: return 1 + static_cast<std::size_t>(random() % 64);
        }
    };
    auto random_live = [&]() {
        auto it = live.lower_bound(reinterpret_cast<unsigned char*>(random()));
        // The callers check that live is not empty first; otherwise begin() would be no block to
        // use.
        return it == live.end() ? live.begin() : it;
    };
    const std::string bad = "!!!! Bad pointer into memory.\n";
    for (long batch = 0; batch < STEPS / 10000; ++batch) {
        // A new capture for each batch goes with the empty expected text, so the comparison covers
        // this batch's messages only.
        ConsoleCapture console;
        std::string expected;
        for (int step = 0; step < 10000; ++step) {
            unsigned choice = static_cast<unsigned>(random() % 100);
            // Grow to some thousands of blocks, then hover around that.
            if (live.size() < 4000 && choice < 30) choice = 0;
            // The ranges are shares of a hundred: 45 grants, 40 releases, 3 discards, and the rest
            // calls with pointers that are no live block. A branch that needs a block falls
            // through to a later one when there is none.
            if (choice < 45) {
                std::size_t size = next_size();
                auto* block = static_cast<unsigned char*>(pool_alloc(size));
                if (size == 0) {
                    ASSERT_EQ(block, nullptr);
                    expected += ">>>> Allocating 0 bytes of memory.\n";
                    continue;
                }
                ASSERT_NE(block, nullptr);
                // Aligned for any object of that size: to its largest power-of-two factor, up to 8.
                std::size_t alignment = std::min<std::size_t>(size & (~size + 1), 8);
                ASSERT_EQ(reinterpret_cast<std::uintptr_t>(block) % alignment, 0u) << size;
                for (std::size_t k = 0; k < size; ++k) ASSERT_EQ(block[k], 0) << "byte " << k << " of " << size;
                // Between 1 and 255, never 0, so a filled block cannot be mistaken for a cleared
                // one.
                auto fill = static_cast<unsigned char>(1 + random() % 255);
                std::memset(block, fill, size);
                // Insertion fails if the address is already a key, which shows a grant of memory
                // that is still in use.
                ASSERT_TRUE(live.emplace(block, Live{size, fill}).second) << "a live block granted twice";
                estimate -= static_cast<std::int64_t>(size + size % 2) + BLOCK_OVERHEAD;
            } else if (choice < 85 && !live.empty()) {
                auto it = random_live();
                for (std::size_t k = 0; k < it->second.size; ++k)
                    ASSERT_EQ(it->first[k], it->second.fill) << "byte " << k << " overwritten";
                // The contents were checked just before, because after the release the block may
                // no longer be read.
                ASSERT_EQ(pool_free(it->first), 1);
                estimate += static_cast<std::int64_t>(it->second.size + it->second.size % 2) + BLOCK_OVERHEAD;
                released.push_back(it->first);
                live.erase(it);
            } else if (choice < 88 && !live.empty()) {
                // Given back without credit: the estimate stays, the pointer is no block any more.
                auto it = random_live();
                pool_discard(it->first);
                // A discarded pointer joins the released ones: a later pool_free on it must be
                // refused too.
                released.push_back(it->first);
                live.erase(it);
            } else if (choice < 89) {
                pool_discard(elsewhere.data() + random() % elsewhere.size());  // no block: nothing happens
            } else if (choice < 90 && !released.empty()) {
                unsigned char* old = released[static_cast<std::size_t>(random() % released.size())];
                // The pool may hand out an old address again, and then releasing it would rightly
                // succeed.
                if (live.count(old) != 0) continue;  // granted again since
                ASSERT_EQ(pool_free(old), 0);
                expected += bad;
            } else if (choice < 95 && !live.empty()) {
                auto it = random_live();
                // A block of one byte has no address inside it besides its start, and the
                // remainder by size - 1 would divide by zero. From 2 on, the offset lies between 1
                // and size - 1.
                if (it->second.size < 2) continue;
                ASSERT_EQ(pool_free(it->first + 1 + random() % (it->second.size - 1)), 0);
                expected += bad;
            } else if (choice < 98) {
                ASSERT_EQ(pool_free(elsewhere.data() + random() % elsewhere.size()), 0);
                expected += bad;
            } else {
                ASSERT_EQ(pool_free(nullptr), 0);
                expected += ">>>> Freeing NULL memory pointer.\n";
            }
            // Bounds the memory of the test by dropping the older part of the list.
            if (released.size() > 100000) released.erase(released.begin(), released.begin() + 50000);
        }
        // The totals are compared once per batch, so a mismatch may come from any of its 10000
        // steps.
        ASSERT_EQ(pool_free_bytes(), estimate) << "batch " << batch;
        ASSERT_EQ(pool_live_blocks(), live.size()) << "batch " << batch;
        ASSERT_EQ(console.text(), expected) << "batch " << batch;
    }
    // A refused request changes nothing, and what was granted stays intact.
    pool_fail_next_allocations(1);
    ConsoleCapture console;
    // With the hooks that the reset leaves in place, a failed allocation ends the run, seen here
    // as RunExit.
    EXPECT_THROW(pool_alloc(24), RunExit);
    EXPECT_EQ(console.text(), "!!!! Out of memory.\n");
    EXPECT_EQ(pool_free_bytes(), estimate);
    EXPECT_EQ(pool_live_blocks(), live.size());
    // Counted up from the present estimate and not compared with the start, because discarded
    // blocks never gave their cost back.
    std::int64_t estimate_after_all_releases = estimate;
    for (auto& [block, data] : live) {
        for (std::size_t k = 0; k < data.size; ++k) ASSERT_EQ(block[k], data.fill);
        ASSERT_EQ(pool_free(block), 1);
        estimate_after_all_releases += static_cast<std::int64_t>(data.size + data.size % 2) + BLOCK_OVERHEAD;
    }
    EXPECT_EQ(pool_live_blocks(), 0u);
    EXPECT_EQ(pool_free_bytes(), estimate_after_all_releases);
}

TEST_F(PoolTest, BlocksFillingManyPoolPagesOfOneSizeKeepTheirContents) {
    // Enough blocks of each size to fill several of the pool's 64 KB pages to their last slot,
    // where its own record of the page meets the blocks.
    reset_for_test();
    for (std::size_t size : {1u, 2u, 3u, 4u, 6u, 8u, 12u, 20u, 36u, 100u, 1000u, 1024u}) {
        // Sizes below 4 are counted as 4 bytes. Size 1 gives 3 * 16384 + 7 = 49159 blocks and size
        // 1024 gives 3 * 64 + 7 = 199, three pages' worth and a few more.
        std::size_t count = 3 * (65536 / std::max<std::size_t>(size, 4)) + 7;
        std::vector<unsigned char*> blocks;
        for (std::size_t k = 0; k < count; ++k) {
            auto* block = static_cast<unsigned char*>(pool_alloc(size));
            ASSERT_NE(block, nullptr);
            // The value runs from 1 to 251, so it fits a byte and is never 0. Since 251 is prime,
            // the pattern does not repeat in step with power-of-two block counts.
            std::memset(block, static_cast<int>(k % 251 + 1), size);
            blocks.push_back(block);
        }
        // Every other block goes and comes back; then all are checked and released.
        for (std::size_t k = 0; k < count; k += 2) ASSERT_EQ(pool_free(blocks[k]), 1);
        for (std::size_t k = 0; k < count; k += 2) {
            blocks[k] = static_cast<unsigned char*>(pool_alloc(size));
            ASSERT_NE(blocks[k], nullptr);
            // Released blocks held their pattern, so a returning one must have been cleared.
            for (std::size_t b = 0; b < size; ++b) ASSERT_EQ(blocks[k][b], 0) << size;
            std::memset(blocks[k], static_cast<int>(k % 251 + 1), size);
        }
        for (std::size_t k = 0; k < count; ++k) {
            // Neighbours hold different values, so a block that overlaps another or the page's own
            // record shows up here.
            for (std::size_t b = 0; b < size; ++b) ASSERT_EQ(blocks[k][b], k % 251 + 1) << "size " << size << " block " << k;
        }
        for (unsigned char* block : blocks) ASSERT_EQ(pool_free(block), 1) << size;
        EXPECT_EQ(pool_live_blocks(), 0u);
    }
}

TEST_F(PoolTest, StartingEstimateIsReportedInKilobytesBeyond32Bits) {
    ConsoleCapture console;
    // 5 * 2^40 bytes are 5 * 2^30 = 5368709120 kilobytes, too many for a 32-bit number.
    EXPECT_EQ(pool_init_with_budget(std::int64_t{5} << 40), 1);
    EXPECT_EQ(pool_free_bytes(), std::int64_t{5} << 40);
    EXPECT_EQ(pool_init_with_budget(1023), 1);
    // 1023 and 0 both print 0K, since the division drops the remainder, but only the zero budget
    // is answered with 0.
    EXPECT_EQ(pool_init_with_budget(0), 0);
    EXPECT_EQ(console.text(),
              ">>>> Available memory is 5368709120K bytes.\n"
              ">>>> Available memory is 0K bytes.\n"
              ">>>> Available memory is 0K bytes.\n");
}

TEST_F(PoolTest, ExhaustedMemoryEndsTheRunWithStatus1) {
    // The second argument lets one allocation through before the failure, so a live block exists
    // when memory runs out.
    pool_fail_next_allocations(1, 1);
    void* granted = pool_alloc(10);
    ASSERT_NE(granted, nullptr);
    ConsoleCapture console;
    try {
        pool_alloc(10);
        FAIL() << "the allocation returned";
    } catch (const RunExit& exit) {
        EXPECT_EQ(exit.status, 1);
    }
    EXPECT_EQ(console.text(), "!!!! Out of memory.\n");
    // The refused request leaves no entry; the block granted earlier is still counted.
    EXPECT_EQ(pool_live_blocks(), 1u);
}

// Recovery hooks of the test: what they were asked, and what they answer.
std::vector<unsigned> recovery_requests;
std::vector<std::string> fatal_messages;
// The setup clears the recorded lists but not these two answers, so each recovery test sets both
// before it allocates.
int recovery_answer = 0;
bool recovery_frees_memory = false;

int record_recovery(std::uint16_t bytes_wanted) {
    recovery_requests.push_back(bytes_wanted);
    // Cancels the failures still pending, which stands for memory having been freed.
    if (recovery_frees_memory) pool_fail_next_allocations(0);
    return recovery_answer;
}

// Only records and returns, so pool_alloc carries on after the fatal hook and its result can be
// checked.
void record_fatal(const char* text) { fatal_messages.emplace_back(text); }

class PoolRecoveryTest : public PoolTest {
protected:
    void SetUp() override {
        // Runs first, so that the reset cannot undo the hooks and failures set below.
        PoolTest::SetUp();
        recovery_requests.clear();
        fatal_messages.clear();
        memory_recovery_hook = record_recovery;
        fatal_hook = record_fatal;
        // Two failures cover the first attempt and the retry, unless the recovery hook cancels the
        // second.
        pool_fail_next_allocations(2);
    }
};

TEST_F(PoolRecoveryTest, SuccessfulRecoveryRetriesOnce) {
    recovery_answer = 1;
    recovery_frees_memory = true;
    ConsoleCapture console;
    void* block = pool_alloc(100);
    EXPECT_NE(block, nullptr);
    // The hook is asked for 1024 bytes more than the request: 100 + 1024 = 1124.
    EXPECT_EQ(recovery_requests, std::vector<unsigned>{1124});
    EXPECT_TRUE(fatal_messages.empty());
    EXPECT_EQ(console.text(), "!!!! Out of memory.\n");
    // Only the successful retry is charged, 100 + 2 bytes, and the failed first attempt costs
    // nothing.
    EXPECT_EQ(pool_free_bytes(), 10000 - 102);
}

TEST_F(PoolRecoveryTest, RetryThatFailsAgainGivesNullSilently) {
    recovery_answer = 1;
    recovery_frees_memory = false;
    ConsoleCapture console;
    EXPECT_EQ(pool_alloc(65535), nullptr);
    // 65535 + 1024 = 66559, and less 65536 that is 1023.
    EXPECT_EQ(recovery_requests, std::vector<unsigned>{1023});  // the 16-bit sum wraps
    EXPECT_TRUE(fatal_messages.empty());
    EXPECT_EQ(console.text(), "!!!! Out of memory.\n");
    // Neither attempt granted a block, so the estimate is untouched.
    EXPECT_EQ(pool_free_bytes(), 10000);
}

TEST_F(PoolRecoveryTest, RefusedRecoveryGoesToTheFatalHook) {
    recovery_answer = 0;
    recovery_frees_memory = false;
    ConsoleCapture console;
    // Answer 0 means no retry: the fatal hook is called, and as it returns here, the caller gets
    // null.
    EXPECT_EQ(pool_alloc(8), nullptr);
    EXPECT_EQ(fatal_messages, std::vector<std::string>{"!!!! Memory cannot be recovered."});
    EXPECT_EQ(console.text(), "!!!! Out of memory.\n");
}

}  // namespace
