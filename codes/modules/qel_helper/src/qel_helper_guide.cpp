#include "qel_helper_guide.h"

#include <cstring>

#include "cache/data_cache.h"
#include "companion_pipe_client.h"
#include "helper_button.h"
#include "hotkey_listener.h"
#include "log/logger.h"
#include "msg/js_bridge.h"
#include "platform_pipe_client.h"
#include "platform/module_path.h"
#include "platform/profile.h"
#include "qos/qos.h"
#include "task/task_manager.h"
#include "util/app.h"
#include "util/path_op.h"
#include "util/version_number.h"

using ulbo_dvq::adapt_for_imports::qos::Qos;
namespace common = ulbo_dvq::common;

namespace {

QelHelperGuide* g_app = nullptr;

void StartLogging() {
  base::ILogger* logger = base::logger::Instance();
  if (logger == nullptr) return;
  // The file is written by the logger's writer thread (synchronous=false),
  // so no log call, on the host's frame thread or any other, compresses,
  // enciphers or writes the file, or waits on the file's lock. The memory
  // log is still written by each log call: it is a mapped file that outlives
  // a crash of the process, so the last lines before a crash are kept there
  // even when the writer had not reached them.
  logger->Init(true, u"qel_helper", nullptr, nullptr, /*synchronous=*/false, /*crypt=*/true,
               /*memlog=*/true, 52428800ull, 336);
  logger->SetLevel(plat::ReadProfileInt(u"log", u"level", 3, u".\\kemb.cfg"));
}

}  // namespace

QelHelperGuide* QelHelperGuide::CreateInstance() {
  StartLogging();
  if (g_app == nullptr) g_app = new QelHelperGuide();
  return g_app;
}

void QelHelperGuide::ReleaseInstance(Vorn::IVornApp* app) {
  if (app == nullptr) return;
  if (app->GetAppId() != Vorn::kQelHelperAppId) return;
  // Whatever object the host hands back, the one destroyed is the single app object.
  base::control_base* owner = g_app;
  g_app = nullptr;
  delete owner;
}

QelHelperGuide::QelHelperGuide() { base::publish_js_api(); }

QelHelperGuide::~QelHelperGuide() {
  // The members then go in the order the components need: the shared-memory view, the panel
  // controller, the hot-key listener, the helper button, the web view. The listener itself
  // outlives this object (the host may still call it), so it must let go of the button now.
  if (keyboard_listener_) keyboard_listener_->clear_listeners();
}

int32_t QelHelperGuide::Init(Vorn::IVornProxy* proxy) {
  BASE_LOG_NOTICE("[QelHelperGuide]Init begin");

  // The data cache lives in "CacheData" in the folder above the plugin's folder.
  std::u16string module_folder;
  std::u16string cache_dir;
  if (common::GetParentPath(plat::OwnModulePath(), module_folder) && common::GetParentPath(module_folder, cache_dir)) {
    cache_dir += u"/CacheData";
  }
  common::data_cache::SetLocalCacheDir(cache_dir);

  // The user block, written by another process: its first bytes are copied once.
  shared_memory_.Create(kUserBlockName, true, kUserBlockSize);
  if (shared_memory_.IsValid()) {
    user_block_ = shared_memory_.MapView(0, kUserBlockSize);
    if (user_block_ != nullptr) {
      std::memcpy(user_data_, user_block_, kUserDataSize);
    } else {
      BASE_LOG_ERROR("[QelHelperGuide]Init, shared memory createview failed");
    }
  } else {
    BASE_LOG_ERROR("[QelHelperGuide]Init, shared memory init failed");
  }

  // Telemetry's common fields (id, version, machine id, session, user).
  InitQos();
  proxy_ = proxy;

  helper_btn_ = std::make_shared<helper_btn>();
  // The platform client's pipe client; this object observes its ticket and set name.
  if (dvq_proxy_wrapper_ == nullptr) {
    dvq_proxy_wrapper_ = new CDVQ_Proxy_Wrapper();
    dvq_proxy_wrapper_->initialize();
    dvq_proxy_wrapper_->AddObserver(this);
  }
  // The companion's pipe client, with the button as its game-event observer.
  if (gx_proxy_wrapper_ == nullptr) {
    gx_proxy_wrapper_ = new CGX_Proxy_Wrapper();
    helper_btn_->initGXIPC(gx_proxy_wrapper_);
    gx_proxy_wrapper_->initialize();
  }

  // The web view, then the button with its panel and pipe clients; the button registers the
  // page's services and builds its (hidden) window.
  browser_view_.init(proxy_);

  helper_btn_->set_panel(&panel_);
  helper_btn_->initDVQIPC(dvq_proxy_wrapper_);
  panel_.set_browser(&browser_view_);
  helper_btn_->init(proxy_);

  // The hot keys. The host may call the listener for as long as the module is loaded.
  keyboard_listener_ = std::make_shared<keyboard_listener>();
  keyboard_listener::KeepUntilUnload(keyboard_listener_);
  keyboard_listener_->init(proxy_);
  keyboard_listener_->add_listener(helper_btn_);

  // Ask the platform client for the login ticket and the set name.
  if (dvq_proxy_wrapper_ != nullptr) {
    dvq_proxy_wrapper_->NotifyReqLoginTicket();
    dvq_proxy_wrapper_->NotifyReqSetName();
  }
  return 1;
}

