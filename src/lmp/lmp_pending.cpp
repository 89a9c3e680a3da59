// LMP actions not built yet: text form, text reader and edits.
#include "common/runtime.h"
#include "lmp/lmp.h"

void lmp_to_text(const char* input, const char*, const command_options&) {
    fatal_error(ERR_NOT_SUPPORTED, "%s", input);
}

void lmp_edit(const char* input, const char*, const command_options&) {
    fatal_error(ERR_NOT_SUPPORTED, "%s", input);
}

void lmp_from_text(const char* input, const char*, unsigned) { fatal_error(ERR_NOT_SUPPORTED, "%s", input); }
