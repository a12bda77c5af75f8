#pragma once
// helper_btn: the helper button over the game and the object that owns the plugin's
// behaviour: it answers the web page's requests, follows the companion's game events, keeps
// the page's lineup plan and writes the game's team-plan file. helper_panel: places, loads,
// shows and hides the web panel (the web view).
//
// THREADS. The frame tick, hot keys, clicks and companion events arrive on the host's thread;
// page requests on the page's calling thread (or a task-manager worker for the asynchronous
// entry). One lock (state_lock_) guards every field below that both sides touch: the flags,
// the ticket and set name, the plan, the screen size, the companion client pointer and the panel
// (its visibility and every call into the web view made from here). It is never held while the
// page is notified, nor during file work. The panel's load report is made under it; telemetry
// takes only its own lock and never calls back into the plugin.
//
// Team-plan writes run on one dedicated task-manager worker, in the order they were asked for:
// the army, title and set name are taken under state_lock_, the load, edit and save run on the
// worker under the processor's own lock, and after a save that succeeded the formation request
// is posted back to the host's thread. The game's file is looked up on that worker once per
// game (the game-mode event) and reused.
//
// LIFETIME. Every page request, every write and every formation request posted back passes the
// button's call gate, which callers hold by shared pointer. close_gate (called by uninit, by the
// app object's Uninit and by the destructor) refuses later passes and waits for the ones
// inside, so once it returns nothing runs on this object from another thread.

#include <cstdint>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "call_gate.h"
#include "companion_pipe_client.h"
#include "host/vorn.h"
#include "hotkey_listener.h"
#include "msg/control_base.h"
#include "team_plan_file.h"
#include "ui_event_binding.h"

class guide_browser_view;
class CDVQ_Proxy_Wrapper;

// The panel controller. Not locked itself: the helper button calls it under its lock.
class helper_panel {
 public:
  // Keeps the web view (not owned); null is ignored.
  void set_browser(guide_browser_view* browser);
  // Builds the web view's window and loads the guide page for `queue_id` (web mode and
  // lineup id read anew), places the panel and hides the web view; `visible` is not changed.
  void LoadBrowser(int32_t queue_id);
  void OpenPanel();
  void ClosePanel();
  // Keeps the size, then UpdatePosition.
  void UpdateScreenSize(uint32_t width, uint32_t height);
  // Places the panel once it has been loaded (the web view's placement mode is 0).
  void UpdatePosition();

  bool visible() const { return visible_; }

  // The panel's rectangle for a screen of width x height.
  static Vorn::Rect PanelRect(uint32_t width, uint32_t height);

 private:
  bool visible_ = false;
  uint32_t screen_width_ = 1920;
  uint32_t screen_height_ = 1080;
  guide_browser_view* browser_ = nullptr;
};

