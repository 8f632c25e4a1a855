/*
 * Applies a parsed description to a form. LoadForm checks that the root names the expected class
 * and sets the form's own properties through the class registered as "TForm", holding Visible
 * back. It then creates every nested object through its registered class with the form as owner,
 * binds each field entry to the component of its name, and calls AfterLoad last. The class
 * registry is shared, and registering a name again replaces the earlier entry.
 */
#include "framework/forms_loader.h"

#include <set>

namespace px {

namespace forms_detail {

namespace {

std::string At(const TFormValue& value) { return "line " + std::to_string(value.Line) + ": "; }

}  // namespace

void WrongValue(const TFormValue& value, const char* expected) {
  throw EFormError(At(value) + "value of the wrong kind, expected " + expected);
}

void UnknownMethod(const TFormValue& value) {
  throw EFormError(At(value) + "the form has no handler " + value.Text);
}

void WrongMethodType(const TFormValue& value) {
  throw EFormError(At(value) + "handler " + value.Text + " does not fit the event");
}

// The registry starts with the classes of forms.h (forms_classes.cpp).
std::map<std::string, TComponentClass, std::less<>>& ClassRegistry();

// UnknownMethod never returns, so found is dereferenced only when the name is in the table.
const std::any& FindMethod(const TFormValue& value, const TMethodTable& methods) {
  auto found = methods.find(value.Text);
  if (found == methods.end()) UnknownMethod(value);
  return found->second;
}

}  // namespace forms_detail

namespace {

std::map<std::string, TComponentClass, std::less<>>& Registry() { return forms_detail::ClassRegistry(); }

[[noreturn]] void Fail(int line, const std::string& what) {
  throw EFormError("line " + std::to_string(line) + ": " + what);
}

void ApplyProperties(TComponent& component, const TComponentClass& componentClass, const TFormObject& object,
                     const TMethodTable& methods, bool* visible) {
  for (const TFormProperty& property : object.Properties) {
    // Only the root passes a non-null visible, so a child's Visible goes through its class's own
    // setter.
    if (visible && property.Name == "Visible") {
      // The form is shown once it has been created, not while it loads.
      *visible = forms_detail::ValueAs<bool>(property.Value, methods);
      continue;
    }
    // A name missing from the class's table is an error, so a class accepts a setting it does not
    // apply by listing it with IgnoredProperty.
    auto setter = componentClass.Properties.find(property.Name);
    if (setter == componentClass.Properties.end())
      Fail(property.Value.Line, object.Name + ": " + componentClass.Name + " has no property " + property.Name);
    setter->second(component, property.Value, methods);
  }
}

// One names set serves the whole tree, so names must be unique across the form and not just among
// siblings. Each object is created before its children, depth first, and every component is owned
// by the form whatever its nesting.
void CreateChildren(TForm& form, const TFormObject& object, const TMethodTable& methods, std::set<std::string>& names) {
  for (const TFormObject& child : object.Children) {
    const TComponentClass* componentClass = FindComponentClass(child.ClassName);
    // A class registered without Create is rejected here like an unknown one.
    if (!componentClass || !componentClass->Create) Fail(child.Line, "unknown class " + child.ClassName);
    if (!names.insert(child.Name).second) Fail(child.Line, "a second component named " + child.Name);
    TComponent* component = componentClass->Create(&form);
    component->Name = child.Name;
    ApplyProperties(*component, *componentClass, child, methods, nullptr);
    CreateChildren(form, child, methods, names);
  }
}

}  // namespace

TPropertySetter IgnoredProperty() {
  return [](TComponent&, const TFormValue&, const TMethodTable&) {};
}

void RegisterComponentClass(TComponentClass componentClass) {
  std::string name = componentClass.Name;
  Registry()[name] = std::move(componentClass);
}

const TComponentClass* FindComponentClass(std::string_view name) {
  auto& registry = Registry();
  auto found = registry.find(name);
  return found == registry.end() ? nullptr : &found->second;
}

void LoadForm(TForm& form, std::string_view formClass, std::string_view description, const TMethodTable& methods,
              const TFieldTable& fields) {
  TFormObject root = ReadFormDescription(description);
  if (root.ClassName != formClass) Fail(root.Line, "the description is of class " + root.ClassName + ", not " + std::string(formClass));
  // The form's properties come from the "TForm" table even when the description names a derived
  // class.
  const TComponentClass* formProperties = FindComponentClass("TForm");
  form.Name = root.Name;
  bool visible = false;
  ApplyProperties(form, *formProperties, root, methods, &visible);
  // The set starts with the root's name, so no child may share the form's name.
  std::set<std::string> names{root.Name};
  CreateChildren(form, root, methods, names);
  for (const auto& [name, bind] : fields) {
    TComponent* found = nullptr;
    // The first component with the name wins.
    for (int i = 0; i < form.ComponentCount() && !found; ++i)
      if (form.Components(i)->Name == name) found = form.Components(i);
    if (!found) Fail(root.Line, form.Name + " has no component " + name + " for its field");
    if (!bind(found)) Fail(root.Line, "component " + name + " is of the wrong class for its field");
  }
  // It comes after every component exists and every field is bound, so whatever it triggers sees
  // them all.
  form.AfterLoad(visible);
}

}  // namespace px
