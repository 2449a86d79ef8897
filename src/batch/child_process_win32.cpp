#include "child_process.hpp"

#include "platform/win32/wide_names.hpp"

#include <windows.h>

#include <algorithm>
#include <cwchar>

struct child_process::handles {
    HANDLE process = nullptr;
    HANDLE input = nullptr;   // this end of the child's standard input
    HANDLE output = nullptr;  // this end of the child's standard output
    std::optional<int> status;
};

namespace {

// The status a process ended by the batch reports: as a POSIX shell shows SIGTERM.
constexpr UINT status_ended = 128 + 15;

void close_handle(HANDLE& handle) {
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    handle = nullptr;
}

// One job for every child of this process: the system ends them all, and whatever they started, when its
// last handle closes, that is when this process ends in any way.
HANDLE children_job() {
    static const HANDLE job = [] {
        const HANDLE created = CreateJobObjectW(nullptr, nullptr);
        if (created == nullptr) return created;
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        SetInformationJobObject(created, JobObjectExtendedLimitInformation, &limits, sizeof limits);
        return created;
    }();
    return job;
}

// One argument as the C runtime splits a command line: quoted, with the backslashes before a quote doubled.
std::wstring quoted(const std::wstring& argument) {
    std::wstring out = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, L'\\');
    return out + L"\"";
}

std::wstring this_program_wide() {
    std::wstring name(32768, L'\0');
    const DWORD length = GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
    name.resize(length);
    return name;
}

// This process's environment with `added` after it, as CreateProcessW takes it.
std::wstring environment_block(const std::vector<std::pair<std::string, std::string>>& added) {
    std::wstring block;
    if (wchar_t* own = GetEnvironmentStringsW()) {
        for (const wchar_t* variable = own; *variable != L'\0'; variable += std::wcslen(variable) + 1)
            block.append(variable).push_back(L'\0');
        FreeEnvironmentStringsW(own);
    }
    for (const auto& [name, value] : added) block += wide_from(name + "=" + value, CP_UTF8) + L'\0';
    return block + L'\0';
}

// A handle the child inherits: a copy of `handle` that may be inherited, or the null device.
HANDLE inheritable_copy(HANDLE handle) {
    HANDLE copy = nullptr;
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE &&
        DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &copy, 0, TRUE, DUPLICATE_SAME_ACCESS))
        return copy;
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    return CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                       OPEN_EXISTING, 0, nullptr);
}

// A pipe whose end for the child may be inherited and whose end here may not.
bool make_pipe(HANDLE& child_end, HANDLE& own_end, bool child_reads) {
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE read_end = nullptr;
    HANDLE write_end = nullptr;
    if (!CreatePipe(&read_end, &write_end, &inheritable, 0)) return false;
    child_end = child_reads ? read_end : write_end;
    own_end = child_reads ? write_end : read_end;
    SetHandleInformation(own_end, HANDLE_FLAG_INHERIT, 0);
    return true;
}

bool start_process(std::wstring& command_line, std::wstring& environment, const child_settings& settings,
                   HANDLE standard[3], PROCESS_INFORMATION& started) {
    // Only the three standard handles are inherited, never another child's pipe made meanwhile.
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    std::vector<char> storage(size);
    auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.data());
    if (!InitializeProcThreadAttributeList(attributes, 1, 0, &size)) return false;
    HANDLE inherited[3] = {standard[0], standard[1], standard[2]};
    const std::size_t distinct = std::unique(inherited, inherited + 3) - inherited;
    UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited, distinct * sizeof(HANDLE),
                              nullptr, nullptr);
    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = standard[0];
    startup.StartupInfo.hStdOutput = standard[1];
    startup.StartupInfo.hStdError = standard[2];
    startup.lpAttributeList = attributes;
    // Away from the console, its Ctrl-C and closing reach the batch alone; the job still ends the child.
    const DWORD flags = CREATE_SUSPENDED | CREATE_UNICODE_ENVIRONMENT | EXTENDED_STARTUPINFO_PRESENT |
                        (settings.away_from_terminal ? DETACHED_PROCESS : 0);
    const std::wstring program = settings.program.empty() ? this_program_wide() : std::wstring();
    const BOOL created = CreateProcessW(program.empty() ? nullptr : program.c_str(), command_line.data(), nullptr,
                                        nullptr, TRUE, flags, environment.data(), nullptr, &startup.StartupInfo,
                                        &started);
    DeleteProcThreadAttributeList(attributes);
    return created != 0;
}

}  // namespace

