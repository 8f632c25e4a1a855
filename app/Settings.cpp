// The settings of one program: compiled into each program (not into the
// app's library) with the values that cmake/settings.cmake wrote for it
// into SettingsValues.h, one <variable>_VALUE per line of the list.
#include "app/Settings.h"

#include "SettingsValues.h"

namespace ftpmain {

#define FTPPX_SETTING_VALUE(member, kind, variable, ...) variable##_VALUE,

const TSettings Settings = {FTPPX_SETTINGS(FTPPX_SETTING_VALUE)};

#undef FTPPX_SETTING_VALUE

}  // namespace ftpmain
