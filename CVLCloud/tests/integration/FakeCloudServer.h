/*
 * Gives the integration tests a real HTTPS server whose answers a test can swap at run time and
 * whose GET and POST requests are recorded. The constructor makes the certificate, binds a free
 * port and returns only once the listener runs; the destructor undoes this in reverse. Requests
 * are handled on the server's threads, so the handler and the log are shared under one mutex.
 * Clients from http() use the generated certificate as their CA file.
 */
#pragma once

#define CPPHTTPLIB_OPENSSL_SUPPORT
#include <gtest/gtest.h>
#include <httplib.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "CVLCloud/HTTP/CloudHTTP.h"
#include "CVLCloud/Provider/CloudProviderError.h"

namespace cvl::cloudtest {

// An HTTPS server on 127.0.0.1 with a certificate made for the run, trusted by the clients it hands out.
class FakeCloudServer {
 public:
  struct Request {
    std::string method;
    std::string path;
    std::string query;
    std::multimap<std::string, std::string> headers;
    std::string body;

    // Names are compared without regard to case and the first match wins. A missing header gives
    // an empty string, just like an empty one.
    std::string header(const std::string& name) const {
      for (const auto& [key, value] : headers) {
        if (strcasecmp(key.c_str(), name.c_str()) == 0) return value;
      }
      return {};
    }
  };
  using Handler = std::function<void(const Request&, httplib::Response&)>;

  FakeCloudServer() {
    dir_ = std::filesystem::temp_directory_path() / ("cvl-cloud-" + std::to_string(::getpid()) + "-" +
                                                     std::to_string(reinterpret_cast<std::uintptr_t>(this)));
    std::filesystem::create_directories(dir_);
    // The subjectAltName entry is needed because clients connect by IP address and check it
    // against the certificate; -nodes leaves the key without a passphrase, so the server can load
    // it unattended.
    const std::string command =
        "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 "
        "-addext subjectAltName=IP:127.0.0.1 -keyout '" +
        (dir_ / "key.pem").string() + "' -out '" + (dir_ / "cert.pem").string() + "' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) throw std::runtime_error("openssl could not make a certificate");
    server_ = std::make_unique<httplib::SSLServer>((dir_ / "cert.pem").c_str(), (dir_ / "key.pem").c_str());
    auto route = [this](const httplib::Request& req, httplib::Response& res) {
      Request copy;
      copy.method = req.method;
      copy.path = req.path;
      std::string query;
      // The query is put together again from decoded parameters, which httplib keeps sorted by
      // name, so it can differ from the text the client sent.
      for (const auto& [key, value] : req.params) {
        if (!query.empty()) query += '&';
        query += key + "=" + value;
      }
      copy.query = query;
      for (const auto& [key, value] : req.headers) copy.headers.emplace(key, value);
      copy.body = req.body;
      // The handler is copied under the lock but called outside it, so a handler may itself call
      // requests() or setHandler() without a deadlock. The request is logged before the handler
      // runs.
      Handler current;
      {
        std::lock_guard lock(mutex_);
        requests_.push_back(copy);
        current = handler_;
      }
      if (current) current(copy, res);
    };
    server_->Get(".*", route);
    server_->Post(".*", route);
    port_ = server_->bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }

  ~FakeCloudServer() {
    // Stopping makes listen_after_bind return, which lets the join finish; destroying a thread
    // that is still joinable would end the process.
    server_->stop();
    thread_.join();
    std::filesystem::remove_all(dir_);
  }

  void setHandler(Handler handler) {
    std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
  }
  std::vector<Request> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  int port() const { return port_; }
  std::string host() const { return "127.0.0.1:" + std::to_string(port_); }
  std::string url(const std::string& path) const { return "https://" + host() + path; }
  std::string caFile() const { return (dir_ / "cert.pem").string(); }

  // A client that trusts this server and records its waits instead of sleeping.
  CloudHTTP http(std::shared_ptr<std::vector<double>> waits = std::make_shared<std::vector<double>>()) const {
    CloudHTTP client(std::make_shared<CurlHTTPSession>(CurlHTTPSession::Options{caFile(), false}));
    client.sleep = [waits](double seconds) { waits->push_back(seconds); };
    return client;
  }

 private:
  std::filesystem::path dir_;
  std::unique_ptr<httplib::SSLServer> server_;
  std::thread thread_;
  int port_ = 0;
  mutable std::mutex mutex_;
  Handler handler_;
  std::vector<Request> requests_;
};

// The error the call throws; a test failure when it throws none.
inline CloudProviderError failureOf(const std::function<void()>& call) {
  // Exceptions of other types pass through to the test. ADD_FAILURE does not leave the function,
  // so a value must still be returned after it.
  try {
    call();
  } catch (const CloudProviderError& error) {
    return error;
  }
  ADD_FAILURE() << "no failure";
  return CloudProviderError::throttled();
}

}  // namespace cvl::cloudtest
