// The values fixed when ftpPX is built, one member per line of the list in
// app/SettingsList.h, compiled into each program by app/Settings.cpp.
#pragma once

#include "app/SettingsList.h"

namespace ftpmain {

#define FTPPX_SETTING_TYPE_text const char*
#define FTPPX_SETTING_TYPE_port int
#define FTPPX_SETTING_TYPE_host const char*
#define FTPPX_SETTING_TYPE_digests const char*
#define FTPPX_SETTING_TYPE_version const char*
#define FTPPX_SETTING_MEMBER(member, kind, variable, ...) FTPPX_SETTING_TYPE_##kind member;

struct TSettings {
  FTPPX_SETTINGS(FTPPX_SETTING_MEMBER)
};

#undef FTPPX_SETTING_MEMBER

extern const TSettings Settings;

}  // namespace ftpmain
