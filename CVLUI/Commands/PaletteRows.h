#pragma once

#include <QObject>
#include <functional>
#include <memory>

#include "CVLUIModel/Commands/PaletteCatalog.h"

namespace cvl {

class AppModel;

// The palette's rows of the model's latest state, kept between openings of the palette: they are
// built and prepared on a worker at start and after each change of the library, the sessions and
// the navigation, the changes of one turn read once. A session's own title and state are followed
// by an open palette only, so a shell retitling itself costs nothing while none is open.
class PaletteRows : public QObject {
  Q_OBJECT

 public:
  // The rows of one state of the model, with the context they were built from.
  struct Prepared {
    PaletteContext context;
    PaletteCatalog::Search search;
  };

  // `hasSidePanel` is asked each time the model is read.
  PaletteRows(AppModel& model, std::function<bool()> hasSidePanel, QObject* parent = nullptr);

  // The rows to show now: the latest prepared, or till the first come, those that take no host
  // library to build (sessions, commands, remembered quick connects).
  std::shared_ptr<Prepared> current() const;
  // Whether rows of the model were prepared.
  bool isPrepared() const { return prepared_ != nullptr; }
  // Reads the model again on the next turn, also for what changes without telling (what the
  // window can carry out, whether it has a side panel).
  void invalidate();

 signals:
  // New rows were prepared: `current()` holds them.
  void changed();

 private:
  void post();
  void prepare();
  void take(std::shared_ptr<Prepared> rows);
  PaletteContext context() const;

  AppModel& model_;
  std::function<bool()> hasSidePanel_;
  std::shared_ptr<Prepared> prepared_;
  // A worker builds rows; another change came while it did, or is waiting for its turn.
  bool preparing_ = false;
  bool pending_ = false;
};

}  // namespace cvl
