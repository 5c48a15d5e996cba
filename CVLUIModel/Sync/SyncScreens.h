#pragma once

#include <functional>
#include <string>

namespace cvl {

class SecureClipboard;
class SyncController;

// What the sync screens take of the application: the controller every action goes to, the
// clipboard that holds a copied recovery code for a short time, and the error banner.
struct SyncScreens {
  SyncController& sync;
  std::function<SecureClipboard*()> clipboard;
  std::function<void(std::string message)> reportError;
};

}  // namespace cvl
