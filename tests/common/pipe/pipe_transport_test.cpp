// The Unix-socket pipe transport: the pipe folder's rules, socket files, peer
// identity checks, stop events and message boundaries.
#include "platform/pipe_transport.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "pipe_test_support.h"

namespace {

using namespace pipe_test;

TEST(PipeDirectoryTest, FolderRules) {
  ScopedPipeDir base;
  std::string dir;

  // A missing folder is created 0700.
  const std::string fresh = base.path() + "/fresh";
  setenv("KEMB_PIPE_DIR", fresh.c_str(), 1);
  ASSERT_EQ(plat::PipeDirectory(&dir), plat::kPipeOk);
  EXPECT_EQ(dir, fresh);
  struct stat st;
  ASSERT_EQ(stat(fresh.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // A folder others can write is refused.
  const std::string open_dir = base.path() + "/open";
  ASSERT_EQ(mkdir(open_dir.c_str(), 0700), 0);
  ASSERT_EQ(chmod(open_dir.c_str(), 0777), 0);
  setenv("KEMB_PIPE_DIR", open_dir.c_str(), 1);
  EXPECT_EQ(plat::PipeDirectory(&dir), plat::kPipeErrorAccessDenied);

  // A file in place of the folder is refused.
  const std::string file = base.path() + "/file";
  close(creat(file.c_str(), 0600));
  setenv("KEMB_PIPE_DIR", file.c_str(), 1);
  EXPECT_EQ(plat::PipeDirectory(&dir), plat::kPipeErrorAccessDenied);

  // Without KEMB_PIPE_DIR, XDG_RUNTIME_DIR is used.
  unsetenv("KEMB_PIPE_DIR");
  setenv("XDG_RUNTIME_DIR", fresh.c_str(), 1);
  ASSERT_EQ(plat::PipeDirectory(&dir), plat::kPipeOk);
  EXPECT_EQ(dir, fresh);
}

TEST(PipeDirectoryTest, SocketPathAndNames) {
  ScopedPipeDir base;
  std::string path;
  ASSERT_EQ(plat::PipeSocketPath("A359EA1996100419991124F67329E15E", &path), plat::kPipeOk);
  EXPECT_EQ(path, base.path() + "/kemb_base_pipeA359EA1996100419991124F67329E15E");
  EXPECT_EQ(plat::PipeSocketPath("", &path), plat::kPipeErrorInvalidName);
  EXPECT_EQ(plat::PipeSocketPath("../x", &path), plat::kPipeErrorInvalidName);
  EXPECT_EQ(plat::PipeSocketPath(std::string("a\0b", 3), &path), plat::kPipeErrorInvalidName);
  EXPECT_EQ(plat::PipeSocketPath(std::string(200, 'n'), &path), plat::kPipeErrorInvalidName);
}

TEST(PipeTransportTest, ListenerOwnsItsSocketFile) {
  ScopedPipeDir base;
  std::unique_ptr<plat::PipeConnection> conn;
  EXPECT_EQ(plat::PipeConnection::Connect("lone", plat::PipeFraming::kByteStream, &conn), plat::kPipeErrorNotFound);
  std::unique_ptr<plat::PipeListener> first, second;
  ASSERT_EQ(plat::PipeListener::Create("lone", plat::PipeFraming::kByteStream, &first), plat::kPipeOk);
  struct stat st;
  ASSERT_EQ(lstat(first->path().c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // The other framing cannot connect.
  EXPECT_NE(plat::PipeConnection::Connect("lone", plat::PipeFraming::kMessage, &conn), plat::kPipeOk);
  // A second listener takes the name over; the first one's end leaves it alone.
  ASSERT_EQ(plat::PipeListener::Create("lone", plat::PipeFraming::kByteStream, &second), plat::kPipeOk);
  const std::string path = first->path();
  first.reset();
  EXPECT_EQ(lstat(path.c_str(), &st), 0);
  EXPECT_EQ(plat::PipeConnection::Connect("lone", plat::PipeFraming::kByteStream, &conn), plat::kPipeOk);
  second.reset();
  EXPECT_NE(lstat(path.c_str(), &st), 0);
}

TEST(PipeTransportTest, StopEventEndsBlockedCalls) {
  ScopedPipeDir base;
  std::unique_ptr<plat::PipeListener> listener;
  ASSERT_EQ(plat::PipeListener::Create("stop", plat::PipeFraming::kByteStream, &listener), plat::kPipeOk);
  plat::PipeStopEvent stop;
  EXPECT_FALSE(stop.IsSet());
  EXPECT_EQ(stop.Wait(10), plat::kPipeErrorTimeout);
  std::unique_ptr<plat::PipeConnection> accepted, client;
  EXPECT_EQ(listener->Accept(30, stop, &accepted), plat::kPipeErrorTimeout);
  ASSERT_EQ(plat::PipeConnection::Connect("stop", plat::PipeFraming::kByteStream, &client), plat::kPipeOk);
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

  // A write blocked on a peer that does not read is ended by the stop too.
  plat::PipeStopEvent stop2;
  std::thread setter2([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    stop2.Set();
  });
  std::string big(64 << 20, 'x');
  EXPECT_EQ(client->Write(big.data(), big.size(), stop2), plat::kPipeErrorStopped);
  setter2.join();
}

TEST(PipeTransportTest, ShutdownWakesAReaderOnAnotherThread) {
  ScopedPipeDir base;
  std::unique_ptr<plat::PipeListener> listener;
  ASSERT_EQ(plat::PipeListener::Create("shut", plat::PipeFraming::kMessage, &listener), plat::kPipeOk);
  std::unique_ptr<plat::PipeConnection> accepted, client;
  ASSERT_EQ(plat::PipeConnection::Connect("shut", plat::PipeFraming::kMessage, &client), plat::kPipeOk);
  plat::PipeStopEvent stop;
  ASSERT_EQ(listener->Accept(1000, stop, &accepted), plat::kPipeOk);
  std::thread closer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    accepted->Shutdown();
  });
  char buf[16];
  size_t got = 99;
  EXPECT_EQ(accepted->ReadMessage(buf, sizeof(buf), &got, stop), plat::kPipeErrorBroken);
  closer.join();
  EXPECT_EQ(client->Write("x", 1, stop), plat::kPipeErrorBroken);  // no SIGPIPE
}

// The peer-identity checks need a second user: run as root, a forked child
// switches to "nobody".
class PipePeerUserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    struct passwd* pw = getpwnam("nobody");
    if (!pw) GTEST_SKIP() << "no user nobody";
    other_uid_ = pw->pw_uid;
    other_gid_ = pw->pw_gid;
  }
  uid_t other_uid_ = 0;
  gid_t other_gid_ = 0;
};

TEST_F(PipePeerUserTest, ClientRefusesAServerOfAnotherUser) {
  ScopedPipeDir base;
  std::string path;
  ASSERT_EQ(plat::PipeSocketPath("foreign", &path), plat::kPipeOk);
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t child = fork();
  if (child == 0) {
    // Bound as root in the root-owned folder, then listening as nobody: the
    // listener's credentials are those of the listen call.
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    strncpy(addr.sun_path, path.c_str(), sizeof(addr.sun_path) - 1);
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) _exit(2);
    char c = 'r';
    if (setgid(other_gid_) != 0 || setuid(other_uid_) != 0) c = 'x';
    if (c == 'r' && listen(fd, 4) != 0) _exit(4);
    if (write(ready[1], &c, 1) != 1) _exit(5);
    sleep(5);
    _exit(0);
  }
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  if (c == 'x') {
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    GTEST_SKIP() << "this machine does not let root switch to another user";
  }
  std::unique_ptr<plat::PipeConnection> conn;
  EXPECT_EQ(plat::PipeConnection::Connect("foreign", plat::PipeFraming::kByteStream, &conn),
            plat::kPipeErrorAccessDenied);
  EXPECT_FALSE(conn);
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  close(ready[0]);
  close(ready[1]);
}

