// The component framework: objects, owned components, events and the base
// exception classes.
#pragma once

#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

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

// Events are callables bound to an object; an empty one is unassigned and
// is skipped.
using TNotifyEvent = std::function<void(TObject* Sender)>;

// Binds a method to its object, the way a form binds its handlers.
template <class Object, class Method>
auto Bind(Object* object, Method method) {
  return [object, method](auto&&... args) { return (object->*method)(std::forward<decltype(args)>(args)...); };
}

// A component is owned by its owner, which destroys it; one destroyed first
// leaves its owner's list.
class TComponent : public TObject {
 public:
  explicit TComponent(TComponent* owner);
  ~TComponent() override;
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;

  TComponent* Owner() const { return owner_; }
  int ComponentCount() const { return static_cast<int>(components_.size()); }
  TComponent* Components(int index) const { return components_.at(index); }

  // The component state csDestroying: set by the first step of destruction.
  bool IsDestroying() const { return destroying_; }

  std::string Name;
  long Tag = 0;

 protected:
  // Every destructor calls this first, so that code that runs during
  // destruction sees the state.
  void Destroying() { destroying_ = true; }

 private:
  TComponent* owner_;
  std::vector<TComponent*> components_;
  bool destroying_ = false;
};

}  // namespace px
