// The helper button's side of the companion's events, and plans by level.
#include <string>

#include "helper_button.h"
#include "helper_log.h"
#include "msg_records.h"
#include "platform/console_text.h"
#include "usage_reports.h"

namespace {

// The stage suffix of army `index` in a plan of `count` armies; `whole` for other counts.
std::string StageSuffix(size_t count, int32_t index, const char* whole) {
  if (count == 3) {
    static const char* const kThree[] = {" - 前期", " - 中期", " - 后期"};
    return kThree[index];
  }
  if (count == 2) return index == 0 ? " - 前期" : " - 后期";
  return whole;
}

constexpr const char* kTitleEnd = "】";  // U+3011

}  // namespace

int32_t helper_btn::ArmyIndex(int32_t level, const std::vector<int32_t>& levels) {
  const int32_t n = static_cast<int32_t>(levels.size());
  int32_t i = n - 1;
  while (i >= 0 && level < levels[static_cast<size_t>(i)]) --i;
  int32_t index = i + 1;
  if (index == n) index = n - 1;
  return index;
}

void helper_btn::on_init_helper() {
  HELPER_LOG_NOTICE("[helper_btn]on_init_helper");
  std::lock_guard<std::recursive_mutex> guard(state_lock_);
  if (window_ != nullptr) window_->Show(true, 0);
}

void helper_btn::on_game_start() {
  HELPER_LOG_NOTICE("[helper_btn]on_game_start");
  std::lock_guard<std::recursive_mutex> guard(state_lock_);
  game_started_ = true;
}

void helper_btn::on_game_start(int32_t mode, int32_t map, int32_t queue_id) {
  HELPER_LOG_NOTICE("[helper_btn]on_game_start, mode: {}, map: {}, queue_id: {}", mode, map, queue_id);
  plat::WriteConsoleLineGbk("收到游戏模式和地图信息，游戏模式：" + std::to_string(mode) + "；游戏地图：" +
                            std::to_string(map));
  bool served = false;
  {
    std::lock_guard<std::recursive_mutex> guard(state_lock_);
    queue_id_ = queue_id;
    if (mode == 9 || map == 22) {
      served = true;
      served_mode_ = true;
      if (panel_ != nullptr) panel_->LoadBrowser(queue_id);
    }
  }
  // A new game: its file is looked up once, on the write worker, for the writes that follow.
  if (served) PostGameLookup();
  if (served) qel::ReportHelperEvent(1);
}

void helper_btn::on_res_change(int32_t size_x, int32_t size_y) {
  HELPER_LOG_NOTICE("[helper_btn]on_res_change, size_x:{}, size_y:{}", size_x, size_y);
  // A size that is not positive is no size: nothing changes.
  if (size_x <= 0 || size_y <= 0) return;
  std::lock_guard<std::recursive_mutex> guard(state_lock_);
  const uint32_t w = static_cast<uint32_t>(size_x);
  const uint32_t h = static_cast<uint32_t>(size_y);
  if (w == screen_width_ && h == screen_height_) return;
  screen_width_ = w;
  screen_height_ = h;
  PlaceButtonLocked();
  if (panel_ != nullptr) panel_->UpdateScreenSize(w, h);
}

void helper_btn::on_res_close_team_planner() {
  HELPER_LOG_NOTICE("[helper_btn]on_res_close_team_planner");
  plat::WriteConsoleLineGbk("收到小队规划器已关闭通知");
  SetTeamPlanner();
}

void helper_btn::on_res_active_traits(const std::vector<TraitLevel>& traits) {
  HELPER_LOG_NOTICE("[helper_btn]on_res_active_traits");
  plat::WriteConsoleLineGbk("收到羁绊变化通知，转发web，羁绊内容：");
  auto msg = std::make_shared<Msg_QelHelper_NotifyActiveTraits>();
  for (const TraitLevel& t : traits) {
    msg->traits.push_back(t.trait);
    msg->levels.push_back(t.level);
    plat::WriteConsoleLineGbk(t.trait + " " + std::to_string(t.level));
    HELPER_LOG_NOTICE("[helper_btn]on_res_active_traits, trait: {}, level: {}", t.trait, t.level);
  }
  broadcast_msg(msg);
}

