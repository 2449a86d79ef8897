#include "isolation/isolated_run.hpp"

#include "platform/file_paths.hpp"
#include "isolation/library_reports.hpp"
#include "output/staged_output.hpp"
#include "stop_requests.hpp"

#include <windows.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace {

// Limits of the library's process, as on POSIX: far above what a legitimate model needs, they only stop a
// runaway.
constexpr SIZE_T stack_size = SIZE_T{1} << 30;  // 1 GiB, reserved, committed only as used
constexpr double memory_share = 0.75;           // of the machine's physical memory

// Names the two pipe handles the library's process inherits: the request (the file names) and the
// reports. Set only in the environment of a process this program starts.
constexpr wchar_t role_variable[] = L"GLTF2OBJ_LIBRARY_PROCESS";

// ----- the library's process -----

struct inherited_pipes {
    HANDLE request = nullptr;
    HANDLE reports = nullptr;
};

HANDLE handle_from_text(const std::wstring& text) {
    wchar_t* end = nullptr;
    const unsigned long long value = std::wcstoull(text.c_str(), &end, 10);
    if (end == text.c_str() || *end != L'\0') return nullptr;
    return reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(value));
}

// The pipes named by the role variable, when both are pipes this process holds.
bool find_inherited_pipes(inherited_pipes& pipes) {
    wchar_t value[64];
    const DWORD length = GetEnvironmentVariableW(role_variable, value, 64);
    if (length == 0 || length >= 64) return false;
    const std::wstring text(value, length);
    const std::size_t comma = text.find(L',');
    if (comma == std::wstring::npos) return false;
    pipes.request = handle_from_text(text.substr(0, comma));
    pipes.reports = handle_from_text(text.substr(comma + 1));
    return pipes.request != nullptr && pipes.reports != nullptr &&
           GetFileType(pipes.request) == FILE_TYPE_PIPE && GetFileType(pipes.reports) == FILE_TYPE_PIPE;
}

void write_all(HANDLE pipe, const std::string& bytes) {
    const char* at = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        DWORD written = 0;
        if (!WriteFile(pipe, at, static_cast<DWORD>(std::min<std::size_t>(left, 65536)), &written, nullptr) ||
            written == 0)
            TerminateProcess(GetCurrentProcess(), 1);  // the converter is gone: nobody is left to report to
        at += written;
        left -= written;
    }
}

std::string read_all(HANDLE pipe) {
    std::string bytes;
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) bytes.append(buffer, got);
    return bytes;
}

// No dialog may wait for a click: not for a crash (Windows Error Reporting), not for a missing disk, not
// for the C runtime's abort.
void never_show_error_dialogs() {
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    using wer_set_flags = HRESULT(WINAPI*)(DWORD);
    if (const HMODULE kernel = GetModuleHandleW(L"kernel32.dll"))
        if (const auto set_flags = reinterpret_cast<wer_set_flags>(
                reinterpret_cast<void*>(GetProcAddress(kernel, "WerSetFlags"))))
            set_flags(4);  // WER_FAULT_REPORTING_NO_UI
    std::signal(SIGABRT, [](int) { TerminateProcess(GetCurrentProcess(), 3); });
}

struct worker_job {
    HANDLE reports;
    library_process_job job;
    run_context run;
};

DWORD WINAPI run_worker_job(void* argument) {
    const worker_job& job = *static_cast<const worker_job*>(argument);
    const HANDLE reports = job.reports;
    // The files are made here, each announced before it gets its name, so that the converter can remove
    // it whatever happens to this process.
    unsigned int files_made = 0;
    const auto announce = [reports](const staged_file& file) {
        write_all(reports, file_staged_report(file));
    };
    const library_progress progress{
        [reports] { write_all(reports, imported_report()); },
        [&](const std::string& target, bool may_replace) {
            opened_file written;
            make_staged_file(no_native_file, target, may_replace, {}, files_made++, announce, written);
            return written;
        },
    };
    if (const std::optional<aiReturn> result = job.job(job.run, progress))
        write_all(reports, exported_report(*result));
    // The process ends here, without exit handlers or static destructors; the pipe is closed first, so
    // that the converter can commit while the system reclaims the memory.
    CloseHandle(reports);
    TerminateProcess(GetCurrentProcess(), 0);
    return 0;
}

// ----- the converter's side -----

