/*
 * Makes a session's random identifiers on demand and gives the host hooks their do-nothing
 * defaults. The interaction key is built on the session id, which stays fixed, while ask drops the
 * key after each answer. Both are made under mutex_, so threads that ask first at the same time
 * get one value.
 */
#include "fenucore/evaluator/SessionInterface.h"

#include <cstddef>
#include <cstdint>

#include "fenucore/util/RandomSource.h"

namespace FENU_Evaluator {

namespace {

constexpr char kKeyAlphabet[] = "0123456789abcdefghijklmnopqrstuvwxyz";
constexpr unsigned kKeyAlphabetSize = 36;

kvu::kvuStdString newSessionId() {
  uint8_t bytes[16];
  kvu::secureRandomBytes(bytes, sizeof bytes);
  static constexpr char kHex[] = "0123456789abcdef";
  char id[2 * sizeof bytes];
  for (std::size_t i = 0; i < sizeof bytes; ++i) {
    // High half first: the byte 0x3f gives "3f".
    id[2 * i] = kHex[bytes[i] >> 4];
    id[2 * i + 1] = kHex[bytes[i] & 0xF];
  }
  return kvu::kvuStdString(id, sizeof id);
}

// Eight characters of the alphabet, each uniform: bytes of 252 and more are
// drawn again, so that every character has the same 7 bytes behind it.
void appendKeyCharacters(kvu::kvuStdString& key) {
  int made = 0;
  while (made < 8) {
    uint8_t bytes[16];
    kvu::secureRandomBytes(bytes, sizeof bytes);
    for (uint8_t byte : bytes) {
      // 251 is the last byte accepted and gives 'z' (251 % 36 = 35). Bytes left over after the
      // eighth character are skipped.
      if (byte >= 252 || made == 8) continue;
      key.appendChar(kKeyAlphabet[byte % kKeyAlphabetSize]);
      ++made;
    }
  }
}

}  // namespace

SessionInterface::SessionInterface(ServiceInterface* service) : service_(service) {}

SessionInterface::~SessionInterface() = default;

bool SessionInterface::claimResult(EvCell& /*result*/) { return false; }

EvCell* SessionInterface::pendingInteraction() { return nullptr; }

EvCell* SessionInterface::answer(const kvu::kvuStdString& /*question*/) { return nullptr; }

kvu::kvuStdString SessionInterface::sessionId() { return madeId(); }

const kvu::kvuStdString& SessionInterface::madeId() {
  const std::lock_guard<std::mutex> lock(mutex_);
  if (id_.empty()) id_ = newSessionId();
  return id_;
}

kvu::kvuStdString SessionInterface::interactionKey() {
  const std::lock_guard<std::mutex> lock(mutex_);
  // Made here and not through madeId, which would lock the non-recursive mutex_ a second time.
  if (id_.empty()) id_ = newSessionId();
  if (interactionKey_.empty()) {
    kvu::kvuStdString key = id_ + ".";
    appendKeyCharacters(key);
    key.appendChar('8');
    interactionKey_ = std::move(key);
  }
  return interactionKey_;
}

EvCell* SessionInterface::ask(const kvu::kvuStdString& question) {
  // Runs before the lock is taken, so an override may call interactionKey without deadlock and
  // still gets the old key. If it throws, the key stays.
  EvCell* result = answer(question);
  const std::lock_guard<std::mutex> lock(mutex_);
  interactionKey_ = kvu::kvuStdString();
  return result;
}

}  // namespace FENU_Evaluator
