/*
 * Drives a FIDO HID interface through hidapi, with one reader loop on the device's own queue and
 * callers on other threads. The loop polls for input reports, stores them under `lock` and wakes
 * readReport(); writes go straight to the handle under `deviceLock`. Closing only sets a flag: the
 * reader notices it, leaves its loop and frees the handle. Where both locks are needed,
 * `deviceLock` is taken first.
 */
#include "CVLSSH/SecurityKey/HidapiHIDDevice.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "CVLBase/System/AppIdentifier.h"
#include "CVLSSH/SecurityKey/HidapiLibrary.h"
#include "CVLSSH/Transport/HardwareKeyError.h"

namespace cvl {

namespace {

// Also bounds how long the reader takes to notice a close, since it checks the flag between reads.
constexpr int readPollMilliseconds = 100;
constexpr std::size_t reportLength = 64;

// The library, opened and initialised on first use; HardwareKeyError::unavailable naming it when
// it is not installed.
const HidapiLibrary& hidapi() {
  const HidapiLibrary* library = HidapiLibrary::load();
  if (!library) throw HardwareKeyError::unavailable(std::string(HidapiHIDDevice::librarySoname));
  return *library;
}

bool initialiseHidapi() {
  // The static keeps the result of the one hid_init call, so a failed initialisation is not
  // retried. If hidapi() throws, the static stays unset and the next call tries again.
  static const bool ready = hidapi().hid_init() == 0;
  return ready;
}

}  // namespace

// Shared by the device object and the reader's closure, so it lives until both have let go.
struct HidapiHIDDevice::State {
  std::mutex lock;
  std::condition_variable arrived;
  std::deque<Bytes> reports;
  bool closed = false;

  // Guards the handle between writers and the reader thread's final close.
  std::mutex deviceLock;
  hid_device* device = nullptr;

  void readUntilClosed() {
    std::uint8_t buffer[reportLength];
    for (;;) {
      {
        std::lock_guard guard(lock);
        if (closed) break;
      }
      // No lock is held while this blocks, so writes can go out meanwhile. The handle stays valid
      // because only this thread closes it.
      const int count = hidapi().hid_read_timeout(device, buffer, sizeof buffer, readPollMilliseconds);
      // A failed read, such as after the key is unplugged, counts as a close and wakes the waiting
      // readers.
      if (count < 0) {
        markClosed();
        break;
      }
      if (count == 0) continue;
      std::lock_guard guard(lock);
      reports.emplace_back(buffer, buffer + count);
      arrived.notify_one();
    }
    // Waits for a write in progress to finish; clearing the pointer then keeps later writes off
    // the freed handle.
    std::lock_guard guard(deviceLock);
    hidapi().hid_close(device);
    device = nullptr;
  }

  // True when this call closed it.
  bool markClosed() {
    std::lock_guard guard(lock);
    const bool wasClosed = closed;
    closed = true;
    arrived.notify_all();
    return !wasClosed;
  }
};

std::shared_ptr<HidapiHIDDevice> HidapiHIDDevice::findSecurityKey() {
  if (!initialiseHidapi()) return nullptr;
  hid_device_info* devices = hidapi().hid_enumerate(0, 0);
  std::shared_ptr<HidapiHIDDevice> found;
  // An interface that fails to open yields null and the search goes on with the next one.
  for (hid_device_info* info = devices; info != nullptr && !found; info = info->next) {
    if (info->usage_page == fidoUsagePage && info->usage == ctapHIDUsage && info->path != nullptr) {
      found = open(info->path);
    }
  }
  hidapi().hid_free_enumeration(devices);
  return found;
}

std::shared_ptr<HidapiHIDDevice> HidapiHIDDevice::open(const std::string& path) {
  if (!initialiseHidapi()) return nullptr;
  hid_device* handle = hidapi().hid_open_path(path.c_str());
  if (handle == nullptr) return nullptr;
  auto state = std::make_shared<State>();
  state->device = handle;
  return std::shared_ptr<HidapiHIDDevice>(new HidapiHIDDevice(std::move(state)));
}

HidapiHIDDevice::HidapiHIDDevice(std::shared_ptr<State> state)
    : state_(std::move(state)), queue_(AppIdentifier::bundleIdentifier() + ".hid") {
  queue_.async([state = state_] { state->readUntilClosed(); });
}

HidapiHIDDevice::~HidapiHIDDevice() {
  // The queue drains on destruction: the reader sees the flag and closes the handle.
  close();
}

void HidapiHIDDevice::writeReport(ByteView report) {
  // hidraw takes the report identifier first; FIDO interfaces have none, so it is 0.
  Bytes packet{0};
  appendBytes(packet, report);
  // Held across the whole write so that the reader cannot close the handle halfway through.
  std::lock_guard guard(state_->deviceLock);
  {
    std::lock_guard closedGuard(state_->lock);
    if (state_->closed) throw HardwareKeyError::noDevice();
  }
  if (state_->device == nullptr || hidapi().hid_write(state_->device, packet.data(), packet.size()) < 0) {
    throw HardwareKeyError::noDevice();
  }
}

std::optional<Bytes> HidapiHIDDevice::readReport(double timeoutSeconds) {
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                             std::chrono::duration<double>(timeoutSeconds));
  std::unique_lock guard(state_->lock);
  // Stored reports go out before `closed` is looked at, so a reply that arrived ahead of the close
  // can still be read.
  while (state_->reports.empty()) {
    if (state_->closed) throw HardwareKeyError::noDevice();
    // The list is checked again after a time-out, as a report may have come in just then. Spurious
    // wake-ups loop against the same deadline, so they do not lengthen the wait.
    if (state_->arrived.wait_until(guard, deadline) == std::cv_status::timeout && state_->reports.empty()) {
      return std::nullopt;
    }
  }
  Bytes report = std::move(state_->reports.front());
  state_->reports.pop_front();
  return report;
}

void HidapiHIDDevice::close() { state_->markClosed(); }

}  // namespace cvl
