#pragma once

#include <string>

namespace cvl {

class AppIdentifier {
 public:
  // The application's identifier, a build setting ("com.corvelssh.CorvelSSH" by default);
  // also the Secret Service `service` attribute, the syslog ident and the desktop-file id.
  static const std::string& bundleIdentifier();
};

}  // namespace cvl
