// Linux has no NSIS or MSI: the installer file is started directly, with the
// parameters as its arguments, and a failure is told in the launch texts.
#include <spawn.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "platform/installer.h"
#include "platform/os_error.h"

extern char** environ;

namespace veluna {
namespace {

std::string os_message(int err) { return std::system_category().message(err); }

// The launch result code whose text fits an exec failure, or nothing when the
// failure is told by the system's own message.
std::optional<std::int64_t> launch_code_for(int err) {
  switch (err) {
    case ENOENT: return 2;                 // file not found
    case ENOTDIR: return 3;                // path not found
    case EACCES: case EPERM: case ENOEXEC: return 31;  // cannot be started as a program
    case ETXTBSY: return 26;               // still open for writing elsewhere
    case ENOMEM: return 0;
    default: return std::nullopt;
  }
}

}  // namespace

Status launch_installer(const InstallerLaunch& launch) {
  std::vector<std::string> owned;
  owned.reserve(launch.arguments.size() + 1);
  owned.push_back(launch.command.string());
  for (const auto& a : launch.arguments) owned.push_back(a);
  std::vector<char*> argv;
  for (auto& s : owned) argv.push_back(s.data());
  argv.push_back(nullptr);

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // Its own session, so that the installer outlives us without our terminal.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
  pid_t pid = 0;
  const int err = posix_spawn(&pid, owned[0].c_str(), nullptr, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  if (err == 0) return {};

  const auto code = launch_code_for(err);
  if (!code) return Error{os_error_text(err)};
  return Error{*installer_launch_error_text(*code, [err](std::int64_t) { return os_message(err); })};
}

Result<std::filesystem::path> current_executable_path() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return Error{os_error_text(ec)};
  return path;
}

}  // namespace veluna
