#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "companion_pipe_client.h"
#include "platform_pipe_client.h"

namespace {

using namespace companion_wire;

// Records every observer call as one line.
struct Recorder : IGX_proxywrapper_event_handler {
  std::vector<std::string> calls;
  std::vector<TraitLevel> traits;
  void on_init_helper() override { calls.push_back("init"); }
  void on_game_start() override { calls.push_back("start"); }
  void on_game_start(int32_t mode, int32_t map, int32_t queue) override {
    calls.push_back("mode " + std::to_string(mode) + " " + std::to_string(map) + " " + std::to_string(queue));
  }
  void on_res_change(int32_t w, int32_t h) override {
    calls.push_back("size " + std::to_string(w) + " " + std::to_string(h));
  }
  void on_res_close_team_planner() override { calls.push_back("closed"); }
  void on_res_active_traits(const std::vector<TraitLevel>& t) override {
    traits = t;
    calls.push_back("traits " + std::to_string(t.size()));
  }
  void on_level_up(int32_t c, int32_t l) override {
    calls.push_back("level " + std::to_string(c) + " " + std::to_string(l));
  }
  void on_edit_team_plan() override { calls.push_back("edit"); }
};

class CompanionPacketTest : public ::testing::Test {
 protected:
  void SetUp() override { client_.AddObserver(&rec_); }
  std::vector<std::string> Feed(const std::string& packet) {
    rec_.calls.clear();
    client_.OnPipeData(nullptr, packet);
    return rec_.calls;
  }
  CGX_Proxy_Wrapper client_;
  Recorder rec_;
};

using Calls = std::vector<std::string>;

TEST_F(CompanionPacketTest, EveryReceivedCommandReachesItsOperation) {
  struct {
    std::string packet;
    Calls expected;
  } cases[] = {
      {Packet(1), {"init"}},
      {Packet(2), {"start"}},
      {Packet(3, {9, 21, 1090}), {"mode 9 21 1090"}},
      {Packet(5), {"closed"}},
      {Packet(7, {2560, 1440}), {"size 2560 1440"}},
      {Packet(9, {5, 4}), {"level 5 4"}},
      {Packet(13, {1}), {"level 1 0"}},
      {Packet(13, {0}), {"level 0 -1"}},
      {Packet(13, {INT32_MIN}), {"level -2147483648 2147483647"}},
      {Packet(14), {"edit"}},
      {Packet(3, {-1, -2, -3}), {"mode -1 -2 -3"}},
      // Trailing bytes beyond what a command needs are ignored.
      {Packet(1, {7, 7}), {"init"}},
  };
  for (const auto& c : cases) EXPECT_EQ(Feed(c.packet), c.expected) << c.packet.size();
}

TEST_F(CompanionPacketTest, RequestIdsUnknownIdsAndShortPacketsAreDropped) {
  for (uint32_t id : {0u, 4u, 6u, 10u, 12u, 15u, 0xFFFFFFFFu}) EXPECT_EQ(Feed(Packet(id, {1, 2, 3})), Calls{}) << id;
  EXPECT_EQ(Feed(std::string("\x01\x00", 2)), Calls{});
  EXPECT_EQ(Feed(std::string()), Calls{});
  // Each command one byte short of its minimum.
  for (uint32_t id : {3u, 7u, 9u, 13u, 8u, 11u}) {
    std::string packet = id == 8 || id == 11 ? TraitPacket(id, 1, {{"a", 1}}) : Packet(id, {1, 2, 3});
    packet.resize(MinimumPacketSize(id) - 1);
    EXPECT_EQ(Feed(packet), Calls{}) << id;
  }
}

TEST_F(CompanionPacketTest, TraitListTakesCountEntriesFromTheSlots) {
  std::vector<TraitLevel> slots;
  for (int i = 0; i < 10; ++i) slots.push_back({"t" + std::to_string(i), i + 1});
  EXPECT_EQ(Feed(TraitPacket(11, 0, slots)), Calls{"traits 0"});
  EXPECT_EQ(Feed(TraitPacket(8, 3, slots)), Calls{"traits 3"});
  ASSERT_EQ(rec_.traits.size(), 3u);
  EXPECT_EQ(rec_.traits[2].trait, "t2");
  EXPECT_EQ(rec_.traits[2].level, 3);
  // Above ten: the first ten from the payload, the rest default entries.
  EXPECT_EQ(Feed(TraitPacket(11, 12, slots)), Calls{"traits 12"});
  EXPECT_EQ(rec_.traits[9].trait, "t9");
  EXPECT_EQ(rec_.traits[11].trait, "");
  EXPECT_EQ(rec_.traits[11].level, 0);
  // A count no payload can back is refused instead of sizing a vector.
  EXPECT_EQ(Feed(TraitPacket(11, kMaxTraitCount + 1, slots)), Calls{});
  EXPECT_EQ(Feed(TraitPacket(11, 0xFFFFFFFFu, slots)), Calls{});
}

TEST_F(CompanionPacketTest, TraitNameFillingItsSlotIsCutAt64Bytes) {
  std::string packet = TraitPacket(11, 2, {{"x", 1}, {"y", 2}});
  std::fill_n(&packet[kTraitNamesOffset], kTraitNameBytes, 'A');  // slot 0 without NUL runs into slot 1
  Feed(packet);
  ASSERT_EQ(rec_.traits.size(), 2u);
  EXPECT_EQ(rec_.traits[0].trait, std::string(64, 'A'));
  EXPECT_EQ(rec_.traits[1].trait, "y");
}

TEST(CompanionClientTest, NullObserverIgnoredAndRequestsWithoutEndpointFail) {
  CGX_Proxy_Wrapper client;
  client.AddObserver(nullptr);
  client.OnPipeData(nullptr, Packet(1));  // no observer: nothing to call, no crash
  EXPECT_FALSE(client.ReqCloseTeamPlanner());
  EXPECT_FALSE(client.ReqApplyFormation());
  EXPECT_FALSE(client.ReqActiveTraits());
  EXPECT_FALSE(client.ReqCurrentLevel());
  client.uninitialize();
  client.uninitialize();
}

struct PlatformRecorder : IPC_MerrowEvent {
  std::vector<std::string> calls;
  void OnRecvLoginTicket(const std::string& t) override { calls.push_back("ticket[" + t + "]"); }
  void OnRecvNotify() override { calls.push_back("notify"); }
  void OnRecvSetName(const std::string& n) override { calls.push_back("name[" + n + "]"); }
};

TEST(PlatformPacketTest, TicketNameAndNotifyReachObserversInOrder) {
  CDVQ_Proxy_Wrapper client;
  PlatformRecorder a, b;
  client.AddObserver(&a);
  client.AddObserver(nullptr);
  client.AddObserver(&b);
  auto feed = [&](const std::string& packet) {
    a.calls.clear();
    b.calls.clear();
    client.OnPipeData(nullptr, packet);
    EXPECT_EQ(a.calls, b.calls);
    return a.calls;
  };
  using platform_wire::Packet;
  EXPECT_EQ(feed(Packet(5, "secret")), Calls{"ticket[secret]"});
  EXPECT_EQ(feed(Packet(5)), Calls{"ticket[]"});
  EXPECT_EQ(feed(std::string("\x05\0\0\0abc", 7)), Calls{"ticket[abc]"});  // no NUL: to the end
  EXPECT_EQ(feed(std::string("\x08\0\0\0se\0t", 8)), Calls{"name[se]"});
  EXPECT_EQ(feed(Packet(6)), Calls{"notify"});
  for (uint32_t id : {4u, 7u, 9u, 0u}) EXPECT_EQ(feed(Packet(id, "x")), Calls{}) << id;
  EXPECT_EQ(feed(std::string()), Calls{});
  EXPECT_EQ(feed(std::string("\x05\0", 2)), Calls{});

  std::string exact = Packet(8) + std::string(2044, 'n');
  ASSERT_EQ(exact.size(), 2048u);
  EXPECT_EQ(feed(exact), Calls{"name[" + std::string(2044, 'n') + "]"});
  EXPECT_EQ(feed(exact + "n"), Calls{});
}

}  // namespace
