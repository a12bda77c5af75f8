// A long session through the real qel_helper.so at rates far above a real game's: the page
// calls every service (the lineup requests write a real team-plan file), the companion sends
// level-ups and trait changes (also in bursts), the player clicks and toggles, and every one
// of those makes usage reports. After a warm-up the process's memory must stay flat, its
// threads few, each frame short; at the end Uninit and the release return promptly, and the
// team-plan file is YAML holding the last lineup. The login ticket, meanwhile, shows on no
// console line.
//
// The session is bounded by counts (rounds), not by time: QEL_SOAK_ROUNDS sets how many
// (default kDefaultRounds); each round is one frame with the page calls and packets around it.
//
// The same session on both systems: the process's figures come from process_figures.h
// (resident memory, threads) and the stand-in host's match functions (match_system.h: the heap
// in use, the capture of the console); the page's table is the named mapping
// "comm_center<pid>". On Windows the pipes have the system's names and the web-mode marker is
// C:\lmdebug.txt, both machine-wide: the lock of the matches covers them.
#include <yaml-cpp/yaml.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fmt/format.h>
#include <fstream>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "companion_pipe_client.h"
#include "core/host.h"
#include "log_reader.h"
#include "loopback_http_sink.h"
#include "match_system.h"
#include "msg/js_bridge.h"
#include "peers.h"
#include "platform/named_mapping.h"
#include "platform/process_info.h"
#include "platform/process_snapshot.h"
#include "platform/windows_path.h"
#include "process_figures.h"
#include "scoped_env.h"
#include "stand_in_game.h"
#include "temp_folder.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QEL_SOAK_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define QEL_SOAK_ASAN 1
#endif
#ifdef QEL_SOAK_ASAN
// Freed blocks wait in the sanitizer's quarantine (256 MiB by default) before they are reused,
// so the resident size of a process that churns memory climbs until the quarantine is full.
// A small quarantine keeps that climb a known, small amount. ASAN_OPTIONS still wins.
extern "C" const char* __asan_default_options() { return "quarantine_size_mb=16"; }
#endif

namespace fs = std::filesystem;

