// The one bound of every wait in the tests and their helpers: long, so that
// it only keeps a fault from hanging the suite and never measures speed.
// The test installers get it through APP_INSTALLER_WAIT_MS.
#pragma once

namespace testsupport {

constexpr int kHangGuardMs = 60000;

}  // namespace testsupport
