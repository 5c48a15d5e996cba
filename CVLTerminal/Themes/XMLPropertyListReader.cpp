/*
 * Reads an XML property list in one expat pass, building the value tree from its callbacks. Open
 * containers wait as frames on a stack, and the scalar or key being read waits in leaf_. A closing
 * tag turns either into a value for the frame below, or for root_ at the outermost level; a key is
 * held until its value arrives. The first thing out of place sets failed_, which the element and
 * text handlers check first, and the whole document is then refused with nullopt rather than
 * returned in part.
 */
#include "CVLTerminal/Themes/XMLPropertyListReader.h"

#include <expat.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <climits>
#include <cmath>
#include <limits>
#include <memory>
#include <string_view>
#include <type_traits>

#include "CVLBase/Core/Encoding.h"

namespace cvl {

namespace {

// These four are what XML counts as white space; std::isspace would also depend on the locale.
bool isASCIISpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && isASCIISpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && isASCIISpace(text.back())) text.remove_suffix(1);
  return text;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  // The sizes must be compared first, since std::equal reads as many characters from b as a has.
  // The casts matter because std::tolower is undefined for a negative char.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

std::optional<std::int64_t> parseInteger(std::string_view text) {
  text = trimmed(text);
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  int base = 10;
  // The sign is already off, so "-0x10" gives -16. A bare "0x" is too short for this branch and
  // fails below, where decimal parsing stops at the x.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  if (text.empty()) return std::nullopt;
  std::uint64_t magnitude = 0;
  // An unsigned target makes from_chars refuse a second sign, as in "+-5". The end check refuses
  // trailing text such as "12a".
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude, base);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  constexpr auto max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if (!negative) {
    if (magnitude > max) return std::nullopt;
    return static_cast<std::int64_t>(magnitude);
  }
  // The negative side reaches one further than the positive. A magnitude of exactly max + 1 is the
  // minimum itself and is returned directly, as it does not fit in int64 to be negated.
  if (magnitude > max + 1) return std::nullopt;
  return magnitude == max + 1 ? std::numeric_limits<std::int64_t>::min()
                              : -static_cast<std::int64_t>(magnitude);
}

std::optional<double> parseReal(std::string_view text) {
  text = trimmed(text);
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (equalsIgnoringCase(text, "nan")) return std::numeric_limits<double>::quiet_NaN();
  if (equalsIgnoringCase(text, "inf") || equalsIgnoringCase(text, "infinity")) {
    return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
  }
  if (text.empty()) return std::nullopt;
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return negative ? -value : value;
}

std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  // Counts years from March, so the leap day comes last and the month lengths follow one formula;
  // the result is days since 1970-01-01. For 2001-01-01 the year becomes 2000, so era is 5, yoe 0
  // and doy 306, giving 5 * 146097 + 306 - 719468 = 11323.
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// "YYYY-MM-DDTHH:MM:SSZ", the form property lists write.
std::optional<double> parseDate(std::string_view text) {
  text = trimmed(text);
  // The length test must come first, as it makes the fixed indexes valid.
  if (text.size() != 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
      text[16] != ':' || text[19] != 'Z') {
    return std::nullopt;
  }
  const auto field = [&](std::size_t at, std::size_t width) -> std::optional<unsigned> {
    unsigned value = 0;
    const auto [end, error] = std::from_chars(text.data() + at, text.data() + at + width, value);
    // All digits of the field must be used, so "1 " or "-1" in a two-character field is refused.
    if (error != std::errc() || end != text.data() + at + width) return std::nullopt;
    return value;
  };
  const auto year = field(0, 4), month = field(5, 2), day = field(8, 2);
  const auto hour = field(11, 2), minute = field(14, 2), second = field(17, 2);
  if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
  // Second 60 lets a leap second through; it yields the same number as the start of the next
  // minute.
  if (*month < 1 || *month > 12 || *day < 1 || *day > 31 || *hour > 23 || *minute > 59 || *second > 60) {
    return std::nullopt;
  }
  // Seconds count from the start of 2001, so 2001-01-02T00:00:00Z gives 86400 and earlier dates
  // come out negative.
  const std::int64_t days = daysFromCivil(*year, *month, *day) - daysFromCivil(2001, 1, 1);
  return static_cast<double>(days * 86400 + *hour * 3600 + *minute * 60 + *second);
}

