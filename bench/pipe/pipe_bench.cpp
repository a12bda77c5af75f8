// Named-pipe endpoint: round trip of a 64-byte packet between two endpoints
// (client sends, the server's data slot answers, the client's data slot sees
// the answer; this thread runs the main-thread pump), next to the same
// ping-pong over a raw Unix socket pair; and throughput of 1 KiB packets.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "pipe/base_named_pipe.h"
#include "task/task_manager.h"

namespace {

using base::BaseNamedPipe;

struct PipeFolder {
  PipeFolder() {
    char tmpl[] = "/tmp/kemb-pipe-bench-XXXXXX";
    dir = mkdtemp(tmpl);
    setenv("KEMB_PIPE_DIR", dir.c_str(), 1);
  }
  ~PipeFolder() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  std::string dir;
};

// A connected pair of endpoints: the server echoes every packet.
struct EchoPair {
  struct Server {
    void OnData(std::shared_ptr<BaseNamedPipe> pipe, const std::string& data) { pipe->SendData(data, false); }
  };
  struct Client {
    size_t received = 0;
    void OnData(std::shared_ptr<BaseNamedPipe>, const std::string&) { ++received; }
  };
  struct Counter {
    size_t received = 0;
    size_t bytes = 0;
    void OnData(std::shared_ptr<BaseNamedPipe>, const std::string& data) {
      ++received;
      bytes += data.size();
    }
  };

  explicit EchoPair(bool echo) {
    static int counter = 0;
    std::string n = "bench" + std::to_string(getpid()) + "_" + std::to_string(++counter);
    std::u16string name(n.begin(), n.end());
    server = BaseNamedPipe::Create(name, true, nullptr, true);
    client = BaseNamedPipe::Create(name, false, nullptr, true);
    if (echo) {
      server->DataSignal().connect(&Server::OnData, &server_slot);
    } else {
      server->DataSignal().connect(&Counter::OnData, &counter_slot);
    }
    client->DataSignal().connect(&Client::OnData, &client_slot);
    server->Start(base::kPipeNoTimeout, false);
    ok = client->Start(2000, true);
    Async_task_mgr::ProcessMainThreadTasks();
  }
  ~EchoPair() {
    client->Close();
    server->Close();
    Async_task_mgr::ProcessMainThreadTasks();
  }

  PipeFolder folder;
  Server server_slot;
  Client client_slot;
  Counter counter_slot;
  std::shared_ptr<BaseNamedPipe> server, client;
  bool ok = false;
};

void BM_EndpointRoundTrip64(benchmark::State& state) {
  EchoPair pair(true);
  if (!pair.ok) {
    state.SkipWithError("no connection");
    return;
  }
  const std::string packet(64, 'p');
  for (auto _ : state) {
    const size_t before = pair.client_slot.received;
    pair.client->SendData(packet, false);
    while (pair.client_slot.received == before) Async_task_mgr::ProcessMainThreadTasks();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EndpointRoundTrip64)->UseRealTime();

// The same exchange over a raw socket pair: 4-byte length and 64 bytes each
// way, an echo thread on the other end.
void BM_RawSocketPingPong64(benchmark::State& state) {
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) {
    state.SkipWithError("socketpair");
    return;
  }
  constexpr size_t kFrame = 4 + 64;
  auto read_all = [](int fd, char* buf, size_t n) {
    while (n > 0) {
      ssize_t r = read(fd, buf, n);
      if (r <= 0) return false;
      buf += r;
      n -= static_cast<size_t>(r);
    }
    return true;
  };
  std::thread echo([&] {
    char buf[kFrame];
    while (read_all(fds[1], buf, kFrame)) {
      if (send(fds[1], buf, kFrame, MSG_NOSIGNAL) != static_cast<ssize_t>(kFrame)) break;
    }
  });
  char frame[kFrame] = {64, 0, 0, 0};
  char reply[kFrame];
  for (auto _ : state) {
    send(fds[0], frame, kFrame, MSG_NOSIGNAL);
    read_all(fds[0], reply, kFrame);
  }
  shutdown(fds[0], SHUT_RDWR);
  echo.join();
  close(fds[0]);
  close(fds[1]);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RawSocketPingPong64)->UseRealTime();

// One iteration: 1000 packets of 1 KiB from the client to the server, until the
// server's data slot has seen them all.
void BM_EndpointThroughput1K(benchmark::State& state) {
  EchoPair pair(false);
  if (!pair.ok) {
    state.SkipWithError("no connection");
    return;
  }
  constexpr size_t kBatch = 1000;
  const std::string packet(1024, 't');
  for (auto _ : state) {
    const size_t target = pair.counter_slot.received + kBatch;
    for (size_t i = 0; i < kBatch; ++i) pair.client->SendData(packet, false);
    while (pair.counter_slot.received < target) Async_task_mgr::ProcessMainThreadTasks();
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
  state.SetBytesProcessed(state.iterations() * kBatch * 1024);
}
BENCHMARK(BM_EndpointThroughput1K)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
