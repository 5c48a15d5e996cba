#define CPPHTTPLIB_OPENSSL_SUPPORT
#include "CVLTestSupport/Peers/HTTPSFakeServer.h"

#include <httplib.h>
#include <strings.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>

namespace cvl {

namespace {

void run(const std::string& command) {
  if (std::system((command + " >/dev/null 2>&1").c_str()) != 0) {
    throw std::runtime_error("openssl failed: " + command);
  }
}

// A certificate authority and a server certificate it signed, both made for this run.
void makeCertificates(const std::filesystem::path& dir) {
  const auto at = [&](const char* name) {
    return std::string("'").append((dir / name).string()).append("'");
  };
  writeTextFile(dir / "server.ext",
                "basicConstraints=CA:FALSE\nsubjectAltName=IP:127.0.0.1,DNS:localhost\n"
                "extendedKeyUsage=serverAuth\n");
  run("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 1 -subj "
      "/CN=cvl-test-ca -keyout " +
      at("ca.key") + " -out " + at("ca.pem"));
  run("openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj /CN=127.0.0.1 -keyout " +
      at("server.key") + " -out " + at("server.csr"));
  run("openssl x509 -req -days 1 -in " + at("server.csr") + " -CA " + at("ca.pem") + " -CAkey " +
      at("ca.key") + " -CAcreateserial -extfile " + at("server.ext") + " -out " + at("server.pem"));
}

std::vector<std::pair<std::string, std::string>> queryItems(const std::string& target) {
  std::vector<std::pair<std::string, std::string>> items;
  const auto mark = target.find('?');
  if (mark == std::string::npos) return items;
  const std::string query = target.substr(mark + 1);
  std::size_t start = 0;
  while (start <= query.size()) {
    auto end = query.find('&', start);
    if (end == std::string::npos) end = query.size();
    const std::string item = query.substr(start, end - start);
    if (!item.empty()) {
      const auto equals = item.find('=');
      const std::string key = item.substr(0, equals);
      const std::string value = equals == std::string::npos ? "" : item.substr(equals + 1);
      items.emplace_back(httplib::detail::decode_url(key, true), httplib::detail::decode_url(value, true));
    }
    start = end + 1;
  }
  return items;
}

}  // namespace

std::string HTTPSFakeServer::Request::header(const std::string& name) const {
  for (const auto& [key, value] : headers) {
    if (strcasecmp(key.c_str(), name.c_str()) == 0) return value;
  }
  return {};
}

std::string HTTPSFakeServer::Request::queryItem(const std::string& name) const {
  for (const auto& [key, value] : query) {
    if (key == name) return value;
  }
  return {};
}

bool HTTPSFakeServer::Request::hasQueryItem(const std::string& name) const {
  for (const auto& item : query) {
    if (item.first == name) return true;
  }
  return false;
}

HTTPSFakeServer::HTTPSFakeServer() : dir_("cvl-https") {
  makeCertificates(dir_.path());
  server_ =
      std::make_unique<httplib::SSLServer>((dir_ / "server.pem").c_str(), (dir_ / "server.key").c_str());
  auto route = [this](const httplib::Request& req, httplib::Response& res) {
    Request copy;
    copy.method = req.method;
    copy.path = req.path;
    copy.query = queryItems(req.target);
    for (const auto& [key, value] : req.headers) copy.headers.emplace(key, value);
    copy.body = req.body;
    Handler current;
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(copy);
      current = handler_;
    }
    if (current) {
      current(copy, res);
    } else {
      res.status = 404;
    }
  };
  server_->Get(".*", route);
  server_->Post(".*", route);
  server_->Put(".*", route);
  server_->Patch(".*", route);
  server_->Delete(".*", route);
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("the HTTPS fake could not bind");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

HTTPSFakeServer::~HTTPSFakeServer() {
  server_->stop();
  thread_.join();
}

void HTTPSFakeServer::setHandler(Handler handler) {
  std::lock_guard lock(mutex_);
  handler_ = std::move(handler);
}

std::vector<HTTPSFakeServer::Request> HTTPSFakeServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void HTTPSFakeServer::clearRequests() {
  std::lock_guard lock(mutex_);
  requests_.clear();
}

std::string HTTPSFakeServer::origin() const { return "https://127.0.0.1:" + std::to_string(port_); }

std::string HTTPSFakeServer::caFile() const { return (dir_ / "ca.pem").string(); }

}  // namespace cvl
