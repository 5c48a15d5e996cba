/*
 * Turns a recovery code into a printable page and a plain text, and writes finished bytes to disk.
 * The constructor fixes the wording, lines breaks up the code, and text and paint lay out the same
 * pieces; pdfData is paint run on a PDF writer in memory. saveFile needs no object and takes the
 * bytes that one of the representations made.
 */
#include "CVLUIModel/Sync/RecoveryCodeExport.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QFontDatabase>
#include <QLocale>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTextCursor>
#include <QTextDocument>
#include <cerrno>
#include <system_error>

#include "CVLUIModel/Text/UIText.h"

namespace cvl {

namespace {

// Reads errno when called, so nothing that may change it can stand between the failed system call
// and this.
[[noreturn]] void fail(const char* what) { throw std::system_error(errno, std::generic_category(), what); }

void writeAll(int fd, ByteView bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    // write may take less than it is offered: of 100 bytes it may take 60, and the next round
    // offers the other 40. An interrupted call is simply repeated.
    auto written = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) fail("write");
    done += static_cast<std::size_t>(written);
  }
}

}  // namespace

// The date is put into words once, in the default locale, so the PDF and the text carry the same
// line.
RecoveryCodeExport::RecoveryCodeExport(std::string formattedCode, const QDateTime& creation)
    : code(std::move(formattedCode)),
      title(uiText("CorvelSSH recovery code")),
      explanation(uiText("This code opens your synced CorvelSSH data if you lose all your devices. Keep it private "
                         "and somewhere safe. Anyone with this code and access to your cloud account can read your "
                         "hosts, passwords and keys.")),
      created(uiText("Created %1", {QLocale().toString(creation.date(), QLocale::LongFormat).toStdString() + " " +
                                    QLocale().toString(creation.time(), QLocale::ShortFormat).toStdString()})) {}

std::vector<std::string> RecoveryCodeExport::lines() const {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  while (start <= code.size()) {
    // For "AB-CD" the first dash is at 2 and start becomes 3; the missing second one is clamped to
    // the size 5, "CD" is taken and start 6 ends the loop. Empty groups from doubled or outer
    // dashes are dropped.
    auto dash = std::min(code.find('-', start), code.size());
    if (dash > start) pieces.push_back(code.substr(start, dash - start));
    start = dash + 1;
  }
  std::vector<std::string> result;
  // Six groups give a line of four and a line of two. The dash between two lines is left out.
  for (std::size_t first = 0; first < pieces.size(); first += 4) {
    std::string line;
    for (std::size_t i = first; i < std::min(first + 4, pieces.size()); ++i) line += (i == first ? "" : "-") + pieces[i];
    result.push_back(line);
  }
  return result;
}

std::string RecoveryCodeExport::text() const {
  std::string result = title + "\n\n";
  for (const auto& line : lines()) result += line + "\n";
  return result + "\n" + explanation + "\n\n" + created + "\n";
}

Bytes RecoveryCodeExport::pdfData() const {
  QByteArray data;
  QBuffer buffer(&data);
  if (!buffer.open(QIODevice::WriteOnly)) return {};
  {
    // The inner block destroys the writer before the bytes are copied, so nothing it does on
    // closing can be missing from them.
    QPdfWriter writer(&buffer);
    // At 72 dots per inch a device unit is a point, and paint's scale becomes 1.
    writer.setResolution(72);
    writer.setPageSize(QPageSize(QSizeF(pageWidth, pageHeight), QPageSize::Point, QString(), QPageSize::ExactMatch));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    writer.setCreator(QString());
    writer.setTitle(QString());
    if (!paint(writer)) return {};
  }
  return Bytes(data.begin(), data.end());
}

bool RecoveryCodeExport::paint(QPagedPaintDevice& device) const {
  // Device units per point, and where the device's origin sits on the paper.
  const double scale = device.logicalDpiY() / 72.0;
  const QPointF origin = device.pageLayout().paintRect(QPageLayout::Point).topLeft();
  // Margins of 56 points at the sides and 72 above and below leave 483 by 698 points. Subtracting
  // the origin makes up for a device that starts inside the paper: with an origin 12 points in,
  // the frame begins at 44, which is 56 from the edge.
  const QRectF frame(QPointF(56 - origin.x(), 72 - origin.y()) * scale,
                     QSizeF(pageWidth - 112, pageHeight - 144) * scale);

  QTextDocument document;
  // Set before any text is laid out, since point sizes are turned into device units at this
  // device's resolution. The line breaks would otherwise not fit the width given below.
  document.documentLayout()->setPaintDevice(&device);
  document.setDocumentMargin(0);
  document.setTextWidth(frame.width());
  QTextCursor cursor(&document);
  auto run = [&cursor](const std::string& text, QFont font, double size) {
    font.setPointSizeF(size);
    QTextCharFormat format;
    format.setFont(font);
    format.setForeground(Qt::black);
    cursor.insertText(QString::fromStdString(text), format);
  };
  QFont helvetica("Helvetica");
  QFont helveticaBold("Helvetica");
  helveticaBold.setBold(true);
  QFont fixedBold = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  fixedBold.setBold(true);
  std::string codeLines;
  for (const auto& line : lines()) codeLines += (codeLines.empty() ? "" : "\n") + line;
  run(title + "\n\n", helveticaBold, 22);
  run(codeLines + "\n\n", fixedBold, 20);
  run(explanation + "\n\n", helvetica, 12);
  run(created, helvetica, 10);

  QPainter painter;
  if (!painter.begin(&device)) return false;
  // Text longer than the frame is cut off; no second page is begun.
  painter.setClipRect(frame);
  painter.translate(frame.topLeft());
  QAbstractTextDocumentLayout::PaintContext context;
  context.clip = QRectF(QPointF(0, 0), frame.size());
  context.palette.setColor(QPalette::Text, Qt::black);
  document.documentLayout()->draw(&painter, context);
  return painter.end();
}

std::vector<RecoveryCodeExport::Representation> RecoveryCodeExport::transferRepresentation() const {
  // The functions below hold their own copy and stay valid after this object is gone.
  auto copy = *this;
  return {
      {"application/pdf", "CorvelSSH Recovery Code.pdf", [copy] { return copy.pdfData(); }},
      {"text/plain;charset=utf-8", "CorvelSSH Recovery Code.txt",
       [copy] {
         auto text = copy.text();
         return Bytes(text.begin(), text.end());
       }},
  };
}

void RecoveryCodeExport::saveFile(const std::filesystem::path& path, ByteView bytes) {
  auto temporary = path;
  // The temporary file lies beside the target, because rename cannot cross file systems. Readers
  // see the old file or the complete new one, and a failure before the rename leaves the old one
  // as it was.
  temporary += ".XXXXXX";
  std::string name = temporary.string();
  // mkostemp replaces the X characters in place, so name is the real path from here on.
  int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) fail("mkostemp");
  try {
    if (::fchmod(fd, 0600) != 0) fail("fchmod");
    writeAll(fd, bytes);
    // Forces the content to disk before the name changes, so a crash should not leave the final
    // name on a partial file.
    if (::fsync(fd) != 0) fail("fsync");
    if (::close(fd) != 0) {
      // A descriptor must not be closed twice, as its number may already belong to another file;
      // -1 tells the handler below to leave it.
      fd = -1;
      fail("close");
    }
    fd = -1;
    if (::rename(name.c_str(), path.c_str()) != 0) fail("rename");
  } catch (...) {
    // The exception already carries its errno, so these calls cannot spoil the reported reason.
    if (fd >= 0) ::close(fd);
    ::unlink(name.c_str());
    throw;
  }
}

}  // namespace cvl
