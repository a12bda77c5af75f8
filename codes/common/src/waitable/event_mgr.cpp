#include "waitable/event_mgr.h"

#include <atomic>
#include <map>
#include <mutex>

#include "platform/waitable_objects.h"

namespace ulbo_dvq::common {

namespace {

// Ids are unique in the process, across every registry; 0 stands for no id.
std::atomic<uint32_t> g_next_id{1};

}  // namespace

struct Event_mgr::Registry {
  std::mutex lock;
  std::map<uint32_t, std::shared_ptr<plat::WaitableObject>> objects;

  bool Add(std::unique_ptr<plat::WaitableObject> object, uint32_t& id) {
    if (!object) return false;
    const uint32_t new_id = g_next_id.fetch_add(1);
    std::lock_guard<std::mutex> hold(lock);
    objects[new_id] = std::move(object);
    id = new_id;
    return true;
  }

  std::shared_ptr<plat::WaitableObject> Find(uint32_t id) {
    std::lock_guard<std::mutex> hold(lock);
    auto it = objects.find(id);
    return it == objects.end() ? nullptr : it->second;
  }
};

Event_mgr::Event_mgr() : registry_(std::make_shared<Registry>()) {}

Event_mgr::~Event_mgr() = default;  // the last copy's registry closes every object

bool Event_mgr::CreateEvent(uint32_t& id) { return registry_->Add(plat::WaitableObject::CreateAutoResetEvent(), id); }

bool Event_mgr::CreateWaitableTimer(uint32_t& id) {
  return registry_->Add(plat::WaitableObject::CreateAutoResetTimer(), id);
}

bool Event_mgr::SetEvent(uint32_t id) {
  auto object = registry_->Find(id);
  return object && object->Set();
}

bool Event_mgr::SetTimer(uint32_t id, uint32_t period_ms) {
  // An unknown id is not entered into the registry: an entry without an object would make
  // every later wait on it fail and could never be closed.
  auto object = registry_->Find(id);
  return object && object->Start(0, period_ms);
}

bool Event_mgr::Close(uint32_t id) {
  std::shared_ptr<plat::WaitableObject> object;
  {
    std::lock_guard<std::mutex> hold(registry_->lock);
    auto it = registry_->objects.find(id);
    if (it == registry_->objects.end()) return false;
    object = it->second;
    // A wait in progress holds its own reference; it keeps waiting on the open descriptor,
    // which closes when that wait lets go.
    if (object.use_count() == 2) {
      if (!object->Close()) return false;
    }
    registry_->objects.erase(it);
  }
  return true;
}

uint32_t Event_mgr::Wait(const std::vector<uint32_t>& ids, bool wait_all, uint32_t timeout_ms) {
  std::vector<std::shared_ptr<plat::WaitableObject>> held;
  std::vector<uint32_t> held_ids;
  {
    std::lock_guard<std::mutex> hold(registry_->lock);
    for (uint32_t id : ids) {
      auto it = registry_->objects.find(id);
      if (it == registry_->objects.end()) continue;
      held.push_back(it->second);
      held_ids.push_back(id);
    }
  }
  std::vector<plat::WaitableObject*> objects;
  objects.reserve(held.size());
  for (auto& o : held) objects.push_back(o.get());
  const int index = plat::WaitForObjects(objects, wait_all, timeout_ms);
  return index >= 0 && static_cast<size_t>(index) < held_ids.size() ? held_ids[static_cast<size_t>(index)] : 0;
}

}  // namespace ulbo_dvq::common
