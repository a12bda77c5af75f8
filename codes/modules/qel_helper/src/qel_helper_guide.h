// QelHelperGuide: the plugin's app object, handed to the host as its Vorn::IVornApp. Starts
// and wires every component in Init, drives the per-frame work in OnFrame and takes the
// components down in Uninit. It observes the platform-client pipe client. One per process.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "host/vorn.h"
#include "ipc_merrow_event.h"
#include "msg/control_base.h"
#include "ui_event_binding.h"
#include "util/shared_memory.h"
#include "helper_button.h"
#include "web_view.h"

class helper_btn;
class keyboard_listener;
class CDVQ_Proxy_Wrapper;
class CGX_Proxy_Wrapper;

template <class T>
class TSingleton {};

inline constexpr const char16_t* kUserBlockName = u"Qel{50DF2A79-1004-1124-AE8F-DA35B148C2DB}";
inline constexpr uint32_t kUserBlockSize = 2048;
inline constexpr size_t kUserDataSize = 152;
inline constexpr size_t kUserIdOffset = 20;

// Every operation runs on the host's thread; the object takes no lock of its own.
class QelHelperGuide : public Vorn::IVornApp,
                       public base::control_base,
                       public IPC_MerrowEvent,
                       public TSingleton<QelHelperGuide>,
                       private TUIEventHandler<QelHelperGuide> {
 public:
  // Publishes the page's function table.
  QelHelperGuide();
  ~QelHelperGuide() override;

  // Vorn::IVornApp
  int32_t Init(Vorn::IVornProxy* proxy) override;
  void Uninit() override;
  int32_t GetAppId() override { return Vorn::kQelHelperAppId; }
  const char16_t* GetAppText() override { return u""; }
  int32_t GetAppCode() override { return Vorn::kQelHelperAppCode; }
  void OnHostNotify(uint32_t) override {}
  int32_t GetAppState() override { return 0; }
  void OnFrame(uint32_t value) override;
  void OnHostSignal() override {}
  void OnHostMessage(uint32_t, uint32_t, uint32_t) override {}
  int32_t GetAppOption() override { return 0; }
  int32_t GetAppFlags() override { return 0; }

  // IPC_MerrowEvent
  void OnRecvLoginTicket(const std::string& ticket) override;
  void OnRecvSetName(const std::string& name) override;

  // The user id: the text at byte 20 of the user-data copy, up to its first NUL and never
  // past byte 151 (at most 132 bytes).
  std::string UserId() const {
    const char* start = reinterpret_cast<const char*>(user_data_ + kUserIdOffset);
    return std::string(start, strnlen(start, kUserDataSize - kUserIdOffset));
  }

  // Starts logging (every call) and returns the single app object, constructing it first
  // when there is none. The entry points call these.
  static QelHelperGuide* CreateInstance();
  // Destroys the single app object when `app` answers GetAppId with 112.
  static void ReleaseInstance(Vorn::IVornApp* app);

 private:
  friend class TUIEventHandler<QelHelperGuide>;
  void InitQos();

  Vorn::IVornProxy* proxy_ = nullptr;
  guide_browser_view browser_view_;
  std::shared_ptr<helper_btn> helper_btn_;
  std::shared_ptr<keyboard_listener> keyboard_listener_;
  helper_panel panel_;
  CDVQ_Proxy_Wrapper* dvq_proxy_wrapper_ = nullptr;
  CGX_Proxy_Wrapper* gx_proxy_wrapper_ = nullptr;
  ulbo_dvq::common::SharedMemory shared_memory_;
  const uint8_t* user_block_ = nullptr;
  uint8_t user_data_[kUserDataSize] = {};
};
