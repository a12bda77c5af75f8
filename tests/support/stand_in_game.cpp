#include "stand_in_game.h"

#include <system_error>

#include "platform/folder.h"

namespace fs = std::filesystem;

namespace qel_test {

StandInGame::StandInGame(Options options) : exe_name_(std::move(options.exe_name)), seconds_(options.seconds) {
  folder_ = plat::NewTemporaryFolder("qel_game");
  if (folder_.empty()) return;
  std::error_code ec;
  if (options.config_folder && !fs::create_directory(folder_ / "Config", ec)) return;
  if (!qel_game::InstallGameProgram(exe(), nullptr)) return;
  ready_ = true;
}

StandInGame::~StandInGame() {
  Stop();
  std::error_code ec;
  if (!folder_.empty()) fs::remove_all(folder_, ec);
}

// GameProcess::Start refuses a game that runs already.
bool StandInGame::Start() { return ready_ && process_.Start(exe(), seconds_); }

void StandInGame::Stop() { process_.Stop(); }

}  // namespace qel_test
