#include "team_plan_file.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <unordered_map>

#include "helper_log.h"
#include "platform/file_access.h"
#include "platform/guid.h"
#include "platform/process_snapshot.h"
#include "platform/windows_path.h"

namespace qel {

namespace {

constexpr const char* kDefaultSetName = "QelSet16";
constexpr size_t kNewTeamSlots = 10;
constexpr int kMaxLinkHops = 40;

// The tag the parser gives a quoted scalar, and the one of a plain one.
constexpr const char* kQuotedTag = "!";
constexpr const char* kPlainTag = "?";

// A refusal of the edit: the document does not have the shape the edit needs.
class Refused : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The identity of a node's content. yaml-cpp gives every node one data block that holds its
// scalar text whatever its type, and the aliases of an anchor share that block, so the address
// of the text tells nodes apart as the library's own emitter does.
const void* Identity(const YAML::Node& node) { return &node.Scalar(); }

using UseCounts = std::unordered_map<const void*, size_t>;

// Counts how often each node is reached from `node`; the content of a node reached again (an
// alias, or a cycle) is not walked again.
void CountUses(const YAML::Node& node, UseCounts& uses) {
  if (++uses[Identity(node)] > 1) return;
  if (node.IsMap()) {
    for (const auto& entry : node) {
      CountUses(entry.first, uses);
      CountUses(entry.second, uses);
    }
  } else if (node.IsSequence()) {
    for (const auto& entry : node) CountUses(entry, uses);
  }
}

// Emits a document as it was read: a scalar that was quoted stays quoted, collections keep
// their flow or block style, explicit tags are kept, and a node reached more than once is
// written once with an anchor and then as aliases of it.
class DocumentWriter {
 public:
  explicit DocumentWriter(YAML::Emitter& out) : out_(out) {}

  void Write(const YAML::Node& doc) {
    CountUses(doc, uses_);
    WriteNode(doc);
  }

 private:
  void WriteNode(const YAML::Node& node) {
    const void* id = Identity(node);
    if (auto it = anchors_.find(id); it != anchors_.end()) {
      out_ << YAML::Alias(std::to_string(it->second));
      return;
    }
    if (uses_[id] > 1) {
      anchors_.emplace(id, ++last_anchor_);
      out_ << YAML::Anchor(std::to_string(last_anchor_));
    }
    const std::string& tag = node.Tag();
    const bool typed = !tag.empty() && tag != kPlainTag && tag != kQuotedTag;
    switch (node.Type()) {
      case YAML::NodeType::Scalar:
        if (typed) out_ << YAML::VerbatimTag(tag);
        if (tag == kQuotedTag) out_ << YAML::DoubleQuoted;
        out_ << node.Scalar();
        break;
      case YAML::NodeType::Sequence:
        if (typed) out_ << YAML::VerbatimTag(tag);
        WriteStyle(node);
        out_ << YAML::BeginSeq;
        for (const auto& entry : node) WriteNode(entry);
        out_ << YAML::EndSeq;
        break;
      case YAML::NodeType::Map:
        if (typed) out_ << YAML::VerbatimTag(tag);
        WriteStyle(node);
        out_ << YAML::BeginMap;
        for (const auto& entry : node) {
          WriteNode(entry.first);
          WriteNode(entry.second);
        }
        out_ << YAML::EndMap;
        break;
      default: out_ << YAML::Null; break;
    }
  }

  void WriteStyle(const YAML::Node& node) {
    if (node.Style() == YAML::EmitterStyle::Flow) out_ << YAML::Flow;
    if (node.Style() == YAML::EmitterStyle::Block) out_ << YAML::Block;
  }

  YAML::Emitter& out_;
  UseCounts uses_;
  std::unordered_map<const void*, size_t> anchors_;
  size_t last_anchor_ = 0;
};

// Reads a text value; throws (YAML::Exception) when it is missing or not a scalar. A null
// value reads as "null", so a null id is not a free place.
std::string Text(const YAML::Node& node) { return node.as<std::string>(); }

size_t SizeOf(const YAML::Node& node) { return node.IsDefined() ? node.size() : 0; }

// Writes a text the way no YAML reader takes it for another type.
void SetText(YAML::Node node, const std::string& text) {
  node = text;
  node.SetTag(kQuotedTag);
}

// The edit's view of the document: every node it reaches must be a node of its own (not one
// that an alias shares with another place or with itself), and a map or list where the edit
// needs one (a missing or null node is made into one when written).
class EditPath {
 public:
  explicit EditPath(const YAML::Node& doc) { CountUses(doc, uses_); }