// Three quarters of the physical memory, never more than a limit of the job this process runs in.
SIZE_T memory_limit() {
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof status;
    ULONGLONG limit = GlobalMemoryStatusEx(&status)
                          ? static_cast<ULONGLONG>(static_cast<double>(status.ullTotalPhys) * memory_share)
                          : ~ULONGLONG{0};
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION own{};
    if (QueryInformationJobObject(nullptr, JobObjectExtendedLimitInformation, &own, sizeof own, nullptr)) {
        if (own.BasicLimitInformation.LimitFlags & JOB_OBJECT_LIMIT_PROCESS_MEMORY)
            limit = std::min<ULONGLONG>(limit, own.ProcessMemoryLimit);
        if (own.BasicLimitInformation.LimitFlags & JOB_OBJECT_LIMIT_JOB_MEMORY)
            limit = std::min<ULONGLONG>(limit, own.JobMemoryLimit);
    }
    return static_cast<SIZE_T>(std::min<ULONGLONG>(limit, static_cast<ULONGLONG>(SIZE_MAX)));
}

// A job that limits the library's process's memory, ends it if it crashes without a dialog, and ends it
// when the converter ends in any way (the last handle to the job closes). It admits one process, the
// library's own, so that nothing the library is made to do can start another; a system that refuses that
// limit still gets the others.
HANDLE limiting_job() {
    const HANDLE job = CreateJobObjectW(nullptr, nullptr);
    if (job == nullptr) return nullptr;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags =
        JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE | JOB_OBJECT_LIMIT_DIE_ON_UNHANDLED_EXCEPTION |
        JOB_OBJECT_LIMIT_PROCESS_MEMORY | JOB_OBJECT_LIMIT_ACTIVE_PROCESS;
    limits.BasicLimitInformation.ActiveProcessLimit = 1;
    limits.ProcessMemoryLimit = memory_limit();
    if (!SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
        limits.BasicLimitInformation.LimitFlags &= ~static_cast<DWORD>(JOB_OBJECT_LIMIT_ACTIVE_PROCESS);
        if (!SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
            CloseHandle(job);
            return nullptr;
        }
    }
    // Nor may it reach the desktop, the clipboard, global atoms, other processes' windows or the system's
    // settings: a model reader needs none of them.
    JOBOBJECT_BASIC_UI_RESTRICTIONS interface_limits{JOB_OBJECT_UILIMIT_ALL};
    SetInformationJobObject(job, JobObjectBasicUIRestrictions, &interface_limits, sizeof interface_limits);
    return job;
}

// The restrictions the library's process starts with, set by the system before any of its code runs: it
// inherits only the handles named here, may start no process, and may make no memory executable (no code of
// the program or its libraries is generated at run time); legacy extension DLLs and images from network
// shares are not loaded into it. An attribute the system does not know is left out.
class start_attributes {
public:
    explicit start_attributes(std::vector<HANDLE> inherited) : inherited_(std::move(inherited)) {
        SIZE_T size = 0;
        InitializeProcThreadAttributeList(nullptr, 3, 0, &size);
        storage_.resize(size);
        list_ = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
        if (size == 0 || !InitializeProcThreadAttributeList(list_, 3, 0, &size)) {
            list_ = nullptr;
            return;
        }
        UpdateProcThreadAttribute(list_, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited_.data(),
                                  inherited_.size() * sizeof(HANDLE), nullptr, nullptr);
        UpdateProcThreadAttribute(list_, 0, PROC_THREAD_ATTRIBUTE_MITIGATION_POLICY, &mitigations_,
                                  sizeof mitigations_, nullptr, nullptr);
        UpdateProcThreadAttribute(list_, 0, PROC_THREAD_ATTRIBUTE_CHILD_PROCESS_POLICY, &child_processes_,
                                  sizeof child_processes_, nullptr, nullptr);
    }
    ~start_attributes() {
        if (list_ != nullptr) DeleteProcThreadAttributeList(list_);
    }
    start_attributes(const start_attributes&) = delete;
    start_attributes& operator=(const start_attributes&) = delete;

    LPPROC_THREAD_ATTRIBUTE_LIST get() const { return list_; }

private:
    std::vector<HANDLE> inherited_;
    DWORD64 mitigations_ = PROCESS_CREATION_MITIGATION_POLICY_PROHIBIT_DYNAMIC_CODE_ALWAYS_ON |
                           PROCESS_CREATION_MITIGATION_POLICY_EXTENSION_POINT_DISABLE_ALWAYS_ON |
                           PROCESS_CREATION_MITIGATION_POLICY_IMAGE_LOAD_NO_REMOTE_ALWAYS_ON;
    DWORD child_processes_ = PROCESS_CREATION_CHILD_PROCESS_RESTRICTED;
    std::vector<unsigned char> storage_;
    LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
};

