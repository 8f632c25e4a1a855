/*
 * Turns description text into a tree of TFormObject. The Lexer splits the text into names,
 * integers, quoted texts and one-character symbols, and skips blanks and // comments while
 * counting lines. Names may hold dots, so a dotted name stays one token. The Parser keeps one
 * token of lookahead and builds objects recursively, one call per nesting level. Every fault
 * throws EFormError with the line where it was found.
 */
#include "framework/forms_reader.h"

#include <cctype>
#include <charconv>
#include <limits>

namespace px {

namespace {

// At the end of the text the Lexer keeps returning an End token that carries the last line
// reached.
struct Token {
  enum class TKind : std::uint8_t { End, Name, Integer, String, Symbol };
  TKind Kind = TKind::End;
  std::string Text;
  std::int64_t Integer = 0;
  int Line = 1;
};

class Lexer {
 public:
  explicit Lexer(std::string_view text) : text_(text) {}

  Token Next() {
    SkipBlanks();
    Token token;
    token.Line = line_;
    if (pos_ >= text_.size()) return token;
    char c = text_[pos_];
    // A name starts with a letter or underscore and may go on with digits, underscores and dots.
    if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
      std::size_t start = pos_;
      while (pos_ < text_.size() && (std::isalnum(static_cast<unsigned char>(text_[pos_])) || text_[pos_] == '_' ||
                                     text_[pos_] == '.'))
        ++pos_;
      token.Kind = Token::TKind::Name;
      token.Text = text_.substr(start, pos_ - start);
    } else if (std::isdigit(static_cast<unsigned char>(c)) || (c == '-' && pos_ + 1 < text_.size() &&
                                                               std::isdigit(static_cast<unsigned char>(text_[pos_ + 1])))) {
      token.Kind = Token::TKind::Integer;
      token.Integer = Number(true);
    } else if (c == '\'' || c == '#') {
      token.Kind = Token::TKind::String;
      token.Text = QuotedText();
    } else {
      token.Kind = Token::TKind::Symbol;
      // Any other character becomes a symbol, and the parser rejects it wherever it expects
      // something else.
      token.Text = std::string(1, c);
      ++pos_;
    }
    return token;
  }

  int Line() const { return line_; }

 private:
  void SkipBlanks() {
    while (pos_ < text_.size()) {
      char c = text_[pos_];
      // The newline test comes before isspace, which also accepts '\n'; otherwise lines would not
      // be counted.
      if (c == '\n') {
        ++line_;
        ++pos_;
      } else if (std::isspace(static_cast<unsigned char>(c))) {
        ++pos_;
      } else if (c == '/' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '/') {
        while (pos_ < text_.size() && text_[pos_] != '\n') ++pos_;
      } else {
        return;
      }
    }
  }

  // from_chars reads the sign itself and reports overflow: 99999999999999999999 exceeds the 64-bit
  // range and fails. With allowSign false a minus is never consumed.
  std::int64_t Number(bool allowSign) {
    std::size_t start = pos_;
    if (allowSign && text_[pos_] == '-') ++pos_;
    while (pos_ < text_.size() && std::isdigit(static_cast<unsigned char>(text_[pos_]))) ++pos_;
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(text_.data() + start, text_.data() + pos_, value);
    if (error != std::errc() || end != text_.data() + pos_) Fail("number out of range");
    return value;
  }

  // 'text' pieces and #n character codes, written next to each other.
  std::string QuotedText() {
    std::string text;
    // Pieces join only when nothing stands between them: 'a'#13'b' gives a, CR, b. A blank ends
    // the text, and a following piece becomes a token of its own.
    while (pos_ < text_.size() && (text_[pos_] == '\'' || text_[pos_] == '#')) {
      if (text_[pos_] == '#') {
        ++pos_;
        if (pos_ >= text_.size() || !std::isdigit(static_cast<unsigned char>(text_[pos_]))) Fail("character code expected after #");
        std::int64_t code = Number(false);
        // The digits carry no sign, so only the upper bound needs a check.
        if (code > 255) Fail("character code above 255");
        text += static_cast<char>(code);
        continue;
      }
      ++pos_;
      for (;;) {
        // A text may not run past the end of its line.
        if (pos_ >= text_.size() || text_[pos_] == '\n') Fail("text not closed by a quote");
        char c = text_[pos_++];
        if (c != '\'') {
          text += c;
        } else if (pos_ < text_.size() && text_[pos_] == '\'') {
          text += '\'';
          ++pos_;
        } else {
          break;
        }
      }
    }
    return text;
  }

