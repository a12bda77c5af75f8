#pragma once
// Sets an environment variable for the object's life; the destructor puts back the value it had
// (or removes it when it had none).
// THREADS: the environment is the process's; use it while no other thread reads it.

#include <optional>
#include <string>

namespace qel_test {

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

}  // namespace qel_test
