// The environment ctest gives every test program (trb_test in the top
// CMakeLists.txt): all of its variables, not only the first of the list.
#include <gtest/gtest.h>

#include <cstdlib>

namespace {

TEST(TestEnvironment, CtestGivesEveryVariable) {
  if (std::getenv("TRB_HIVE") == nullptr) GTEST_SKIP() << "not run by ctest";
  EXPECT_STREQ(std::getenv("TRB_HIVE_FSYNC"), "0");
  EXPECT_STREQ(std::getenv("QT_QPA_PLATFORM"), "offscreen");
}

}  // namespace
