#include "CVLSSH/Mosh/MoshSocket.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "CVLSSH/Mosh/MoshError.h"

namespace cvl {

namespace {

// Errors the kernel reports from ICMP for a connected UDP socket: the path is broken
// (a restarted server, NAT churn) but the socket itself still works.
bool isPathError(int error) {
  return error == ECONNREFUSED || error == EHOSTUNREACH || error == ENETUNREACH || error == EHOSTDOWN ||
         error == ENETDOWN || error == EPROTO;
}

MoshSocketEvent pathEvent(int error) {
  return error == ECONNREFUSED ? MoshSocketEvent::refused : MoshSocketEvent::broken;
}

}  // namespace

std::shared_ptr<MoshDatagramSocket> NWMoshNetwork::openSocket(const std::string& host, std::int64_t port,
                                                              SerialQueue& queue, DatagramHandler onDatagram,
                                                              EventHandler onEvent) {
  if (host.empty() || port < 1 || port > 65535) throw MoshError::socketFailed("invalid address");
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_DGRAM;
  hints.ai_protocol = IPPROTO_UDP;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  if (const int status = getaddrinfo(host.c_str(), service.c_str(), &hints, &found); status != 0) {
    throw MoshError::socketFailed(gai_strerror(status));
  }
  int fd = -1;
  int lastError = 0;
  for (addrinfo* entry = found; entry; entry = entry->ai_next) {
    fd = ::socket(entry->ai_family, entry->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, entry->ai_protocol);
    if (fd < 0) {
      lastError = errno;
      continue;
    }
    if (::connect(fd, entry->ai_addr, entry->ai_addrlen) == 0) break;
    lastError = errno;
    ::close(fd);
    fd = -1;
  }
  freeaddrinfo(found);
  if (fd < 0) throw MoshError::socketFailed(std::strerror(lastError));
  auto socket = std::make_shared<NWMoshSocket>(fd, queue);
  socket->start(std::move(onDatagram), std::move(onEvent));
  return socket;
}

NWMoshSocket::NWMoshSocket(int fd, SerialQueue& queue) : fd_(fd), queue_(queue) {}

NWMoshSocket::~NWMoshSocket() {
  close();
  // No watch took the descriptor over.
  if (!watch_) ::close(fd_);
}

void NWMoshSocket::start(MoshDatagramNetwork::DatagramHandler onDatagram,
                         MoshDatagramNetwork::EventHandler onEvent) {
  onDatagram_ = std::move(onDatagram);
  onEvent_ = std::move(onEvent);
  std::weak_ptr<NWMoshSocket> weak = weak_from_this();
  // The descriptor closes once the watch has stopped, on the queue.
  watch_ = queue_.watch(
      fd_, SerialQueue::Interest::read,
      [weak] {
        if (auto self = weak.lock()) self->readAvailable();
      },
      [fd = fd_] { ::close(fd); });
  watch_->resume();
  queue_.async([weak] {
    auto self = weak.lock();
    if (self && !self->isClosed()) self->onEvent_(MoshSocketEvent::ready);
  });
}

bool NWMoshSocket::isClosed() const {
  std::lock_guard guard(lock_);
  return closed_;
}

void NWMoshSocket::readAvailable() {
  // One datagram larger than any the server sends, so nothing is cut.
  Bytes buffer(65536);
  for (int round = 0; round < 64; ++round) {
    if (isClosed()) return;
    const ssize_t received = ::recv(fd_, buffer.data(), buffer.size(), MSG_DONTWAIT);
    if (received < 0) {
      const int error = errno;
      if (error == EAGAIN || error == EWOULDBLOCK || error == EINTR) return;
      if (isPathError(error)) {
        onEvent_(pathEvent(error));
        continue;
      }
      watch_->suspend();
      return;
    }
    if (received == 0) continue;
    onDatagram_(Bytes(buffer.begin(), buffer.begin() + received));
  }
}

void NWMoshSocket::send(ByteView datagram) {
  if (isClosed()) return;
  // A lost datagram is covered by retransmission. An ICMP error that the kernel hands to
  // this call instead of the next receive still reports the broken path.
  if (::send(fd_, datagram.data(), datagram.size(), MSG_NOSIGNAL | MSG_DONTWAIT) >= 0 || !isPathError(errno))
    return;
  queue_.async([weak = weak_from_this(), event = pathEvent(errno)] {
    auto self = weak.lock();
    if (self && !self->isClosed()) self->onEvent_(event);
  });
}

void NWMoshSocket::close() {
  {
    std::lock_guard guard(lock_);
    if (closed_) return;
    closed_ = true;
  }
  if (watch_) watch_->cancel();
}

std::uint16_t NWMoshSocket::localPort() const {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) return 0;
  if (address.ss_family == AF_INET) return ntohs(reinterpret_cast<sockaddr_in*>(&address)->sin_port);
  return ntohs(reinterpret_cast<sockaddr_in6*>(&address)->sin6_port);
}

MoshPathWatcher::MoshPathWatcher(std::function<void()> onChange) : onChange_(std::move(onChange)) {}

MoshPathWatcher::~MoshPathWatcher() { cancel(); }

std::shared_ptr<MoshPathWatcher> MoshPathWatcher::start(SerialQueue& queue, std::function<void()> onChange) {
  auto watcher = std::make_shared<MoshPathWatcher>(std::move(onChange));
  const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
  if (fd >= 0) {
    sockaddr_nl address{};
    address.nl_family = AF_NETLINK;
    address.nl_groups =
        RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR | RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_ROUTE;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
      watcher->fd_ = fd;
      std::weak_ptr<MoshPathWatcher> weak = watcher;
      watcher->monitor_ = queue.watch(
          fd, SerialQueue::Interest::read,
          [weak] {
            if (auto self = weak.lock()) self->drainEvents();
          },
          [fd] { ::close(fd); });
      watcher->monitor_->resume();
    } else {
      ::close(fd);
    }
  }
  // The first update only records the interfaces.
  queue.async([weak = std::weak_ptr<MoshPathWatcher>(watcher)] {
    if (auto self = weak.lock()) {
      const auto names = currentInterfaces();
      self->pathUpdate(names, !names.empty());
    }
  });
  return watcher;
}

void MoshPathWatcher::drainEvents() {
  char buffer[8192];
  while (::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT) > 0) {
  }
  const auto names = currentInterfaces();
  pathUpdate(names, !names.empty());
}

void MoshPathWatcher::pathUpdate(const std::vector<std::string>& names, bool satisfied) {
  const bool changed = lastInterfaces_ && *lastInterfaces_ != names;
  lastInterfaces_ = names;
  if (changed && satisfied && onChange_) onChange_();
}

void MoshPathWatcher::cancel() {
  onChange_ = nullptr;
  if (monitor_) monitor_->cancel();
}

std::vector<std::string> MoshPathWatcher::currentInterfaces() {
  std::vector<std::string> names;
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return names;
  for (ifaddrs* entry = list; entry; entry = entry->ifa_next) {
    if (!entry->ifa_addr || !entry->ifa_name) continue;
    const auto family = entry->ifa_addr->sa_family;
    if (family != AF_INET && family != AF_INET6) continue;
    const auto flags = entry->ifa_flags;
    if ((flags & IFF_UP) == 0 || (flags & IFF_RUNNING) == 0 || (flags & IFF_LOOPBACK) != 0) continue;
    if (std::find(names.begin(), names.end(), entry->ifa_name) == names.end())
      names.emplace_back(entry->ifa_name);
  }
  ::freeifaddrs(list);
  return names;
}

}  // namespace cvl
