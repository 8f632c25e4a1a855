// Loads a form from its description: creates the controls and components
// it lists, sets their properties, binds the named handlers to their events
// through the form's table of methods, and sets the form's fields to the
// components of the same names.
//
// Classes that a description may name are registered with the table of the
// properties it can set (the controls of forms.h are registered already).
#pragma once

#include <any>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "framework/forms.h"
#include "framework/forms_reader.h"

namespace px {

// The form's handlers by name; each holds the event callable (a
// std::function of the event's exact type) bound to the form.
using TMethodTable = std::map<std::string, std::any, std::less<>>;
// The form's component fields by name; each sets its field and answers
// false when the component is of the wrong class.
using TFieldTable = std::map<std::string, std::function<bool(TComponent*)>, std::less<>>;

using TPropertySetter = std::function<void(TComponent& component, const TFormValue& value, const TMethodTable& methods)>;

struct TComponentClass {
  std::string Name;
  // Creates an instance owned by the form.
  std::function<TComponent*(TComponent* owner)> Create;
  std::map<std::string, TPropertySetter, std::less<>> Properties;
};

void RegisterComponentClass(TComponentClass componentClass);
const TComponentClass* FindComponentClass(std::string_view name);

// Reads the description and applies it to `form`, whose class is named
// `formClass` in it; then runs the form's OnCreate and shows it when the
// description makes it visible. Throws EFormError naming the line of a
// fault (unknown class, property, handler or field, a value of the wrong
// kind).
void LoadForm(TForm& form, std::string_view formClass, std::string_view description, const TMethodTable& methods,
              const TFieldTable& fields);

// Table entries.

// A handler: the method bound to the form as an event of type Event.
template <class Event, class Form, class Method>
std::pair<const std::string, std::any> MethodEntry(std::string name, Form* form, Method method) {
  return {std::move(name), std::any(Event(Bind(form, method)))};
}

// A field that receives the component of its name.
template <class Component>
std::pair<const std::string, std::function<bool(TComponent*)>> FieldEntry(std::string name, Component** field) {
  return {std::move(name), [field](TComponent* component) {
            auto* typed = dynamic_cast<Component*>(component);
            if (!typed) return false;
            *field = typed;
            return true;
          }};
}

namespace forms_detail {

template <class T>
struct IsFunction : std::false_type {};
template <class R, class... A>
struct IsFunction<std::function<R(A...)>> : std::true_type {};

[[noreturn]] void WrongValue(const TFormValue& value, const char* expected);
[[noreturn]] void UnknownMethod(const TFormValue& value);
[[noreturn]] void WrongMethodType(const TFormValue& value);
const std::any& FindMethod(const TFormValue& value, const TMethodTable& methods);

template <class T>
T ValueAs(const TFormValue& value, const TMethodTable& methods) {
  if constexpr (std::is_same_v<T, bool>) {
    if (value.Kind == TFormValue::TKind::Name && value.Text == "True") return true;
    if (value.Kind == TFormValue::TKind::Name && value.Text == "False") return false;
    WrongValue(value, "True or False");
  } else if constexpr (std::is_integral_v<T>) {
    if (value.Kind != TFormValue::TKind::Integer) WrongValue(value, "a number");
    if (!std::in_range<T>(value.Integer)) WrongValue(value, "a number in range");
    return static_cast<T>(value.Integer);
  } else if constexpr (std::is_same_v<T, std::string>) {
    if (value.Kind != TFormValue::TKind::String) WrongValue(value, "a quoted text");
    return value.Text;
  } else if constexpr (IsFunction<T>::value) {
    if (value.Kind != TFormValue::TKind::Name) WrongValue(value, "a handler name");
    const std::any& method = FindMethod(value, methods);
    if (const T* handler = std::any_cast<T>(&method)) return *handler;
    WrongMethodType(value);
  } else {
    static_assert(sizeof(T) == 0, "no conversion from a form value");
  }
}

template <class E>
E EnumValue(const TFormValue& value, const std::vector<std::pair<std::string, E>>& names) {
  if (value.Kind == TFormValue::TKind::Name) {
    for (const auto& [name, item] : names)
      if (name == value.Text) return item;
  }
  WrongValue(value, "one of the names of the property's kind");
}

template <class C>
C& As(TComponent& component) {
  return dynamic_cast<C&>(component);
}

}  // namespace forms_detail

// Property setters for the tables.

template <class C, class T>
TPropertySetter FieldProperty(T C::*member) {
  return [member](TComponent& component, const TFormValue& value, const TMethodTable& methods) {
    forms_detail::As<C>(component).*member = forms_detail::ValueAs<T>(value, methods);
  };
}

template <class C, class V>
TPropertySetter SetterProperty(void (C::*setter)(V)) {
  using T = std::remove_cvref_t<V>;
  return [setter](TComponent& component, const TFormValue& value, const TMethodTable& methods) {
    (forms_detail::As<C>(component).*setter)(forms_detail::ValueAs<T>(value, methods));
  };
}

template <class C, class E>
TPropertySetter EnumProperty(E C::*member, std::vector<std::pair<std::string, E>> names) {
  return [member, names = std::move(names)](TComponent& component, const TFormValue& value, const TMethodTable&) {
    forms_detail::As<C>(component).*member = forms_detail::EnumValue(value, names);
  };
}

template <class C, class E>
TPropertySetter EnumSetterProperty(void (C::*setter)(E), std::vector<std::pair<std::string, E>> names) {
  return [setter, names = std::move(names)](TComponent& component, const TFormValue& value, const TMethodTable&) {
    (forms_detail::As<C>(component).*setter)(forms_detail::EnumValue(value, names));
  };
}

// A property the loader accepts and ignores (settings the platform's
// default covers).
TPropertySetter IgnoredProperty();

}  // namespace px
