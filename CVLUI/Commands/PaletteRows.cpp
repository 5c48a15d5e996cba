/*
 * Rebuilds the palette's rows in the background whenever the model changes. Signals end in
 * invalidate(), which posts one prepare(); that reads the model, builds in a task and hands the
 * rows to take(). `pending_` and `preparing_` allow one build at a time, with one more after it if
 * a change came meanwhile.
 */
#include "CVLUI/Commands/PaletteRows.h"

#include <QPointer>

#include "CVLBase/Concurrency/Task.h"
#include "CVLUIModel/App/AppModel.h"

namespace cvl {

namespace {

std::shared_ptr<PaletteRows::Prepared> prepared(PaletteContext context) {
  // Must come before `context` is moved into the result.
  auto items = PaletteCatalog::items(context);
  return std::make_shared<PaletteRows::Prepared>(
      PaletteRows::Prepared{std::move(context), PaletteCatalog::Search(std::move(items))});
}

}  // namespace

PaletteRows::PaletteRows(AppModel& model, std::function<bool()> hasSidePanel, QObject* parent)
    : QObject(parent), model_(model), hasSidePanel_(std::move(hasSidePanel)) {
  auto& navigation = model.navigation();
  connect(&navigation, &NavigationState::shortcutsChanged, this, &PaletteRows::invalidate);
  connect(&navigation, &NavigationState::recentsChanged, this, &PaletteRows::invalidate);
  connect(&model, &AppModel::libraryChanged, this, &PaletteRows::invalidate);
  connect(&model, &AppModel::sessionsChanged, this, &PaletteRows::invalidate);
  connect(&model, &AppModel::selectedSessionIDChanged, this, &PaletteRows::invalidate);
  invalidate();
}

PaletteContext PaletteRows::context() const {
  return PaletteCatalog::detached(model_.paletteContext(hasSidePanel_()));
}

std::shared_ptr<PaletteRows::Prepared> PaletteRows::current() const {
  if (prepared_) return prepared_;
  PaletteContext context = this->context();
  // Without the library the build is short enough to run within this call. The result is not
  // stored.
  context.library = {};
  return prepared(std::move(context));
}

void PaletteRows::invalidate() {
  if (pending_) return;
  pending_ = true;
  if (!preparing_) post();
}

void PaletteRows::post() {
  // Posted, so that the changes of one turn are read once.
  MainExecutor::post([rows = QPointer<PaletteRows>(this)] {
    if (rows) rows->prepare();
  });
}

void PaletteRows::prepare() {
  // Cleared before the model is read, so a later change asks for another build.
  pending_ = false;
  preparing_ = true;
  Task::run([context = context()]() mutable { return prepared(std::move(context)); },
            [rows = QPointer<PaletteRows>(this)](TaskResult<std::shared_ptr<Prepared>> result) {
              // A failed build passes null, and take() then keeps the earlier rows.
              if (rows) rows->take(result.hasValue() ? result.value() : nullptr);
            });
}

void PaletteRows::take(std::shared_ptr<Prepared> rows) {
  preparing_ = false;
  // Checked before the null test, so a failed build does not lose a waiting change.
  if (pending_) post();
  if (!rows) return;
  prepared_ = std::move(rows);
  emit changed();
}

}  // namespace cvl
