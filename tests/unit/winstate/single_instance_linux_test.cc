// The Linux guard's lock and socket between real processes (fork), driven without a
// display: the receiver runs on a plain GLib main context.
#include <gtest/gtest.h>

#include <glib.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/single_instance.h"

namespace veluna {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// Per test process, so that tests running side by side never share a claim.
InstanceGuardNames kNames;

class LinuxGuard : public ::testing::Test {
 protected:
  void SetUp() override {
    // The names and the root depend on the process id, so test processes running side by side
    // never meet. Children forked later inherit kNames, profile_ and guard_ as they are here, so
    // parent and child always contend for the same lock and socket.
    const std::string base = "com.example.guardtest" + std::to_string(::getpid());
    kNames = {base + "-sim", base + "-sic", base + "-siw"};
    root_ = fs::path(::testing::TempDir()) / ("guard-" + std::to_string(::getpid()));
    // Removes leftovers of an earlier run that had the same process id, so the first claim really
    // starts with no folder at all.
    fs::remove_all(root_);
    profile_ = root_ / "config" / "com.example.guardtest";  // made by the first claim
    guard_ = profile_ / ".single-instance";
  }
  void TearDown() override { fs::remove_all(root_); }

  // Every claim in this fixture, whether in the parent or a forked child, uses the same names and
  // profile. A second call in the same setup is therefore a real second start.
  static InstanceClaim claim(InstanceMessageHandler handler = nullptr) {
    return instance_guard_claim(kNames, profile_, std::move(handler));
  }

