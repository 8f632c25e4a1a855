// The job object of a started program: a program is started suspended,
// put in a job of its own and only then resumed, so that the processes it
// starts (a setup that hands over to its real installer and exits) are in
// the job too, and the program has ended when no process of its job is
// left but console hosts.
#include "platform/win32/internal.h"
#include "platform/win32/test_seams.h"

#include <map>

namespace px::win32 {

namespace {

// The job of each started process that has one.
std::map<::HANDLE, ::HANDLE> jobs;

// A job whose processes may still leave it when they ask to (a process
// that must outlive its parent's job), and that does not end them when the
// last handle goes: the installer runs on even when this program ends.
::HANDLE NewJob() {
  ::HANDLE job = ::CreateJobObjectW(nullptr, nullptr);
  if (!job) return nullptr;
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_BREAKAWAY_OK;
  ::SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
  return job;
}

}  // namespace

// The system's console host (System32\conhost.exe), which Windows starts
// in the job of a console program that gets a console of its own, ends by
// itself once the console has no program left.
bool IsConsoleHost(ULONG_PTR processId) {
  ::HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(processId));
  if (!process) return false;
  wchar_t image[MAX_PATH + 1];
  ::DWORD length = MAX_PATH + 1;
  const bool named = ::QueryFullProcessImageNameW(process, 0, image, &length) != 0;
  ::CloseHandle(process);
  wchar_t system[MAX_PATH + 1];
  const UINT systemLength = ::GetSystemDirectoryW(system, MAX_PATH + 1);
  if (!named || systemLength == 0 || systemLength > MAX_PATH) return false;
  const std::wstring host = std::wstring(system, systemLength) + L"\\conhost.exe";
  return ::CompareStringOrdinal(image, static_cast<int>(length), host.c_str(), static_cast<int>(host.size()), TRUE) ==
         CSTR_EQUAL;
}

namespace {

// No process of the job is left but console hosts.
bool JobEmpty(::HANDLE job) {
  JOBOBJECT_BASIC_ACCOUNTING_INFORMATION accounting{};
  if (!::QueryInformationJobObject(job, JobObjectBasicAccountingInformation, &accounting, sizeof accounting, nullptr))
    return true;
  if (accounting.ActiveProcesses == 0) return true;
  struct {
    JOBOBJECT_BASIC_PROCESS_ID_LIST list;
    ULONG_PTR more[63];
  } members{};
  if (!::QueryInformationJobObject(job, JobObjectBasicProcessIdList, &members, sizeof members, nullptr)) return false;
  for (DWORD i = 0; i < members.list.NumberOfProcessIdsInList; ++i)
    if (!IsConsoleHost(members.list.ProcessIdList[i])) return false;
  return true;
}

}  // namespace

// Where the system allows (a job inside the job this program may run in
// needs Windows 8). Without a job, the process's own end is its end.
void JoinJob(::HANDLE process) {
  if constexpr (kTestSeams)
    if (startSeam.noJob) return;
  ::HANDLE job = NewJob();
  if (!job) return;
  if (!::AssignProcessToJobObject(job, process)) {
    ::CloseHandle(job);
    return;
  }
  jobs[process] = job;
}

bool InJob(::HANDLE process) { return jobs.contains(process); }

bool JobDone(::HANDLE process) {
  const auto job = jobs.find(process);
  return job == jobs.end() || JobEmpty(job->second);
}

void ForgetJob(::HANDLE process) {
  if (const auto job = jobs.find(process); job != jobs.end()) {
    ::CloseHandle(job->second);
    jobs.erase(job);
  }
}

}  // namespace px::win32
