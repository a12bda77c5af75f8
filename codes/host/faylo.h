// The host UI library's interfaces, as the plugin uses them: objects and their ids, the
// control container on which event handlers are registered, the event object that carries an
// event's values, and the two event interfaces a handler implements.
#pragma once

#include <cstdint>

namespace Vorn {
class IBrowserControl;
}

namespace Faylo {

// Base of everything that receives events from the UI library.
class IEvent {
 public:
  // The kind of receiver; the UI library reads it and the plugin's receivers answer 0 or 1.
  virtual int32_t GetEventKind() = 0;

 protected:
  ~IEvent() = default;
};

// The values of one UI event, read by key. The event type is the integer under key 4.
class IEventObject {
 public:
  virtual void SetInt(uint32_t key, int32_t value) = 0;
  // Returns the integer stored under `key`, or `default_value` when there is none.
  virtual int32_t GetInt(uint32_t key, int32_t default_value) = 0;
  virtual bool GetFlag(uint32_t key, bool default_value) = 0;
  // A second integer getter; some event types carry their values through it.
  virtual int32_t GetInt2(uint32_t key, int32_t default_value) = 0;
  // Copies the text under `key` into `buffer` (at most `capacity` units, always terminated
  // when capacity > 0); an absent key gives the empty text. `flags` is passed as 0.
  virtual void GetText(uint32_t key, char16_t* buffer, int32_t capacity, int32_t flags) = 0;

 protected:
  ~IEventObject() = default;
};

// A receiver of control events: the host calls OnUIEvent with the control's id.
class IUILibEvent : public IEvent {
 public:
  virtual void OnUIEvent(uint32_t control_id, IEventObject* event) = 0;

 protected:
  ~IUILibEvent() = default;
};

// One object of a window's layout (the root, a control).
class IObject {
 public:
  virtual uint32_t GetId() = 0;
  // The object as a web-browser control, or null when it is not one.
  virtual Vorn::IBrowserControl* AsBrowser() = 0;

 protected:
  ~IObject() = default;
};

// A window's controls: lookup by name and the event handlers registered per control id.
// The UI system's event source for a control id is such a container.
class IControlContainer {
 public:
  // Returns the id of the child named `name` under the object `parent_id`, or 0.
  virtual uint32_t FindChild(const char16_t* name, uint32_t parent_id) = 0;
  // Returns the object with that id, or null.
  virtual IObject* GetObject(uint32_t id) = 0;
  // Registers `handler` for events of the control `id`. The handler must stay alive until
  // it is removed.
  virtual void AddHandler(uint32_t id, IUILibEvent* handler) = 0;
  virtual void RemoveHandler(uint32_t id, IUILibEvent* handler) = 0;

 protected:
  ~IControlContainer() = default;
};

// Event types the plugin handles.
inline constexpr uint32_t kEventTypeKey = 4;
inline constexpr uint32_t kEventButtonClick = 0x300200;

}  // namespace Faylo
