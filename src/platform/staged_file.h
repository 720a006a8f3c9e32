// A file written before anyone may run or open it: it has no name (or only a private
// one that is gone when the file is discarded) until it is published. Linux makes it
// unnamed on the target's file system; Windows, which has no unnamed files, gives it a
// private name that nobody else can open, marked so that the system deletes it when
// its handle closes, the process's end included.
#pragma once

#include <filesystem>
#include <memory>
#include <string_view>

#include "base/result.h"

namespace veluna {

class StagedFile {
 public:
  // A new empty file on the file system of `folder`, where it may be published later.
  [[nodiscard]] static Result<StagedFile> create(const std::filesystem::path& folder);

  StagedFile(StagedFile&&) noexcept;
  StagedFile& operator=(StagedFile&&) noexcept;
  // Discards the file unless it was published.
  ~StagedFile();

  // Appends `bytes`. Errors are the system's, in its wording.
  [[nodiscard]] Status write(std::string_view bytes);

  // Gives the file its name `path`, on the file system of the folder it was made for.
  // Never replaces: an existing `path` is an error. The file is closed afterwards.
  [[nodiscard]] Status publish(const std::filesystem::path& path);

  // A path through which this process can read the unpublished file; valid while this
  // object lives. Only for contents already trusted: where the file has a private name
  // (Windows), others may read it from then on, it takes no more writes, and a process
  // that dies leaves it behind.
  [[nodiscard]] Result<std::filesystem::path> read_path() const;

 private:
  struct Handle;
  explicit StagedFile(std::unique_ptr<Handle> handle);
  std::unique_ptr<Handle> handle_;
};

}  // namespace veluna
