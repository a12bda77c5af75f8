#include "scoped_env.h"

#include <stdlib.h>
#include <time.h>

namespace qel_test {

#ifdef _WIN32
// The C runtime's copy and the process environment both (an empty value removes the name).
void SetEnvVariable(const std::string& name, const std::string& value) { ::_putenv_s(name.c_str(), value.c_str()); }
void RemoveEnvVariable(const std::string& name) { ::_putenv_s(name.c_str(), ""); }
#else
void SetEnvVariable(const std::string& name, const std::string& value) { ::setenv(name.c_str(), value.c_str(), 1); }
void RemoveEnvVariable(const std::string& name) { ::unsetenv(name.c_str()); }
#endif

namespace {

#ifdef _WIN32
void ReadTimeZone() { ::_tzset(); }
#else
void ReadTimeZone() { ::tzset(); }
#endif

}  // namespace

ScopedEnv::ScopedEnv(std::string name, const std::string& value) : name_(std::move(name)) {
  if (const char* old = ::getenv(name_.c_str())) before_ = old;
  SetEnvVariable(name_, value);
}

ScopedEnv::~ScopedEnv() {
  if (before_) {
    SetEnvVariable(name_, *before_);
  } else {
    RemoveEnvVariable(name_);
  }
}

ScopedTimeZone::ScopedTimeZone(const std::string& zone) {
  tz_.emplace("TZ", zone);
  ReadTimeZone();
}

ScopedTimeZone::~ScopedTimeZone() {
  tz_.reset();
  ReadTimeZone();
}

}  // namespace qel_test
