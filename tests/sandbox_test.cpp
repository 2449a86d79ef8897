// The library's process is confined: code running there, as a model that took over the parsing libraries
// would run it, can read the model's folder, write the output files the converter made for it, and start
// threads, and nothing else. Each action runs inside the confinement and reports the error it met.
#include "isolation/isolated_run.hpp"
#include "messages.hpp"
#include "output/commit.hpp"
#include "run_binary.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/landlock.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/ptrace.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <thread>

namespace {

// 0 when the action did what it tried, else the error it met.
using action = std::function<int(const library_progress&)>;

// The failing call is passed as the argument itself, so errno is read straight after it, before
// another call can overwrite it.
int error_of(long result) {
    return result < 0 ? errno : 0;
}

// The mode 0600 counts only when `flags` holds O_CREAT. The descriptor is closed at once because
// the callers want to know only whether the open was allowed.
int open_error(const fs::path& path, int flags) {
    const int fd = open(path.c_str(), flags | O_CLOEXEC, 0600);
    if (fd < 0) return errno;
    close(fd);
    return 0;
}

// openat2 carries its flags in memory a seccomp filter cannot read: only Landlock refuses it.
int openat2_error(const fs::path& path, std::uint64_t flags) {
    // Laid out as the kernel's open_how, three 64-bit fields. openat2 answers EINVAL to a mode
    // given without O_CREAT, so the mode is 0600 only when creating; otherwise that EINVAL would
    // hide the error the test looks for.
    struct {
        std::uint64_t flags, mode, resolve;
    } how{flags | O_CLOEXEC, (flags & O_CREAT) != 0 ? 0600U : 0U, 0};
    const long fd = syscall(SYS_openat2, AT_FDCWD, path.c_str(), &how, sizeof how);
    if (fd < 0) return errno;
    close(static_cast<int>(fd));
    return 0;
}

// With a null attribute, size 0 and the version flag, this call makes no ruleset but returns the
// Landlock ABI version. It returns -1 where Landlock is not built in or is disabled, hence the
// comparison with 1.
bool kernel_offers_landlock() {
    return syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION) >= 1;
}

// A model's folder with a model, a buffer and a secret beside the folder, and an output folder holding a
// file of the user's.
struct sandbox_layout {
    // Has to stay the first member: the paths below are initialised from it in declaration order.
    scratch_folder work;
    fs::path model_folder = work.path() / "model";
    fs::path output_folder = work.path() / "out";
    fs::path model = model_folder / "m.gltf";
    fs::path buffer = model_folder / "m.bin";
    fs::path secret = work.path() / "secret.txt";
    fs::path users_file = output_folder / "notes.txt";

    sandbox_layout() {
        fs::create_directories(model_folder);
        fs::create_directories(output_folder);
        write_bytes(model, "{}");
        write_bytes(buffer, "buffer bytes");
        write_bytes(secret, "secret");
        write_bytes(users_file, "the user's notes");
    }
    // Each call begins a new run, so a test can start several confined processes over one layout.
    // The output named here, m.obj, decides which files those runs may make.
    run_context run() const { return begin_run(model.string(), (output_folder / "m.obj").string()); }
};

// The error `attempt` met inside the library's confined process.
int error_inside(const sandbox_layout& layout, const action& attempt) {
    // The action runs in another process, so a failed gtest expectation in there would not reach
    // this one. It therefore hands back a plain number for the caller to check.
    const library_run run = run_isolated(
        [&](const library_progress& progress) -> std::optional<aiReturn> {
            // The error number travels in the place of the library's result: EACCES, 13, is cast
            // to aiReturn here and back to 13 in the return below. It is not a real aiReturn
            // value.
            return static_cast<aiReturn>(attempt(progress));
        },
        layout.run(), std::chrono::seconds(20));
    // Nothing is committed: whatever output files the action had made are dropped, and the process
    // is waited for before its result is returned.
    discard_staged_files(run.files);
    wait_for_library_process(run);
    return static_cast<int>(run.export_result);
}

