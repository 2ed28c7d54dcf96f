/*
 * Reads minisign public keys and signatures and checks them with OpenSSL. The text is cut into
 * lines, the base64 lines are decoded to blobs of a fixed size, and those are split by offset into
 * key id, key and signature. Verification works on a BLAKE2b-512 digest instead of the data, so a
 * caller can feed a download to Prehash piece by piece, finish it once and then call verify.
 * verify_data does the same for bytes already in memory.
 */
#include "fw/minisign.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace fw::minisign {
namespace {

constexpr std::string_view kUntrusted = "untrusted comment: ";
constexpr std::string_view kTrusted = "trusted comment: ";
constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Lines without their "\n" (and a "\r" before it); a last line may lack "\n".
std::vector<std::string_view> lines_of(std::string_view text) {
  // The views point into the caller's text and are good only while it lives. A final "\n" adds no
  // empty line: "a\nb\n" gives two lines.
  std::vector<std::string_view> out;
  while (!text.empty()) {
    size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return out;
}

template <size_t N>
void take(std::array<std::uint8_t, N>& out, const std::string& bytes, size_t at) {
  // No bounds are checked here; N comes from the target array, so callers test the decoded length
  // first.
  std::memcpy(out.data(), bytes.data() + at, N);
}

struct PkeyFree {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct MdCtxFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

// `sig` must point at 64 readable bytes. False means a wrong signature or a failure inside
// OpenSSL; the caller cannot tell which.
bool ed25519_ok(const PublicKey& key, const std::uint8_t* sig, const std::uint8_t* msg, size_t len) {
  std::unique_ptr<EVP_PKEY, PkeyFree> pkey(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.key.data(), key.key.size()));
  if (!pkey) return false;
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
  // Ed25519 does its own hashing, so no digest type is given and the message goes in with one
  // call.
  if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) return false;
  return EVP_DigestVerify(ctx.get(), sig, 64, msg, len) == 1;
}

}  // namespace

std::optional<std::string> base64_decode(std::string_view text) {
  // Strict: missing padding and white space are refused. Empty text decodes to an empty string,
  // not to a failure.
  if (text.size() % 4 != 0) return std::nullopt;
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (size_t i = 0; i < text.size(); i += 4) {
    unsigned v = 0;
    int pad = 0;
    for (size_t j = 0; j < 4; ++j) {
      char c = text[i + j];
      unsigned d = 0;
      if (c == '=') {
        // Padding only at the very end, and at most two.
        if (i + 4 != text.size() || j < 2) return std::nullopt;
        ++pad;
      } else {
        if (pad) return std::nullopt;
        size_t at = kAlphabet.find(c);
        if (at == std::string_view::npos) return std::nullopt;
        d = static_cast<unsigned>(at);
      }
      v = (v << 6) | d;
    }
    out += static_cast<char>((v >> 16) & 0xff);
    // Four letters carry 24 bits and each "=" takes one byte off the end: "QUI=" gives v =
    // 0x414200 with pad 1, so "AB" comes out.
    if (pad < 2) out += static_cast<char>((v >> 8) & 0xff);
    if (pad < 1) out += static_cast<char>(v & 0xff);
  }
  return out;
}

std::string base64_encode(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (size_t i = 0; i < bytes.size(); i += 3) {
    size_t n = std::min<size_t>(3, bytes.size() - i);
    unsigned v = 0;
    // Missing bytes count as zero so the shifts stay the same; n then decides how many letters
    // become "=". "A" alone gives "QQ==".
    for (size_t j = 0; j < 3; ++j) v = (v << 8) | (j < n ? static_cast<unsigned char>(bytes[i + j]) : 0u);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += n > 1 ? kAlphabet[(v >> 6) & 63] : '=';
    out += n > 2 ? kAlphabet[v & 63] : '=';
  }
  return out;
}

