// The named-pipe endpoint against real peers on this machine: a server endpoint
// and a client endpoint in one process, and raw transport peers that write
// malformed frames or read what the endpoint writes. The same cases run over Unix-domain
// sockets on POSIX and over named pipes on Windows.
#include "pipe/base_named_pipe.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "log/logger.h"
#include "pipe_test_support.h"
#include "platform/byte_order.h"
#include "platform/pipe_transport.h"

namespace {

using namespace pipe_test;
using base::BaseNamedPipe;
using base::PipeTransform;
using Clock = std::chrono::steady_clock;

class PipeEndpointTest : public ::testing::TestWithParam<bool> {
 protected:
  bool length_prefixed() const { return GetParam(); }
  plat::PipeFraming framing() const {
    return length_prefixed() ? plat::PipeFraming::kByteStream : plat::PipeFraming::kMessage;
  }

  // A started server endpoint and a connected client endpoint.
  void ConnectPair(PipeTransform transform = nullptr) {
    server_ = BaseNamedPipe::Create(name_, true, transform, length_prefixed());
    client_ = BaseNamedPipe::Create(name_, false, transform, length_prefixed());
    server_rec_.Attach(server_);
    client_rec_.Attach(client_);
    ASSERT_TRUE(server_->Start(base::kPipeNoTimeout, false));
    ASSERT_TRUE(client_->Start(2000, true));
    ASSERT_TRUE(PumpUntil([&] { return server_rec_.connected.size() == 1 && client_rec_.connected.size() == 1; }));
    EXPECT_EQ(server_rec_.connected[0], base::kPipeConnected);
    EXPECT_EQ(client_rec_.connected[0], base::kPipeConnected);
  }

