// The generic tree encoders: a value node is written by its kind and hint,
// a message by its vocabulary message id and its values. The format block
// writers arrange the bytes of a block and call these.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tree/keywords.h"
#include "tree/message_buffer.h"

struct node;
struct message_buffer;

// The optional prefix of a message: with `flag` 1 the message id byte gets
// its high bit set and `extra` follows it.
struct statement_prefix {
    int flag;
    int extra;
};

// What a value's encoding keeps: the integer its writer stores (a real
// scaled and truncated as its writer does it), and the range of that integer
// the binary field holds as its decoder reads it. An integer fits when the
// field keeps all its bits (a byte holds -128 to 255); a real must lie in the
// range its decoder gives (a coord -4096 to 4095.875). `width` names the
// field for an error; null where every value of the kind fits (longs,
// floats, times, strings, and angles, which turn round).
struct value_field {
    std::int64_t stored = 0;
    std::int64_t low = 0;
    std::int64_t high = 0;
    const char* width = nullptr;
};
// `coord_form`: the size of the coords of the place the value stands in (the
// DEM protocol 999 flags widen them).
value_field value_field_of(const node* value, std::uint8_t coord_form = COORD_SHORT8);

// A field of a message and the bit of a mask that announces it (a bit
// value or a bit number, as the table that holds it says).
struct keyword_bit {
    int keyword;
    int bit;
};

// The bits of such rows by keyword id, made when compiled: one load per
// field where the writers and decoders derive the mask of every entity of
// every frame. 0 for a keyword no row names.
struct bits_by_keyword {
    std::uint32_t bits[KEYWORD_COUNT] = {};
    constexpr std::uint32_t operator[](int keyword) const {
        return keyword >= KEYWORD_FIRST_ID && keyword <= KEYWORD_LAST_ID ? bits[keyword - KEYWORD_FIRST_ID] : 0u;
    }
};
template <class Row, std::size_t N>
constexpr bits_by_keyword make_bits_by_keyword(const Row (&rows)[N]) {
    bits_by_keyword table;
    for (const Row& row : rows) table.bits[row.keyword - KEYWORD_FIRST_ID] = static_cast<std::uint32_t>(row.bit);
    return table;
}

// A message id byte: with the prefix's flag 1 the id with its high bit set,
// then the prefix's extra byte.
void write_message_id(message_buffer& buffer, int message_id, statement_prefix prefix);

// One value by its kind and hint. A null node: syntax_error at line 0,
// "NULL pointer". A hint the kind cannot be written with, a value without a
// cell, or a node that is no value: fatal, code 20024. A HINT_DIR value
// takes y and z from the next two values and sets their hints to
// HINT_DIR_PART (the tree is changed).
void write_argument(node* value, message_buffer& buffer);
// write_argument for each node of the list in order.
void write_arguments(node* list, message_buffer& buffer);
// The message id of the node's type (with the prefix), then the values of
// the node: its value children, or the values of each keyword child.
void write_statement(node* statement, message_buffer& buffer, statement_prefix prefix);
void write_statement_plain(node* statement, message_buffer& buffer);
// An `unknown` message: the value of its `id` child, then the values of its
// `data` child (when present). No message id from the vocabulary.
void write_unknown_statement(node* statement, message_buffer& buffer);

// One row of a format block writer's table: the writer of the messages of
// a statement hint.
struct message_writer_row {
    int hint;
    void (*write)(node* message, message_buffer& buffer);
};
// The writer the rows give the hint; null for a hint without one.
template <std::size_t N>
auto find_message_writer(const message_writer_row (&rows)[N], int hint) -> void (*)(node*, message_buffer&) {
    for (const message_writer_row& row : rows)
        if (row.hint == hint) return row.write;
    return nullptr;
}

// The frame of a block the block writers fill: a block starts with its
// message length as a long, left free by block_start and stored by
// block_finish, which counts the bytes after the first `header_size` ones
// and leaves the buffer's size at the bytes written.
void block_start(message_buffer& buffer);
void block_finish(message_buffer& buffer, std::size_t header_size);
// A block whose messages would pass the buffer: a syntax error naming the
// message's line when it came from a text, else `internal_error`.
[[noreturn]] void block_too_long(const node* message, int internal_error);
// A value that the reader would refuse or read back as another value: a
// syntax error naming the line of `at` when it came from a text, else
// `internal_error` with the same text.
[[noreturn]] void refuse_unreadable(const node* at, int internal_error, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
// A temp_entity's fields must be the ones the reader takes for its type,
// in that order: `expected`, the children the reader's decoding of the
// type gives. Else refuse_unreadable, naming the first field that differs.
void check_temp_entity_fields(const node* message, const node* expected, int type, int internal_error);
// The id byte an `unknown` message is written with (the low 8 bits of the
// value of its `id`); -1 when it has none.
int unknown_message_id(const node* message);
