// A ZIP reader on zlib for the Windows program. It is written here by hand because
// no libarchive (nor any other ZIP library) is built for mingw-w64 on our build
// machines, while zlib is. It reads what update packages use: the central
// directory (with ZIP64 sizes and offsets), entries stored or deflated, no
// encryption, no split archives.
//
// Everything is decided from the central directory before the first byte is
// written: unsafe names, links, unknown methods and declared sizes over the limit
// end the extraction with nothing created. Declared sizes can lie, so the bytes are
// also counted while they are written, and each entry's CRC-32 is checked.
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "base/utf8.h"
#include "platform/os_error.h"
#include "updates/zip_extract.h"

namespace veluna {
namespace {

namespace fs = std::filesystem;

// Record markers, compared with the first four little-endian bytes at an offset; a mismatch means
// the offset does not point at the expected record.
constexpr std::uint32_t kLocalHeaderSig = 0x04034b50;
constexpr std::uint32_t kCentralHeaderSig = 0x02014b50;
constexpr std::uint32_t kEndSig = 0x06054b50;
constexpr std::uint32_t kEnd64Sig = 0x06064b50;
constexpr std::uint32_t kEnd64LocatorSig = 0x07064b50;
// The fixed part of each record, before any variable-length name, extra field or comment.
constexpr std::size_t kLocalHeaderSize = 30;
constexpr std::size_t kCentralHeaderSize = 46;
constexpr std::size_t kEndSize = 22;
constexpr std::size_t kEnd64LocatorSize = 20;
constexpr std::size_t kEnd64Size = 56;
// The largest comment a 16-bit length allows, so the end record lies within the file's last
// kEndSize + kMaxCommentSize bytes.
constexpr std::size_t kMaxCommentSize = 0xFFFF;
// Size of every read and inflate buffer, and the cap on one _write call.
constexpr std::size_t kChunk = 64 * 1024;

// The same prefixes as the libarchive extractor, so both report refusals with the same wording.
Error invalid(const std::string& why) { return Error{"invalid Zip archive: " + why}; }
Error unsupported(const std::string& why) { return Error{"unsupported Zip archive: " + why}; }
Error os_error(int code) { return Error{os_error_text(code)}; }

// ZIP fields are little-endian whatever the host order: the bytes 0x34 0x12 read as 0x1234.
std::uint16_t u16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t u32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint64_t u64(const unsigned char* p) {
  return static_cast<std::uint64_t>(u32(p)) | (static_cast<std::uint64_t>(u32(p + 4)) << 32);
}

// The archive, read at offsets.
class ArchiveFile {
 public:
  ~ArchiveFile() {
    if (f_ != nullptr) std::fclose(f_);
  }
  // Opens with a wide path so any Unicode name works, and learns the size by seeking to the end;
  // the position this leaves behind does not matter because every read seeks first.
  Status open(const fs::path& path) {
    f_ = _wfopen(path.c_str(), L"rb");
    if (f_ == nullptr) return os_error(errno);
    if (_fseeki64(f_, 0, SEEK_END) != 0) return os_error(errno);
    const long long end = _ftelli64(f_);
    if (end < 0) return os_error(errno);
    size_ = static_cast<std::uint64_t>(end);
    return {};
  }
  std::uint64_t size() const { return size_; }
  // Reads exactly `n` bytes at `offset`; false past the end or on a read error.
  bool read(std::uint64_t offset, void* out, std::size_t n) {
    // offset is tested first so size_ - offset cannot wrap. Example: size 100, offset 90 and n 20
    // ask for 20 of the 10 bytes left, so the read fails.
    if (offset > size_ || n > size_ - offset) return false;
    if (_fseeki64(f_, static_cast<long long>(offset), SEEK_SET) != 0) return false;
    return std::fread(out, 1, n, f_) == n;
  }

