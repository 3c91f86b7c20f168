/*
 * Exercises the item lists, symbol use counts, symbol lookup and name lists against real pool
 * memory. A test stages a record on the stack and hands it to add_item, which copies it into the
 * pool and moves the list handle to the new node; the test then inspects nodes, counters, live
 * block counts and captured console text. Placing a symbol also raises use counts through the
 * symbols nested in it, and several tests bound that work by time or by an entry counter.
 * Everything rests on shared pool state, so the fixture resets it around each test.
 */
#include "model/items.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "base/messages.h"
#include "base/pool.h"
#include "support/test_support.h"

namespace {

class ItemsTest : public ::testing::Test {
protected:
    // Tests here leave their lists allocated and memory_recovery_hook set, so the reset on both
    // sides is the one cleanup that keeps block counts and allocation failures from leaking into
    // the next test.
    void SetUp() override { reset_for_test(); }
    void TearDown() override { reset_for_test(); }
};

// A recovery hook that lets a refused allocation be retried (the retry is refused too).
int recover_nothing(std::uint16_t) { return 1; }

LineItem line(float x1, float y1, float x2, float y2) { return LineItem{{}, x1, y1, x2, y2}; }

// Returns the new symbol's node: add_item moves the handle to the node it just added, so the
// handle doubles as the result. EXPECT is used because ASSERT cannot return from a function with a
// value.
ItemNode* add_symbol(ItemList& symbols, const char* name, ItemList items = nullptr) {
    SymbolItem staged{};
    staged.items = items;
    // build_doubling_chain passes the buffer of a string that dies with its loop pass, so this
    // relies on add_item keeping its own copy of the name.
    staged.name = const_cast<char*>(name);
    EXPECT_EQ(add_item(&symbols, ITEM_SYMBOL, &staged), 1);
    return symbols;
}

// Appends an unscaled, unrotated use of the symbol, which is what drives the use counts. The list
// comes in by reference because its handle moves to the new node. A failed ASSERT leaves this
// helper only, not the calling test.
void place(ItemList& list, ItemNode* symbol_node) {
    InstanceItem staged{};
    staged.attr.style = INSTANCE_SYMBOL;
    staged.place = Placement{0, 0, 1, 1, 0, 0};
    staged.target = symbol_node;
    staged.name = static_cast<SymbolItem*>(symbol_node->data)->name;
    ASSERT_EQ(add_item(&list, ITEM_INSTANCE, &staged), 1);
}

// The cast is unchecked, so the node must hold a symbol record.
SymbolItem& symbol_of(ItemNode* node) { return *static_cast<SymbolItem*>(node->data); }

// Reads each record as a line, so the list may hold nothing else.
std::vector<float> walk_x1(ItemList list) {
    std::vector<float> seen;
    for_each_node(list, [&seen](ItemNode* node) { seen.push_back(static_cast<LineItem*>(node->data)->x1); });
    return seen;
}

TEST_F(ItemsTest, LinkingKeepsTheLastNodeAsHandleAndInsertionOrder) {
    // One node must link to itself, and with two nodes next and prev are the same neighbour; the
    // longer rings tell the two directions apart.
    for (int count : {1, 2, 3, 5}) {
        SCOPED_TRACE(count);
        ItemList list = nullptr;
        std::vector<ItemNode*> nodes;
        for (int i = 0; i < count; ++i) {
            LineItem staged = line(static_cast<float>(i), 0, static_cast<float>(i), 1);
            ASSERT_EQ(add_item(&list, ITEM_LINE, &staged), 1);
            nodes.push_back(list);
        }
        EXPECT_EQ(list, nodes.back());
        for (int i = 0; i < count; ++i) {
            ItemNode* node = nodes[static_cast<std::size_t>(i)];
            EXPECT_EQ(node->next, nodes[static_cast<std::size_t>((i + 1) % count)]);
            // Adding count before subtracting keeps the index from going negative: for node 0 of 3
            // it is (0 + 3 - 1) % 3 = 2, the last node.
            EXPECT_EQ(node->prev, nodes[static_cast<std::size_t>((i + count - 1) % count)]);
            EXPECT_EQ(node_kind(node), ITEM_LINE);
            EXPECT_EQ(node->node_flags, NODE_LINKED);
        }
        std::vector<float> expected;
        for (int i = 0; i < count; ++i) expected.push_back(static_cast<float>(i));
        EXPECT_EQ(walk_x1(list), expected);
    }
}

// A dropped line still returns 1, so a caller cannot read the result as proof that a node was
// added; only the handle shows that.
TEST_F(ItemsTest, ZeroLengthLineIsDroppedWithANoticeAndSuccess) {
    struct Case {
        LineItem staged;
        bool added;
    };
    // The ends are compared as float values: 1.0000001f rounds to the next float above 1 and
    // counts as a length, while 0.0f and -0.0f compare equal and do not.
    const Case cases[] = {
        {line(1, 2, 1, 2), false},
        {line(1, 2, 1, 2.5f), true},
        {line(1, 2, 1.0000001f, 2), true},  // no tolerance
        {line(0.0f, 0.0f, -0.0f, -0.0f), false},
    };
    for (const Case& c : cases) {
        ItemList list = nullptr;
        ConsoleCapture console;
        EXPECT_EQ(add_item(&list, ITEM_LINE, &c.staged), 1);
        EXPECT_EQ(list != nullptr, c.added);
        EXPECT_EQ(console.text(), c.added ? "" : ">>>> Ignoring zero length line.\n");
    }
}

TEST_F(ItemsTest, RecordsAndWhatTheyPointToAreCopiedIntoThePool) {
    ItemList list = nullptr;
    char text[] = "LMabc";
    TextItem staged_text{};
    staged_text.length = 99;  // not compared with the string
    staged_text.text = text;
    ASSERT_EQ(add_item(&list, ITEM_TEXT, &staged_text), 1);
    // Changing the caller's buffer after the add shows whether the record still points at it.
    text[2] = 'X';
    const auto& copied_text = *static_cast<TextItem*>(list->data);
    EXPECT_STREQ(copied_text.text, "LMabc");
    EXPECT_EQ(copied_text.length, 99);

    Point points[] = {{1, 2}, {3, 4}, {5, 6}};
    PolygonItem staged_polygon{};
    staged_polygon.poly_flags = POLY_CLOSED;
    staged_polygon.point_count = 3;
    staged_polygon.points = points;
    ASSERT_EQ(add_item(&list, ITEM_POLYGON, &staged_polygon), 1);
    points[0].x = 100;
    const auto& copied_polygon = *static_cast<PolygonItem*>(list->data);
    ASSERT_NE(copied_polygon.points, points);
    EXPECT_EQ(copied_polygon.points[0].x, 1);
    EXPECT_EQ(copied_polygon.points[2].y, 6);

    char name[] = "door";
    InstanceItem group{};
    group.attr.style = 7;
    group.name = name;
    group.note = nullptr;
    // Taken after the text and polygon were added, so the difference below belongs to the instance
    // alone. Its null note takes no block.
    std::size_t blocks = pool_live_blocks();
    ConsoleCapture console;
    ASSERT_EQ(add_item(&list, ITEM_INSTANCE, &group), 1);
    const auto& copied_group = *static_cast<InstanceItem*>(list->data);
    EXPECT_NE(copied_group.name, name);
    EXPECT_STREQ(copied_group.name, "door");
    EXPECT_EQ(copied_group.note, nullptr);
    EXPECT_EQ(pool_live_blocks(), blocks + 3);  // record, name, node
    EXPECT_EQ(console.text(), "");
}

// A zero point count becomes a request for 0 bytes, which the pool refuses with its own message.
// The unchanged block count shows that nothing taken on the way is left behind.
TEST_F(ItemsTest, PolygonWithoutPointsFailsAndAddsNothing) {
    ItemList list = nullptr;
    PolygonItem staged{};
    std::size_t blocks = pool_live_blocks();
    ConsoleCapture console;
    EXPECT_EQ(add_item(&list, ITEM_POLYGON, &staged), 0);
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(pool_live_blocks(), blocks);
    EXPECT_EQ(console.text(), ">>>> Allocating 0 bytes of memory.\n");
}

TEST_F(ItemsTest, FailedAllocationLeavesListAndCountsAsTheyWere) {
    memory_recovery_hook = recover_nothing;
    ItemList symbols = nullptr;
    ItemNode* door = add_symbol(symbols, "door");
    ItemList list = nullptr;
    // Two placements give a known starting state: a ring of two nodes and a use count of 2, both
    // of which must survive each failure below.
    place(list, door);
    place(list, door);
    ItemList list_before = list;
    // Refuse the record, the name copy, and the node (each allocation is tried twice).
    for (int skip : {0, 1, 2}) {
        SCOPED_TRACE(skip);
        InstanceItem staged{};
        staged.attr.style = INSTANCE_SYMBOL;
        staged.target = door;
        staged.name = const_cast<char*>("door");
        std::size_t blocks = pool_live_blocks();
        // Lets skip allocations through, then refuses two: the attempt and the retry granted by
        // the hook. With skip 2 the record and name already exist when the node is refused, so
        // both have to be released again.
        pool_fail_next_allocations(2, skip);
        ConsoleCapture console;
        EXPECT_EQ(add_item(&list, ITEM_INSTANCE, &staged), 0);
        EXPECT_EQ(list, list_before);
        // Two steps lead back to the handle only while the ring still has exactly its two nodes.
        EXPECT_EQ(list->next->next, list);
        EXPECT_EQ(symbol_of(door).use_count, 2);
        EXPECT_EQ(pool_live_blocks(), blocks);
        // One message covers both refusals, so the pool reports a request that finally failed, not
        // each try.
        EXPECT_EQ(console.text(), "!!!! Out of memory.\n");
    }
}

TEST_F(ItemsTest, UseCountsFollowNestedSymbols) {
    ItemList symbols = nullptr;
    ItemNode* n = add_symbol(symbols, "N");
    ItemList s_items = nullptr;
    // N is counted as soon as it is placed in the item list that S will own, before S itself
    // exists or is used. That is why the first use of S adds nothing to N.
    place(s_items, n);
    EXPECT_EQ(symbol_of(n).use_count, 1);
    ItemNode* s = add_symbol(symbols, "S", s_items);
    ItemList top = nullptr;

    struct Step {
        int s_count;
        int n_count;
    };
    // The first use of S counts S alone; every further use also counts N inside it.
    const Step steps[] = {{1, 1}, {2, 2}, {3, 3}};
    for (const Step& step : steps) {
        place(top, s);
        EXPECT_EQ(symbol_of(s).use_count, step.s_count);
        EXPECT_EQ(symbol_of(n).use_count, step.n_count);
    }
    // Placements raise use_count alone; use_count2 is a separate counter, and either one being
    // nonzero makes symbol_in_use true.
    EXPECT_EQ(symbol_of(n).use_count2, 0);
    EXPECT_TRUE(symbol_in_use(&symbol_of(s)));

    SymbolItem counted_elsewhere{};
    EXPECT_FALSE(symbol_in_use(&counted_elsewhere));
    counted_elsewhere.use_count2 = 1;
    EXPECT_TRUE(symbol_in_use(&counted_elsewhere));
}

// Symbols S0 .. S(depth): each S(k) places S(k-1) twice; the top is placed twice. S(k) then has
// 2^(depth + 1 - k) placed copies.
std::vector<ItemNode*> build_doubling_chain(ItemList& symbols, ItemList& top, int depth) {
    // Entry k is the node of S(k), so callers can index the chain by nesting level.
    std::vector<ItemNode*> chain;
    chain.push_back(add_symbol(symbols, "S0"));
    for (int k = 1; k <= depth; ++k) {
        // Each symbol needs a fresh list, since the handle is handed over to the symbol when it is
        // added.
        ItemList items = nullptr;
        place(items, chain.back());
        place(items, chain.back());
        std::string name = "S" + std::to_string(k);
        chain.push_back(add_symbol(symbols, name.c_str(), items));
    }
    place(top, chain.back());
    place(top, chain.back());
    return chain;
}

// With depth 6 the counts run from 2 for S6 up to 2^7 = 128 for S0, so doubling shows without the
// cap taking part.
TEST_F(ItemsTest, UseCountsAreExactBelowTheCap) {
    ItemList symbols = nullptr;
    ItemList top = nullptr;
    const int depth = 6;
    std::vector<ItemNode*> chain = build_doubling_chain(symbols, top, depth);
    for (int k = 0; k <= depth; ++k) {
        EXPECT_EQ(symbol_of(chain[static_cast<std::size_t>(k)]).use_count, 1 << (depth + 1 - k)) << "S" << k;
    }
}

TEST_F(ItemsTest, ExponentialNestingIsCountedFastAndCountsStayPositive) {
    ItemList symbols = nullptr;
    ItemList top = nullptr;
    const int depth = 40;
    // The clock covers building the chain, because the counting happens inside each place call.
    // Visiting every copy one by one would mean about 2^41 steps for S0.
    auto started = std::chrono::steady_clock::now();
    std::vector<ItemNode*> chain = build_doubling_chain(symbols, top, depth);
    auto took = std::chrono::steady_clock::now() - started;
    EXPECT_LT(took, std::chrono::milliseconds(500));
    for (int k = 0; k <= depth; ++k) {
        // 2^(41 - k) copies; counts stop at the cap instead of wrapping.
        int exponent = depth + 1 - k;
        // The exponent reaches 41, too far to shift a 32-bit int, so large ones go straight to the
        // cap. The braces give std::min two arguments of the same type.
        int expected = exponent >= 15 ? USE_COUNT_CAP : std::min(1 << exponent, int{USE_COUNT_CAP});
        EXPECT_EQ(symbol_of(chain[static_cast<std::size_t>(k)]).use_count, expected) << "S" << k;
    }
}

TEST_F(ItemsTest, LongDoublingChainIsCountedInLinearTime) {
    // 20,000 symbols, each placing the one before twice: every new symbol pushes counts up to the
    // cap along the chain below it, so the cap bounds the work per symbol.
    ItemList symbols = nullptr;
    ItemList top = nullptr;
    // The entry counter is a running total, so only its growth is compared.
    const std::uint64_t before = symbol_use_entries();
    std::vector<ItemNode*> chain = build_doubling_chain(symbols, top, 20000);
    EXPECT_LE(symbol_use_entries() - before, static_cast<std::uint64_t>(USE_COUNT_CAP) * 20000);
    // The lower bound proves that the counter moves at all; otherwise the upper bound would hold
    // trivially.
    EXPECT_GT(symbol_use_entries() - before, 20000u);
    EXPECT_EQ(symbol_of(chain.front()).use_count, USE_COUNT_CAP);
    EXPECT_EQ(symbol_of(chain.back()).use_count, 2);
}

TEST_F(ItemsTest, LargeSymbolPlacedOftenIsCountedFast) {
    // Counting a placement looks at the symbols a symbol places, not at all of its items.
    ItemList symbols = nullptr;
    ItemNode* leaf = add_symbol(symbols, "leaf");
    ItemList items = nullptr;
    for (int i = 0; i < 20000; ++i) {
        // Each line is one unit long, so none is dropped as zero length and the symbol really
        // holds 20,000 of them.
        LineItem staged = line(0, static_cast<float>(i), 1, static_cast<float>(i));
        ASSERT_EQ(add_item(&items, ITEM_LINE, &staged), 1);
    }
    place(items, leaf);
    ItemNode* big = add_symbol(symbols, "big", items);
    ItemList top = nullptr;
    auto started = std::chrono::steady_clock::now();
    // One below the cap, so every placement does its full counting work. The leaf starts at 1 from
    // the definition of big, gains nothing from the first placement and 1 from each later one: 1 +
    // (placements - 1) = placements.
    const int placements = USE_COUNT_CAP - 1;
    for (int i = 0; i < placements; ++i) place(top, big);
    auto took = std::chrono::steady_clock::now() - started;
    EXPECT_LT(took, std::chrono::milliseconds(500));
    EXPECT_EQ(symbol_of(big).use_count, placements);
    EXPECT_EQ(symbol_of(leaf).use_count, placements);
}

TEST_F(ItemsTest, SymbolPlacingItselfStillTerminates) {
    // Not made by any reader, but counting must not hang on it.
    ItemList symbols = nullptr;
    ItemNode* loop = add_symbol(symbols, "loop");
    ItemList top = nullptr;
    place(top, loop);
    // Appends to the item list inside the stored symbol record, which closes the cycle. From then
    // on a further use of the symbol counts the symbol itself again, and reaching the cap is what
    // ends the recursion.
    place(symbol_of(loop).items, loop);
    place(top, loop);
    EXPECT_EQ(symbol_of(loop).use_count, USE_COUNT_CAP);
}

TEST_F(ItemsTest, FindSymbolPrefersTheMostRecentExactName) {
    ItemList symbols = nullptr;
    EXPECT_EQ(find_symbol(symbols, "door"), nullptr);
    ItemNode* first = add_symbol(symbols, "door");
    ItemNode* window = add_symbol(symbols, "window");
    ItemNode* second = add_symbol(symbols, "door");
    // A repeated name is neither merged nor refused; the older node stays in the list but a lookup
    // by name no longer reaches it.
    EXPECT_NE(first, second);
    struct Case {
        const char* name;
        ItemNode* found;
    };
    // Matching is case-sensitive and covers the whole name, so neither a prefix nor a longer name
    // is found.
    const Case cases[] = {
        {"door", second}, {"window", window}, {"Door", nullptr}, {"doo", nullptr}, {"doors", nullptr}, {"", nullptr},
    };
    for (const Case& c : cases) EXPECT_EQ(find_symbol(symbols, c.name), c.found) << c.name;
}

TEST_F(ItemsTest, SymbolIndexAnswersAsFindSymbolWhileTheListGrows) {
    ItemList symbols = nullptr;
    // Built while the handle is still null and not rebuilt later, so the index has to follow the
    // variable itself rather than the value it had here.
    SymbolIndex index(symbols);
    const char* names[] = {"door", "window", "Door", "", "stair"};
    // find_symbol serves as the reference answer. Names are also asked for before they exist, so a
    // remembered miss must give way once the symbol is added.
    auto agree = [&](const char* when) {
        for (const char* name : names) EXPECT_EQ(index.find(name), find_symbol(symbols, name)) << when << ": " << name;
    };
    agree("empty list");
    add_symbol(symbols, "door");
    agree("one symbol");
    add_symbol(symbols, "window");
    // A node that is not a symbol sits between the two doors; the index has to step over it and
    // still let the newer door replace the older.
    MarkerItem marker{};
    ASSERT_EQ(add_item(&symbols, ITEM_MARKER, &marker), 1);
    add_symbol(symbols, "door");
    agree("a second door after a marker");
    add_symbol(symbols, "");
    add_symbol(symbols, "window");
    agree("later names");
}

// Writes the list as "3=walls;0=doors;" so that one comparison checks indexes, names and order.
// Unlike the item rings, this list ends in null.
std::string names_of(const NameEntry* list) {
    std::string out;
    for (; list != nullptr; list = list->next) out += std::to_string(list->index) + "=" + list->name + ";";
    return out;
}

TEST_F(ItemsTest, NameListsKeepFirstAppearanceOrderAndReplaceNames) {
    NameEntry* list = nullptr;
    // The list takes ownership of the pool string, so the caller does not free it.
    set_list_name(&list, pool_strdup("walls"), 3);
    set_list_name(&list, pool_strdup("doors"), 0);
    std::size_t blocks = pool_live_blocks();
    // Index 3 is already present, so its entry keeps its place and only the name changes: one
    // block comes in with the new string and one goes out with the old.
    set_list_name(&list, pool_strdup("outer walls"), 3);
    EXPECT_EQ(pool_live_blocks(), blocks);  // the old name was released
    set_list_name(&list, pool_strdup("roof"), 255);
    EXPECT_EQ(names_of(list), "3=outer walls;0=doors;255=roof;");
}

TEST_F(ItemsTest, NameListOutOfMemoryIsReportedOnlyForTheFirstEntry) {
    memory_recovery_hook = recover_nothing;
    struct Case {
        bool list_empty;
        const char* output;  // the pool's own message, then the list's
        const char* names;
    };
    // Both cases fail to get the new entry and leave the list as it was; they differ in whether
    // the list adds its own message after the pool's.
    const Case cases[] = {
        {true, "!!!! Out of memory.\n!!!! Out of memory\n", ""},
        {false, "!!!! Out of memory.\n", "1=kept;"},
    };
    for (const Case& c : cases) {
        NameEntry* list = nullptr;
        if (!c.list_empty) set_list_name(&list, pool_strdup("kept"), 1);
        char* name = pool_strdup("lost");
        // Counted after the name was duplicated, so the expected drop of one is that name:
        // ownership passes to set_list_name even when it fails.
        std::size_t blocks = pool_live_blocks();
        pool_fail_next_allocations(2);
        ConsoleCapture console;
        set_list_name(&list, name, 2);
        EXPECT_EQ(console.text(), c.output);
        EXPECT_EQ(names_of(list), c.names);
        EXPECT_EQ(pool_live_blocks(), blocks - 1);  // the name is released
    }
}

TEST_F(ItemsTest, ClearWrittenMarksClearsEverySymbol) {
    ItemList symbols = nullptr;
    // add_symbol returns the node it just added, so each symbol is marked as it is made.
    for (const char* name : {"a", "b", "c"}) symbol_of(add_symbol(symbols, name)).written = 1;
    clear_written_marks(symbols);
    int marked = 0;
    for_each_node(symbols, [&marked](ItemNode* node) { marked += symbol_of(node).written; });
    EXPECT_EQ(marked, 0);
    // A null list is accepted and must simply return.
    clear_written_marks(nullptr);
}

}  // namespace
