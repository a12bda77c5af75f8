// The logger in console mode at TRACE, with standard output captured, for tests that read
// log lines. Header-only: a test that includes it links qel_log.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "log/logger.h"

namespace qel_test {

class LogCapture {
 public:
  LogCapture() {
    base::logger::Instance()->InitConsole(true);
    base::logger::Instance()->SetLevel(base::kLogTrace);
    ::testing::internal::CaptureStdout();
  }
  ~LogCapture() { Finish(); }
  std::string Finish() {
    if (!done_) {
      text_ = ::testing::internal::GetCapturedStdout();
      base::logger::Instance()->Shutdown();
      done_ = true;
    }
    return text_;
  }

 private:
  bool done_ = false;
  std::string text_;
};

inline size_t CountOf(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t pos = text.find(part); pos != std::string::npos; pos = text.find(part, pos + 1)) ++count;
  return count;
}

}  // namespace qel_test
