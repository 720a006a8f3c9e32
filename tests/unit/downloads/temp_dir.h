// A fresh folder under the system's temporary folder, removed afterwards.
#pragma once

#include <unistd.h>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace veluna::testing {

class TempDir {
 public:
  TempDir() {
    static std::atomic<int> counter{0};
    path_ = std::filesystem::temp_directory_path() /
            ("veluna-dl-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// The path that UTF-8 text names on every system (narrow text is read in the ANSI
// code page on Windows).
inline std::filesystem::path u8path(std::string_view utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

// The path as UTF-8 text.
inline std::string utf8_text(const std::filesystem::path& p) {
  const std::u8string text = p.u8string();
  return std::string(text.begin(), text.end());
}

// A path with one unit that is not valid in the system's encoding between two ASCII
// texts: a byte outside a UTF-8 sequence (POSIX) or an unpaired surrogate (Windows).
inline std::filesystem::path invalid_unit_path(std::string_view before, std::string_view after) {
#ifdef _WIN32
  std::wstring wide(before.begin(), before.end());
  wide += wchar_t(0xD800);
  wide.append(after.begin(), after.end());
  return std::filesystem::path(wide);
#else
  return std::filesystem::path(std::string(before) + "\xFF" + std::string(after));
#endif
}

// Makes a symbolic link, or answers false where the system cannot (wine; Windows
// without the privilege).
inline bool try_symlink(const std::filesystem::path& target, const std::filesystem::path& link,
                        bool directory = false) {
  std::error_code ec;
  if (directory) {
    std::filesystem::create_directory_symlink(target, link, ec);
  } else {
    std::filesystem::create_symlink(target, link, ec);
  }
  return !ec;
}

inline void write_bytes(const std::filesystem::path& p, std::string_view bytes) {
  std::ofstream(p, std::ios::binary)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string read_bytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace veluna::testing
