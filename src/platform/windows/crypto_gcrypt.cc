// The signature primitives on libgcrypt, which ships beside the program as a DLL.
#include <gcrypt.h>

#include <climits>
#include <cstring>
#include <mutex>

#include "platform/crypto.h"

namespace veluna {
namespace {

// libgcrypt must be told once, before any other call, that this program keeps no
// secrets in secure memory; it would otherwise warn and lock pages on first use.
bool library_ready() {
  static std::once_flag once;
  static bool ready = false;
  std::call_once(once, [] {
    if (gcry_check_version(GCRYPT_VERSION) == nullptr) return;
    gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
    gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
    ready = true;
  });
  return ready;
}

struct SexpFree {
  void operator()(gcry_sexp_t s) const { gcry_sexp_release(s); }
};
using Sexp = std::unique_ptr<gcry_sexp, SexpFree>;

}  // namespace

struct Blake2b512::State {
  gcry_md_hd_t md = nullptr;
};

Blake2b512::Blake2b512() : state_(std::make_unique<State>()) {
  // Without a handle the digest stays all zero bytes, which no signature matches.
  if (library_ready() && gcry_md_open(&state_->md, GCRY_MD_BLAKE2B_512, 0) != 0)
    state_->md = nullptr;
}

Blake2b512::~Blake2b512() {
  if (state_->md != nullptr) gcry_md_close(state_->md);
}

void Blake2b512::update(std::string_view bytes) {
  if (state_->md != nullptr && !bytes.empty())
    gcry_md_write(state_->md, bytes.data(), bytes.size());
}

std::array<unsigned char, 64> Blake2b512::finish() {
  std::array<unsigned char, 64> digest{};
  if (state_->md == nullptr) return digest;
  const unsigned char* out = gcry_md_read(state_->md, GCRY_MD_BLAKE2B_512);
  if (out != nullptr) std::memcpy(digest.data(), out, digest.size());
  gcry_md_close(state_->md);
  state_->md = nullptr;
  return digest;
}

bool ed25519_verify(std::span<const unsigned char, 64> signature, std::string_view message,
                    std::span<const unsigned char, 32> public_key) {
  if (!library_ready() || message.size() > static_cast<std::size_t>(INT_MAX)) return false;
  gcry_sexp_t raw = nullptr;
  if (gcry_sexp_build(&raw, nullptr, "(public-key (ecc (curve Ed25519) (flags eddsa) (q %b)))",
                      static_cast<int>(public_key.size()), public_key.data()) != 0) {
    return false;
  }
  Sexp key(raw);
  if (gcry_sexp_build(&raw, nullptr, "(sig-val (eddsa (r %b) (s %b)))", 32, signature.data(), 32,
                      signature.data() + 32) != 0) {
    return false;
  }
  Sexp sig(raw);
  // Plain (pure) Ed25519: the message itself is signed, with SHA-512 inside the scheme.
  if (gcry_sexp_build(&raw, nullptr, "(data (flags eddsa) (hash-algo sha512) (value %b))",
                      static_cast<int>(message.size()), message.data()) != 0) {
    return false;
  }
  Sexp data(raw);
  return gcry_pk_verify(sig.get(), data.get(), key.get()) == 0;
}

}  // namespace veluna
