// What the stand-in host tells an observer about the plugin's use of its interfaces.
#pragma once

#include <string>
#include <string_view>

#include "host/vorn.h"

namespace qel_host {

// Called on the thread that made the host call (the host's own thread, or the page's thread
// when a page request moves a window). The default versions do nothing.
class HostEvents {
 public:
  virtual ~HostEvents() = default;
  // Every call the plugin makes on the host's interfaces, as one line ("ui.CreateWindow
  // qel_helper\helper_btn.wzl/...", "hotkey.AddPress 0x71", ...), in order.
  virtual void OnCall(std::string_view /*line*/) {}
  // The browser control of `window` ("panel") was asked to load `url` (UTF-8); `accepted`
  // is what the control answered.
  virtual void OnNavigate(std::string_view /*window*/, std::string_view /*url*/, bool /*accepted*/) {}
  // The native placement of `window` ("button", "panel") changed.
  virtual void OnPlace(std::string_view /*window*/, const Vorn::Rect& /*rect*/, bool /*shown*/) {}
  // `window` was shown or hidden.
  virtual void OnShow(std::string_view /*window*/, bool /*shown*/) {}
};

}  // namespace qel_host
