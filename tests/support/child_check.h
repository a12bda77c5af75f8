// Checks inside a death-test child: process-wide state (signals, timers) is
// tested in a fresh child process that reports through its exit code.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#define CHILD_CHECK(cond)                                                                  \
  do {                                                                                     \
    if (!(cond)) {                                                                         \
      std::fprintf(stderr, "child check failed: %s (%s:%d)\n", #cond, __FILE__, __LINE__); \
      std::fflush(stderr);                                                                 \
      std::_Exit(100);                                                                     \
    }                                                                                      \
  } while (0)

namespace qel_test {

template <typename Body>
[[noreturn]] void RunChildBody(Body& body) {
  body();
  std::fflush(nullptr);
  std::_Exit(0);
}

}  // namespace qel_test

// Runs the statements in a child process; the child passes when they all
// complete (exit 0).
#define EXPECT_CHILD_PASSES(...)                                                          \
  do {                                                                                    \
    GTEST_FLAG_SET(death_test_style, "threadsafe");                                       \
    auto child_body_ = [&]() { __VA_ARGS__; };                                            \
    EXPECT_EXIT(::qel_test::RunChildBody(child_body_), ::testing::ExitedWithCode(0), ""); \
  } while (0)
