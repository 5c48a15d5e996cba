#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "CVLTerminal/Engine/TerminalEngineDelegate.h"

namespace cvl {

// Keeps everything a terminal view reports.
struct RecordingTerminalDelegate : TerminalEngineDelegate {
  std::string sent;
  std::vector<std::pair<int, int>> sizes;
  std::vector<std::string> titles;
  std::vector<std::string> clipboardWrites;
  int clipboardReads = 0;
  std::optional<Bytes> clipboard;  // what a clipboard read gets
  std::function<void()> onSend;

  void send(ByteView bytes) override {
    sent.append(bytes.begin(), bytes.end());
    if (onSend) onSend();
  }
  void sizeChanged(int columns, int rows) override { sizes.emplace_back(columns, rows); }
  void titleChanged(const std::string& title) override { titles.push_back(title); }
  void clipboardCopy(ByteView content) override {
    clipboardWrites.emplace_back(content.begin(), content.end());
  }
  std::optional<Bytes> clipboardRead() override {
    ++clipboardReads;
    return clipboard;
  }
};

}  // namespace cvl
