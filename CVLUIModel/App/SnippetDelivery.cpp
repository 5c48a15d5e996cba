/*
 * Routes a snippet by delivery: paste goes unchanged to insertText, while run is converted by
 * SnippetText::terminalInput before sendText; a session that is not connected gets neither text
 * nor callback.
 */
#include "CVLUIModel/App/SnippetDelivery.h"

#include "CVLCore/Remote/SnippetText.h"
#include "CVLTerminal/Session/TerminalSession.h"

namespace cvl {

void deliver(SnippetDelivery delivery, const std::string& text, TerminalSession& session) {
  if (!session.isConnected()) return;
  if (session.onUserInput) session.onUserInput();
  switch (delivery) {
    case SnippetDelivery::paste:
      session.insertText(text);
      return;
    case SnippetDelivery::run:
      session.sendText(SnippetText::terminalInput(text));
      return;
  }
}

}  // namespace cvl
