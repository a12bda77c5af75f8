/*
 * Runs the socket layer against real loopback sockets: opening and listening by URL, connecting,
 * sending, receiving, waiting on several sockets and translating errors. Servers bind port 0 and
 * the tests ask the system which port it picked, so no fixed port is needed. That port goes into
 * the URL the client opens. The results to keep apart are the layer's own codes: a plain receive
 * gives 0 for a time-out and -3 for a closed peer, whereas the whole-buffer calls return the count
 * moved so far when time runs out.
 */
#include "pal/sock.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "loopback_socket_system.h"

namespace {

#if defined(_WIN32)
// The handle is converted before it goes to a Winsock function that the tests call directly.
SOCKET Native(sock_handle s) { return static_cast<SOCKET>(s); }
// Winsock keeps its errors apart from errno, so each platform needs its own check.
bool WouldBlock() { return WSAGetLastError() == WSAEWOULDBLOCK; }
#else
int Native(sock_handle s) { return s; }
// POSIX lets the two names have different values and a call may report either.
bool WouldBlock() { return errno == EAGAIN || errno == EWOULDBLOCK; }
#endif

using Clock = std::chrono::steady_clock;

int64_t MsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// The port a socket is bound to.
uint16_t LocalPort(sock_handle s) {
  // Zeroed first, so a failed getsockname gives port 0 besides the recorded failure. The port is
  // stored in network order and must be swapped for use in a URL.
  sockaddr_in a{};
  socklen_t len = sizeof a;
  EXPECT_EQ(getsockname(Native(s), reinterpret_cast<sockaddr*>(&a), &len), 0);
  return ntohs(a.sin_port);
}

std::string Url(const char* protocol, uint16_t port) {
  return std::string(protocol) + "://127.0.0.1:" + std::to_string(port);
}

// Valid only while no data is queued: with data the peek succeeds and the answer is false. On a
// blocking socket without data the call would hang instead of returning false.
bool IsNonBlocking(sock_handle s) {
  char byte;
  // Peeking leaves the byte in the queue, so the check takes nothing from a later receive.
  int n = static_cast<int>(recv(Native(s), &byte, 1, MSG_PEEK));
  return n < 0 && WouldBlock();
}

// A TCP listener on an ephemeral loopback port with one accepted peer.
struct TcpPair {
  // Each handle starts invalid, so the destructor can tell which ones were opened.
  sock_handle listener = SOCK_INVALID;
  sock_handle client = SOCK_INVALID;
  sock_handle server = SOCK_INVALID;
  TcpPair() {
    listener = sock_listen_url("tcp://127.0.0.1:0", 4);
    // GoogleTest's ASSERT macros return from the function and cannot be used in a constructor. A
    // failure is recorded here and the construction goes on.
    EXPECT_NE(listener, SOCK_INVALID);
    // One thread is enough for both ends: the system completes the connection into the listener's
    // backlog before accept is called.
    client = sock_open_url(Url("tcp", LocalPort(listener)).c_str(), 1000);
    EXPECT_NE(client, SOCK_INVALID);
    server = sock_accept_wait(listener, nullptr, nullptr, 1000);
    EXPECT_NE(server, SOCK_INVALID);
  }
  // A test that closes a handle itself must set it to SOCK_INVALID, or it would be closed twice
  // here.
  ~TcpPair() {
    for (sock_handle s : {listener, client, server}) {
      if (s != SOCK_INVALID) sock_close(s);
    }
  }
};

TEST(SockOpen, UdpSocketIsNonBlockingAndConnected) {
  sock_handle receiver = sock_listen_url("udp://127.0.0.1:0", 0);
  ASSERT_NE(receiver, SOCK_INVALID);
  uint16_t port = LocalPort(receiver);
  sock_handle s = sock_open_url(Url("udp", port).c_str(), 0);
  ASSERT_NE(s, SOCK_INVALID);
  // Must run before any traffic, since the check relies on an empty queue.
  EXPECT_TRUE(IsNonBlocking(s));
  sockaddr_in peer{};
  socklen_t len = sizeof peer;
  // getpeername succeeds only on a connected socket, so this shows that opening a UDP URL also
  // fixes the peer.
  ASSERT_EQ(getpeername(Native(s), reinterpret_cast<sockaddr*>(&peer), &len), 0);
  EXPECT_EQ(ntohs(peer.sin_port), port);
  EXPECT_EQ(peer.sin_addr.s_addr, inet_addr("127.0.0.1"));

  EXPECT_EQ(sock_send_wait(s, "ping", 4, 0), 4);
  // The zeroed buffer ends the four received bytes with a NUL for the string comparison.
  char buffer[16] = {};
  EXPECT_EQ(sock_recv_wait(receiver, buffer, sizeof buffer, 1000), 4);
  EXPECT_STREQ(buffer, "ping");
  sock_close(s);
  sock_close(receiver);
}

TEST(SockOpen, ProtocolsThatCannotOpen) {
  // The list mixes protocols that the table knows but that cannot be opened this way, an unknown
  // name, an empty name, and an address that the resolver refuses.
  for (const char* text : {"pipe://x", "file://x", "shm://x", "unix://x", "thttp://127.0.0.1:1", "nope://1.2.3.4:1",
                           "://1.2.3.4:1", "udp://255.255.255.255:1"}) {
    EXPECT_EQ(sock_open_url(text, 0), SOCK_INVALID) << text;
  }
  sock_url url{};
  // Parsing succeeds, so the failure in the next step belongs to creating the socket.
  ASSERT_EQ(sock_parse_url(&url, "pipe://x"), 0);
  EXPECT_EQ(sock_create_by_protocol(&url, sock_find_protocol("pipe")), SOCK_INVALID);
}

TEST(SockCreate, UnixSocketTypeFromOption) {
#if defined(_WIN32)
  // Tried once up front so that a system without this address family skips the test; any other
  // failure goes on to the cases.
  sock_handle probe = sock_create_unix(SOCK_STREAM);
  if (probe == SOCK_INVALID && sock_last_error() == WSAEAFNOSUPPORT) {
    GTEST_SKIP() << "this system has no local sockets (wine has none; Windows 10 1803 and later have them)";
  }
  sock_close(probe);
#endif
  struct {
    const char* text;
    int type;
  } cases[] = {{"unix://x?type=dgram", SOCK_DGRAM},
               {"unix://x", SOCK_STREAM},
               {"unix://x?type=bogus", SOCK_STREAM},
               {"unix://x?type=seqpacket", SOCK_SEQPACKET}};
  // A missing type and an unknown one both fall back to a stream socket. The type is read back
  // from the socket itself, not from the URL.
  for (auto& c : cases) {
    sock_handle s = sock_create_url(c.text);
#if defined(_WIN32)
    // Windows' local sockets are stream sockets only: another type is
    // refused, which shows it was asked for.
    if (c.type != SOCK_STREAM) {
      EXPECT_EQ(s, SOCK_INVALID) << c.text;
      EXPECT_NE(sock_last_error(), 0) << c.text;
      continue;
    }
#endif
    ASSERT_NE(s, SOCK_INVALID) << c.text;
    int32_t type = 0;
    ASSERT_EQ(sock_get_type(s, &type), 0);
    EXPECT_EQ(type, c.type) << c.text;
    sock_close(s);
  }
}

TEST(SockListen, ThttpListensAndReuseOption) {
  sock_handle s = sock_listen_url("thttp://127.0.0.1:0?reuse=1", 4);
  ASSERT_NE(s, SOCK_INVALID);
  // thttp opens as a listening TCP socket, although opening a client by such a URL fails.
  int32_t listening = 0;
  ASSERT_EQ(sock_is_listening(s, &listening), 0);
  EXPECT_EQ(listening, 1);
  int value = 0;
  socklen_t len = sizeof value;
#if defined(_WIN32)
  // Windows keeps a bound port to its socket alone whatever the option
  // asks: another socket cannot bind it.
  sockaddr_in a{};
  len = sizeof a;
  ASSERT_EQ(getsockname(Native(s), reinterpret_cast<sockaddr*>(&a), &len), 0);
  sock_handle second = sock_create_tcp();
  BOOL reuse = TRUE;
  setsockopt(Native(second), SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&reuse), sizeof reuse);
  EXPECT_NE(bind(Native(second), reinterpret_cast<const sockaddr*>(&a), sizeof a), 0);
  sock_close(second);
  // The address query above used the same length variable; it must be the size of the int again
  // for the option query below.
  len = sizeof value;
#else
  getsockopt(Native(s), SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<char*>(&value), &len);
  EXPECT_EQ(value, 1);
#endif
  sock_close(s);