std::optional<Bytes> parseData(std::string_view text) {
  // Base64 in property lists is usually wrapped and indented, so white space goes before decoding.
  std::string compact;
  for (char c : text) {
    if (!isASCIISpace(c)) compact += c;
  }
  return base64Decode(compact);
}

class Builder {
 public:
  explicit Builder(XML_Parser parser) : parser_(parser) {}

  // Expat calls plain functions; self is the Builder that read registers as user data.
  static void start(void* self, const XML_Char* name, const XML_Char**) {
    static_cast<Builder*>(self)->startElement(name);
  }
  static void end(void* self, const XML_Char*) { static_cast<Builder*>(self)->endElement(); }
  static void text(void* self, const XML_Char* text, int length) {
    static_cast<Builder*>(self)->characters(std::string_view(text, static_cast<std::size_t>(length)));
  }
  static void refuseEntity(void* self, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                           const XML_Char*, const XML_Char*, const XML_Char*) {
    static_cast<Builder*>(self)->fail();
  }
  static void refuseSkippedEntity(void* self, const XML_Char*, int) { static_cast<Builder*>(self)->fail(); }

  std::optional<PropertyListValue> result() {
    // A missing root_ comes out as nullopt too.
    if (failed_ || !stack_.empty() || leaf_) return std::nullopt;
    return std::move(root_);
  }

  void fail() {
    // Stopping makes XML_Parse report an error, but expat may still deliver some callbacks
    // afterwards, hence the failed_ checks. The parser is stopped once only.
    if (!failed_) XML_StopParser(parser_, XML_FALSE);
    failed_ = true;
  }

 private:
  enum class Kind { plist, array, dict };
  struct Frame {
    Kind kind;
    PropertyListValue value;
    std::optional<std::string> pendingKey;
    // Used by plist frames alone, to tell an empty or doubly filled plist from one with a single
    // value.
    bool hasValue = false;
  };
  struct Leaf {
    std::string element;
    std::string text;
  };

  void startElement(std::string_view name) {
    if (failed_) return;
    // Scalars and keys cannot hold elements. Every element counts toward the limit, keys and plist
    // included.
    if (leaf_ || ++objects_ > PropertyList::maxObjects) return fail();
    if (name == "plist") {
      if (!stack_.empty() || root_) return fail();
      stack_.push_back({Kind::plist, {}, std::nullopt});
    } else if (name == "array" || name == "dict") {
      // The plist frame is on the stack as well, so it uses up one level of the depth.
      if (stack_.size() >= PropertyList::maxDepth) return fail();
      const bool isArray = name == "array";
      stack_.push_back({isArray ? Kind::array : Kind::dict,
                        isArray ? PropertyListValue{PropertyListValue::Array{}}
                                : PropertyListValue{PropertyListValue::Dictionary{}},
                        std::nullopt});
    } else if (name == "key") {
      // A key is legal only directly in a dict, and not while an earlier key still waits for its
      // value.
      if (stack_.empty() || stack_.back().kind != Kind::dict || stack_.back().pendingKey) return fail();
      leaf_ = Leaf{std::string(name), {}};
    } else if (name == "string" || name == "integer" || name == "real" || name == "date" || name == "data" ||
               name == "true" || name == "false") {
      leaf_ = Leaf{std::string(name), {}};
    } else {
      fail();
    }
  }

