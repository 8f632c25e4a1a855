// The component framework: owned components and events bound to objects.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/base.h"

namespace px {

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