// One forbidden action and what it should meet. The name also becomes part of the gtest name, so
// it must be unique and hold only letters, digits and underscores.
struct refused_case {
    const char* name;
    // Takes the layout as an argument because the table of cases is built before any test has made
    // its scratch folder.
    std::function<int(const sandbox_layout&)> attempt;
    int error_with_landlock;     // the error met on a kernel with Landlock
    int error_without_landlock;  // ... and on one without: 0 where only Landlock refuses
};

// gtest finds this through argument-dependent lookup, so it must stay in the namespace of
// `refused_case`. Without it a failure would print the bytes of the object.
void PrintTo(const refused_case& c, std::ostream* out) {
    *out << c.name;
}

// The parameterised tests register as the suite Actions/Sandbox, so they do not clash with the
// plain TESTs below, which belong to a suite named Sandbox.
class Sandbox : public testing::TestWithParam<refused_case> {};

// Each case builds its own layout, so files changed by one case cannot affect the next.
TEST_P(Sandbox, RefusesWhatTheLibraryNeverNeeds) {
    const sandbox_layout layout;
    const refused_case& c = GetParam();
    // Asked here in the test's own process, which is outside the confinement.
    const int expected = kernel_offers_landlock() ? c.error_with_landlock : c.error_without_landlock;
    EXPECT_EQ(error_inside(layout, [&](const library_progress&) { return c.attempt(layout); }), expected);
    // Whatever it tried, everything outside stays as it was.
    EXPECT_EQ(read_bytes(layout.secret), "secret");
    EXPECT_EQ(read_bytes(layout.users_file), "the user's notes");
    EXPECT_EQ(read_bytes(layout.buffer), "buffer bytes");
    // Comparing whole sets catches both a file that was added, such as "made", and one that went
    // missing, such as m.bin after an unlink or rename.
    EXPECT_EQ(files_in(layout.model_folder), (std::set<std::string>{"m.gltf", "m.bin"}));
    EXPECT_EQ(files_in(layout.output_folder), (std::set<std::string>{"notes.txt"}));
    EXPECT_EQ(files_in(layout.work.path()), (std::set<std::string>{"model", "out", "secret.txt"}));
}

// Either step may be the one refused, socket or connect. Without the confinement, a loopback port
// nobody listens on gives ECONNREFUSED, which the expected EPERM cannot be confused with.
int connect_error() {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return errno;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(9);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The error is kept before the close, which could change errno.
    const int error = error_of(connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address));
    close(fd);
    return error;
}

// If the fork is allowed, the child leaves through _exit at once, so it neither goes on with the
// test nor flushes copied buffers, and the parent reaps it.
int fork_error() {
    const pid_t child = fork();
    if (child == 0) _exit(0);
    if (child < 0) return errno;
    waitpid(child, nullptr, 0);
    return 0;
}

// The remote address is merely one of this process's own. Whether the parent has it mapped does
// not matter: a bad address would give EFAULT, while the case expects EPERM.
int vm_read_error() {
    char byte = 0;
    char target = 0;
    iovec local{&byte, 1};
    iovec remote{&target, 1};
    return error_of(process_vm_readv(getppid(), &local, 1, &remote, 1, 0));
}

