// serverinfo: the server version, the game's size, the map, and the model
// and sound name lists. The lists replace those of the record: later
// messages name their model and sound numbers from them.
#include <cerrno>
#include <new>

#include "common/runtime.h"
#include "dem/dem_decode_fields.h"

namespace {

// Reads strings up to the empty one that ends the list into `names`
// (index 0 stays unused) and gives the new count.
int read_name_list(message_buffer& b, std::vector<std::string>& names, const char* grow_detail) {
    names.assign(1, std::string());
    char text[MESSAGE_STRING_SIZE];
    // An overrun reads an empty string, so the loop ends at the block's end.
    while (*read_string(b, text) != '\0') {
        try {
            names.emplace_back(text);
        } catch (const std::bad_alloc&) {
            fatal_error(ENOMEM, "%s", grow_detail);
        }
    }
    return static_cast<int>(names.size()) - 1;
}

node* name_list_field(int keyword, const std::vector<std::string>& names) {
    node_list values;
    for (std::size_t i = 1; i < names.size(); ++i)
        node_list_push(values, node_string_value(names[i].c_str(), HINT_STRING_LIST));
    return message_node(keyword, 0, node_list_release(values));
}

}  // namespace

node* decode_serverinfo(message_buffer& b, dem_record& record) {
    int version = read_long(b);
    bool has_flags = version == DEM_PROTOCOL_RMQ;
    std::uint32_t flags = has_flags ? static_cast<std::uint32_t>(read_long(b)) : 0;
    record.protocol = dem_protocol(version, flags);
    dem_set_number_forms(record.protocol, b);
    int maxclients = read_byte(b);
    int multi = read_byte(b);
    char mapname[MESSAGE_STRING_SIZE];
    read_string(b, mapname);

    record.model_count = read_name_list(b, record.precache_models, "realloc precache_models");
    record.sound_count = read_name_list(b, record.precache_sounds, "realloc precache_sounds");

    node_list children;
    node_list_push(children, int_field(KW_SERVERVERSION, version, HINT_LONG));
    if (has_flags) node_list_push(children, int_field(KW_PROTOCOLFLAGS, static_cast<std::int32_t>(flags), HINT_LONG));
    node_list_push(children, int_field(KW_MAXCLIENTS, maxclients, HINT_BYTE));
    node_list_push(children, int_field(KW_MULTI, multi, HINT_BYTE));
    node_list_push(children, string_field(KW_MAPNAME, mapname));
    node_list_push(children, name_list_field(KW_MODELS, record.precache_models));
    node_list_push(children, name_list_field(KW_SOUNDS, record.precache_sounds));
    return node_list_release(children);
}