  // Each round runs one non-blocking iteration of the default GLib context and then sleeps 1 ms.
  // For example, pump(200) gives the receiver about 200 ms to handle what is pending, and never
  // blocks when nothing is.
  static void pump(int rounds) {
    for (int i = 0; i < rounds; ++i) {
      g_main_context_iteration(nullptr, FALSE);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  // A child process that claims the guard and, as a second start, sends one message.
  // Its exit status: 10 first, 20 second (sent), 30 unguarded.
  static pid_t spawn_second(std::string payload) {
    pid_t pid = ::fork();
    // In the child, _exit skips atexit handlers and static destructors, so the child never runs
    // the rest of gtest or flushes the parent's buffers a second time.
    if (pid == 0) {
      InstanceClaim c = claim();
      if (c.role == InstanceClaim::Role::second) {
        // The id is handed to the first's handler as it is, and the receiving test checks that
        // exact value.
        c.sender->send(1543, payload);
        ::_exit(20);
      }
      ::_exit(c.role == InstanceClaim::Role::first ? 10 : 30);
    }
    return pid;
  }
  // Polls with WNOHANG instead of waiting blocked, because the parent must keep iterating its loop
  // to answer the child's send. A blocking wait would leave both sides waiting on each other. It
  // returns -1 if the child was killed by a signal, and it never gives up on a child that does not
  // exit.
  static int wait_status(pid_t pid, const std::function<void()>& meanwhile = [] {}) {
    int status = 0;
    for (;;) {
      pid_t r = ::waitpid(pid, &status, WNOHANG);
      if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      meanwhile();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  // Connects straight to the guard's socket file, bypassing the guard's sender, so a test can
  // write arbitrary bytes. It returns -1 when the path does not fit in a socket address or when
  // nothing accepts the connection.
  static int raw_connect() {
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::string p = (guard_ / kNames.window_title).string();
    // The check uses >= because sun_path must also hold the terminating NUL.
    if (p.size() >= sizeof a.sun_path) return -1;
    std::snprintf(a.sun_path, sizeof a.sun_path, "%s", p.c_str());
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      ::close(fd);
      return -1;
    }
    return fd;
  }

  fs::path root_;
  // These two are static so that the static helpers, and the children that run them, can reach
  // them.
  static inline fs::path profile_;
  static inline fs::path guard_;
};

TEST_F(LinuxGuard, FirstReceivesWhatASecondStartSends) {
  std::vector<std::pair<std::uint64_t, std::string>> got;
  InstanceClaim first =
      claim([&](std::uint64_t id, std::string_view p) { got.emplace_back(id, std::string(p)); });
  ASSERT_EQ(first.role, InstanceClaim::Role::first);
  EXPECT_TRUE(fs::exists(guard_ / kNames.mutex));
  EXPECT_TRUE(fs::exists(guard_ / kNames.window_title));

  // The s suffix keeps the embedded NULs in the string. The 70000 extra bytes make the message
  // longer than 65535 bytes, so both binary content and a length above 16 bits have to come
  // through intact.
  const std::string payload = "/home/u\0/opt/veluna\0"s + std::string(70000, 'a');
  pid_t child = spawn_second(payload);
  // The sender waits for the answer, which comes only once the loop has handled it.
  EXPECT_EQ(wait_status(child, [] { g_main_context_iteration(nullptr, FALSE); }), 20);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].first, 1543u);
  EXPECT_EQ(got[0].second, payload);

  // Released: the socket is gone and the next claim is a first one again.
  first.guard->release();
  EXPECT_FALSE(fs::exists(guard_ / kNames.window_title));
  InstanceClaim again = claim();
  EXPECT_EQ(again.role, InstanceClaim::Role::first);
}

TEST_F(LinuxGuard, ProfilePathTooLongForASocketAddress) {
  // Two 60-character components push the socket path past sun_path, which the next line asserts.
  // The test still expects the socket file at that path and a working exchange with a second
  // start.
  profile_ = root_ / (std::string(60, 'r') + "/" + std::string(60, 's'));
  guard_ = profile_ / ".single-instance";
  ASSERT_GT((guard_ / kNames.window_title).string().size(), sizeof(sockaddr_un{}.sun_path));
  int calls = 0;
  InstanceClaim first = claim([&](std::uint64_t, std::string_view) { ++calls; });
  ASSERT_EQ(first.role, InstanceClaim::Role::first);
  EXPECT_TRUE(fs::exists(guard_ / kNames.window_title));
  pid_t child = spawn_second("/x");
  EXPECT_EQ(wait_status(child, [] { g_main_context_iteration(nullptr, FALSE); }), 20);
  EXPECT_EQ(calls, 1);
  first.guard->release();
  EXPECT_FALSE(fs::exists(guard_ / kNames.window_title));
}

TEST_F(LinuxGuard, GarbageNeverReachesTheHandlerNorStopsIt) {
  int calls = 0;
  std::string last;
  InstanceClaim first = claim([&](std::uint64_t, std::string_view p) {
    ++calls;
    last = std::string(p);
  });
  ASSERT_EQ(first.role, InstanceClaim::Role::first);
  // Each raw sender writes its bytes and then shuts down writing, so the receiver sees the end of
  // the stream. An ASSERT inside the lambda returns only from the lambda.
  auto send_raw = [](const std::string& bytes) {
    int fd = raw_connect();
    ASSERT_GE(fd, 0);
    (void)!::write(fd, bytes.data(), bytes.size());
    ::shutdown(fd, SHUT_WR);
    ::close(fd);
  };
  // Shorter than a header; a payload shorter than announced; more than announced; an
  // announced length past the cap.
  send_raw("\x07\x06");
  send_raw("\x07\x06\0\0\0\0\0\0\x10\0\0\0abc"s);
  send_raw("\x07\x06\0\0\0\0\0\0\x01\0\0\0abc"s);
  send_raw("\x07\x06\0\0\0\0\0\0\xff\xff\xff\x7f"s + std::string(100, 'x'));
  // A connection that says nothing and stays open.
  int idle = raw_connect();
  ASSERT_GE(idle, 0);
  pump(200);
  EXPECT_EQ(calls, 0);

  // A good message still gets through.
  pid_t child = spawn_second("/ok");
  EXPECT_EQ(wait_status(child, [] { g_main_context_iteration(nullptr, FALSE); }), 20);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(last, "/ok");
  ::close(idle);
  first.guard->release();
}

TEST_F(LinuxGuard, StaleSocketOfAKilledInstanceDoesNotBlock) {
  pid_t holder = ::fork();
  if (holder == 0) {
    // The holder keeps its claim by pausing forever. SIGKILL then ends it with no cleanup, which
    // is why the socket file is still there, as the assertion below checks.
    InstanceClaim c = claim();
    ::pause();
    ::_exit(0);
  }
  // Wait until the holder listens, then kill it outright.
  for (int i = 0; i < 2000 && !fs::exists(guard_ / kNames.window_title); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ::kill(holder, SIGKILL);
  ::waitpid(holder, nullptr, 0);
  ASSERT_TRUE(fs::exists(guard_ / kNames.window_title));
  InstanceClaim next = claim();
  EXPECT_EQ(next.role, InstanceClaim::Role::first);
}

TEST_F(LinuxGuard, RacingStartsGiveExactlyOneFirst) {
  // Each child claims; the first one keeps running its loop until told to stop.
  int pipefd[2];
  ASSERT_EQ(::pipe(pipefd), 0);
  std::vector<pid_t> kids;
  // Each child closes the pipe's write end. When the parent later closes its own write end, poll
  // on the read end reports a hangup, and that ends the single first start with status 10.
  for (int i = 0; i < 12; ++i) {
    pid_t pid = ::fork();
    if (pid == 0) {
      ::close(pipefd[1]);
      InstanceClaim c = claim([](std::uint64_t, std::string_view) {});
      if (c.role == InstanceClaim::Role::second) {
        c.sender->send(1543, "/race");
        ::_exit(20);
      }
      if (c.role != InstanceClaim::Role::first) ::_exit(30);
      // Serve until the parent closes the pipe.
      for (;;) {
        g_main_context_iteration(nullptr, FALSE);
        pollfd p{pipefd[0], POLLIN, 0};
        if (::poll(&p, 1, 1) > 0) ::_exit(10);
      }
    }
    kids.push_back(pid);
  }
  ::close(pipefd[0]);
  std::vector<int> codes;
  std::vector<pid_t> pending = kids;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // The loop waits until only the first start is left, since it serves until the pipe closes, or
  // until the 30-second deadline. Seconds block in send until the first answers them.
  while (pending.size() > 1 && std::chrono::steady_clock::now() < deadline) {
    for (auto it = pending.begin(); it != pending.end();) {
      int status;
      if (::waitpid(*it, &status, WNOHANG) == *it) {
        codes.push_back(WIFEXITED(status) ? WEXITSTATUS(status) : -1);
        it = pending.erase(it);
      } else {
        ++it;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ::close(pipefd[1]);
  for (pid_t p : pending) {
    int status;
    ::waitpid(p, &status, 0);
    codes.push_back(WIFEXITED(status) ? WEXITSTATUS(status) : -1);
  }
  std::sort(codes.begin(), codes.end());
  // After sorting, the expected codes are one 10 followed by eleven 20s. Any unguarded child (30)
  // or a second first would break the match.
  std::vector<int> expected(11, 20);
  expected.insert(expected.begin(), 10);
  EXPECT_EQ(codes, expected);
}

TEST_F(LinuxGuard, FolderIsPrivateAndInTheProfileWhateverTheSessionSays) {
  // Starts with different (or no) runtime folders of the session meet all the same.
  ::setenv("XDG_RUNTIME_DIR", root_.c_str(), 1);
  InstanceClaim first = claim([](std::uint64_t, std::string_view) {});
  ASSERT_EQ(first.role, InstanceClaim::Role::first);
  struct stat st {};
  // lstat is used so that a link to a directory does not pass as the folder itself.
  ASSERT_EQ(::lstat(guard_.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_TRUE(fs::exists(guard_ / kNames.mutex));
  ::unsetenv("XDG_RUNTIME_DIR");
  pid_t child = spawn_second("/other-session");
  EXPECT_EQ(wait_status(child, [] { g_main_context_iteration(nullptr, FALSE); }), 20);
  first.guard->release();
}

TEST_F(LinuxGuard, FolderOpenToOthersOfAnotherUserOrALinkIsRefused) {
  fs::create_directories(profile_);
  struct Row {
    const char* what;
    std::function<void()> make;
  };
  const fs::path elsewhere = root_ / "elsewhere";
  fs::create_directories(elsewhere);
  // The link's target is private, so refusing the planted link cannot depend on the target's own
  // permissions.
  fs::permissions(elsewhere, fs::perms::owner_all, fs::perm_options::replace);
  std::vector<Row> rows = {
      {"open to others",
       [&] {
         fs::create_directory(guard_);
         fs::permissions(guard_, fs::perms::all, fs::perm_options::replace);
       }},
      {"a link planted where the folder belongs",
       [&] { fs::create_directory_symlink(elsewhere, guard_); }},
  };
  // Only a root run can give the folder to another owner with chown, so that row is added only
  // then.
  if (::geteuid() == 0) {
    rows.push_back({"another user's", [&] {
                      fs::create_directory(guard_);
                      fs::permissions(guard_, fs::perms::owner_all, fs::perm_options::replace);
                      ASSERT_EQ(::chown(guard_.c_str(), 65534, 65534), 0);
                    }});
  }
  for (const Row& row : rows) {
    // remove_all deletes a link itself, not its target, so each row starts with no guard folder.
    fs::remove_all(guard_);
    row.make();
    InstanceClaim c = claim();
    EXPECT_EQ(c.role, InstanceClaim::Role::unguarded) << row.what;
    // This checks that no lock was created through the link in the folder it points to.
    EXPECT_FALSE(fs::exists(elsewhere / kNames.mutex)) << row.what;
  }
}

TEST_F(LinuxGuard, WithoutAProfileFolderAPrivateFolderInTmp) {
  const fs::path own = "/tmp/" + kNames.mutex + "-" + std::to_string(::geteuid());
  fs::remove_all(own);
  // An empty profile path makes the guard use /tmp/<mutex name>-<effective uid>, which must be
  // created private.
  InstanceClaim c = instance_guard_claim(kNames, {}, nullptr);
  ASSERT_EQ(c.role, InstanceClaim::Role::first);
  EXPECT_TRUE(fs::exists(own / kNames.mutex));
  struct stat st {};
  ASSERT_EQ(::lstat(own.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  c.guard->release();
  fs::remove_all(own);
  // A link planted there is refused.
  fs::create_directories(root_ / "elsewhere");
  fs::create_directory_symlink(root_ / "elsewhere", own);
  EXPECT_EQ(instance_guard_claim(kNames, {}, nullptr).role, InstanceClaim::Role::unguarded);
  // fs::remove deletes only the planted link.
  fs::remove(own);
}

}  // namespace
}  // namespace veluna
