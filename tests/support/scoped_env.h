#pragma once
// Sets an environment variable for the object's life; the destructor puts back the value it had
// (or removes it when it had none).
// ScopedTimeZone does the same for TZ and makes the C library read it again (tzset) both times.
// THREADS: the environment is the process's; use it while no other thread reads it.

#include <optional>
#include <string>

namespace qel_test {

// Sets (replaces) or removes a variable of this process's environment: the C runtime's copy and
// the process's own on Windows.
void SetEnvVariable(const std::string& name, const std::string& value);
void RemoveEnvVariable(const std::string& name);

class ScopedEnv {
 public:
  ScopedEnv(std::string name, const std::string& value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> before_;
};

class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const std::string& zone);
  ~ScopedTimeZone();
  ScopedTimeZone(const ScopedTimeZone&) = delete;
  ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

 private:
  std::optional<ScopedEnv> tz_;
};

}  // namespace qel_test