namespace {

constexpr int kDefaultRounds = 1200;
constexpr double kWarmUpShare = 0.5;  // rounds before the first measurement
constexpr int kBurstEvery = 200;      // rounds between companion bursts
constexpr int kBurstPackets = 300;    // level-ups and trait changes in one burst, before one frame
constexpr int kClickEvery = 10;       // rounds between a click and a toggle of the panel

// Bounds. The warm-up is half the session, so bounded queues and lists have filled in it (or
// fill by less than the bound after it); the other half makes thousands of page calls and
// reports, so that a leak of a few hundred bytes a call exceeds the allocation bound.
constexpr double kAllocatedGrowthBound = 1.0 * 1024 * 1024;
#ifdef QEL_SOAK_ASAN
constexpr double kRssGrowthBound = (16 + 24) * 1024.0 * 1024;  // the quarantine, and headroom
#else
constexpr double kRssGrowthBound = 16 * 1024.0 * 1024;
#endif
constexpr int kThreadGrowthBound = 4;         // threads beyond those after the warm-up
constexpr double kSlowestFrameBoundMs = 250;  // one frame, even the one after a burst
constexpr double kTypicalFrameBoundMs = 25;   // the 99th percentile
constexpr double kUninitBoundMs = 3000;       // the telemetry stop waits 1 s at most
constexpr double kReleaseBoundMs = 1000;

const char* kServices[] = {"Srv_QelHelper_ReqActiveTraits", "Srv_QelHelper_ReqCurrentLeve",
                           "Srv_QelHelper_GetLoginTicket",  "Srv_QelHelper_ClosePanel",
                           "Srv_QelHelper_SetTeamPlanner",  "Srv_QelHelper_SetTeamPlannerNew",
                           "Srv_QelHelper_ClearTeamPlanner"};

// The page's six entry points, as the mapping "comm_center<pid>" holds them.
using PageTable = base::comm_center_js_api;

int Rounds() {
  const char* text = std::getenv("QEL_SOAK_ROUNDS");
  const int rounds = text != nullptr ? std::atoi(text) : 0;
  return rounds >= 100 ? rounds : kDefaultRounds;
}

double Mib(double bytes) { return bytes / (1024.0 * 1024.0); }

struct Memory {
  double rss = 0;        // resident bytes (Windows: the working set)
  double allocated = 0;  // the heap in use: the sanitizer's live bytes, mallinfo2, or the C runtime's heap walk
  int threads = 0;
};

Memory Measure() {
  Memory m;
  m.rss = static_cast<double>(qel_test::ResidentBytes());
  m.allocated = static_cast<double>(qel_host::HeapInUseKb()) * 1024;
  m.threads = qel_test::ThreadCount();
  return m;
}

// The session: a match folder with the plugin, a stand-in game process "Drovenholm.exe", both
// peers, the host and the page. The plugin's console (this process's stdout) is read into
// lines after each frame and only looked through, never kept.
class SoakTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* sub : {"plugin", "drive", "pipes"}) fs::create_directories(root_ / sub);
    fs::permissions(root_ / "pipes", fs::perms::owner_all);
    fs::copy_file(plat::FilePathFromUtf8(QEL_HELPER_MODULE), module_path());
    team_plan_ = game_.team_plan_path();
    // The pipe folder and the drive root of the POSIX stand-ins; Windows reads neither.
    pipe_dir_.emplace("KEMB_PIPE_DIR", (root_ / "pipes").string());
    drive_root_.emplace("QEL_DRIVE_ROOT", (root_ / "drive").string());
    // kemb.cfg is read from the current folder: the match folder's own.
    saved_cwd_ = fs::current_path();
    fs::current_path(root_);
    ticket_ = fmt::format("soak-ticket-{}-7f3a9c", plat::CurrentProcessId());
    StartGame();
  }
  void TearDown() override {
    companion_.Stop();
    if (platform_) platform_->Stop();
    page_mapping_.Close();
    host_.reset();
    game_.Stop();
    RestoreConsole();
    fs::current_path(saved_cwd_);
  }

  void StartGame() { ASSERT_TRUE(game_.Start()) << "the stand-in game did not start"; }

  fs::path module_path() const { return root_ / "plugin" / qel_host::PluginFileName(); }

  // The plugin's console goes into a pipe of 1 MiB (ConsoleCapture), which ReadConsole empties
  // after every frame, outside the frame's time: a frame writes a few kilobytes, a burst's
  // frame some hundred, so no frame waits for the pipe to be emptied.
  void CaptureConsole() {
    ASSERT_TRUE(console_.Start(nullptr)) << "cannot capture the console";
    capturing_ = true;
  }
  // Counts the complete lines written since the last call, echoes those holding QEL_SOAK_ECHO
  // and counts those holding the ticket. Never waits.
  void ReadConsole() {
    if (!capturing_) return;
    console_.Read(&console_partial_);
    size_t start = 0;
    for (size_t nl; (nl = console_partial_.find('\n', start)) != std::string::npos; start = nl + 1) {
      const std::string_view line = std::string_view(console_partial_).substr(start, nl - start);
      ++console_lines_;
      if (echo_ != nullptr && line.rfind(echo_, 0) != 0 && line.find(echo_) != std::string_view::npos) {
        std::fprintf(stderr, "console: %.*s\n", static_cast<int>(line.size()), line.data());
      }
      if (line.find(ticket_) != std::string_view::npos) ++ticket_on_console_;
    }
    console_partial_.erase(0, start);
  }
  // Reads what is left, then puts the original standard output back.
  void RestoreConsole() {
    if (!capturing_) return;
    ReadConsole();
    console_.Stop();
    capturing_ = false;
    if (console_partial_.find(ticket_) != std::string::npos) ++ticket_on_console_;
    console_partial_.clear();
  }

  static void OnPageMessage(void* context, const char* name, const char*) {
    auto* self = static_cast<SoakTest*>(context);
    if (name != nullptr && std::strcmp(name, "Msg_QelHelper_NotifyLevelUp") == 0) ++self->level_up_notices_;
  }

  std::string Call(const char* service, const std::string& body) {
    char* reply = nullptr;
    page_->call_service(service, body.c_str(), &reply);
    std::string text = reply != nullptr ? reply : "";
    page_->free_string(reply);
    ++page_calls_;
    return text;
  }

  // One frame, timed; then the peers answer what the plugin sent.
  void Frame() {
    const auto start = std::chrono::steady_clock::now();
    host_->RunFrames(1, false);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    frame_ms_.push_back(ms);
    ReadConsole();
    companion_.Poll();
    platform_->Poll();
    host_->recorder().clear();  // the stand-in host's own record of calls is not the plugin's
  }

  // The body of the page's lineup requests of round `round`.
  static std::string Lineup(int round) {
    return fmt::format(R"({{"champs":["c{}","d{}","e{}"],"team_name":"Soak {}"}})", round % 97, round % 89, round % 83,
                       round);
  }
  static std::string Plan(int round) {
    return fmt::format(R"({{"armies":[["a{}","b"],["c","d{}"],["e"]],"levels":[3,6,9],"teamName":"Plan {}"}})",
                       round % 71, round % 67, round);
  }

  void Soak(const std::string& label);

  void CheckTeamPlan(const std::string& last_team) {
    std::ifstream in(team_plan_, std::ios::binary);
    const std::string text(std::istreambuf_iterator<char>(in), {});
    ASSERT_FALSE(text.empty()) << "no team-plan file";
    YAML::Node doc;
    try {
      doc = YAML::Load(text);
    } catch (const std::exception& e) {
      FAIL() << "the team-plan file is not YAML: " << e.what() << "\n" << text.substr(0, 2000);
    }
    const YAML::Node team = doc["team-data"]["data"]["teamMap"]["QelSet16"]["teams"][0];
    ASSERT_TRUE(team.IsMap()) << text.substr(0, 2000);
    EXPECT_EQ(team["title"].as<std::string>(), last_team);
    std::vector<std::string> champions;
    for (const auto& slot : team["champions"]) {
      const std::string id = slot["championId"].as<std::string>();
      if (!id.empty()) champions.push_back(id);
    }
    EXPECT_EQ(champions, (std::vector<std::string>{"Harrow", "Veyra", "Calder"}));
    EXPECT_EQ(text.find(ticket_), std::string::npos) << "the login ticket is in the team-plan file";
  }

  // The plugin looks for the game by its process name, machine-wide, and takes the one nearest
  // to its own process (plat::FindNearestProcessExecutable: the process snapshot on Windows):
  // this test's child, unless that has ended and another match's game runs. Returns the
  // program of the game it finds when that is not this test's ("" when it is, or none runs).
  std::string OtherGameFound() const {
    const std::optional<std::string> found = plat::FindNearestProcessExecutable("Drovenholm.exe");
    if (!found || *found == plat::FilePathToUtf8(game_.exe())) return "";
    return *found;
  }

  qel_test::TempFolder temp_{"qel_soak"};
  const fs::path root_ = temp_.path();
  std::optional<qel_test::ScopedEnv> pipe_dir_;
  std::optional<qel_test::ScopedEnv> drive_root_;
  fs::path saved_cwd_;
  fs::path team_plan_;
  std::string ticket_;
  // Runs for the whole session, however long QEL_SOAK_ROUNDS makes it.
  qel_test::StandInGame game_{{.seconds = 100000}};
  qel_host::ConsoleCapture console_;
  bool capturing_ = false;
  std::string console_partial_;                      // the console's last line, until its end is read
  const char* echo_ = std::getenv("QEL_SOAK_ECHO");  // console lines holding it go to stderr
  size_t console_lines_ = 0;
  size_t ticket_on_console_ = 0;
  size_t level_up_notices_ = 0;
  size_t page_calls_ = 0;
  size_t level_ups_ = 0;
  size_t trait_changes_ = 0;
  std::vector<double> frame_ms_;
  qel_host::CompanionPeer companion_;
  std::unique_ptr<qel_host::PlatformPeer> platform_;
  std::unique_ptr<qel_host::Host> host_;
  const PageTable* page_ = nullptr;
  plat::NamedMapping page_mapping_;
};

