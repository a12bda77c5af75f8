#include "helper_button.h"

#include "helper_log.h"
#include "msg_records.h"
#include "panel_address.h"
#include "platform/console_text.h"
#include "platform/module_path.h"
#include "platform_pipe_client.h"
#include "task/task_manager.h"
#include "usage_reports.h"
#include "web_view.h"

namespace {

// Shared by every helper button: the ticks since the library was loaded.
uint64_t g_tick_counter = 0;

constexpr uint32_t kRepositionEvery = 30;

// The task manager's worker that runs every team-plan write and game look-up of the process,
// one after another; 0 until the first post makes it.
std::mutex g_write_worker_lock;
uint32_t g_write_worker = 0;

// Queues `task` on the write worker; nothing it throws leaves the worker.
void PostToWriteWorker(std::function<void()> task) {
  auto guarded = [task = std::move(task)] {
    try {
      task();
    } catch (const std::exception& e) {
      HELPER_LOG_ERROR("[helper_btn] team plan task failed: {}", e.what());
    } catch (...) {
      HELPER_LOG_ERROR("[helper_btn] team plan task failed");
    }
  };
  std::lock_guard<std::mutex> hold(g_write_worker_lock);
  g_write_worker = Async_task_mgr::PostTaskToThread(std::move(guarded), g_write_worker, 0);
}

}  // namespace

// ---- helper_panel ------------------------------------------------------------------------------

void helper_panel::set_browser(guide_browser_view* browser) {
  if (browser != nullptr) browser_ = browser;
}

Vorn::Rect helper_panel::PanelRect(uint32_t width, uint32_t height) {
  const float s = static_cast<float>(height) / 1080.0f;
  const int32_t left = static_cast<int32_t>(static_cast<float>(width) * 0.65f - s * 33.0f);
  const int32_t right = left + static_cast<int32_t>(s * 350.0f);
  const int32_t bottom = static_cast<int32_t>(s * 700.0f);
  return Vorn::Rect{left, 0, right, bottom};
}

void helper_panel::UpdateScreenSize(uint32_t width, uint32_t height) {
  screen_width_ = width;
  screen_height_ = height;
  UpdatePosition();
}

void helper_panel::UpdatePosition() {
  if (browser_ == nullptr || browser_->get_placement() != 0) return;
  const Vorn::Rect rect = PanelRect(screen_width_, screen_height_);
  browser_->move(&rect);
}

void helper_panel::OpenPanel() {
  HELPER_LOG_NOTICE("[helper_panel]OpenPanel");
  if (browser_ == nullptr) {
    HELPER_LOG_ERROR("[helper_panel]OpenPanel, browser ptr is null, fail to open");
    return;
  }
  browser_->show(true);
  visible_ = true;
}

void helper_panel::ClosePanel() {
  HELPER_LOG_NOTICE("[helper_btn]ClosePanel");
  if (browser_ == nullptr) {
    HELPER_LOG_ERROR("[helper_btn]ClosePanel, browser ptr is null, fail to close");
    return;
  }
  if (visible_) {
    browser_->show(false);
    visible_ = false;
  }
}

void helper_panel::LoadBrowser(int32_t queue_id) {
  HELPER_LOG_NOTICE("[helper_panel]LoadBrowser, queue_id: {}", queue_id);
  if (browser_ == nullptr) return;
  browser_->load_browser();
  const int32_t web_mode = qel::ReadWebMode();
  HELPER_LOG_NOTICE("[helper_panel]LoadBrowser, web mode: {}", web_mode);
  int32_t lineup_id = 0;
  try {
    lineup_id = qel::ReadLineupId(plat::OwnModulePath());
  } catch (const std::exception& e) {
    HELPER_LOG_ERROR("[helper_panel]LoadBrowser, exception: {}", e.what());
  } catch (...) {
    HELPER_LOG_ERROR("[helper_panel]LoadBrowser, unknown exception");
  }
  HELPER_LOG_NOTICE("[helper_panel]LoadBrowser, lineup_id: {}", lineup_id);
  browser_->SetUrl(qel::PanelAddress(qel::GuidePageAddress(web_mode), queue_id, lineup_id));
  browser_->set_placement(0);
  UpdatePosition();
  browser_->show(false);
}

// ---- helper_btn: life cycle ---------------------------------------------------------------------

helper_btn::helper_btn()
    : team_plan_processor_(std::make_shared<TeamPlannerProcessor>()), gate_(std::make_shared<call_gate>()) {}

helper_btn::~helper_btn() {
  // No page request may start on a half-destroyed button, and none may still be running.
  close_gate();
  remove_registrations();
}

void helper_btn::close_gate() { gate_->Close(); }

