#pragma once
// The game's team-plan preference file (Config/QelTeamPlansPreferences.yaml beside the game's
// executable): loading it, putting a lineup into the first team of a set, and writing it back.

#include <yaml-cpp/yaml.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace qel {

// One document of the team-plan file and the edit the helper makes on it. Not thread-safe;
// the owner serialises load, edit and save.
class TeamPlanFile {
 public:
  // Makes the id of a new team; the empty text when none can be made.
  using IdMaker = std::function<std::string()>;

  // `make_id` defaults to MakeTeamId: a new GUID in the form xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx.
  explicit TeamPlanFile(IdMaker make_id = {});

  // Replaces the document with the file's; the earlier document is released. A missing file, or one that holds no YAML node
  // (empty, blanks or comments only), gives an empty document and succeeds. Returns false,
  // leaving an empty document, when the file exists but cannot be read, is larger than
  // kMaxFileBytes, or is not valid YAML; the caller must not save then.
  bool Load(const std::filesystem::path& path);

  // Puts `champs` into team 0 of the set `set_name` ("QelSet16" when empty), moving the other
  // teams down one place (into the first team whose id is empty, else dropping the last team),
  // gives team 0 a new id and the title `team_name`, marks it as the reminded team and turns
  // reminders on. The texts it writes are kept texts in the file (see Save). Returns false when
  // team 0's champion list is null or the document does not have the shape the edit needs (a
  // non-text id, title or champion id, a text or a list where a map belongs, a text or a map
  // where a list belongs, or a node on the edited path that an alias shares with another place
  // or with itself); the document is then left as the caller must not save.
  bool SetTeamPlannerChamps(const std::vector<std::string>& champs, const std::string& team_name,
                            const std::string& set_name);

  // Writes the document to `path` through a temporary file in the same folder that is renamed
  // over the old file, so a crash or a failed write leaves the old file intact. A scalar that
  // was quoted in the file is written quoted, so no reader takes a text for a number, a boolean
  // or a date; anchors and aliases, flow or block style and explicit tags are kept, comments
  // are not. When `path` is a symbolic link the file it ends at is replaced (in that file's
  // folder) and the link is kept; the new file takes the old one's permission bits. Returns
  // false (and leaves the old file unchanged) when the folder is missing, the old file may not
  // be written (no write permission bit, or the access check fails), the text would be larger
  // than kMaxFileBytes, or any step fails. The game may hold its file open: on Windows the
  // replace is tried again for up to kReplaceRetryMs and then fails, so a call may take that
  // long (the team-plan worker's thread, never the host's).
  bool Save(const std::filesystem::path& path) const;

  const YAML::Node& document() const { return doc_; }

  static constexpr uintmax_t kMaxFileBytes = 16u * 1024u * 1024u;
  static constexpr uint32_t kReplaceRetryMs = 500;

 private:
  YAML::Node doc_;
  IdMaker make_id_;
};

// A new team id: a new GUID (plat::CreateGuid) as 36 lower-case characters,
// "%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x"; the empty text when no GUID can be made.
std::string MakeTeamId();

// The team-plan file of the running game: the folder of the process of this user whose
// executable is named "Drovenholm.exe" (the one nearest to this process in the process tree
// when several run: plat::FindNearestProcessExecutable), followed by
// Config/QelTeamPlansPreferences.yaml. nullopt when no such process runs or its folder is
// empty. Walks every process: not for the host's thread.
std::optional<std::filesystem::path> FindTeamPlanPath();

}  // namespace qel
