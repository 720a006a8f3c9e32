// The ZIP reader of update packages on Windows: archives made here entry by entry,
// good and hostile, extracted into fresh folders under wine.
#include <windows.h>
#include <zlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "check.h"
#include "updates/zip_extract.h"

using namespace veluna;
namespace fs = std::filesystem;

namespace {

// One entry of a test archive, read by make_zip. Fields left at their defaults give a deflated
// entry whose header sizes and CRC-32 are the true ones; `declared_size` replaces the uncompressed
// size written in both headers and `crc` replaces the computed checksum, so an entry can be made
// to lie. Rows elsewhere fill the fields in declaration order, so `{"x", data, 0, {}, {}, 3, mode
// << 16}` is a stored Unix entry with those attributes.
struct EntryPlan {
  std::string name;
  std::string data;
  std::uint16_t method = 8;  // 0 stored, 8 deflated
  std::optional<std::uint64_t> declared_size = {};
  std::optional<std::uint32_t> crc = {};
  std::uint8_t host = 0;  // 0 MS-DOS, 3 Unix
  std::uint32_t attributes = 0;
  std::uint16_t flags = 0;
};

// Writes the low 16 bits of `v` little-endian; higher bits are dropped, so 0x12345 gives the bytes
// 0x45, 0x23.
void put16(std::string& out, std::uint32_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>((v >> 8) & 0xFF);
}
void put32(std::string& out, std::uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}
void put64(std::string& out, std::uint64_t v) {
  put32(out, static_cast<std::uint32_t>(v));
  put32(out, static_cast<std::uint32_t>(v >> 32));
}

// Raw deflate: the negative window bits leave out the zlib header and trailer, which ZIP entries
// do not carry. The output is sized by deflateBound, so one Z_FINISH call has room for everything
// and `total_out` is the exact compressed length.
std::string deflate_raw(const std::string& in) {
  z_stream z{};
  deflateInit2(&z, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&z, in.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// An archive as a packer writes it; `zip64` puts every size and offset in ZIP64 fields.
std::string make_zip(const std::vector<EntryPlan>& plans, bool zip64 = false) {
  // `out` collects each local header and its data in order; `cd` collects the matching central
  // directory records, which are appended after the last entry.
  std::string out, cd;
  for (const EntryPlan& s : plans) {
    const std::string body = s.method == 8 ? deflate_raw(s.data) : s.data;
    const std::uint32_t crc = s.crc.value_or(
        crc32(0, reinterpret_cast<const Bytef*>(s.data.data()), static_cast<uInt>(s.data.size())));
    const std::uint64_t size = s.declared_size.value_or(s.data.size());
    // The entry's local header begins where the output ends now; this is the offset its central
    // record points to.
    const std::uint64_t offset = out.size();
    // In ZIP64 form the 32-bit size fields hold 0xFFFFFFFF, which sends a reader to the extra
    // field for the real value.
    const std::uint32_t small_size = zip64 ? 0xFFFFFFFF : static_cast<std::uint32_t>(size);
    const std::uint32_t small_body = zip64 ? 0xFFFFFFFF : static_cast<std::uint32_t>(body.size());
    std::string local_extra, central_extra;
    // Extra field with header ID 1: the local copy holds the uncompressed then the compressed size
    // (16 bytes); the central copy reuses the same ID, sets its length to 24 and adds the local
    // header offset.
    if (zip64) {
      put16(local_extra, 1);
      put16(local_extra, 16);
      put64(local_extra, size);
      put64(local_extra, body.size());
      central_extra = local_extra.substr(0, 2);
      put16(central_extra, 24);
      put64(central_extra, size);
      put64(central_extra, body.size());
      put64(central_extra, offset);
    }
    // Local file header; the method field sits 8 bytes in and the name begins 30 bytes in, offsets
    // the method patch in hostile_entries relies on.
    put32(out, 0x04034b50);
    put16(out, zip64 ? 45 : 20);
    put16(out, s.flags);
    put16(out, s.method);
    put32(out, 0);  // time, date
    put32(out, crc);
    put32(out, small_body);
    put32(out, small_size);
    put16(out, static_cast<std::uint32_t>(s.name.size()));
    put16(out, static_cast<std::uint32_t>(local_extra.size()));
    out += s.name + local_extra + body;

    // Central directory record; the method field sits 10 bytes in and the name 46 bytes in.
    put32(cd, 0x02014b50);
    // Version made by: the host system in the high byte, 63 in the low byte. The host decides how
    // a reader interprets `attributes`.
    put16(cd, (static_cast<std::uint32_t>(s.host) << 8) | 63);
    put16(cd, zip64 ? 45 : 20);
    put16(cd, s.flags);
    put16(cd, s.method);
    put32(cd, 0);
    put32(cd, crc);
    put32(cd, small_body);
    put32(cd, small_size);
    put16(cd, static_cast<std::uint32_t>(s.name.size()));
    put16(cd, static_cast<std::uint32_t>(central_extra.size()));
    put16(cd, 0);  // comment
    put16(cd, 0);  // disk
    put16(cd, 0);  // internal attributes
    put32(cd, s.attributes);
    // With ZIP64 the real offset is only in the central extra field.
    put32(cd, zip64 ? 0xFFFFFFFF : static_cast<std::uint32_t>(offset));
    cd += s.name + central_extra;
  }
  const std::uint64_t cd_offset = out.size();
  out += cd;
  if (zip64) {
    // The ZIP64 end record begins here; the locator written after it points back to this offset.
    const std::uint64_t end64 = out.size();
    put32(out, 0x06064b50);
    // Size of the rest of this record after this field: 2+2+4+4+8+8+8+8 = 44 bytes.
    put64(out, 44);
    put16(out, 45);
    put16(out, 45);
    put32(out, 0);
    put32(out, 0);
    put64(out, plans.size());
    put64(out, plans.size());
    put64(out, cd.size());
    put64(out, cd_offset);
    put32(out, 0x07064b50);
    put32(out, 0);
    put64(out, end64);
    put32(out, 1);
  }
  // End of central directory record. In ZIP64 form every count, size and offset holds its all-ones
  // value so the reader uses the ZIP64 record instead.
  put32(out, 0x06054b50);
  put16(out, 0);
  put16(out, 0);
  put16(out, zip64 ? 0xFFFF : static_cast<std::uint32_t>(plans.size()));
  put16(out, zip64 ? 0xFFFF : static_cast<std::uint32_t>(plans.size()));
  put32(out, zip64 ? 0xFFFFFFFF : static_cast<std::uint32_t>(cd.size()));
  put32(out, zip64 ? 0xFFFFFFFF : static_cast<std::uint32_t>(cd_offset));
  put16(out, 0);
  return out;
}

// Root folder of this run and a counter naming each case's subfolder 1, 2, 3 and so on, so no two
// cases share files.
fs::path g_root;
int g_case = 0;

// A fresh folder and the archive written beside it.
struct Case {
  fs::path archive;
  fs::path folder;
  // Creates the empty `out` folder before extraction, so folder_empty can tell whether a refused
  // archive wrote anything. The output stream is a temporary that is closed at the end of its
  // statement, before any extraction reads the file.
  explicit Case(const std::string& bytes) {
    const fs::path dir = g_root / std::to_wstring(++g_case);
    fs::create_directories(dir / L"out");
    archive = dir / L"package.zip";
    folder = dir / L"out";
    std::ofstream(archive, std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  bool folder_empty() const { return fs::is_empty(folder); }
};

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Deterministic letters: i = 0 gives 'a', i = 1 gives 'h', i = 13 gives (91 + 1) % 26 = 14, an
// 'o'.
std::string pattern(std::size_t n) {
  std::string s;
  s.reserve(n);
  for (std::size_t i = 0; i < n; ++i) s += static_cast<char>('a' + (i * 7 + i / 13) % 26);
  return s;
}

// rfind from position 0 can only match at the start, so this is a prefix test.
bool starts_with(const std::string& s, const std::string& prefix) {
  return s.rfind(prefix, 0) == 0;
}

void good_archives() {
  const std::string big = pattern(300 * 1024);
  const std::string korean = "\xED\x95\x9C\xEA\xB8\x80.txt";  // 한글.txt
  // The same entries in both forms: a large deflated file, a stored file in a subfolder, a
  // directory entry (trailing slash), a UTF-8 name with no data, and a Unix entry with a
  // regular-file mode in the high 16 bits of the attributes.
  for (bool zip64 : {false, true}) {
    Case c(make_zip({{"setup.exe", big},
                     {"docs/readme.txt", "read me", 0},
                     {"empty/", "", 0},
                     {korean, "", 8},
                     {"unix.sh", "#!/bin/sh\n", 8, {}, {}, 3, 0100755u << 16}},
                    zip64));
    const Status s = extract_zip_file(c.archive, c.folder);
    CHECK(s.ok());
    if (!s) std::fprintf(stderr, "good (zip64 %d): %s\n", zip64, s.error().text.c_str());
    CHECK(read_file(c.folder / L"setup.exe") == big);
    CHECK_EQ(read_file(c.folder / L"docs" / L"readme.txt"), std::string("read me"));
    CHECK(fs::is_directory(c.folder / L"empty"));
    CHECK(fs::exists(c.folder / L"한글.txt"));
    CHECK_EQ(read_file(c.folder / L"unix.sh"), std::string("#!/bin/sh\n"));
  }
}

// Each is refused before anything is written, even the good entry in front of it.
void hostile_entries() {
  struct Row {
    EntryPlan bad;
    const char* error_start;
  };
  // Prefix shared by all path-escape rows; only the start of the message is compared, so the rest
  // of the text may vary.
  const char* outside = "invalid Zip archive: entry `";
  const std::vector<Row> rows = {
      {{"../evil.txt", "x"}, outside},
      {{"a/../../evil.txt", "x"}, outside},
      {{"a\\..\\..\\evil.txt", "x"}, outside},
      {{"/abs.txt", "x"}, outside},
      {{"\\abs.txt", "x"}, outside},
      {{"C:/evil.txt", "x"}, outside},
      {{"C:evil.txt", "x"}, outside},
      {{"", "x"}, outside},
      {{"a/stream.txt:hidden", "x"},
       "unsupported Zip archive: entry `a/stream.txt:hidden` has a character"},
      {{".. /evil.txt", "x"}, "unsupported Zip archive: entry `.. /evil.txt` has a part that ends"},
      {{"sub/CON.txt", "x"}, "unsupported Zip archive: entry `sub/CON.txt` has a device name"},
      {{std::string("nul\0.txt", 8), "x"}, "invalid Zip archive: an entry name holds a NUL byte"},
      {{"bad\xFF.txt", "x"}, "invalid Zip archive: an entry name is not UTF-8"},
      {{"link", "target", 0, {}, {}, 3, 0120777u << 16},
       "unsupported Zip archive: entry `link` is a link"},
      {{"fifo", "", 0, {}, {}, 3, 0010644u << 16},
       "unsupported Zip archive: entry `fifo` is a link"},
      {{"junction", "", 0, {}, {}, 0, 0x410},
       "unsupported Zip archive: entry `junction` is a link"},
      {{"secret.txt", "x", 8, {}, {}, 0, 0, 1},
       "unsupported Zip archive: entry `secret.txt` is encrypted"},
      {{"bz.txt", "x", 12}, "unsupported Zip archive: entry `bz.txt` uses compression method 12"},
  };
  // Each bad entry follows a good `first.txt`, and the folder must still be empty afterwards, so
  // the reader has to check every entry before writing any.
  for (const Row& row : rows) {
    EntryPlan bad = row.bad;
    // The builder can only compress with deflate or store, so the method 12 row is first built as
    // a stored one-byte entry and then patched.
    if (bad.method == 12) bad.method = 0, bad.data = "x";
    std::string bytes = make_zip({{"first.txt", "fine"}, bad});
    if (row.bad.method == 12) {
      // Patch the method in both headers: the builder only writes stored or deflated data.
      for (std::size_t at = bytes.find("bz.txt"); at != std::string::npos;
           at = bytes.find("bz.txt", at + 1)) {
        // Each occurrence of the name is either in a local header or in a central record; the
        // central record's signature sits 46 bytes before the name. Only the low byte of the
        // method is written; the high byte is already zero.
        const bool central = bytes.compare(at - 46, 4, "PK\x01\x02") == 0;
        const std::size_t method_at = at - (central ? 46 : 30) + (central ? 10 : 8);
        bytes[method_at] = 12;
      }
    }
    Case c(bytes);
    const Status s = extract_zip_file(c.archive, c.folder);
    CHECK(!s.ok());
    // A mismatched message is reported through fail, apart from the CHECK, so the actual text
    // appears in the output.
    if (!s) {
      if (!starts_with(s.error().text, row.error_start)) {
        wintest::fail(__FILE__, __LINE__, "entry " + row.bad.name + " gave: " + s.error().text);
      }
    }
    if (!c.folder_empty())
      wintest::fail(__FILE__, __LINE__, "entry " + row.bad.name + " left files behind");
  }
}

void sizes_and_checksums() {
  const std::string cap_error =
      "unsupported Zip archive: the archive unpacks to more than 1000 bytes";
  {  // One entry declared over the limit: nothing is written.
    // The third argument of extract_zip_file is the cap on unpacked bytes; 5000 declared bytes are
    // over 1000.
    Case c(make_zip({{"first.txt", "fine"}, {"big.bin", pattern(5000)}}));
    const Status s = extract_zip_file(c.archive, c.folder, 1000);
    CHECK(!s.ok() && s.error().text == cap_error);
    CHECK(c.folder_empty());
  }
  {  // Entries each under the limit, their declared total over it.
    // 600 + 600 = 1200 declared bytes, over the cap of 1000, though each entry alone is under it.
    Case c(make_zip({{"a.bin", pattern(600)}, {"b.bin", pattern(600)}}));
    const Status s = extract_zip_file(c.archive, c.folder, 1000);
    CHECK(!s.ok() && s.error().text == cap_error);
    CHECK(c.folder_empty());
  }
  {  // A declared size smaller than the contents: stopped at the declared size.
    // Declares 10 bytes for 50000 bytes of deflated data; the header cannot show the lie, so it is
    // found while inflating and the partly written file must be gone afterwards.
    Case c(make_zip({{"liar.bin", pattern(50000), 8, 10}}));
    const Status s = extract_zip_file(c.archive, c.folder, 1000);
    CHECK(!s.ok() && s.error().text ==
                         "invalid Zip archive: entry `liar.bin` is larger than its declared size");
    CHECK(!fs::exists(c.folder / L"liar.bin"));
  }
  {  // The same lie in a stored entry is caught before reading.
    // Stored, the compressed size (5000) and the declared size (10) in the header already
    // disagree.
    Case c(make_zip({{"liar.bin", pattern(5000), 0, 10}}));
    const Status s = extract_zip_file(c.archive, c.folder, 1000);
    CHECK(!s.ok() && starts_with(s.error().text, "invalid Zip archive: stored entry `liar.bin`"));
    CHECK(c.folder_empty());
  }
  {  // A declared size larger than the contents.
    Case c(make_zip({{"short.bin", pattern(100), 8, 200}}));
    const Status s = extract_zip_file(c.archive, c.folder);
    CHECK(!s.ok() &&
          s.error().text ==
              "invalid Zip archive: entry `short.bin` is smaller than its declared size");
  }
  {  // A wrong CRC-32: refused, and the file does not stay.
    Case c(make_zip({{"first.txt", "fine"}, {"bad.bin", pattern(4000), 8, {}, 0x12345678u}}));
    const Status s = extract_zip_file(c.archive, c.folder);
    CHECK(!s.ok() &&
          s.error().text == "invalid Zip archive: entry `bad.bin` fails its CRC-32 check");
    CHECK(!fs::exists(c.folder / L"bad.bin"));
  }
  {  // Damaged: cut in the middle of the central directory.
    const std::string whole = make_zip({{"a.txt", "aaaa"}, {"b.txt", "bbbb"}});
    // Cutting 30 bytes removes the 22-byte end record and the last 8 bytes of the central
    // directory.
    Case c(whole.substr(0, whole.size() - 30));
    const Status s = extract_zip_file(c.archive, c.folder);
    CHECK(!s.ok() && starts_with(s.error().text, "invalid Zip archive: "));
  }
  {  // Two entries of one name: the second never replaces the first.
    // Extraction of the second copy fails with an operating system error, and the first copy keeps
    // its contents.
    Case c(make_zip({{"setup.exe", "first"}, {"setup.exe", "second"}}));
    const Status s = extract_zip_file(c.archive, c.folder);
    CHECK(!s.ok() && s.error().text.find("(os error ") != std::string::npos);
    CHECK_EQ(read_file(c.folder / L"setup.exe"), std::string("first"));
  }
  {  // Not an archive at all.
    Case c(std::string("MZ not a zip at all"));
    const Status s = extract_zip_file(c.archive, c.folder);
    CHECK(!s.ok() &&
          s.error().text == "invalid Zip archive: the end of the central directory was not found");
  }
}

}  // namespace

// GetTempPathW returns a path ending in a separator; the process ID in the folder name keeps
// concurrent runs apart. Cleanup passes an error_code so a failed removal does not throw, and the
// result of wintest::finish becomes the exit code.
int wmain() {
  wchar_t temp[MAX_PATH + 2];
  GetTempPathW(MAX_PATH + 2, temp);
  g_root = fs::path(temp) / (L"veluna-zip-test-" + std::to_wstring(GetCurrentProcessId()));
  fs::create_directories(g_root);
  good_archives();
  hostile_entries();
  sizes_and_checksums();
  std::error_code ec;
  fs::remove_all(g_root, ec);
  return wintest::finish("zip");
}
