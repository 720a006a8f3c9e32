// Paths as the page and the settings file see them: UTF-8 text.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace veluna {

// The path as UTF-8; every unit that is not valid in the system's encoding
// (an unpaired UTF-16 surrogate, a byte outside a UTF-8 sequence) becomes U+FFFD.
std::string path_as_text_lossy(const std::filesystem::path& path);

// The path that UTF-8 text names (the text must be valid UTF-8).
std::filesystem::path path_from_text(std::string_view utf8);

// The last component (file name), absent for an empty path, a bare root or a
// path that ends in "..".
std::optional<std::filesystem::path> path_final_component(const std::filesystem::path& path);

// The folder that contains the path, absent for an empty path or a bare root.
std::optional<std::filesystem::path> path_containing_folder(const std::filesystem::path& path);

// The text without the characters of the Unicode White_Space property at both ends.
// The text must be valid UTF-8.
std::string_view trim_unicode_white_space(std::string_view utf8);

}  // namespace veluna