HANDLE open_null_device() {
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    return CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                       OPEN_EXISTING, 0, nullptr);
}

std::wstring own_program() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) return {};
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

struct child_process {
    HANDLE process = nullptr;
    HANDLE job = nullptr;
};

// Starts this program again as the library's process, suspended until it is inside the job, with the two
// pipe ends it inherits named in its environment and its standard streams on the null device.
bool start_library_process(HANDLE request_read, HANDLE reports_write, child_process& child) {
    const std::wstring program = own_program();
    if (program.empty()) return false;
    const std::wstring role = std::to_wstring(reinterpret_cast<std::uintptr_t>(request_read)) + L"," +
                              std::to_wstring(reinterpret_cast<std::uintptr_t>(reports_write));
    if (!SetEnvironmentVariableW(role_variable, role.c_str())) return false;
    const HANDLE null = open_null_device();
    std::vector<HANDLE> inherited{request_read, reports_write};
    if (null != INVALID_HANDLE_VALUE) inherited.push_back(null);
    const start_attributes attributes(inherited);
    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = startup.StartupInfo.hStdOutput = startup.StartupInfo.hStdError = null;
    startup.lpAttributeList = attributes.get();
    std::wstring command_line = L"\"" + program + L"\"";
    PROCESS_INFORMATION started{};
    // Detached from the console: its control events (Ctrl-C, closing) reach the converter alone, which
    // stops the library's process itself.
    DWORD flags = CREATE_SUSPENDED | DETACHED_PROCESS | CREATE_UNICODE_ENVIRONMENT;
    if (startup.lpAttributeList != nullptr) flags |= EXTENDED_STARTUPINFO_PRESENT;
    BOOL created = CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, TRUE, flags,
                                  nullptr, nullptr, &startup.StartupInfo, &started);
    // A system older than the restrictions may refuse them all: the process then starts as before.
    if (!created && startup.lpAttributeList != nullptr) {
        startup.StartupInfo.cb = sizeof startup.StartupInfo;
        created = CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, TRUE,
                                 flags & ~static_cast<DWORD>(EXTENDED_STARTUPINFO_PRESENT), nullptr, nullptr,
                                 &startup.StartupInfo, &started);
    }
    SetEnvironmentVariableW(role_variable, nullptr);
    if (null != INVALID_HANDLE_VALUE) CloseHandle(null);
    if (!created) return false;
    child.job = limiting_job();
    // Without a job (a system that refuses nested jobs) the process still runs, stopped by this one.
    if (child.job != nullptr && !AssignProcessToJobObject(child.job, started.hProcess)) {
        CloseHandle(child.job);
        child.job = nullptr;
    }
    ResumeThread(started.hThread);
    CloseHandle(started.hThread);
    child.process = started.hProcess;
    return true;
}

void stop(const child_process& child) {
    if (child.job != nullptr) TerminateJobObject(child.job, 1);
    TerminateProcess(child.process, 1);
    WaitForSingleObject(child.process, INFINITE);  // its files are closed before they are removed
}

struct report_reader {
    HANDLE pipe;
    std::string reports;
};

DWORD WINAPI read_reports(void* argument) {
    report_reader& reader = *static_cast<report_reader*>(argument);
    reader.reports = read_all(reader.pipe);
    return 0;
}

bool exited_cleanly(HANDLE process) {
    WaitForSingleObject(process, INFINITE);
    DWORD status = 1;
    return GetExitCodeProcess(process, &status) && status == 0;
}

}  // namespace

bool started_as_library_process() {
    inherited_pipes pipes;
    return find_inherited_pipes(pipes);
}

