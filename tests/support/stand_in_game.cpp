#include "stand_in_game.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace fs = std::filesystem;

namespace qel_test {

StandInGame::StandInGame(Options options) : exe_name_(std::move(options.exe_name)), seconds_(options.seconds) {
  std::string tmpl = (fs::temp_directory_path() / "qel_game_XXXXXX").string();
  if (mkdtemp(tmpl.data()) == nullptr) return;
  folder_ = tmpl;
  std::error_code ec;
  if (options.config_folder && !fs::create_directory(folder_ / "Config", ec)) return;
  if (!fs::copy_file("/bin/sleep", exe(), ec)) return;
  ready_ = true;
}

StandInGame::~StandInGame() {
  Stop();
  std::error_code ec;
  if (!folder_.empty()) fs::remove_all(folder_, ec);
}

bool StandInGame::Start() {
  if (!ready_ || pid_ > 0) return false;
  const std::string program = exe().string();
  const std::string seconds = std::to_string(seconds_);
  const pid_t parent = getpid();
  pid_ = fork();
  if (pid_ < 0) return false;
  if (pid_ == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);  // never left behind as another match's game
    if (getppid() != parent) _exit(1);
    execl(program.c_str(), exe_name_.c_str(), seconds.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  const std::string link = "/proc/" + std::to_string(pid_) + "/exe";
  for (int i = 0; i < 400; ++i) {
    std::error_code ec;
    if (fs::read_symlink(link, ec) == exe()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  Stop();
  return false;
}

void StandInGame::Stop() {
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

}  // namespace qel_test
