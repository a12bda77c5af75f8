#include "scoped_env.h"

#include <stdlib.h>
#include <time.h>

namespace qel_test {

ScopedEnv::ScopedEnv(std::string name, const std::string& value) : name_(std::move(name)) {
  if (const char* old = ::getenv(name_.c_str())) before_ = old;
  ::setenv(name_.c_str(), value.c_str(), 1);
}

ScopedEnv::~ScopedEnv() {
  if (before_) {
    ::setenv(name_.c_str(), before_->c_str(), 1);
  } else {
    ::unsetenv(name_.c_str());
  }
}

ScopedTimeZone::ScopedTimeZone(const std::string& zone) {
  tz_.emplace("TZ", zone);
  ::tzset();
}

ScopedTimeZone::~ScopedTimeZone() {
  tz_.reset();
  ::tzset();
}

}  // namespace qel_test