void SoakTest::Soak(const std::string& label) {
  platform_ = std::make_unique<qel_host::PlatformPeer>(ticket_, "QelSet16");
  ASSERT_TRUE(companion_.Start());
  ASSERT_TRUE(platform_->Start());
  CaptureConsole();
  host_ = std::make_unique<qel_host::Host>();
  ASSERT_TRUE(host_->Load(plat::FilePathToUtf8(module_path()))) << host_->module()->error();
  ASSERT_NE(host_->Create(), nullptr);
  const std::string table = base::js_api_mapping_name(plat::CurrentProcessId());
  ASSERT_EQ(page_mapping_.OpenExisting(table, sizeof(PageTable)), 0u) << "the plugin published no page function table";
  page_ = static_cast<const PageTable*>(page_mapping_.view());
  ASSERT_EQ(host_->Init(), 1);
  page_->add_listener("Msg_QelHelper_NotifyLevelUp", this, &SoakTest::OnPageMessage);
  page_->add_listener("Msg_QelHelper_NoticeLoginTicket", this, &SoakTest::OnPageMessage);

  // A served match starts: the plugin asks the platform client for the ticket on its own.
  using namespace companion_wire;
  companion_.SendPacket(Packet(kNotifyInit));
  companion_.SendPacket(Packet(kNotifyGameStart));
  companion_.SendPacket(Packet(kNotifyGameModeMap, {9, 1, 1100}));
  for (int i = 0; i < 30; ++i) {
    Frame();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }

  const int rounds = Rounds();
  const int warm_up = static_cast<int>(rounds * kWarmUpShare);
  Memory after_warm_up;
  size_t calls_at_warm_up = 0;
  int32_t level = 1;
  const std::vector<::TraitLevel> traits_a{{"Ironclad", 2}, {"Stormcaller", 4}};
  const std::vector<::TraitLevel> traits_b{{"Ironclad", 4}, {"Warden", 1}, {"Stormcaller", 2}};
  auto level_up = [&] {
    const int32_t last = level;
    level = level % 9 + 1;
    companion_.SendLevelUp(level, last);
    ++level_ups_;
  };
  auto trait_change = [&](int round) {
    companion_.SendTraits(kNotifyActiveTraitsChange, round % 2 ? traits_a : traits_b);
    ++trait_changes_;
  };
  frame_ms_.clear();
  for (int round = 0; round < rounds; ++round) {
    if (round == warm_up) {
      std::fflush(stdout);
      after_warm_up = Measure();
      calls_at_warm_up = page_calls_;
      frame_ms_.clear();
    }
    // Every service each round; both lineup requests write the team-plan file.
    Call(kServices[0], "{\"seq_num_\":" + std::to_string(round) + "}");
    Call(kServices[1], "{}");
    Call(kServices[2], "{}");
    Call(kServices[3], "{}");
    Call(kServices[4], Lineup(round));
    Call(kServices[5], Plan(round));
    Call(kServices[6], "{\"retCode\":0}");
    level_up();
    trait_change(round);
    if (round % kClickEvery == 0) {
      host_->ClickButton();
      host_->PressKey(0x71);
      host_->ReleaseKey(0x71);
    }
    if (round % kBurstEvery == kBurstEvery / 2) {
      for (int i = 0; i < kBurstPackets; ++i) {
        level_up();
        trait_change(i);
      }
    }
    Frame();
  }
  // What the burst and the rounds left queued is handled: frames until the page has heard of
  // every level-up (so no switch of the plan by level can follow the last lineup) and the
  // companion hears nothing more for a while: the close answer (5) to the last plan and the
  // writes still queued on the write worker end in a formation request (6) each, so a few
  // hundred quiet frames mean nothing is left (bounded by a count of frames).
  for (int quiet = 0, i = 0; (quiet < 300 || level_up_notices_ < level_ups_) && i < 20000; ++i) {
    host_->RunFrames(1, false);
    ReadConsole();
    quiet = companion_.Poll().empty() ? quiet + 1 : 0;
    platform_->Poll();
    host_->recorder().clear();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // The last lineup; a few frames for its effects, then the end of the session.
  const std::string last_team = fmt::format("Last lineup {}", rounds);
  EXPECT_EQ(Call(kServices[4], R"({"champs":["Harrow","Veyra","Calder"],"team_name":")" + last_team + "\"}"),
            R"({"champs":["Harrow","Veyra","Calder"],"retCode":0,"team_name":")" + last_team + "\"}\n");
  // It is written on a later frame: frames until the file holds it (bounded by a count).
  auto file_has_last = [&] {
    std::ifstream file(team_plan_, std::ios::binary);
    const std::string now(std::istreambuf_iterator<char>(file), {});
    return now.find(last_team) != std::string::npos;
  };
  const bool our_game = OtherGameFound().empty();
  for (int i = 0; i < 20 || (our_game && i < 1000 && !file_has_last()); ++i) {
    Frame();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  std::fflush(stdout);
  // The allocated figure at the end is the least of a few readings 50 ms apart, while frames go
  // on: a transfer or a batch of log records in flight at one reading (seen as 2 MiB once in
  // about ten runs under wine) is gone at the next, what leaked stays.
  Memory at_end = Measure();
  for (int i = 0; i < 8; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    Frame();
    at_end.allocated = std::min(at_end.allocated, Measure().allocated);
  }
  const size_t measured_calls = page_calls_ - calls_at_warm_up;

  const auto uninit_start = std::chrono::steady_clock::now();
  host_->Uninit();
  const auto release_start = std::chrono::steady_clock::now();
  host_->Release();
  const auto released = std::chrono::steady_clock::now();
  const double uninit_ms = std::chrono::duration<double, std::milli>(release_start - uninit_start).count();
  const double release_ms = std::chrono::duration<double, std::milli>(released - release_start).count();
  companion_.Poll();
  platform_->Poll();
  RestoreConsole();

  std::vector<double> sorted = frame_ms_;
  std::sort(sorted.begin(), sorted.end());
  const double slowest = sorted.empty() ? 0 : sorted.back();
  // Which measured frame it was (after the warm-up, 0 first; bursts come every kBurstEvery).
  const size_t slowest_at =
      static_cast<size_t>(std::max_element(frame_ms_.begin(), frame_ms_.end()) - frame_ms_.begin());
  const double p99 = sorted.empty() ? 0 : sorted[std::min(sorted.size() - 1, sorted.size() * 99 / 100)];
  const double per_1000 = measured_calls > 0 ? 1000.0 / static_cast<double>(measured_calls) : 0;
  const std::string figures = fmt::format(
      "[{}] {} rounds ({} warm-up): {} page calls ({} measured), {} level-ups, {} trait changes, {} level-up notices, "
      "{} console lines\n"
      "  rss: {:.1f} MiB after warm-up, {:.1f} MiB at end, growth {:.1f} KiB per 1000 page calls\n"
      "  allocated: {:.1f} MiB after warm-up, {:.1f} MiB at end, growth {:.1f} KiB per 1000 page calls\n"
      "  threads: {} after warm-up, {} at end\n"
      "  frames: {} measured, slowest {:.2f} ms (frame {}), 99th percentile {:.2f} ms\n"
      "  Uninit {:.1f} ms, ReleaseVornApp {:.1f} ms",
      label, rounds, warm_up, page_calls_, measured_calls, level_ups_, trait_changes_, level_up_notices_,
      console_lines_, Mib(after_warm_up.rss), Mib(at_end.rss), (at_end.rss - after_warm_up.rss) * per_1000 / 1024,
      Mib(after_warm_up.allocated), Mib(at_end.allocated),
      (at_end.allocated - after_warm_up.allocated) * per_1000 / 1024, after_warm_up.threads, at_end.threads,
      sorted.size(), slowest, slowest_at, p99, uninit_ms, release_ms);
  std::fprintf(stderr, "%s\n", figures.c_str());

  EXPECT_LE(at_end.rss - after_warm_up.rss, kRssGrowthBound) << "resident memory grows\n" << figures;
  EXPECT_LE(at_end.allocated - after_warm_up.allocated, kAllocatedGrowthBound) << "allocated memory grows\n" << figures;
  EXPECT_LE(at_end.threads - after_warm_up.threads, kThreadGrowthBound) << "threads grow\n" << figures;
  EXPECT_LE(slowest, kSlowestFrameBoundMs) << "a frame is slow\n" << figures;
  EXPECT_LE(p99, kTypicalFrameBoundMs) << "frames are slow\n" << figures;
  EXPECT_LE(uninit_ms, kUninitBoundMs) << "Uninit is slow\n" << figures;
  EXPECT_LE(release_ms, kReleaseBoundMs) << "ReleaseVornApp is slow\n" << figures;
  EXPECT_GT(level_up_notices_, 0u) << figures;
  EXPECT_EQ(ticket_on_console_, 0u) << "the login ticket is on the console";

  // The team-plan file is whole YAML with the last lineup first (unless the plugin found the
  // game of another match: then the file is that match's, and is not looked at).
  const std::string other_game = OtherGameFound();
  if (!other_game.empty()) {
    std::fprintf(stderr, "  team-plan file not checked: the stand-in game %s of another match was found first\n",
                 other_game.c_str());
  } else {
    CheckTeamPlan(last_team);
  }

  // The match's log files, read back as the log reader reads them. Enciphered files need the
  // private key of the build's recipient keys (QEL_LOG_KEY names its file, as scripts/play.sh
  // makes it); without it only plain files are read.
  std::optional<log_tools::PrivateKey> key;
  if (const char* key_file = std::getenv("QEL_LOG_KEY")) {
    std::ifstream key_in(key_file);
    const std::string key_text(std::istreambuf_iterator<char>(key_in), {});
    std::string error;
    key = log_tools::ParsePrivateKeyFile(key_text, &error);
    ASSERT_TRUE(key.has_value()) << key_file << ": " << error;
  }
  size_t files = 0, read_files = 0, unread = 0;
  std::error_code ec;
  for (const auto& entry : fs::recursive_directory_iterator(root_ / "log", ec)) {
    if (!entry.is_regular_file()) continue;
    ++files;
    std::ifstream log_in(entry.path(), std::ios::binary);
    const std::string bytes(std::istreambuf_iterator<char>(log_in), {});
    std::string plain;
    const log_tools::ReadReport report =
        log_tools::ReadLogContainer(bytes, key, [&plain](std::string_view t) { plain += t; });
    if (report.encrypted && !key) {
      ++unread;
      continue;
    }
    ++read_files;
    EXPECT_FALSE(plain.empty()) << entry.path();
    EXPECT_EQ(plain.find(ticket_), std::string::npos) << "the login ticket is in the log file " << entry.path();
  }
  std::fprintf(stderr, "  log files: %zu, read back %zu, enciphered and not read (no QEL_LOG_KEY) %zu\n", files,
               read_files, unread);
  EXPECT_GT(files, 0u) << "the match wrote no log file";
}

