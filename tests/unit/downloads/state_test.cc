/*
 * Checks the lock wrapper on DownloadState's fields. Each one starts empty and unpoisoned. A guard
 * destroyed while an exception unwinds marks only its own lock as poisoned and keeps the stored
 * value, and a guard that leaves its scope normally leaves the lock clean.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "downloads/download_state.h"

namespace veluna {
namespace {

TEST(PoisonableMutex, StartsEmptyAndUnpoisoned) {
  DownloadState state;
  EXPECT_FALSE(state.folder.lock().poisoned());
  EXPECT_FALSE(state.folder.lock().value().has_value());
  EXPECT_FALSE(state.last_saved.lock().value().has_value());
}

TEST(PoisonableMutex, HolderLeavingThroughAnExceptionPoisonsOnlyItsLock) {
  DownloadState state;
  state.folder.lock().value() = "/kept";
  try {
    // The guard lives inside the try, so its destructor runs while the throw below unwinds, and
    // that is the moment the lock is poisoned.
    auto guard = state.folder.lock();
    throw std::runtime_error("holder failed");
  } catch (const std::runtime_error&) {
  }
  auto guard = state.folder.lock();
  EXPECT_TRUE(guard.poisoned());
  EXPECT_EQ(guard.value(), std::filesystem::path("/kept"));  // value left as it was
  EXPECT_FALSE(state.last_saved.lock().poisoned());
}

TEST(PoisonableMutex, NormalReleaseDoesNotPoison) {
  DownloadState state;
  { state.last_saved.lock().value() = "/x"; }
  EXPECT_FALSE(state.last_saved.lock().poisoned());
}

}  // namespace
}  // namespace veluna
