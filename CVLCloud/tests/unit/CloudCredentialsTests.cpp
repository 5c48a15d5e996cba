/*
 * Checks the life of cloud credentials: trimming, the stored JSON form, saving under a secret
 * reference, and turning an account back into a provider. The store tests use an in-memory
 * database and secret store, so a save can be checked by reading the secret back through its
 * reference. The importer tests count how often the provider factory runs, which shows whether a
 * refusal came before a provider was built.
 */
#include <gtest/gtest.h>

#include "CVLCloud/Credentials/CloudCredentials.h"
#include "CVLCloud/Import/CloudImporter.h"
#include "CVLCore/Cloud/CloudImportError.h"
#include "CVLCore/Secrets/InMemorySecretStore.h"
#include "CVLCore/Secrets/SecretReference.h"

namespace cvl {
namespace {

std::string text(const Bytes& bytes) { return stringFromBytes(bytes); }

// Gives nullopt where the document cannot be used; the view is only borrowed for the length of the
// call.
std::optional<CloudCredentials> read(const std::string& json) {
  return CloudCredentials::fromStoredJSON(
      ByteView(reinterpret_cast<const std::uint8_t*>(json.data()), json.size()));
}

// No secret reference is set, so an account fresh from here has no credentials until a test stores
// some.
CloudAccount account(const std::string& provider = "aws") {
  CloudAccount a;
  a.id = UUID();
  a.provider = provider;
  a.updatedAt = std::chrono::system_clock::now();
  return a;
}

// A secret store that refuses to delete.
class StickyStore : public InMemorySecretStore {
 public:
  void remove(std::string_view) override { throw std::runtime_error("refused"); }
};

TEST(CloudCredentials, TrimsChecksAndStores) {
  CloudCredentials aws{AWSCredentials{" AK ", "SK", "   "}};
  // A session token of blanks turns into no token at all rather than an empty one.
  EXPECT_EQ(aws.trimmed(), (CloudCredentials{AWSCredentials{"AK", "SK", std::nullopt}}));
  // isComplete does not trim: a single space passes as an access key, so callers that care about
  // blanks have to call trimmed() first.
  EXPECT_TRUE((CloudCredentials{AWSCredentials{" ", "s", std::nullopt}}).isComplete());
  EXPECT_FALSE((CloudCredentials{AzureCredentials{"t", "c", ""}}).isComplete());
  // The stored text has its keys in alphabetical order and writes a slash as \/. A missing session
  // token leaves out its key, as the next check shows.
  EXPECT_EQ(text((CloudCredentials{AzureCredentials{"t", "c/d", "s"}}).storedJSON()),
            R"({"clientID":"c\/d","clientSecret":"s","provider":"azure","tenantID":"t"})");
  EXPECT_EQ(text((CloudCredentials{AWSCredentials{"a", "s", std::nullopt}}).storedJSON()),
            R"({"accessKeyID":"a","provider":"aws","secretAccessKey":"s"})");
  for (const CloudCredentials& c :
       {CloudCredentials{AWSCredentials{"a", "s/x", "t"}}, CloudCredentials{DigitalOceanCredentials{"tok"}},
        CloudCredentials{AzureCredentials{"t", "c", "s"}}}) {
    EXPECT_EQ(CloudCredentials::fromStoredJSON(c.storedJSON()), c);
  }
}

TEST(CloudCredentials, ReadsStoredDocumentsLeniently) {
  EXPECT_EQ(read(R"({"provider":"aws"})"), (CloudCredentials{AWSCredentials{"", "", std::nullopt}}));
  // The empty session token reads as none, and token, which belongs to another provider, is
  // ignored.
  EXPECT_EQ(
      read(R"({"provider":"aws","accessKeyID":"a","secretAccessKey":"s","sessionToken":"","token":"x"})"),
      (CloudCredentials{AWSCredentials{"a", "s", std::nullopt}}));
  EXPECT_EQ(read(R"({"provider":"digitalocean","token":null,"extra":1})"),
            (CloudCredentials{DigitalOceanCredentials{""}}));
  // Missing fields are tolerated, but an unknown provider, one in the wrong case, a field of the
  // wrong type or a document that is not an object gives nullopt.
  for (const std::string bad : {R"({"provider":"AWS"})", R"({"provider":"gcp"})", R"({"token":"x"})",
                                R"({"provider":"aws","accessKeyID":1})", "not json", "[]"}) {
    EXPECT_EQ(read(bad), std::nullopt) << bad;
  }
}

TEST(CloudCredentialStore, SaveWritesAFreshSecretAndDropsTheOldOne) {
  auto database = AppDatabase::inMemoryDatabase();
  InMemorySecretStore secrets;
  const CloudCredentials credentials{DigitalOceanCredentials{" tok\n"}};
  auto first = CloudCredentialStore::save(account("digitalocean"), credentials, database, secrets);
  ASSERT_TRUE(first.credentialsSecretRef);
  EXPECT_EQ(CloudCredentialStore::load(first, secrets), (CloudCredentials{DigitalOceanCredentials{"tok"}}));
  // Saving the same credentials again still creates a new reference, and the secret under the old
  // one is removed.
  auto second = CloudCredentialStore::save(first, credentials, database, secrets);
  EXPECT_NE(second.credentialsSecretRef, first.credentialsSecretRef);
  EXPECT_FALSE(secrets.read(*first.credentialsSecretRef));
  EXPECT_TRUE(secrets.read(*second.credentialsSecretRef));

  auto invalid = second;
  // The empty provider makes the save throw, and the secret in use must survive that.
  invalid.provider = "";
  EXPECT_THROW(CloudCredentialStore::save(invalid, credentials, database, secrets), CloudImportError);
  EXPECT_TRUE(secrets.read(*second.credentialsSecretRef));

  StickyStore sticky;
  // The old secret cannot be deleted here, yet the save succeeds, so a failed cleanup does not
  // undo it.
  auto kept = CloudCredentialStore::save(second, credentials, database, sticky);
  EXPECT_TRUE(kept.credentialsSecretRef);
}

TEST(CloudImporter, ProviderForAccountNeedsMatchingCompleteCredentials) {
  auto database = AppDatabase::inMemoryDatabase();
  auto secrets = std::make_shared<InMemorySecretStore>();
  int made = 0;
  CloudImporter importer(database, secrets, CloudHTTP(std::make_shared<CurlHTTPSession>()),
                         [&](const CloudCredentials& c, const CloudHTTP& http) {
                           ++made;
                           return CloudProviders::make(c, http);
                         });
  auto expectFailure = [&](const CloudAccount& a, const CloudProviderError& expected) {
    try {
      importer.providerForAccount(a);
      ADD_FAILURE() << "no failure";
    } catch (const CloudProviderError& error) {
      EXPECT_EQ(error, expected);
    }
  };
  expectFailure(account("AWS"), CloudProviderError::unsupportedProvider("AWS"));
  expectFailure(account(), CloudProviderError::missingCredentials());

  // Writes the secret directly instead of through CloudCredentialStore, which lets a test pair an
  // account with credentials that are incomplete or belong to another provider.
  auto store = [&](const std::string& provider, const CloudCredentials& c) {
    auto a = account(provider);
    a.credentialsSecretRef = SecretReference::newSecretReference();
    secrets->write(c.storedJSON(), *a.credentialsSecretRef, {});
    return a;
  };
  expectFailure(store("aws", CloudCredentials{DigitalOceanCredentials{"t"}}),
                CloudProviderError::missingCredentials());
  expectFailure(store("aws", CloudCredentials{AWSCredentials{"a", "", std::nullopt}}),
                CloudProviderError::missingCredentials());
  auto foreign = store("aws", CloudCredentials{AWSCredentials{"a", "s", std::nullopt}});
  // The stored credentials are complete, but the account now points at a name under which nothing
  // was written.
  foreign.credentialsSecretRef = "cvl-other-item";
  expectFailure(foreign, CloudProviderError::missingCredentials());
  EXPECT_EQ(made, 0);

  auto provider =
      importer.providerForAccount(store("azure", CloudCredentials{AzureCredentials{"t", "c", "s"}}));
  EXPECT_EQ(provider->kind(), CloudProviderKind::azure);
  // The blank token is refused before the factory runs, so the count stays at the one provider
  // made above.
  EXPECT_THROW(importer.testConnection(CloudCredentials{DigitalOceanCredentials{"   "}}), CloudProviderError);
  EXPECT_EQ(made, 1);
}

}  // namespace
}  // namespace cvl
