// The Win32 backend's test seams (platform/win32/test_seams.h), all unset:
// the system's own behaviour until a test sets one.
#include "platform/win32/test_seams.h"

namespace px::win32 {

constinit TokenSeam tokenSeam;

constinit CreateDirectoryCall privateFolderSeam = nullptr;
constinit TempPathCall tempPath2Seam = nullptr;
constinit VolumeCall volumeSeam = nullptr;
constinit FolderCall localAppDataSeam = nullptr;
constinit std::wstring reparsePointSeam;

constinit LongPathsSeam longPathsSeam = LongPathsSeam::System;
constinit bool noShortNamesSeam = false;

constinit StartSeam startSeam;
std::function<void()> promptSeam;

constinit bool nobodyInFrontSeam = false;

constinit SignatureSeam signatureSeam;

}  // namespace px::win32
