#include "dxfin/blocks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <list>
#include <random>
#include <string>
#include <vector>

#include "api/conversion.h"
#include "base/pool.h"
#include "dxfin/dxf_test_support.h"

namespace {

std::vector<std::string> block_names(DxfEntityList list) {
    std::vector<std::string> names;
    for (DxfEntity* e = list; e != nullptr; e = e->next) names.emplace_back(e->block()->name);
    return names;
}

std::vector<std::string> ref_names(const DxfBlock& block) {
    std::vector<std::string> names;
    const DxfBlockRef* before = nullptr;
    for (const DxfBlockRef* ref = block.references; ref != nullptr; ref = ref->next) {
        EXPECT_EQ(ref->prev, before);
        before = ref;
        names.emplace_back(ref->name);
    }
    return names;
}

using Names = std::vector<std::string>;

// Records built here are reachable only through the pool: release them after each test.
class DxfBlocks : public ::testing::Test {
protected:
    void TearDown() override { end_conversion_state(); }
};

TEST_F(DxfBlocks, DefinitionOrderOfTheFixtures) {
    struct {
        const char* fixture;
        Names ordered;
        Names unordered;
    } rows[] = {
        // A inserts B, B inserts nothing, C inserts A and B.
        {"blocks_order", {"B", "A", "C"}, {}},
        // One block per pass, the first empty one from the head.
        {"blocks_yx", {"EMPTY", "Y", "X"}, {}},
        // S inserts itself, T inserts S, W inserts door (only DOOR exists); D inserts DOOR twice.
        {"blocks_unorderable", {"", "DOOR", "D"}, {"W", "T", "S"}},
        // The section ended at a LINE before ordering.
        {"blocks_bad_keyword", {}, {"X"}},
    };
    for (auto& row : rows) {
        SCOPED_TRACE(row.fixture);
        read_dxf_text(test_data_file(std::string("dxfin/") + row.fixture + ".dxf"));
        EXPECT_EQ(block_names(dxf_parsed.blocks.ordered), row.ordered);
        EXPECT_EQ(block_names(dxf_parsed.blocks.unordered), row.unordered);
        if (!row.ordered.empty()) {
            EXPECT_STREQ(dxf_parsed.blocks.ordered_tail->block()->name, row.ordered.back().c_str());
        }
    }
}

TEST_F(DxfBlocks, BlockRecordsOfTheFixture) {
    read_dxf_text(test_data_file("dxfin/blocks_unorderable.dxf"));
    DxfEntity* nameless = dxf_parsed.blocks.ordered;
    ASSERT_NE(nameless, nullptr);
    EXPECT_EQ(nameless->kind, DXF_BLOCK);
    DxfEntity* door = nameless->next;
    ASSERT_NE(door, nullptr);
    const DxfBlock& door_block = *door->block();
    EXPECT_STREQ(door->layer, "frames");
    EXPECT_STREQ(door->line_type, "Dashed");
    EXPECT_EQ(door->flags, DXF_OWN_COLOUR | DXF_OWN_LINE_TYPE);
    EXPECT_EQ(door->colour, 2);
    EXPECT_EQ(door_block.flags, 64);
    EXPECT_EQ(door_block.base_x, 2.0f);
    EXPECT_EQ(door_block.base_y, 3.0f);
    ASSERT_NE(door_block.entities, nullptr);
    EXPECT_EQ(door_block.entities->kind, DXF_LINE);
    // D: two INSERTs kept, its LINE with a 30 group dropped without a message.
    const DxfBlock& d = *door->next->block();
    int inserts = 0;
    for (DxfEntity* e = d.entities; e != nullptr; e = e->next) {
        EXPECT_EQ(e->kind, DXF_INSERT);
        ++inserts;
    }
    EXPECT_EQ(inserts, 2);
    EXPECT_EQ(d.references, nullptr);
    // Blocks that stay unordered keep only the references nothing satisfied.
    DxfEntity* w = dxf_parsed.blocks.unordered;
    EXPECT_EQ(ref_names(*w->block()), Names{"door"});
    EXPECT_EQ(ref_names(*w->next->block()), Names{"S"});
    EXPECT_FALSE(dxf_parsed.three_d);
    EXPECT_TRUE(find_ordered_block("DOOR"));
    EXPECT_FALSE(find_ordered_block("door"));
    EXPECT_FALSE(find_ordered_block("S"));
}

// Builds a block whose entity list holds INSERTs of the given names (the first name read first).
DxfEntity* make_block(const std::string& name, const std::vector<std::string>& inserts) {
    auto* block = pool_new<DxfBlock>();
    block->name = pool_strdup(name.c_str());
    for (const std::string& target : inserts) {
        auto* data = pool_new<DxfInsertData>();
        data->block_name = pool_strdup(target.c_str());
        auto* entity = pool_new<DxfEntity>();
        entity->kind = DXF_INSERT;
        entity->data = data;
        push_entity(&block->entities, entity);
    }
    collect_block_refs(block);
    auto* record = pool_new<DxfEntity>();
    record->kind = DXF_BLOCK;
    record->data = block;
    return record;
}

TEST_F(DxfBlocks, TwoInsertsOfOneBlockGiveOneReference) {
    reset_for_test();
    DxfEntity* record = make_block("P", {"Q", "R", "Q", "q"});
    // Each name once, the first met (last read) at the tail.
    EXPECT_EQ(ref_names(*record->block()), (Names{"R", "Q", "q"}));
}

TEST_F(DxfBlocks, ARecordThatIsNotABlockEndsTheRun) {
    reset_for_test();
    ConsoleCapture capture;
    auto* line = pool_new<DxfEntity>();
    line->kind = DXF_LINE;
    add_unordered_block(make_block("A", {}));
    add_unordered_block(line);
    EXPECT_THROW(order_blocks(), RunExit);
    EXPECT_EQ(capture.text(), "bad error - not a block 12\n");
}

// The ordering rule walked literally: passes over the unordered list from its head, each
// moving at most the first block whose list was already empty, pruning the lists before it.
struct ModelBlock {
    std::string name;
    std::list<std::string> refs;
};

struct OrderModel {
    std::vector<ModelBlock> blocks;
    std::list<int> unordered;  // head first
    std::vector<int> ordered;

