/*
 * Breaks a shell line into words, redirections and separators, then finds the command each part
 * would start. A one-pass state machine makes the tokens, and split() groups the words between
 * separators into segments, dropping redirections. commandWords() takes one segment's words and
 * peels off leading assignments and wrappers such as sudo, with commandName() and two fixed tables
 * to recognise them and their options. flags() and positionals() sort a word list into options and
 * operands. Quotes are gone after lexing, so these later steps cannot tell a quoted word from a
 * bare one.
 */
#include "CVLTerminal/Assistant/ShellWords.h"

#include <algorithm>
#include <cctype>

#include "CVLBase/Text/Text.h"

namespace cvl {

namespace {

// Good for one line only: run() moves the tokens out and does not reset the other state, so
// tokens() builds a new Lexer per call.
class Lexer {
 public:
  using Kind = ShellWords::Token::Kind;

  std::vector<ShellWords::Token> run(std::string_view line) {
    std::size_t i = 0;
    const auto at = [&](std::size_t k) { return k < line.size() ? line[k] : '\0'; };
    // Longer operators are tested before their first character, so && is not read as two & and &>
    // is not cut at the &. A quote left open takes the rest of the line into the current word.
    while (i < line.size()) {
      const char c = line[i];
      if (quote_) {
        if (c == quote_) {
          quote_ = 0;
        } else if (quote_ == '"' && c == '\\' && i + 1 < line.size()) {
          word_ += line[++i];
        } else {
          word_ += c;
        }
        ++i;
        continue;
      }
      if (c == '\'' || c == '"') {
        // The word starts at the quote itself, so '' yields an empty word rather than none.
        startWord(i);
        quote_ = c;
        quoted_ = true;
        ++i;
      } else if (c == '\\') {
        if (i + 1 >= line.size()) {
          ++i;
        } else if (line[i + 1] == '\n') {
          // A continued line does not end the word: "ab", backslash, newline, "cd" reads as abcd.
          i += 2;
        } else if (line[i + 1] == '\r' && at(i + 2) == '\n') {
          i += 3;
        } else {
          startWord(i);
          quoted_ = true;
          word_ += line[i + 1];
          i += 2;
        }
      } else if (c == ' ' || c == '\t') {
        finishWord(i);
        ++i;
      } else if (c == '$' && at(i + 1) == '{') {
        startWord(i);
        // Copied whole, so spaces or operators before the closing brace do not split the word.
        // Without a closing brace it runs to the end of the line.
        const auto close = line.find('}', i + 2);
        const auto end = close == std::string_view::npos ? line.size() : close + 1;
        word_.append(line.substr(i, end - i));
        i = end;
      } else if (c == '$' && at(i + 1) == '(') {
        // Ends the outer segment so the inner command gets its own: echo $(rm x) splits into
        // "echo" and "rm x".
        separator("$(", i, 2);
        i += 2;
      } else if (c == '\r' && at(i + 1) == '\n') {
        separator("\r", i, 2);
        i += 2;
      } else if (c == ';' || c == '\n' || c == '\r' || c == '(' || c == ')' || c == '`') {
        separator(std::string(1, c), i, 1);
        ++i;
      } else if ((c == '{' || c == '}') && started_) {
        // Within a word a brace is plain text, so a{b,c} stays whole; where no word has begun it
        // separates.
        word_ += c;
        ++i;
      } else if (c == '{' || c == '}') {
        separator(std::string(1, c), i, 1);
        ++i;
      } else if ((c == '&' && at(i + 1) == '&') || (c == '|' && at(i + 1) == '|')) {
        separator(std::string(2, c), i, 2);
        i += 2;
      } else if (c == '<' || c == '>' || (c == '&' && at(i + 1) == '>')) {
        i = redirection(line, i);
      } else if (c == '&' || c == '|') {
        separator(std::string(1, c), i, 1);
        ++i;
      } else {
        startWord(i);
        word_ += c;
        ++i;
      }
    }
    finishWord(line.size());
    finishRedirection();
    return std::move(tokens_);
  }

 private:
  void startWord(std::size_t at) {
    if (started_) return;
    started_ = true;
    wordBegin_ = at;
  }

  void finishWord(std::size_t at) {
    if (!started_) return;
    if (redirecting_) {
      tokens_.push_back({Kind::redirection, std::move(operator_) + word_, redirectionBegin_, at});
      redirecting_ = false;
    } else {
      tokens_.push_back({Kind::word, std::move(word_), wordBegin_, at});
    }
    word_.clear();
    started_ = false;
    quoted_ = false;
  }

