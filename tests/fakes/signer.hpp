#pragma once
// A throw-away Ed25519 key pair made at test time, writing minisign public-key
// and signature records. No private key ever leaves the test process.
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fw/minisign.hpp"

namespace fakes {

class Signer {
 public:
  Signer() {
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
    if (!ctx || EVP_PKEY_keygen_init(ctx) != 1 || EVP_PKEY_keygen(ctx, &key_) != 1) std::abort();
    EVP_PKEY_CTX_free(ctx);
    if (RAND_bytes(id_.data(), static_cast<int>(id_.size())) != 1) std::abort();
  }
  ~Signer() { EVP_PKEY_free(key_); }
  Signer(const Signer&) = delete;
  Signer& operator=(const Signer&) = delete;

  // Another key that claims this one's key id: only the signature can tell.
  void take_key_id_of(const Signer& other) { id_ = other.id_; }

  std::string public_key_record() const {
    std::array<std::uint8_t, 32> pk{};
    size_t len = pk.size();
    if (EVP_PKEY_get_raw_public_key(key_, pk.data(), &len) != 1) std::abort();
    std::string raw = "Ed" + bytes(id_) + bytes(pk);
    return "untrusted comment: minisign public key " + key_id_hex() + "\n" + fw::minisign::base64_encode(raw) + "\n";
  }
  // As the application's settings carry it.
  std::string pubkey_setting() const { return fw::minisign::base64_encode(public_key_record()); }

  // The hex form a key's comment shows: the id read as a little-endian number.
  std::string key_id_hex() const {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (size_t i = id_.size(); i-- > 0;) {
      out += digits[id_[i] >> 4];
      out += digits[id_[i] & 15];
    }
    return out;
  }

  // A prehashed signature record of `data`; `legacy` signs the data itself.
  std::string signature_record(std::string_view data, std::string trusted = "timestamp:1767600000\tfile:tavelo",
                               bool legacy = false) const {
    std::string signed_part;
    if (legacy) {
      signed_part = std::string(data);
    } else {
      fw::minisign::Prehash h;
      h.update(data.data(), data.size());
      fw::minisign::Digest512 d{};
      if (!h.finish(d)) std::abort();
      signed_part = bytes(d);
    }
    std::string sig = sign(signed_part);
    std::string global = sign(sig + trusted);
    return "untrusted comment: signature from a test key\n" +
           fw::minisign::base64_encode((legacy ? "Ed" : "ED") + bytes(id_) + sig) + "\n" + "trusted comment: " +
           trusted + "\n" + fw::minisign::base64_encode(global) + "\n";
  }
  // As a manifest carries it.
  std::string signature_field(std::string_view data, bool legacy = false) const {
    return fw::minisign::base64_encode(signature_record(data, "timestamp:1767600000\tfile:tavelo", legacy));
  }

 private:
  template <size_t N>
  static std::string bytes(const std::array<std::uint8_t, N>& a) {
    return std::string(reinterpret_cast<const char*>(a.data()), N);
  }
  std::string sign(std::string_view msg) const {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    std::string out(64, '\0');
    size_t len = out.size();
    if (!ctx || EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key_) != 1 ||
        EVP_DigestSign(ctx, reinterpret_cast<unsigned char*>(out.data()), &len,
                       reinterpret_cast<const unsigned char*>(msg.data()), msg.size()) != 1)
      std::abort();
    EVP_MD_CTX_free(ctx);
    return out;
  }

  EVP_PKEY* key_ = nullptr;
  std::array<std::uint8_t, 8> id_{};
};

}  // namespace fakes