  // `node` itself, after checking that the edit may treat it as a map.
  YAML::Node Map(YAML::Node node, const char* what) const {
    Own(node, what);
    if (node.IsDefined() && !node.IsNull() && !node.IsMap()) throw Refused(std::string(what) + " is not a map");
    return node;
  }
  YAML::Node List(YAML::Node node, const char* what) const {
    Own(node, what);
    if (node.IsDefined() && !node.IsNull() && !node.IsSequence()) throw Refused(std::string(what) + " is not a list");
    return node;
  }
  // A value the edit reads or writes.
  YAML::Node Value(YAML::Node node, const char* what) const {
    Own(node, what);
    return node;
  }

 private:
  void Own(const YAML::Node& node, const char* what) const {
    if (!node.IsDefined()) return;
    auto it = uses_.find(Identity(node));
    if (it != uses_.end() && it->second > 1) throw Refused(std::string(what) + " is shared through an alias");
  }

  UseCounts uses_;
};

// Moves team `from` into team `to`: the champion ids of the slots that `to` has, then id and
// title. Throws when a value read from `from` is missing or not a text.
void MoveTeam(const EditPath& path, YAML::Node teams, size_t from, size_t to) {
  YAML::Node src = path.Map(teams[from], "team");
  YAML::Node dst = path.Map(teams[to], "team");
  // A source without a list of champions has no slots to give.
  const YAML::Node src_champs = path.Value(src["champions"], "champions");
  YAML::Node dst_champs = path.List(dst["champions"], "champions");
  const size_t dst_slots = dst_champs.IsSequence() ? dst_champs.size() : 0;
  const size_t src_slots = src_champs.IsSequence() ? src_champs.size() : 0;
  for (size_t j = 0; j < dst_slots; ++j) {
    std::string id;
    if (j < src_slots) id = Text(path.Value(path.Map(src_champs[j], "champion slot")["championId"], "championId"));
    SetText(path.Value(path.Map(dst_champs[j], "champion slot")["championId"], "championId"), id);
  }
  std::string id = Text(path.Value(src["id"], "id"));
  std::string title = Text(path.Value(src["title"], "title"));
  SetText(path.Value(dst["id"], "id"), id);
  SetText(path.Value(dst["title"], "title"), title);
}

// Finds the final file that `path` names through symbolic links; the path itself when it is
// not a link. False when the links do not end within kMaxLinkHops.
bool ResolveLinks(const std::filesystem::path& path, std::filesystem::path* out) {
  std::filesystem::path current = path;
  for (int hop = 0; hop < kMaxLinkHops; ++hop) {
    std::error_code ec;
    if (!std::filesystem::is_symlink(std::filesystem::symlink_status(current, ec))) {
      *out = current;
      return true;
    }
    std::filesystem::path target = std::filesystem::read_symlink(current, ec);
    if (ec) return false;
    current = target.is_absolute() ? target : current.parent_path() / target;
  }
  return false;
}

}  // namespace

TeamPlanFile::TeamPlanFile(IdMaker make_id) : make_id_(std::move(make_id)) {
  if (!make_id_) make_id_ = MakeTeamId;
}

bool TeamPlanFile::Load(const std::filesystem::path& path) {
  // reset, not assignment: assigning into a node merges the old document's memory into the
  // new one, so every earlier document would stay alive.
  doc_.reset(YAML::Node());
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
    YAML::Node loaded = YAML::Load(stream);
    if (!loaded.IsNull()) doc_.reset(loaded);
  } catch (const std::exception& e) {
    HELPER_LOG_ERROR("[helper_btn] team plan file is not valid YAML: {}", e.what());
    doc_.reset(YAML::Node());
    return false;
  }
  return true;
}

