#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "CVLBase/Core/Bytes.h"
#include "CVLTerminal/Themes/PropertyList.h"

namespace cvl {

// Read-only view of a keyed archive: a property list with "$objects" and "$top", whose objects
// refer to each other by UID. Only the values asked for are resolved; nothing is instantiated.
class KeyedArchive {
  // Only open() makes one; it builds it in place in the optional it returns.
  struct Opened {
    explicit Opened() = default;
  };

 public:
  using Object = PropertyListValue::Dictionary;

  KeyedArchive(Opened, PropertyListValue&& archive) : archive_(std::move(archive)) {}

  // None when the data is no property list or no keyed archive.
  static std::optional<KeyedArchive> open(ByteView data);

  // The object under "$top"/"root"; none when it is missing or not an object.
  const Object* root() const;
  // "$classname" of the object's "$class".
  std::optional<std::string> className(const Object& object) const;

  // The object a member refers to.
  const Object* object(const Object& in, const std::string& key) const;
  // A string member: a plain string, or an NSString object holding "NS.string".
  std::optional<std::string> string(const Object& in, const std::string& key) const;
  std::optional<std::int64_t> integer(const Object& in, const std::string& key) const;
  std::optional<double> real(const Object& in, const std::string& key) const;
  const Bytes* bytes(const Object& in, const std::string& key) const;

 private:
  // A UID resolved to its object in "$objects"; any other value as it is.
  const PropertyListValue* resolved(const PropertyListValue* value) const;
  const PropertyListValue* member(const Object& in, const std::string& key) const;

  PropertyListValue archive_;
};

}  // namespace cvl
