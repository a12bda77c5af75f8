#include "ui_event_binding.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/ui_system.h"

namespace {

using qel_host::HostEventObject;

// A control container that only keeps what was registered.
class FakeSource : public Faylo::IControlContainer {
 public:
  uint32_t FindChild(const char16_t*, uint32_t) override { return 0; }
  Faylo::IObject* GetObject(uint32_t id) override { return id == object_.GetId() ? &object_ : nullptr; }
  void AddHandler(uint32_t id, Faylo::IUILibEvent* handler) override { added.emplace_back(id, handler); }
  void RemoveHandler(uint32_t id, Faylo::IUILibEvent* handler) override { removed.emplace_back(id, handler); }
  std::vector<std::pair<uint32_t, Faylo::IUILibEvent*>> added, removed;

 private:
  qel_host::HostObject object_{42};
};

class Receiver : public TUIEventHandler<Receiver> {
 public:
  void OnClick(uint32_t id) { calls.push_back("click " + std::to_string(id)); }
  void OnOtherClick(uint32_t id) { calls.push_back("other " + std::to_string(id)); }
  void OnNone() { calls.push_back("none"); }
  void OnBool(bool b) { calls.push_back(b ? "true" : "false"); }
  void OnIdType(uint32_t id, uint32_t type) {
    calls.push_back("idtype " + std::to_string(id) + " " + std::to_string(type));
  }
  void OnValues(uint32_t id, int32_t v0, int32_t v1, int32_t v2, int32_t* v3) {
    calls.push_back("values " + std::to_string(id) + " " + std::to_string(v0) + " " + std::to_string(v1) + " " +
                    std::to_string(v2) + " " + std::to_string(*v3));
    *v3 = 99;
  }
  void OnText(int32_t v, const char16_t* text, int32_t* quad) {
    std::string narrow(text, text + std::char_traits<char16_t>::length(text));
    calls.push_back("text " + std::to_string(v) + " " + narrow + " " + std::to_string(quad[0]) +
                    std::to_string(quad[3]));
  }
  void OnFlags(uint32_t id, bool flag, bool eq0, int32_t a, int32_t b, int32_t c) {
    calls.push_back("flags " + std::to_string(id) + " " + std::to_string(flag) + std::to_string(eq0) + " " +
                    std::to_string(a + b + c));
  }
  void OnIntInt(int32_t a, int32_t b) { calls.push_back("intint " + std::to_string(a) + " " + std::to_string(b)); }
  std::vector<std::string> calls;
};

TEST(UIEventBinding, DispatchesByControlAndType) {
  Receiver r;
  r.AddEventHandler(7, 0x300200, &Receiver::OnClick);
  r.AddEventHandler(7, 0x300011, &Receiver::OnNone);
  r.AddEventHandler(7, 0x300013, &Receiver::OnBool);
  r.AddEventHandler(7, 0x301802, &Receiver::OnIdType);
  r.AddEventHandler(7, 0x301205, &Receiver::OnIntInt);
  r.AddEventHandler(7, 0x300020, &Receiver::OnFlags);

  for (uint32_t type : {0x300200u, 0x300011u, 0x300013u, 0x301802u}) {
    HostEventObject e(type);
    r.OnUIEvent(7, &e);
  }
  HostEventObject ints(0x301205);
  ints.SetInt(0x301201, 3);
  ints.SetInt(0x301206, 4);
  r.OnUIEvent(7, &ints);
  HostEventObject flags(0x300020);
  flags.SetFlag(0x300022, true);
  flags.SetInt(0x300021, 0);
  flags.SetInt(0x300023, 1);
  flags.SetInt(0x300025, 2);
  r.OnUIEvent(7, &flags);
  EXPECT_EQ(r.calls,
            (std::vector<std::string>{"click 7", "none", "false", "idtype 7 3151874", "intint 3 4", "flags 7 11 3"}));
}

TEST(UIEventBinding, NothingForUnknownControlTypeOrShape) {
  Receiver r;
  r.AddEventHandler(7, 0x300200, &Receiver::OnClick);
  r.AddEventHandler(7, 0x123456, &Receiver::OnClick);  // outside the table: never called
  r.AddEventHandler(7, 0x300011, &Receiver::OnClick);  // wrong shape for the type
  r.AddEventHandler(0, 0x300200, &Receiver::OnClick);  // control 0 is ignored
  EXPECT_EQ(r.handler_count(), 3u);
  HostEventObject click(0x300200);
  r.OnUIEvent(8, &click);
  r.OnUIEvent(7, nullptr);
  HostEventObject other(0x123456);
  r.OnUIEvent(7, &other);
  HostEventObject none(0x300011);
  r.OnUIEvent(7, &none);
  HostEventObject unregistered(0x300203);
  r.OnUIEvent(7, &unregistered);
  EXPECT_TRUE(r.calls.empty());
}

TEST(UIEventBinding, SecondRegistrationWins) {
  Receiver r;
  r.AddEventHandler(7, 0x300200, &Receiver::OnClick);
  r.AddEventHandler(7, 0x300200, &Receiver::OnOtherClick);
  HostEventObject click(0x300200);
  r.OnUIEvent(7, &click);
  EXPECT_EQ(r.calls, std::vector<std::string>{"other 7"});
}

TEST(UIEventBinding, ValuesInAndOut) {
  Receiver r;
  r.AddEventHandler(5, 0x300010, &Receiver::OnValues);
  r.AddEventHandler(5, 0x30040F, &Receiver::OnText);
  HostEventObject values(0x300010);
  values.SetInt(0, 10);
  values.SetInt(1, 11);
  values.SetInt(2, 12);
  values.SetInt(3, 13);
  r.OnUIEvent(5, &values);
  EXPECT_EQ(values.GetInt(3, 0), 99);  // written back after the call
  HostEventObject text(0x30040F);
  text.SetInt(0x301907, 4);
  text.SetText(0x30190A, std::u16string(400, u'w'));  // longer than the 260-unit buffer
  text.SetInt(0x30190B, 1);
  text.SetInt(0x30190E, 9);
  r.OnUIEvent(5, &text);
  ASSERT_EQ(r.calls.size(), 2u);
  EXPECT_EQ(r.calls[0], "values 5 10 11 12 13");
  EXPECT_EQ(r.calls[1], "text 4 " + std::string(259, 'w') + " 19");
}

TEST(UIEventBinding, BindAndUnbind) {
  FakeSource source;
  Receiver r;
  r.Unbind();  // unbound: only clears the (empty) table
  EXPECT_TRUE(source.removed.empty());

  r.Bind(&source, 42);
  ASSERT_EQ(source.added.size(), 1u);
  EXPECT_EQ(source.added[0].first, 42u);
  EXPECT_NE(r.bound_control(), nullptr);
  r.AddEventHandler(42, 0x300200, &Receiver::OnClick);
  r.Unbind();
  EXPECT_EQ(r.handler_count(), 0u);
  ASSERT_EQ(source.removed.size(), 1u);
  EXPECT_EQ(source.removed[0].first, 42u);
  EXPECT_EQ(source.removed[0].second, source.added[0].second);
  EXPECT_EQ(r.bound_control(), nullptr);

  {
    Receiver bound_then_destroyed;
    bound_then_destroyed.Bind(&source, 42);
  }
  EXPECT_EQ(source.removed.size(), 2u);  // the destructor unbinds
  Receiver null_source;
  null_source.Bind(nullptr, 42);
  EXPECT_EQ(null_source.bound_control(), nullptr);
}

}  // namespace
