/*
 * Keeps the sorted list of templates in memory and its copy in a store, here one data value of the
 * preferences. The store is read in the constructor; afterwards `add` and `remove` change the
 * list, notify, and then write all of it. Listeners connected directly therefore run before the
 * write.
 */
#include "CVLUIModel/Workspaces/WorkspaceTemplateLibrary.h"

#include <algorithm>

#include "CVLBase/Text/Text.h"

namespace cvl {

namespace {

// The sort is stable, so names that compare equal keep their order; "web2" comes before "web10".
void sortByName(std::vector<WorkspaceTemplate>& templates) {
  std::stable_sort(templates.begin(), templates.end(), [](const WorkspaceTemplate& a, const WorkspaceTemplate& b) {
    return Text::localizedStandardCompare(a.name, b.name) < 0;
  });
}

}  // namespace

std::vector<WorkspaceTemplate> UserDefaultsWorkspaceTemplateStore::load() {
  const auto data = defaults->data(key);
  if (!data) return {};
  return WorkspaceTemplateCoding::decode(std::string_view(reinterpret_cast<const char*>(data->data()), data->size()));
}

void UserDefaultsWorkspaceTemplateStore::save(const std::vector<WorkspaceTemplate>& templates) {
  const auto document = WorkspaceTemplateCoding::encode(templates);
  if (!document) return;
  defaults->setData(Bytes(document->begin(), document->end()), key);
}

WorkspaceTemplateLibrary::WorkspaceTemplateLibrary(std::shared_ptr<WorkspaceTemplateStore> store, QObject* parent)
    : QObject(parent), store_(std::move(store)) {
  // Decoding keeps the order of the document, so the list is sorted here.
  auto loaded = store_->load();
  sortByName(loaded);
  templates_ = std::move(loaded);
}

void WorkspaceTemplateLibrary::setTemplates(std::vector<WorkspaceTemplate> templates) {
  if (templates == templates_) return;
  templates_ = std::move(templates);
  emit templatesChanged();
}

void WorkspaceTemplateLibrary::add(WorkspaceTemplate workspaceTemplate) {
  // Works on a copy, because `setTemplates` compares the new list with the old one to decide
  // whether to notify.
  auto list = templates_;
  // Adding "Prod" drops an existing "prod" together with its id; the new template keeps its own.
  std::erase_if(list, [&](const WorkspaceTemplate& existing) {
    return Text::localizedCaseInsensitiveCompare(existing.name, workspaceTemplate.name) == 0;
  });
  list.push_back(std::move(workspaceTemplate));
  sortByName(list);
  setTemplates(std::move(list));
  store_->save(templates_);
}

// An unknown id leaves the list as it was, but the signal and the write still follow.
void WorkspaceTemplateLibrary::remove(const UUID& id) {
  std::erase_if(templates_, [&](const WorkspaceTemplate& existing) { return existing.id == id; });
  emit templatesChanged();
  store_->save(templates_);
}

}  // namespace cvl
