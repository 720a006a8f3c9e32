/*
 * Tests minisign checking of update packages: verify_minisign on a whole buffer, MinisignVerifier
 * fed in pieces, check_signed_version against the announced version, and the tests' own signer.
 * Keys and signatures are passed as Base64 of the whole minisign text file. On success,
 * verification yields the trusted comment, which check_signed_version then reads. Fixtures made by
 * the minisign tool are altered byte by byte to reach each error, and each expected text is
 * matched exactly.
 */
#include <gtest/gtest.h>

#include <random>

#include "base/base64.h"
#include "test_support.h"
#include "updates/minisign_verify.h"

namespace veluna {
namespace {

using namespace veluna::testing;

// The public key with one byte of its Ed25519 half changed, key identifier kept.
std::string patched_pubkey_b64() {
  std::string text = read_file(keys() / "test.pub");
  const auto nl = text.find('\n');
  // The second line holds the key as 56 Base64 characters, which is 42 bytes; byte 20 lies past
  // the algorithm and key-identifier bytes, inside the Ed25519 key.
  auto bin = base64_decode_strict(text.substr(nl + 1, 56));
  EXPECT_TRUE(bin.ok());
  std::string key = *bin;
  key[20] = static_cast<char>(key[20] ^ 0x01);
  // The key line is re-encoded, and the whole file, with its first line kept, is Base64-encoded
  // again as the verifier takes it.
  return base64_encode(text.substr(0, nl + 1) + base64_encode(key) + "\n");
}

// The signature file with its signed comment changed.
std::string tampered_comment_b64() {
  std::string sig = fixture("good.minisig");
  const auto at = sig.find("version:0.4.2");
  // Both texts are 13 characters, so only the signed comment changes and the file layout stays the
  // same.
  sig.replace(at, 13, "version:0.4.9");
  return base64_encode(sig);
}

struct Case {
  const char* name;
  std::string package;
  std::string pubkey;
  std::string signature;
  const char* error;  // null when it verifies
};

TEST(MinisignVerify, RealFixtures) {
  const std::string package = fixture("package.exe");
  std::string tampered = package;
  // Flipping 0x20 in the last byte changes only the package content.
  tampered.back() = static_cast<char>(tampered.back() ^ 0x20);
  const std::string pub = test_pubkey_b64();
  // Checked separately because its error text repeats the input and continues past the prefix that
  // is compared.
  const std::string not_utf8 = base64_encode("\xff\xfe bad");

  // Base64 errors name the first bad symbol by code and offset ('!' is 33, at offset 3), a length
  // that is not a multiple of four, and a last symbol with bits that its padding would drop.
  // Cutting the key's last character gives a padding error.
  const Case cases[] = {
      {"good", package, pub, fixture_b64("good.minisig"), nullptr},
      {"no version field", package, pub, fixture_b64("noversion.minisig"), nullptr},
      {"legacy", package, pub, fixture_b64("legacy.minisig"),
       "StreamVerifier only supports non-legacy mode signatures"},
      {"other key", package, pub, fixture_b64("otherkey.minisig"),
       "The signature was created with a different key than the one provided"},
      {"other key's public key", package, fixture_b64("other.pub"), fixture_b64("good.minisig"),
       "The signature was created with a different key than the one provided"},
      {"patched key", package, patched_pubkey_b64(), fixture_b64("good.minisig"),
       "The signature verification failed"},
      {"tampered package", tampered, pub, fixture_b64("good.minisig"),
       "The signature verification failed"},
      {"tampered trusted comment", package, pub, tampered_comment_b64(),
       "The signature verification failed"},
      {"signature not Base64", package, pub, "abc!", "Invalid symbol 33, offset 3."},
      {"signature bad length", package, pub, "abcde", "Invalid input length: 5"},
      {"signature bad last symbol", package, pub, "Zh==", "Invalid last symbol 104, offset 1."},
      {"public key bad padding", package, pub.substr(0, pub.size() - 1),
       fixture_b64("good.minisig"), "Invalid padding"},
      {"not minisign text", package, pub, base64_encode("just one line"),
       "Invalid encoding in minisign data"},
      {"public key not minisign", package, base64_encode("a\nb\n"), fixture_b64("good.minisig"),
       "Invalid encoding in minisign data"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = verify_minisign(c.package, c.pubkey, c.signature);
    if (c.error) {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error().text, c.error);
    } else {
      EXPECT_TRUE(r.ok()) << r.error().text;
    }
  }
  auto r = verify_minisign(package, pub, not_utf8);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text.rfind("The signature " + not_utf8 + " could not be decoded", 0), 0u)
      << r.error().text;
}

TEST(MinisignVerify, UnknownAlgorithms) {
  const std::string package = fixture("package.exe");
  std::string sig = fixture("good.minisig");
  // The second line of the signature file holds the signature data; byte 1 belongs to its
  // algorithm field, and setting it to X makes the algorithm unknown.
  const auto l1 = sig.find('\n') + 1;
  const auto l1_end = sig.find('\n', l1);
  auto bin = base64_decode_strict(sig.substr(l1, l1_end - l1));
  ASSERT_TRUE(bin.ok());
  std::string changed = *bin;
  changed[1] = 'X';
  sig.replace(l1, l1_end - l1, base64_encode(changed));
  auto r = verify_minisign(package, test_pubkey_b64(), base64_encode(sig));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text, "Unexpected signature algorithm");