    void add(const std::string& name, const std::vector<std::string>& inserts) {
        ModelBlock block{name, {}};
        // The entity list runs last INSERT first; each first-met name goes to the head.
        for (auto it = inserts.rbegin(); it != inserts.rend(); ++it) {
            if (std::find(block.refs.begin(), block.refs.end(), *it) == block.refs.end()) block.refs.push_front(*it);
        }
        blocks.push_back(block);
        unordered.push_front(static_cast<int>(blocks.size()) - 1);
    }
    bool is_ordered(const std::string& name) const {
        for (int k : ordered) {
            if (blocks[k].name == name) return true;
        }
        return false;
    }
    void order() {
        bool progress = true;
        while (!unordered.empty() && progress) {
            progress = false;
            for (auto it = unordered.begin(); it != unordered.end(); ++it) {
                std::list<std::string>& refs = blocks[*it].refs;
                if (refs.empty()) {
                    ordered.push_back(*it);
                    unordered.erase(it);
                    progress = true;
                    break;
                }
                for (auto ref = refs.begin(); ref != refs.end();) {
                    if (is_ordered(*ref)) {
                        ref = refs.erase(ref);
                        progress = true;
                    } else {
                        ++ref;
                    }
                }
            }
        }
    }
};

TEST_F(DxfBlocks, OrderMatchesThePassByPassRuleOnRandomGraphs) {
    std::mt19937 engine(20240611);
    auto random = [&engine]() { return static_cast<unsigned>(engine()); };
    for (int trial = 0; trial < 400; ++trial) {
        SCOPED_TRACE(trial);
        reset_for_test();
        OrderModel model;
        std::vector<DxfEntity*> records;
        int block_count = 1 + static_cast<int>(random() % 40);
        // A few names more than blocks, so that some inserts name no block and some names repeat.
        int name_count = block_count / 2 + 1 + static_cast<int>(random() % 4);
        auto name_of = [](unsigned k) -> std::string { return "B" + std::to_string(k); };
        int made = 0;
        while (made < block_count) {
            // Several sections: a batch of blocks, then an ordering.
            int batch = 1 + static_cast<int>(random() % static_cast<unsigned>(block_count - made));
            for (int k = 0; k < batch; ++k, ++made) {
                std::string name = name_of(random() % static_cast<unsigned>(name_count));
                std::vector<std::string> inserts;
                int insert_count = static_cast<int>(random() % 5);
                for (int i = 0; i < insert_count; ++i) {
                    inserts.push_back(name_of(random() % static_cast<unsigned>(name_count)));
                }
                model.add(name, inserts);
                DxfEntity* record = make_block(name, inserts);
                records.push_back(record);
                add_unordered_block(record);
            }
            model.order();
            order_blocks();

            std::vector<int> ordered;
            for (DxfEntity* e = dxf_parsed.blocks.ordered; e != nullptr; e = e->next) {
                ordered.push_back(static_cast<int>(std::find(records.begin(), records.end(), e) - records.begin()));
            }
            ASSERT_EQ(ordered, model.ordered);
            std::vector<int> unordered;
            for (DxfEntity* e = dxf_parsed.blocks.unordered; e != nullptr; e = e->next) {
                unordered.push_back(static_cast<int>(std::find(records.begin(), records.end(), e) - records.begin()));
            }
            ASSERT_EQ(unordered, std::vector<int>(model.unordered.begin(), model.unordered.end()));
            for (std::size_t k = 0; k < records.size(); ++k) {
                Names expected(model.blocks[k].refs.begin(), model.blocks[k].refs.end());
                ASSERT_EQ(ref_names(*records[k]->block()), expected) << "block " << k;
            }
            if (!model.ordered.empty()) {
                EXPECT_EQ(dxf_parsed.blocks.ordered_tail, records[static_cast<std::size_t>(model.ordered.back())]);
            }
        }
    }
}

TEST_F(DxfBlocks, LongChainIsOrderedFromItsEnd) {
    // Block k inserts block k+1; the last inserts nothing. A pass-per-block walk would take
    // quadratic time here; the order must still come out last to first.
    reset_for_test();
    const int count = 20000;
    for (int k = 0; k < count; ++k) {
        std::vector<std::string> inserts;
        if (k + 1 < count) inserts.push_back("C" + std::to_string(k + 1));
        add_unordered_block(make_block("C" + std::to_string(k), inserts));
    }
    EXPECT_EQ(order_blocks(), 1);
    int expected = count - 1;
    for (DxfEntity* e = dxf_parsed.blocks.ordered; e != nullptr; e = e->next, --expected) {
        ASSERT_EQ(e->block()->name, "C" + std::to_string(expected));
    }
    EXPECT_EQ(expected, -1);
}

}  // namespace
