/*
 * Plays one scripted match against the plugin and turns what happens into transcript lines and an
 * exit status. Run builds a temporary match folder, starts the game process, the console capture
 * and the two pipe peers, then loads the plugin and hands the scenario's steps to Step one by one.
 * Steps act on the host, the peers or the page's function table; Frame and Poll then collect what
 * came back. Page messages are counted by a callback that may run on the plugin's threads, which
 * is why those counters are atomic or locked. TearDown undoes it all in a fixed order and also
 * runs from the destructor, so each early return of Run cleans up.
 */
#include "scenario.h"

#include <json/json.h>
#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fmt/format.h>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>

#include "builtin_match.h"
#include "companion_pipe_client.h"
#include "core/host.h"
#include "game_process.h"
#include "match_system.h"
#include "peers.h"
#include "platform/console_text.h"
#include "platform/file_access.h"
#include "platform/folder.h"
#include "platform/named_mapping.h"
#include "platform/process_info.h"
#include "platform/windows_path.h"
#include "platform_pipe_client.h"
#include "transcript.h"

namespace fs = std::filesystem;

namespace qel_host {

namespace {

// The page's six entry points, as the mapping "comm_center<pid>" holds them.
struct PageTable {
  // OpenPage casts the mapped memory straight to this struct, so the order and the signatures of
  // the pointers must stay as the plugin publishes them. A reply put into out is handed back
  // through free_string once it has been copied.
  void (*call_service)(const char* name, const char* body, char** out);
  void (*add_listener)(const char* name, void* context, void (*cb)(void*, const char*, const char*));
  void (*remove_listeners)(void* context);
  void (*free_string)(char* buffer);
  void (*send_broadcast)(const char* name, const char* body);
  void (*call_service_async)(const char*, const char*, void*, void (*)(void*, const char*, const char*), const char*);
};

constexpr const char* kStandInTicket = "stand-in-ticket-0001";
constexpr const char* kStandInSetName = "QelSet16";
// How long an await step runs frames for what it waits for, unless it says.
constexpr double kAwaitSeconds = 10;

// An empty result stands for an empty file as well as one that cannot be opened, so both callers
// check that the file exists first.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::string();
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The whole file as it is now, opened with every sharing mode so that the plugin's replace of it
// (a move over it, on Windows refused while a reader holds it without delete sharing) never waits
// for this reader. Nothing when it cannot be opened or read (it is being replaced, say).
std::optional<std::string> ReadSharedFile(const fs::path& path) {
  const plat::FileHandle file = plat::OpenFile(plat::FilePathToUtf8(path).c_str(), plat::kFileAccessRead,
                                               plat::FileDisposition::kOpenExisting, false);
  if (file == plat::kInvalidFileHandle) return std::nullopt;
  std::string text;
  char buffer[4096];
  int64_t n = 0;
  while ((n = plat::ReadFile(file, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
  plat::CloseFile(file);
  // A negative count is a read error. The part read so far is dropped, so that Poll never takes
  // half a file for a new team plan.
  if (n < 0) return std::nullopt;
  return text;
}

// Binary mode keeps the line ends as given, so the starting team plan on disk equals
// last_team_plan_ byte for byte and Poll does not report it as a change.
bool WriteFile(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  return static_cast<bool>(out);
}

// Converts a YAML body to JSON recursively, with map keys always taken as strings. For example
// {level: 3, name: "3"} becomes {"level":3,"name":"3"}: yaml-cpp gives quoted scalars the tag "!",
// which keeps them strings.
Json::Value ToJson(const YAML::Node& node) {
  if (node.IsMap()) {
    Json::Value object(Json::objectValue);
    for (const auto& item : node) object[item.first.as<std::string>()] = ToJson(item.second);
    return object;
  }
  if (node.IsSequence()) {
    Json::Value array(Json::arrayValue);
    for (const auto& item : node) array.append(ToJson(item));
    return array;
  }
  if (node.IsNull() || !node.IsDefined()) return Json::Value();
  const std::string text = node.Scalar();
  if (node.Tag() != "!") {  // unquoted scalars may be numbers or booleans
    if (text == "true") return Json::Value(true);
    if (text == "false") return Json::Value(false);
    char* end = nullptr;
    long long value = std::strtoll(text.c_str(), &end, 10);
    // The whole text must be digits to count as a number: "12" becomes 12, while "12a" and "1.5"
    // stay strings. The check for empty text is needed because strtoll stops at once there, and
    // the end test alone would accept it as 0.
    if (!text.empty() && *end == '\0') return Json::Value(static_cast<Json::Int64>(value));
  }
  return Json::Value(text);
}

std::string CompactJson(const Json::Value& value) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  builder["emitUTF8"] = true;
  return Json::writeString(builder, value);
}

// A missing key counts as 0. A value that is no integer throws, which Run catches and reports as a
// bad step.
int32_t Int(const YAML::Node& map, const char* key) { return map[key] ? map[key].as<int32_t>() : 0; }

// The whole match: folders, stand-in game process, console capture, peers, host and page.
class Match : public HostEvents {
 public:
  explicit Match(const MatchOptions& options) : options_(options) {}
  // Covers the early returns of Run; after a full run TearDown has already been called and this
  // does nothing.
  ~Match() override { TearDown(); }

  int Run();

  // Page listener (a C callback of the page side).
  static void OnPageMessage(void* context, const char* name, const char* body) {
    // The context is the Match that Step passed to add_listener. The two level-up and trait
    // counters serve Flood, while Count feeds the await steps under the same "page NAME" key that
    // Await builds.
    auto* match = static_cast<Match*>(context);
    if (name != nullptr && std::strcmp(name, "Msg_QelHelper_NotifyLevelUp") == 0) ++match->level_ups_seen_;
    if (name != nullptr && std::strcmp(name, "Msg_QelHelper_NotifyActiveTraits") == 0) ++match->traits_seen_;
    if (name != nullptr) match->Count(fmt::format("page {}", name));
    // What the plugin printed before this message goes into the transcript ahead of it.
    match->DrainConsole();
    match->transcript_.PageNotify(name ? name : "", match->Redact(body ? body : ""));
  }

  // HostEvents: drain the plugin's console first, so lines stay in the order they were made.
  void OnNavigate(std::string_view w, std::string_view url, bool ok) override {
    DrainConsole();
    transcript_.OnNavigate(w, url, ok);
  }
  void OnPlace(std::string_view w, const Vorn::Rect& r, bool shown) override {
    DrainConsole();
    transcript_.OnPlace(w, r, shown);
  }
  void OnShow(std::string_view w, bool shown) override {
    DrainConsole();
    transcript_.OnShow(w, shown);
  }

 private:
  // Always returns false, so that a failing bool method can report and leave in one statement.
  bool Fail(const std::string& what) {
    std::fprintf(stderr, "qel_host: %s\n", what.c_str());
    return false;
  }
  bool LoadScenario();
  bool PrepareFolders();
  bool StartGame();
  bool CaptureConsole();
  bool OpenPage();
  bool Step(const YAML::Node& step);
  void Frames(int count);
  void Frame();
  void Flood(double seconds);
  bool Await(const YAML::Node& what);
  void Count(const std::string& what);
  uint64_t Seen(const std::string& what);
  void Poll();
  void DrainConsole();
  void TearDown();
  fs::path plugin_path() const { return root_ / "plugin" / PluginFileName(); }
  std::string Redact(std::string text) const {
    // Replaces every occurrence, searching from the start again each time. The loop ends only
    // because the replacement does not itself contain the ticket.
    for (size_t at; (at = text.find(kStandInTicket)) != std::string::npos;)
      text.replace(at, std::strlen(kStandInTicket), "<login ticket>");
    return text;
  }

  MatchOptions options_;
  YAML::Node scenario_;
  fs::path scenario_folder_;
  fs::path root_;
  fs::path team_plan_path_;
  // The team-plan text last reported, or the one the match started with; Poll reports the file
  // only when it differs from this.
  std::string last_team_plan_;
  qel_game::GameProcess game_;
  MarkerFile marker_file_;
  ConsoleCapture console_;
  bool console_started_ = false;
  // Console output after the last line end, still in the plugin's encoding, kept until the rest of
  // its line arrives.
  std::string console_partial_;
  // Stays null in a quiet match. Otherwise the console capture is given its address to fill, the
  // transcript writes to it, and TearDown closes it.
  std::FILE* out_ = nullptr;
  Transcript transcript_;
  CompanionPeer companion_;
  PlatformPeer platform_{kStandInTicket, kStandInSetName};
  std::unique_ptr<Host> host_;
  // Points into the view of page_mapping_, so it is valid only while that mapping is open.
  const PageTable* page_ = nullptr;
  plat::NamedMapping page_mapping_;
  bool torn_down_ = false;
  std::atomic<uint64_t> level_ups_seen_{0};  // page notifications, counted for the flood
  std::atomic<uint64_t> traits_seen_{0};
  // What the peers received and the page was told, counted by what an await step names
  // ("companion 6", "platform 4", "page NAME"), under their lock (the page hears from the
  // plugin's threads); and how many of each the await steps took (the host's thread).
  std::mutex seen_mutex_;
  std::map<std::string, uint64_t, std::less<>> seen_;
  std::map<std::string, uint64_t, std::less<>> awaited_;
  // Starts below zero so that the first frame is recorded even when it takes 0 us.
  int64_t slowest_frame_us_ = -1;
  uint64_t slowest_frame_ = 0;
};

// A scenario path wins over a scenario text, and the built-in match is used when both are empty.
// Only the outer shape is checked here; each step is checked when its turn comes.
bool Match::LoadScenario() {
  try {
    if (!options_.scenario_path.empty()) {
      // Named in UTF-8; read as a whole file, so the name reaches the system as it takes names.
      const fs::path path = fs::absolute(plat::FilePathFromUtf8(options_.scenario_path));
      std::error_code ec;
      if (!fs::is_regular_file(path, ec)) return Fail("cannot read the scenario: no file " + options_.scenario_path);
      scenario_ = YAML::Load(ReadFile(path));
      // Set only for a scenario read from a file, and used to resolve a relative team_plans name.
      scenario_folder_ = path.parent_path();
    } else {
      scenario_ = YAML::Load(options_.scenario_text.empty() ? BuiltinScenario() : options_.scenario_text);
    }
  } catch (const std::exception& e) {
    return Fail(fmt::format("cannot read the scenario: {}", e.what()));
  }
  if (!scenario_.IsMap() || !scenario_["steps"].IsSequence()) return Fail("the scenario has no list of steps");
  return true;
}

bool Match::PrepareFolders() {
  root_ = plat::NewTemporaryFolder("qel_match");
  if (root_.empty()) return Fail("cannot create a temporary folder");
  std::error_code ec;
  for (const char* sub : {"plugin", "game/Config"}) fs::create_directories(root_ / sub, ec);
  // The plugin runs from the match folder, so its lineup file and log folder are the match's.
  fs::copy_file(plat::FilePathFromUtf8(options_.module_path), plugin_path(), fs::copy_options::overwrite_existing, ec);
  if (ec) return Fail(fmt::format("cannot copy the plugin {}: {}", options_.module_path, ec.message()));
  team_plan_path_ = root_ / "game" / "Config" / "QelTeamPlansPreferences.yaml";
  if (const YAML::Node plans = scenario_["team_plans"]) {
    const std::string name = plans.as<std::string>();
    std::string text;
    // Without a scenario file this one name means the built-in plans, so nothing is looked up on
    // disk.
    if (options_.scenario_path.empty() && name == "team_plans.yaml") {
      text = BuiltinTeamPlans();
    } else {
      const fs::path named = plat::FilePathFromUtf8(name);
      // A relative name is taken from the scenario's folder: "plans/a.yaml" named in /s/one.yaml
      // is read from /s/plans/a.yaml. Without a scenario file the folder is empty, and the name is
      // relative to the current directory.
      const fs::path path = named.is_absolute() ? named : scenario_folder_ / named;
      if (!fs::exists(path)) return Fail(fmt::format("team_plans file {} not found", plat::FilePathToUtf8(path)));
      text = ReadFile(path);
    }
    WriteFile(team_plan_path_, text);
    // Remembered so that the first Poll does not report the starting file as something the plugin
    // wrote.
    last_team_plan_ = text;
  }
  // Stays without a value when the scenario names no marker text, which Prepare can tell apart
  // from an empty text.
  std::optional<std::string> marker;
  if (const YAML::Node files = scenario_["files"]) {
    if (files["lmdebug.txt"]) marker = files["lmdebug.txt"].as<std::string>();
    if (files["qel_lineup.txt"]) WriteFile(root_ / "qel_lineup.txt", files["qel_lineup.txt"].as<std::string>());
  }
  std::string error;
  if (!marker_file_.Prepare(root_, marker, &error) || !PreparePipes(root_, &error)) return Fail(error);
  return true;
}

bool Match::StartGame() {
  // Any small program serves as the game: what matters is its name and its folder.
  const fs::path exe = root_ / "game" / "Drovenholm.exe";
  std::string error;
  // The program has to be in place under the game's name before Start can run it from there.
  if (!qel_game::InstallGameProgram(exe, &error)) return Fail(error);
  if (!game_.Start(exe, 100000)) return Fail(game_.error());
  return true;
}

bool Match::CaptureConsole() {
  if (!console_.Start(options_.quiet ? nullptr : &out_)) return Fail("cannot capture the plugin's console");
  // Set only after the capture has started, since DrainConsole uses this flag to leave the capture
  // alone before that and after TearDown.
  console_started_ = true;
  return true;
}

void Match::DrainConsole() {
  if (!console_started_) return;
  console_.Read(&console_partial_);
  // Only whole lines are passed on. If one read gives "ab\ncd" and the next "e\n", the transcript
  // gets "ab" first and "cde" after the second read.
  for (size_t nl; (nl = console_partial_.find('\n')) != std::string::npos;) {
    std::string line = console_partial_.substr(0, nl);
    console_partial_.erase(0, nl + 1);
    // Converted a whole line at a time, because a read may end in the middle of a two-byte GBK
    // character. Splitting at the line end first is fine, as no GBK character contains that byte.
    transcript_.Console(Redact(plat::GbkToUtf8(line)));
  }
}

// The name ends in this process's own id, because the plugin is loaded into the host; that is also
// why the function pointers in the mapping can be called directly. The plugin must have been
// created first, so Run calls this after Create.
bool Match::OpenPage() {
  const std::string name = "comm_center" + std::to_string(plat::CurrentProcessId());
  if (page_mapping_.OpenExisting(name, sizeof(PageTable)) != 0)
    return Fail("the plugin published no page function table");
  page_ = static_cast<const PageTable*>(page_mapping_.view());
  return true;
}

// Collects everything that happened since the last call: console lines first, then the commands
// each peer received, then a changed team-plan file. The peers answer the plugin's requests only
// from within their own Poll, so the plugin gets no answers while nobody calls this.
void Match::Poll() {
  DrainConsole();
  for (uint32_t cmd : companion_.Poll()) {
    Count(fmt::format("companion {}", cmd));
    transcript_.CompanionRecv(cmd);
  }
  for (uint32_t cmd : platform_.Poll()) {
    Count(fmt::format("platform {}", cmd));
    transcript_.PlatformRecv(cmd);
  }
  // A file that is missing or cannot be read now is passed over and compared again at the next
  // Poll.
  if (std::optional<std::string> now = ReadSharedFile(team_plan_path_); now && *now != last_team_plan_) {
    last_team_plan_ = std::move(*now);
    transcript_.TeamPlan(last_team_plan_);
  }
}

void Match::Frame() {
  // Taken before the frame runs, so it is the count of frames already done and serves as this
  // frame's number in the transcript.
  const uint64_t frame = host_->frames();
  host_->RunFrames(1, false);
  const int64_t us = host_->last_frame_us();
  // A tie keeps the earlier frame.
  if (us > slowest_frame_us_) {
    slowest_frame_us_ = us;
    slowest_frame_ = frame;
  }
  if (options_.frame_times) transcript_.FrameTime(frame, us);
  Poll();
  // Gives the pipes' threads and the peers' answers time to arrive, as real frames would.
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

void Match::Frames(int count) {
  for (int i = 0; i < count; ++i) Frame();
}

// Sends from a thread of its own while this thread keeps running frames, then runs more frames
// until the page has been told of everything sent. The page counters rise only for messages the
// scenario listens to; without those listeners the second loop runs for its full 30 s, unless
// nothing was sent.
void Match::Flood(double seconds) {
  using clock = std::chrono::steady_clock;
  transcript_.Note(fmt::format("companion -> level-ups and trait changes as fast as it can for {} s", seconds));
  // The counters run through the whole match, so only their growth is compared: with 40 before and
  // 500 pairs sent, the wait ends when the count reaches 540.
  const uint64_t level_ups_before = level_ups_seen_;
  const uint64_t traits_before = traits_seen_;
  std::atomic<bool> sending{true};
  std::atomic<uint64_t> sent{0};
  std::atomic<int64_t> heap_mid_kb{0};
  // Packets only: the peer's own level and traits (its answers) belong to the host's thread.
  std::thread sender([&] {
    using namespace companion_wire;
    const auto start = clock::now();
    const auto end = start + std::chrono::duration_cast<clock::duration>(std::chrono::duration<double>(seconds));
    bool halfway = false;
    // Begins at 2 so that the level before it, level - 1, is 1 in the first packet.
    for (int32_t level = 2; clock::now() < end; ++level) {
      if (!companion_.SendPacket(Packet(kNotifyLevelUp, {level, level - 1}))) break;
      if (!companion_.SendPacket(TraitPacket(kNotifyActiveTraitsChange, 1, {{"Flood", level}}))) break;
      // Reached only when both packets of the pair went out, so a pipe that breaks between them
      // leaves that pair uncounted.
      ++sent;
      // Samples the heap once, after the first pair sent past half the time. It stays 0 when the
      // sending breaks off before that.
      if (!halfway && clock::now() >= start + (end - start) / 2) {
        halfway = true;
        heap_mid_kb = HeapInUseKb();
      }
    }
    // Reached by the time limit and by a failed send alike; the frame loop below would not end
    // without it.
    sending = false;
  });
  while (sending) Frame();
  // After the join the number sent is final and can be waited for.
  sender.join();
  const auto limit = clock::now() + std::chrono::seconds(30);
  while ((level_ups_seen_ - level_ups_before < sent || traits_seen_ - traits_before < sent) && clock::now() < limit)
    Frame();
  // The same number is given twice because each counted pair holds one level-up and one trait
  // change.
  transcript_.CompanionFlood(sent, sent, heap_mid_kb, HeapInUseKb());
}

// Locked because OnPageMessage may call this from the plugin's threads while the host's thread
// polls.
void Match::Count(const std::string& what) {
  std::lock_guard<std::mutex> lock(seen_mutex_);
  ++seen_[what];
}

// Looks the key up without adding it, so something never seen counts as 0.
uint64_t Match::Seen(const std::string& what) {
  std::lock_guard<std::mutex> lock(seen_mutex_);
  const auto it = seen_.find(what);
  return it == seen_.end() ? 0 : it->second;
}

// Waits until something has been seen once more often than earlier awaits took it. If "companion
// 6" was seen 3 times and 2 were taken, this returns at once and takes the third; the next await
// of it needs a fourth.
bool Match::Await(const YAML::Node& what) {
  using clock = std::chrono::steady_clock;
  if (!what.IsMap()) return Fail("an await step is a mapping: {companion: N}, {platform: N} or {page: NAME}");
  const double within = what["within"] ? what["within"].as<double>() : kAwaitSeconds;
  // Written as a negated range so that a value that is not a number is refused too, since it fails
  // both comparisons.
  if (!(within >= 0 && within <= 600)) return Fail("an await step's within is 0 to 600 seconds");
  std::string key;
  std::string description;
  if (what["companion"]) {
    const uint32_t cmd = what["companion"].as<uint32_t>();
    // The keys have to be spelled exactly as Poll and OnPageMessage count them, or the await could
    // only time out.
    key = fmt::format("companion {}", cmd);
    description = fmt::format("the companion to receive command {}", cmd);
  } else if (what["platform"]) {
    const uint32_t cmd = what["platform"].as<uint32_t>();
    key = fmt::format("platform {}", cmd);
    description = fmt::format("the platform client to receive command {}", cmd);
  } else if (what["page"]) {
    const std::string name = what["page"].as<std::string>();
    key = "page " + name;
    description = "the page to be told " + name;
  } else {
    return Fail("an await step needs companion, platform or page");
  }
  transcript_.Note("the host waits for " + description);
  const auto limit = clock::now() + std::chrono::duration_cast<clock::duration>(std::chrono::duration<double>(within));
  // The reference stays valid while frames run, as a std::map does not move its entries.
  uint64_t& awaited = awaited_[key];
  // Takes in what has already arrived, so an await that is met needs no frame, and one with
  // within: 0 still gets one look.
  Poll();
  while (Seen(key) <= awaited) {
    if (clock::now() >= limit) return Fail(fmt::format("await: {} not within {} s", description, within));
    Frame();
  }
  // Raised only on success, so an await that times out takes nothing.
  ++awaited;
  return true;
}

// The first key that matches decides the kind of step, so a mapping with both frames and click
// only runs the frames. False or an exception ends the scenario in Run.
bool Match::Step(const YAML::Node& step) {
  if (!step.IsMap()) return Fail("a step is not a mapping");
  if (step["frames"]) {
    Frames(step["frames"].as<int>());
  } else if (const YAML::Node c = step["companion"]) {
    const uint32_t cmd = c["cmd"].as<uint32_t>();
    transcript_.Note(fmt::format("companion -> command {}", cmd));
    using namespace companion_wire;
    switch (cmd) {
      case kNotifyGameModeMap:
        companion_.SendPacket(Packet(cmd, {Int(c, "mode"), Int(c, "map"), Int(c, "queue")}));
        break;
      case kNotifyResChange: companion_.SendPacket(Packet(cmd, {Int(c, "width"), Int(c, "height")})); break;
      // Level and trait commands go through the peer's own methods instead of SendPacket, because
      // those remember the values for the answers to the plugin's later requests.
      case kNotifyLevelUp: companion_.SendLevelUp(Int(c, "current"), Int(c, "last")); break;
      case kResCurrentLevel: companion_.SendCurrentLevel(Int(c, "level")); break;
      case kNotifyActiveTraitsChange:
      case kResActiveTraits: {
        std::vector<TraitLevel> traits;
        for (const auto& t : c["traits"]) traits.push_back({t[0].as<std::string>(), t[1].as<int32_t>()});
        // A count in the scenario is passed along beside the list and need not equal its length;
        // without one, -1 is passed.
        companion_.SendTraits(cmd, traits, c["count"] ? c["count"].as<int64_t>() : -1);
        break;
      }
      // Any other command goes out as its id alone, and further keys of the step are ignored.
      default: companion_.SendPacket(Packet(cmd));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  } else if (const YAML::Node p = step["platform"]) {
    const uint32_t cmd = p["cmd"].as<uint32_t>();
    transcript_.Note(fmt::format("platform client -> command {}", cmd));
    platform_.SendPacket(platform_wire::Packet(cmd, p["text"] ? p["text"].as<std::string>() : std::string()));
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  } else if (const YAML::Node page = step["page"]) {
    if (page["listen"]) {
      const std::string name = page["listen"].as<std::string>();
      transcript_.Note(fmt::format("page listens to {}", name));
      // The context given here comes back as the first argument of OnPageMessage.
      page_->add_listener(name.c_str(), this, &Match::OnPageMessage);
    } else if (page["broadcast"]) {
      const std::string name = page["broadcast"].as<std::string>();
      const std::string body = page["body"] ? page["body"].as<std::string>() : std::string();
      transcript_.Note(fmt::format("page broadcasts {}: {}", name, body));
      page_->send_broadcast(name.c_str(), body.c_str());
    } else if (page["call"]) {
      const std::string service = page["call"].as<std::string>();
      std::optional<std::string> body;
      // Text is passed as written and a mapping as compact JSON, so {a: 1} reaches the service as
      // {"a":1}. Without a body the service is given null, not an empty string.
      if (const YAML::Node b = page["body"]) body = b.IsScalar() ? b.as<std::string>() : CompactJson(ToJson(b));
      transcript_.Note(fmt::format("page calls {}{}{}", service, body ? " with " : "", body ? *body : ""));
      char* reply = nullptr;
      page_->call_service(service.c_str(), body ? body->c_str() : nullptr, &reply);
      // Lines the plugin printed during the call go into the transcript before its reply.
      DrainConsole();
      transcript_.PageReply(service, Redact(reply ? reply : ""));
      // The reply is the plugin's memory, so it goes back through the table, after Redact has
      // worked on a copy.
      page_->free_string(reply);
    } else {
      return Fail("a page step needs call, listen or broadcast");
    }
    Poll();
  } else if (step["click"]) {
    transcript_.Note("the player clicks the helper button");
    host_->ClickButton();
    Poll();
  } else if (step["key"]) {
    const std::string key = step["key"].as<std::string>();
    // Windows virtual-key codes; 0 marks a name that is not supported and fails the step below.
    const uint32_t code = key == "f2" ? 0x71 : key == "backquote" ? 0xC0 : 0;
    if (code == 0) return Fail("unknown key " + key);
    transcript_.Note("the player presses " + key);
    host_->PressKey(code);
    host_->ReleaseKey(code);
    Poll();
  } else if (const YAML::Node what = step["await"]) {
    return Await(what);
  } else if (step["companion_flood"]) {
    Flood(step["companion_flood"].as<double>());
  } else if (step["stop_companion"]) {
    transcript_.Note("the companion closes its pipe");
    companion_.Stop();
  } else if (step["stop_platform"]) {
    transcript_.Note("the platform client closes its pipe");
    platform_.Stop();
  } else {
    return Fail("unknown step");
  }
  return true;
}

// Returns 1 when the setup or a step fails, otherwise 0. A setup failure returns at once and
// leaves the cleanup to the destructor.
int Match::Run() {
  if (!LoadScenario() || !PrepareFolders() || !StartGame()) return 1;
  // Has to come before the transcript is opened, because the capture supplies out_, the stream for
  // the readable account.
  if (!CaptureConsole()) return 1;
  if (!transcript_.Open(options_.transcript_path, out_)) {
    Fail("cannot write the transcript " + options_.transcript_path);
    return 1;
  }
  transcript_.Note(fmt::format("qel_host: match folder {}", plat::FilePathToUtf8(root_)));
  transcript_.Note(fmt::format("qel_host: stand-in game Drovenholm.exe (pid {}) in {}", game_.pid(),
                               plat::FilePathToUtf8(root_ / "game")));
  // The pipes are served before the plugin is loaded, so they already exist when it tries to
  // connect.
  if (!companion_.Start() || !platform_.Start()) {
    Fail("cannot serve the peers' pipes");
    return 1;
  }
  host_ = std::make_unique<Host>();
  // Hooked up before Load, so that window events during Create and Init already reach the
  // transcript.
  host_->recorder().set_next(this);
  if (!host_->Load(plat::FilePathToUtf8(plugin_path()))) {
    Fail("cannot load the plugin: " + host_->module()->error());
    return 1;
  }
  if (host_->Create() == nullptr || !OpenPage()) return 1;
  transcript_.Note("qel_host: Init");
  host_->Init();
  Poll();
  int status = 0;
  for (const auto& step : scenario_["steps"]) {
    bool ok = false;
    try {
      // An exception, such as a missing cmd or a value of the wrong type, leaves ok false and is
      // treated like a failed step.
      ok = Step(step);
    } catch (const std::exception& e) {
      Fail(fmt::format("bad step: {}", e.what()));
    }
    if (!ok) {
      // A failed step ends the steps but not the run: the plugin still goes through Uninit and
      // Release, and the transcript gets its last lines.
      status = 1;
      break;
    }
  }
  Frames(2);
  transcript_.Note("qel_host: Uninit");
  host_->Uninit();
  if (options_.frame_times) transcript_.UninitTime(host_->uninit_us());
  // Picks up what the plugin printed, sent or wrote during Uninit, before it is released.
  Poll();
  host_->Release();
  if (options_.frame_times) {
    transcript_.Note(fmt::format("qel_host: {} frames, the slowest {} us (frame {}); Uninit {} us", host_->frames(),
                                 std::max<int64_t>(slowest_frame_us_, 0), slowest_frame_, host_->uninit_us()));
  }
  transcript_.Note(fmt::format("qel_host: the plugin's log is in {}{}", plat::FilePathToUtf8(root_ / "log"),
                               options_.cleanup ? " (removed with the match folder)" : ""));
  TearDown();
  return status;
}

// The order matters: the plugin's side goes first, then the console, then the transcript, and the
// folder last. The flag makes a second call do nothing.
void Match::TearDown() {
  if (torn_down_) return;
  torn_down_ = true;
  companion_.Stop();
  platform_.Stop();
  page_mapping_.Close();
  page_ = nullptr;
  host_.reset();
  game_.Stop();
  // Takes the lines printed while the host was being destroyed, so it has to run before the
  // capture stops and the transcript closes.
  DrainConsole();
  console_.Stop();
  console_started_ = false;
  marker_file_.Restore();
  transcript_.Close();
  // Closed here, after the transcript has written its last line, because Transcript::Close closes
  // only its own file.
  if (out_ != nullptr) std::fclose(out_);
  out_ = nullptr;
  if (options_.cleanup && !root_.empty()) {
    std::error_code ec;
    // Left to the end because the plugin and the game program were run from this folder. The error
    // code keeps a failed removal from throwing, which matters as this can run in a destructor.
    fs::remove_all(root_, ec);
  }
}

}  // namespace

int RunMatch(const MatchOptions& options) {
  Match match(options);
  return match.Run();
}

}  // namespace qel_host
