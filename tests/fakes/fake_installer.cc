// The installer hand-over for unit tests that link the update code without wanting it:
// nothing is ever started. Weak, so a test that builds the real launcher in wins.
#include "fakes/fake_shell.h"
#include "platform/installer.h"

namespace veluna {

__attribute__((weak)) Status launch_installer(const InstallerLaunch& launch) {
  fake::journal().push_back("launch_installer " + launch.command.string());
  return Error{"installers are not started in unit tests"};
}

__attribute__((weak)) Result<std::filesystem::path> current_executable_path() {
  return std::filesystem::path("/opt/veluna/veluna");
}

}  // namespace veluna
