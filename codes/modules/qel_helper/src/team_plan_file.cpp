#include "team_plan_file.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <system_error>

#include "helper_log.h"
#include "platform/process_snapshot.h"
#include "platform/random_bytes.h"

namespace qel {

namespace {

constexpr const char* kDefaultSetName = "QelSet16";
constexpr size_t kNewTeamSlots = 10;

// Reads a text value; throws (YAML::Exception) when it is missing or not a scalar. A null
// value reads as "null", so a null id is not a free place.
std::string Text(const YAML::Node& node) { return node.as<std::string>(); }

size_t SizeOf(const YAML::Node& node) { return node.IsDefined() ? node.size() : 0; }

// Moves team `from` into team `to`: the champion ids of the slots that `to` has, then id and
// title. Throws when a value read from `from` is missing or not a text.
void MoveTeam(YAML::Node teams, size_t from, size_t to) {
  YAML::Node src = teams[from];
  YAML::Node dst = teams[to];
  const YAML::Node src_champs = src["champions"];
  YAML::Node dst_champs = dst["champions"];
  const size_t dst_slots = dst_champs.IsSequence() ? dst_champs.size() : 0;
  const size_t src_slots = src_champs.IsSequence() ? src_champs.size() : 0;
  for (size_t j = 0; j < dst_slots; ++j) {
    std::string id = j < src_slots ? Text(src_champs[j]["championId"]) : std::string();
    dst_champs[j]["championId"] = id;
  }
  std::string id = Text(src["id"]);
  std::string title = Text(src["title"]);
  dst["id"] = id;
  dst["title"] = title;
}

}  // namespace

TeamPlanFile::TeamPlanFile(IdMaker make_id) : make_id_(std::move(make_id)) {
  if (!make_id_) make_id_ = MakeTeamId;
}

bool TeamPlanFile::Load(const std::filesystem::path& path) {
  doc_ = YAML::Node();
  std::error_code ec;
  auto status = std::filesystem::status(path, ec);
  if (ec && !std::filesystem::exists(status)) {
    if (ec == std::errc::no_such_file_or_directory) return true;
    HELPER_LOG_ERROR("[helper_btn] team plan file cannot be examined: {}", ec.message());
    return false;
  }
  if (!std::filesystem::exists(status)) return true;
  if (!std::filesystem::is_regular_file(status)) {
    HELPER_LOG_ERROR("[helper_btn] team plan file is not a regular file");
    return false;
  }
  uintmax_t size = std::filesystem::file_size(path, ec);
  if (ec || size > kMaxFileBytes) {
    HELPER_LOG_ERROR("[helper_btn] team plan file size cannot be used: {}", ec ? ec.message() : std::to_string(size));
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    HELPER_LOG_ERROR("[helper_btn] team plan file cannot be opened for reading");
    return false;
  }
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) {
    HELPER_LOG_ERROR("[helper_btn] team plan file read failed");
    return false;
  }
  try {
    std::istringstream stream(text.str());
    doc_ = YAML::Load(stream);
  } catch (const std::exception& e) {
    HELPER_LOG_ERROR("[helper_btn] team plan file is not valid YAML: {}", e.what());
    doc_ = YAML::Node();
    return false;
  }
  if (doc_.IsNull()) doc_ = YAML::Node();
  return true;
}

