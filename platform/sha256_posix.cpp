// Linux SHA-256: OpenSSL's EVP digest.
#include <openssl/evp.h>

#include <cstdlib>

#include "platform/sha256.h"

namespace platform {

struct Sha256::State {
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  ~State() { EVP_MD_CTX_free(context); }
};

Sha256::Sha256() : m_state(std::make_unique<State>()) {
  // Without a context or the digest nothing can be checked: failing loudly beats a
  // digest that matches nothing, or everything.
  if (!m_state->context || EVP_DigestInit_ex(m_state->context, EVP_sha256(), nullptr) != 1) std::abort();
}

Sha256::~Sha256() = default;

void Sha256::Update(std::string_view bytes) {
  if (!bytes.empty() && EVP_DigestUpdate(m_state->context, bytes.data(), bytes.size()) != 1) std::abort();
}

Sha256Digest Sha256::Finish() {
  Sha256Digest digest{};
  unsigned int size = 0;
  if (EVP_DigestFinal_ex(m_state->context, digest.data(), &size) != 1 || size != digest.size()) std::abort();
  return digest;
}

}  // namespace platform
