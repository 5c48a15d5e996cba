#pragma once

#include <QDateTime>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "CVLBase/Core/Bytes.h"

class QPagedPaintDevice;

namespace cvl {

// What a kept copy of a new recovery code says, as a one-page PDF and as plain text. Nothing
// of it is stored by the application.
struct RecoveryCodeExport {
  std::string code;
  std::string title;
  std::string explanation;
  std::string created;

  RecoveryCodeExport(std::string formattedCode, const QDateTime& creation);

  // The code's groups, four to a line.
  std::vector<std::string> lines() const;
  std::string text() const;
  // A4 portrait, one page; empty when no PDF could be made.
  Bytes pdfData() const;
  // Paints the page onto the device's current page, placed from the paper's edges without
  // scaling; false when nothing could be painted. The PDF and the printer share it.
  bool paint(QPagedPaintDevice& device) const;

  struct Representation {
    std::string contentType;
    std::string fileName;
    std::function<Bytes()> bytes;
  };
  // The PDF first, then the plain text.
  std::vector<Representation> transferRepresentation() const;

  // Writes the file readable by its owner only, replacing it whole; throws std::system_error.
  static void saveFile(const std::filesystem::path& path, ByteView bytes);

  static constexpr double pageWidth = 595;
  static constexpr double pageHeight = 842;
};

}  // namespace cvl
