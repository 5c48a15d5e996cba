#include <memory>
#include <string>
#include <utility>

#include "CVLCloud/AWS/AWSEC2Provider.h"
#include "CVLCloud/AWS/EC2Responses.h"
#include "CVLCloud/Azure/AzureProvider.h"
#include "CVLCloud/Azure/AzureResponses.h"
#include "CVLCloud/DigitalOcean/DigitalOceanProvider.h"
#include "CVLCloud/Provider/StrictJSON.h"
#include "fuzz/FuzzSupport.h"

using namespace cvl;

// The cloud providers' answers: the first byte picks EC2 (XML), Azure or DigitalOcean (JSON)
// and whether the whole listing runs or one document is read; then come answers, each a
// status byte and a body of two-byte length, and the last one repeats. A listing must end
// whatever the next links and tokens say.
namespace {

constexpr int statuses[] = {200, 200, 200, 200, 400, 401, 403, 404, 429, 500};

class ScriptedSession : public CloudHTTPSession {
 public:
  explicit ScriptedSession(fuzz::FuzzInput& in) : answers(in, statuses) {}

  CloudHTTPRawResponse perform(const CloudHTTPRequest&, std::size_t) override {
    auto [status, body] = answers.next();
    CloudHTTPRawResponse response;
    response.status = status;
    response.data = std::move(body);
    return response;
  }

  fuzz::ScriptedAnswers answers;
};

// One JSON document read directly: the decoder's refusal is the one the providers catch.
template <class Parse>
void decoding(Parse&& parse) {
  fuzz::expectingErrors([&] {
    try {
      parse();
    } catch (const StrictJSON::DecodeError&) {
    }
  });
}

void listEverything(CloudProvider& provider) {
  fuzz::expectingErrors([&] {
    std::vector<std::string> scopes;
    for (const auto& scope : provider.listScopes()) scopes.push_back(scope.id);
    if (scopes.size() > 3) scopes.resize(3);
    provider.listInstances(scopes);
  });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::FuzzInput in(data, size);
  const std::uint8_t pick = in.byte();
  if (pick % 6 >= 3) {
    const auto body = in.rest();
    switch (pick % 6) {
      case 3:
        fuzz::expectingErrors([&] { EC2Responses::instancePage(body); });
        fuzz::expectingErrors([&] { EC2Responses::regionNames(body); });
        EC2Responses::errorInfo(body);
        break;
      case 4:
        decoding([&] { AzureResponses::decodePage(body, AzureResponses::decodeVirtualMachine); });
        decoding([&] { AzureResponses::decodePage(body, AzureResponses::decodeNetworkInterface); });
        AzureResponses::armError(403, body, "read");
        break;
      default:
        DigitalOceanProvider::errorDetail(body);
    }
    return 0;
  }
  auto session = std::make_shared<ScriptedSession>(in);
  CloudHTTP http(session);
  http.attempts = 1;
  http.sleep = [](double) {};
  switch (pick % 3) {
    case 0: {
      AWSEC2Provider provider({"AKIDEXAMPLE", "secret", std::nullopt}, http, [] { return fuzz::someDate(); });
      listEverything(provider);
      break;
    }
    case 1: {
      AzureProvider provider({"tenant", "client", "secret"}, http);
      listEverything(provider);
      break;
    }
    default: {
      DigitalOceanProvider provider("token", http);
      listEverything(provider);
    }
  }
  // A provider follows a bounded number of pages for each scope it lists.
  fuzz::require(session->answers.taken() < 100'000);
  return 0;
}
