#pragma once
// Minisign signatures (Ed25519) as the updater checks them: the two-line
// public-key record, the four-line signature record, and the check of both the
// file signature and the signature over the trusted comment.
//
// Only prehashed signatures ("ED": Ed25519 over the BLAKE2b-512 digest of the
// file) are accepted. The legacy form signs the whole file in one piece, which
// cannot be checked while streaming, and current signers no longer make it.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "fw/result.hpp"

namespace fw::minisign {

using KeyId = std::array<std::uint8_t, 8>;
using Digest512 = std::array<std::uint8_t, 64>;

struct PublicKey {
  KeyId key_id{};
  std::array<std::uint8_t, 32> key{};
};

struct Signature {
  KeyId key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;  // the text after "trusted comment: "
  std::array<std::uint8_t, 64> global_signature{};
};

// The record as a key file holds it: "untrusted comment: ..." and one line of
// base64. Errors are short English texts.
Result<PublicKey> read_public_key(std::string_view text);
// The record as a .minisig file holds it. A legacy signature is an error.
Result<Signature> read_signature(std::string_view text);

// BLAKE2b-512 over data that arrives in pieces.
class Prehash {
 public:
  Prehash();
  ~Prehash();
  Prehash(const Prehash&) = delete;
  Prehash& operator=(const Prehash&) = delete;
  void update(const void* data, std::size_t size);
  // Once; false when the digest could not be made.
  bool finish(Digest512& out);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Checks the key id, the file signature over `prehash` and the global
// signature over the file signature and the trusted comment.
Result<void> verify(const PublicKey& key, const Signature& sig, const Digest512& prehash);
// The same for data held in memory.
Result<void> verify_data(const PublicKey& key, const Signature& sig, std::string_view data);

// Standard alphabet with padding; nothing else is accepted.
std::optional<std::string> base64_decode(std::string_view text);
std::string base64_encode(std::string_view bytes);

}  // namespace fw::minisign
