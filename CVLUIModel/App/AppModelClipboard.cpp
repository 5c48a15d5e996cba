#include "CVLBase/Concurrency/Executor.h"
#include "CVLBase/Text/Text.h"
#include "CVLUIModel/App/AppModel.h"
#include "CVLUIModel/Text/ErrorText.h"
#include "CVLUIModel/Text/UIText.h"

namespace cvl {

void AppModel::copyPublic(const std::string& text) {
  if (clipboardCopy) clipboardCopy(text, ClipboardKind::publicData);
}

void AppModel::copyPrivateKey(const SSHKeyRecord& key) {
  assertMainThread();
  // A private key never leaves without the device owner's say, also where the device offers
  // no owner authentication.
  confirmPresence(uiText("Copy the private key \"%1\"", {key.name}), [model = QPointer<AppModel>(this),
                                                                      key](bool confirmed) {
    if (!confirmed || !model) return;
    model->secrets().read(key.privateKeySecretRef, [model,
                                                    key](TaskResult<std::optional<SecretBytes>> result) {
      if (!model) return;
      if (!result.hasValue()) return model->reportError(ErrorText::message(result.error()));
      const auto& stored = result.value();
      const auto text = stored ? Text::decodeUTF8Strict(stored->view()) : std::nullopt;
      if (!text) {
        model->reportError(uiText("The private key \"%1\" is missing. Import it again in Keys.", {key.name}));
        return;
      }
      if (model->clipboardCopy) model->clipboardCopy(*text, ClipboardKind::secret);
    });
  });
}

}  // namespace cvl