bool TeamPlanFile::SetTeamPlannerChamps(const std::vector<std::string>& champs, const std::string& team_name,
                                        const std::string& set_name) {
  HELPER_LOG_NOTICE("[helper_btn] set_team_planner_champs, champs size: {}, team_name: {}, set_name: {}",
                    champs.size(), team_name, set_name);
  const std::string set = set_name.empty() ? kDefaultSetName : set_name;
  try {
    YAML::Node data = doc_["team-data"]["data"];
    YAML::Node the_set = data["teamMap"][set];
    YAML::Node teams = the_set["teams"];
    if (teams.IsDefined() && !teams.IsNull() && !teams.IsSequence()) {
      HELPER_LOG_ERROR("[helper_btn] set_team_planner_champs, teams is not a list");
      return false;
    }
    const size_t count = SizeOf(teams);
    if (count > 0) {
      YAML::Node first_champs = teams[0]["champions"];
      if (first_champs.IsDefined() && first_champs.IsNull()) return false;
    }

    std::optional<size_t> free_place;
    for (size_t i = 0; i < count; ++i) {
      if (Text(teams[i]["id"]).empty()) {
        free_place = i;
        break;
      }
    }

    if (free_place) {
      for (size_t k = *free_place; k >= 1; --k) MoveTeam(teams, k - 1, k);
      YAML::Node first = teams[0]["champions"];
      const size_t slots = first.IsSequence() ? first.size() : 0;
      for (size_t j = 0; j < slots; ++j) first[j]["championId"] = j < champs.size() ? champs[j] : std::string();
    } else {
      for (size_t k = count == 0 ? 0 : count - 1; k >= 1; --k) MoveTeam(teams, k - 1, k);
      if (count == 0) {
        YAML::Node team(YAML::NodeType::Map);
        teams.push_back(team);
      }
      YAML::Node first = teams[0]["champions"];
      if (first.IsDefined() && !first.IsNull() && !first.IsSequence()) {
        HELPER_LOG_ERROR("[helper_btn] set_team_planner_champs, champions is not a list");
        return false;
      }
      for (size_t j = 0; j < kNewTeamSlots; ++j) {
        std::string id = j < champs.size() ? champs[j] : std::string();
        if (j < SizeOf(first)) {
          first[j]["championId"] = id;
        } else {
          YAML::Node slot(YAML::NodeType::Map);
          slot["championId"] = id;
          first.push_back(slot);
        }
      }
    }

    const std::string team_id = make_id_();
    teams[0]["id"] = team_id;
    the_set["remindedTeamId"] = team_id;
    teams[0]["title"] = team_name;
    data["remindersEnabled"] = true;
    return true;
  } catch (const std::exception& e) {
    HELPER_LOG_ERROR("[helper_btn] set_team_planner_champs failed: {}", e.what());
    return false;
  }
}

bool TeamPlanFile::Save(const std::filesystem::path& path) const {
  std::error_code ec;
  const std::filesystem::path folder = path.parent_path();
  if (!std::filesystem::is_directory(folder.empty() ? "." : folder, ec)) {
    HELPER_LOG_ERROR("[helper_btn] team plan folder is missing");
    return false;
  }
  std::string text;
  try {
    YAML::Emitter out;
    out << doc_;
    if (!out.good()) {
      HELPER_LOG_ERROR("[helper_btn] team plan emit failed: {}", out.GetLastError());
      return false;
    }
    text = out.c_str();
    text += '\n';
  } catch (const std::exception& e) {
    HELPER_LOG_ERROR("[helper_btn] team plan emit failed: {}", e.what());
    return false;
  }

  std::filesystem::path temp = path;
  temp += ".tmp-" + MakeTeamId().substr(0, 8);
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) {
      HELPER_LOG_ERROR("[helper_btn] team plan temporary file cannot be created");
      return false;
    }
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.flush();
    if (!out) {
      out.close();
      std::filesystem::remove(temp, ec);
      HELPER_LOG_ERROR("[helper_btn] team plan temporary file write failed");
      return false;
    }
  }
  std::filesystem::rename(temp, path, ec);
  if (ec) {
    std::filesystem::remove(temp, ec);
    HELPER_LOG_ERROR("[helper_btn] team plan file cannot be replaced");
    return false;
  }
  return true;
}

std::string MakeTeamId() {
  unsigned char b[16];
  if (!plat::FillRandomBytes(b, sizeof b)) return std::string();
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
  char text[37];
  std::snprintf(text, sizeof text, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", b[0], b[1],
                b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
  return std::string(text, 36);
}

std::optional<std::filesystem::path> FindTeamPlanPath() {
  auto exe = plat::FindNearestProcessExecutable("Drovenholm.exe");
  if (!exe) {
    HELPER_LOG_ERROR("[helper_btn] game process Drovenholm.exe not found");
    return std::nullopt;
  }
  std::string folder = plat::ParentFolderOf(*exe);
  if (folder.empty()) {
    HELPER_LOG_ERROR("[helper_btn] game folder is empty");
    return std::nullopt;
  }
  return std::filesystem::path(folder) / "Config" / "QelTeamPlansPreferences.yaml";
}

}  // namespace qel
