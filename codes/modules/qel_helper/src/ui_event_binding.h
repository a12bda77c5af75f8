// TUIEventHandler<T>: lets an object of class T receive the events of one control of a host
// window as calls of its own member functions, chosen by control id and event type.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <type_traits>
#include <variant>

#include "host/faylo.h"

// The plugin's handler interface: a UI-library receiver that can be bound to a control.
class IUIEventHandler : public Faylo::IUILibEvent {
 public:
  // Registers this handler for `control_id` on `source` (which may be null: then only the
  // source is stored).
  virtual void Bind(Faylo::IControlContainer* source, uint32_t control_id) = 0;
  // Drops every handler entry and removes this handler from the bound source.
  virtual void Unbind() = 0;
  virtual void OnHandlerReserved1() = 0;
  virtual void OnHandlerReserved2() = 0;

 protected:
  ~IUIEventHandler() = default;
};

// The member-function shapes that the event types call, by event type:
namespace ui_event {
// 0x300010
template <class T>
using Fn_Id3IntsOut = void (T::*)(uint32_t, int32_t, int32_t, int32_t, int32_t*);
// 0x300011, 0x300700, 0x300B03
template <class T>
using Fn_None = void (T::*)();
// 0x300012 (true), 0x300013 (false)
template <class T>
using Fn_Bool = void (T::*)(bool);
// 0x300020
template <class T>
using Fn_IdFlagsInts = void (T::*)(uint32_t, bool, bool, int32_t, int32_t, int32_t);
// 0x300026, 0x30002A, 0x300032, 0x301800, 0x301802, 0x301803
template <class T>
using Fn_IdType = void (T::*)(uint32_t, uint32_t);
// 0x300200 (click), 0x300203, 0x300204, 0x300900
template <class T>
using Fn_Id = void (T::*)(uint32_t);
// 0x30040F
template <class T>
using Fn_IntTextQuad = void (T::*)(int32_t, const char16_t*, int32_t*);
// 0x300E00
template <class T>
using Fn_Int = void (T::*)(int32_t);
// 0x301104, 0x301114
template <class T>
using Fn_IdIntInt = void (T::*)(uint32_t, int32_t, int32_t);
// 0x301202, 0x301204, 0x301205, 0x301208
template <class T>
using Fn_IntInt = void (T::*)(int32_t, int32_t);

template <class T>
using Handler = std::variant<Fn_Id3IntsOut<T>, Fn_None<T>, Fn_Bool<T>, Fn_IdFlagsInts<T>, Fn_IdType<T>, Fn_Id<T>,
                             Fn_IntTextQuad<T>, Fn_Int<T>, Fn_IdIntInt<T>, Fn_IntInt<T>>;

inline constexpr int32_t kTextCapacity = 260;
}  // namespace ui_event

// REQUIRES: T derives from TUIEventHandler<T>. Every operation runs on the host's UI thread;
// nothing is locked.
template <class T>
class TUIEventHandler : public IUIEventHandler {
 public:
  TUIEventHandler() = default;
  TUIEventHandler(const TUIEventHandler&) = delete;
  TUIEventHandler& operator=(const TUIEventHandler&) = delete;

  int32_t GetEventKind() override { return 1; }

  // Calls the member function registered for (control_id, event type) with the values that
  // the event type prescribes. Does nothing for a null event, an unknown control or type,
  // an event type outside the known set, or a handler whose shape does not fit the type.
  void OnUIEvent(uint32_t control_id, Faylo::IEventObject* event) override {
    if (event == nullptr) return;
    auto control = handlers_.find(control_id);
    if (control == handlers_.end()) return;
    const uint32_t type = static_cast<uint32_t>(event->GetInt(Faylo::kEventTypeKey, 0));
    auto entry = control->second.find(type);
    if (entry == control->second.end()) return;
    // Copy: the handler may add or drop entries (even Unbind) while it runs.
    const ui_event::Handler<T> handler = entry->second;
    Dispatch(control_id, type, handler, event);
  }

  void Bind(Faylo::IControlContainer* source, uint32_t control_id) override {
    source_ = source;
    if (source_ != nullptr) {
      source_->AddHandler(control_id, this);
      bound_control_ = source_->GetObject(control_id);
    }
  }

  void Unbind() override {
    handlers_.clear();
    if (source_ != nullptr && bound_control_ != nullptr) {
      source_->RemoveHandler(bound_control_->GetId(), this);
    }
    source_ = nullptr;
    bound_control_ = nullptr;
  }