class helper_btn : public KEYBOARD_EVENT,
                   public TUIEventHandler<helper_btn>,
                   public Vorn::IUISysEvent,
                   public IGX_proxywrapper_event_handler,
                   public base::control_base {
 public:
  // The team-plan processor: load, edit and save of the game's file, one write at a time (its
  // own lock). Called on the write worker only: both members look for the game's process.
  struct TeamPlannerProcessor {
    // Loads the game's file, puts `champs` into the first team under `title` and saves it.
    // Returns false, leaving the file as it was, when the game's folder is unknown (looked for
    // once more when the game-mode event found none), the file cannot be read or parsed, the
    // edit is refused or the save fails.
    bool WriteLineup(const std::vector<std::string>& champs, const std::string& title, const std::string& set_name);
    // Looks the game's file up anew and keeps it for the writes that follow.
    void FindGame();

    std::mutex file_lock;
    qel::TeamPlanFile file;                     // guarded by file_lock
    std::optional<std::filesystem::path> path;  // guarded by file_lock
  };

  helper_btn();
  ~helper_btn() override;

  // KEYBOARD_EVENT
  void OnF2KeyDown() override;
  // TUIEventHandler and Vorn::IUISysEvent
  int32_t GetEventKind() override { return 0; }
  void OnUISysEvent(uint32_t, uint32_t, uint32_t, uint32_t) override {}

  virtual void on_create();
  virtual void on_destroy();
  virtual void on_move(int32_t, int32_t) {}
  virtual void on_size(int32_t, int32_t) {}
  virtual const char16_t* get_layout_path();
  virtual uint32_t get_create_value() { return Vorn::kCreateWindowValue; }

  // Registers the seven request names, then builds the (hidden) button window. False when the
  // proxy, the UI system or the window is missing; the registrations stay.
  bool init(Vorn::IVornProxy* proxy);
  // Closes the call gate, reports use (when the served mode was set) and destroys the window.
  void uninit();
  // Refuses every later page request, write and formation request, and waits for those already
  // running (a write in progress finishes). Safe to call again. REQUIRES: not called from a
  // page request or a write (it would wait for itself).
  void close_gate();
  // The per-frame tick. REQUIRES: the host's thread.
  void on_tick();

  void set_panel(helper_panel* panel);
  void initDVQIPC(CDVQ_Proxy_Wrapper* client);
  // Keeps the companion client and adds this button as its observer.
  void initGXIPC(CGX_Proxy_Wrapper* client);
  // Forgets both pipe clients, so no later page request reaches them. The app object calls
  // it before it deletes them.
  void release_ipc();
  // Runs `f` under the state lock. The app object uses it for the calls it makes into the
  // web view that the panel also drives from the page's thread.
  template <class F>
  void with_state_lock(F&& f) {
    std::lock_guard<std::recursive_mutex> guard(state_lock_);
    f();
  }

  // From the platform client (through the app object). The ticket is kept in memory only.
  void OnLoginTicket(const std::string& ticket);
  void OnSetName(const std::string& name);
  void NoticeLoginTicket();
  void NoticeTeamPlannerOverflow();
  void ApplyFormation();
  void CloseTeamPlanner();
  void OnResolutionChange(uint32_t width, uint32_t height, int32_t, int32_t);

  // The button's click handler (event 0x300200).
  void on_click_btn(uint32_t control_id);

  // IGX_proxywrapper_event_handler (game events)
  void on_init_helper() override;
  void on_game_start() override;
  void on_game_start(int32_t mode, int32_t map, int32_t queue_id) override;
  void on_res_change(int32_t size_x, int32_t size_y) override;
  void on_res_close_team_planner() override;
  void on_res_active_traits(const std::vector<TraitLevel>& traits) override;
  void on_level_up(int32_t current_level, int32_t last_level) override;
  void on_edit_team_plan() override;

  // Applies the plan at the current level and turns switching by level on.
  void SetTeamPlanner();

  // The button's rectangle for a screen of width x height.
  static Vorn::Rect ButtonRect(uint32_t width, uint32_t height);
  // The index of the army that applies at `level`: -1 for an empty list.
  static int32_t ArmyIndex(int32_t level, const std::vector<int32_t>& levels);

  // Request handlers (the page's services), each with its parsed record.
  void OnSrvClosePanel(const std::shared_ptr<class Srv_QelHelper_ClosePanel>& req);
  void OnSrvGetLoginTicket(const std::shared_ptr<class Srv_QelHelper_GetLoginTicket>& req);
  void OnSrvSetTeamPlanner(const std::shared_ptr<class Srv_QelHelper_SetTeamPlanner>& req);
  void OnSrvSetTeamPlannerNew(const std::shared_ptr<class Srv_QelHelper_SetTeamPlannerNew>& req);
  void OnSrvClearTeamPlanner(const std::shared_ptr<class Srv_QelHelper_ClearTeamPlanner>& req);
  void OnSrvReqActiveTraits(const std::shared_ptr<class Srv_QelHelper_ReqActiveTraits>& req);
  void OnSrvReqCurrentLevel(const std::shared_ptr<class Srv_QelHelper_ReqCurrentLeve>& req);

 private:
  template <class Record>
  void RegisterRequest(void (helper_btn::*handler)(const std::shared_ptr<Record>&));
  // REQUIRES: state_lock_ held.
  void PlaceButtonLocked();
  // Queues the write of `champs` under `title` (with the current set name) on the write worker;
  // after a save that succeeded the formation is requested on the host's thread. `done`, when
  // given, receives whether the write succeeded (false when the gate was closed first).
  // REQUIRES: state_lock_ held.
  void PostArmyWriteLocked(const std::vector<std::string>& champs, const std::string& title,
                           std::shared_ptr<std::promise<bool>> done = nullptr);
  // Queues the look-up of the game's file on the write worker.
  void PostGameLookup();
  // REQUIRES: state_lock_ held.
  void ApplyFormationLocked();

  // Recursive: a host that calls back into the button from inside a window call made under
  // the lock (a click delivered while showing, say) must not deadlock.
  mutable std::recursive_mutex state_lock_;
  Vorn::IVornProxy* proxy_ = nullptr;
  CDVQ_Proxy_Wrapper* dvq_proxy_wrapper_ = nullptr;
  CGX_Proxy_Wrapper* gx_proxy_wrapper_ = nullptr;
  bool game_started_ = false;
  bool served_mode_ = false;
  bool used_ = false;
  std::string login_ticket_;
  std::string set_name_;
  int32_t queue_id_ = 1090;
  Vorn::IWindow* window_ = nullptr;
  Faylo::IObject* root_ = nullptr;
  helper_panel* panel_ = nullptr;
  uint32_t screen_width_ = 1920;
  uint32_t screen_height_ = 1080;
  bool switching_by_level_ = false;
  int32_t current_level_ = 0;
  int32_t last_army_index_ = -1;
  std::vector<std::vector<std::string>> armies_;
  std::vector<int32_t> levels_;
  std::string team_name_;
  bool page_ready_ = false;
  std::shared_ptr<TeamPlannerProcessor> team_plan_processor_;
  std::shared_ptr<call_gate> gate_;
};
