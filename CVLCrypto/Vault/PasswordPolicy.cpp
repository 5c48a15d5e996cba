/*
 * Judges whether a password is strong enough and converts passwords to the bytes that get hashed.
 * validate splits the text into user-perceived characters, checks length and variety on them as
 * typed, then lowercases and runs the pattern, sequence and common-word checks in turn. The first
 * failing check decides which Violation is thrown. The word, substitution and keyboard tables are
 * built on first use and shared from then on.
 */
#include "CVLCrypto/Vault/PasswordPolicy.h"

#include <algorithm>
#include <optional>

#include "CVLBase/Text/Text.h"

namespace cvl {

namespace {

std::string describe(PasswordPolicy::Violation::Case violationCase, int limit) {
  switch (violationCase) {
    case PasswordPolicy::Violation::Case::tooShort:
      return "tooShort(" + std::to_string(limit) + ")";
    case PasswordPolicy::Violation::Case::tooLong:
      return "tooLong(" + std::to_string(limit) + ")";
    case PasswordPolicy::Violation::Case::tooFewDistinctCharacters:
      return "tooFewDistinctCharacters(" + std::to_string(limit) + ")";
    case PasswordPolicy::Violation::Case::repeatedPattern:
      return "repeatedPattern";
    case PasswordPolicy::Violation::Case::sequence:
      return "sequence";
    case PasswordPolicy::Violation::Case::commonPassword:
      return "commonPassword";
  }
  return "unknown";
}

// Characters compare as Swift characters do: canonically equivalent forms are equal.
std::string key(const std::string& character) { return Text::canonicallyComposed(character); }

// Takes a half-open range: the character at `to` is left out.
std::string joined(const std::vector<std::string>& characters, std::size_t from, std::size_t to) {
  std::string out;
  for (std::size_t i = from; i < to; ++i) out += characters[i];
  return out;
}

// The first scalar decides, so a base letter followed by combining marks is still a letter.
bool isLetter(const std::string& character) {
  return Text::hasProperty(Text::firstScalar(character), Text::ScalarProperty::letter);
}

bool isAlphanumeric(const std::string& character) {
  const char32_t scalar = Text::firstScalar(character);
  return Text::hasProperty(scalar, Text::ScalarProperty::letter) ||
         Text::hasProperty(scalar, Text::ScalarProperty::mark) ||
         Text::hasProperty(scalar, Text::ScalarProperty::numeric);
}

}  // namespace

PasswordPolicy::Violation::Violation(Case violationCase, int limit)
    : cvl::Error("password policy: " + describe(violationCase, limit)), case_(violationCase), limit_(limit) {}

// Compared with lowercased text from which non-letters have been removed, so an entry containing a
// digit or symbol could not match. For example, "trustno1" is reduced to "trustno" before the
// lookup.
const std::set<std::string>& PasswordPolicy::commonWords() {
  static const std::set<std::string> words = {
      "",           "password", "passw",    "pass",     "passwort",      "parola",  "motdepasse",
      "contrasena", "qwerty",   "qwertz",   "azerty",   "qwertyuiop",    "asdfgh",  "asdfghjkl",
      "zxcvbnm",    "letmein",  "welcome",  "admin",    "administrator", "root",    "toor",
      "changeme",   "default",  "iloveyou", "monkey",   "dragon",        "master",  "sunshine",
      "princess",   "football", "baseball", "superman", "batman",        "trustno", "secret",
      "login",      "abc",      "test",     "guest",    "user",          "corvel",  "corvelssh",
      "ssh",        "backup",   "export"};
  return words;
}

const std::map<std::string, std::string>& PasswordPolicy::substitutions() {
  // Each value must be a letter, since isCommonPassword drops a mapped character that is not.
  static const std::map<std::string, std::string> map = {{"0", "o"}, {"1", "i"}, {"3", "e"},
                                                         {"4", "a"}, {"5", "s"}, {"7", "t"},
                                                         {"@", "a"}, {"$", "s"}, {"!", "i"}};
  return map;
}

const std::vector<std::string>& PasswordPolicy::keyboardRows() {
  // isSequence searches each row doubled and also reversed, so wrapped and backward runs need no
  // entries. Letters must be lowercase to match.
  static const std::vector<std::string> rows = {"1234567890",
                                                "qwertyuiop",
                                                "asdfghjkl",
                                                "zxcvbnm",
                                                "qwertzuiop",
                                                "azertyuiop",
                                                "qwertyuiopasdfghjklzxcvbnm",
                                                "1qaz2wsx3edc4rfv5tgb6yhn7ujm8ik9ol0p"};
  return rows;
}

void PasswordPolicy::validate(std::string_view password) {
  // The copies of the password made here are zeroed before they are released.
  struct Copies {
    std::vector<std::string> typed;
    std::vector<std::string> distinct;
    std::string lowercased;
    std::vector<std::string> lowered;
    // Running in a destructor, the wipe also happens when one of the checks below throws.
    ~Copies() {
      for (auto* list : {&typed, &distinct, &lowered}) {
        for (std::string& text : *list) secureZero(text.data(), text.size());
      }
      secureZero(lowercased.data(), lowercased.size());
    }
  } copies;
  copies.typed = Text::characters(password);
  if (copies.typed.size() < minimumLength) throw Violation::tooShort(static_cast<int>(minimumLength));
  if (copies.typed.size() > maximumLength) throw Violation::tooLong(static_cast<int>(maximumLength));
  // Without the reserve, growing the vector would release a buffer of short strings that the
  // destructor cannot reach.
  copies.distinct.reserve(copies.typed.size());
  for (const std::string& character : copies.typed) copies.distinct.push_back(key(character));
  // std::unique drops only adjacent duplicates, hence the sort. Case still counts here: "A" and
  // "a" are two characters.
  std::sort(copies.distinct.begin(), copies.distinct.end());
  const auto distinctCount = static_cast<std::size_t>(
      std::unique(copies.distinct.begin(), copies.distinct.end()) - copies.distinct.begin());
  if (distinctCount < minimumDistinctCharacters) {
    throw Violation::tooFewDistinctCharacters(static_cast<int>(minimumDistinctCharacters));
  }
  copies.lowercased = Text::lowercased(password);
  copies.lowered = Text::characters(copies.lowercased);
  if (isRepeatedPattern(copies.lowered)) throw Violation::repeatedPattern();
  if (isSequence(copies.lowered)) throw Violation::sequence();
  if (isCommonPassword(copies.lowered)) throw Violation::commonPassword();
}

bool PasswordPolicy::isAcceptable(std::string_view password) {
  try {
    validate(password);
    return true;
  } catch (const Violation&) {
    return false;
  }
}

SecretBytes PasswordPolicy::passwordBytes(std::string_view password) {
  // Composing first means that a letter typed as one code point or as base plus accent gives the
  // same bytes, and so the same key.
  std::string composed = Text::canonicallyComposed(password);
  SecretBytes bytes{std::string_view(composed)};
  secureZero(composed.data(), composed.size());
  return bytes;
}

bool PasswordPolicy::isRepeatedPattern(const std::vector<std::string>& characters) {
  std::vector<std::string> keys;
  keys.reserve(characters.size());
  for (const std::string& character : characters) keys.push_back(key(character));
  // A period up to half the length means at least two full copies; a partial copy at the end
  // counts too. "abcdeabcdeab" has period 5: positions 10 and 11 match positions 0 and 1.
  for (std::size_t period = 1; period <= keys.size() / 2; ++period) {
    bool repeats = true;
    for (std::size_t i = period; i < keys.size() && repeats; ++i) repeats = keys[i] == keys[i % period];
    if (repeats) return true;
  }
  return false;
}

bool PasswordPolicy::isSequence(const std::vector<std::string>& characters) {
  const bool singleScalars = std::all_of(characters.begin(), characters.end(),
                                         [](const std::string& c) { return Text::scalars(c).size() == 1; });
  // Catches runs of neighbouring code points such as "abcdefghijkl" or its reverse. One step that
  // is not +1 clears `up`, and one that is not -1 clears `down`.
  if (singleScalars && characters.size() >= 2) {
    bool up = true;
    bool down = true;
    for (std::size_t i = 1; i < characters.size(); ++i) {
      const auto difference = static_cast<long long>(Text::firstScalar(characters[i])) -
                              static_cast<long long>(Text::firstScalar(characters[i - 1]));
      up = up && difference == 1;
      down = down && difference == -1;
    }
    if (up || down) return true;
  }
  // Trims surrounding symbols, so "qwertyuiop!!" is tested as "qwertyuiop". A core under 8
  // characters is not treated as a keyboard run.
  std::size_t from = 0;
  std::size_t to = characters.size();
  while (from < to && !isAlphanumeric(characters[from])) ++from;
  while (to > from && !isAlphanumeric(characters[to - 1])) --to;
  if (to - from < 8) return false;
  const std::string core = joined(characters, from, to);
  for (const std::string& row : keyboardRows()) {
    // Doubling lets a run wrap past the end of the row: "789012345678" is found in
    // "12345678901234567890".
    const std::string doubled = row + row;
    std::string reversed(doubled.rbegin(), doubled.rend());
    if (doubled.find(core) != std::string::npos || reversed.find(core) != std::string::npos) return true;
  }
  return false;
}

bool PasswordPolicy::isNumericRun(const std::vector<std::string>& characters) {
  std::vector<long long> values;
  for (const std::string& character : characters) {
    const std::optional<long long> value = Text::wholeNumberValue(character);
    if (!value) return false;
    values.push_back(*value);
  }
  // Fewer than two values count as a run, having no step that breaks it.
  if (values.size() < 2) return true;
  bool up = true;
  bool down = true;
  for (std::size_t i = 1; i < values.size(); ++i) {
    up = up && values[i] - values[i - 1] == 1;
    down = down && values[i] - values[i - 1] == -1;
  }
  return up || down;
}

bool PasswordPolicy::isCommonPassword(const std::vector<std::string>& characters) {
  std::string letters;
  std::vector<std::string> others;
  for (const std::string& character : characters) {
    if (isLetter(character)) {
      letters += character;
    } else {
      others.push_back(character);
    }
  }
  std::set<std::string> distinctOthers;
  for (const std::string& character : others) distinctOthers.insert(key(character));
  // Enough varied non-letters outweigh a common word: "password8302957" has seven distinct digits
  // in no order and is not common, while in "password1234567" the digits form a run, so the word
  // check goes on and matches.
  if (others.size() >= 7 && distinctOthers.size() >= 4 && !isNumericRun(others)) return false;
  if (commonWords().contains(letters)) return true;
  const auto first = std::find_if(characters.begin(), characters.end(), isLetter);
  if (first == characters.end()) return false;
  // base() of the reverse iterator points one past the last letter, so the span includes that
  // letter.
  const auto last = std::find_if(characters.rbegin(), characters.rend(), isLetter).base();
  // Substitutes inside the span from first to last letter. "p@ssw0rd2024" has the letters
  // "psswrd", which miss the list, but its span "p@ssw0rd" becomes "password"; the 2024 after the
  // last letter is ignored.
  std::string substituted;
  for (auto it = first; it != last; ++it) {
    const auto mapped = substitutions().find(*it);
    const std::string& character = mapped == substitutions().end() ? *it : mapped->second;
    if (isLetter(character)) substituted += character;
  }
  return commonWords().contains(substituted);
}

}  // namespace cvl