int run_as_library_process(library_process_job calls) {
    never_show_error_dialogs();
    inherited_pipes pipes;
    if (!find_inherited_pipes(pipes)) return 1;
    const std::string request = read_all(pipes.request);
    CloseHandle(pipes.request);
    const std::size_t end = request.find('\0');
    if (end == std::string::npos || request.empty() || request.back() != '\0') return 1;
    // The run begins again here from its names: the model's folder is opened once more, by this process.
    worker_job job{pipes.reports, calls,
                   begin_run(request.substr(0, end), request.substr(end + 1, request.size() - end - 2))};
    // The library recurses once per node level: the work runs on a thread with a stack large enough for
    // deep scenes.
    const HANDLE thread =
        CreateThread(nullptr, stack_size, run_worker_job, &job, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (thread == nullptr) run_worker_job(&job);
    WaitForSingleObject(thread, INFINITE);
    return 0;
}

// Of the files the library's process announced, those it may have made: named as this child's temporary
// files are, beside an output the conversion may write. Whatever a takeover of that process announces,
// this process then removes or puts in place no other file.
std::vector<staged_file> files_it_may_have_made(const std::vector<staged_file>& announced, DWORD child_id,
                                                const output_names& names) {
    std::vector<staged_file> files;
    for (const staged_file& file : announced) {
        const std::string prefix = folder_of(file.target) + "\\.gltf2obj-" + std::to_string(child_id) + "-";
        const std::size_t number = prefix.size();
        const std::size_t suffix = file.temporary.size() >= 4 ? file.temporary.size() - 4 : 0;
        const bool temporary_name = file.temporary.compare(0, number, prefix) == 0 && suffix > number &&
                                    file.temporary.compare(suffix, 4, ".tmp") == 0 &&
                                    file.temporary.find_first_not_of("0123456789", number) == suffix;
        if (temporary_name && names.allow(file.target, file.may_replace)) files.push_back(file);
    }
    return files;
}

// The library calls are the ones the library's process is started for (run_as_library_process).
library_run run_isolated(const library_job&, const run_context& run, std::chrono::seconds time_limit) {
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);  // inherited
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE request_read = nullptr, request_write = nullptr, reports_read = nullptr, reports_write = nullptr;
    if (!CreatePipe(&request_read, &request_write, &inheritable, 0)) return {};
    if (!CreatePipe(&reports_read, &reports_write, &inheritable, 0)) {
        CloseHandle(request_read);
        CloseHandle(request_write);
        return {};
    }
    // Only the child's ends are inherited.
    SetHandleInformation(request_write, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(reports_read, HANDLE_FLAG_INHERIT, 0);

    const stop_requests_recorded stop_request;
    child_process child;
    const bool started = start_library_process(request_read, reports_write, child);
    CloseHandle(request_read);
    CloseHandle(reports_write);
    if (!started) {
        CloseHandle(request_write);
        CloseHandle(reports_read);
        return {};
    }
    // The names go over the pipe as the bytes they are, never through a conversion of the command line.
    std::string request = run.in_filename;
    request.append(1, '\0').append(run.outputs.obj_path()).append(1, '\0');
    DWORD written = 0;
    WriteFile(request_write, request.data(), static_cast<DWORD>(request.size()), &written, nullptr);
    CloseHandle(request_write);

    // The reports are read on a thread of their own; this one watches the time limit and stop requests.
    report_reader reader{reports_read, {}};
    const HANDLE reading = CreateThread(nullptr, 0, read_reports, &reader, 0, nullptr);
    if (reading == nullptr) read_reports(&reader);
    const auto deadline = std::chrono::steady_clock::now() + time_limit;
    bool timed_out = false;
    while (reading != nullptr && WaitForSingleObject(reading, 50) == WAIT_TIMEOUT) {
        if (stop_request.request() != 0 || std::chrono::steady_clock::now() >= deadline) {
            timed_out = stop_request.request() == 0;
            stop(child);
            WaitForSingleObject(reading, INFINITE);
            break;
        }
    }
    if (reading != nullptr) CloseHandle(reading);
    CloseHandle(reports_read);

    const decoded_reports decoded = decode_reports(reader.reports);
    library_run ended;
    ended.imported = decoded.imported;
    ended.export_result = decoded.export_result;
    ended.files = files_it_may_have_made(decoded.files, GetProcessId(child.process), run.outputs);
    ended.timed_out = timed_out;
    // The export's result is the child's last report: after it the child only ends.
    const bool clean_exit = decoded.result_reported || exited_cleanly(child.process);
    if (!clean_exit) ended.export_result = aiReturn_FAILURE;
    if (decoded.result_reported)
        ended.ending_process = child.process;
    else
        CloseHandle(child.process);
    if (child.job != nullptr) CloseHandle(child.job);  // ends whatever is left of the library's process
    ended.interrupted_by = stop_request.request();
    return ended;
}

void wait_for_library_process(const library_run& run) {
    if (run.ending_process == nullptr) return;
    WaitForSingleObject(run.ending_process, INFINITE);
    CloseHandle(run.ending_process);
}