TEST_F(PipePeerUserTest, ServerDropsAClientOfAnotherUser) {
  ScopedPipeDir base;
  // Let the other user reach the socket, so that only the identity check stops it.
  ASSERT_EQ(chmod(base.path().c_str(), 0711), 0);
  std::unique_ptr<plat::PipeListener> listener;
  ASSERT_EQ(plat::PipeListener::Create("guarded", plat::PipeFraming::kByteStream, &listener), plat::kPipeOk);
  ASSERT_EQ(chmod(listener->path().c_str(), 0666), 0);
  const std::string path = listener->path();
  pid_t child = fork();
  if (child == 0) {
    if (setgid(other_gid_) != 0 || setuid(other_uid_) != 0) _exit(3);
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    strncpy(addr.sun_path, path.c_str(), sizeof(addr.sun_path) - 1);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) _exit(4);
    struct timeval limit = {2, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
    char b[1];
    // Dropped by the server: the connection ends without data.
    _exit(read(fd, b, 1) == 0 ? 0 : 6);
  }
  plat::PipeStopEvent stop;
  std::unique_ptr<plat::PipeConnection> accepted;
  EXPECT_EQ(listener->Accept(500, stop, &accepted), plat::kPipeErrorTimeout);
  EXPECT_FALSE(accepted);
  int status = 0;
  waitpid(child, &status, 0);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 3) {
    GTEST_SKIP() << "this machine does not let root switch to another user";
  }
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
