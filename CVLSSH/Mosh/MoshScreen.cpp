#include "CVLSSH/Mosh/MoshScreen.h"

#include <unicode/uchar.h>

#include <algorithm>

#include "CVLBase/Core/Overloaded.h"
#include "CVLBase/Text/Text.h"

namespace cvl {

namespace {

std::int64_t clampSize(std::int64_t value) { return std::clamp<std::int64_t>(value, 1, MoshScreen::maxSize); }

std::int64_t parameter(const std::vector<std::optional<std::int64_t>>& params, std::size_t index,
                       std::int64_t absent) {
  if (index >= params.size() || !params[index]) return absent;
  return *params[index];
}

// Scalars that East Asian Width calls W or F but this table keeps narrow.
constexpr std::pair<char32_t, char32_t> narrowExceptions[] = {
    {0x2630, 0x2637},   {0x268A, 0x268F},   {0x4DC0, 0x4DFF},   {0x16FF0, 0x16FF1}, {0x18D00, 0x18D08},
    {0x1AFF0, 0x1AFF3}, {0x1AFF5, 0x1AFFB}, {0x1AFFD, 0x1AFFE}, {0x1D300, 0x1D356}, {0x1D360, 0x1D376},
    {0x1F260, 0x1F265}, {0x1F6DC, 0x1F6DF}, {0x1F7F0, 0x1F7F0},
};

bool isWideByProperty(char32_t scalar) {
  for (const auto& [low, high] : narrowExceptions) {
    if (scalar >= low && scalar <= high) return false;
  }
  if (scalar >= 0x3248 && scalar <= 0x324F) return true;
  const auto width = u_getIntPropertyValue(static_cast<UChar32>(scalar), UCHAR_EAST_ASIAN_WIDTH);
  return width == U_EA_WIDE || width == U_EA_FULLWIDTH;
}

constexpr std::uint8_t ESC = 0x1B;

void appendCSI(std::string& out, std::string_view body) {
  out += static_cast<char>(ESC);
  out += '[';
  out += body;
}

}  // namespace

const std::vector<std::pair<char32_t, char32_t>>& MoshCharWidth::wideRanges() {
  static const std::vector<std::pair<char32_t, char32_t>> ranges = [] {
    std::vector<std::pair<char32_t, char32_t>> built;
    for (char32_t scalar = 0x1100; scalar <= 0x3FFFD; ++scalar) {
      if (!isWideByProperty(scalar)) continue;
      if (!built.empty() && built.back().second + 1 == scalar) {
        built.back().second = scalar;
      } else {
        built.emplace_back(scalar, scalar);
      }
    }
    return built;
  }();
  return ranges;
}

int MoshCharWidth::width(char32_t scalar) {
  if (scalar < 0x300) return 1;
  const auto category = u_charType(static_cast<UChar32>(scalar));
  if (category == U_NON_SPACING_MARK || category == U_ENCLOSING_MARK || category == U_FORMAT_CHAR) return 0;
  if (scalar == 0x200B || (scalar >= 0x1160 && scalar <= 0x11FF)) return 0;
  for (const auto& [low, high] : wideRanges()) {
    if (scalar < low) break;
    if (scalar <= high) return 2;
  }
  return 1;
}

MoshScreen::MoshScreen(std::int64_t columns, std::int64_t rows)
    : columns_(clampSize(columns)), rows_(clampSize(rows)) {
  cells_.assign(static_cast<std::size_t>(rows_), blankRow(columns_, {}));
  scrollBottom_ = rows_ - 1;
}

std::shared_ptr<const MoshScreen::Row> MoshScreen::blankRow(std::int64_t columns,
                                                            const std::string& rendition) const {
  Cell cell;
  cell.rendition = rendition;
  return std::make_shared<const Row>(static_cast<std::size_t>(columns), cell);
}

MoshScreen::Row& MoshScreen::mutableRow(std::int64_t index) {
  auto& slot = cells_[static_cast<std::size_t>(index)];
  if (slot.use_count() != 1) slot = std::make_shared<const Row>(*slot);
  return const_cast<Row&>(*slot);
}

std::int64_t MoshScreen::unsharedRows() const {
  return std::count_if(cells_.begin(), cells_.end(), [](const auto& row) { return row.use_count() == 1; });
}

bool MoshScreen::operator==(const MoshScreen& other) const {
  if (columns_ != other.columns_ || rows_ != other.rows_) return false;
  for (std::size_t i = 0; i < cells_.size(); ++i) {
    if (cells_[i] != other.cells_[i] && *cells_[i] != *other.cells_[i]) return false;
  }
  return cursorRow_ == other.cursorRow_ && cursorColumn_ == other.cursorColumn_ &&
         cursorVisible_ == other.cursorVisible_ && title_ == other.title_ && bellCount_ == other.bellCount_ &&
         privateModes_ == other.privateModes_ && wrapPending_ == other.wrapPending_ &&
         scrollTop_ == other.scrollTop_ && scrollBottom_ == other.scrollBottom_ &&
         rendition_ == other.rendition_ && hyperlink_ == other.hyperlink_ && parser_ == other.parser_;
}

void MoshScreen::resize(std::int64_t columns, std::int64_t rows) {
  columns = clampSize(columns);
  rows = clampSize(rows);
  if (columns == columns_ && rows == rows_) return;
  if (rows < rows_) {
    cells_.resize(static_cast<std::size_t>(rows));
  } else {
    const auto blank = blankRow(columns_, {});
    cells_.resize(static_cast<std::size_t>(rows), blank);
  }
  rows_ = rows;
  if (columns != columns_) {
    Cell extension;
    extension.rendition = rendition_;
    for (std::int64_t r = 0; r < rows_; ++r)
      mutableRow(r).resize(static_cast<std::size_t>(columns), extension);
    columns_ = columns;
  }
  scrollTop_ = 0;
  scrollBottom_ = rows_ - 1;
  cursorRow_ = std::min(cursorRow_, rows_ - 1);
  cursorColumn_ = std::min(cursorColumn_, columns_ - 1);
  wrapPending_ = false;
}

void MoshScreen::feed(ByteView bytes) {
  for (std::uint8_t byte : bytes) act(parser_.step(byte));
}

std::string MoshScreen::rowText(std::int64_t index) const {
  std::string text;
  for (const Cell& cell : row(index)) {
    if (cell.isContinuation) continue;
    text += cell.contents.empty() ? std::string(" ") : cell.contents;
  }
  return text;
}

void MoshScreen::act(const Parser::Action& action) {
  std::visit(Overloaded{[](const Parser::None&) {}, [this](const Parser::Print& print) { put(print.scalar); },
                        [this](const Parser::Control& c) { control(c.byte); },
                        [this](const Parser::CSI& sequence) { csi(sequence); },
                        [this](const Parser::OSC& string) { osc(string.text); }},
             action);
}

void MoshScreen::control(std::uint8_t byte) {
  switch (byte) {
    case 0x07:
      ++bellCount_;
      break;
    case 0x08:
      wrapPending_ = false;
      cursorColumn_ = std::max<std::int64_t>(cursorColumn_ - 1, 0);
      break;
    case 0x0A:
    case 0x0B:
    case 0x0C:
      wrapPending_ = false;
      lineFeed();
      break;
    case 0x0D:
      wrapPending_ = false;
      cursorColumn_ = 0;
      break;
    default:
      break;
  }
}

void MoshScreen::lineFeed() {
  if (cursorRow_ == scrollBottom_) {
    cells_.erase(cells_.begin() + scrollTop_);
    cells_.insert(cells_.begin() + scrollBottom_, blankRow(columns_, {}));
  } else if (cursorRow_ < rows_ - 1) {
    ++cursorRow_;
  }
}

void MoshScreen::breakWide(std::int64_t column) {
  if (column >= columns_) return;
  const Cell& here = cell(cursorRow_, column);
  auto blankKeepingRendition = [this](std::int64_t at) {
    Cell& target = mutableRow(cursorRow_)[static_cast<std::size_t>(at)];
    target.contents.clear();
    target.hyperlink.clear();
    target.isWide = false;
    target.isContinuation = false;
  };
  if (column != 0 && here.isContinuation) {
    blankKeepingRendition(column - 1);
  } else if (here.isWide && column + 1 < columns_) {
    blankKeepingRendition(column + 1);
  }
}

void MoshScreen::put(char32_t scalar) {
  const int w = MoshCharWidth::width(scalar);
  if (w > 0) {
    if (wrapPending_ || (w == 2 && cursorColumn_ == columns_ - 1)) {
      cursorColumn_ = 0;
      wrapPending_ = false;
      lineFeed();
    }
    breakWide(cursorColumn_);
    const bool wide = w == 2 && columns_ >= 2;
    Row& row = mutableRow(cursorRow_);
    Cell& target = row[static_cast<std::size_t>(cursorColumn_)];
    target.contents.clear();
    Text::appendScalar(target.contents, scalar);
    target.rendition = rendition_;
    target.hyperlink = hyperlink_;
    target.isWide = wide;
    target.isContinuation = false;
    std::int64_t advance = 1;
    if (wide) {
      breakWide(cursorColumn_ + 1);
      Cell& right = mutableRow(cursorRow_)[static_cast<std::size_t>(cursorColumn_ + 1)];
      right = Cell{{}, rendition_, hyperlink_, false, true};
      advance = 2;
    }
    if (cursorColumn_ + advance < columns_) {
      cursorColumn_ += advance;
    } else {
      cursorColumn_ = columns_ - 1;
      wrapPending_ = true;
    }
    return;
  }
  std::int64_t target = wrapPending_ ? cursorColumn_ : cursorColumn_ - 1;
  if (target < 0) return;
  if (cell(cursorRow_, target).isContinuation) {
    if (target == 0) return;
    --target;
  }
  const Cell& existing = cell(cursorRow_, target);
  if (existing.contents.empty() || Text::scalars(existing.contents).size() >= maxScalarsPerCell) return;
  Text::appendScalar(mutableRow(cursorRow_)[static_cast<std::size_t>(target)].contents, scalar);
}

void MoshScreen::clearCells(std::int64_t rowIndex, std::int64_t start, std::int64_t end) {
  if (start >= end) return;
  wrapPending_ = false;
  Row& row = mutableRow(rowIndex);
  const Cell cleared{{}, rendition_, {}, false, false};
  for (std::int64_t c = start; c < end; ++c) row[static_cast<std::size_t>(c)] = cleared;
  // Half of a double-width character goes with the other half.
  if (start > 0 && row[static_cast<std::size_t>(start - 1)].isWide)
    row[static_cast<std::size_t>(start - 1)] = cleared;
  if (end < columns_ && row[static_cast<std::size_t>(end)].isContinuation)
    row[static_cast<std::size_t>(end)] = cleared;
}

void MoshScreen::csi(const Parser::CSI& sequence) {
  const auto& p = sequence.params;
  if (sequence.privateMarker) {
    if (*sequence.privateMarker != '?' || (sequence.finalByte != 'h' && sequence.finalByte != 'l')) return;
    const bool on = sequence.finalByte == 'h';
    for (const auto& value : p) {
      if (!value) continue;
      if (*value == 25) {
        cursorVisible_ = on;
      } else if (on) {
        privateModes_.insert(*value);
      } else {
        privateModes_.erase(*value);
      }
    }
    return;
  }
  switch (sequence.finalByte) {
    case 'H':
    case 'f':
      wrapPending_ = false;
      cursorRow_ = std::min(std::max<std::int64_t>(parameter(p, 0, 1), 1), rows_) - 1;
      cursorColumn_ = std::min(std::max<std::int64_t>(parameter(p, 1, 1), 1), columns_) - 1;
      break;
    case 'J': {
      const auto mode = parameter(p, 0, 0);
      if (mode == 0) {
        clearCells(cursorRow_, cursorColumn_, columns_);
        for (auto r = cursorRow_ + 1; r < rows_; ++r) clearCells(r, 0, columns_);
      } else if (mode == 1) {
        clearCells(cursorRow_, 0, cursorColumn_ + 1);
        for (std::int64_t r = 0; r < cursorRow_; ++r) clearCells(r, 0, columns_);
      } else {
        for (std::int64_t r = 0; r < rows_; ++r) clearCells(r, 0, columns_);
      }
      break;
    }
    case 'K': {
      const auto mode = parameter(p, 0, 0);
      if (mode == 1) {
        clearCells(cursorRow_, 0, cursorColumn_ + 1);
      } else if (mode == 2) {
        clearCells(cursorRow_, 0, columns_);
      } else {
        clearCells(cursorRow_, cursorColumn_, columns_);
      }
      break;
    }
    case 'X': {
      const auto n = std::max<std::int64_t>(parameter(p, 0, 1), 1);
      clearCells(cursorRow_, cursorColumn_, std::min(cursorColumn_ + n, columns_));
      break;
    }
    case 'm': {
      std::string text;
      for (std::size_t i = 0; i < p.size(); ++i) {
        if (i > 0) text += ';';
        if (p[i]) text += std::to_string(*p[i]);
      }
      rendition_ = text == "0" ? std::string() : text;
      break;
    }
    case 'r': {
      const auto top = std::max<std::int64_t>(parameter(p, 0, 0), 1) - 1;
      const auto rawBottom = parameter(p, 1, 0);
      const auto bottom = (p.size() < 2 || rawBottom <= 0) ? rows_ - 1 : std::min(rawBottom, rows_) - 1;
      if (top < bottom) {
        scrollTop_ = top;
        scrollBottom_ = bottom;
      }
      wrapPending_ = false;
      cursorRow_ = 0;
      cursorColumn_ = 0;
      break;
    }
    default:
      break;
  }
}

void MoshScreen::osc(const std::string& text) {
  const auto separator = text.find(';');
  if (separator == std::string::npos) return;
  const std::string prefix = text.substr(0, separator);
  const std::string rest = text.substr(separator + 1);
  if (prefix == "0" || prefix == "2") {
    title_ = rest;
  } else if (prefix == "8") {
    hyperlink_ = rest == ";" ? std::string() : rest;
  }
}

Bytes MoshScreen::repaint() const {
  std::string out;
  out.reserve(static_cast<std::size_t>(rows_ * (columns_ + 8)) + 64);
  appendCSI(out, "?25l");
  appendCSI(out, "r");
  appendCSI(out, "0m");
  appendCSI(out, "H");
  appendCSI(out, "2J");
  std::string linkInEffect;
  std::string renditionInEffect;
  auto writeLink = [&](const std::string& link) {
    out += static_cast<char>(ESC);
    out += "]8;";
    out += link.empty() ? std::string(";") : link;
    out += static_cast<char>(ESC);
    out += '\\';
  };
  auto moveTo = [&](std::int64_t r, std::int64_t c) {
    appendCSI(out, std::to_string(r + 1) + ";" + std::to_string(c + 1) + "H");
  };
  for (std::int64_t r = 0; r < rows_; ++r) {
    moveTo(r, 0);
    const Row& cells = row(r);
    std::int64_t c = 0;
    while (c < columns_) {
      const Cell& cell = cells[static_cast<std::size_t>(c)];
      if (cell.hyperlink != linkInEffect) {
        writeLink(cell.hyperlink);
        linkInEffect = cell.hyperlink;
      }
      if (cell.rendition != renditionInEffect) {
        appendCSI(out, (cell.rendition.empty() ? std::string("0") : cell.rendition) + "m");
        renditionInEffect = cell.rendition;
      }
      if (cell.isContinuation) {
        ++c;
        continue;
      }
      if (!cell.contents.empty()) {
        out += cell.contents;
        ++c;
        continue;
      }
      std::int64_t end = c + 1;
      while (end < columns_) {
        const Cell& next = cells[static_cast<std::size_t>(end)];
        if (!next.contents.empty() || next.isContinuation || next.rendition != renditionInEffect ||
            next.hyperlink != linkInEffect) {
          break;
        }
        ++end;
      }
      appendCSI(out, std::to_string(end - c) + "X");
      if (end < columns_) moveTo(r, end);
      c = end;
    }
  }
  if (!linkInEffect.empty()) writeLink({});
  moveTo(cursorRow_, cursorColumn_);
  appendCSI(out, (rendition_.empty() ? std::string("0") : rendition_) + "m");
  if (!hyperlink_.empty()) writeLink(hyperlink_);
  for (const auto mode : privateModes_)
    appendCSI(out, std::string("?").append(std::to_string(mode)).append("h"));
  if (!privateModes_.contains(5)) appendCSI(out, "?5l");
  if (!privateModes_.contains(2004)) appendCSI(out, "?2004l");
  if (cursorVisible_) appendCSI(out, "?25h");
  if (!title_.empty()) {
    out += static_cast<char>(ESC);
    out += "]0;";
    out += title_;
    out += '\x07';
  }
  return bytesFromString(out);
}

}  // namespace cvl