Result<PublicKey> read_public_key(std::string_view text) {
  auto lines = lines_of(text);
  if (lines.size() < 2 || !lines[0].starts_with(kUntrusted)) return error("not a minisign public key");
  for (size_t i = 2; i < lines.size(); ++i)
    if (!lines[i].empty()) return error("not a minisign public key");
  auto raw = base64_decode(lines[1]);
  // 42 bytes: 2 of algorithm, 8 of key id, 32 of key. The offsets below rely on it.
  if (!raw || raw->size() != 42) return error("the public key does not decode");
  if (raw->compare(0, 2, "Ed") != 0) return error("the public key is not an Ed25519 key");
  PublicKey key;
  take(key.key_id, *raw, 2);
  take(key.key, *raw, 10);
  return key;
}

Result<Signature> read_signature(std::string_view text) {
  auto lines = lines_of(text);
  if (lines.size() < 4 || !lines[0].starts_with(kUntrusted) || !lines[2].starts_with(kTrusted))
    return error("not a minisign signature");
  for (size_t i = 4; i < lines.size(); ++i)
    if (!lines[i].empty()) return error("not a minisign signature");
  auto raw = base64_decode(lines[1]);
  if (!raw || raw->size() != 74) return error("the signature does not decode");
  // The tags differ only in case. "Ed" signs the file itself, "ED" its BLAKE2b-512 digest, and a
  // digest is what verify gets.
  if (raw->compare(0, 2, "Ed") == 0) return error("legacy signatures are not accepted");
  if (raw->compare(0, 2, "ED") != 0) return error("unknown signature algorithm");
  auto global = base64_decode(lines[3]);
  if (!global || global->size() != 64) return error("the trusted-comment signature does not decode");
  Signature sig;
  take(sig.key_id, *raw, 2);
  take(sig.signature, *raw, 10);
  sig.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
  take(sig.global_signature, *global, 0);
  return sig;
}

struct Prehash::Impl {
  EVP_MD_CTX* ctx = nullptr;
  bool ok = false;
};

Prehash::Prehash() : impl_(std::make_unique<Impl>()) {
  impl_->ctx = EVP_MD_CTX_new();
  impl_->ok = impl_->ctx && EVP_DigestInit_ex(impl_->ctx, EVP_blake2b512(), nullptr) == 1;
}

Prehash::~Prehash() { EVP_MD_CTX_free(impl_->ctx); }

void Prehash::update(const void* data, std::size_t size) {
  // A failure sticks: later pieces are skipped and finish reports it.
  if (impl_->ok && size) impl_->ok = EVP_DigestUpdate(impl_->ctx, data, size) == 1;
}

// Succeeds at most once, because ok is cleared before the digest is taken; updates after that are
// ignored.
bool Prehash::finish(Digest512& out) {
  if (!impl_->ok) return false;
  unsigned len = 0;
  impl_->ok = false;  // once
  return EVP_DigestFinal_ex(impl_->ctx, out.data(), &len) == 1 && len == out.size();
}

Result<void> verify(const PublicKey& key, const Signature& sig, const Digest512& prehash) {
  // This gives a clearer message for the wrong key; the proof is in the two signature checks.
  if (key.key_id != sig.key_id) return error("the signature was made with another key");
  if (!ed25519_ok(key, sig.signature.data(), prehash.data(), prehash.size()))
    return error("the signature does not match the file");
  // The global signature covers the 64 signature bytes followed by the comment without its prefix,
  // so a comment taken from another signature does not pass.
  std::string signed_comment(reinterpret_cast<const char*>(sig.signature.data()), sig.signature.size());
  signed_comment += sig.trusted_comment;
  if (!ed25519_ok(key, sig.global_signature.data(), reinterpret_cast<const std::uint8_t*>(signed_comment.data()),
                  signed_comment.size()))
    return error("the trusted comment does not match its signature");
  return {};
}

Result<void> verify_data(const PublicKey& key, const Signature& sig, std::string_view data) {
  Prehash h;
  h.update(data.data(), data.size());
  Digest512 d{};
  if (!h.finish(d)) return error("could not hash the file");
  return verify(key, sig, d);
}

}  // namespace fw::minisign
