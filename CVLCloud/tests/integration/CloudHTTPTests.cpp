#include <gtest/gtest.h>

#include <atomic>

#include "CVLCloud/HTTP/CloudHTTP.h"
#include "CVLCloud/Provider/CloudProviderError.h"
#include "CVLCloud/tests/integration/FakeCloudServer.h"
#include "CVLTestSupport/Process/LoadedLibraries.h"

namespace cvl {
namespace {

using cloudtest::FakeCloudServer;

CloudHTTPRequest get(const FakeCloudServer& server, const std::string& path = "/x") {
  CloudHTTPRequest request;
  request.url = server.url(path);
  return request;
}

CloudProviderError::Case failureOf(const CloudHTTP& http, const CloudHTTPRequest& request) {
  return cloudtest::failureOf([&] { http.send(request); }).kind();
}

TEST(CloudHTTP, RetriesBusyAnswersWithRetryAfterCappedAtTenSeconds) {
  struct Case {
    std::vector<int> statuses;
    std::string retryAfter;
    std::vector<double> waits;
    int finalStatus;  // 0: throttled
    std::size_t requests;
  };
  const std::vector<Case> cases{
      {{503, 200}, "", {1}, 200, 2},
      {{429, 200}, "120", {10}, 200, 2},
      {{429, 200}, "2.5", {2.5}, 200, 2},
      {{429, 200}, "Wed, 21 Oct 2015 07:28:00 GMT", {1}, 200, 2},
      {{429, 200}, "nan", {1}, 200, 2},
      {{429, 200}, "-5", {-5}, 200, 2},
      {{429, 429, 429}, "", {1, 2}, 0, 3},
      {{503, 503, 503}, "", {1, 2}, 503, 3},
      {{501}, "", {}, 501, 1},
      {{404}, "", {}, 404, 1},
  };
  for (const auto& c : cases) {
    FakeCloudServer server;
    std::atomic<std::size_t> index{0};
    server.setHandler([&](const FakeCloudServer::Request&, httplib::Response& res) {
      const std::size_t i = index++;
      res.status = c.statuses[std::min(i, c.statuses.size() - 1)];
      if (!c.retryAfter.empty()) res.set_header("retry-AFTER", c.retryAfter);
      res.set_content("body", "text/plain");
    });
    auto waits = std::make_shared<std::vector<double>>();
    CloudHTTP http = server.http(waits);
    SCOPED_TRACE(c.retryAfter + " " + std::to_string(c.statuses.front()));
    if (c.finalStatus == 0) {
      EXPECT_EQ(failureOf(http, get(server)), CloudProviderError::Case::throttled);
    } else {
      EXPECT_EQ(http.send(get(server)).status, c.finalStatus);
    }
    EXPECT_EQ(*waits, c.waits);
    EXPECT_EQ(server.requests().size(), c.requests);
  }
}

// The HTTPS library is opened by the first request, not at start.
TEST(CloudHTTP, SendsNoCacheAndReturnsHeadersAndBody) {
  EXPECT_FALSE(isLibraryLoaded("libcurl.so.4"));
  FakeCloudServer server;
  server.setHandler([](const FakeCloudServer::Request&, httplib::Response& res) {
    res.set_header("X-Thing", "v");
    res.set_content("hello", "text/plain");
  });
  auto response = server.http().send(get(server));
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(stringFromBytes(response.data), "hello");
  EXPECT_EQ(response.header("x-thing"), "v");
  EXPECT_EQ(server.requests().at(0).header("Cache-Control"), "no-cache");
  EXPECT_TRUE(isLibraryLoaded("libcurl.so.4"));
}

TEST(CloudHTTP, CapsTheBodyAtMaxResponseBytesWithoutRetry) {
  FakeCloudServer server;
  server.setHandler([](const FakeCloudServer::Request& req, httplib::Response& res) {
    res.set_content(std::string(req.path == "/big" ? 1025 : 1024, 'a'), "text/plain");
  });
  CloudHTTP http = server.http();
  http.maxResponseBytes = 1024;
  EXPECT_EQ(http.send(get(server, "/exact")).data.size(), 1024u);
  try {
    http.send(get(server, "/big"));
    FAIL();
  } catch (const CloudProviderError& error) {
    EXPECT_EQ(error, CloudProviderError::malformedResponse("response too large"));
  }
  EXPECT_EQ(server.requests().size(), 2u);
}

TEST(CloudHTTP, StopsAnEndlessBodyAtTheCap) {
  FakeCloudServer server;
  server.setHandler([](const FakeCloudServer::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("text/plain", [](size_t, httplib::DataSink& sink) {
      const std::string chunk(65536, 'z');
      return sink.write(chunk.data(), chunk.size());
    });
  });
  CloudHTTP http = server.http();
  http.maxResponseBytes = 100000;
  EXPECT_EQ(failureOf(http, get(server)), CloudProviderError::Case::malformedResponse);
}

TEST(CloudHTTP, RetriesRefusedConnectionsThenFailsWithNetwork) {
  int port = 0;
  {
    FakeCloudServer closed;
    port = closed.port();
  }
  auto waits = std::make_shared<std::vector<double>>();
  CloudHTTP http(std::make_shared<CurlHTTPSession>());
  http.sleep = [waits](double s) { waits->push_back(s); };
  CloudHTTPRequest request;
  request.url = "https://127.0.0.1:" + std::to_string(port) + "/";
  EXPECT_EQ(failureOf(http, request), CloudProviderError::Case::network);
  EXPECT_EQ(*waits, (std::vector<double>{1, 2}));

  http.attempts = 0;
  waits->clear();
  EXPECT_EQ(failureOf(http, request), CloudProviderError::Case::network);
  EXPECT_TRUE(waits->empty());
}

TEST(CloudHTTP, AnUntrustedCertificateFailsAtOnce) {
  FakeCloudServer server;
  auto waits = std::make_shared<std::vector<double>>();
  CloudHTTP http(std::make_shared<CurlHTTPSession>());
  http.sleep = [waits](double s) { waits->push_back(s); };
  EXPECT_EQ(failureOf(http, get(server)), CloudProviderError::Case::network);
  EXPECT_TRUE(waits->empty());
  EXPECT_TRUE(server.requests().empty());
}

TEST(CloudHTTP, PlainHTTPIsRefusedUnlessAllowed) {
  FakeCloudServer server;
  CloudHTTP http = server.http();
  CloudHTTPRequest request;
  request.url = "http://" + server.host() + "/";
  EXPECT_EQ(failureOf(http, request), CloudProviderError::Case::network);
}

}  // namespace
}  // namespace cvl
