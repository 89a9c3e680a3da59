// Free lists of node and cell slots over chunks that are never returned.
#include "tree/node_memory.h"

#include <cerrno>
#include <cstddef>
#include <cstdlib>

#include "common/runtime.h"
#include "tree/node.h"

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

#else

void* take(slot_pool& pool, const char* name) {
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
    if (slot == nullptr) return;
    auto* released = static_cast<free_slot*>(slot);
    released->next = pool.released;
    pool.released = released;
}

#endif

}  // namespace

void* node_memory_take_node() { return take(node_slots, "node"); }
void* node_memory_take_cell(const char* name) { return take(cell_slots, name); }
void node_memory_give_node(void* slot) { give(node_slots, slot); }
void node_memory_give_cell(void* slot) { give(cell_slots, slot); }