  // An operator whose target never came stands alone.
  void finishRedirection() {
    if (!redirecting_) return;
    tokens_.push_back({Kind::redirection, std::move(operator_), redirectionBegin_, operatorEnd_});
    redirecting_ = false;
  }

  void separator(std::string text, std::size_t at, std::size_t length) {
    // The word must be finished first, since it may be the target that a pending redirection waits
    // for.
    finishWord(at);
    finishRedirection();
    tokens_.push_back({Kind::separator, std::move(text), at, at + length});
  }

  static bool isNumber(std::string_view word) {
    return !word.empty() && std::all_of(word.begin(), word.end(), [](char c) { return c >= '0' && c <= '9'; });
  }

  // Reads the operator at `i` (and a file-descriptor number written just before it); the
  // next word becomes its target. Gives the index after the operator.
  std::size_t redirection(std::string_view line, std::size_t i) {
    const auto at = [&](std::size_t k) { return k < line.size() ? line[k] : '\0'; };
    std::string text;
    std::size_t begin = i;
    // In 2>&1 the waiting word 2 becomes part of the operator, giving "2>&" and then the target 1.
    // While a redirection is pending, digits are its target instead: >1>x gives ">1" and ">x".
    if (started_ && !quoted_ && !redirecting_ && isNumber(word_)) {
      text = std::move(word_);
      begin = wordBegin_;
      word_.clear();
      started_ = false;
    } else {
      finishWord(i);
    }
    finishRedirection();
    const auto take = [&](std::string_view characters) {
      if (at(i) != '\0' && characters.find(at(i)) != std::string_view::npos) text += line[i++];
    };
    if (line[i] == '&') {
      text += "&>";
      i += 2;
      take(">");
    } else if (line[i] == '>') {
      text += line[i++];
      take(">|");
      take("&");
    } else {
      text += line[i++];
      if (at(i) == '<') {
        text += line[i++];
        take("<-");
      } else {
        take(">&");
      }
    }
    redirecting_ = true;
    operator_ = std::move(text);
    redirectionBegin_ = begin;
    operatorEnd_ = i;
    return i;
  }