void QelHelperGuide::InitQos() {
  Qos& qos = Qos::Instance();
  qos.SetQosID(5039);
  const std::string module_path = common::GetCurrentModulePath();
  common::VersionNumber version;
  common::GetFileVersion(module_path, version);
  qos.SetVersion(version.major, version.minor, version.build, version.revision);
  qos.SetMachineId(common::GetMacText());
  std::string session_id;
  common::MakeSessionId(session_id);
  qos.SetSessionId(session_id);
  const std::string uid = UserId();
  qos.SetUid(uid);
  BASE_LOG_NOTICE("[QelHelperGuide]InitQos, ver: {}, machine_id: {}, session_id: {}, uid: {}",
                  common::FormatVersion(version), common::GetMacText(), session_id, uid);
}

void QelHelperGuide::OnFrame(uint32_t /*value*/) {
  Async_task_mgr::ProcessMainThreadTasks();
  if (dvq_proxy_wrapper_ != nullptr) dvq_proxy_wrapper_->RunTasks();
  if (helper_btn_) {
    helper_btn_->on_tick();
    // The panel moves the web view from the page's thread too.
    helper_btn_->with_state_lock([this] { browser_view_.sync_position(); });
  } else {
    browser_view_.sync_position();
  }
}

void QelHelperGuide::Uninit() {
  BASE_LOG_NOTICE("[QelHelperGuide]Uninit");
  // The button's gate closes first and waits for the page requests and team-plan writes
  // already running; the page's calls that come later (some may still be queued on the task
  // manager's workers) find it closed and touch nothing. Then the button forgets both pipe
  // clients.
  if (helper_btn_) {
    helper_btn_->close_gate();
    helper_btn_->release_ipc();
  }
  if (dvq_proxy_wrapper_ != nullptr) {
    dvq_proxy_wrapper_->uninitialize();
    delete dvq_proxy_wrapper_;
    dvq_proxy_wrapper_ = nullptr;
  }
  if (gx_proxy_wrapper_ != nullptr) {
    gx_proxy_wrapper_->uninitialize();
    delete gx_proxy_wrapper_;
    gx_proxy_wrapper_ = nullptr;
  }
  if (helper_btn_) {
    helper_btn_->uninit();
    helper_btn_->with_state_lock([this] { browser_view_.uninit(); });
  } else {
    browser_view_.uninit();
  }
  // The host keeps the hot keys; the listener stays registered but calls nobody now.
  if (keyboard_listener_) keyboard_listener_->clear_listeners();
  Qos::Instance().WaitForStop(1000);
  if (base::ILogger* logger = base::logger::Instance()) logger->Shutdown();
}

void QelHelperGuide::OnRecvLoginTicket(const std::string& ticket) {
  BASE_LOG_NOTICE("[QelHelperGuide]OnRecvLoginTicket");
  if (helper_btn_) helper_btn_->OnLoginTicket(ticket);
}

void QelHelperGuide::OnRecvSetName(const std::string& name) {
  BASE_LOG_NOTICE("[QelHelperGuide]OnRecvSetName");
  if (helper_btn_) helper_btn_->OnSetName(name);
}