const char16_t* helper_btn::get_layout_path() { return u"qel_helper\\helper_btn.wzl/FayloUILayout/UIObject?root"; }

Vorn::Rect helper_btn::ButtonRect(uint32_t width, uint32_t height) {
  const float s = static_cast<float>(height) / 1080.0f;
  const int32_t left = static_cast<int32_t>(static_cast<float>(width) * 0.65f);
  const int32_t right = static_cast<int32_t>(static_cast<float>(left) + s * 226.0f);
  const int32_t bottom = static_cast<int32_t>(s * 45.0f);
  return Vorn::Rect{left, 0, right, bottom};
}

template <class Record>
void helper_btn::RegisterRequest(void (helper_btn::*handler)(const std::shared_ptr<Record>&)) {
  const std::string name = Record().name_;
  // Each call passes the gate first: once it is closed the button may be gone.
  add_request_handler(name.c_str(), [this, handler, name, gate = gate_](const char* body, std::string& reply) {
    call_gate::pass pass(gate);
    if (!pass) return;
    std::string refusal;
    std::shared_ptr<Record> request = base::ReadRequest<Record>(body, refusal);
    if (request == nullptr) {
      // Nothing is acted on: no file change, no command to the companion.
      HELPER_LOG_ERROR("[helper_btn]{}, request refused, {}", name, refusal);
      reply = RefusedReply<Record>();
      return;
    }
    (this->*handler)(request);
    reply = request->ToJson();
  });
  add_msg_handler(name.c_str(), [this, handler, gate = gate_](base::msg_ptr msg) {
    call_gate::pass pass(gate);
    if (!pass) return;
    if (auto request = std::dynamic_pointer_cast<Record>(msg)) (this->*handler)(request);
  });
}

bool helper_btn::init(Vorn::IVornProxy* proxy) {
  HELPER_LOG_NOTICE("[helper_btn]init");
  {
    std::lock_guard<std::recursive_mutex> guard(state_lock_);
    proxy_ = proxy;
  }
  RegisterRequest<Srv_QelHelper_ClosePanel>(&helper_btn::OnSrvClosePanel);
  RegisterRequest<Srv_QelHelper_GetLoginTicket>(&helper_btn::OnSrvGetLoginTicket);
  RegisterRequest<Srv_QelHelper_SetTeamPlanner>(&helper_btn::OnSrvSetTeamPlanner);
  RegisterRequest<Srv_QelHelper_SetTeamPlannerNew>(&helper_btn::OnSrvSetTeamPlannerNew);
  RegisterRequest<Srv_QelHelper_ClearTeamPlanner>(&helper_btn::OnSrvClearTeamPlanner);
  RegisterRequest<Srv_QelHelper_ReqActiveTraits>(&helper_btn::OnSrvReqActiveTraits);
  RegisterRequest<Srv_QelHelper_ReqCurrentLeve>(&helper_btn::OnSrvReqCurrentLevel);

  if (proxy == nullptr) {
    HELPER_LOG_ERROR("[helper_btn] init failed, vorn proxy is null..");
    return false;
  }
  auto* ui = static_cast<Vorn::IUISystem*>(proxy->GetService(Vorn::kServiceUISystem));
  if (ui == nullptr) {
    HELPER_LOG_ERROR("[helper_btn] init failed, ui system is null..");
    return false;
  }
  Vorn::IWindow* window = ui->CreateWindow(get_layout_path(), get_create_value());
  if (window == nullptr) {
    HELPER_LOG_ERROR("[helper_btn] init failed, ui_wnd is null..");
    return false;
  }
  std::lock_guard<std::recursive_mutex> guard(state_lock_);
  window_ = window;
  root_ = window->GetRootObject();
  on_create();
  window_->Show(false, 0);
  PlaceButtonLocked();
  HELPER_LOG_NOTICE("[helper_btn]init success");
  return true;
}

void helper_btn::on_create() {
  const uint32_t id = root_ != nullptr ? root_->GetId() : 0;
  auto* ui = proxy_ != nullptr ? static_cast<Vorn::IUISystem*>(proxy_->GetService(Vorn::kServiceUISystem)) : nullptr;
  Faylo::IControlContainer* source = ui != nullptr ? ui->GetEventSource(id) : nullptr;
  Bind(source, id);
  if (ui != nullptr) ui->AddSink(static_cast<Vorn::IUISysEvent*>(this), 0);
  AddEventHandler(id, Faylo::kEventButtonClick, &helper_btn::on_click_btn);
}