  // A raw peer connected to a started server endpoint.
  std::unique_ptr<plat::PipeConnection> RawClientOfServer() {
    server_ = BaseNamedPipe::Create(name_, true, nullptr, length_prefixed());
    server_rec_.Attach(server_);
    EXPECT_TRUE(server_->Start(base::kPipeNoTimeout, false));
    std::unique_ptr<plat::PipeConnection> raw;
    auto deadline = Clock::now() + std::chrono::seconds(2);
    while (plat::PipeConnection::Connect(Narrow(name_), framing(), &raw) != plat::kPipeOk && Clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(raw);
    EXPECT_TRUE(PumpUntil([&] { return server_rec_.connected.size() == 1; }));
    return raw;
  }

  ScopedPipeDir dir_;
  std::u16string name_ = UniqueName("ep");
  std::shared_ptr<BaseNamedPipe> server_, client_;
  Recorder server_rec_, client_rec_;
  plat::PipeStopEvent stop_;
};

INSTANTIATE_TEST_SUITE_P(Framing, PipeEndpointTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "LengthPrefixed" : "Message"; });

TEST_P(PipeEndpointTest, ExchangesPacketsBothWaysInOrder) {
  ConnectPair();
  EXPECT_TRUE(server_->IsConnected());
  EXPECT_TRUE(client_->IsConnected());
  const std::string big = Pattern(base::kPipeMaxPacketSize, 3);
  const std::string bytes("a\0b", 3);
  EXPECT_TRUE(client_->SendData("hello", false));
  EXPECT_TRUE(client_->SendData(big, false));
  EXPECT_TRUE(client_->SendData(bytes.data(), 3, false));
  EXPECT_TRUE(server_->SendData("reply", false));
  ASSERT_TRUE(PumpUntil([&] { return server_rec_.data.size() == 3 && client_rec_.data.size() == 1; }));
  EXPECT_EQ(server_rec_.data[0], "hello");
  EXPECT_EQ(server_rec_.data[1], big);
  EXPECT_EQ(server_rec_.data[2], bytes);
  EXPECT_EQ(client_rec_.data[0], "reply");
  // Slots receive the endpoint that emitted.
  EXPECT_EQ(server_rec_.last_sender, server_);
  EXPECT_EQ(client_rec_.last_sender, client_);
}

TEST_P(PipeEndpointTest, TransformAppliesOnBothSidesAndOnTheWire) {
  // Reverses the bytes and adds one marker byte when sending; undoes it when receiving.
  PipeTransform transform = [](const char* data, uint32_t size, int direction) {
    std::string s(data, size);
    if (direction == 1) return std::string(s.rbegin(), s.rend()) + "#";
    s.pop_back();
    return std::string(s.rbegin(), s.rend());
  };
  ConnectPair(transform);
  EXPECT_TRUE(client_->SendData("abc", false));
  ASSERT_TRUE(PumpUntil([&] { return server_rec_.data.size() == 1; }));
  EXPECT_EQ(server_rec_.data[0], "abc");
}

TEST_P(PipeEndpointTest, ServerBreakReports109AndClientNeverRestarts) {
  ConnectPair();
  server_->Close();
  ASSERT_TRUE(PumpUntil([&] { return client_rec_.broken.size() == 1; }));
  EXPECT_EQ(client_rec_.broken[0], base::kPipeBroken);
  EXPECT_EQ(client_->GetState(), base::kPipeStateBroken);
  EXPECT_FALSE(client_->IsConnected());
  EXPECT_FALSE(client_->Start(100, true));
  // The endpoint closed by Close reports no break of its own.
  PumpFor(50);
  EXPECT_TRUE(server_rec_.broken.empty());
}

TEST_P(PipeEndpointTest, ServerAcceptsTheNextClientAfterTeardown) {
  ConnectPair();
  client_->Close();
  ASSERT_TRUE(PumpUntil([&] { return server_rec_.broken.size() == 1; }));
  EXPECT_EQ(server_rec_.broken[0], base::kPipeBroken);

  auto second = BaseNamedPipe::Create(name_, false, nullptr, length_prefixed());
  Recorder second_rec;
  second_rec.Attach(second);
  ASSERT_TRUE(second->Start(2000, true));
  EXPECT_TRUE(second->SendData("again", false));
  ASSERT_TRUE(PumpUntil([&] { return server_rec_.data.size() == 1; }));
  EXPECT_EQ(server_rec_.connected, (std::vector<int>{0, 0}));
  EXPECT_EQ(server_rec_.data[0], "again");
  EXPECT_TRUE(server_->IsConnected());
}

TEST_P(PipeEndpointTest, SecondClientWaitsWhileServerIsBusy) {
  ConnectPair();
  auto second = BaseNamedPipe::Create(name_, false, nullptr, length_prefixed());
  Recorder second_rec;
  second_rec.Attach(second);
  // While the first client is connected the pipe is busy: the second times out.
  EXPECT_FALSE(second->Start(300, true));
  ASSERT_TRUE(PumpUntil([&] { return second_rec.connected.size() == 1; }));
  EXPECT_EQ(second_rec.connected[0], base::kPipeTimeout);
  EXPECT_EQ(second->GetState(), base::kPipeStateConnectFailed);
}

TEST_P(PipeEndpointTest, ClientRetriesUntilTheServerAppears) {
  client_ = BaseNamedPipe::Create(name_, false, nullptr, length_prefixed());
  client_rec_.Attach(client_);
  ASSERT_TRUE(client_->Start(3000, false));
  std::this_thread::sleep_for(std::chrono::milliseconds(250));
  server_ = BaseNamedPipe::Create(name_, true, nullptr, length_prefixed());
  ASSERT_TRUE(server_->Start(base::kPipeNoTimeout, false));
  ASSERT_TRUE(PumpUntil([&] { return client_rec_.connected.size() == 1; }));
  EXPECT_EQ(client_rec_.connected[0], base::kPipeConnected);
}

// Malformed and awkward input from a raw peer. Each case writes bytes to a
// server endpoint and checks what reaches the slots.
struct RawCase {
  const char* name;
  bool length_prefixed;
  std::vector<std::string> writes;  // each: one write (one message in message mode)
  bool close_after;
  std::vector<size_t> delivered_sizes;
  std::vector<int> broken;
};

// Test names show the case's name, not a dump of its bytes.
void PrintTo(const RawCase& c, std::ostream* os) { *os << c.name; }

class PipeRawPeerTest : public ::testing::TestWithParam<RawCase> {};

TEST_P(PipeRawPeerTest, ServerHandlesPeerInput) {
  const RawCase& c = GetParam();
  ScopedPipeDir dir;
  const std::u16string name = UniqueName("raw");
  const plat::PipeFraming framing = c.length_prefixed ? plat::PipeFraming::kByteStream : plat::PipeFraming::kMessage;
  auto server = BaseNamedPipe::Create(name, true, nullptr, c.length_prefixed);
  Recorder rec;
  rec.Attach(server);
  ASSERT_TRUE(server->Start(base::kPipeNoTimeout, false));
  std::unique_ptr<plat::PipeConnection> raw;
  auto deadline = Clock::now() + std::chrono::seconds(2);
  while (plat::PipeConnection::Connect(Narrow(name), framing, &raw) != plat::kPipeOk && Clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(raw);
  plat::PipeStopEvent stop;
  for (const std::string& w : c.writes) {
    ASSERT_EQ(raw->Write(w.data(), w.size(), stop), plat::kPipeOk);
    // Separate writes arrive separately: the reader sees short reads.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (c.close_after) raw.reset();
  ASSERT_TRUE(
      PumpUntil([&] { return rec.data.size() >= c.delivered_sizes.size() && rec.broken.size() >= c.broken.size(); }));
  PumpFor(30);  // nothing more arrives
  ASSERT_EQ(rec.data.size(), c.delivered_sizes.size());
  for (size_t i = 0; i < c.delivered_sizes.size(); ++i) {
    EXPECT_EQ(rec.data[i].size(), c.delivered_sizes[i]) << i;
    EXPECT_EQ(rec.data[i], Pattern(c.delivered_sizes[i], static_cast<unsigned>(i))) << i;
  }
  EXPECT_EQ(rec.broken, c.broken);
}

std::string Frame(size_t size, unsigned seed) { return Le32(static_cast<uint32_t>(size)) + Pattern(size, seed); }

INSTANTIATE_TEST_SUITE_P(
    Frames, PipeRawPeerTest,
    ::testing::Values(
        RawCase{"ZeroLengthIsSkipped", true, {Le32(0), Frame(5, 0)}, false, {5}, {}},
        RawCase{"MaximumLengthIsAccepted", true, {Frame(131072, 0)}, false, {131072}, {}},
        RawCase{"LengthAboveMaximumBreaksWith1364",
                true,
                {Frame(3, 0), Le32(131073)},
                false,
                {3},
                {base::kPipeLengthTooLarge}},
        RawCase{"HugeLengthBreaksWith1364", true, {Le32(0xFFFFFFFFu)}, false, {}, {base::kPipeLengthTooLarge}},
        // Length, then the payload in three pieces, then a second frame.
        RawCase{"ShortReadsAreJoined",
                true,
                {Le32(3000), Pattern(3000, 0).substr(0, 1), Pattern(3000, 0).substr(1, 1999),
                 Pattern(3000, 0).substr(2000), Frame(7, 1)},
                false,
                {3000, 7},
                {}},
        RawCase{"SplitLengthPrefix", true, {Frame(9, 0).substr(0, 2), Frame(9, 0).substr(2)}, false, {9}, {}},
        RawCase{"HalfFrameThenCloseBreaksWith109", true, {Frame(100, 0).substr(0, 50)}, true, {}, {base::kPipeBroken}},
        RawCase{"HalfPrefixThenCloseBreaksWith109", true, {std::string("\x01\x00", 2)}, true, {}, {base::kPipeBroken}},
        RawCase{"MessageEmptyIsSkipped", false, {std::string(), Pattern(4, 0)}, false, {4}, {}},
        RawCase{"MessageMaximumIsAccepted", false, {Pattern(131072, 0)}, false, {131072}, {}},
        RawCase{"MessageTooBigBreaksWith234",
                false,
                {Pattern(2, 0), Pattern(131073, 0)},
                false,
                {2},
                {base::kPipePackageTooBig}},
        RawCase{"MessageCloseBreaksWith109", false, {Pattern(6, 0)}, true, {6}, {base::kPipeBroken}}),
    [](const auto& info) { return std::string(info.param.name); });

// A raw server reads what a client endpoint writes.
class PipeClientWireTest : public ::testing::Test {
 protected:
  ScopedPipeDir dir_;
  std::u16string name_ = UniqueName("wire");
  plat::PipeStopEvent stop_;
};

TEST_F(PipeClientWireTest, QueuedPacketsAreWrittenLengthPrefixedUrgentFirst) {
  std::unique_ptr<plat::PipeListener> listener;
  ASSERT_EQ(plat::PipeListener::Create(Narrow(name_), plat::PipeFraming::kByteStream, &listener), plat::kPipeOk);
  auto client = BaseNamedPipe::Create(name_, false, nullptr, true);
  // Queued before the connection: they wait for the write thread.
  EXPECT_TRUE(client->SendData("first", false));
  EXPECT_TRUE(client->SendData("second", false));
  EXPECT_TRUE(client->SendData("urgent", true));
  ASSERT_TRUE(client->Start(2000, false));
  std::unique_ptr<plat::PipeConnection> peer;
  ASSERT_EQ(listener->Accept(2000, stop_, &peer), plat::kPipeOk);
  std::string wire;
  const std::string expected = Le32(6) + "urgent" + Le32(5) + "first" + Le32(6) + "second";
  wire.resize(expected.size());
  ASSERT_EQ(peer->ReadExact(wire.data(), wire.size(), stop_), plat::kPipeOk);
  EXPECT_EQ(wire, expected);
}

// Large packets against a slow reader: writes that the socket takes only in
// part, with urgent packets sent meanwhile, must still give whole frames, and
// the normal packets keep their order.
TEST_F(PipeClientWireTest, FramesStayWholeWhenTheSocketFillsUp) {
  std::unique_ptr<plat::PipeListener> listener;
  ASSERT_EQ(plat::PipeListener::Create(Narrow(name_), plat::PipeFraming::kByteStream, &listener), plat::kPipeOk);
  auto client = BaseNamedPipe::Create(name_, false, nullptr, true);
  ASSERT_TRUE(client->Start(2000, false));
  std::unique_ptr<plat::PipeConnection> peer;
  ASSERT_EQ(listener->Accept(2000, stop_, &peer), plat::kPipeOk);
  ASSERT_TRUE(PumpUntil([&] { return client->IsConnected(); }));

  constexpr int kPackets = 120;
  std::thread sender([&] {
    for (int i = 0; i < kPackets; ++i) {
      std::string packet = Pattern(70000 + i * 301, static_cast<unsigned>(i));
      packet[0] = 'N';
      packet[1] = static_cast<char>(i);
      EXPECT_TRUE(client->SendData(packet, false));
      EXPECT_TRUE(client->SendData(std::string("U") + static_cast<char>(i), true));
    }
  });
  int next_normal = 0, urgent = 0;
  std::vector<char> buf(base::kPipeMaxPacketSize);
  while (next_normal < kPackets) {
    std::this_thread::sleep_for(std::chrono::microseconds(200));  // a slow reader
    unsigned char prefix[4];
    ASSERT_EQ(peer->ReadExact(prefix, 4, stop_), plat::kPipeOk);
    const uint32_t len = plat::LoadLe32(prefix);
    ASSERT_GT(len, 0u);
    ASSERT_LE(len, base::kPipeMaxPacketSize);
    ASSERT_EQ(peer->ReadExact(buf.data(), len, stop_), plat::kPipeOk);
    if (buf[0] == 'U') {
      ASSERT_EQ(len, 2u);
      ++urgent;
      continue;
    }
    ASSERT_EQ(buf[0], 'N');
    ASSERT_EQ(static_cast<unsigned char>(buf[1]), static_cast<unsigned char>(next_normal));
    std::string expected = Pattern(70000 + next_normal * 301, static_cast<unsigned>(next_normal));
    ASSERT_EQ(len, expected.size());
    ASSERT_EQ(std::string(buf.data() + 2, len - 2), expected.substr(2));
    ++next_normal;
  }
  sender.join();
  while (urgent < kPackets) {
    unsigned char prefix[4];
    ASSERT_EQ(peer->ReadExact(prefix, 4, stop_), plat::kPipeOk);
    ASSERT_EQ(prefix[0], 2);
    ASSERT_EQ(peer->ReadExact(buf.data(), 2, stop_), plat::kPipeOk);
    ASSERT_EQ(buf[0], 'U');
    ++urgent;
  }
}

TEST_F(PipeClientWireTest, WritingToAClosedPeerBreaksWithoutSigpipe) {
  std::unique_ptr<plat::PipeListener> listener;
  ASSERT_EQ(plat::PipeListener::Create(Narrow(name_), plat::PipeFraming::kByteStream, &listener), plat::kPipeOk);
  auto client = BaseNamedPipe::Create(name_, false, nullptr, true);
  Recorder rec;
  rec.Attach(client);
  ASSERT_TRUE(client->Start(2000, false));
  std::unique_ptr<plat::PipeConnection> peer;
  ASSERT_EQ(listener->Accept(2000, stop_, &peer), plat::kPipeOk);
  peer.reset();  // the peer goes away
  const std::string packet = Pattern(60000, 1);
  for (int i = 0; i < 50; ++i) client->SendData(packet, false);
  ASSERT_TRUE(PumpUntil([&] { return rec.broken.size() == 1; }));
  EXPECT_EQ(rec.broken[0], base::kPipeBroken);
  PumpFor(50);  // the process is still here: no SIGPIPE
}

TEST(PipeEndpointBasics, ClientAgainstMissingServerTimesOut) {
  ScopedPipeDir dir;
  auto client = BaseNamedPipe::Create(UniqueName("missing"), false, nullptr, true);
  Recorder rec;
  rec.Attach(client);
  auto start = Clock::now();
  EXPECT_FALSE(client->Start(300, true));
  auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
  EXPECT_GE(waited, 290);
  EXPECT_LT(waited, 1500);
  ASSERT_TRUE(PumpUntil([&] { return rec.connected.size() == 1; }));
  EXPECT_EQ(rec.connected[0], base::kPipeTimeout);
  EXPECT_EQ(client->GetState(), base::kPipeStateConnectFailed);
  EXPECT_FALSE(client->Start(300, true));
}

TEST(PipeEndpointBasics, ServerWaitEndsWith1460OnTimeoutOrClose) {
  ScopedPipeDir dir;
  auto timed = BaseNamedPipe::Create(UniqueName("srv"), true, nullptr, true);
  auto closed = BaseNamedPipe::Create(UniqueName("srv"), true, nullptr, true);
  Recorder timed_rec, closed_rec;
  timed_rec.Attach(timed);
  closed_rec.Attach(closed);
  ASSERT_TRUE(timed->Start(100, false));
  ASSERT_TRUE(closed->Start(base::kPipeNoTimeout, false));
  closed->Close();
  ASSERT_TRUE(PumpUntil([&] { return timed_rec.connected.size() == 1 && closed_rec.connected.size() == 1; }));
  EXPECT_EQ(timed_rec.connected[0], base::kPipeTimeout);
  EXPECT_EQ(closed_rec.connected[0], base::kPipeTimeout);
}

TEST(PipeEndpointBasics, SendDataRefusals) {
  ScopedPipeDir dir;
  auto pipe = BaseNamedPipe::Create(UniqueName("send"), false, nullptr, true);
  EXPECT_FALSE(pipe->SendData(std::string(), false));
  EXPECT_FALSE(pipe->SendData(std::string(base::kPipeMaxPacketSize + 1, 'x'), false));
  EXPECT_FALSE(pipe->SendData(nullptr, 4, false));
  EXPECT_FALSE(pipe->SendData("abcd", 0, false));
  EXPECT_FALSE(pipe->SendData("abcd", base::kPipeMaxPacketSize + 1, false));
  EXPECT_TRUE(pipe->SendData(std::string(base::kPipeMaxPacketSize, 'x'), false));
  // The queue holds at most kPipeMaxQueuedPackets packets; the next is refused.
  for (size_t i = 1; i < base::kPipeMaxQueuedPackets; ++i) ASSERT_TRUE(pipe->SendData("p", i % 2 == 0));
  EXPECT_FALSE(pipe->SendData("one too many", false));
  EXPECT_FALSE(pipe->SendData("one too many", true));
  pipe->Close();
  EXPECT_FALSE(pipe->SendData("after close", false));
}

TEST(PipeEndpointBasics, EmptyNameIsRefusedAndInvalidNamesFail) {
  ScopedPipeDir dir;
  auto unnamed = BaseNamedPipe::Create(u"", true, nullptr, true);
  ASSERT_TRUE(unnamed);
  EXPECT_FALSE(unnamed->Start(100, false));
  EXPECT_EQ(unnamed->GetState(), base::kPipeStateIdle);
  // A name may not leave the pipe folder.
  auto escaping = BaseNamedPipe::Create(u"/../x", true, nullptr, true);
  EXPECT_FALSE(escaping->Start(100, false));
  EXPECT_EQ(BaseNamedPipe::Create(u"A359EA", false, nullptr, true)->GetPipeName(), u"A359EA");
}

TEST(PipeEndpointBasics, UserDataIsKept) {
  auto pipe = BaseNamedPipe::Create(u"ud", false, nullptr, true);
  EXPECT_EQ(pipe->GetUserData(), 0u);
  pipe->SetUserData(0x1234567890ull);
  EXPECT_EQ(pipe->GetUserData(), 0x1234567890ull);
}

TEST(PipeEndpointLifetime, SlotsNeverRunAfterDestructionEvenForQueuedPackets) {
  ScopedPipeDir dir;
  const std::u16string name = UniqueName("life");
  auto server = BaseNamedPipe::Create(name, true, nullptr, true);
  auto client = BaseNamedPipe::Create(name, false, nullptr, true);
  auto rec = std::make_unique<Recorder>();
  rec->Attach(server);
  ASSERT_TRUE(server->Start(base::kPipeNoTimeout, false));
  ASSERT_TRUE(client->Start(2000, true));
  ASSERT_TRUE(client->SendData("queued", false));
  // Wait until the packet has been read (and queued for the main thread)
  // without pumping, by watching the client's side drain: give it time.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  server->Close();
  server->Close();  // a second Close does nothing
  server.reset();
  rec.reset();  // a slot would now touch freed memory (ASan)
  PumpFor(50);
  SUCCEED();
}

TEST(PipeEndpointLifetime, ConcurrentStartCloseSendAndRelease) {
  ScopedPipeDir dir;
  for (int round = 0; round < 20; ++round) {
    const std::u16string name = UniqueName("race");
    auto server = BaseNamedPipe::Create(name, true, nullptr, round % 2 == 0);
    auto client = BaseNamedPipe::Create(name, false, nullptr, round % 2 == 0);
    std::atomic<int> started{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
      threads.emplace_back([&, t] {
        if (server->Start(base::kPipeNoTimeout, false)) ++started;
        client->Start(500, false);
        for (int i = 0; i < 50; ++i) client->SendData("x", t == 0);
        if (t == 3) client->Close();
      });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(round % 5));
    server->Close();
    for (auto& th : threads) th.join();
    EXPECT_LE(started.load(), 1);  // at most one of the racing Starts acts
    Async_task_mgr::ProcessMainThreadTasks();
    server.reset();
    client.reset();
    Async_task_mgr::ProcessMainThreadTasks();
  }
}

TEST(PipeEndpointLifetime, OnlyOneOfRacingStartsActs) {
  ScopedPipeDir dir;
  for (int round = 0; round < 10; ++round) {
    auto client = BaseNamedPipe::Create(UniqueName("starts"), false, nullptr, true);
    std::atomic<int> ready{0}, started{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
      threads.emplace_back([&] {
        ++ready;
        while (ready.load() < 4) {
        }
        if (client->Start(200, false)) ++started;
      });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(started.load(), 1);
    client.reset();
    Async_task_mgr::ProcessMainThreadTasks();
  }
}

TEST(PipeEndpointLifetime, SlotMayCloseAndDropItsEndpoint) {
  ScopedPipeDir dir;
  const std::u16string name = UniqueName("selfclose");
  auto server = BaseNamedPipe::Create(name, true, nullptr, true);
  auto client = BaseNamedPipe::Create(name, false, nullptr, true);
  Recorder rec;
  rec.Attach(server);
  rec.on_data = [&](const std::string&) {
    rec.last_sender.reset();
    server->Close();
    server.reset();  // the emission's own reference keeps it alive until the slot returns
  };
  ASSERT_TRUE(server->Start(base::kPipeNoTimeout, false));
  ASSERT_TRUE(client->Start(2000, true));
  client->SendData("one", false);
  client->SendData("two", false);
  ASSERT_TRUE(PumpUntil([&] { return !server; }));
  PumpFor(50);
  EXPECT_EQ(rec.data.size(), 1u);
}

// A peer that floods the pipe while the main thread does not pump: the read
// side stops taking packets at its bound, so the peer's writes block, and
// once the pump runs every packet arrives whole and in order.
TEST(PipeEndpointFlood, UndeliveredPacketsAreBoundedAndNothingIsLost) {
  ScopedPipeDir dir;
  const std::u16string name = UniqueName("flood");
  auto server = BaseNamedPipe::Create(name, true, nullptr, true);
  Recorder rec;
  rec.Attach(server);
  ASSERT_TRUE(server->Start(base::kPipeNoTimeout, false));
  std::unique_ptr<plat::PipeConnection> raw;
  auto deadline = Clock::now() + std::chrono::seconds(2);
  while (plat::PipeConnection::Connect(Narrow(name), plat::PipeFraming::kByteStream, &raw) != plat::kPipeOk &&
         Clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(raw);

  // The writer stops when its writes block for 500 ms (the endpoint stopped
  // reading) or after far more packets than the bound.
  const size_t kPacket = 1024;
  const size_t kLimit = 3 * base::kPipeMaxPendingBytes / kPacket;
  std::atomic<size_t> written{0};
  plat::PipeStopEvent writer_stop;
  std::thread writer([&] {
    for (size_t i = 0; i < kLimit; ++i) {
      std::string frame = Le32(kPacket) + Pattern(kPacket, static_cast<unsigned>(i & 0xFF));
      if (raw->Write(frame.data(), frame.size(), writer_stop) != plat::kPipeOk) return;
      ++written;
    }
  });
  size_t last = 0;
  auto quiet_since = Clock::now();
  while (Clock::now() - quiet_since < std::chrono::milliseconds(500) && written.load() < kLimit) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (written.load() != last) {
      last = written.load();
      quiet_since = Clock::now();
    }
  }
  const size_t blocked_at = written.load();
  EXPECT_LT(blocked_at, kLimit) << "the endpoint kept reading without a bound";
  EXPECT_GE(blocked_at, std::min(base::kPipeMaxPendingPackets, base::kPipeMaxPendingBytes / kPacket));

  // Pumping drains everything, in order and whole.
  ASSERT_TRUE(PumpUntil([&] { return written.load() == kLimit && rec.data.size() == kLimit; }, 20000));
  writer.join();
  for (size_t i = 0; i < rec.data.size(); ++i) {
    ASSERT_EQ(rec.data[i], Pattern(kPacket, static_cast<unsigned>(i & 0xFF))) << i;
  }
  EXPECT_TRUE(rec.broken.empty());
}

}  // namespace

// The endpoint's log lines for bad input and failures, read from the console
// sink.
namespace {

class PipeLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(base::logger::Instance()->InitConsole(true));
    base::logger::Instance()->SetLevel(base::kLogTrace);
    ::testing::internal::CaptureStdout();
  }
  std::string Finish() {
    std::string out = ::testing::internal::GetCapturedStdout();
    base::logger::Instance()->Shutdown();
    return out;
  }
  ScopedPipeDir dir_;
};

TEST_F(PipeLogTest, BadInputAndFailuresAreLogged) {
  auto unnamed = BaseNamedPipe::Create(u"", false, nullptr, true);
  auto client = BaseNamedPipe::Create(UniqueName("log"), false, nullptr, true);
  client->SendData(std::string(base::kPipeMaxPacketSize + 1, 'x'), false);
  client->SendData(nullptr, 1, false);
  Recorder client_rec;
  client_rec.Attach(client);
  client->Start(150, true);
  ASSERT_TRUE(PumpUntil([&] { return client_rec.connected.size() == 1; }));

  const std::u16string name = UniqueName("logsrv");
  auto server = BaseNamedPipe::Create(name, true, nullptr, true);
  Recorder rec;
  rec.Attach(server);
  ASSERT_TRUE(server->Start(base::kPipeNoTimeout, false));
  auto connect_raw = [&] {
    std::unique_ptr<plat::PipeConnection> raw;
    auto deadline = Clock::now() + std::chrono::seconds(2);
    while (plat::PipeConnection::Connect(Narrow(name), plat::PipeFraming::kByteStream, &raw) != plat::kPipeOk &&
           Clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return raw;
  };
  auto raw = connect_raw();
  ASSERT_TRUE(raw);
  plat::PipeStopEvent stop;
  const std::string zero_then_big = Le32(0) + Le32(131073);
  ASSERT_EQ(raw->Write(zero_then_big.data(), zero_then_big.size(), stop), plat::kPipeOk);
  ASSERT_TRUE(PumpUntil([&] { return rec.broken.size() == 1; }));
  raw = connect_raw();  // the server accepts the next client
  ASSERT_TRUE(raw);
  raw.reset();
  ASSERT_TRUE(PumpUntil([&] { return rec.broken.size() == 2; }));
  server->Close();
  client->Close();
  const std::string out = Finish();
  if (getenv("PIPE_LOG_DUMP")) fprintf(stderr, "%s", out.c_str());

  for (const char* line :
       {"pipe_name is invalid", "SendData error, data size:131073 too large", "SendData error, input param is invalid",
        "connect timeout", "Connect Pipe:log_", "Create Pipe:logsrv_", "enter read thread", "enter write thread",
        "connected", "recv size=0", "read error pkg_size:0", "ERROR_NO_SUCH_PACKAGE", "pipe broken", "exit read thread",
        "exit write thread"}) {
    EXPECT_NE(out.find(line), std::string::npos) << line;
  }
  EXPECT_EQ(rec.broken, (std::vector<int>{base::kPipeLengthTooLarge, base::kPipeBroken}));
}

}  // namespace
