/*
 * Tests the node tree library: the builders and their fields, unlinking and freeing, and comments.
 * They also cover block scopes, which hold all nodes made inside them until the scope closes. The
 * rest covers list building and bulk setters, bit-set conversion, vocabulary and keyword lookups,
 * and block_output, which calls the filter and then the writer from a conversion. Fatal errors
 * become fatal_exit exceptions, so their status and stderr text can be checked.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "support/process.h"
#include "tree/node.h"
#include "tree/node_memory.h"
#include "tree_fixture.h"

namespace {

// Reads each node as an int, following next to the end of the list.
std::vector<int> ints_of(const node* list) {
    std::vector<int> values;
    for (; list != nullptr; list = list->next) values.push_back(node_int(list));
    return values;
}

}  // namespace

// node_new takes the line from its last argument and leaves next, comment and hint at zero.
// node_statement3 gives all three value children the hint it is passed.
TEST(Node, BuildersSetTheFields) {
    node_ptr plain(node_new(KW_NOP, nullptr, 7));
    EXPECT_EQ(plain->next, nullptr);
    EXPECT_EQ(plain->comment, nullptr);
    EXPECT_EQ(plain->hint, 0);
    EXPECT_EQ(plain->line, 7);

    node_ptr hinted(node_new_hint(KW_NOP, HINT_MESSAGE, nullptr, 0));
    EXPECT_EQ(hinted->hint, HINT_MESSAGE);

    node_ptr one(node_statement1(KW_INDEX, NODE_VALUE_INT, 0, NODE_VALUE_INT_dup(5), 3));
    EXPECT_EQ(one->hint, 0);
    ASSERT_NE(node_children(one.get()), nullptr);
    EXPECT_EQ(node_children(one.get())->type, NODE_VALUE_INT);
    EXPECT_EQ(node_int(node_children(one.get())), 5);

    node_ptr three(node_statement3(KW_ORIGIN, NODE_VALUE_FLOAT, HINT_COORD, NODE_VALUE_FLOAT_dup(1),
                                   NODE_VALUE_FLOAT_dup(2), NODE_VALUE_FLOAT_dup(3), 0));
    const node* x = node_children(three.get());
    ASSERT_EQ(node_count(x), 3);
    EXPECT_EQ(node_float(x), 1.0f);
    EXPECT_EQ(node_float(x->next->next), 3.0f);
    for (const node* v = x; v != nullptr; v = v->next) EXPECT_EQ(v->hint, HINT_COORD);
}

// The copy is released with std::free, as the test does.
TEST(Node, StringDupOfNullIsNull) {
    EXPECT_EQ(NODE_VALUE_STRING_dup(nullptr), nullptr);
    char* copy = NODE_VALUE_STRING_dup("abc");
    EXPECT_STREQ(copy, "abc");
    std::free(copy);
}

// node_unlink returns the new head and clears the removed node's next. Freeing that node is left
// to the caller, whether it was the first, a middle or the only node.
TEST(Node, UnlinkFirstMiddleAndOnly) {
    node* a = int_node(1);
    node* b = int_node(2);
    node* c = int_node(3);
    node* list = list_of(a, b, c);

    list = node_unlink(list, b);
    EXPECT_EQ(ints_of(list), (std::vector<int>{1, 3}));
    EXPECT_EQ(b->next, nullptr);
    node_free(b);

    list = node_unlink(list, a);
    EXPECT_EQ(list, c);
    EXPECT_EQ(a->next, nullptr);
    node_free(a);

    list = node_unlink(list, c);
    EXPECT_EQ(list, nullptr);
    node_free(c);
}

// Unlinking a node that is not in the list exits with status 20024 and leaves the list untouched.
TEST(Node, UnlinkOfAStrangerIsFatal) {
    install_throwing_fatal_hook();
    node_ptr list(list_of(int_node(1), int_node(2)));
    node_ptr stranger(int_node(3));
    testing::internal::CaptureStderr();
    try {
        node_unlink(list.get(), stranger.get());
        ADD_FAILURE() << "no fatal error";
    } catch (const fatal_exit& e) {
        EXPECT_EQ(e.status, 20024);
    }
    EXPECT_NE(testing::internal::GetCapturedStderr().find("node_unlink: DEM structure: internal error"),
              std::string::npos);
    EXPECT_EQ(node_count(list.get()), 2);
}

// node_free releases a whole list with its children and comments, and accepts nullptr.
// node_comment_printf formats like printf, so 28 with "0x%08lX" gives "0x0000001C".
TEST(Node, FreeReleasesTheListWithChildrenAndComments) {
    // The sanitizer build checks for leaks and for touching the node outside.
    node* outside = int_node(9);
    node* inner = list_of(statement(KW_INDEX, int_node(1)), statement(KW_VALUE, string_node("x")));
    node_set_comment(inner, node_comment_dup("first"));
    node* list = list_of(statement(KW_BLOCK, inner), statement(KW_NOP), time_node(1.5f));
    node_set_comment(list->next, node_comment_printf("0x%08lX", 28L));
    EXPECT_STREQ(list->next->comment, "0x0000001C");
    node_free(list);
    EXPECT_EQ(node_int(outside), 9);
    node_free(outside);
    node_free(nullptr);
}

// Trees made in block scopes one after another, as a binary conversion
// makes them: each holds its values and texts until its scope closes, also
// past the region's first chunk and with a text larger than a chunk, and
// released parts (a node, a replaced comment or string) do not disturb the
// rest. A tree made before the scopes, and a text from malloc given back
// inside one, are released as usual (the sanitizer build checks both).
TEST(Node, BlockScopesHoldTheirTreesUntilTheyClose) {
    node_ptr outside(statement(KW_VALUE, string_node("before")));
    const std::string large(400000, 'q');
    for (int block = 0; block < 3; ++block) {
        node_block_scope scope;
        node_list values;
        // Twenty thousand nodes grow the region past its first chunk.
        for (int i = 0; i < 20000; ++i) node_list_push(values, int_node(block * 100000 + i));
        node_ptr tree(statement(KW_BLOCK, node_list_release(values)));
        node_set_comment(tree.get(), node_comment_printf("block %d", block));
        node_set_comment(tree.get(), node_comment_dup("replaced"));
        // The 400000-byte text is larger than a chunk and is freed straight away.
        node_free(string_node(large.c_str()));
        node_memory_give_text(strdup("from malloc"));
        node* strings = list_of(string_node(large.c_str()), string_node("small"));
        // The "small" text is given back before its node's string is replaced.
        node_memory_give_text(strings->next->down);
        strings->next->down = NODE_VALUE_STRING_dup("replaced string");
        node_ptr more(statement(KW_VALUE, strings));
        {
            node_block_scope inner;  // changes nothing
            node* first = node_children(tree.get());
            // The first child is cut off and the rest becomes the new child list. The check below
            // therefore expects values starting at +1 and 19999 of them.
            node_set_down(tree.get(), node_unlink(first, first));
            node_free(first);
        }
        int count = 0;
        for (const node* n = node_children(tree.get()); n != nullptr; n = n->next, ++count)
            EXPECT_EQ(node_int(n), block * 100000 + 1 + count);
        EXPECT_EQ(count, 19999);
        EXPECT_STREQ(tree->comment, "replaced");
        EXPECT_EQ(std::string(node_string(node_children(more.get()))), large);
        EXPECT_STREQ(node_string(node_children(more.get())->next), "replaced string");
    }
    // The tree made before the scopes must survive all three of them closing.
    EXPECT_STREQ(node_string(node_children(outside.get())), "before");
}

// A null comment keeps the old one, and a new text replaces it.
TEST(Node, SetCommentWithNullKeepsTheOldOne) {
    node_ptr n(statement(KW_NOP));
    node_set_comment(n.get(), node_comment_dup("old"));
    node_set_comment(n.get(), nullptr);
    EXPECT_STREQ(n->comment, "old");
    node_set_comment(n.get(), node_comment_dup("new"));
    EXPECT_STREQ(n->comment, "new");
}

// node_add(nullptr, x) returns x, and node_add joins a whole list. node_count(nullptr) is 0.
TEST(Node, AppendAddAndListBuilder) {
    node* list = node_add(nullptr, int_node(1));
    list = node_add(list, list_of(int_node(2), int_node(3)));
    list = node_append(list, int_node(4));
    EXPECT_EQ(ints_of(list), (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(node_count(list), 4);
    EXPECT_EQ(node_count(nullptr), 0);

    // node_list_push appends whole chains and ignores nullptr. Release hands over the head and
    // empties the builder.
    node_list built;
    node_list_push(built, list);
    node_list_push(built, nullptr);
    node_list_push(built, int_node(5));
    node_ptr all(node_list_release(built));
    EXPECT_EQ(built.head, nullptr);
    EXPECT_EQ(ints_of(all.get()), (std::vector<int>{1, 2, 3, 4, 5}));

    // Both setters walk the whole chain through next.
    node_set_hint_all(all.get(), HINT_SHORT);
    node_set_type_all(all.get(), NODE_VALUE_BYTEHEX);
    for (const node* n = all.get(); n != nullptr; n = n->next) {
        EXPECT_EQ(n->hint, HINT_SHORT);
        EXPECT_EQ(n->type, NODE_VALUE_BYTEHEX);
    }
}

// Set bits become their indices in ascending order, so 0x80000001 gives 0 and 31. A value of 0
// gives no list.
TEST(Node, BitSets) {
    node_ptr bits(node_bits_to_list(0x80000001u));
    EXPECT_EQ(ints_of(bits.get()), (std::vector<int>{0, 31}));
    EXPECT_EQ(bits->hint, 0);
    EXPECT_EQ(node_bits_to_list(0), nullptr);
    EXPECT_EQ(node_list_to_bits(bits.get()), 0x80000001u);

    // 33 sets bit 1 (2u), and all 32 bits give 32 nodes.
    node_ptr wide(int_node(33));
    EXPECT_EQ(node_list_to_bits(wide.get()), 2u);
    EXPECT_EQ(node_list_to_bits(nullptr), 0u);
    node_ptr all(node_bits_to_list(0xFFFFFFFFu));
    EXPECT_EQ(node_count(all.get()), 32);
}

// NODE_EMPTY has an empty keyword and value types have none. A keyword outside the selected table
// gives nullptr and id 0. After vocabulary_select(nullptr), nothing is found.
TEST(Vocabulary, LookupsTakeTheFirstRow) {
    vocabulary_scope scope;
    EXPECT_STREQ(vocabulary_keyword(NODE_EMPTY), "");
    EXPECT_EQ(vocabulary_keyword(NODE_VALUE_INT), nullptr);
    EXPECT_STREQ(vocabulary_keyword(KW_TIME), "time");
    EXPECT_EQ(vocabulary_message_id(KW_TIME), 7);
    EXPECT_EQ(vocabulary_message_id(KW_BLOCK), 0);
    EXPECT_EQ(vocabulary_keyword(KW_WEAPONS), nullptr);  // not in this table
    EXPECT_EQ(vocabulary_message_id(KW_WEAPONS), 0);
    EXPECT_EQ(vocabulary_keyword(12345), nullptr);
    vocabulary_select(nullptr);
    EXPECT_EQ(vocabulary_keyword(KW_TIME), nullptr);
}

// The ids are consecutive from KEYWORD_FIRST_ID in the byte order of the
// keyword texts, so that a new keyword takes its place in the order and
// moves the ids after it; an id outside the range has no text.
TEST(Keywords, IdsFollowTheByteOrder) {
    // The strict strcmp order also rules out duplicate texts.
    for (int i = 0; i < KEYWORD_COUNT; ++i) {
        const keyword_entry& entry = keyword_table[i];
        EXPECT_EQ(entry.id, KEYWORD_FIRST_ID + i) << entry.text;
        EXPECT_STREQ(keyword_text(entry.id), entry.text);
        if (i > 0) {
            EXPECT_LT(std::strcmp(keyword_table[i - 1].text, entry.text), 0) << entry.text;
        }
    }
    // The last id must equal the first id plus the count minus one, so the table has no gaps.
    EXPECT_EQ(KEYWORD_FIRST_ID + KEYWORD_COUNT - 1, KEYWORD_LAST_ID);
    EXPECT_STREQ(keyword_text(KW_TIME), "time");
    EXPECT_EQ(keyword_text(KEYWORD_FIRST_ID - 1), nullptr);
    EXPECT_EQ(keyword_text(KEYWORD_LAST_ID + 1), nullptr);
}

namespace {
// The calls are recorded in order. The test clears the list before each run.
std::vector<std::string> output_calls;
void record_filter(node* tree, conversion&) { output_calls.push_back("filter " + std::to_string(tree->type)); }
void record_output(node* tree, conversion&) { output_calls.push_back("output " + std::to_string(tree->type)); }
}  // namespace

// With a filter, block_output calls the filter and then the writer. Without a filter, only the
// writer is called.
TEST(BlockOutput, FilterThenOutput) {
    vocabulary_scope scope;
    node_ptr tree(statement(KW_BLOCK));
    output_calls.clear();
    conversion run;
    run.filter = record_filter;
    run.write = record_output;
    block_output(tree.get(), run);
    run.filter = nullptr;
    block_output(tree.get(), run);
    const std::string id = std::to_string(KW_BLOCK);
    EXPECT_EQ(output_calls, (std::vector<std::string>{"filter " + id, "output " + id, "output " + id}));
}

// A conversion with no writer is a fatal error, and its message is checked on stderr.
TEST(BlockOutput, WithoutOutputIsFatal) {
    vocabulary_scope scope;
    install_throwing_fatal_hook();
    node_ptr tree(statement(KW_BLOCK));
    conversion run;
    testing::internal::CaptureStderr();
    EXPECT_THROW(block_output(tree.get(), run), fatal_exit);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("do_block_output == NULL: general error"),
              std::string::npos);
}
