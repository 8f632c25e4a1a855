// The classes of forms.h as a description names them, with their
// properties.
#include "framework/forms_loader.h"

namespace px {

namespace forms_detail {

std::map<std::string, TComponentClass, std::less<>>& ClassRegistry();

}  // namespace forms_detail

namespace {

template <class C>
C& As(TComponent& component) {
  return dynamic_cast<C&>(component);
}

// A name standing for a setting such as a colour (clBtnFace), kept as text.
template <class C>
TPropertySetter NameProperty(std::string C::*member) {
  return [member](TComponent& component, const TFormValue& value, const TMethodTable&) {
    if (value.Kind != TFormValue::TKind::Name) forms_detail::WrongValue(value, "a name");
    As<C>(component).*member = value.Text;
  };
}

// True when the set lists the element, compared as exact text.
bool HasItem(const TFormValue& value, const char* item) {
  for (const std::string& element : value.Items)
    if (element == item) return true;
  return false;
}

void RequireSet(const TFormValue& value, std::initializer_list<const char*> allowed) {
  if (value.Kind != TFormValue::TKind::Set) forms_detail::WrongValue(value, "a set such as [a, b]");
  for (const std::string& element : value.Items) {
    bool known = false;
    for (const char* name : allowed) known = known || element == name;
    if (!known) throw EFormError("line " + std::to_string(value.Line) + ": unknown set element " + element);
  }
}

// Bounds, visibility and anchors: what every control has.
void AddControlProperties(TComponentClass& c) {
  // Bounds and states go through the setters, so each loaded value reaches the view at once, as
  // one change per property.
  c.Properties["Left"] = SetterProperty(&TControl::SetLeft);
  c.Properties["Top"] = SetterProperty(&TControl::SetTop);
  c.Properties["Width"] = SetterProperty(&TControl::SetWidth);
  c.Properties["Height"] = SetterProperty(&TControl::SetHeight);
  c.Properties["Visible"] = SetterProperty(&TControl::SetVisible);
  c.Properties["Enabled"] = SetterProperty(&TControl::SetEnabled);
  // TabOrder is a plain field and is stored without telling the view.
  c.Properties["TabOrder"] = FieldProperty(&TControl::TabOrder);
  c.Properties["Anchors"] = [](TComponent& component, const TFormValue& value, const TMethodTable&) {
    // Every flag is rewritten: an element missing from the set turns its flag off. So [akLeft,
    // akTop] clears Right and Bottom, whatever they were before.
    RequireSet(value, {"akLeft", "akTop", "akRight", "akBottom"});
    TAnchors& anchors = As<TControl>(component).Anchors;
    anchors.Left = HasItem(value, "akLeft");
    anchors.Top = HasItem(value, "akTop");
    anchors.Right = HasItem(value, "akRight");
    anchors.Bottom = HasItem(value, "akBottom");
  };
}

// Unlike the other classes, this one sets no Create.
TComponentClass FormClass() {
  TComponentClass c;
  c.Name = "TForm";
  // A form's Left and Top are plain fields that only the view reads, unlike a control's, which go
  // through SetBounds.
  c.Properties["Left"] = FieldProperty(&TForm::Left);
  c.Properties["Top"] = FieldProperty(&TForm::Top);
  c.Properties["Caption"] = SetterProperty(&TForm::SetCaption);
  c.Properties["ClientWidth"] = SetterProperty(&TForm::SetClientWidth);
  c.Properties["ClientHeight"] = SetterProperty(&TForm::SetClientHeight);
  // The description gives the value's name, such as bsDialog, and the table maps that name to the
  // enum value stored in the field.
  c.Properties["BorderStyle"] = EnumProperty(&TForm::BorderStyle, std::vector<std::pair<std::string, TFormBorderStyle>>{
                                                                      {"bsNone", TFormBorderStyle::bsNone},
                                                                      {"bsSingle", TFormBorderStyle::bsSingle},
                                                                      {"bsSizeable", TFormBorderStyle::bsSizeable},
                                                                      {"bsDialog", TFormBorderStyle::bsDialog},
                                                                      {"bsToolWindow", TFormBorderStyle::bsToolWindow},
                                                                      {"bsSizeToolWin", TFormBorderStyle::bsSizeToolWin},
                                                                  });
  c.Properties["Position"] = EnumProperty(&TForm::Position, std::vector<std::pair<std::string, TPosition>>{
                                                                {"poDesigned", TPosition::poDesigned},
                                                                {"poDefault", TPosition::poDefault},
                                                                {"poScreenCenter", TPosition::poScreenCenter},
                                                                {"poDesktopCenter", TPosition::poDesktopCenter},
                                                            });
  c.Properties["BorderIcons"] = [](TComponent& component, const TFormValue& value, const TMethodTable&) {
    // biHelp is accepted but stored nowhere. The three stored icons are true only when listed, so
    // [biSystemMenu] turns Minimize and Maximize off.
    RequireSet(value, {"biSystemMenu", "biMinimize", "biMaximize", "biHelp"});
    TBorderIcons& icons = As<TForm>(component).BorderIcons;
    icons.SystemMenu = HasItem(value, "biSystemMenu");
    icons.Minimize = HasItem(value, "biMinimize");
    icons.Maximize = HasItem(value, "biMaximize");
  };
  c.Properties["Color"] = NameProperty(&TForm::Color);
  // Name and Height are converted by ValueAs, which also receives the method table.
  c.Properties["Font.Name"] = [](TComponent& component, const TFormValue& value, const TMethodTable& methods) {
    As<TForm>(component).Font.Name = forms_detail::ValueAs<std::string>(value, methods);
  };
  c.Properties["Font.Height"] = [](TComponent& component, const TFormValue& value, const TMethodTable& methods) {
    As<TForm>(component).Font.Height = forms_detail::ValueAs<int>(value, methods);
  };
  c.Properties["Font.Color"] = [](TComponent& component, const TFormValue& value, const TMethodTable&) {
    // A colour is kept as its name, such as clWindowText, just as NameProperty does for Color.
    if (value.Kind != TFormValue::TKind::Name) forms_detail::WrongValue(value, "a colour name");
    As<TForm>(component).Font.Color = value.Text;
  };
  c.Properties["Font.Charset"] = [](TComponent&, const TFormValue& value, const TMethodTable&) {
    // The character set is checked only for being a name; nothing is stored.
    if (value.Kind != TFormValue::TKind::Name) forms_detail::WrongValue(value, "a character set name");
  };
  c.Properties["Font.Style"] = [](TComponent&, const TFormValue& value, const TMethodTable&) {
    // Style elements are checked against the four known names and then dropped.
    RequireSet(value, {"fsBold", "fsItalic", "fsUnderline", "fsStrikeOut"});
  };
  // Each event is filled through FieldProperty with the method table it is given, like the other
  // field properties.
  c.Properties["OnCreate"] = FieldProperty(&TForm::OnCreate);
  c.Properties["OnActivate"] = FieldProperty(&TForm::OnActivate);
  c.Properties["OnDeactivate"] = FieldProperty(&TForm::OnDeactivate);
  c.Properties["OnShow"] = FieldProperty(&TForm::OnShow);
  c.Properties["OnHide"] = FieldProperty(&TForm::OnHide);
  c.Properties["OnCloseQuery"] = FieldProperty(&TForm::OnCloseQuery);
  c.Properties["OnClose"] = FieldProperty(&TForm::OnClose);
  return c;
}

TComponentClass LabelClass() {
  TComponentClass c;
  c.Name = "TLabel";
  c.Create = [](TComponent* owner) -> TComponent* { return new TLabel(owner); };
  AddControlProperties(c);
  c.Properties["Caption"] = SetterProperty(&TLabel::SetCaption);
  // Goes through SetAlignment, so a loaded alignment reaches the view as a Caption change, unlike
  // the form's enum fields.
  c.Properties["Alignment"] = EnumSetterProperty(&TLabel::SetAlignment, std::vector<std::pair<std::string, TAlignment>>{
                                                                            {"taLeftJustify", TAlignment::taLeftJustify},
                                                                            {"taRightJustify", TAlignment::taRightJustify},
                                                                            {"taCenter", TAlignment::taCenter},
                                                                        });
  return c;
}

TComponentClass ButtonClass() {
  TComponentClass c;
  c.Name = "TButton";
  c.Create = [](TComponent* owner) -> TComponent* { return new TButton(owner); };
  AddControlProperties(c);
  c.Properties["Caption"] = SetterProperty(&TButton::SetCaption);
  c.Properties["OnClick"] = FieldProperty(&TButton::OnClick);
  // Marks the button that CancelButton looks for, and with it Escape and the close box.
  c.Properties["Cancel"] = FieldProperty(&TButton::Cancel);
  return c;
}

TComponentClass StatusBarClass() {
  TComponentClass c;
  c.Name = "TStatusBar";
  c.Create = [](TComponent* owner) -> TComponent* { return new TStatusBar(owner); };
  AddControlProperties(c);
  c.Properties["SimplePanel"] = FieldProperty(&TStatusBar::SimplePanel);
  // SimpleText is set through SetSimpleText, which passes every write to the view.
  c.Properties["SimpleText"] = SetterProperty(&TStatusBar::SetSimpleText);
  return c;
}

TComponentClass ProgressBarClass() {
  TComponentClass c;
  c.Name = "TProgressBar";
  c.Create = [](TComponent* owner) -> TComponent* { return new TProgressBar(owner); };
  AddControlProperties(c);
  // Min, Max and Position are applied in description order. Because none of them is clamped when
  // stored, the order does not change the stored values.
  c.Properties["Min"] = SetterProperty(&TProgressBar::SetMin);
  c.Properties["Max"] = SetterProperty(&TProgressBar::SetMax);
  c.Properties["Position"] = SetterProperty(&TProgressBar::SetPosition);
  return c;
}

TComponentClass TimerClass() {
  TComponentClass c;
  c.Name = "TTimer";
  c.Create = [](TComponent* owner) -> TComponent* { return new TTimer(owner); };
  // A timer gets no control properties. Every setter passes the timer's hidden window to its core,
  // which is why OnTimer also goes through a setter rather than a field.
  c.Properties["Enabled"] = SetterProperty(&TTimer::SetEnabled);
  c.Properties["Interval"] = SetterProperty(&TTimer::SetInterval);
  c.Properties["OnTimer"] = SetterProperty(&TTimer::SetOnTimer);
  return c;
}

}  // namespace

std::map<std::string, TComponentClass, std::less<>>& forms_detail::ClassRegistry() {
  // Built once, on the first call, and shared after that. The std::less<> comparator lets a lookup
  // use any string type without building a std::string.
  static std::map<std::string, TComponentClass, std::less<>> registry = [] {
    std::map<std::string, TComponentClass, std::less<>> classes;
    // Each class is copied out of the list and moved into the map under its own Name. A later
    // class with the same name would replace an earlier one.
    for (TComponentClass c : {FormClass(), LabelClass(), ButtonClass(), StatusBarClass(), ProgressBarClass(), TimerClass()})
      classes[c.Name] = std::move(c);
    return classes;
  }();
  return registry;
}

}  // namespace px
