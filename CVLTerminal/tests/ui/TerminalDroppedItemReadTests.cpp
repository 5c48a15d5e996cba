/*
 * Checks what TerminalDroppedItem::read makes of hand-built mime data. Local regular files come
 * back in the order given, and an image on its own comes back as PNG bytes with a generated name.
 * File URLs and text take precedence over an image, even when they yield no item, and then the
 * result is nullopt.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QMimeData>
#include <QTemporaryDir>
#include <QUrl>
#include <regex>

#include "CVLTerminal/Session/TerminalDroppedItem.h"

namespace cvl {
namespace {

// Encodes a small image in the named format. Its 3 by 2 size is what the TIFF case looks for after
// decoding, and TIFF needs Qt's plugin for that format.
QByteArray encoded(const char* format) {
  QImage image(3, 2, QImage::Format_RGB32);
  image.fill(Qt::blue);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, format);
  return bytes;
}

TEST(TerminalDroppedItem, ReadsRegularFilesInOrder) {
  QTemporaryDir folder;
  const QString first = folder.filePath("one.txt");
  const QString second = folder.filePath("two.txt");
  QFile(first).open(QIODevice::WriteOnly);
  QFile(second).open(QIODevice::WriteOnly);
  QMimeData mime;
  // "two.txt" goes before "one.txt", so a result sorted by name would fail. The folder and the web
  // address are skipped without ending the list.
  mime.setUrls({QUrl::fromLocalFile(second), QUrl::fromLocalFile(folder.path()), QUrl::fromLocalFile(first),
                QUrl("https://example.com/x")});
  const auto items = TerminalDroppedItem::read(mime);
  ASSERT_TRUE(items);
  EXPECT_EQ(*items,
            (std::vector<TerminalDroppedItem>{TerminalDroppedItem::file(second.toStdString(), false),
                                              TerminalDroppedItem::file(first.toStdString(), false)}));
}

TEST(TerminalDroppedItem, FolderOnlyOrMissingFilesGiveNothingEvenWithAnImage) {
  QTemporaryDir folder;
  QMimeData mime;
  mime.setUrls({QUrl::fromLocalFile(folder.path()), QUrl::fromLocalFile(folder.filePath("gone"))});
  mime.setData("image/png", encoded("PNG"));
  EXPECT_EQ(TerminalDroppedItem::read(mime), std::nullopt);
}

TEST(TerminalDroppedItem, TextWinsOverAnImage) {
  QMimeData mime;
  mime.setData("image/png", encoded("PNG"));
  mime.setText("a picture of the sea");
  EXPECT_EQ(TerminalDroppedItem::read(mime), std::nullopt);
  QMimeData empty;
  EXPECT_EQ(TerminalDroppedItem::read(empty), std::nullopt);
}

TEST(TerminalDroppedItem, PastedImagesBecomePng) {
  QMimeData png;
  const QByteArray pngData = encoded("PNG");
  png.setData("image/png", pngData);
  auto items = TerminalDroppedItem::read(png);
  ASSERT_TRUE(items);
  ASSERT_EQ(items->size(), 1u);
  EXPECT_EQ((*items)[0].kind, TerminalDroppedItem::Case::data);
  // Data that is already PNG must arrive byte for byte, not encoded again.
  EXPECT_EQ((*items)[0].bytes, Bytes(pngData.begin(), pngData.end()));
  EXPECT_TRUE(
      std::regex_match((*items)[0].suggestedName, std::regex("pasted-image-[0-9]{8}-[0-9]{6}\\.png")));

  QMimeData tiff;
  tiff.setData("image/tiff", encoded("TIFF"));
  items = TerminalDroppedItem::read(tiff);
  ASSERT_TRUE(items);
  const Bytes& bytes = (*items)[0].bytes;
  ASSERT_GT(bytes.size(), 8u);
  // A PNG starts with 0x89 and then these three letters; the size check above keeps the range in
  // bounds.
  EXPECT_EQ(std::string(bytes.begin() + 1, bytes.begin() + 4), "PNG");
  EXPECT_EQ(QImage::fromData(QByteArray(reinterpret_cast<const char*>(bytes.data()), bytes.size())).size(),
            QSize(3, 2));

  QMimeData broken;
  broken.setData("image/tiff", "not a tiff");
  EXPECT_EQ(TerminalDroppedItem::read(broken), std::nullopt);
}

}  // namespace
}  // namespace cvl