  std::vector<ShellWords::Token> tokens_;
  std::string word_;
  std::size_t wordBegin_ = 0;
  bool started_ = false;
  // Set by a quote or backslash anywhere in the current word; it stops "2">f from being read as
  // descriptor 2.
  bool quoted_ = false;
  char quote_ = 0;
  bool redirecting_ = false;
  std::string operator_;
  std::size_t redirectionBegin_ = 0;
  // Used only when no target follows; otherwise the token ends where the target does.
  std::size_t operatorEnd_ = 0;
};

// Needs a name of letters, digits and underscores, not starting with a digit, before the first
// '=': A=1 passes, 1A=x and a-b=c do not.
bool isAssignment(std::string_view word) {
  if (word.empty() || !(std::isalpha(static_cast<unsigned char>(word[0])) || word[0] == '_')) return false;
  for (std::size_t i = 1; i < word.size(); ++i) {
    const auto c = static_cast<unsigned char>(word[i]);
    if (c == '=') return true;
    if (!(std::isalnum(c) || c == '_')) return false;
  }
  return false;
}

bool startsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

}  // namespace

std::vector<ShellWords::Token> ShellWords::tokens(std::string_view line) { return Lexer().run(line); }

std::vector<ShellWords::Segment> ShellWords::split(std::string_view line) {
  std::vector<Segment> segments;
  std::vector<std::string> words;
  for (auto& token : tokens(line)) {
    if (token.kind == Token::Kind::word) {
      words.push_back(std::move(token.text));
    } else if (token.kind == Token::Kind::separator) {
      // Empty segments carry nothing but a pipe's position.
      if (!words.empty() || token.text == "|") segments.push_back({std::move(words), std::move(token.text)});
      // Also brings the moved-from vector back to a known empty state before it is reused.
      words.clear();
    }
  }
  if (!words.empty()) segments.push_back({std::move(words), std::nullopt});
  return segments;
}

std::string ShellWords::commandName(std::string_view word) {
  while (!word.empty() && word.front() == '\\') word.remove_prefix(1);
  // /usr/bin/sudo becomes sudo; a path ending in a slash gives an empty name.
  if (const auto slash = word.rfind('/'); slash != std::string_view::npos) word.remove_prefix(slash + 1);
  return Text::lowercased(word);
}

std::vector<std::string> ShellWords::commandWords(const std::vector<std::string>& segmentWords) {
  auto words = segmentWords;
  const auto dropFirst = [&words] { words.erase(words.begin()); };
  // Each pass peels one assignment, or one wrapper with its options, up to 16. For sudo -u root
  // env A=1 rm x, the first pass leaves env A=1 rm x, the second rm x, and the third stops at rm.
  for (int pass = 0; pass < 16 && !words.empty(); ++pass) {
    if (isAssignment(words.front())) {
      dropFirst();
      continue;
    }
    const auto name = commandName(words.front());
    if (!wrappers().count(name)) break;
    dropFirst();
    const auto options = wrapperOptionsWithValue().find(name);
    while (!words.empty()) {
      // A copy, because dropFirst() shifts the vector and a reference would then show the next
      // word.
      const auto word = words.front();
      if (word == "--") {
        dropFirst();
        break;
      }
      if (startsWith(word, "-")) {
        dropFirst();
        // Only an exact match takes the next word: nice -n 5 drops both, while -n5 already holds
        // its value.
        if (options != wrapperOptionsWithValue().end() && options->second.count(word) && !words.empty()) {
          dropFirst();
        }
      } else if (isAssignment(word)) {
        dropFirst();
      } else {
        break;
      }
    }
    // These take one operand before the command: timeout 5 rm x leaves rm x.
    if ((name == "timeout" || name == "chroot") && !words.empty()) dropFirst();
  }
  return words;
}

// Options count even after operands, up to "--": "dir -rf --Force=yes" gives r, f and --force. A
// lone "-" is not an option.
ShellWords::Flags ShellWords::flags(const std::vector<std::string>& words) {
  Flags flags;
  for (const auto& word : words) {
    if (word == "--") break;
    if (startsWith(word, "--")) {
      flags.longOptions.insert(Text::lowercased(word.substr(0, word.find('='))));
    } else if (startsWith(word, "-") && word.size() > 1) {
      for (auto& character : Text::characters(std::string_view(word).substr(1))) {
        flags.shortOptions.insert(std::move(character));
      }
    }
  }
  return flags;
}

// Keeps a lone "-" and everything after "--". An option's separate value is kept too, so -n 5 x
// gives 5 and x.
std::vector<std::string> ShellWords::positionals(const std::vector<std::string>& words) {
  std::vector<std::string> result;
  bool afterDashes = false;
  for (const auto& word : words) {
    if (afterDashes) {
      result.push_back(word);
    } else if (word == "--") {
      afterDashes = true;
    } else if (!(startsWith(word, "-") && word.size() > 1)) {
      result.push_back(word);
    }
  }
  return result;
}

const std::set<std::string>& ShellWords::wrappers() {
  static const std::set<std::string> names{"sudo",         "doas",   "nohup",    "time",     "command",
                                           "builtin",      "exec",   "nice",     "ionice",   "stdbuf",
                                           "timeout",      "env",    "xargs",    "watch",    "busybox",
                                           "caffeinate",   "chroot", "unbuffer", "torsocks", "proxychains",
                                           "proxychains4", "strace", "ltrace",   "run0",     "pkexec"};
  return names;
}

// Keys must also be in wrappers() to have any effect. Options match with case kept, unlike wrapper
// names.
const std::map<std::string, std::set<std::string>>& ShellWords::wrapperOptionsWithValue() {
  static const std::map<std::string, std::set<std::string>> options{
      {"sudo", {"-u", "-g", "-h", "-p", "-C", "-D", "-U", "-r", "-t", "-T", "-R"}},
      {"doas", {"-u", "-C"}},
      {"nice", {"-n"}},
      {"ionice", {"-c", "-n", "-p"}},
      {"xargs", {"-n", "-I", "-P", "-L", "-d", "-a", "-s", "-E"}},
      {"watch", {"-n", "-d"}},
      {"timeout", {"-s", "-k"}},
      {"stdbuf", {"-i", "-o", "-e"}},
      {"env", {"-u", "-C", "-S"}},
      {"strace", {"-o", "-e", "-p"}},
  };
  return options;
}

}  // namespace cvl
