#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "CVLBase/Concurrency/SerialQueue.h"
#include "CVLBase/Core/Bytes.h"

namespace cvl {

// `refused`: the path is broken because the server's host answered that nothing listens on
// the port.
enum class MoshSocketEvent { ready, broken, refused };

// One open datagram socket toward the server.
class MoshDatagramSocket {
 public:
  virtual ~MoshDatagramSocket() = default;
  // Sends one datagram, or drops it once closed; reports nothing.
  virtual void send(ByteView datagram) = 0;
  // Afterwards no handler of this socket runs again.
  virtual void close() = 0;
};

class MoshDatagramNetwork {
 public:
  using DatagramHandler = std::function<void(Bytes)>;
  using EventHandler = std::function<void(MoshSocketEvent)>;

  virtual ~MoshDatagramNetwork() = default;
  // Handlers run on `queue`. Throws MoshError socketFailed.
  virtual std::shared_ptr<MoshDatagramSocket> openSocket(const std::string& host, std::int64_t port,
                                                         SerialQueue& queue, DatagramHandler onDatagram,
                                                         EventHandler onEvent) = 0;
};

// The system's UDP: a connected socket per call, on a fresh source port.
class NWMoshNetwork final : public MoshDatagramNetwork {
 public:
  std::shared_ptr<MoshDatagramSocket> openSocket(const std::string& host, std::int64_t port,
                                                 SerialQueue& queue, DatagramHandler onDatagram,
                                                 EventHandler onEvent) override;
};

class NWMoshSocket final : public MoshDatagramSocket, public std::enable_shared_from_this<NWMoshSocket> {
 public:
  // Takes the connected descriptor.
  NWMoshSocket(int fd, SerialQueue& queue);
  ~NWMoshSocket() override;
  NWMoshSocket(const NWMoshSocket&) = delete;
  NWMoshSocket& operator=(const NWMoshSocket&) = delete;

  void start(MoshDatagramNetwork::DatagramHandler onDatagram, MoshDatagramNetwork::EventHandler onEvent);
  void send(ByteView datagram) override;
  void close() override;
  // The local port the socket sends from.
  std::uint16_t localPort() const;

 private:
  void readAvailable();
  bool isClosed() const;

  const int fd_;
  SerialQueue& queue_;
  mutable std::mutex lock_;
  bool closed_ = false;
  MoshDatagramNetwork::DatagramHandler onDatagram_;
  MoshDatagramNetwork::EventHandler onEvent_;
  std::unique_ptr<FdWatch> watch_;
};

// Tells its owner when the machine's set of usable network interfaces changes, from the
// kernel's address and route events.
class MoshPathWatcher : public std::enable_shared_from_this<MoshPathWatcher> {
 public:
  // Starts watching at once; `onChange` runs on `queue`.
  static std::shared_ptr<MoshPathWatcher> start(SerialQueue& queue, std::function<void()> onChange);
  // A watcher fed by hand through pathUpdate.
  explicit MoshPathWatcher(std::function<void()> onChange);
  ~MoshPathWatcher();
  MoshPathWatcher(const MoshPathWatcher&) = delete;
  MoshPathWatcher& operator=(const MoshPathWatcher&) = delete;

  // One path update: the available interfaces in order and whether the path is usable.
  void pathUpdate(const std::vector<std::string>& names, bool satisfied);
  void cancel();

  // The names of the interfaces that are up, running and addressed, loopback excluded.
  static std::vector<std::string> currentInterfaces();

 private:
  void drainEvents();

  std::function<void()> onChange_;
  std::optional<std::vector<std::string>> lastInterfaces_;
  int fd_ = -1;
  std::unique_ptr<FdWatch> monitor_;
};

}  // namespace cvl
