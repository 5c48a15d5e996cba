#pragma once

#include <QPointer>
#include <QWidget>
#include <memory>
#include <optional>
#include <vector>

#include "CVLCore/Trust/HostKeyAuthority.h"
#include "CVLCore/Trust/KnownHost.h"
#include "CVLUI/Widgets/EditorChrome.h"

class QPlainTextEdit;
class QLineEdit;
class QVBoxLayout;

namespace cvl {

class AppModel;
class DatabaseObservation;

// Adds one trusted host CA or revoked key from a pasted line.
class HostAuthorityEditorView : public EditorChrome {
  Q_OBJECT

 public:
  HostAuthorityEditorView(AppModel& model, HostKeyAuthority::Marker marker, QWidget* parent = nullptr);

  // True when the entry was stored; otherwise the error row says why and the sheet stays.
  bool saveAuthority();

  QLineEdit* patternsField() const { return patterns_; }
  QPlainTextEdit* keyEditor() const { return keyLine_; }

 private:
  AppModel& model_;
  HostKeyAuthority::Marker marker_;
  QLineEdit* patterns_;
  QPlainTextEdit* keyLine_;
};

// What the connection flow trusts and refuses: trusted host CAs, revoked keys and the host keys
// trusted on first use, live from the database. Removals are soft deletes; the lists change
// only when an observation delivers.
class KnownHostsView : public QWidget {
  Q_OBJECT

 public:
  explicit KnownHostsView(AppModel& model, QWidget* parent = nullptr);
  ~KnownHostsView() override;

  static bool knownHostOrder(const KnownHost& a, const KnownHost& b);
  static bool authorityOrder(const HostKeyAuthority& a, const HostKeyAuthority& b);

  const std::vector<KnownHost>& knownHosts() const { return knownHosts_; }
  const std::vector<HostKeyAuthority>& authorities() const { return authorities_; }

  void removeKnownHost(const KnownHost& host);
  void removeAuthority(const HostKeyAuthority& authority);
  void copyKnownHostsLine(const HostKeyAuthority& authority);
  // Opens the editor sheet for the marker.
  void add(HostKeyAuthority::Marker marker);
  HostAuthorityEditorView* editor() const { return editor_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void render();
  void performReportingErrors(const std::function<void()>& action);

  AppModel& model_;
  std::vector<KnownHost> knownHosts_;
  std::vector<HostKeyAuthority> authorities_;
  std::unique_ptr<DatabaseObservation> knownHostsObservation_;
  std::unique_ptr<DatabaseObservation> authoritiesObservation_;
  QVBoxLayout* sections_[3] = {};
  QPointer<HostAuthorityEditorView> editor_;
};

}  // namespace cvl
