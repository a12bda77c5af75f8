// The child program of the process tests on Windows, which has no sleep
// program of its own: sleeps the seconds its one argument gives (fractions
// allowed), then exits with 0.
#include <chrono>
#include <cstdlib>
#include <thread>

int main(int argc, char** argv) {
  double seconds = argc > 1 ? std::atof(argv[1]) : 30.0;
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  return 0;
}