void helper_btn::on_destroy() {
  Unbind();
  auto* ui = proxy_ != nullptr ? static_cast<Vorn::IUISystem*>(proxy_->GetService(Vorn::kServiceUISystem)) : nullptr;
  if (ui != nullptr) ui->RemoveSink(static_cast<Vorn::IUISysEvent*>(this));
}

void helper_btn::uninit() {
  HELPER_LOG_NOTICE("[helper_btn]uninit");
  close_gate();
  bool served = false;
  bool used = false;
  {
    std::lock_guard<std::recursive_mutex> guard(state_lock_);
    served = served_mode_;
    used = used_;
  }
  if (served) {
    qel::ReportHelperEvent(8, {used ? 1 : 0});
    HELPER_LOG_NOTICE("[helper_btn]uninit, report helper usage, is used: {}", used ? 1 : 0);
  }
  std::lock_guard<std::recursive_mutex> guard(state_lock_);
  auto* ui = proxy_ != nullptr ? static_cast<Vorn::IUISystem*>(proxy_->GetService(Vorn::kServiceUISystem)) : nullptr;
  if (ui != nullptr && window_ != nullptr) {
    on_destroy();
    ui->DestroyWindow(window_);
    window_ = nullptr;
    root_ = nullptr;
  }
}

void helper_btn::set_panel(helper_panel* panel) {
  if (panel == nullptr) return;
  std::lock_guard<std::recursive_mutex> guard(state_lock_);
  panel_ = panel;
}

void helper_btn::initDVQIPC(CDVQ_Proxy_Wrapper* client) {
  HELPER_LOG_NOTICE("[helper_btn]initDVQIPC");
  if (client == nullptr) {
    HELPER_LOG_ERROR("helper_btn]initDVQIPC failed");
    return;
  }
  std::lock_guard<std::recursive_mutex> guard(state_lock_);
  dvq_proxy_wrapper_ = client;
}

void helper_btn::initGXIPC(CGX_Proxy_Wrapper* client) {
  HELPER_LOG_NOTICE("[helper_btn]initGXIPC");
  if (client == nullptr) {
    HELPER_LOG_ERROR("helper_btn]initGXIPC failed");
    return;
  }
  {
    std::lock_guard<std::recursive_mutex> guard(state_lock_);
    gx_proxy_wrapper_ = client;
  }
  client->AddObserverUnchecked(this);
}

void helper_btn::release_ipc() {
  std::lock_guard<std::recursive_mutex> guard(state_lock_);
  gx_proxy_wrapper_ = nullptr;
  dvq_proxy_wrapper_ = nullptr;
}

// ---- placement, tick and toggles ----------------------------------------------------------------

void helper_btn::PlaceButtonLocked() {
  if (window_ == nullptr) return;
  const Vorn::Rect rect = ButtonRect(screen_width_, screen_height_);
  window_->SetRect(&rect);
}

void helper_btn::on_tick() {
  ++g_tick_counter;
  if (g_tick_counter % kRepositionEvery != 0) return;
  std::lock_guard<std::recursive_mutex> guard(state_lock_);
  if (!served_mode_ || !game_started_) return;
  PlaceButtonLocked();
  if (panel_ != nullptr) panel_->UpdateScreenSize(screen_width_, screen_height_);
}

void helper_btn::on_click_btn(uint32_t) {
  HELPER_LOG_NOTICE("[helper_btn]on_click_btn");
  int32_t report = -1;
  {
    std::lock_guard<std::recursive_mutex> guard(state_lock_);
    if (panel_ == nullptr || !served_mode_) return;
    used_ = true;
    if (panel_->visible()) {
      panel_->ClosePanel();
    } else {
      if (page_ready_) panel_->OpenPanel();
      report = page_ready_ ? 1 : 0;
    }
  }
  if (report >= 0) qel::ReportHelperEvent(2, {report});
}

void helper_btn::OnF2KeyDown() {
  HELPER_LOG_NOTICE("[helper_btn]OnF2KeyDown");
  int32_t opening = 0;
  {
    std::lock_guard<std::recursive_mutex> guard(state_lock_);
    if (panel_ == nullptr || !game_started_ || !served_mode_) return;
    used_ = true;
    if (panel_->visible()) {
      panel_->ClosePanel();
    } else {
      panel_->OpenPanel();
      opening = 1;
    }
  }
  qel::ReportHelperEvent(3, {opening});
}

// ---- platform client ----------------------------------------------------------------------------

void helper_btn::OnLoginTicket(const std::string& ticket) {
  // The placeholder stays empty: the ticket is a credential.
  HELPER_LOG_NOTICE("[helper_btn]OnLoginTicket, content:{}", "");
  {
    std::lock_guard<std::recursive_mutex> guard(state_lock_);
    login_ticket_ = ticket;
  }
  NoticeLoginTicket();
}

