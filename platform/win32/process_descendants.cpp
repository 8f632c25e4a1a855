// The processes an elevated program started, found by their parent while
// it runs, for a program that is not elevated cannot put an elevated one
// in its job.
#include "platform/win32/internal.h"

#include <tlhelp32.h>

#include <algorithm>
#include <map>
#include <vector>

namespace px::win32 {

namespace {

// A started process outside a job (an elevated installer, which a program
// that is not elevated cannot put in its job) and the processes it started:
// those found by their parent's process number that this program may open
// to wait for (SYNCHRONIZE), and theirs in turn. Every handle is held until
// the process is closed, so no number of the family can be taken by an
// unrelated process meanwhile; a process started later than its parent
// is checked by its creation time too. A process whose parent ended before
// it was seen (a grandchild whose parent is gone), and one this program may
// not open, are not found.
struct Member {
  ::HANDLE handle;
  DWORD id;
  ULONGLONG created;
};
std::map<::HANDLE, std::vector<Member>> families;

ULONGLONG CreationTime(::HANDLE process) {
  FILETIME created{}, exited{}, kernel{}, user{};
  if (!::GetProcessTimes(process, &created, &exited, &kernel, &user)) return 0;
  return (static_cast<ULONGLONG>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
}

}  // namespace

void FindDescendants(::HANDLE root) {
  std::vector<Member>& family = families[root];
  std::vector<Member> known = family;
  known.push_back({root, ::GetProcessId(root), CreationTime(root)});
  ::HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == ::kInvalidHandle) return;
  std::vector<PROCESSENTRY32W> entries;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (bool more = ::Process32FirstW(snapshot, &entry); more; more = ::Process32NextW(snapshot, &entry))
    entries.push_back(entry);
  ::CloseHandle(snapshot);
  // Children first, then theirs, until no new one is found.
  for (bool found = true; found;) {
    found = false;
    for (const PROCESSENTRY32W& candidate : entries) {
      const auto parent = std::find_if(known.begin(), known.end(),
                                       [&](const Member& m) { return m.id == candidate.th32ParentProcessID; });
      if (parent == known.end()) continue;
      if (std::any_of(known.begin(), known.end(), [&](const Member& m) { return m.id == candidate.th32ProcessID; }))
        continue;
      if (IsConsoleHost(candidate.th32ProcessID)) continue;
      ::HANDLE handle = ::OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, candidate.th32ProcessID);
      if (!handle) continue;
      const ULONGLONG created = CreationTime(handle);
      if (created < parent->created) {
        ::CloseHandle(handle);  // an older process that took a number once used by the family
        continue;
      }
      const Member member{handle, candidate.th32ProcessID, created};
      known.push_back(member);
      family.push_back(member);
      found = true;
    }
  }
}

bool DescendantsDone(::HANDLE root) {
  const auto family = families.find(root);
  if (family == families.end()) return true;
  for (const Member& member : family->second)
    if (::WaitForSingleObject(member.handle, 0) == WAIT_TIMEOUT) return false;
  return true;
}

void ForgetDescendants(::HANDLE root) {
  const auto family = families.find(root);
  if (family == families.end()) return;
  for (const Member& member : family->second) ::CloseHandle(member.handle);
  families.erase(family);
}

}  // namespace px::win32
