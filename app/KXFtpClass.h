// TKXFTP as a form description names it: its published properties and
// events.
#pragma once

namespace ftpmain {

// Registers the class for form descriptions; later calls do nothing.
void RegisterKXFtpClass();

}  // namespace ftpmain