  s = sock_listen_url("tcp://127.0.0.1:0?reuse=0", 4);
  ASSERT_NE(s, SOCK_INVALID);
  // A value the option cannot have, so the 0 expected next must come from the system.
  value = -1;
  getsockopt(Native(s), SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<char*>(&value), &len);
  EXPECT_EQ(value, 0);
  sock_close(s);

  // Listening by URL is refused for local sockets, even though creating one by URL works.
  EXPECT_EQ(sock_listen_url("unix://x", 4), SOCK_INVALID);
}

TEST(SockConnect, RefusedAndTimeouts) {
  // A port that was just free: nothing listens there.
  sock_handle probe = sock_listen_url("tcp://127.0.0.1:0", 1);
  ASSERT_NE(probe, SOCK_INVALID);
  uint16_t port = LocalPort(probe);
  // Closing the listener frees the port, so the connection attempt is refused rather than left
  // waiting.
  sock_close(probe);
  EXPECT_EQ(sock_open_url(Url("tcp", port).c_str(), 1000), SOCK_INVALID);
  EXPECT_EQ(sock_last_error(), SOCK_ECONNREFUSED);

  sock_handle listener = sock_listen_url("tcp://127.0.0.1:0", 4);
  ASSERT_NE(listener, SOCK_INVALID);
  auto start = Clock::now();
  // Nobody has connected yet, so the call has to wait out its 50 ms; 45 allows for timer
  // granularity.
  EXPECT_EQ(sock_accept_wait(listener, nullptr, nullptr, 50), SOCK_INVALID);
  EXPECT_GE(MsSince(start), 45);

  sock_handle s = sock_create_tcp();
  sock_set_nonblock(s, 1);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(LocalPort(listener));
  a.sin_addr.s_addr = inet_addr("127.0.0.1");
  // 0 means connected at once and 2 means still under way. On loopback either can happen, and only
  // the second needs the wait for completion.
  int r = sock_connect_start(s, &a, sizeof a);
  EXPECT_TRUE(r == 0 || r == 2);
  if (r == 2) {
    EXPECT_EQ(sock_check_connected(s, 1000), 0);
  }
  // Connecting again when connected is success.
  EXPECT_EQ(sock_connect_wait(s, &a, sizeof a, 1000), 0);
  sockaddr_in peer{};
  // Passed in as the room available and read back as the size of the address written.
  int peer_len = sizeof peer;
  sock_handle accepted = sock_accept_wait(listener, &peer, &peer_len, 1000);
  ASSERT_NE(accepted, SOCK_INVALID);
  EXPECT_EQ(peer_len, static_cast<int>(sizeof peer));
  EXPECT_EQ(peer.sin_addr.s_addr, inet_addr("127.0.0.1"));
  sock_close(accepted);
  sock_close(s);
  sock_close(listener);
}

