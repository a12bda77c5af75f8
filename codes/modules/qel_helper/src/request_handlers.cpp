// The web page's seven services, as the helper button answers them.
#include <future>

#include "helper_button.h"
#include "helper_log.h"
#include "msg_records.h"
#include "platform/console_text.h"
#include "usage_reports.h"

void helper_btn::OnSrvClosePanel(const std::shared_ptr<Srv_QelHelper_ClosePanel>&) {
  plat::WriteConsoleLineGbk("收到Srv_QelHelper_ClosePanel");
  HELPER_LOG_NOTICE("[helper_btn]OnSrvClosePanel");
  {
    std::lock_guard<std::recursive_mutex> guard(state_lock_);
    if (panel_ != nullptr) panel_->ClosePanel();
  }
  qel::ReportHelperEvent(4);
}

void helper_btn::OnSrvGetLoginTicket(const std::shared_ptr<Srv_QelHelper_GetLoginTicket>&) {
  plat::WriteConsoleLineGbk("收到Srv_QelHelper_GetLoginTicket");
  HELPER_LOG_NOTICE("[helper_btn]OnSrvGetLoginTicket");
  {
    std::lock_guard<std::recursive_mutex> guard(state_lock_);
    page_ready_ = true;
  }
  NoticeLoginTicket();
}

void helper_btn::OnSrvSetTeamPlanner(const std::shared_ptr<Srv_QelHelper_SetTeamPlanner>& req) {
  plat::WriteConsoleLineGbk("收到Srv_QelHelper_SetTeamPlanner");
  HELPER_LOG_NOTICE("[helper_btn]OnSrvSetTeamPlanner");
  std::vector<std::string> champs;
  auto done = std::make_shared<std::promise<bool>>();
  std::future<bool> written = done->get_future();
  {
    std::lock_guard<std::recursive_mutex> guard(state_lock_);
    if (!served_mode_) return;
    used_ = true;
    champs = req->champs;
    PostArmyWriteLocked(champs, req->team_name, std::move(done));
  }
  // The answer waits for this write (on the page's thread, never the host's), without the
  // state lock. A failed load, edit or save answers -1 and requests no formation; so does a
  // write that never ran.
  bool ok = false;
  try {
    ok = written.get();
  } catch (const std::future_error&) {
    ok = false;
  }
  req->retCode = ok ? 0u : static_cast<uint32_t>(-1);
  qel::ReportLineup(champs);
}

void helper_btn::OnSrvSetTeamPlannerNew(const std::shared_ptr<Srv_QelHelper_SetTeamPlannerNew>& req) {
  plat::WriteConsoleLineGbk("收到Srv_QelHelper_SetTeamPlannerNew");
  HELPER_LOG_NOTICE("[helper_btn]OnSrvSetTeamPlannerNew");
  {
    std::lock_guard<std::recursive_mutex> guard(state_lock_);
    armies_ = req->armies;
    if (req->armies.size() == req->levels.size()) {
      levels_ = req->levels;
    } else {
      HELPER_LOG_ERROR("[helper_btn]OnSrvSetTeamPlannerNew, arimies and levels size is not same");
      // A plan whose lists do not match gets no levels, so no army of it is ever chosen.
      levels_.clear();
    }
    team_name_ = req->teamName;
    req->retCode = 0;
  }
  CloseTeamPlanner();
}

void helper_btn::OnSrvClearTeamPlanner(const std::shared_ptr<Srv_QelHelper_ClearTeamPlanner>& req) {
  plat::WriteConsoleLineGbk("收到Srv_QelHelper_ClearTeamPlanner");
  HELPER_LOG_NOTICE("[helper_btn]OnSrvClearTeamPlanner");
  {
    std::lock_guard<std::recursive_mutex> guard(state_lock_);
    if (!served_mode_) return;
    req->retCode = 0;
    ApplyFormationLocked();
  }
  qel::ReportHelperEvent(6);
}

void helper_btn::OnSrvReqActiveTraits(const std::shared_ptr<Srv_QelHelper_ReqActiveTraits>&) {
  plat::WriteConsoleLineGbk("收到Srv_QelHelper_ReqActiveTraits");
  HELPER_LOG_NOTICE("[helper_btn]OnSrvReqActiveTraits");
  std::lock_guard<std::recursive_mutex> guard(state_lock_);
  if (gx_proxy_wrapper_ == nullptr) {
    HELPER_LOG_ERROR("[helper_btn]OnSrvReqActiveTraits, gx_proxy_wrapper_ is null");
    return;
  }
  gx_proxy_wrapper_->ReqActiveTraits();
}

void helper_btn::OnSrvReqCurrentLevel(const std::shared_ptr<Srv_QelHelper_ReqCurrentLeve>&) {
  plat::WriteConsoleLineGbk("收到Srv_QelHelper_ReqCurrentLeve");
  HELPER_LOG_NOTICE("[helper_btn]OnSrvReqCurrentLevel");
  std::lock_guard<std::recursive_mutex> guard(state_lock_);
  if (gx_proxy_wrapper_ == nullptr) {
    HELPER_LOG_ERROR("[helper_btn]OnSrvReqCurrentLevel, gx_proxy_wrapper_ is null");
    return;
  }
  gx_proxy_wrapper_->ReqCurrentLevel();
}
