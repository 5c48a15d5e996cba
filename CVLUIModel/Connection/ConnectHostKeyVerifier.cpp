/*
 * Settles a presented host key in stages, and the first stage that reaches a verdict ends the
 * check. The authority check comes first, so a revoked key is refused even if it is also a known
 * host. Known hosts come next, and the user is asked only when they hold no match. The database is
 * told to trust or replace a key only after the matching answer.
 */
#include "CVLUIModel/Connection/ConnectHostKeyVerifier.h"

#include <set>

#include "CVLBase/Core/Encoding.h"
#include "CVLBase/Date/Date.h"
#include "CVLCore/Trust/HostKeyAuthorityStore.h"

namespace cvl {

// Lists the accepting cases, so failed, revoked, both user rejections and any case added later
// count as refusals until named here.
bool ConnectHostKeyVerifier::Outcome::isAccepted() const {
  return outcomeCase == Case::certificateTrusted || outcomeCase == Case::matched ||
         outcomeCase == Case::trustedNow || outcomeCase == Case::replaced;
}

ConnectHostKeyVerifier::Outcome ConnectHostKeyVerifier::verify(const HostKey& key, const std::string& host,
                                                               std::int64_t port, ConnectPrompter& prompter,
                                                               std::stop_token stop,
                                                               std::optional<HostKeyPrompt::Via> via) const {
  try {
    const auto authority =
        checkHostAuthority(database_, key.algorithm, key.blob, host, port, Date::clock::now());
    std::string algorithm = key.algorithm;
    Bytes blob = key.blob;
    switch (authority.checkCase()) {
      case HostAuthorityCheck::Case::revoked:
        return Outcome::revoked(key.fingerprint());
      case HostAuthorityCheck::Case::certificateTrusted:
        return Outcome::certificateTrusted(authority.entry()->fingerprint);
      // A rejected certificate does not end the check: its plain key takes over, so the lookup,
      // the question and the stored record all concern that key.
      case HostAuthorityCheck::Case::certificateRejected:
        algorithm = authority.plainAlgorithm();
        blob = authority.plainKey();
        break;
      case HostAuthorityCheck::Case::none:
        break;
    }
    const PresentedHostKey presented(host, port, algorithm, base64Encode(blob));
    const auto known = database_.checkKnownHost(presented);
    if (known.checkCase() == HostKeyCheck::Case::match) return Outcome::matched();
    const bool changed = known.checkCase() == HostKeyCheck::Case::mismatch;
    HostKeyPrompt prompt{presented.host(),
                         presented.port(),
                         presented.algorithm(),
                         presented.fingerprint(),
                         changed ? HostKeyPrompt::Kind{HostKeyPrompt::Changed{known.known()}}
                                 : HostKeyPrompt::Kind{HostKeyPrompt::Unknown{}},
                         std::move(via)};
    const auto choice = prompter.hostKey(prompt, std::move(stop));
    // Each question accepts one answer: replace given for an unknown key counts as a rejection, as
    // does trust for a changed one.
    if (!changed) {
      if (choice != HostKeyUserChoice::trust) return Outcome::userRejectedUnknown();
      database_.trustHostKey(presented, Date::clock::now());
      return Outcome::trustedNow();
    }
    if (choice != HostKeyUserChoice::replace) return Outcome::userRejectedChanged();
    // Collects the ids of the same records the question showed as previous.
    std::set<UUID> previous;
    for (const auto& record : known.known()) previous.insert(record.id);
    database_.replaceHostKey(presented, previous, Date::clock::now());
    return Outcome::replaced();
  } catch (const std::exception& error) {
    // A failed database write lands here too, so a key the user agreed to is still not accepted.
    return Outcome::failed(error.what());
  }
}

}  // namespace cvl