// The figures the bounds compare see what they measure: threads started, small heap blocks
// written and kept. (A figure that cannot be read is 0 before and after, and would pass every
// bound.)
TEST(SoakFiguresTest, SeeThreadsAndMemoryGrow) {
  constexpr int kThreads = 3;
  constexpr size_t kBlocks = 16384, kBlockBytes = 1024;  // 16 MiB in blocks a leak would leave
  constexpr double kSeen = 12 * 1024.0 * 1024;
  const Memory before = Measure();
  EXPECT_GT(before.rss, 0);
  EXPECT_GT(before.threads, 0);

  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) threads.emplace_back([released] { released.wait(); });
  std::vector<std::unique_ptr<char[]>> blocks;
  blocks.reserve(kBlocks);
  for (size_t i = 0; i < kBlocks; ++i) {
    blocks.emplace_back(new char[kBlockBytes]);
    std::memset(blocks.back().get(), static_cast<int>(i), kBlockBytes);
  }
  const Memory during = Measure();
  release.set_value();
  for (std::thread& t : threads) t.join();

  const std::string figures =
      fmt::format("rss {:.1f} -> {:.1f} MiB, heap {:.1f} -> {:.1f} MiB, threads {} -> {}", Mib(before.rss),
                  Mib(during.rss), Mib(before.allocated), Mib(during.allocated), before.threads, during.threads);
  std::fprintf(stderr, "%s\n", figures.c_str());
  EXPECT_EQ(during.threads - before.threads, kThreads) << figures;
  EXPECT_GE(during.rss - before.rss, kSeen) << figures;
  EXPECT_GE(during.allocated - before.allocated, kSeen) << figures;
  EXPECT_EQ(blocks[kBlocks - 1][0], static_cast<char>(kBlocks - 1));
}

// The default: no telemetry servers, every report fails and is kept as failed.
TEST_F(SoakTest, TelemetryUnconfigured) { Soak("telemetry unconfigured"); }

// Reports go to a loopback HTTP server that answers every one. (The telemetry is ready only
// with both UDP handles, so the UDP server is loopback too; nothing is sent to it.)
TEST_F(SoakTest, TelemetryToLoopbackServer) {
  qel_test::LoopbackHttpSink sink(ticket_);
  ASSERT_TRUE(sink.ok());
  std::ofstream(root_ / "kemb.cfg") << "[qos]\nudp_server=localhost\nsecond_server=localhost\nweb_server=localhost\n"
                                    << "http_port=" << sink.port() << "\n";
  Soak("telemetry to a loopback server");
  std::fprintf(stderr, "  the loopback server answered %zu requests\n", sink.requests());
  EXPECT_GT(sink.requests(), 0u);
  EXPECT_EQ(sink.secret_hits(), 0u) << "the login ticket is in a usage report";
}

}  // namespace
