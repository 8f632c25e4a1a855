// The root object class, the base exception classes and the checked
// narrowing that every layer uses.
#pragma once

#include <stdexcept>
#include <string>
#include <utility>

namespace px {

class TObject {
 public:
  virtual ~TObject() = default;
};

// The base exception class: it carries a message and nothing else.
class Exception : public std::exception {
 public:
  explicit Exception(std::string message) : message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.c_str(); }
  const std::string& Message() const { return message_; }

 private:
  std::string message_;
};

// A value that does not fit the field it is stored in.
class ERangeError : public Exception {
 public:
  ERangeError() : Exception("Range check error") {}
};

// A text that should hold a number does not.
class EConvertError : public Exception {
 public:
  using Exception::Exception;
};

// A file that cannot be opened, created or written.
class EFOpenError : public Exception {
 public:
  using Exception::Exception;
};
class EFCreateError : public Exception {
 public:
  using Exception::Exception;
};
class EWriteError : public Exception {
 public:
  using Exception::Exception;
};

// Narrows a value into a smaller integer field, as a checked build does.
template <class To, class From>
To RangeChecked(From value) {
  if (!std::in_range<To>(value)) throw ERangeError();
  return static_cast<To>(value);
}

}  // namespace px
