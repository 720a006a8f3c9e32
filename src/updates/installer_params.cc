/*
 * Builds the program and argument lists that start an NSIS or MSI installer for an update. Each
 * launch is kept both as a raw list and as one Windows command-line string. Fixed flags go
 * unchanged into both forms through a local lambda. The program's own arguments are quoted for the
 * command line by nsis_argument or msi_launch_argument; escape_quotes holds the backslash rule the
 * NSIS and path quoting share. The installer_args from the settings pass into both forms as given.
 */
#include "updates/installer_params.h"

#include "base/utf8.h"

namespace veluna {
namespace {

// Backslashes before a double quote are doubled and the quote escaped.
std::string escape_quotes(std::string_view arg, bool quoted) {
  std::string out;
  std::size_t backslashes = 0;
  for (const char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') {
      out.append(backslashes * 2 + 1, '\\');
      out += '"';
    } else {
      out.append(backslashes, '\\');
      out += c;
    }
    backslashes = 0;
  }
  // Before the closing quote the trailing backslashes count double.
  out.append(quoted ? backslashes * 2 : backslashes, '\\');
  return out;
}

// Paths cross to the command line as UTF-8 on every system.
std::string path_utf8(const std::filesystem::path& p) {
  // The bytes of u8string's result are copied into a std::string so the path can join the other
  // std::string arguments.
  const auto u8 = p.u8string();
  return std::string(u8.begin(), u8.end());
}

// Parts are separated by single blanks with none at the ends; an empty vector gives "".
std::string join(const std::vector<std::string>& parts) {
  std::string out;
  for (const auto& p : parts) {
    if (!out.empty()) out += ' ';
    out += p;
  }
  return out;
}

}  // namespace

std::string nsis_argument(std::string_view arg) {
  const bool quote = arg.empty() || arg.find_first_of(" \t/") != std::string_view::npos;
  // Unquoted arguments still get their quotes escaped: x"y becomes x\"y.
  if (!quote) return escape_quotes(arg, false);
  return "\"" + escape_quotes(arg, true) + "\"";
}

std::string msi_launch_argument(std::string_view arg) {
  // Text with no blank and no double quote passes as is. Otherwise each quote becomes four quotes
  // and the text is wrapped in doubled quotes, since the whole list later sits inside one quoted
  // LAUNCHAPPARGS value.
  if (arg.find_first_of(" \"") == std::string_view::npos) return std::string(arg);
  std::string doubled;
  for (const char c : arg) {
    if (c == '"') {
      doubled += "\"\"\"\"";
    } else {
      doubled += c;
    }
  }
  const auto eq = doubled.find('=');
  // For a -name=value switch only the part after the first '=' is wrapped: -k=a b becomes -k=""a
  // b"", while a b alone becomes ""a b"".
  if (!doubled.empty() && doubled.front() == '-' && eq != std::string::npos) {
    return doubled.substr(0, eq) + "=\"\"" + doubled.substr(eq + 1) + "\"\"";
  }
  return "\"\"" + doubled + "\"\"";
}

std::string quoted_path_argument(std::string_view path) { return "\"" + escape_quotes(path, true) + "\""; }

InstallerLaunch nsis_installer_launch(const std::filesystem::path& installer, const WindowsUpdateSettings& windows,
                                      const std::vector<std::string>& own_args, bool relaunch) {
  // raw keeps the arguments unformatted and formed keeps them as the command line shows them.
  std::vector<std::string> raw;
  std::vector<std::string> formed;
  const auto fixed = [&](std::string s) {
    formed.push_back(s);
    raw.push_back(std::move(s));
  };
  // BasicUi passes no mode flag, and then "/R" is left out too.
  const char* mode = nullptr;
  switch (windows.install_mode) {
    case InstallMode::Passive: mode = "/P"; break;
    case InstallMode::Quiet: mode = "/S"; break;
    case InstallMode::BasicUi: break;
  }
  if (mode) fixed(mode);
  fixed("/UPDATE");
  if (relaunch) {
    if (mode) fixed("/R");
    fixed("/ARGS");
    for (const auto& a : own_args) {
      // Only the command-line form of the program's own arguments is quoted.
      raw.push_back(a);
      formed.push_back(nsis_argument(a));
    }
  }
  // The installer_args come last, after the program's own arguments when relaunching.
  for (const auto& a : windows.installer_args) fixed(a);
  return InstallerLaunch{installer, std::move(raw), join(formed)};
}

InstallerLaunch msi_installer_launch(const std::filesystem::path& package, const WindowsUpdateSettings& windows,
                                     const std::vector<std::string>& own_args,
                                     const std::optional<std::string>& system_root, bool relaunch) {
  // With a SYSTEMROOT value, msiexec is taken from its System32 folder; without one, only the bare
  // name is given.
  const std::filesystem::path command =
      system_root ? path_from_utf8(*system_root + "\\System32\\msiexec.exe")
                  : std::filesystem::path("msiexec.exe");
  const std::string path_text = path_utf8(package);
  std::vector<std::string> raw{"/i", path_text};
  // The package path is quoted only in the command-line form.
  std::vector<std::string> formed{"/i", quoted_path_argument(path_text)};
  const auto fixed = [&](std::string s) {
    formed.push_back(s);
    raw.push_back(std::move(s));
  };
  switch (windows.install_mode) {
    case InstallMode::Passive: fixed("/passive"); break;
    case InstallMode::Quiet: fixed("/quiet"); break;
    case InstallMode::BasicUi: fixed("/qb+"); break;
  }
  fixed("/promptrestart");
  // Here the installer_args come before the relaunch properties, unlike the NSIS order.
  for (const auto& a : windows.installer_args) fixed(a);
  if (relaunch) {
    fixed("AUTOLAUNCHAPP=True");
    std::vector<std::string> launch_args;
    for (const auto& a : own_args) launch_args.push_back(msi_launch_argument(a));
    // Both forms get the same text. Example: own args {"--x", "a b"} give LAUNCHAPPARGS="--x ""a
    // b""".
    fixed("LAUNCHAPPARGS=\"" + join(launch_args) + "\"");
  }
  return InstallerLaunch{command, std::move(raw), join(formed)};
}

}  // namespace veluna
