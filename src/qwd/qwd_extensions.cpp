// The `extensions` statement of a QWD serverdata: its tag names, and the
// protocol state its words give.
#include <cstring>

#include "qwd/qwd.h"
#include "tree/encode.h"
#include "tree/field_values.h"

// The tag must be a string node with a non-null down whose text is one of qwd_tag_names, and its
// position there, 0 to 2, is the word it carries. Anything else goes to refuse_unreadable along
// with the accepted tags.
int qwd_extension_tag(const node* tag) {
    if (tag->type == NODE_VALUE_STRING && tag->down != nullptr)
        for (int word = 0; word < 3; ++word)
            if (std::strcmp(node_string(tag), qwd_tag_names[word]) == 0) return word;
    refuse_unreadable(tag, ERR_QWD_INTERNAL, "an extension tag is \"FTEX\", \"FTE2\" or \"MVD1\"");
}

void qwd_extension_words(const node* statement, std::uint32_t (&words)[3]) {
    // Children alternate tag and value. A tag with no value after it ends the walk, and if a tag
    // repeats, its last value wins.
    for (const node* tag = node_children(statement); tag != nullptr && tag->next != nullptr; tag = tag->next->next)
        words[qwd_extension_tag(tag)] = static_cast<std::uint32_t>(field_values::int_of(tag->next, ERR_QWD_INTERNAL));
}

protocol_state qwd_protocol_extend(const protocol_state& state, const node* statement) {
    // Words start at zero, so a tag missing from the statement gives a word with no bits. The
    // version comes unchanged from state.
    std::uint32_t words[3] = {};
    qwd_extension_words(statement, words);
    return qwd_protocol_words(state.version, words[0], words[1], words[2]);
}
