// The Windows named-pipe transport: pipe names, the first instance's claim on a name, the
// owner-only DACL, stop events, shutdown, both framings and busy pipes.
#include "platform/pipe_transport.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <aclapi.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "platform/win/user_identity.h"
#include "platform/win/wide_names.h"

namespace {

using plat::PipeConnection;
using plat::PipeFraming;
using plat::PipeListener;
using plat::PipeStopEvent;

// Pipe names are machine-wide: each case's name carries the process id.
std::string UniqueName(const char* tag) {
  static int counter = 0;
  return std::string(tag) + "_" + std::to_string(GetCurrentProcessId()) + "_" + std::to_string(++counter);
}

struct Pair {
  std::unique_ptr<PipeListener> listener;
  std::unique_ptr<PipeConnection> server;
  std::unique_ptr<PipeConnection> client;
};

// A listener, a client and the accepted server end of pipe `name`.
void Connect(const std::string& name, PipeFraming framing, Pair* pair) {
  ASSERT_EQ(PipeListener::Create(name, framing, &pair->listener), plat::kPipeOk);
  ASSERT_EQ(PipeConnection::Connect(name, framing, &pair->client), plat::kPipeOk);
  PipeStopEvent stop;
  ASSERT_EQ(pair->listener->Accept(1000, stop, &pair->server), plat::kPipeOk);
}

TEST(PipeNameWinTest, NamesInThePipeNamespace) {
  std::string dir, path;
  ASSERT_EQ(plat::PipeDirectory(&dir), plat::kPipeOk);
  EXPECT_EQ(dir, "\\\\.\\pipe");
  ASSERT_EQ(plat::PipeSocketPath("A359EA1996100419991124F67329E15E", &path), plat::kPipeOk);
  EXPECT_EQ(path, "\\\\.\\pipe\\kemb_base_pipeA359EA1996100419991124F67329E15E");
  ASSERT_EQ(plat::PipeSocketPath("\xE5\xBC\xA0\xE4\xB8\x89", &path), plat::kPipeOk);  // UTF-8 "张三"
  // 23 units of prefix: 233 more make the system's limit of 256.
  EXPECT_EQ(plat::PipeSocketPath(std::string(233, 'n'), &path), plat::kPipeOk);
  const std::string bad[] = {"", "../x", "a\\b", std::string("a\0b", 3), std::string(234, 'n'), "\xFF\xFE"};
  for (const std::string& name : bad) {
    EXPECT_EQ(plat::PipeSocketPath(name, &path), plat::kPipeErrorInvalidName) << name.size();
  }
}

TEST(PipeTransportWinTest, FirstInstanceOwnsTheName) {
  const std::string name = UniqueName("lone");
  std::unique_ptr<PipeConnection> conn;
  EXPECT_EQ(PipeConnection::Connect(name, PipeFraming::kByteStream, &conn), plat::kPipeErrorNotFound);
  std::unique_ptr<PipeListener> first, second;
  ASSERT_EQ(PipeListener::Create(name, PipeFraming::kByteStream, &first), plat::kPipeOk);
  // The name goes with the last instance.
  first.reset();
  EXPECT_EQ(PipeConnection::Connect(name, PipeFraming::kByteStream, &conn), plat::kPipeErrorNotFound);
  ASSERT_EQ(PipeListener::Create(name, PipeFraming::kByteStream, &first), plat::kPipeOk);
  EXPECT_EQ(PipeConnection::Connect(name, PipeFraming::kByteStream, &conn), plat::kPipeOk);
  if (qel_test::UnderWine()) GTEST_SKIP() << "wine 8 ignores FILE_FLAG_FIRST_PIPE_INSTANCE";
  // Nobody else may own the name while the first server holds it.
  EXPECT_EQ(PipeListener::Create(name, PipeFraming::kByteStream, &second), plat::kPipeErrorAccessDenied);
  EXPECT_FALSE(second);
  // A server that ends its connection has the name back at once, although the client still
  // holds its handle: the endpoint makes its next listener straight away.
  PipeStopEvent stop;
  std::unique_ptr<PipeConnection> accepted;
  ASSERT_EQ(first->Accept(1000, stop, &accepted), plat::kPipeOk);
  first.reset();
  accepted->Shutdown();
  EXPECT_EQ(PipeListener::Create(name, PipeFraming::kByteStream, &second), plat::kPipeOk);
}

TEST(PipeTransportWinTest, OtherFramingIsRefused) {
  const std::string name = UniqueName("framing");
  std::unique_ptr<PipeListener> listener;
  ASSERT_EQ(PipeListener::Create(name, PipeFraming::kByteStream, &listener), plat::kPipeOk);
  std::unique_ptr<PipeConnection> conn;
  EXPECT_EQ(PipeConnection::Connect(name, PipeFraming::kMessage, &conn), plat::kPipeErrorBusy);
  EXPECT_FALSE(conn);
  const std::string name2 = UniqueName("framing");
  std::unique_ptr<PipeListener> message_listener;
  ASSERT_EQ(PipeListener::Create(name2, PipeFraming::kMessage, &message_listener), plat::kPipeOk);
  EXPECT_EQ(PipeConnection::Connect(name2, PipeFraming::kByteStream, &conn), plat::kPipeErrorBusy);
}

TEST(PipeTransportWinTest, DaclGrantsTheCurrentUserOnly) {
  const std::string name = UniqueName("dacl");
  std::unique_ptr<PipeListener> listener;
  ASSERT_EQ(PipeListener::Create(name, PipeFraming::kByteStream, &listener), plat::kPipeOk);
  HANDLE pipe =
      CreateFileW(plat::win::WideName(listener->path()).c_str(), READ_CONTROL, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(pipe, INVALID_HANDLE_VALUE) << GetLastError();
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ASSERT_EQ(
      GetSecurityInfo(pipe, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr, &descriptor),
      static_cast<DWORD>(ERROR_SUCCESS));
  ASSERT_NE(dacl, nullptr);
  ASSERT_EQ(dacl->AceCount, 1);
  void* ace = nullptr;
  ASSERT_TRUE(GetAce(dacl, 0, &ace));
  auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
  EXPECT_EQ(allowed->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
  // GENERIC_ALL, as written, or mapped to the file rights it stands for.
  EXPECT_TRUE(allowed->Mask == GENERIC_ALL || (allowed->Mask & FILE_ALL_ACCESS) == FILE_ALL_ACCESS) << allowed->Mask;

  const std::vector<uint8_t> user = plat::win::CurrentUserSid();
  ASSERT_FALSE(user.empty());
  EXPECT_TRUE(EqualSid(const_cast<uint8_t*>(user.data()), &allowed->SidStart));
  LocalFree(descriptor);
  CloseHandle(pipe);
}

TEST(PipeTransportWinTest, StopEventEndsBlockedCalls) {
  const std::string name = UniqueName("stop");
  std::unique_ptr<PipeListener> listener;
  ASSERT_EQ(PipeListener::Create(name, PipeFraming::kByteStream, &listener), plat::kPipeOk);
  PipeStopEvent stop;
  EXPECT_FALSE(stop.IsSet());
  EXPECT_EQ(stop.Wait(10), plat::kPipeErrorTimeout);
  std::unique_ptr<PipeConnection> accepted, client;
  EXPECT_EQ(listener->Accept(30, stop, &accepted), plat::kPipeErrorTimeout);
  ASSERT_EQ(PipeConnection::Connect(name, PipeFraming::kByteStream, &client), plat::kPipeOk);
  ASSERT_EQ(listener->Accept(1000, stop, &accepted), plat::kPipeOk);
  std::thread setter([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    stop.Set();
  });
  char buf[4];
  EXPECT_EQ(accepted->ReadExact(buf, sizeof(buf), stop), plat::kPipeErrorStopped);
  setter.join();
  EXPECT_TRUE(stop.IsSet());
  EXPECT_EQ(stop.Wait(1000), plat::kPipeOk);
  EXPECT_EQ(listener->Accept(plat::kPipeInfinite, stop, &accepted), plat::kPipeErrorStopped);
  // Data that is already there is read without waiting, stop or not.
  PipeStopEvent running;
  ASSERT_EQ(client->Write("abcd", 4, running), plat::kPipeOk);
  ASSERT_EQ(accepted->ReadExact(buf, sizeof(buf), stop), plat::kPipeOk);
  EXPECT_EQ(std::string(buf, 4), "abcd");

  // A write blocked on a peer that does not read is ended by the stop too.
  PipeStopEvent stop2;
  std::thread setter2([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    stop2.Set();
  });
  std::string big(64 << 20, 'x');
  EXPECT_EQ(client->Write(big.data(), big.size(), stop2), plat::kPipeErrorStopped);
  setter2.join();
}

TEST(PipeTransportWinTest, ShutdownWakesTheOtherThreadAndEndsThePeer) {
  for (PipeFraming framing : {PipeFraming::kMessage, PipeFraming::kByteStream}) {
    for (bool server_side : {true, false}) {
      SCOPED_TRACE(std::string(framing == PipeFraming::kMessage ? "message " : "bytes ") +
                   (server_side ? "server" : "client"));
      Pair pair;
      Connect(UniqueName("shut"), framing, &pair);
      PipeConnection& shut = server_side ? *pair.server : *pair.client;
      PipeConnection& peer = server_side ? *pair.client : *pair.server;
      PipeStopEvent stop;
      // What a client wrote before its shutdown still reaches the server; a server's shutdown
      // disconnects the client, which loses what it had not read.
      ASSERT_EQ(shut.Write("last", 4, stop), plat::kPipeOk);
      std::thread closer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        shut.Shutdown();
      });
      char buf[16];
      size_t got = 99;
      if (framing == PipeFraming::kMessage) {
        EXPECT_EQ(shut.ReadMessage(buf, sizeof(buf), &got, stop), plat::kPipeErrorBroken);
      } else {
        EXPECT_EQ(shut.ReadExact(buf, 1, stop), plat::kPipeErrorBroken);
      }
      closer.join();
      EXPECT_EQ(shut.Write("x", 1, stop), plat::kPipeErrorBroken);
      if (framing == PipeFraming::kMessage) {
        if (!server_side) {
          ASSERT_EQ(peer.ReadMessage(buf, sizeof(buf), &got, stop), plat::kPipeOk);
          EXPECT_EQ(std::string(buf, got), "last");
        }
        EXPECT_EQ(peer.ReadMessage(buf, sizeof(buf), &got, stop), plat::kPipeErrorBroken);
      } else {
        if (!server_side) {
          ASSERT_EQ(peer.ReadExact(buf, 4, stop), plat::kPipeOk);
          EXPECT_EQ(std::string(buf, 4), "last");
        }
        EXPECT_EQ(peer.ReadExact(buf, 1, stop), plat::kPipeErrorBroken);
      }
      EXPECT_EQ(peer.Write("x", 1, stop), plat::kPipeErrorBroken);
    }
  }
}

TEST(PipeTransportWinTest, ByteStreamFramesArriveWhole) {
  Pair pair;
  Connect(UniqueName("bytes"), PipeFraming::kByteStream, &pair);
  PipeStopEvent stop;
  std::string big(300000, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 131 + (i >> 9));
  std::thread writer([&] {
    for (size_t size : {size_t{1}, size_t{100}, size_t{70000}, big.size()}) {
      const unsigned char head[4] = {static_cast<unsigned char>(size), static_cast<unsigned char>(size >> 8),
                                     static_cast<unsigned char>(size >> 16), 0};
      EXPECT_EQ(pair.client->WriteFrame(head, 4, big.data(), size, stop), plat::kPipeOk);
    }
  });
  std::vector<char> buffer(big.size());
  for (size_t size : {size_t{1}, size_t{100}, size_t{70000}, big.size()}) {
    unsigned char head[4];
    ASSERT_EQ(pair.server->ReadExact(head, 4, stop), plat::kPipeOk);
    EXPECT_EQ(head[0] | head[1] << 8 | head[2] << 16, static_cast<int>(size));
    ASSERT_EQ(pair.server->ReadExact(buffer.data(), size, stop), plat::kPipeOk);
    EXPECT_EQ(std::string(buffer.data(), size), big.substr(0, size));
  }
  writer.join();
}

TEST(PipeTransportWinTest, MessagesKeepTheirBoundaries) {
  Pair pair;
  Connect(UniqueName("msg"), PipeFraming::kMessage, &pair);
  PipeStopEvent stop;
  const std::string sent[] = {"one", "", std::string(40, 'L'), "after"};
  for (const std::string& m : sent) ASSERT_EQ(pair.server->Write(m.data(), m.size(), stop), plat::kPipeOk);
  char buf[16];
  size_t got = 99;
  ASSERT_EQ(pair.client->ReadMessage(buf, sizeof(buf), &got, stop), plat::kPipeOk);
  EXPECT_EQ(std::string(buf, got), "one");
  ASSERT_EQ(pair.client->ReadMessage(buf, sizeof(buf), &got, stop), plat::kPipeOk);
  EXPECT_EQ(got, 0u);
  // Too long: reported, and dropped whole.
  EXPECT_EQ(pair.client->ReadMessage(buf, sizeof(buf), &got, stop), plat::kPipeErrorMoreData);
  ASSERT_EQ(pair.client->ReadMessage(buf, sizeof(buf), &got, stop), plat::kPipeOk);
  EXPECT_EQ(std::string(buf, got), "after");
  // A message that waits for room: a reader on another thread takes it.
  std::string large(3 << 20, 'm');
  std::thread reader([&] {
    std::vector<char> in(large.size() + 1);
    size_t n = 0;
    EXPECT_EQ(pair.server->ReadMessage(in.data(), in.size(), &n, stop), plat::kPipeOk);
    EXPECT_EQ(n, large.size());
  });
  EXPECT_EQ(pair.client->Write(large.data(), large.size(), stop), plat::kPipeOk);
  reader.join();
}

TEST(PipeTransportWinTest, ListenerKeepsAnInstanceForTheNextClient) {
  const std::string name = UniqueName("next");
  Pair pair;
  Connect(name, PipeFraming::kByteStream, &pair);
  PipeStopEvent stop;
  std::unique_ptr<PipeConnection> second_client, second_server;
  ASSERT_EQ(PipeConnection::Connect(name, PipeFraming::kByteStream, &second_client), plat::kPipeOk);
  ASSERT_EQ(pair.listener->Accept(1000, stop, &second_server), plat::kPipeOk);
  ASSERT_EQ(second_client->Write("2", 1, stop), plat::kPipeOk);
  ASSERT_EQ(pair.client->Write("1", 1, stop), plat::kPipeOk);
  char c = 0;
  ASSERT_EQ(second_server->ReadExact(&c, 1, stop), plat::kPipeOk);
  EXPECT_EQ(c, '2');
  ASSERT_EQ(pair.server->ReadExact(&c, 1, stop), plat::kPipeOk);
  EXPECT_EQ(c, '1');
}

TEST(PipeTransportWinTest, BusyWhileTheOnlyInstanceIsTaken) {
  // The endpoint's pattern: the listener goes once a client is accepted, and comes back after
  // the connection has been shut down, while the connection object may still exist.
  const std::string name = UniqueName("busy");
  Pair pair;
  Connect(name, PipeFraming::kByteStream, &pair);
  pair.listener.reset();
  std::unique_ptr<PipeConnection> other;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(PipeConnection::Connect(name, PipeFraming::kByteStream, &other), plat::kPipeErrorBusy);
  const auto spent = std::chrono::steady_clock::now() - start;
  EXPECT_GE(spent, std::chrono::milliseconds(80));  // waited for an instance to free
  EXPECT_LT(spent, std::chrono::milliseconds(1000));
  pair.server->Shutdown();
  std::unique_ptr<PipeListener> again;
  ASSERT_EQ(PipeListener::Create(name, PipeFraming::kByteStream, &again), plat::kPipeOk);
  EXPECT_EQ(PipeConnection::Connect(name, PipeFraming::kByteStream, &other), plat::kPipeOk);
}

// The client half of CrossProcessClientIsChecked, run in a child process of the test program;
// skipped when the test program runs on its own.
TEST(PipeTransportWinTest, ChildClient) {
  char name[200];
  const DWORD length = GetEnvironmentVariableA("QEL_PIPE_TEST_CHILD", name, sizeof(name));
  if (length == 0 || length >= sizeof(name)) GTEST_SKIP() << "runs as a child of CrossProcessClientIsChecked";
  std::unique_ptr<PipeConnection> conn;
  int rc = plat::kPipeErrorNotFound;
  for (int i = 0; i < 200 && rc != plat::kPipeOk; ++i) {
    rc = PipeConnection::Connect(name, PipeFraming::kMessage, &conn);
    if (rc != plat::kPipeOk) Sleep(10);
  }
  ASSERT_EQ(rc, plat::kPipeOk);
  PipeStopEvent stop;
  EXPECT_EQ(conn->Write("child", 5, stop), plat::kPipeOk);
  char buf[8];
  size_t got = 0;
  EXPECT_EQ(conn->ReadMessage(buf, sizeof(buf), &got, stop), plat::kPipeOk);  // the parent's answer
}

// A client in another process of the same user passes the server's check of its process
// token, and the client's check of the server's. (Wine runs every process as one user, so a
// client of another user cannot be made here.)
TEST(PipeTransportWinTest, CrossProcessClientIsChecked) {
  const std::string name = UniqueName("child");
  std::unique_ptr<PipeListener> listener;
  ASSERT_EQ(PipeListener::Create(name, PipeFraming::kMessage, &listener), plat::kPipeOk);
  qel_test::ChildProcess child({.arguments = {"--gtest_filter=PipeTransportWinTest.ChildClient"},
                                .variable = "QEL_PIPE_TEST_CHILD",
                                .value = name});
  ASSERT_TRUE(child.started()) << child.error();
  PipeStopEvent stop;
  std::unique_ptr<PipeConnection> accepted;
  EXPECT_EQ(listener->Accept(10000, stop, &accepted), plat::kPipeOk);
  if (accepted) {
    char buf[8];
    size_t got = 0;
    ASSERT_EQ(accepted->ReadMessage(buf, sizeof(buf), &got, stop), plat::kPipeOk);
    EXPECT_EQ(std::string(buf, got), "child");
    EXPECT_EQ(accepted->Write("ok", 2, stop), plat::kPipeOk);
  }
  ASSERT_TRUE(child.Wait(10000));
  EXPECT_EQ(child.ExitCode(), 0u);
}

}  // namespace
