// The look for a leading statement that tells the Quake-family texts apart.
#include "tree/text_detect.h"

#include <cstdio>
#include <cstring>

bool text_starts_with_statement(const char* name, std::initializer_list<std::string_view> keywords) {
    constexpr std::size_t look_ahead = 1000;
    constexpr std::size_t minimum = 20;
    unsigned char bytes[look_ahead];
    std::FILE* file = std::fopen(name, "rb");
    if (file == nullptr) return false;
    const std::size_t count = std::fread(bytes, 1, sizeof bytes, file);
    // A failed close counts like a failed open, and fewer than 20 bytes read counts as no text.
    if (std::fclose(file) != 0 || count < minimum) return false;

    bool in_comment = false;
    for (std::size_t i = 0; i < count; ++i) {
        const unsigned char c = bytes[i];
        if (in_comment) {
            if (c == '\n') in_comment = false;
            continue;
        }
        // A plain prefix compare at the first non-blank byte, so a keyword also matches a longer
        // word that begins with it.
        for (std::string_view keyword : keywords)
            if (count - i >= keyword.size() && std::memcmp(bytes + i, keyword.data(), keyword.size()) == 0)
                return true;
        // The length test keeps bytes[i + 1] within what was read; the ++i steps over the second
        // slash.
        if (count - i >= 2 && bytes[i] == '/' && bytes[i + 1] == '/') {
            in_comment = true;
            ++i;
            continue;
        }
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f') continue;
        return false;
    }
    // Only blank space and comments in the bytes read, including a comment running past them.
    return false;
}