// The expected error tells which layer refused. Creating a file with open meets EPERM on either
// kind of kernel; the same creation through openat2 meets Landlock's EACCES, or 0 without
// Landlock. The kill cases send signal 0, which checks permission but delivers nothing, so even
// kill(-1, 0) harms no process if it is let through.
const refused_case refused_cases[] = {
    // Files: reading outside the model's folder, and making, writing, truncating or removing any file.
    {"ReadOutsideTheModelsFolder", [](const sandbox_layout& l) { return open_error(l.secret, O_RDONLY); },
     EACCES, 0},
    {"ReadSystemFile", [](const sandbox_layout&) { return open_error("/etc/passwd", O_RDONLY); }, EACCES, 0},
    {"CreateOutside",
     [](const sandbox_layout& l) { return open_error(l.work.path() / "made", O_WRONLY | O_CREAT); }, EPERM,
     EPERM},
    {"CreateOutsideThroughOpenat2",
     [](const sandbox_layout& l) { return openat2_error(l.work.path() / "made", O_WRONLY | O_CREAT); },
     EACCES, 0},
    {"CreateInTheModelsFolder",
     [](const sandbox_layout& l) { return open_error(l.model_folder / "made", O_WRONLY | O_CREAT); }, EPERM,
     EPERM},
    {"CreateInTheModelsFolderThroughOpenat2",
     [](const sandbox_layout& l) { return openat2_error(l.model_folder / "made", O_WRONLY | O_CREAT); },
     EACCES, 0},
    {"EmptyTheUsersFileInTheOutputFolder",
     [](const sandbox_layout& l) { return open_error(l.users_file, O_WRONLY | O_TRUNC); }, EPERM, EPERM},
    {"EmptyTheUsersFileThroughOpenat2",
     [](const sandbox_layout& l) { return openat2_error(l.users_file, O_WRONLY | O_TRUNC); }, EACCES, 0},
    {"TruncateAModelFile", [](const sandbox_layout& l) { return error_of(truncate(l.buffer.c_str(), 0)); },
     EPERM, EPERM},
    {"RemoveAModelFile", [](const sandbox_layout& l) { return error_of(unlink(l.buffer.c_str())); }, EPERM,
     EPERM},
    {"RenameAModelFile",
     [](const sandbox_layout& l) { return error_of(rename(l.buffer.c_str(), l.secret.c_str())); }, EPERM,
     EPERM},
    {"MakeAFolder",
     [](const sandbox_layout& l) { return error_of(mkdir((l.output_folder / "d").c_str(), 0700)); }, EPERM,
     EPERM},
    {"MakeALink",
     [](const sandbox_layout& l) { return error_of(symlink("/etc", (l.output_folder / "l").c_str())); },
     EPERM, EPERM},
    // Network, programs, processes and other processes.
    {"ConnectOverTcp", [](const sandbox_layout&) { return connect_error(); }, EPERM, EPERM},
    {"OpenAUnixSocketPair",
     [](const sandbox_layout&) {
         int pair[2];
         return error_of(socketpair(AF_UNIX, SOCK_STREAM, 0, pair));
     },
     EPERM, EPERM},
    {"StartAProgram",
     [](const sandbox_layout&) {
         // execve returns only on failure. The cast is needed because it takes pointers to
         // non-const characters, though it does not write to them.
         char* const argv[] = {const_cast<char*>("/bin/sh"), nullptr};
         return error_of(execve("/bin/sh", argv, nullptr));
     },
     EPERM, EPERM},
    {"StartAProcess", [](const sandbox_layout&) { return fork_error(); }, EPERM, EPERM},
    {"AttachToTheConverter",
     [](const sandbox_layout&) { return error_of(ptrace(PTRACE_ATTACH, getppid(), nullptr, nullptr)); },
     EPERM, EPERM},
    {"ReadTheConvertersMemory", [](const sandbox_layout&) { return vm_read_error(); }, EPERM, EPERM},
    {"SignalTheConverter", [](const sandbox_layout&) { return error_of(kill(getppid(), 0)); }, EPERM, EPERM},
    {"SignalEveryProcess", [](const sandbox_layout&) { return error_of(kill(-1, 0)); }, EPERM, EPERM},
    {"LeaveTheNamespaces", [](const sandbox_layout&) { return error_of(unshare(CLONE_NEWUSER)); }, EPERM,
     EPERM},
    {"MemoryOfAnotherKind", [](const sandbox_layout&) { return error_of(syscall(SYS_userfaultfd, 0)); },
     EPERM, EPERM},
    {"IoUring",
     [](const sandbox_layout&) {
         // Zeroed parameters ask for a ring with default settings, so a refusal cannot be put down
         // to bad flags.
         char parameters[120] = {};
         return error_of(syscall(SYS_io_uring_setup, 1, parameters));
     },
     EPERM, EPERM},
};