  std::string pub = read_file(keys() / "test.pub");
  const auto nl = pub.find('\n') + 1;
  auto kb = base64_decode_strict(pub.substr(nl, 56));
  ASSERT_TRUE(kb.ok());
  std::string k = *kb;
  // The same change in the public key's algorithm field gives a different text.
  k[1] = 'X';
  r = verify_minisign(package, base64_encode(pub.substr(0, nl) + base64_encode(k) + "\n"),
                      fixture_b64("good.minisig"));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text, "This signature algorithm is not supported by this implementation");
}

TEST(MinisignVerify, SignedVersionMustMatchTheAnnouncedOne) {
  const std::string package = fixture("package.exe");
  const std::string pub = test_pubkey_b64();
  struct VCase {
    const char* sig;
    const char* announced;
    // Whether a comment without a version field is refused.
    bool require;
    const char* error;
  } cases[] = {
      {"good.minisig", "0.4.2", false, nullptr},
      {"vversion.minisig", "0.4.2", false, nullptr},
      {"noversion.minisig", "0.4.2", false, nullptr},
      {"version043.minisig", "0.4.2", false,
       "The update was signed for version 0.4.3 but the update endpoint announced version 0.4.2. "
       "The endpoint "
       "response may have been tampered with to force installing a different release."},
      {"good.minisig", "0.4.2+b1", false,
       "The update was signed for version 0.4.2 but the update endpoint announced version "
       "0.4.2+b1. The endpoint "
       "response may have been tampered with to force installing a different release."},
      {"noversion.minisig", "0.4.2", true,
       "The update signature does not name the version that it was signed for"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.sig) + " " + c.announced);
    auto comment = verify_minisign(package, pub, fixture_b64(c.sig));
    ASSERT_TRUE(comment.ok()) << comment.error().text;
    // In these cases a differing version, even one differing only by the +b1 suffix, is refused,
    // and a missing version fails only when require is set.
    auto st = check_signed_version(*comment, c.announced, c.require);
    if (c.error) {
      ASSERT_FALSE(st.ok());
      EXPECT_EQ(st.error().text, c.error);
    } else {
      EXPECT_TRUE(st.ok()) << st.error().text;
    }
  }
  // Plain text comparison when a side is not a version.
  EXPECT_TRUE(check_signed_version("version:nightly", "nightly", false).ok());
  // The version field is found among tab-separated fields; nightly and nightly2 differ as text.
  EXPECT_FALSE(check_signed_version("a:1\tversion:nightly\tb:2", "nightly2", false).ok());
}

