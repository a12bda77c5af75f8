#include "core/ui_system.h"

#include <algorithm>
#include <fmt/format.h>

#include "platform/text_encoding.h"

namespace qel_host {

namespace {

std::string RectText(const Vorn::Rect& r) { return fmt::format("{},{},{},{}", r.left, r.top, r.right, r.bottom); }

bool SameRect(const Vorn::Rect& a, const Vorn::Rect& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

}  // namespace

int32_t HostEventObject::GetInt(uint32_t key, int32_t default_value) {
  auto it = ints_.find(key);
  return it == ints_.end() ? default_value : it->second;
}

bool HostEventObject::GetFlag(uint32_t key, bool default_value) {
  auto it = flags_.find(key);
  return it == flags_.end() ? default_value : it->second;
}

void HostEventObject::GetText(uint32_t key, char16_t* buffer, int32_t capacity, int32_t /*flags*/) {
  if (buffer == nullptr || capacity <= 0) return;
  auto it = texts_.find(key);
  const std::u16string empty;
  const std::u16string& text = it == texts_.end() ? empty : it->second;
  const size_t n = std::min(text.size(), static_cast<size_t>(capacity - 1));
  std::copy_n(text.data(), n, buffer);
  buffer[n] = 0;
}

void HostBrowser::SetRect(const Vorn::Rect* rect) {
  std::lock_guard<std::recursive_mutex> hold(window_->ui_->mutex());
  if (rect != nullptr) rect_ = *rect;
  window_->ui_->Record(fmt::format("browser.SetRect {}", rect ? RectText(*rect) : "null"));
}

bool HostBrowser::Navigate(const char16_t* url) {
  std::string text = url ? plat::Utf16ToUtf8(url) : std::string();
  {
    std::lock_guard<std::recursive_mutex> hold(window_->ui_->mutex());
    navigations_.push_back(text);
    window_->ui_->Record(fmt::format("browser.Navigate {}", text));
  }
  if (HostEvents* events = window_->ui_->events()) events->OnNavigate(window_->name(), text, accept_);
  return accept_;
}

std::vector<std::string> HostBrowser::navigations() const {
  std::lock_guard<std::recursive_mutex> hold(window_->ui_->mutex());
  return navigations_;
}

Vorn::Rect HostBrowser::rect() const {
  std::lock_guard<std::recursive_mutex> hold(window_->ui_->mutex());
  return rect_;
}

HostWindow::HostWindow(UiSystem* ui, std::string name, std::u16string layout, uint32_t root_id, bool with_browser)
    : ui_(ui), name_(std::move(name)), layout_(std::move(layout)), root_(root_id) {
  if (with_browser) browser_ = std::make_unique<HostBrowser>(root_id + 1, this);
}

int32_t HostWindow::IsShown() {
  std::lock_guard<std::recursive_mutex> hold(ui_->mutex());
  return shown_ ? 1 : 0;
}

void HostWindow::Show(bool shown, int32_t mode) {
  bool changed;
  {
    std::lock_guard<std::recursive_mutex> hold(ui_->mutex());
    changed = shown_ != shown;
    shown_ = shown;
    ui_->Record(fmt::format("window.Show {} {} {}", name_, shown ? 1 : 0, mode));
  }
  if (changed && ui_->events() != nullptr) ui_->events()->OnShow(name_, shown);
}

void HostWindow::SetRect(const Vorn::Rect* rect) {
  std::lock_guard<std::recursive_mutex> hold(ui_->mutex());
  if (rect != nullptr) rect_ = *rect;
  ui_->Record(fmt::format("window.SetRect {} {}", name_, rect ? RectText(*rect) : "null"));
}

void HostWindow::GetRect(Vorn::Rect* rect) {
  std::lock_guard<std::recursive_mutex> hold(ui_->mutex());
  if (rect != nullptr) *rect = rect_;
}

uint32_t HostWindow::FindChild(const char16_t* name, uint32_t parent_id) {
  std::lock_guard<std::recursive_mutex> hold(ui_->mutex());
  const std::string text = name ? plat::Utf16ToUtf8(name) : std::string();
  ui_->Record(fmt::format("window.FindChild {} {} {}", name_, text, parent_id));
  if (browser_ && name != nullptr && std::u16string_view(name) == kBrowserChildName && parent_id == root_.GetId()) {
    return browser_->GetId();
  }
  return 0;
}

Faylo::IObject* HostWindow::GetObject(uint32_t id) {
  std::lock_guard<std::recursive_mutex> hold(ui_->mutex());
  if (id == root_.GetId()) return &root_;
  if (browser_ && id == browser_->GetId()) return browser_.get();
  return nullptr;
}

void HostWindow::AddHandler(uint32_t id, Faylo::IUILibEvent* handler) {
  std::lock_guard<std::recursive_mutex> hold(ui_->mutex());
  ui_->Record(fmt::format("window.AddHandler {} {}", name_, id));
  handlers_.emplace(id, handler);
}

void HostWindow::RemoveHandler(uint32_t id, Faylo::IUILibEvent* handler) {
  std::lock_guard<std::recursive_mutex> hold(ui_->mutex());
  ui_->Record(fmt::format("window.RemoveHandler {} {}", name_, id));
  for (auto it = handlers_.lower_bound(id); it != handlers_.end() && it->first == id; ++it) {
    if (it->second == handler) {
      handlers_.erase(it);
      return;
    }
  }
}

int HostWindow::Deliver(uint32_t id, Faylo::IEventObject* event) {
  std::vector<Faylo::IUILibEvent*> targets;
  {
    std::lock_guard<std::recursive_mutex> hold(ui_->mutex());
    if (destroyed_) return 0;
    for (auto it = handlers_.lower_bound(id); it != handlers_.end() && it->first == id; ++it) {
      targets.push_back(it->second);
    }
  }
  for (Faylo::IUILibEvent* target : targets) target->OnUIEvent(id, event);
  return static_cast<int>(targets.size());
}

bool HostWindow::shown() const {
  std::lock_guard<std::recursive_mutex> hold(ui_->mutex());
  return shown_;
}

Vorn::Rect HostWindow::rect() const {
  std::lock_guard<std::recursive_mutex> hold(ui_->mutex());
  return rect_;
}

bool HostWindow::destroyed() const {
  std::lock_guard<std::recursive_mutex> hold(ui_->mutex());
  return destroyed_;
}

size_t HostWindow::handler_count() const {
  std::lock_guard<std::recursive_mutex> hold(ui_->mutex());
  return handlers_.size();
}

void UiSystem::Record(const std::string& line) {
  if (events_ != nullptr) events_->OnCall(line);
}

void UiSystem::AddSink(Vorn::IUISysEvent* sink, int32_t flags) {
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  Record(fmt::format("ui.AddSink {}", flags));
  sinks_.push_back(sink);
}

void UiSystem::RemoveSink(Vorn::IUISysEvent* sink) {
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  Record("ui.RemoveSink");
  auto it = std::find(sinks_.begin(), sinks_.end(), sink);
  if (it != sinks_.end()) sinks_.erase(it);
}

Vorn::IWindow* UiSystem::CreateWindow(const char16_t* layout_path, uint32_t value) {
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  const std::u16string layout = layout_path ? layout_path : u"";
  Record(fmt::format("ui.CreateWindow {} {}", plat::Utf16ToUtf8(layout), value));
  if (fail_create_) return nullptr;
  std::string name;
  bool browser = false;
  if (layout == kButtonLayout) {
    name = "button";
  } else if (layout == kPanelLayout) {
    name = "panel";
    browser = true;
  } else {
    return nullptr;  // no such layout package
  }
  const uint32_t root_id = next_id_;
  next_id_ += 10;
  windows_.push_back(std::make_unique<HostWindow>(this, name, layout, root_id, browser));
  return windows_.back().get();
}

void UiSystem::DestroyWindow(Vorn::IWindow* window) {
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  for (auto& owned : windows_) {
    if (owned.get() == window && !owned->destroyed_) {
      Record(fmt::format("ui.DestroyWindow {}", owned->name()));
      owned->destroyed_ = true;
      owned->shown_ = false;
      owned->handlers_.clear();
      placements_.erase(owned->name());
      return;
    }
  }
  Record("ui.DestroyWindow unknown");
}

Faylo::IControlContainer* UiSystem::GetEventSource(uint32_t control_id) {
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  Record(fmt::format("ui.GetEventSource {}", control_id));
  for (auto& owned : windows_) {
    if (!owned->destroyed_ && owned->GetObject(control_id) != nullptr) return owned.get();
  }
  return nullptr;
}

void UiSystem::PlaceWindow(Vorn::IWindow* window, bool shown, const Vorn::Rect* rect, int32_t mode) {
  std::string name;
  bool changed = false;
  Vorn::Rect r{};
  {
    std::lock_guard<std::recursive_mutex> hold(mutex_);
    for (auto& owned : windows_) {
      if (owned.get() == window) name = owned->name();
    }
    if (name.empty() || rect == nullptr) {
      Record("ui.PlaceWindow unknown");
      return;
    }
    r = *rect;
    auto it = placements_.find(name);
    changed = it == placements_.end() || it->second.shown != shown || !SameRect(it->second.rect, r);
    placements_[name] = Placement{r, shown};
    (void)mode;
  }
  // Placement happens every frame; only a change is worth a line.
  if (changed) {
    Record(fmt::format("ui.PlaceWindow {} {} {} {}", name, shown ? 1 : 0, RectText(r), mode));
    if (events_ != nullptr) events_->OnPlace(name, r, shown);
  }
}

HostWindow* UiSystem::FindWindow(const std::string& name) {
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  for (auto it = windows_.rbegin(); it != windows_.rend(); ++it) {
    if ((*it)->name() == name && !(*it)->destroyed_) return it->get();
  }
  return nullptr;
}

std::vector<HostWindow*> UiSystem::AllWindows() {
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  std::vector<HostWindow*> all;
  for (auto& owned : windows_) all.push_back(owned.get());
  return all;
}

size_t UiSystem::sink_count() const {
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  return sinks_.size();
}

bool UiSystem::LastPlacement(const std::string& name, Vorn::Rect& rect, bool& shown) const {
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  auto it = placements_.find(name);
  if (it == placements_.end()) return false;
  rect = it->second.rect;
  shown = it->second.shown;
  return true;
}

}  // namespace qel_host
