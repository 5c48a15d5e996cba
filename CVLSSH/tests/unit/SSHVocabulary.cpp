/*
 * Covers the small value types that describe where and how to connect: host keys, endpoints,
 * proxies and routes, and the interaction that answers without a user. Equality and hashing take
 * in all the fields tried here, so that values differing in one of them stay apart in sets and
 * comparisons. Nothing here touches the network or a device.
 */
#include <gtest/gtest.h>

#include <unordered_set>

#include "CVLSSH/Transport/HostKey.h"
#include "CVLSSH/Transport/SSHEndpoint.h"
#include "CVLSSH/Transport/SSHRoute.h"
#include "CVLSSH/Transport/SilentSecurityKeyInteraction.h"

namespace cvl {
namespace {

TEST(HostKey, FingerprintIsUnpaddedBase64OfSHA256) {
  // SHA-256 of no bytes.
  EXPECT_EQ((HostKey{"ssh-ed25519", {}}.fingerprint()), "SHA256:47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU");
  const std::string fingerprint = HostKey{"ssh-ed25519", Bytes(51, 7)}.fingerprint();
  // A SHA-256 digest has 32 bytes, which Base64 turns into 44 characters with one "=" at the end.
  // Dropping that leaves 43, behind the seven characters of "SHA256:".
  EXPECT_EQ(fingerprint.size(), 7u + 43u);
  EXPECT_EQ(fingerprint.find('='), std::string::npos);
}

TEST(HostKey, EqualityAndHashCoverBothFields) {
  const HostKey a{"ssh-ed25519", {1, 2}};
  EXPECT_EQ(a, (HostKey{"ssh-ed25519", {1, 2}}));
  EXPECT_NE(a, (HostKey{"ssh-rsa", {1, 2}}));
  EXPECT_NE(a, (HostKey{"ssh-ed25519", {1, 3}}));
  std::unordered_set<HostKey> set{a, HostKey{"ssh-ed25519", {1, 2}}};
  // Equal keys built separately must hash alike, or the set would keep both.
  EXPECT_EQ(set.size(), 1u);
}

TEST(SSHEndpoint, HostCaseMatters) {
  // The host is compared as it was written, without folding case, even though DNS would treat the
  // two names alike.
  EXPECT_NE((SSHEndpoint{"Example.com", 22, "me"}), (SSHEndpoint{"example.com", 22, "me"}));
  EXPECT_EQ((SSHEndpoint{"example.com", 22, "me"}), (SSHEndpoint{"example.com", 22, "me"}));
}

TEST(SSHRoute, DirectOnlyWithoutProxyAndJumpHosts) {
  EXPECT_TRUE(SSHRoute::direct().isDirect());
  // Either a proxy or a jump host alone is enough to make a route indirect.
  SSHRoute viaProxy{SSHProxy::http("proxy", 3128), {}};
  EXPECT_FALSE(viaProxy.isDirect());
  SSHRoute viaJump;
  viaJump.jumpHosts.push_back(SSHJumpHost{{"jump", 22, "me"}, {}, {}, nullptr});
  EXPECT_FALSE(viaJump.isDirect());
}

TEST(SSHProxy, EqualityCoversKindAndOptionalFields) {
  EXPECT_NE(SSHProxy::http("p", 1), SSHProxy::socks5("p", 1));
  // No user name and an empty user name are different settings and must not compare equal.
  EXPECT_NE(SSHProxy::http("p", 1, std::nullopt), SSHProxy::http("p", 1, std::string()));
  EXPECT_EQ(SSHProxy::http("p", 1, "u", SecretBytes(std::string_view("pw"))),
            SSHProxy::http("p", 1, "u", SecretBytes(std::string_view("pw"))));
  // The kind goes into the hash as well, so two proxies at the same address and port are told
  // apart.
  EXPECT_NE(std::hash<SSHProxy>{}(SSHProxy::http("p", 1)), std::hash<SSHProxy>{}(SSHProxy::socks5("p", 1)));
}

TEST(SilentSecurityKeyInteraction, AnswersWithItsPinAndRecordsPrompts) {
  SilentSecurityKeyInteraction withoutPin(std::nullopt);
  // Without a PIN the answer is empty, which a security key operation takes as the user declining.
  EXPECT_EQ(withoutPin.requestPIN("key", 3), std::nullopt);
  SilentSecurityKeyInteraction withPin(std::string("1234"));
  EXPECT_EQ(withPin.requestPIN("key", std::nullopt), SecretBytes(std::string_view("1234")));
  // The same PIN is given whichever key asks and however few tries remain.
  EXPECT_EQ(withPin.requestPIN("other", 1), SecretBytes(std::string_view("1234")));
  withPin.showPrompt(SecurityKeyPrompt::touchKey, "key");
  withPin.showPrompt(SecurityKeyPrompt::working, "key");
  withPin.showPrompt(SecurityKeyPrompt::touchKey, "key");
  // Prompts are kept in order and with repeats; touchKey appears twice.
  EXPECT_EQ(withPin.recordedPrompts(),
            (std::vector<SecurityKeyPrompt>{SecurityKeyPrompt::touchKey, SecurityKeyPrompt::working,
                                            SecurityKeyPrompt::touchKey}));
  EXPECT_FALSE(withPin.isCancelled());
}

}  // namespace
}  // namespace cvl