std::string random_bytes(std::size_t n) {
  // Seeded from random_device, so each run signs different content; the cast keeps the low byte of
  // each 32-bit draw.
  std::mt19937 random{std::random_device{}()};
  std::string bytes(n, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

// The tests' own signer gives what the minisign tool gave for the fixtures.
TEST(MinisignVerify, TestSignerSignsAsTheTool) {
  for (const auto& [file, legacy] :
       {std::pair{"good.minisig", false}, std::pair{"legacy.minisig", true}}) {
    SCOPED_TRACE(file);
    const std::string tool = fixture(file);
    // 18 is the length of the newline plus "trusted comment: ", so comment is the rest of that
    // line.
    const std::size_t at = tool.find("\ntrusted comment: ") + 18;
    const std::string comment = tool.substr(at, tool.find('\n', at) - at);
    // Ed25519 signing is deterministic, so the same key, package and comment must reproduce the
    // tool's file byte for byte; a decode failure gives an empty string, which cannot match.
    EXPECT_EQ(base64_decode_strict(minisign_sign_b64(fixture("package.exe"), comment, legacy))
                  .value_or(""),
              tool);
  }
}

TEST(MinisignVerify, FreshlySignedRandomFile) {
  std::string bytes = random_bytes(100000);
  // The comment holds tab-separated fields, and verification returns it unchanged.
  const std::string sig = minisign_sign_b64(bytes, "timestamp:1\tversion:9.9.9");
  ASSERT_FALSE(sig.empty()) << "the test key could not sign";
  auto comment = verify_minisign(bytes, test_pubkey_b64(), sig);
  ASSERT_TRUE(comment.ok()) << comment.error().text;
  EXPECT_EQ(*comment, "timestamp:1\tversion:9.9.9");
  // One flipped bit in the middle of the package must make verification fail.
  bytes[5000] ^= 1;
  EXPECT_FALSE(verify_minisign(bytes, test_pubkey_b64(), sig).ok());
}

// The package checked as it arrives, in pieces of any size, decides as the one-buffer
// form does; what can be told before the package is told at once.
TEST(MinisignVerify, PieceByPiece) {
  const std::string bytes = random_bytes(300000);
  const std::string sig = minisign_sign_b64(bytes, "timestamp:1\tversion:0.4.2");
  ASSERT_FALSE(sig.empty()) << "the test key could not sign";
  // 4093 does not divide the package size, so the last piece is shorter; substr clips it at the
  // end.
  for (const std::size_t piece :
       {std::size_t{1}, std::size_t{4093}, std::size_t{65536}, bytes.size()}) {
    SCOPED_TRACE(piece);
    // Piece size 1 only over the first part, to keep the test quick.
    const std::string_view package = piece == 1 ? std::string_view(bytes).substr(0, 5000) : bytes;
    // The shorter package needs its own signature, here with the comment t.
    const std::string part_sig = piece == 1 ? minisign_sign_b64(std::string(package), "t") : sig;
    auto v = MinisignVerifier::create(test_pubkey_b64(), part_sig);
    ASSERT_TRUE(v.ok()) << v.error().text;
    for (std::size_t at = 0; at < package.size(); at += piece) v->update(package.substr(at, piece));
    auto comment = v->finish();
    ASSERT_TRUE(comment.ok()) << comment.error().text;
    EXPECT_EQ(*comment, piece == 1 ? "t" : "timestamp:1\tversion:0.4.2");
  }
  auto short_one = MinisignVerifier::create(test_pubkey_b64(), sig);
  ASSERT_TRUE(short_one.ok());
  // A package missing its last byte is caught only at finish, with the plain verification-failure
  // text.
  short_one->update(std::string_view(bytes).substr(0, bytes.size() - 1));
  auto r = short_one->finish();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text, "The signature verification failed");

  // A legacy signature, or one made with another key, is refused by create before any data is fed.
  auto legacy = MinisignVerifier::create(test_pubkey_b64(), fixture_b64("legacy.minisig"));
  ASSERT_FALSE(legacy.ok());
  EXPECT_EQ(legacy.error().text, "StreamVerifier only supports non-legacy mode signatures");
  auto other = MinisignVerifier::create(test_pubkey_b64(), fixture_b64("otherkey.minisig"));
  ASSERT_FALSE(other.ok());
  EXPECT_EQ(other.error().text,
            "The signature was created with a different key than the one provided");
}

}  // namespace
}  // namespace veluna
