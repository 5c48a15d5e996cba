#pragma once

#include <QObject>
#include <memory>
#include <vector>

#include "CVLCore/Preferences/UserDefaults.h"
#include "CVLUIModel/Workspaces/WorkspaceTemplate.h"

namespace cvl {

// Where the saved templates are kept. Used only by the library that holds it.
class WorkspaceTemplateStore {
 public:
  virtual ~WorkspaceTemplateStore() = default;
  // Never fails; empty when nothing is stored.
  virtual std::vector<WorkspaceTemplate> load() = 0;
  virtual void save(const std::vector<WorkspaceTemplate>& templates) = 0;
};

class InMemoryWorkspaceTemplateStore final : public WorkspaceTemplateStore {
 public:
  explicit InMemoryWorkspaceTemplateStore(std::vector<WorkspaceTemplate> templates = {})
      : templates(std::move(templates)) {}
  std::vector<WorkspaceTemplate> load() override { return templates; }
  void save(const std::vector<WorkspaceTemplate>& list) override { templates = list; }

  std::vector<WorkspaceTemplate> templates;
};

// The template document as one data value of the preferences.
class UserDefaultsWorkspaceTemplateStore final : public WorkspaceTemplateStore {
 public:
  static constexpr const char* key = "workspaceTemplates.v1";

  explicit UserDefaultsWorkspaceTemplateStore(std::shared_ptr<UserDefaults> defaults) : defaults(std::move(defaults)) {}
  std::vector<WorkspaceTemplate> load() override;
  // A list that cannot be encoded leaves the stored value as it was.
  void save(const std::vector<WorkspaceTemplate>& templates) override;

  const std::shared_ptr<UserDefaults> defaults;
};

// The saved templates, sorted by name (case ignored, digit runs by value); a new template
// replaces one of the same name, ignoring case. Reads its store once, writes the whole list
// after each add and remove. Main thread only.
class WorkspaceTemplateLibrary : public QObject {
  Q_OBJECT

 public:
  explicit WorkspaceTemplateLibrary(std::shared_ptr<WorkspaceTemplateStore> store, QObject* parent = nullptr);

  const std::vector<WorkspaceTemplate>& templates() const { return templates_; }
  // Takes the list as given: no sorting, no write; notifies only when it differs.
  void setTemplates(std::vector<WorkspaceTemplate> templates);
  const std::shared_ptr<WorkspaceTemplateStore>& store() const { return store_; }

  void add(WorkspaceTemplate workspaceTemplate);
  void remove(const UUID& id);

 signals:
  void templatesChanged();

 private:
  std::vector<WorkspaceTemplate> templates_;
  const std::shared_ptr<WorkspaceTemplateStore> store_;
};

}  // namespace cvl