TEST(SockTransfer, ReceiveWaitResults) {
  TcpPair p;
  char buffer[64];
  // Time-out 0 on a non-blocking socket with no data: 0 at once, no sleep.
  auto start = Clock::now();
  // A return of 0 alone does not say why nothing came; the last error checked below does.
  EXPECT_EQ(sock_recv_wait(p.client, buffer, sizeof buffer, 0), 0);
  EXPECT_LT(MsSince(start), 40);
  EXPECT_EQ(sock_last_error(), SOCK_EWOULDBLOCK);
  // Time-out 50 and no data: 0 after the wait.
  start = Clock::now();
  EXPECT_EQ(sock_recv_wait(p.client, buffer, sizeof buffer, 50), 0);
  EXPECT_GE(MsSince(start), 45);
  // A negative time-out other than -1 is a failed wait.
  EXPECT_EQ(sock_recv_wait(p.client, buffer, sizeof buffer, -5), -1);
  EXPECT_EQ(sock_send_wait(p.client, buffer, 1, -5), -1);

  EXPECT_EQ(sock_send_wait(p.server, "hello", 5, 1000), 5);
  // The data was sent before, so the time-out of -1 is accepted and returns with all five bytes.
  EXPECT_EQ(sock_recv_wait(p.client, buffer, sizeof buffer, -1), 5);
  EXPECT_EQ(std::memcmp(buffer, "hello", 5), 0);

  // The peer closes: -3.
  sock_close(p.server);
  p.server = SOCK_INVALID;
  EXPECT_EQ(sock_recv_wait(p.client, buffer, sizeof buffer, 1000), -3);
  // Sending to a peer that is gone fails without a signal.
  int r = 0;
  // The first sends can still succeed, because the system takes the bytes before it learns that
  // the other end is closed. The loop repeats until the error arrives, at most 50 times.
  for (int i = 0; i < 50 && r >= 0; ++i) r = sock_send_wait(p.client, "x", 1, 100);
  EXPECT_EQ(r, -2);
}

