// The shared state of the download feature, registered once with the shell.
#pragma once

#include <filesystem>
#include <optional>

#include "downloads/poisonable.h"

namespace veluna {

struct DownloadState {
  // The download folder that the user chose; empty: the engine's destination.
  PoisonableMutex<std::optional<std::filesystem::path>> folder;
  // The file of the most recent successful download of this run.
  PoisonableMutex<std::optional<std::filesystem::path>> last_saved;
};

}  // namespace veluna