void helper_btn::OnSetName(const std::string& name) {
  HELPER_LOG_NOTICE("[helper_btn]OnSetName, content:{}", name);
  std::lock_guard<std::recursive_mutex> guard(state_lock_);
  set_name_ = name;
}

void helper_btn::NoticeLoginTicket() {
  plat::WriteConsoleLineGbk("发送Msg_QelHelper_NoticeLoginTicket");
  HELPER_LOG_NOTICE("[helper_btn]NoticeLoginTicket");
  auto msg = std::make_shared<Msg_QelHelper_NoticeLoginTicket>();
  {
    std::lock_guard<std::recursive_mutex> guard(state_lock_);
    msg->login_ticket = login_ticket_;
  }
  broadcast_msg(msg);
}

void helper_btn::NoticeTeamPlannerOverflow() {
  plat::WriteConsoleLineGbk("发送Msg_QelHelper_TeamPlannerOverflow，通知小队规划器已满");
  HELPER_LOG_NOTICE("[helper_btn]NoticeTeamPlannerOverflow");
  broadcast_msg(std::make_shared<Msg_QelHelper_TeamPlannerOverflow>());
}

void helper_btn::ApplyFormationLocked() {
  HELPER_LOG_NOTICE("[helper_btn]ApplyFormation");
  if (gx_proxy_wrapper_ == nullptr) {
    HELPER_LOG_ERROR("[helper_btn]ApplyFormation, gx_proxy_wrapper_ is null");
    return;
  }
  gx_proxy_wrapper_->ReqApplyFormation();
}

void helper_btn::ApplyFormation() {
  std::lock_guard<std::recursive_mutex> guard(state_lock_);
  ApplyFormationLocked();
}

void helper_btn::CloseTeamPlanner() {
  HELPER_LOG_NOTICE("[helper_btn]CloseTeamPlanner");
  std::lock_guard<std::recursive_mutex> guard(state_lock_);
  if (gx_proxy_wrapper_ == nullptr) {
    HELPER_LOG_ERROR("[helper_btn]CloseTeamPlanner, gx_proxy_wrapper_ is null");
    return;
  }
  gx_proxy_wrapper_->ReqCloseTeamPlanner();
}

void helper_btn::OnResolutionChange(uint32_t width, uint32_t height, int32_t, int32_t) {
  HELPER_LOG_NOTICE("[helper_btn]OnResolutionChange, width:{}, height:{}", width, height);
  std::lock_guard<std::recursive_mutex> guard(state_lock_);
  if (panel_ != nullptr) panel_->UpdateScreenSize(width, height);
}

// ---- team-plan writes ---------------------------------------------------------------------------

bool helper_btn::TeamPlannerProcessor::WriteLineup(const std::vector<std::string>& champs, const std::string& title,
                                                   const std::string& set_name) {
  std::lock_guard<std::mutex> hold(file_lock);
  if (!path) path = qel::FindTeamPlanPath();
  if (!path) return false;
  if (!file.Load(*path)) return false;
  if (!file.SetTeamPlannerChamps(champs, title, set_name)) return false;
  return file.Save(*path);
}

void helper_btn::TeamPlannerProcessor::FindGame() {
  std::lock_guard<std::mutex> hold(file_lock);
  path = qel::FindTeamPlanPath();
}

void helper_btn::PostGameLookup() {
  PostToWriteWorker([gate = gate_, processor = team_plan_processor_] {
    call_gate::pass pass(gate);
    if (pass) processor->FindGame();
  });
}

void helper_btn::PostArmyWriteLocked(const std::vector<std::string>& champs, const std::string& title,
                                     std::shared_ptr<std::promise<bool>> done) {
  PostToWriteWorker([this, gate = gate_, processor = team_plan_processor_, champs, title, set_name = set_name_,
                     done = std::move(done)] {
    // `done` is told in every case, so the page's answer never waits for a write that failed.
    struct Tell {
      std::shared_ptr<std::promise<bool>> done;
      bool written = false;
      ~Tell() {
        if (done) done->set_value(written);
      }
    } tell{done, false};
    bool& written = tell.written;
    {
      call_gate::pass pass(gate);
      if (pass) {
        written = processor->WriteLineup(champs, title, set_name);
        if (written) {
          // The formation follows the file, from the host's thread.
          Async_task_mgr::PostToMainThread([this, gate] {
            call_gate::pass formation_pass(gate);
            if (formation_pass) ApplyFormation();
          });
        } else {
          HELPER_LOG_ERROR("[helper_btn] team plan write failed, formation not requested");
        }
      }
    }
  });
}