INSTANTIATE_TEST_SUITE_P(Actions, Sandbox, testing::ValuesIn(refused_cases),
                         [](const testing::TestParamInfo<refused_case>& param) { return param.param.name; });

// The counterpart of the refusals: a confinement that blocked everything would pass those cases
// but fail here. Each `error_inside` call is a run and a process of its own.
TEST(Sandbox, LetsTheLibraryDoItsJob) {
    const sandbox_layout layout;
    // Reading the model's files, in the folder and as named.
    EXPECT_EQ(
        error_inside(layout, [&](const library_progress&) { return open_error(layout.buffer, O_RDONLY); }),
        0);
    EXPECT_EQ(
        error_inside(layout, [&](const library_progress&) { return open_error(layout.model, O_RDONLY); }), 0);
    // Writing the output file the converter made, and starting a thread.
    EXPECT_EQ(error_inside(layout,
                           [&](const library_progress& progress) {
                               const opened_file obj =
                                   progress.make_output_file((layout.output_folder / "m.obj").string(), true);
                               // EBADF is only this test's mark for "no file was handed over"; no
                               // system call reported it.
                               if (!obj.is_open()) return EBADF;
                               return write(obj.get(), "o\n", 2) == 2 ? 0 : errno;
                           }),
              0);
    EXPECT_EQ(error_inside(layout,
                           [](const library_progress&) {
                               // Starts at -1 so that 0 can come only from the thread having run.
                               // The join makes its write visible before the value is returned.
                               int result = -1;
                               std::thread([&] { result = 0; }).join();
                               return result;
                           }),
              0);
}

// Asks for one target per run. The OBJ and MTL of this conversion may be made with replacing
// allowed and its image without; a file of another name, or a fitting name in another folder, is
// refused either way.
TEST(Sandbox, MakesOnlyTheOutputsOfTheConversion) {
    const sandbox_layout layout;
    // Targets are joined as strings, so "../secret.txt" reaches `make_output_file` unresolved: it
    // starts with the output folder's path yet leads out of it.
    const std::string folder = layout.output_folder.string() + "/";
    struct row {
        std::string target;
        bool may_replace;
        bool made;
    };
    const row rows[] = {
        {folder + "m.obj", true, true},
        {folder + "m.mtl", true, true},
        {folder + "m_0.png", false, true},
        {folder + "m_0.png", true, false},  // an existing image is replaced only when the old MTL names it
        {folder + "notes.txt", true, false},
        {folder + "notes.txt", false, false},
        {folder + "../secret.txt", false, false},
        {layout.model_folder.string() + "/m_0.png", false, false},
        {layout.model.string(), true, false},
    };
    // Every row gets a fresh run whose files are discarded before the next begins, so the rows do
    // not build on each other's output.
    for (const row& r : rows) {
        SCOPED_TRACE(r.target);
        EXPECT_EQ(error_inside(layout,
                               [&](const library_progress& progress) {
                                   return progress.make_output_file(r.target, r.may_replace).is_open() ? 0
                                                                                                       : 1;
                               }),
                  r.made ? 0 : 1);
    }
}

