#include "support/tree_compare.h"

#include <algorithm>
#include <cstdio>

#include "tree/node.h"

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
        out += "#" + std::to_string(n->hint);
        if (!node_is_value(n) && node_children(n) != nullptr) out += "(" + tree_structure(node_children(n)) + ")";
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
