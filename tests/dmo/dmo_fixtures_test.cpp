// The committed DMO fixtures are the output of dmo_fixtures(). Run with
// ZORV_WRITE_DMO_FIXTURES=1 and the filter DmoFixtures.* to rewrite them.
#include <gtest/gtest.h>

#include <cstdlib>

#include "dmo/dmo_builder.h"
#include "support/process.h"

TEST(DmoFixtures, MatchTheirGenerator) {
    bool rewrite = std::getenv("ZORV_WRITE_DMO_FIXTURES") != nullptr;
    for (const fixture& f : dmo_fixtures()) {
        std::string path = test_data(std::string("dmo/") + f.file_name);
        if (rewrite) write_bytes(path, f.bytes);
        EXPECT_EQ(read_bytes(path), f.bytes) << f.file_name << " differs from its generator";
    }
}
