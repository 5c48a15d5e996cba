#include <nlohmann/json.hpp>
#include <string>

#include "CVLBase/Core/Encoding.h"
#include "CVLBase/Text/Text.h"
#include "CVLCrypto/Platform/Ed25519PrivateKey.h"
#include "CVLCrypto/Platform/Ed25519PublicKey.h"
#include "CVLUIModel/App/UpdateDownloader.h"
#include "CVLUIModel/App/UpdateFeed.h"
#include "fuzz/FuzzSupport.h"

using namespace cvl;

namespace {

const Ed25519PrivateKey& feedKey() {
  static const auto key = Ed25519PrivateKey::fromSeed(Bytes(32, 0x5a));
  return key;
}

// The names a download is saved under when its own is taken.
void checkNumberedNames(std::string_view name) {
  for (int attempt : {1, 2, 999}) {
    const auto numbered = UpdateDownloader::numberedName(name, attempt);
    if (attempt == 1) {
      fuzz::require(numbered == name);
      continue;
    }
    if (name.size() <= 255) fuzz::require(numbered.size() <= 255);
    fuzz::require(numbered.find(" (" + std::to_string(attempt) + ")") != std::string::npos);
    fuzz::require(numbered.find('/') == std::string::npos || name.find('/') != std::string_view::npos);
    if (Text::decodeUTF8(name) == name) fuzz::require(Text::decodeUTF8(numbered) == numbered);
  }
}

}  // namespace

// The first byte chooses what the rest is: with its low bit clear, the document at the feed
// address, read with the build's key; with it set, the feed inside the envelope, signed here
// with that key so that the inner reading is reached. The first download's name (or else the
// rest itself) is then numbered as a taken name would be.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::FuzzInput in(data, size);
  const bool signHere = (in.byte() & 1) != 0;
  const ByteView rest = in.rest();
  Bytes document(rest.begin(), rest.end());
  if (signHere) {
    const auto envelope =
        nlohmann::json{{"signed", base64Encode(rest)}, {"signature", base64Encode(feedKey().sign(rest))}};
    const auto text = envelope.dump();
    document.assign(text.begin(), text.end());
  }
  const auto key = Ed25519PublicKey::fromRaw(feedKey().publicKey().raw());
  const auto feed = fuzz::parsedOrNothing([&] { return UpdateFeed::parse(document, key); });
  if (!feed) {
    checkNumberedNames(std::string_view(reinterpret_cast<const char*>(rest.data()), rest.size()));
    return 0;
  }
  fuzz::require(!feed->version.empty() && feed->version.front() >= '0' && feed->version.front() <= '9');
  fuzz::require(compareVersions(feed->version, feed->version) == std::strong_ordering::equal);
  (void)compareVersions(feed->version, "1.0.0-beta.1");
  for (const auto& download : feed->downloads) {
    fuzz::require(download.url.starts_with("https://"));
    fuzz::require(!download.name.empty() && download.name.size() <= 255 && download.name.front() != '.');
    fuzz::require(download.name.find('/') == std::string::npos);
    fuzz::require(download.sha256.size() == 32 && download.signature.size() == 64);
  }
  (void)feed->downloadFor("amd64");
  if (!feed->downloads.empty()) checkNumberedNames(feed->downloads.front().name);
  return 0;
}