  void OnHandlerReserved1() override {}
  void OnHandlerReserved2() override {}

  virtual ~TUIEventHandler() { Unbind(); }

  // Registers `fn` for (control_id, event_type), replacing an earlier entry. Control id 0 is
  // ignored. `fn` must have the shape that event_type prescribes, or it is never called.
  template <class Fn>
  void AddEventHandler(uint32_t control_id, uint32_t event_type, Fn fn) {
    static_assert(std::is_constructible_v<ui_event::Handler<T>, Fn>, "not a handler shape of TUIEventHandler");
    if (control_id == 0) return;
    handlers_[control_id].insert_or_assign(event_type, ui_event::Handler<T>(fn));
  }

  // The bound control (null when unbound); owners test it before placing windows.
  Faylo::IObject* bound_control() const { return bound_control_; }
  Faylo::IControlContainer* event_source() const { return source_; }
  size_t handler_count() const {
    size_t n = 0;
    for (const auto& [id, types] : handlers_) n += types.size();
    return n;
  }

 private:
  template <class Fn, class... Args>
  void Call(const ui_event::Handler<T>& handler, Args... args) {
    if (const Fn* fn = std::get_if<Fn>(&handler)) {
      (static_cast<T*>(this)->**fn)(args...);
    }
  }

  void Dispatch(uint32_t id, uint32_t type, const ui_event::Handler<T>& h, Faylo::IEventObject* e) {
    using namespace ui_event;
    switch (type) {
      case 0x300010: {
        int32_t value3 = e->GetInt2(3, 0);
        if (std::holds_alternative<Fn_Id3IntsOut<T>>(h)) {
          Call<Fn_Id3IntsOut<T>>(h, id, e->GetInt(0, 0), e->GetInt2(1, 0), e->GetInt2(2, 0), &value3);
          e->SetInt(3, value3);
        }
        break;
      }
      case 0x300011:
      case 0x300700:
      case 0x300B03: Call<Fn_None<T>>(h); break;
      case 0x300012: Call<Fn_Bool<T>>(h, true); break;
      case 0x300013: Call<Fn_Bool<T>>(h, false); break;
      case 0x300020:
        Call<Fn_IdFlagsInts<T>>(h, id, e->GetFlag(0x300022, false), e->GetInt(0x300021, 0) == 0, e->GetInt(0x300023, 0),
                                e->GetInt(0x300024, 0), e->GetInt(0x300025, 0));
        break;
      case 0x300026:
      case 0x30002A:
      case 0x300032:
      case 0x301800:
      case 0x301802:
      case 0x301803: Call<Fn_IdType<T>>(h, id, type); break;
      case 0x300200:
      case 0x300203:
      case 0x300204:
      case 0x300900: Call<Fn_Id<T>>(h, id); break;
      case 0x30040F: {
        if (!std::holds_alternative<Fn_IntTextQuad<T>>(h)) break;
        char16_t text[kTextCapacity] = {};
        e->GetText(0x30190A, text, kTextCapacity, 0);
        text[kTextCapacity - 1] = 0;
        int32_t quad[4] = {e->GetInt(0x30190B, 0), e->GetInt(0x30190C, 0), e->GetInt(0x30190D, 0),
                           e->GetInt(0x30190E, 0)};
        Call<Fn_IntTextQuad<T>>(h, e->GetInt(0x301907, 0), static_cast<const char16_t*>(text),
                                static_cast<int32_t*>(quad));
        break;
      }
      case 0x300E00: Call<Fn_Int<T>>(h, e->GetInt(0x300E01, 0)); break;
      case 0x301104:
      case 0x301114: Call<Fn_IdIntInt<T>>(h, id, e->GetInt(0x301101, 0), e->GetInt(0x301103, 0)); break;
      case 0x301202:
      case 0x301204:
      case 0x301205:
      case 0x301208: Call<Fn_IntInt<T>>(h, e->GetInt2(0x301201, 0), e->GetInt2(0x301206, 0)); break;
      default: break;  // types outside the table are never dispatched
    }
  }

  Faylo::IControlContainer* source_ = nullptr;
  Faylo::IObject* bound_control_ = nullptr;
  std::map<uint32_t, std::map<uint32_t, ui_event::Handler<T>>> handlers_;
};
