/*
 * Runs a real HTTP server inside the test process and lets a test script what it answers. The
 * constructor makes certificates if HTTPS is wanted, binds a port and returns once a background
 * thread is serving. GET and POST requests share one route, which records a copy of the request
 * under the mutex and then calls the current handler outside it. The free functions at the end
 * build event-stream text and send it in chunks from such a handler.
 */
#pragma once

#define CPPHTTPLIB_OPENSSL_SUPPORT
#include <httplib.h>
#include <strings.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "CVLCloud/HTTP/CloudHTTP.h"

namespace cvl::aitest {

// A Messages endpoint on 127.0.0.1, over plain HTTP or over HTTPS with a certificate signed
// by a certificate authority made for the run; the handler scripts each answer.
class AIFakeEndpoint {
 public:
  struct Request {
    std::string method;
    std::string path;    // decoded
    std::string target;  // as sent
    std::multimap<std::string, std::string> headers;
    std::string body;

    // Compares names without regard to case, which the multimap's own lookup would not do, and
    // returns the first match. A missing header and an empty one both give an empty string;
    // hasHeader() tells them apart.
    std::string header(const std::string& name) const {
      for (const auto& [key, value] : headers) {
        if (strcasecmp(key.c_str(), name.c_str()) == 0) return value;
      }
      return {};
    }
    bool hasHeader(const std::string& name) const {
      for (const auto& entry : headers) {
        if (strcasecmp(entry.first.c_str(), name.c_str()) == 0) return true;
      }
      return false;
    }
  };
  // Gets the request and its index (0 for the first).
  using Handler = std::function<void(const Request&, std::size_t, httplib::Response&)>;

  explicit AIFakeEndpoint(bool https) : https_(https) {
    if (https) {
      // Process id and object address together keep endpoints that are alive at the same time out
      // of each other's folder.
      dir_ =
          std::filesystem::temp_directory_path() / ("cvl-ai-" + std::to_string(::getpid()) + "-" +
                                                    std::to_string(reinterpret_cast<std::uintptr_t>(this)));
      std::filesystem::create_directories(dir_);
      const auto path = [this](const char* name) {
        return std::string("'").append((dir_ / name).string()).append("'");
      };
      const std::string commands =
          "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=CorvelTestCA -keyout " +
          path("ca.key") + " -out " + path("ca.pem") +
          " && openssl req -newkey rsa:2048 -nodes -subj /CN=127.0.0.1 -keyout " + path("key.pem") +
          " -out " + path("leaf.csr") + " && printf 'subjectAltName=IP:127.0.0.1\\n' > " + path("ext.cnf") +
          " && openssl x509 -req -in " + path("leaf.csr") + " -CA " + path("ca.pem") + " -CAkey " +
          path("ca.key") + " -CAcreateserial -days 1 -extfile " + path("ext.cnf") + " -out " +
          path("cert.pem");
      // The parentheses make the redirection cover the whole chain rather than its last command.
      if (std::system(("(" + commands + ") >/dev/null 2>&1").c_str()) != 0) {
        throw std::runtime_error("openssl could not make the test certificates");
      }
      server_ = std::make_unique<httplib::SSLServer>((dir_ / "cert.pem").c_str(), (dir_ / "key.pem").c_str());
    } else {
      server_ = std::make_unique<httplib::Server>();
    }
    auto route = [this](const httplib::Request& req, httplib::Response& res) {
      Request copy{req.method, req.path, req.target, {}, req.body};
      for (const auto& [key, value] : req.headers) copy.headers.emplace(key, value);
      Handler current;
      std::size_t index = 0;
      {
        // Taking the index and appending under one lock keeps the index equal to the request's
        // position in requests(), even when requests overlap. The handler is copied so that it
        // runs unlocked and may itself call requests() or setHandler().
        std::lock_guard lock(mutex_);
        index = requests_.size();
        requests_.push_back(copy);
        current = handler_;
      }
      if (current) current(copy, index, res);
    };
    server_->Get(".*", route);
    server_->Post(".*", route);
    // Binding comes before the thread starts, so port_ is already final when baseURL() reads it.
    port_ = server_->bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }

  ~AIFakeEndpoint() {
    // stop() makes the listening call return, without which join() would wait forever. The
    // certificates go last, when the server no longer runs.
    server_->stop();
    thread_.join();
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }

  // Applies from the next request on; one that has already copied the old handler finishes with
  // it.
  void setHandler(Handler handler) {
    std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
  }
  std::vector<Request> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  std::string baseURL() const {
    return std::string(https_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_);
  }
  std::shared_ptr<CurlHTTPSession> session() const {
    CurlHTTPSession::Options options;
    if (https_) {
      // The client is given the authority, not the server's own certificate, so the chain is
      // really verified. The file exists only as long as this endpoint.
      options.caFile = (dir_ / "ca.pem").string();
    } else {
      options.allowPlainHTTP = true;
    }
    return std::make_shared<CurlHTTPSession>(options);
  }

 private:
  bool https_;
  std::filesystem::path dir_;
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
  mutable std::mutex mutex_;
  Handler handler_;
  std::vector<Request> requests_;
};

// Event-stream lines of a scripted answer.
inline std::string dataLine(const std::string& json) { return "data: " + json + "\n\n"; }
// dump() adds the quotes and escapes the text, so a newline inside it becomes \n and cannot end
// the data line early.
inline std::string textDelta(const std::string& text) {
  return dataLine(R"({"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":)" +
                  nlohmann::json(text).dump() + "}}");
}
inline std::string endTurn() {
  return dataLine(R"({"type":"message_delta","delta":{"stop_reason":"end_turn"}})") +
         dataLine(R"({"type":"message_stop"})");
}

// Sends the chunks one by one; a closing script ends the connection without finishing the body.
inline void streamChunks(httplib::Response& res, std::vector<std::string> chunks, bool closeEarly = false) {
  // The provider runs after this function has returned, so the chunks and the position live on the
  // heap, owned by the lambda.
  auto shared = std::make_shared<std::vector<std::string>>(std::move(chunks));
  auto next = std::make_shared<std::size_t>(0);
  res.status = 200;
  res.set_chunked_content_provider("text/event-stream",
                                   [shared, next, closeEarly](size_t, httplib::DataSink& sink) {
                                     // One chunk goes out per call. With two chunks, the third
                                     // call ends the answer: done() completes the body, while
                                     // returning false drops the connection without the final
                                     // chunk.
                                     if (*next < shared->size()) {
                                       const auto& chunk = (*shared)[(*next)++];
                                       sink.write(chunk.data(), chunk.size());
                                       return true;
                                     }
                                     if (closeEarly) return false;
                                     sink.done();
                                     return true;
                                   });
}

}  // namespace cvl::aitest
