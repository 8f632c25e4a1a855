// The Win32 backend's test seams: what Wine cannot show of Windows, set by
// the test programs and the test build ftpPX_test.exe. Defined in
// platform/win32/seams/, which only the layer's seam build compiles; the
// backend reads them only under `if constexpr (kTestSeams)`
// (platform/test_seams.h), so the release program has neither these
// variables nor the code that reads them.
//
// Every seam is constant-initialized (constinit where it is defined), so
// that the test build's setting at start-up (tests/win32/shims/test_build_seams.cpp,
// itself a static initializer) cannot be undone by the order in which the
// linked objects' initializers run.
#pragma once

#include "platform/test_seams.h"
#include "platform/win32/internal.h"

#include <functional>
#include <string>

namespace px::win32 {

// ---- whose files are ours (files.cpp)

// The token's user and default owner as an elevated run has them on
// Windows, where the two differ. Wine's tokens have the user as default
// owner, and Wine makes every file the user's whatever owner it is given.
// Null: the token's own.
struct TokenSeam {
  PSID user = nullptr;
  PSID owner = nullptr;
};
extern TokenSeam tokenSeam;

// ---- the private folder (temp_dir.cpp)

// Stands for CreateDirectoryW where the private folder is made, so that a
// test sees the security attributes actually passed. Wine keeps no DACL of
// a folder (it derives one from the Unix mode), so there the tests read
// what was passed instead. Null: the system's.
using CreateDirectoryCall = ::BOOL(WINAPI*)(LPCWSTR, LPSECURITY_ATTRIBUTES);
extern CreateDirectoryCall privateFolderSeam;
// Stands for GetTempPath2W, which Wine 8 does not have, so that its folder
// is shown to be the one used. Null: the system's.
extern TempPathCall tempPath2Seam;
// Stands for GetVolumeInformationW of a folder's volume: its flags and file
// system's name; false: unknown. Wine's drives all keep access rules.
using VolumeCall = bool (*)(const std::wstring& folder, ::DWORD& flags, std::wstring& fileSystem);
extern VolumeCall volumeSeam;
// Stands for the local application data folder.
using FolderCall = std::wstring (*)();
extern FolderCall localAppDataSeam;
// A folder of this path counts as a reparse point (a junction), which Wine
// 8 cannot make. Empty: none.
extern std::wstring reparsePointSeam;

// ---- paths (long_paths.cpp)

// Long paths as the system has them, which Wine 8 cannot say (it has no
// RtlAreLongPathsEnabled). System: the system's answer.
enum class LongPathsSeam { System, Enabled, Disabled };
extern LongPathsSeam longPathsSeam;
// The volume keeps no short (8.3) names, as Windows' volumes other than
// the system's usually do; Wine makes one for every long name.
extern bool noShortNamesSeam;

// ---- processes (process_start.cpp, consent_prompt.cpp, process_job.cpp)

// Wine runs every program elevated, so it never answers
// ERROR_ELEVATION_REQUIRED, and it has no consent prompt to decline. Set,
// the first CreateProcessW of a start answers 740 as Windows does for a
// program that asks for administrator rights, and ShellExecuteExW answers
// the given error instead of starting. It also records what the start
// asked of the shell.
struct StartSeam {
  bool elevationRequired = false;
  // Not 0: CreateProcessW answers this error (a start that AppLocker (1260)
  // or Defender (225) blocks).
  DWORD createProcessError = 0;
  DWORD shellExecuteError = 0;
  int createProcessCalls = 0;
  int shellExecuteCalls = 0;
  ULONG shellExecuteMask = 0;
  const wchar_t* shellExecuteVerb = nullptr;  // the literal the start passed
  std::wstring shellExecuteParameters;
  // The started process is put in no job, as an elevated one started
  // through the consent prompt cannot be by a program that is not elevated.
  bool noJob = false;
};
extern StartSeam startSeam;
// Called on the shell call's own thread while the consent prompt would be
// up (before ShellExecuteExW). Set by the tests at run time only.
extern std::function<void()> promptSeam;

// ---- the program (program.cpp)

// Nobody is in front of the run, as for a run as SYSTEM or in session 0,
// which Wine cannot show (FTPPX_TEST_SESSION in the test build).
extern bool nobodyInFrontSeam;

// ---- signatures (signature.cpp)

// Wine trusts any self-signed root, where Windows answers
// CERT_E_UNTRUSTEDROOT. Set (not 0), the check takes this status as
// WinVerifyTrust's answer, after the real verification has read the
// signer. 0: the system's own answer.
struct SignatureSeam {
  LONG status = 0;
};
extern SignatureSeam signatureSeam;

}  // namespace px::win32