bool TeamPlanFile::SetTeamPlannerChamps(const std::vector<std::string>& champs, const std::string& team_name,
                                        const std::string& set_name) {
  HELPER_LOG_NOTICE("[helper_btn] set_team_planner_champs, champs size: {}, team_name: {}, set_name: {}", champs.size(),
                    team_name, set_name);
  const std::string set = set_name.empty() ? kDefaultSetName : set_name;
  try {
    const EditPath path(doc_);
    path.Map(doc_, "document");
    YAML::Node team_data = path.Map(doc_["team-data"], "team-data");
    YAML::Node data = path.Map(team_data["data"], "data");
    YAML::Node team_map = path.Map(data["teamMap"], "teamMap");
    YAML::Node the_set = path.Map(team_map[set], "set");
    YAML::Node teams = path.List(the_set["teams"], "teams");
    const size_t count = SizeOf(teams);
    if (count > 0) {
      YAML::Node first_champs = path.Map(teams[0], "team")["champions"];
      if (first_champs.IsDefined() && first_champs.IsNull()) return false;
    }

    std::optional<size_t> free_place;
    for (size_t i = 0; i < count; ++i) {
      if (Text(path.Value(path.Map(teams[i], "team")["id"], "id")).empty()) {
        free_place = i;
        break;
      }
    }

    if (free_place) {
      for (size_t k = *free_place; k >= 1; --k) MoveTeam(path, teams, k - 1, k);
      YAML::Node first = path.List(path.Map(teams[0], "team")["champions"], "champions");
      const size_t slots = first.IsSequence() ? first.size() : 0;
      for (size_t j = 0; j < slots; ++j) {
        SetText(path.Value(path.Map(first[j], "champion slot")["championId"], "championId"),
                j < champs.size() ? champs[j] : std::string());
      }
    } else {
      for (size_t k = count == 0 ? 0 : count - 1; k >= 1; --k) MoveTeam(path, teams, k - 1, k);
      if (count == 0) {
        YAML::Node team(YAML::NodeType::Map);
        teams.push_back(team);
      }
      YAML::Node first = path.List(path.Map(teams[0], "team")["champions"], "champions");
      for (size_t j = 0; j < kNewTeamSlots; ++j) {
        std::string id = j < champs.size() ? champs[j] : std::string();
        if (j < SizeOf(first)) {
          SetText(path.Value(path.Map(first[j], "champion slot")["championId"], "championId"), id);
        } else {
          YAML::Node slot(YAML::NodeType::Map);
          SetText(slot["championId"], id);
          first.push_back(slot);
        }
      }
    }

    const std::string team_id = make_id_();
    SetText(path.Value(teams[0]["id"], "id"), team_id);
    SetText(path.Value(the_set["remindedTeamId"], "remindedTeamId"), team_id);
    SetText(path.Value(teams[0]["title"], "title"), team_name);
    YAML::Node reminders = path.Value(data["remindersEnabled"], "remindersEnabled");
    reminders = true;
    reminders.SetTag(kPlainTag);
    // A set name that the edit added as a key is a text too.
    for (auto entry : team_map) {
      if (entry.first.Tag().empty() && entry.first.IsScalar() && entry.first.Scalar() == set) {
        entry.first.SetTag(kQuotedTag);
      }
    }
    return true;
  } catch (const std::exception& e) {
    HELPER_LOG_ERROR("[helper_btn] set_team_planner_champs failed: {}", e.what());
    return false;
  }
}

bool TeamPlanFile::Save(const std::filesystem::path& path) const {
  std::error_code ec;
  // A link is written through: the file it ends at is replaced, in that file's folder.
  std::filesystem::path target;
  if (!ResolveLinks(path, &target)) {
    HELPER_LOG_ERROR("[helper_btn] team plan file link cannot be followed");
    return false;
  }
  const std::filesystem::path folder = target.parent_path();
  if (!std::filesystem::is_directory(folder.empty() ? "." : folder, ec)) {
    HELPER_LOG_ERROR("[helper_btn] team plan folder is missing");
    return false;
  }
  // The new file takes the old one's permissions; a file that may not be written is kept.
  std::optional<std::filesystem::perms> mode;
  const auto status = std::filesystem::status(target, ec);
  if (std::filesystem::exists(status)) {
    if (!std::filesystem::is_regular_file(status)) {
      HELPER_LOG_ERROR("[helper_btn] team plan file is not a regular file");
      return false;
    }
    if (!plat::FileIsWritable(plat::FilePathToUtf8(target).c_str())) {
      HELPER_LOG_ERROR("[helper_btn] team plan file cannot be opened for writing: {}", plat::LastFileError());
      return false;
    }
    mode = status.permissions();
  }
  std::string text;
  try {
    YAML::Emitter out;
    DocumentWriter(out).Write(doc_);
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
  // A file that the next load would refuse is not written.
  if (text.size() > kMaxFileBytes) {
    HELPER_LOG_ERROR("[helper_btn] team plan file would be too large: {}", text.size());
    return false;
  }

  std::filesystem::path temp = target;
  temp += ".tmp-" + MakeTeamId().substr(0, 8);
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) {
      HELPER_LOG_ERROR("[helper_btn] team plan temporary file cannot be created");
      return false;
    }
    ec.clear();
    if (mode) std::filesystem::permissions(temp, *mode, std::filesystem::perm_options::replace, ec);
    if (!ec) {
      out.write(text.data(), static_cast<std::streamsize>(text.size()));
      out.flush();
    }
    if (ec || !out) {
      out.close();
      std::filesystem::remove(temp, ec);
      HELPER_LOG_ERROR("[helper_btn] team plan temporary file write failed");
      return false;
    }
  }
  // The game may hold its file open for a moment; the old file stays when it holds it longer.
  if (const uint32_t error = plat::ReplaceFileWith(temp, target, kReplaceRetryMs); error != 0) {
    HELPER_LOG_ERROR("[helper_btn] team plan file cannot be replaced: {}", error);
    return false;
  }
  return true;
}

std::string MakeTeamId() {
  plat::Guid g;
  if (!plat::CreateGuid(&g)) return std::string();
  char text[40];
  std::snprintf(text, sizeof text, "%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x", g.Data1, g.Data2, g.Data3,
                g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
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
  return plat::FilePathFromUtf8(folder) / "Config" / "QelTeamPlansPreferences.yaml";
}

}  // namespace qel