  void endElement() {
    if (failed_) return;
    if (leaf_) {
      Leaf leaf = std::move(*leaf_);
      leaf_.reset();
      if (leaf.element == "key") {
        // The frame is still the dict that startElement checked, since nothing can be pushed while
        // a leaf is open.
        stack_.back().pendingKey = std::move(leaf.text);
        return;
      }
      auto value = leafValue(leaf);
      if (!value) return fail();
      return add(std::move(*value));
    }
    // A frame is sure to exist: expat rejects unbalanced tags, and a start tag that opens no leaf
    // has either pushed a frame or failed.
    Frame frame = std::move(stack_.back());
    stack_.pop_back();
    // A dict closing here still holds a key with no value.
    if (frame.pendingKey) return fail();
    if (frame.kind == Kind::plist) {
      if (!frame.hasValue) return fail();
      root_ = std::move(frame.value);
      return;
    }
    add(std::move(frame.value));
  }

  void characters(std::string_view text) {
    if (failed_) return;
    if (leaf_) {
      // Expat may split one run of text over several calls, so the pieces are joined and parsed
      // only at the end tag.
      leaf_->text += text;
    } else if (!trimmed(text).empty()) {
      fail();
    }
  }

  static std::optional<PropertyListValue> leafValue(const Leaf& leaf) {
    const std::string_view element = leaf.element;
    // Strings keep their white space; the number and date parsers trim theirs.
    if (element == "string") return PropertyListValue{leaf.text};
    if (element == "true" || element == "false") {
      if (!trimmed(leaf.text).empty()) return std::nullopt;
      return PropertyListValue{element == "true"};
    }
    if (element == "integer") {
      if (auto value = parseInteger(leaf.text)) return PropertyListValue{*value};
    } else if (element == "real") {
      if (auto value = parseReal(leaf.text)) return PropertyListValue{*value};
    } else if (element == "date") {
      if (auto value = parseDate(leaf.text)) return PropertyListValue{PropertyListValue::Date{*value}};
    } else if (element == "data") {
      if (auto value = parseData(leaf.text)) return PropertyListValue{std::move(*value)};
    }
    return std::nullopt;
  }

  void add(PropertyListValue value) {
    if (stack_.empty()) {
      // With no plist element around it, the outermost value becomes the root itself.
      if (root_) return fail();
      root_ = std::move(value);
      return;
    }
    Frame& top = stack_.back();
    switch (top.kind) {
      case Kind::plist:
        if (top.hasValue) return fail();
        top.value = std::move(value);
        top.hasValue = true;
        return;
      case Kind::array:
        std::get<PropertyListValue::Array>(top.value.value).push_back(std::move(value));
        return;
      case Kind::dict:
        if (!top.pendingKey) return fail();
        // A repeated key keeps the last value.
        std::get<PropertyListValue::Dictionary>(top.value.value)
            .insert_or_assign(std::move(*top.pendingKey), std::move(value));
        top.pendingKey.reset();
        return;
    }
  }

  XML_Parser parser_;
  std::vector<Frame> stack_;
  std::optional<Leaf> leaf_;
  std::optional<PropertyListValue> root_;
  std::size_t objects_ = 0;
  bool failed_ = false;
};

}  // namespace

std::optional<PropertyListValue> XMLPropertyListReader::read(ByteView data) {
  // XML_Parse takes its length as an int.
  if (data.size() > static_cast<std::size_t>(INT_MAX)) return std::nullopt;
  std::unique_ptr<std::remove_pointer_t<XML_Parser>, decltype(&XML_ParserFree)> parser(
      XML_ParserCreate(nullptr), &XML_ParserFree);
  if (!parser) return std::nullopt;
  // The parser keeps a bare pointer to the builder, so the builder has to live through the parse.
  Builder builder(parser.get());
  XML_SetUserData(parser.get(), &builder);
  XML_SetElementHandler(parser.get(), &Builder::start, &Builder::end);
  XML_SetCharacterDataHandler(parser.get(), &Builder::text);
  XML_SetEntityDeclHandler(parser.get(), &Builder::refuseEntity);
  XML_SetSkippedEntityHandler(parser.get(), &Builder::refuseSkippedEntity);
  // XML_TRUE marks this as the final piece, so truncated or empty input is an error.
  const auto status = XML_Parse(parser.get(), reinterpret_cast<const char*>(data.data()),
                                static_cast<int>(data.size()), XML_TRUE);
  if (status != XML_STATUS_OK) return std::nullopt;
  return builder.result();
}

}  // namespace cvl
