// qel_game_stub: the stand-in game's program on Windows (copied as Drovenholm.exe). It only
// sleeps for the seconds its one argument gives (default 120), as /bin/sleep does on POSIX.
#include <windows.h>

#include <cstdlib>

int main(int argc, char** argv) {
  const long seconds = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 120;
  if (seconds > 0) Sleep(static_cast<DWORD>(seconds > 2000000 ? 2000000 : seconds) * 1000);
  return 0;
}