 private:
  std::FILE* f_ = nullptr;
  std::uint64_t size_ = 0;
};

// A file of the extraction, created exclusively: an existing file (or a second
// entry of the same name) is never overwritten.
class OutputFile {
 public:
  // A close error here is dropped; the success path calls close itself so that it sees the error.
  ~OutputFile() { (void)close(); }
  Status create(const fs::path& path) {
    // _O_EXCL fails on an existing name, and _O_BINARY stops newline translation so the bytes land
    // exactly as extracted.
    fd_ = _wopen(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
    if (fd_ == -1) return os_error(errno);
    return {};
  }
  Status write(const unsigned char* data, std::size_t n) {
    while (n > 0) {
      // _write takes an unsigned count, so each call gets at most kChunk bytes, and a short write
      // goes on with the rest.
      const unsigned part = static_cast<unsigned>(std::min<std::size_t>(n, kChunk));
      const int written = _write(fd_, data, part);
      // A zero return, which may leave errno unset, is reported as EIO.
      if (written <= 0) return os_error(written < 0 ? errno : EIO);
      data += written;
      n -= static_cast<std::size_t>(written);
    }
    return {};
  }
  Status close() {
    if (fd_ == -1) return {};
    const int r = _close(fd_);
    // The descriptor is forgotten before the result is checked, so the destructor never closes it
    // a second time.
    fd_ = -1;
    if (r != 0) return os_error(errno);
    return {};
  }

 private:
  int fd_ = -1;
};

// One central directory record with its ZIP64 values already applied; name holds the raw stored
// bytes.
struct Entry {
  std::string name;
  bool directory = false;
  std::uint16_t flags = 0;
  std::uint16_t method = 0;
  std::uint32_t crc = 0;
  std::uint64_t compressed = 0;
  std::uint64_t size = 0;
  std::uint64_t local_offset = 0;
};

// Where the central directory lies, as declared by the end record or, when one is used, by the
// ZIP64 record.
struct Directory {
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
  std::uint64_t count = 0;
  std::uint64_t end = 0;  // where the directory must end: the first end record
};

// Only the text before the first dot counts, with trailing blanks removed and case folded.
// Example: "COM1 .log" gives "com1", a device; "com0" and "console" are not devices.
bool is_reserved_device_name(std::string_view part) {
  // "con", "nul.txt", "COM1.log": the device, whatever the extension.
  std::string base(part.substr(0, part.find('.')));
  while (!base.empty() && base.back() == ' ') base.pop_back();
  for (char& c : base) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  static constexpr std::array<std::string_view, 4> kPlain = {"con", "prn", "aux", "nul"};
  if (std::find(kPlain.begin(), kPlain.end(), base) != kPlain.end()) return true;
  return base.size() == 4 && (base.rfind("com", 0) == 0 || base.rfind("lpt", 0) == 0) &&
         base[3] >= '1' && base[3] <= '9';
}

// Names that Windows would read differently from what the archive says: a colon
// opens an alternate stream, trailing dots and blanks are dropped (so ".. " would
// become ".."), device names reach the device instead of a file.
std::optional<std::string> windows_name_problem(std::string_view name) {
  std::size_t start = 0;
  // Parts are split on both kinds of slash; after a trailing separator the loop visits one empty
  // part, which is skipped like ".".
  while (start <= name.size()) {
    const auto end = name.find_first_of("/\\", start);
    const auto part =
        name.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (!part.empty() && part != ".") {
      for (unsigned char c : part) {
        // Any byte below 0x20, or any of the seven listed characters, refuses the name.
        if (c < 0x20 || std::strchr("<>:\"|?*", c) != nullptr)
          return "a character that Windows does not allow";
      }
      if (part.back() == '.' || part.back() == ' ') return "a part that ends with a dot or a blank";
      if (is_reserved_device_name(part)) return "a device name";
    }
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return std::nullopt;
}

Result<Directory> find_directory(ArchiveFile& file) {
  const std::uint64_t size = file.size();
  if (size < kEndSize) return invalid("the end of the central directory was not found");
  // At most the end record plus the longest possible comment is read, or the whole file when it is
  // shorter.
  const std::size_t tail_size =
      static_cast<std::size_t>(std::min<std::uint64_t>(size, kEndSize + kMaxCommentSize));
  std::vector<unsigned char> tail(tail_size);
  const std::uint64_t tail_start = size - tail_size;
  if (!file.read(tail_start, tail.data(), tail.size())) return Error{"i/o error"};
  // The last end record whose comment reaches exactly to the end of the file.
  std::optional<std::size_t> at;
  // Scans backwards from the last place a whole end record fits. Example: a 1000-byte file with no
  // comment has its record at i = 978, and 978 + 22 + 0 equals 1000; a marker inside comment data
  // fails this length test.
  for (std::size_t i = tail_size - kEndSize + 1; i-- > 0;) {
    if (u32(&tail[i]) == kEndSig && i + kEndSize + u16(&tail[i + 20]) == tail_size) {
      at = i;
      break;
    }
  }
  if (!at) return invalid("the end of the central directory was not found");
  const unsigned char* e = &tail[*at];
  Directory d;
  d.end = tail_start + *at;
  const std::uint16_t disk = u16(e + 4), cd_disk = u16(e + 6);
  const std::uint16_t on_disk = u16(e + 8), total = u16(e + 10);
  d.count = total;
  d.size = u32(e + 12);
  d.offset = u32(e + 16);
  // Any field at its all-ones maximum means the real values live in the ZIP64 record.
  const bool zip64 = disk == 0xFFFF || cd_disk == 0xFFFF || on_disk == 0xFFFF || total == 0xFFFF ||
                     d.size == 0xFFFFFFFF || d.offset == 0xFFFFFFFF;
  if (zip64) {
    unsigned char loc[kEnd64LocatorSize];
    // The locator must sit directly before the end record.
    if (d.end < kEnd64LocatorSize || !file.read(d.end - kEnd64LocatorSize, loc, sizeof loc) ||
        u32(loc) != kEnd64LocatorSig) {
      return invalid("the ZIP64 end of the central directory was not found");
    }
    // The locator's disk number must be 0 and its disk count at most 1.
    if (u32(loc + 4) != 0 || u32(loc + 16) > 1)
      return unsupported("split archives are not supported");
    const std::uint64_t end64 = u64(loc + 8);
    unsigned char r[kEnd64Size];
    // The ZIP64 record may not start past the locator, and its marker must match.
    if (end64 > d.end - kEnd64LocatorSize || !file.read(end64, r, sizeof r) ||
        u32(r) != kEnd64Sig) {
      return invalid("the ZIP64 end of the central directory was not found");
    }
    if (u32(r + 16) != 0 || u32(r + 20) != 0 || u64(r + 24) != u64(r + 32)) {
      return unsupported("split archives are not supported");
    }
    d.count = u64(r + 32);
    d.size = u64(r + 40);
    d.offset = u64(r + 48);
    // From here the directory must end where the ZIP64 record starts, not where the classic record
    // does.
    d.end = end64;
  } else if (disk != 0 || cd_disk != 0 || on_disk != total) {
    return unsupported("split archives are not supported");
  }
  // The directory must fill the space up to its end record exactly; a gap or an overlap is
  // refused.
  if (d.offset > d.end || d.size != d.end - d.offset) {
    return invalid("the central directory does not end where its end record begins");
  }
  // Each record takes at least 46 bytes, which bounds count before it sizes any vector. Example: a
  // 460-byte directory holds at most 10 entries.
  if (d.count > d.size / kCentralHeaderSize)
    return invalid("the central directory is shorter than its entries");
  return d;
}

// The ZIP64 extra field replaces those of the 32-bit fields that are all ones, in
// this order: size, compressed size, local header offset.
Status apply_zip64_extra(Entry& entry, const unsigned char* extra, std::size_t length,
                         bool size_max, bool compressed_max, bool offset_max) {
  // Walks the extra fields as id and length pairs; a field whose length runs past the end stops
  // the walk.
  std::size_t pos = 0;
  while (pos + 4 <= length) {
    const std::uint16_t id = u16(extra + pos), n = u16(extra + pos + 2);
    if (pos + 4 + n > length) break;
    if (id == 0x0001) {
      const unsigned char* p = extra + pos + 4;
      std::size_t left = n;
      // Values are taken in the fixed order below, only for the fields at their maximum. Example:
      // with only the offset at all ones, the first 8 bytes are the offset.
      auto take = [&](std::uint64_t& field) {
        if (left < 8) return false;
        field = u64(p);
        p += 8;
        left -= 8;
        return true;
      };
      if ((size_max && !take(entry.size)) || (compressed_max && !take(entry.compressed)) ||
          (offset_max && !take(entry.local_offset))) {
        return invalid("entry `" + entry.name + "` has a short ZIP64 field");
      }
      return {};
    }
    pos += 4 + n;
  }
  // A field at its maximum with no ZIP64 field to replace it is refused.
  if (size_max || compressed_max || offset_max)
    return invalid("entry `" + entry.name + "` lacks its ZIP64 field");
  return {};
}

Result<std::vector<Entry>> read_entries(ArchiveFile& file, const Directory& d,
                                        std::uint64_t max_total) {
  // d.size ends at the end record found inside the file, so the whole directory is read in one go.
  std::vector<unsigned char> cd(static_cast<std::size_t>(d.size));
  if (!cd.empty() && !file.read(d.offset, cd.data(), cd.size())) return Error{"i/o error"};
  std::vector<Entry> entries;
  entries.reserve(static_cast<std::size_t>(d.count));
  std::size_t pos = 0;
  std::uint64_t declared_total = 0;
  for (std::uint64_t i = 0; i < d.count; ++i) {
    // pos never passes cd.size(), so these subtractions cannot wrap; each record and its three
    // variable parts must fit in what remains.
    if (cd.size() - pos < kCentralHeaderSize || u32(&cd[pos]) != kCentralHeaderSig) {
      return invalid("damaged central directory");
    }
    const unsigned char* h = &cd[pos];
    const std::size_t name_len = u16(h + 28), extra_len = u16(h + 30), comment_len = u16(h + 32);
    if (cd.size() - pos - kCentralHeaderSize < name_len + extra_len + comment_len) {
      return invalid("damaged central directory");
    }
    Entry e;
    e.name.assign(reinterpret_cast<const char*>(h + kCentralHeaderSize), name_len);
    e.flags = u16(h + 8);
    e.method = u16(h + 10);
    e.crc = u32(h + 16);
    e.compressed = u32(h + 20);
    e.size = u32(h + 24);
    e.local_offset = u32(h + 42);
    // The high byte of the version-made-by field names the system that wrote the attributes, and
    // their meaning depends on it.
    const std::uint8_t host = static_cast<std::uint8_t>(u16(h + 4) >> 8);
    const std::uint32_t attributes = u32(h + 38);
    if (auto s =
            apply_zip64_extra(e, h + kCentralHeaderSize + name_len, extra_len, e.size == 0xFFFFFFFF,
                              e.compressed == 0xFFFFFFFF, e.local_offset == 0xFFFFFFFF);
        !s) {
      return std::move(s).error();
    }
    pos += kCentralHeaderSize + name_len + extra_len + comment_len;

    // The same refusals as the extractor of the other systems, and Windows' own.
    if (!is_valid_utf8(e.name)) return invalid("an entry name is not UTF-8 text");
    if (e.name.find('\0') != std::string::npos) return invalid("an entry name holds a NUL byte");
    if (!is_safe_entry_name(e.name)) {
      return invalid("entry `" + e.name + "` would be written outside the extraction folder");
    }
    if (auto problem = windows_name_problem(e.name)) {
      return unsupported("entry `" + e.name + "` has " + *problem + " in its name");
    }
    // For Unix-made entries the upper half of the attributes holds the file mode; only a regular
    // file, a folder or no type at all may pass.
    const std::uint32_t unix_type = (attributes >> 16) & 0170000;
    const bool unix_host = host == 3 || host == 19;  // Unix, OS X
    if ((unix_host && unix_type != 0 && unix_type != 0100000 && unix_type != 0040000) ||
        (attributes & 0x400) != 0) {  // a Windows reparse point
      return unsupported("entry `" + e.name + "` is a link or a special file");
    }
    // Either of the two flag bits tested here marks the entry as encrypted.
    if ((e.flags & 0x0041) != 0) return unsupported("entry `" + e.name + "` is encrypted");
    // name is not empty here because is_safe_entry_name refuses empty names. A trailing slash, a
    // Unix folder mode, or the folder attribute when host is 0 each mark a folder.
    e.directory = e.name.back() == '/' || e.name.back() == '\\' ||
                  (unix_host && unix_type == 0040000) || (host == 0 && (attributes & 0x10) != 0);
    if (e.directory) {
      // A folder has no data, so it adds nothing to the total and skips the local header check.
      if (e.size != 0) return invalid("directory entry `" + e.name + "` has contents");
      entries.push_back(std::move(e));
      continue;
    }
    // Only stored (0) and deflated (8) data are read, matching the two branches of extract_entry.
    if (e.method != 0 && e.method != 8) {
      return unsupported("entry `" + e.name + "` uses compression method " +
                         std::to_string(e.method));
    }
    if (e.method == 0 && e.compressed != e.size)
      return invalid("stored entry `" + e.name + "` has two sizes");
    // declared_total never exceeds max_total, so the subtraction cannot wrap. Example: with limit
    // 100 and 70 declared, an entry of 40 exceeds the 30 left.
    if (e.size > max_total - declared_total) {
      return unsupported("the archive unpacks to more than " + std::to_string(max_total) +
                         " bytes");
    }
    declared_total += e.size;
    // The local header must start before the directory, with room for its fixed 30 bytes.
    if (e.local_offset > d.offset || d.offset - e.local_offset < kLocalHeaderSize) {
      return invalid("entry `" + e.name + "` lies outside the archive");
    }
    entries.push_back(std::move(e));
  }
  // Trailing bytes after the counted records mean that count and size disagree.
  if (pos != cd.size()) return invalid("damaged central directory");
  return entries;
}

// Where the entry's data begins, after its local header, which must name it too.
Result<std::uint64_t> data_offset(ArchiveFile& file, const Entry& e, const Directory& d) {
  unsigned char h[kLocalHeaderSize];
  if (!file.read(e.local_offset, h, sizeof h) || u32(h) != kLocalHeaderSig) {
    return invalid("entry `" + e.name + "` has no local header");
  }
  // The local extra field may differ in length from the central one, so the data start comes from
  // the local header's own lengths.
  const std::size_t name_len = u16(h + 26), extra_len = u16(h + 28);
  std::string local_name(name_len, '\0');
  if (!file.read(e.local_offset + kLocalHeaderSize, local_name.data(), name_len) ||
      local_name != e.name) {
    return invalid("entry `" + e.name + "` has a different name in its local header");
  }
  const std::uint64_t start = e.local_offset + kLocalHeaderSize + name_len + extra_len;
  // All the compressed bytes must lie before the central directory.
  if (start > d.offset || d.offset - start < e.compressed)
    return invalid("entry `" + e.name + "` lies outside the archive");
  return start;
}

// Shared by every entry of one extraction, so the limit applies to the whole archive.
struct Counter {
  std::uint64_t max_total;
  std::uint64_t total = 0;
};

Status extract_entry(ArchiveFile& file, const Entry& e, std::uint64_t start, OutputFile& out,
                     Counter& counter) {
  std::vector<unsigned char> in(kChunk), buffer(kChunk);
  std::uint64_t written = 0;
  // zlib's starting value for a running CRC-32.
  uLong crc = crc32(0, nullptr, 0);
  // Every output block passes here: it must fit the entry's declared size and the archive's limit
  // before it is counted, checksummed and written.
  const auto emit = [&](const unsigned char* data, std::size_t n) -> Status {
    if (n > e.size - written)
      return invalid("entry `" + e.name + "` is larger than its declared size");
    if (n > counter.max_total - counter.total) {
      return unsupported("the archive unpacks to more than " + std::to_string(counter.max_total) +
                         " bytes");
    }
    written += n;
    counter.total += n;
    crc = crc32(crc, data, static_cast<uInt>(n));
    return out.write(data, n);
  };

  std::uint64_t left = e.compressed;
  if (e.method == 0) {
    while (left > 0) {
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, kChunk));
      // The read offset grows as left shrinks: start plus what has already been read.
      if (!file.read(start + (e.compressed - left), in.data(), n)) return Error{"i/o error"};
      if (auto s = emit(in.data(), n); !s) return s;
      left -= n;
    }
  } else {
    z_stream z{};
    // Negative window bits select raw deflate without a zlib header, which is how ZIP stores
    // deflated data.
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return Error{"i/o error"};
    // Runs inflateEnd on every return from here on, early or not.
    struct End {
      z_stream* z;
      ~End() { inflateEnd(z); }
    } end{&z};
    bool done = false;
    while (!done) {
      if (z.avail_in == 0) {
        // Input ran out before the stream ended, so the compressed size is too small.
        if (left == 0)
          return invalid("entry `" + e.name + "` ends before its compressed data does");
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, kChunk));
        if (!file.read(start + (e.compressed - left), in.data(), n)) return Error{"i/o error"};
        left -= n;
        z.next_in = in.data();
        z.avail_in = static_cast<uInt>(n);
      }
      z.next_out = buffer.data();
      z.avail_out = static_cast<uInt>(buffer.size());
      const int r = inflate(&z, Z_NO_FLUSH);
      if (r == Z_STREAM_END) {
        done = true;
      } else if (r != Z_OK && r != Z_BUF_ERROR) {
        return invalid("entry `" + e.name + "` has damaged compressed data");
      }
      const std::size_t produced = buffer.size() - z.avail_out;
      if (produced > 0) {
        if (auto s = emit(buffer.data(), produced); !s) return s;
      } else if (r == Z_BUF_ERROR && z.avail_in != 0) {
        return invalid("entry `" + e.name + "` has damaged compressed data");
      }
    }
  }
  // Fewer bytes than declared, or a wrong checksum, refuse the entry after its bytes were written.
  if (written != e.size) return invalid("entry `" + e.name + "` is smaller than its declared size");
  if (static_cast<std::uint32_t>(crc) != e.crc)
    return invalid("entry `" + e.name + "` fails its CRC-32 check");
  return {};
}