void helper_btn::on_edit_team_plan() {
  HELPER_LOG_NOTICE("[helper_btn]on_edit_team_plan");
  plat::WriteConsoleLineGbk("收到玩家操作小队规划器通知");
  std::lock_guard<std::recursive_mutex> guard(state_lock_);
  switching_by_level_ = false;
}

void helper_btn::on_level_up(int32_t current_level, int32_t last_level) {
  HELPER_LOG_NOTICE("[helper_btn]on_level_up, current_level: {}, last_level: {}", current_level, last_level);
  plat::WriteConsoleLineGbk("收到等级变化通知，转发web，当前等级：" + std::to_string(current_level) + "，过往等级：" +
                            std::to_string(last_level));
  auto msg = std::make_shared<Msg_QelHelper_NotifyLevelUp>();
  msg->current_level = static_cast<uint32_t>(current_level);
  msg->last_level = static_cast<uint32_t>(last_level);
  {
    std::lock_guard<std::recursive_mutex> guard(state_lock_);
    current_level_ = current_level;
  }
  broadcast_msg(msg);

  std::vector<std::string> army;
  bool write = false;
  {
    std::lock_guard<std::recursive_mutex> guard(state_lock_);
    if (!switching_by_level_) return;
    const int32_t index = ArmyIndex(current_level, levels_);
    HELPER_LOG_NOTICE("[helper_btn]on_level_up, use index: {}", index);
    if (static_cast<uint32_t>(index) >= armies_.size() || index == last_army_index_ || !served_mode_) return;
    used_ = true;
    army = armies_[static_cast<size_t>(index)];
    last_army_index_ = index;
    const std::string title = team_name_ + StageSuffix(armies_.size(), index, "");
    write = true;
    PostArmyWriteLocked(army, title);
  }
  if (write) qel::ReportLineup(army);
}

void helper_btn::SetTeamPlanner() {
  HELPER_LOG_NOTICE("[helper_btn]SetTeamPlanner");
  std::vector<std::string> army;
  {
    std::lock_guard<std::recursive_mutex> guard(state_lock_);
    std::string console = "arimies: \n";
    std::string armies_text;
    for (const auto& a : armies_) {
      for (const auto& champ : a) {
        console += champ + " ";
        armies_text += champ + " ";
      }
      console += "\n";
      armies_text += "; ";
    }
    plat::WriteConsoleLineGbk(console);
    HELPER_LOG_NOTICE("[helper_btn]SetTeamPlanner, armies: {}", armies_text);
    std::string levels_console = "levels: \n";
    std::string levels_text;
    for (int32_t level : levels_) {
      levels_console += std::to_string(level) + " ";
      levels_text += std::to_string(level) + "; ";
    }
    plat::WriteConsoleLineGbk(levels_console);
    HELPER_LOG_NOTICE("[helper_btn]SetTeamPlanner, levels: {}", levels_text);

    const int32_t index = ArmyIndex(current_level_, levels_);
    HELPER_LOG_NOTICE("[helper_btn]SetTeamPlanner, use index: {}", index);
    if (static_cast<uint32_t>(index) >= armies_.size() || !served_mode_) return;
    used_ = true;
    switching_by_level_ = true;
    last_army_index_ = index;
    army = armies_[static_cast<size_t>(index)];

    const size_t end = team_name_.find(kTitleEnd);
    if (end == std::string::npos) {
      team_name_ += kTitleEnd;
    } else {
      team_name_.resize(end + std::char_traits<char>::length(kTitleEnd));
    }
    if (armies_.size() == 3) {
      HELPER_LOG_NOTICE("[helper_btn]SetTeamPlanner, armies size is 3, use_index: {}", index);
    } else if (armies_.size() == 2) {
      HELPER_LOG_NOTICE("[helper_btn]SetTeamPlanner, armies size is 2, use_index: {}", index);
    } else {
      HELPER_LOG_NOTICE("[helper_btn]SetTeamPlanner, armies size is 1");
    }
    PostArmyWriteLocked(army, team_name_ + StageSuffix(armies_.size(), index, " - 全阵容"));
  }
  qel::ReportLineup(army);
}
