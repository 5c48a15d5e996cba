#pragma once

#include <filesystem>
#include <functional>

namespace cvl {

// Shows the file selected in the desktop's file manager (org.freedesktop.FileManager1
// ShowItems), or opens its folder when no file manager answers. The call does not wait: the
// answer, and the fallback, come later on the main thread. `shown` learns which it was.
void revealInFileManager(const std::filesystem::path& file, std::function<void(bool selected)> shown = {});

}  // namespace cvl
