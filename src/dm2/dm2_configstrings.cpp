// The names of the 1568 configstring indexes, for the comments of the
// `configstring` messages: one name per range of indexes, with the position
// within the range in brackets for a range of more than one.
#include <string>
#include <vector>

#include "dm2/dm2.h"

namespace {

struct configstring_range {
    int first;
    int last;
    const char* name;
};

constexpr configstring_range configstring_ranges[] = {
    {0, 0, "map name"},       {1, 1, "CD track"},       {2, 2, "sky"},
    {3, 3, "skyaxis"},        {4, 4, "sky rotate"},     {5, 29, "statusbar"},
    {30, 30, "max clients"},  {31, 31, "map checksum"}, {DM2_CS_MODELS, 287, "model"},
    {DM2_CS_SOUNDS, 543, "sound"}, {DM2_CS_IMAGES, 799, "image"}, {800, 1055, "lightstyle"},
    {DM2_CS_ITEMS, 1311, "item"},  {1312, DM2_CONFIGSTRING_COUNT - 1, "playerskin"},
};

std::vector<std::string> build_names() {
    std::vector<std::string> names;
    names.reserve(DM2_CONFIGSTRING_COUNT);
    for (const configstring_range& range : configstring_ranges)
        for (int index = range.first; index <= range.last; ++index)
            names.push_back(range.first == range.last ? std::string(range.name)
                                                      : std::string(range.name) + "[" +
                                                            std::to_string(index - range.first) + "]");
    return names;
}

}  // namespace

const char* dm2_configstring_name(int index) {
    static const std::vector<std::string> names = build_names();
    if (index < 0 || index >= static_cast<int>(names.size())) return nullptr;
    return names[static_cast<std::size_t>(index)].c_str();
}