  [[noreturn]] void Fail(const std::string& what) const {
    throw EFormError("line " + std::to_string(line_) + ": " + what);
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  int line_ = 1;
};

// Objects within objects: far more than any window has, and few enough that
// reading (one call per level) and freeing the result stay well inside the
// stack.
constexpr int kMaxNesting = 64;

class Parser {
 public:
  // The constructor reads the first token, so current_ is always the token still to be handled.
  explicit Parser(std::string_view text) : lexer_(text) { Advance(); }

  TFormObject Description() {
    TFormObject root = Object(1);
    if (current_.Kind != Token::TKind::End) Fail(current_, "text after the last \"end\"");
    return root;
  }

 private:
  void Advance() { current_ = lexer_.Next(); }

  [[noreturn]] static void Fail(const Token& at, const std::string& what) {
    throw EFormError("line " + std::to_string(at.Line) + ": " + what);
  }

  bool IsName(const char* word) const { return current_.Kind == Token::TKind::Name && current_.Text == word; }
  bool IsSymbol(char c) const { return current_.Kind == Token::TKind::Symbol && current_.Text[0] == c; }

  std::string ExpectName(const char* what) {
    if (current_.Kind != Token::TKind::Name) Fail(current_, std::string(what) + " expected");
    std::string text = current_.Text;
    Advance();
    return text;
  }

  void ExpectSymbol(char c) {
    if (!IsSymbol(c)) Fail(current_, std::string("\"") + c + "\" expected");
    Advance();
  }

  TFormObject Object(int depth) {
    if (!IsName("object")) Fail(current_, "\"object\" expected");
    // The root counts as depth 1, so 64 levels are accepted and the 65th fails.
    if (depth > kMaxNesting) Fail(current_, "objects nested more than " + std::to_string(kMaxNesting) + " deep");
    TFormObject object;
    object.Line = current_.Line;
    Advance();
    object.Name = ExpectName("component name");
    ExpectSymbol(':');
    object.ClassName = ExpectName("class name");
    for (;;) {
      // "end" and "object" are tested before a property is read, so neither word can be used as a
      // property name.
      if (IsName("end")) {
        Advance();
        return object;
      }
      if (IsName("object")) {
        object.Children.push_back(Object(depth + 1));
        continue;
      }
      // Without this check, the end of the text would fail as a missing property name instead of
      // naming the unclosed object.
      if (current_.Kind == Token::TKind::End) Fail(current_, "\"end\" of " + object.Name + " missing");
      TFormProperty property;
      property.Name = ExpectName("property name");
      ExpectSymbol('=');
      property.Value = Value();
      object.Properties.push_back(std::move(property));
    }
  }

  TFormValue Value() {
    TFormValue value;
    value.Line = current_.Line;
    switch (current_.Kind) {
      case Token::TKind::Integer:
        value.Kind = TFormValue::TKind::Integer;
        value.Integer = current_.Integer;
        Advance();
        return value;
      case Token::TKind::String:
        value.Kind = TFormValue::TKind::String;
        value.Text = current_.Text;
        Advance();
        return value;
      case Token::TKind::Name:
        value.Kind = TFormValue::TKind::Name;
        value.Text = current_.Text;
        Advance();
        return value;
      default:
        break;
    }
    // A set is [] or names separated by commas; a trailing comma fails because a name must follow
    // it.
    if (!IsSymbol('[')) Fail(current_, "value expected");
    Advance();
    value.Kind = TFormValue::TKind::Set;
    if (IsSymbol(']')) {
      Advance();
      return value;
    }
    for (;;) {
      value.Items.push_back(ExpectName("set element"));
      if (IsSymbol(']')) {
        Advance();
        return value;
      }
      ExpectSymbol(',');
    }
  }

  Lexer lexer_;
  Token current_;
};

}  // namespace

TFormObject ReadFormDescription(std::string_view text) { return Parser(text).Description(); }

}  // namespace px