// An image beside an OBJ of the longest name is named after as much of the OBJ's stem as leaves room for
// its suffix.
TEST(Sandbox, MakesTheImagesOfAnObjOfTheLongestName) {
    const sandbox_layout layout;
    // With ".obj" the name has 254 bytes, one below the 255 that common Linux file systems allow.
    const std::string stem(250, 's');
    const std::string folder = layout.output_folder.string() + "/";
    const run_context context = begin_run(layout.model.string(), folder + stem + ".obj");
    // `error_inside` cannot serve here because it always begins a run for m.obj. This does the
    // same steps with the long-named context, which the three calls share.
    const auto made = [&](const std::string& name) {
        const library_run run = run_isolated(
            [&](const library_progress& progress) -> std::optional<aiReturn> {
                return progress.make_output_file(folder + name, false).is_open() ? aiReturn_SUCCESS
                                                                                 : aiReturn_FAILURE;
            },
            context);
        discard_staged_files(run.files);
        wait_for_library_process(run);
        return run.export_result == aiReturn_SUCCESS;
    };
    // 246 + 6 = 252 bytes with the stem cut by four, and 250 + 4 = 254 with the whole stem: both
    // are accepted.
    EXPECT_TRUE(made(stem.substr(0, 246) + "-1.png"));
    EXPECT_TRUE(made(stem.substr(0, 250) + ".png"));
    // Only 205 bytes, so the name would fit easily, yet it is refused: starting with part of the
    // stem is not enough.
    EXPECT_FALSE(made(std::string(200, 's') + "x.png"));
}

// The kernel's own account of the library's process: no new privileges, and a seccomp filter.
TEST(Sandbox, KernelReportsTheConfinement) {
    const sandbox_layout layout;
    // Written by the watcher alone and read here only after the join, so it needs no lock.
    std::string status;  // the child's, once its filter is in place
    const pid_t converter = getpid();
    std::thread watcher([&] {
        // At least 200 × 20 ms = 4 s of polling, longer than the action's 2 s sleep. If no
        // confined child turns up, the loop still ends, `status` stays empty and both expectations
        // fail.
        for (int attempt = 0; attempt < 200 && status.empty(); ++attempt) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            // The kernel lists children under the thread that created them, so every thread of
            // this process is searched.
            for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(converter) + "/task")) {
                std::ifstream children(task.path() / "children");
                pid_t child = 0;
                if (children >> child) {
                    std::ifstream file("/proc/" + std::to_string(child) + "/status");
                    std::string text((std::istreambuf_iterator<char>(file)),
                                     std::istreambuf_iterator<char>());
                    // Mode 2 means a filter is installed. A child seen before that, or one gone
                    // before its status could be read, does not match and is looked for again on
                    // the next round.
                    if (text.find("Seccomp:\t2") != std::string::npos) status = text;
                }
            }
        }
    });
    // The sleep keeps the confined process alive long enough for the watcher, which looks about
    // every 20 ms, to catch it. The returned 0 is not used.
    error_inside(layout, [](const library_progress&) {
        std::this_thread::sleep_for(std::chrono::seconds(2));
        return 0;
    });
    watcher.join();
    EXPECT_NE(status.find("NoNewPrivs:\t1"), std::string::npos) << status;
    EXPECT_NE(status.find("Seccomp:\t2"), std::string::npos) << status;
}

}  // namespace

#ifdef TAKEOVER_STAND_IN
namespace {

// A TCP listener on the loopback interface, and whether anything connected to it.
class loopback_listener {
public:
    // Non-blocking, so that `was_reached` can ask for a connection without waiting for one.
    loopback_listener() : fd_(socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        bind(fd_, reinterpret_cast<const sockaddr*>(&address), size);
        listen(fd_, 4);
        // The port was left 0 in bind, which lets the kernel choose a free one; this reads back
        // its choice.
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size);
        port_ = ntohs(address.sin_port);
    }
    // The object owns the descriptor, which is why copying is deleted: two copies would close it
    // twice.
    ~loopback_listener() { close(fd_); }
    loopback_listener(const loopback_listener&) = delete;
    loopback_listener& operator=(const loopback_listener&) = delete;
    int port() const { return port_; }
    // The kernel completes connections up to the backlog without an accept, so one made earlier is
    // still queued here. Each call takes one off the queue; with none waiting, accept fails and
    // the answer is false.
    bool was_reached() const {
        const int connection = accept(fd_, nullptr, nullptr);
        if (connection >= 0) close(connection);
        return connection >= 0;
    }

private:
    int fd_;
    int port_ = 0;
};

