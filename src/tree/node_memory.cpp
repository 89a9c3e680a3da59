// Free lists of node and cell slots over chunks that are never returned, and
// the region of the open block scope.
#include "tree/node_memory.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <vector>

#include "common/runtime.h"
#include "tree/node.h"
#include "tree/node_region.h"

#if defined(__SANITIZE_ADDRESS__)
#define ZORV_NODE_MEMORY_PLAIN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZORV_NODE_MEMORY_PLAIN 1
#endif
#endif

namespace {

// A released slot holds the link to the next released slot of its size.
struct free_slot {
    free_slot* next;
};

[[maybe_unused]] constexpr std::size_t CHUNK_SIZE = 65536;
constexpr std::size_t CELL_SLOT_SIZE = sizeof(free_slot);  // room for the link
static_assert(sizeof(node) % alignof(free_slot) == 0 && sizeof(node) >= sizeof(free_slot));
static_assert(sizeof(std::int32_t) <= CELL_SLOT_SIZE && sizeof(float) <= CELL_SLOT_SIZE);

struct slot_pool {
    std::size_t slot_size;
    free_slot* released = nullptr;
    unsigned char* fresh = nullptr;  // the part of the newest chunk never handed out
    unsigned char* fresh_end = nullptr;
};

slot_pool node_slots{sizeof(node)};
slot_pool cell_slots{CELL_SLOT_SIZE};

#ifdef ZORV_NODE_MEMORY_PLAIN

void* take(slot_pool& pool, const char* name) {
    void* slot = std::malloc(pool.slot_size);
    if (slot == nullptr) fatal_error(ENOMEM, "%s", name);
    return slot;
}

void give(slot_pool&, void* slot) { std::free(slot); }

void* take_text(std::size_t size, const char* name) {
    void* text = std::malloc(size);
    if (text == nullptr) fatal_error(ENOMEM, "%s", name);
    return text;
}

void give_text(void* text) { std::free(text); }

bool in_block(const void*) { return false; }

void open_block() {}
void close_block() {}

#else

// The block region: chunks kept from one block to the next, filled one
// after another from the first at each scope.
constexpr std::size_t REGION_CHUNK_SIZE = 262144;
constexpr std::size_t REGION_ALIGN = 8;  // of a node; cells and texts need less
static_assert(alignof(node) <= REGION_ALIGN && sizeof(node) % REGION_ALIGN == 0);

struct region_chunk {
    unsigned char* bytes;
    std::size_t size;
};

struct block_region {
    std::vector<region_chunk> chunks;
    std::size_t used_chunks = 0;  // chunks [0, used_chunks) hold the open scope's memory
    int open_scopes = 0;
};

block_region region;

// Moves to the next kept chunk that holds `size` bytes, or to a new one.
// Apart, so that taking from the chunk being filled stays a few instructions.
[[gnu::noinline]] void next_region_chunk(std::size_t size, const char* name) {
    while (region.used_chunks < region.chunks.size()) {
        const region_chunk chunk = region.chunks[region.used_chunks++];
        if (chunk.size >= size) {
            node_block_room.fresh = chunk.bytes;
            node_block_room.end = chunk.bytes + chunk.size;
            return;
        }
    }
    const std::size_t chunk_size = std::max(REGION_CHUNK_SIZE, size);
    auto* bytes = static_cast<unsigned char*>(std::malloc(chunk_size));
    if (bytes == nullptr) fatal_error(ENOMEM, "%s", name);
    region.chunks.push_back({bytes, chunk_size});
    region.used_chunks = region.chunks.size();
    node_block_room.fresh = bytes;
    node_block_room.end = bytes + chunk_size;
}

inline void* region_take(std::size_t size, const char* name) {
    size = (size + REGION_ALIGN - 1) / REGION_ALIGN * REGION_ALIGN;
    if (static_cast<std::size_t>(node_block_room.end - node_block_room.fresh) < size) next_region_chunk(size, name);
    void* taken = node_block_room.fresh;
    node_block_room.fresh += size;
    return taken;
}

bool in_block(const void* slot) {
    if (region.open_scopes == 0) return false;
    const auto* byte = static_cast<const unsigned char*>(slot);
    for (std::size_t i = 0; i < region.used_chunks; ++i) {
        const region_chunk& chunk = region.chunks[i];
        if (byte >= chunk.bytes && byte < chunk.bytes + chunk.size) return true;
    }
    return false;
}

void open_block() {
    if (region.open_scopes++ != 0) return;
    region.used_chunks = 0;
    node_block_room.fresh = node_block_room.end = nullptr;
}

void close_block() {
    if (--region.open_scopes == 0) node_block_room.fresh = node_block_room.end = nullptr;
}

void* take(slot_pool& pool, const char* name) {
    if (region.open_scopes != 0) return region_take(pool.slot_size, name);
    if (free_slot* slot = pool.released) {
        pool.released = slot->next;
        return slot;
    }
    if (pool.fresh == pool.fresh_end) {
        auto* chunk = static_cast<unsigned char*>(std::malloc(CHUNK_SIZE));
        if (chunk == nullptr) fatal_error(ENOMEM, "%s", name);
        pool.fresh = chunk;
        pool.fresh_end = chunk + CHUNK_SIZE / pool.slot_size * pool.slot_size;
    }
    void* slot = pool.fresh;
    pool.fresh += pool.slot_size;
    return slot;
}

void give(slot_pool& pool, void* slot) {
    if (slot == nullptr || in_block(slot)) return;
    auto* released = static_cast<free_slot*>(slot);
    released->next = pool.released;
    pool.released = released;
}

void* take_text(std::size_t size, const char* name) {
    if (region.open_scopes != 0) return region_take(size, name);
    void* text = std::malloc(size);
    if (text == nullptr) fatal_error(ENOMEM, "%s", name);
    return text;
}

void give_text(void* text) {
    if (!in_block(text)) std::free(text);
}

#endif

}  // namespace

node_memory_room node_block_room;

void* node_memory_take_node() { return take(node_slots, "node"); }
void* node_memory_take_cell(const char* name) { return take(cell_slots, name); }
char* node_memory_take_text(std::size_t size, const char* name) { return static_cast<char*>(take_text(size, name)); }
void node_memory_give_node(void* slot) { give(node_slots, slot); }
void node_memory_give_cell(void* slot) { give(cell_slots, slot); }
void node_memory_give_text(void* text) { give_text(text); }
bool node_memory_in_block(const void* slot) { return in_block(slot); }

node_block_scope::node_block_scope() { open_block(); }
node_block_scope::~node_block_scope() { close_block(); }
