/*
 * Gives typed access to a keyed archive, whose objects sit in one flat array and refer to each
 * other by index. Opening checks the outer shape once; lookups then start at the root and go from
 * dictionary to dictionary by key. Object and string lookups follow references, while numbers and
 * bytes are read in place. A missing key and a value of the wrong kind both give an empty result.
 */
#include "CVLTerminal/Themes/KeyedArchive.h"

#include <cmath>
#include <limits>
#include <utility>

namespace cvl {

std::optional<KeyedArchive> KeyedArchive::open(ByteView data) {
  auto plist = PropertyList::read(data);
  if (!plist || !plist->dictionary()) return std::nullopt;
  const auto& top = *plist->dictionary();
  const auto objects = top.find("$objects");
  const auto roots = top.find("$top");
  // The methods below dereference both containers without testing them, so no archive may be
  // opened without them.
  if (objects == top.end() || !objects->second.array() || roots == top.end() || !roots->second.dictionary()) {
    return std::nullopt;
  }
  return std::optional<KeyedArchive>(std::in_place, Opened{}, std::move(*plist));
}

// Follows at most one reference; a value that is not a UID comes back as it is. With 5 objects,
// UID 4 gives the last one and UID 5 gives null. The target lies inside archive_, so the pointer
// must not outlive it.
const PropertyListValue* KeyedArchive::resolved(const PropertyListValue* value) const {
  if (!value || !value->uid()) return value;
  const auto& objects = *archive_.dictionary()->at("$objects").array();
  const std::uint64_t index = value->uid()->index;
  if (index >= objects.size()) return nullptr;
  const auto* target = &objects[static_cast<std::size_t>(index)];
  // Index 0 holds the "$null" marker; references between objects are never chains of UIDs.
  if (index == 0 || target->uid()) return nullptr;
  return target;
}

const PropertyListValue* KeyedArchive::member(const Object& in, const std::string& key) const {
  const auto found = in.find(key);
  return found == in.end() ? nullptr : resolved(&found->second);
}

const KeyedArchive::Object* KeyedArchive::root() const {
  const auto& top = *archive_.dictionary()->at("$top").dictionary();
  const auto* value = member(top, "root");
  return value ? value->dictionary() : nullptr;
}

std::optional<std::string> KeyedArchive::className(const Object& object) const {
  const auto* classObject = this->object(object, "$class");
  if (!classObject) return std::nullopt;
  // The name must be stored inline; a UID here is not followed.
  const auto name = classObject->find("$classname");
  if (name == classObject->end() || !name->second.string()) return std::nullopt;
  return *name->second.string();
}

const KeyedArchive::Object* KeyedArchive::object(const Object& in, const std::string& key) const {
  const auto* value = member(in, key);
  return value ? value->dictionary() : nullptr;
}

std::optional<std::string> KeyedArchive::string(const Object& in, const std::string& key) const {
  const auto* value = member(in, key);
  if (!value) return std::nullopt;
  if (const auto* text = value->string()) return *text;
  if (const auto* stringObject = value->dictionary()) {
    // The local variable hides the method of the same name, hence this->.
    const auto className = this->className(*stringObject);
    // An empty optional differs from both names, so a dictionary without a readable class is
    // refused too.
    if (className != "NSString" && className != "NSMutableString") return std::nullopt;
    const auto inner = stringObject->find("NS.string");
    if (inner != stringObject->end() && inner->second.string()) return *inner->second.string();
  }
  return std::nullopt;
}

std::optional<std::int64_t> KeyedArchive::integer(const Object& in, const std::string& key) const {
  const auto found = in.find(key);
  if (found == in.end()) return std::nullopt;
  if (const auto* value = found->second.integer()) return *value;
  const auto number = found->second.number();
  constexpr double limit = 9.2e18;
  // Keeps the cast within the int64 range. The fraction is then dropped: 2.9 gives 2 and -2.9
  // gives -2.
  if (!number || !std::isfinite(*number) || std::fabs(*number) > limit) return std::nullopt;
  return static_cast<std::int64_t>(*number);
}

std::optional<double> KeyedArchive::real(const Object& in, const std::string& key) const {
  const auto found = in.find(key);
  return found == in.end() ? std::nullopt : found->second.number();
}

const Bytes* KeyedArchive::bytes(const Object& in, const std::string& key) const {
  const auto found = in.find(key);
  return found == in.end() ? nullptr : found->second.data();
}

}  // namespace cvl