std::optional<child_process> child_process::start(const child_settings& settings) {
    std::wstring command_line = quoted(settings.program.empty() ? this_program_wide()
                                                                : wide_from(settings.program, CP_UTF8));
    for (const std::string& argument : settings.arguments) command_line += L" " + quoted(wide_from(argument, CP_UTF8));
    std::wstring environment = environment_block(settings.environment);

    auto owned = std::make_unique<child_process::handles>();
    HANDLE standard[3] = {nullptr, nullptr, nullptr};
    bool made = true;
    if (settings.input_from_parent) made = make_pipe(standard[0], owned->input, true);
    else standard[0] = inheritable_copy(nullptr);
    if (made && settings.output_to_parent) made = make_pipe(standard[1], owned->output, false);
    else if (made) standard[1] = inheritable_copy(GetStdHandle(STD_OUTPUT_HANDLE));
    if (made) standard[2] = inheritable_copy(GetStdHandle(STD_ERROR_HANDLE));
    PROCESS_INFORMATION started{};
    made = made && start_process(command_line, environment, settings, standard, started);
    for (HANDLE& handle : standard) close_handle(handle);
    if (!made) {
        close_handle(owned->input);
        close_handle(owned->output);
        return std::nullopt;
    }
    // Inside the job before it runs a single instruction: nothing it starts can escape the batch's end.
    const HANDLE job = children_job();
    if (job == nullptr || !AssignProcessToJobObject(job, started.hProcess)) {
        TerminateProcess(started.hProcess, status_ended);
        CloseHandle(started.hThread);
        CloseHandle(started.hProcess);
        close_handle(owned->input);
        close_handle(owned->output);
        return std::nullopt;
    }
    ResumeThread(started.hThread);
    CloseHandle(started.hThread);
    owned->process = started.hProcess;
    return child_process(std::move(owned));
}

child_process::child_process(std::unique_ptr<handles> owned) : handles_(std::move(owned)) {}
child_process::child_process(child_process&&) noexcept = default;
child_process& child_process::operator=(child_process&&) noexcept = default;

child_process::~child_process() {
    if (!handles_) return;
    close_handle(handles_->input);
    close_handle(handles_->output);
    if (!handles_->status) {
        kill();
        wait();
    }
    close_handle(handles_->process);
}

bool child_process::send(const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        DWORD written = 0;
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1 << 20));
        if (!WriteFile(handles_->input, bytes.data() + done, chunk, &written, nullptr) || written == 0) return false;
        done += written;
    }
    return true;
}

void child_process::close_input() {
    close_handle(handles_->input);
}

std::size_t child_process::receive(char* buffer, std::size_t size) {
    DWORD got = 0;
    if (!ReadFile(handles_->output, buffer, static_cast<DWORD>(size), &got, nullptr)) return 0;
    return got;
}

void child_process::ask_to_finish() {}

void child_process::ask_to_stop() {
    kill();
}

void child_process::kill() {
    if (!handles_->status) TerminateProcess(handles_->process, status_ended);
}

int child_process::wait() {
    if (!handles_->status) {
        WaitForSingleObject(handles_->process, INFINITE);
        DWORD code = 0;
        GetExitCodeProcess(handles_->process, &code);
        handles_->status = static_cast<int>(code);
    }
    return *handles_->status;
}

std::optional<int> child_process::wait_for(std::chrono::milliseconds time) {
    if (!handles_->status &&
        WaitForSingleObject(handles_->process, static_cast<DWORD>(std::max<long long>(0, time.count()))) != WAIT_OBJECT_0)
        return std::nullopt;
    return wait();
}

// The batch's job ends the worker with it. The worker's standard streams are its pipes to the batch:
// they must not be inherited by the library's process, which would hold them open.
bool tie_worker_to_batch(const std::string&) {
    for (const DWORD stream : {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE})
        SetHandleInformation(GetStdHandle(stream), HANDLE_FLAG_INHERIT, 0);
    return true;
}

bool tie_share_to_parent() {
    return true;
}

std::string this_process_id() {
    return std::to_string(GetCurrentProcessId());
}

std::string this_program() {
    return narrow_from(this_program_wide(), CP_UTF8);
}

std::size_t read_standard_input(char* buffer, std::size_t size) {
    DWORD got = 0;
    if (!ReadFile(GetStdHandle(STD_INPUT_HANDLE), buffer, static_cast<DWORD>(size), &got, nullptr)) return 0;
    return got;
}

bool write_standard_output(const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        DWORD written = 0;
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1 << 20));
        if (!WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), bytes.data() + done, chunk, &written, nullptr) || written == 0)
            return false;
        done += written;
    }
    return true;
}
