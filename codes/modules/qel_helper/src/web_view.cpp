#include "web_view.h"

#include "log/logger.h"
#include "qos/qos.h"

using ulbo_dvq::adapt_for_imports::qos::Qos;
using ulbo_dvq::adapt_for_imports::qos::QosReport;

namespace {

void ReportLoad(int32_t result) {
  QosReport report(5039, 7);
  report.IntList.push_back(result);
  Qos::Instance().Report(report, 1);
}

}  // namespace

guide_browser_view::~guide_browser_view() = default;

bool guide_browser_view::init(Vorn::IVornProxy* proxy) {
  BASE_LOG_NOTICE("[guide_browser_view]init");
  proxy_ = proxy;
  if (proxy_ == nullptr) {
    BASE_LOG_ERROR("[guide_browser_view] init failed, vorn proxy is null..");
    return false;
  }
  return true;
}

void guide_browser_view::load_browser() {
  if (proxy_ == nullptr) {
    BASE_LOG_ERROR("[guide_browser_view] load_browser fail, because proxy is null");
    ReportLoad(-3);
    return;
  }
  ui_system_ = static_cast<Vorn::IUISystem*>(proxy_->GetService(Vorn::kServiceUISystem));
  if (ui_system_ == nullptr) {
    BASE_LOG_ERROR("[guide_browser_view] load_browser fail, because ui_sys is null");
    ReportLoad(-1);
    return;
  }
  if (window_ == nullptr) {
    window_ = ui_system_->CreateWindow(get_layout_path(), get_create_value());
    if (window_ == nullptr) {
      BASE_LOG_ERROR("[guide_browser_view] load_browser fail, because ui_wnd is null");
      ReportLoad(-2);
      return;
    }
    root_ = window_->GetRootObject();
    // A new window's browser has shown nothing yet, whatever an earlier one was at.
    url_.clear();
    on_create();
  }
  // A second load keeps the window it made before: a new window would leave the old one to
  // the host, and its browser would never see the current address again.
  ReportLoad(0);
  window_->Show(false, 0);
}

void guide_browser_view::on_create() {
  BASE_LOG_NOTICE("[guide_browser_view]on_create");
  if (ui_system_ == nullptr || window_ == nullptr) return;
  ui_system_->AddSink(this, 0);
  const uint32_t root_id = root_ != nullptr ? root_->GetId() : 0;
  Bind(ui_system_->GetEventSource(root_id), root_id);
  browser_ = nullptr;
  if (Faylo::IControlContainer* controls = window_->GetControlContainer()) {
    const uint32_t id = controls->FindChild(u"XandleWebBrowser_2", root_id);
    if (Faylo::IObject* object = controls->GetObject(id)) browser_ = object->AsBrowser();
  }
}

void guide_browser_view::on_destroy() {
  if (ui_system_ != nullptr) ui_system_->RemoveSink(this);
  Unbind();
}

void guide_browser_view::on_move(int32_t, int32_t) {}
void guide_browser_view::on_size(int32_t, int32_t) {}

const char16_t* guide_browser_view::get_layout_path() {
  return u"qel_helper\\browser_view.wzl/FayloUILayout/UIObject?browser";
}

uint32_t guide_browser_view::get_create_value() { return Vorn::kCreateWindowValue; }

bool guide_browser_view::SetUrl(const std::u16string& url) {
  if (url == url_) return true;
  BASE_LOG_NOTICE("[guide_browser_view]SetUrl:{}", url);
  if (browser_ == nullptr) return false;
  if (!url.empty()) {
    if (!browser_->Navigate(url.c_str())) return false;
    url_ = url;
    return true;
  }
  browser_->Navigate(u"about:blank");
  url_ = u"about:blank";
  return true;
}

void guide_browser_view::show(bool visible) {
  BASE_LOG_NOTICE("[guide_browser_view]show: {}", visible ? 1 : 0);
  if (window_ == nullptr) {
    BASE_LOG_ERROR("[guide_browser_view] show failed, ui wnd is null..");
    return;
  }
  window_->Show(visible, 0);
  sync_position();
}

void guide_browser_view::move(const Vorn::Rect* rect) {
  if (window_ == nullptr) {
    BASE_LOG_ERROR("[guide_browser_view] move failed, ui wnd is null..");
    return;
  }
  if (rect == nullptr) return;
  Vorn::Rect before{};
  window_->GetRect(&before);
  window_->SetRect(rect);
  const int32_t width = rect->right - rect->left;
  const int32_t height = rect->bottom - rect->top;
  if (browser_ != nullptr) {
    const Vorn::Rect inner{0, 0, width, height};
    browser_->SetRect(&inner);
  }
  if (rect->left != before.left || rect->top != before.top) on_move(rect->left, rect->top);
  if (width != before.right - before.left || height != before.bottom - before.top) on_size(width, height);
  sync_position();
}

void guide_browser_view::sync_position() {
  if (ui_system_ == nullptr || window_ == nullptr || bound_control() == nullptr) return;
  Vorn::Rect rect{};
  window_->GetRect(&rect);
  ui_system_->PlaceWindow(window_, window_->IsShown() == 1, &rect, Vorn::kPlaceWindowMode);
}

void guide_browser_view::uninit() {
  BASE_LOG_NOTICE("[guide_browser_view]uninit");
  show(false);
  if (proxy_ == nullptr || window_ == nullptr) return;
  ui_system_ = static_cast<Vorn::IUISystem*>(proxy_->GetService(Vorn::kServiceUISystem));
  if (ui_system_ == nullptr) return;
  on_destroy();
  ui_system_->DestroyWindow(window_);
  window_ = nullptr;
  root_ = nullptr;
  // The control died with its window; a late SetUrl must not reach it.
  browser_ = nullptr;
}