fs::path target_of(const fs::path& folder, const std::string& name) {
  // Maps a name as the libarchive extractor does: its bytes are read as UTF-8 and any root part is
  // dropped.
  return folder / fs::path(std::u8string(name.begin(), name.end())).relative_path();
}

}  // namespace

Status extract_zip_file(const fs::path& archive, const fs::path& folder, std::uint64_t max_total) {
  ArchiveFile file;
  if (auto s = file.open(archive); !s) return s;
  auto directory = find_directory(file);
  if (!directory) return std::move(directory).error();
  auto entries = read_entries(file, *directory, max_total);
  if (!entries) return std::move(entries).error();

  // Every local header is checked before anything is created, too.
  std::vector<std::uint64_t> starts(entries->size());
  for (std::size_t i = 0; i < entries->size(); ++i) {
    // Folders have no data, so their starts stay 0 and are never read.
    if ((*entries)[i].directory) continue;
    auto start = data_offset(file, (*entries)[i], *directory);
    if (!start) return std::move(start).error();
    starts[i] = *start;
  }

  Counter counter{max_total};
  for (std::size_t i = 0; i < entries->size(); ++i) {
    const Entry& e = (*entries)[i];
    const fs::path target = target_of(folder, e.name);
    auto is_file = make_entry_place(target, e.directory);
    if (!is_file) return std::move(is_file).error();
    // A folder entry is finished once make_entry_place has made it.
    if (!*is_file) continue;
    OutputFile out;
    if (auto s = out.create(target); !s) return s;
    Status s = extract_entry(file, e, starts[i], out, counter);
    // The file is closed only after a good extraction, so a close error also counts as a failure.
    if (s) s = out.close();
    if (!s) {
      // Nothing half-written stays behind.
      (void)out.close();
      std::error_code ec;
      fs::remove(target, ec);
      return s;
    }
  }
  return {};
}

}  // namespace veluna