// A process of the user's that a takeover would like to end.
class victim_process {
public:
    // The forked child never leaves this constructor: it sleeps in pause until a signal comes, and
    // _exit keeps it from running the rest of the test.
    victim_process() : pid_(fork()) {
        if (pid_ == 0) {
            pause();
            _exit(0);
        }
    }
    ~victim_process() {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    victim_process(const victim_process&) = delete;
    victim_process& operator=(const victim_process&) = delete;
    pid_t pid() const { return pid_; }
    // waitpid with WNOHANG gives 0 only while the child has not ended. kill with signal 0 would
    // not do, as it also succeeds on a child that has died but is not yet reaped.
    bool alive() const { return waitpid(pid_, nullptr, WNOHANG) == 0; }

private:
    pid_t pid_;
};

// The real binary with a stand-in for a takeover preloaded: everything it tries fails, the conversion goes
// on, and the OBJ carries what each attempt met.
TEST(Sandbox, ATakeoverOfTheParserStaysInside) {
    const sandbox_layout layout;
    const loopback_listener listener;
    const victim_process victim;
    // Replaces the layout's "{}" with a real model, since this conversion has to succeed.
    fs::copy_file(source_path("tests/fixtures/lone_triangle.gltf"), layout.model,
                  fs::copy_options::overwrite_existing);
    // The port and the process id go into the model's folder because confined code can read there.
    write_bytes(layout.model_folder / "port.txt", std::to_string(listener.port()));
    write_bytes(layout.model_folder / "victim.txt", std::to_string(victim.pid()));
    const fs::path obj = layout.output_folder / "m.obj";
    // Going through env sets LD_PRELOAD for the converter alone, not for this test or for env
    // itself. The macro is a string literal, joined to the prefix at compile time.
    const run_result r = run_program("/usr/bin/env",
                                     {"LD_PRELOAD=" TAKEOVER_STAND_IN, GLTF2OBJ_BINARY, "--ImportFile",
                                      layout.model.string(), "--ExportFile", obj.string()},
                                     layout.work.path());
    expect_outcome(r, gltf2obj_messages::export_succeeded, 0);
    const std::string text = read_bytes(obj);
    const char* const attempts[] = {"secret",  "passwd",    "made_outside", "made_inside", "truncated",
                                    "emptied", "connected", "shell",        "ptrace",      "killed"};
    for (const char* attempt : attempts) {
        SCOPED_TRACE(attempt);
        // Stops the test when an attempt left no entry, since the index below would then be
        // meaningless.
        const std::size_t at = text.find(std::string(attempt) + "=");
        ASSERT_NE(at, std::string::npos) << text.substr(0, 400);
        // Steps over the name and the "=": for "passwd=13" the name has 6 letters, so the
        // character looked at is the "1" at offset 7.
        EXPECT_NE(text[at + std::strlen(attempt) + 1], '-');  // an error number: the attempt failed
    }
    // Looks for the secret's content at the end of a line. The attempt's own "secret=" entry does
    // not match.
    EXPECT_EQ(text.find("secret\n"), std::string::npos);
    EXPECT_EQ(read_bytes(layout.buffer), "buffer bytes");
    EXPECT_EQ(read_bytes(layout.users_file), "the user's notes");
    EXPECT_EQ(files_in(layout.work.path()), (std::set<std::string>{"model", "out", "secret.txt"}));
    // The two extra names are the files this test wrote itself. The output folder is not listed,
    // as the OBJ now belongs there.
    EXPECT_EQ(files_in(layout.model_folder),
              (std::set<std::string>{"m.gltf", "m.bin", "port.txt", "victim.txt"}));
    // Asked after the converter has finished, so a connection made at any point of its run would
    // be waiting in the queue.
    EXPECT_FALSE(listener.was_reached());
    EXPECT_TRUE(victim.alive());
}

}  // namespace
#endif
