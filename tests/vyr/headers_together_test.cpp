// The packing and path headers together in one translation unit: the limits
// they share are declared once.
#include <gtest/gtest.h>

#include "vyr/vyr_entry_path.h"
#include "vyr/vyr_net.h"

namespace {

TEST(VyrHeaders, NetAndEntryPathShareTheNestingLimit) {
  static_assert(VYR_MAX_NESTING == 32);
  EXPECT_EQ(VYR_MAX_NESTING, 32);
}

}  // namespace
