#pragma once

#include <string>

namespace cvl {

class TerminalSession;

// How a snippet's text reaches a session: typed as commands, or handed to the view's paste.
enum class SnippetDelivery { run, paste };

// Nothing happens unless the session is connected; the session's user-input callback runs
// first. `run` ends every line with a carriage return; `paste` hands the text over unchanged.
void deliver(SnippetDelivery delivery, const std::string& text, TerminalSession& session);

}  // namespace cvl
