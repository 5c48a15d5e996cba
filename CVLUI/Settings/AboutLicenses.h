#pragma once

#include <QString>
#include <QWidget>
#include <optional>
#include <string>
#include <vector>

class QPlainTextEdit;
class QStackedWidget;

namespace cvl {

// The product's web addresses, set by the build; an address the build leaves empty, or one that
// is no absolute URL, is absent.
struct AppLinks {
  static std::optional<std::string> link(const std::string& text);
  static std::optional<std::string> sourceCode();
  static std::optional<std::string> website();
  static std::optional<std::string> privacyPolicy();
  static std::optional<std::string> termsOfUse();
};

// The product's own values from the build.
struct AppBuildInfo {
  static std::string version();
  static std::string buildNumber();
  static std::string copyright();
};

// One library this build links, with its version as the running process reports it.
struct ThirdPartyComponent {
  enum class Platforms { all, macOSOnly };

  std::string name;
  std::string version;
  std::string license;
  std::string homepage;
  // Files that may hold the licence (the UI bundle's resource first), the first readable one wins.
  std::vector<std::string> licenseFiles;
  Platforms platforms = Platforms::all;

  static const std::vector<ThirdPartyComponent>& list();
  // The component's role in one line; empty for a name outside the table.
  std::string summary() const;
  // The licence text read now, absent when no file can be read as UTF-8.
  std::optional<std::string> licenseText() const;
};

struct Acknowledgement {
  std::string name;
  std::string license;
  std::string homepage;

  static const std::vector<Acknowledgement>& list();
  std::string note() const;
};

// The whole file as UTF-8 text; absent when it cannot be read or is not valid UTF-8.
std::optional<std::string> readLicenseText(const std::vector<std::string>& candidates);
// The product's own licence, the GNU GPL version 3, from the UI bundle (else as installed on the system).
std::optional<std::string> appLicenseText();

// A licence (or any long text) in a scrolling, selectable monospaced view.
class LicenseTextView : public QWidget {
  Q_OBJECT

 public:
  LicenseTextView(const QString& title, const std::optional<std::string>& text, QWidget* parent = nullptr);
  QString title() const { return title_; }
  QString text() const;

 signals:
  void back();

 private:
  QString title_;
  QPlainTextEdit* body_;
};

// The about page: version, the product's licence, links, the components with their licence
// texts, and the acknowledgements.
class AboutLicensesView : public QWidget {
  Q_OBJECT

 public:
  explicit AboutLicensesView(QWidget* parent = nullptr);

  // Shows the licence page of a component or of the product ("GPL-3.0").
  void openLicense(const QString& title, const std::optional<std::string>& text);
  LicenseTextView* licensePage() const;

 private:
  QStackedWidget* stack_;
  QWidget* page_;
};

}  // namespace cvl
