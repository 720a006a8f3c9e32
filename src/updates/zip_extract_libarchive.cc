// ZIP extraction on libarchive. The archive is read twice: first every entry is
// checked (names, links and special files, encryption) and the sizes that the archive
// declares are added up, so that a refusal comes before anything is written; then it
// is unpacked, counting the bytes really written against the same limit, since a
// declared size can lie.
#include <archive.h>
#include <archive_entry.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "platform/os_error.h"
#include "platform/shared_library.h"
#include "updates/zip_extract.h"

namespace veluna {
namespace {

namespace fs = std::filesystem;

// libarchive's functions, taken from the library when the first package is unpacked.
struct Libarchive {
  // Each member has the exact type of the libarchive function it stands for, so calls through it
  // are type-checked as if linked directly. All stay null until load_libarchive binds them.
  decltype(&::archive_read_new) read_new = nullptr;
  decltype(&::archive_read_free) read_free = nullptr;
  decltype(&::archive_read_support_format_zip) read_support_format_zip = nullptr;
  decltype(&::archive_read_open_filename) read_open_filename = nullptr;
  decltype(&::archive_read_next_header) read_next_header = nullptr;
  decltype(&::archive_read_data) read_data = nullptr;
  decltype(&::archive_error_string) error_string = nullptr;
  decltype(&::archive_entry_pathname) entry_pathname = nullptr;
  decltype(&::archive_entry_filetype) entry_filetype = nullptr;
  decltype(&::archive_entry_hardlink) entry_hardlink = nullptr;
  decltype(&::archive_entry_symlink) entry_symlink = nullptr;
  decltype(&::archive_entry_is_encrypted) entry_is_encrypted = nullptr;
  decltype(&::archive_entry_size_is_set) entry_size_is_set = nullptr;
  decltype(&::archive_entry_size) entry_size = nullptr;
  decltype(&::archive_entry_perm) entry_perm = nullptr;
};

// Opens the library by the build's soname and binds every function by name. The braced list runs
// every bind before the loop, and the loop returns the first failure in list order, so a
// Libarchive comes back only when all fifteen are bound.
Result<Libarchive> load_libarchive() {
  auto lib = SharedLibrary::open(VELUNA_ARCHIVE_SONAME);
  if (!lib) return std::move(lib).error();
  Libarchive l;
  for (Status st :
       {lib->bind(l.read_new, "archive_read_new"), lib->bind(l.read_free, "archive_read_free"),
        lib->bind(l.read_support_format_zip, "archive_read_support_format_zip"),
        lib->bind(l.read_open_filename, "archive_read_open_filename"),
        lib->bind(l.read_next_header, "archive_read_next_header"),
        lib->bind(l.read_data, "archive_read_data"),
        lib->bind(l.error_string, "archive_error_string"),
        lib->bind(l.entry_pathname, "archive_entry_pathname"),
        lib->bind(l.entry_filetype, "archive_entry_filetype"),
        lib->bind(l.entry_hardlink, "archive_entry_hardlink"),
        lib->bind(l.entry_symlink, "archive_entry_symlink"),
        lib->bind(l.entry_is_encrypted, "archive_entry_is_encrypted"),
        lib->bind(l.entry_size_is_set, "archive_entry_size_is_set"),
        lib->bind(l.entry_size, "archive_entry_size"),
        lib->bind(l.entry_perm, "archive_entry_perm")}) {
    if (!st) return std::move(st).error();
  }
  return l;
}

// Loaded once (the statics' initialisation is serialised); a failure stays the answer.
const Result<Libarchive>& libarchive() {
  static const Result<Libarchive> loaded = load_libarchive();
  return loaded;
}

// The unique_ptr deleter carries the run-time read_free pointer because the function is not linked
// in; unique_ptr calls it only for a non-null handle.
struct ArchiveCloser {
  decltype(&::archive_read_free) read_free;
  void operator()(archive* a) const { read_free(a); }
};
using ArchivePtr = std::unique_ptr<archive, ArchiveCloser>;

// Joins the caller's prefix with libarchive's last error for this handle, or with "unknown error"
// when the library has no text.
Error archive_error(const Libarchive& la, archive* a, const char* kind) {
  const char* text = la.error_string(a);
  return Error{std::string(kind) + (text ? text : "unknown error")};
}

// Each call makes a fresh reader limited to the ZIP format that reads the file in 64 KiB blocks;
// on failure the unique_ptr frees the handle before the error returns.
Result<ArchivePtr> open_archive(const Libarchive& la, const fs::path& path) {
  ArchivePtr a(la.read_new(), ArchiveCloser{la.read_free});
  if (!a) return Error{"i/o error"};
  la.read_support_format_zip(a.get());
  if (la.read_open_filename(a.get(), path.c_str(), 64 * 1024) != ARCHIVE_OK) {
    return archive_error(la, a.get(), "invalid Zip archive: ");
  }
  return a;
}

// The next entry, checked; nullptr at the end.
Result<archive_entry*> next_entry(const Libarchive& la, archive* a) {
  archive_entry* entry = nullptr;
  const int r = la.read_next_header(a, &entry);
  // The end of the archive is a success with a null entry, which is how callers tell it apart from
  // an error.
  if (r == ARCHIVE_EOF) return static_cast<archive_entry*>(nullptr);
  // A warning still counts as a readable header; any other code ends the walk with libarchive's
  // text.
  if (r != ARCHIVE_OK && r != ARCHIVE_WARN) return archive_error(la, a, "invalid Zip archive: ");
  const char* raw_name = la.entry_pathname(entry);
  // A missing name becomes empty, which is_safe_entry_name refuses, so later code can read the
  // name without a null check.
  const std::string name = raw_name ? raw_name : "";
  if (!is_safe_entry_name(name)) {
    return Error{"invalid Zip archive: entry `" + name +
                 "` would be written outside the extraction folder"};
  }
  const auto type = la.entry_filetype(entry);
  // Only plain files and folders pass: a hard or symbolic link, or any other file type such as a
  // device or FIFO, refuses the whole archive.
  if (la.entry_hardlink(entry) != nullptr || la.entry_symlink(entry) != nullptr ||
      (type != AE_IFREG && type != AE_IFDIR)) {
    return Error{"unsupported Zip archive: entry `" + name + "` is a link or a special file"};
  }
  if (la.entry_is_encrypted(entry)) {
    return Error{"unsupported Zip archive: entry `" + name + "` is encrypted"};
  }
  return entry;
}

Error too_large(std::uint64_t max_total) {
  return Error{"unsupported Zip archive: the archive unpacks to more than " +
               std::to_string(max_total) + " bytes"};
}

// Every entry passes, and the sizes that the archive declares stay within the limit.
Status check_entries(const Libarchive& la, const fs::path& path, std::uint64_t max_total) {
  // libarchive reads entries forward only, so this pass uses its own handle and the extraction
  // opens the archive again.
  auto a = open_archive(la, path);
  if (!a) return std::move(a).error();
  std::uint64_t declared = 0;
  while (true) {
    auto entry = next_entry(la, a->get());
    if (!entry) return std::move(entry).error();
    if (*entry == nullptr) return {};
    // Folders and entries without a declared size add nothing here; their bytes are caught by the
    // count made during extraction.
    if (la.entry_filetype(*entry) != AE_IFREG || !la.entry_size_is_set(*entry)) continue;
    const la_int64_t size = la.entry_size(*entry);
    if (size < 0) continue;
    const auto n = static_cast<std::uint64_t>(size);
    // Testing n alone first keeps declared + n from wrapping. Example with a 2 GiB limit: 1.5 GiB
    // declared plus an entry of 0.6 GiB gives 2.1 GiB, so the archive is refused before any write.
    if (n > max_total || declared + n > max_total) return too_large(max_total);
    declared += n;
  }
}

}  // namespace

Status extract_zip_file(const fs::path& path, const fs::path& folder, std::uint64_t max_total) {
  const auto& loaded = libarchive();
  if (!loaded) return loaded.error();
  const Libarchive& la = *loaded;
  // The whole first pass finishes before the folder is touched, so a refused archive creates
  // nothing.
  if (auto st = check_entries(la, path, max_total); !st) return st;

  auto opened = open_archive(la, path);
  if (!opened) return std::move(opened).error();
  archive* a = opened->get();
  std::uint64_t total = 0;
  std::vector<char> buffer(64 * 1024);
  while (true) {
    auto next = next_entry(la, a);
    if (!next) return std::move(next).error();
    archive_entry* entry = *next;
    if (entry == nullptr) break;
    const std::string name = la.entry_pathname(entry);
    // The name's bytes are read as UTF-8 through u8string, and relative_path strips any root part
    // so the target is joined below folder.
    const fs::path target =
        folder / fs::path(std::u8string(name.begin(), name.end())).relative_path();
    // A folder entry is only created and then skipped; a file entry gets its parent folders made.
    auto is_file = make_entry_place(target, la.entry_filetype(entry) == AE_IFDIR);
    if (!is_file) return std::move(is_file).error();
    if (!*is_file) continue;
    // Exclusive: an entry never replaces what an earlier one wrote.
    std::FILE* f = std::fopen(target.c_str(), "wbx");
    // With "x" an existing target makes fopen fail, and errno supplies the system's text.
    if (f == nullptr) return Error{os_error_text(errno)};
    while (true) {
      const la_ssize_t n = la.read_data(a, buffer.data(), buffer.size());
      // A zero read marks the end of this entry's data.
      if (n == 0) break;
      if (n < 0) {
        std::fclose(f);
        return archive_error(la, a, "invalid Zip archive: ");
      }
      // Bytes are counted across all entries before they are written, so no write goes past the
      // limit even when the declared sizes lied.
      total += static_cast<std::uint64_t>(n);
      if (total > max_total) {
        std::fclose(f);
        return too_large(max_total);
      }
      if (std::fwrite(buffer.data(), 1, static_cast<std::size_t>(n), f) !=
          static_cast<std::size_t>(n)) {
        std::fclose(f);
        return Error{"i/o error"};
      }
    }
    if (std::fclose(f) != 0) return Error{"i/o error"};
    // Keep the entry's permission bits (an installer must stay executable), never set-id bits.
    const auto mode = la.entry_perm(entry);
    std::error_code ec;
    // mode & 0755 keeps the read and execute bits and the owner's write bit, and drops set-id,
    // sticky and group or other write; the owner always gets read and write. Example: 04777
    // becomes 0755.
    fs::permissions(
        target,
        static_cast<fs::perms>(mode & 0755) | fs::perms::owner_read | fs::perms::owner_write, ec);
  }
  return {};
}

}  // namespace veluna
