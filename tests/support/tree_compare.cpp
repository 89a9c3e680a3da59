#include "support/tree_compare.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "tree/node.h"

namespace {

// Node by node, as tree_structure() would show them, without building the
// strings: the same kind, hint and child order, integers by value, reals and
// times by their bits (stricter than their %a text, which does not show a
// NaN's payload), strings by their bytes.
bool same_value(const node* a, const node* b) {
    switch (a->type) {
    case NODE_VALUE_INT:
    case NODE_VALUE_BYTEHEX: return node_int(a) == node_int(b);
    case NODE_VALUE_FLOAT:
    case NODE_VALUE_TIME: {
        const float x = node_float(a), y = node_float(b);
        return std::memcmp(&x, &y, sizeof x) == 0;
    }
    case NODE_VALUE_STRING: {
        const char* x = node_string(a);
        const char* y = node_string(b);
        return x == nullptr || y == nullptr ? x == y : std::strcmp(x, y) == 0;
    }
    default: return true;
    }
}

bool same_lists(const node* a, const node* b) {
    for (; a != nullptr && b != nullptr; a = a->next, b = b->next) {
        if (a->type != b->type || a->hint != b->hint || !same_value(a, b)) return false;
        if (!node_is_value(a) && !same_lists(node_children(a), node_children(b))) return false;
    }
    return a == b;
}

}  // namespace

// A top-level tree: the node itself, then its children.
bool same_trees(const node* a, const node* b) {
    return a->type == b->type && a->hint == b->hint && (node_is_value(a) || same_lists(node_children(a), node_children(b)));
}

std::string tree_structure(const node* list) {
    std::string out;
    char text[64];
    for (const node* n = list; n != nullptr; n = n->next) {
        if (!out.empty()) out += ' ';
        switch (n->type) {
        case NODE_VALUE_INT:
        case NODE_VALUE_BYTEHEX:
            std::snprintf(text, sizeof text, "%d", node_int(n));
            break;
        case NODE_VALUE_FLOAT:
        case NODE_VALUE_TIME:
            std::snprintf(text, sizeof text, "%a", static_cast<double>(node_float(n)));
            break;
        case NODE_VALUE_STRING:
            out += '"' + std::string(node_string(n) != nullptr ? node_string(n) : "(null)") + '"';
            text[0] = '\0';
            break;
        default:
            std::snprintf(text, sizeof text, "%d", n->type);
        }
        out += text;
        // Appended piece by piece: GCC 12 at -O3 gives a false -Wrestrict
        // warning for "text" + std::string.
        out.append("#").append(std::to_string(n->hint));
        if (!node_is_value(n) && node_children(n) != nullptr)
            out.append("(").append(tree_structure(node_children(n))).append(")");
    }
    return out;
}

tree_parts tree_parts_of(const node* tree) {
    tree_parts parts{std::to_string(tree->type) + "#" + std::to_string(tree->hint)};
    for (const node* child = node_children(tree); child != nullptr && !node_is_value(tree); child = child->next) {
        const node* next = child->next;
        const_cast<node*>(child)->next = nullptr;
        parts.push_back(tree_structure(child));
        const_cast<node*>(child)->next = const_cast<node*>(next);
    }
    return parts;
}

std::string first_tree_difference(const tree_parts& decoded, const tree_parts& parsed) {
    for (std::size_t i = 0; i < std::max(decoded.size(), parsed.size()); ++i) {
        const std::string a = i < decoded.size() ? decoded[i] : "(none)";
        const std::string b = i < parsed.size() ? parsed[i] : "(none)";
        if (a != b) return "part " + std::to_string(i) + "\n decoded: " + a + "\n parsed:  " + b;
    }
    return "";
}
