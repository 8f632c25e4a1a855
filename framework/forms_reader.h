// Reads a form description: the text that lists a form's properties, its
// controls and components with theirs, and the names of the handlers bound
// to their events.
//
//   object Form1: TForm1
//     Caption = 'Paginex Download'      // a text; '' is a quote, #13 a CR
//     ClientWidth = 256                 // a number
//     BorderIcons = [biSystemMenu]      // a set of names
//     OnCreate = FormCreate             // a name: a value or a handler
//     object btnClose: TButton
//       ...
//     end
//   end
//
// Text from "//" to the end of a line is a comment.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "framework/component.h"

namespace px {

// A description that cannot be read or applied; the message names the line.
class EFormError : public Exception {
 public:
  using Exception::Exception;
};

struct TFormValue {
  enum class TKind : std::uint8_t { Integer, String, Name, Set };
  TKind Kind = TKind::Integer;
  std::int64_t Integer = 0;
  std::string Text;                 // String and Name
  std::vector<std::string> Items;   // Set
  int Line = 0;
};

struct TFormProperty {
  std::string Name;
  TFormValue Value;
};

struct TFormObject {
  std::string Name;
  std::string ClassName;
  int Line = 0;
  std::vector<TFormProperty> Properties;
  std::vector<TFormObject> Children;
};

// Parses the description; throws EFormError ("line N: ...") when it is not
// well formed.
TFormObject ReadFormDescription(std::string_view text);

}  // namespace px