TEST(SockTransfer, WholeBuffers) {
  TcpPair p;
  std::string big(2 * 1024 * 1024, 'a');
  // Multiplying by 7 runs through all 256 byte values before repeating, so lost or misplaced
  // pieces are likely to show.
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);
  std::string got(big.size(), '\0');
  int received = 0;
  // The reader needs its own thread: 2 MB can exceed what the socket buffers hold, and the sender
  // would then wait for someone to read. The count is read after the join.
  std::thread reader([&] { received = sock_recv_all(p.server, got.data(), static_cast<int>(got.size()), 2000); });
  EXPECT_EQ(sock_send_all(p.client, big.data(), static_cast<int>(big.size()), -1), static_cast<int>(big.size()));
  reader.join();
  EXPECT_EQ(received, static_cast<int>(big.size()));
  // Compared as a truth value, so a mismatch does not print two megabytes.
  EXPECT_TRUE(got == big);

  // recv_all: a time-out returns what came so far.
  EXPECT_EQ(sock_send_all(p.client, "abc", 3, 0), 3);
  char buffer[10];
  auto start = Clock::now();
  // Three of ten bytes are there; the call waits the 100 ms for the rest and then returns 3
  // instead of an error.
  EXPECT_EQ(sock_recv_all(p.server, buffer, sizeof buffer, 100), 3);
  EXPECT_GE(MsSince(start), 90);
  // The peer closing before anything came: -1.
  sock_close(p.client);
  p.client = SOCK_INVALID;
  // This differs from sock_recv_wait, which reports a closed peer as -3.
  EXPECT_EQ(sock_recv_all(p.server, buffer, sizeof buffer, 1000), -1);
}

TEST(SockTransfer, SendAllTimeoutReturnsCountSoFar) {
  TcpPair p;
  // Small buffers and a peer that never reads make the 8 MB stall soon. Some bytes must go
  // through, but not all, and the 100 ms time-out has to end the call.
  sock_set_send_buffer(p.client, 4096);
  sock_set_recv_buffer(p.server, 4096);
  std::string big(8 * 1024 * 1024, 'z');
  auto start = Clock::now();
  int sent = sock_send_all(p.client, big.data(), static_cast<int>(big.size()), 100);
  EXPECT_GT(sent, 0);
  EXPECT_LT(sent, static_cast<int>(big.size()));
  EXPECT_LT(MsSince(start), 2000);
}

TEST(SockWait, ReadableSet) {
  sock_handle a = sock_listen_url("udp://127.0.0.1:0", 0);
  sock_handle b = sock_listen_url("udp://127.0.0.1:0", 0);
  ASSERT_NE(a, SOCK_INVALID);
  ASSERT_NE(b, SOCK_INVALID);
  sock_wait_set set{};
  set.count = 2;
  set.sockets[0] = a;
  set.sockets[1] = b;
  // Preset to 9, so the 0 and 1 expected later must both have been written.
  uint8_t ready[2] = {9, 9};
  EXPECT_EQ(sock_wait_readable(&set, 10, ready), 0);
  sock_handle sender = sock_open_url(Url("udp", LocalPort(b)).c_str(), 0);
  ASSERT_EQ(sock_send_wait(sender, "x", 1, 0), 1);
  // The return value counts the ready sockets, and the flags stand at the same index as the
  // sockets: only b got a datagram.
  EXPECT_EQ(sock_wait_readable(&set, 1000, ready), 1);
  EXPECT_EQ(ready[0], 0);
  EXPECT_EQ(ready[1], 1);
  // A count of 65 is refused with -1, while an ordinary time-out returns 0.
  set.count = 65;
  EXPECT_EQ(sock_wait_readable(&set, 0, nullptr), -1);
  sock_close(sender);
  sock_close(a);
  sock_close(b);
}

TEST(SockError, HostErrnoToSocketNumbers) {
  // Callers get Winsock's numbers on every host. EAGAIN and EINPROGRESS share 10035, so a
  // connection under way looks like any other call that would block.
  EXPECT_EQ(sock_error_from_host(EINTR), 10004);
  EXPECT_EQ(sock_error_from_host(EAGAIN), 10035);
  EXPECT_EQ(sock_error_from_host(EINPROGRESS), 10035);
  EXPECT_EQ(sock_error_from_host(EALREADY), 10037);
  EXPECT_EQ(sock_error_from_host(EISCONN), 10056);
  EXPECT_EQ(sock_error_from_host(ECONNREFUSED), 10061);
  EXPECT_EQ(sock_error_from_host(0), 0);
  EXPECT_EQ(sock_startup(2, 0), 0);
  EXPECT_EQ(sock_cleanup(), 0);
}

}  // namespace
