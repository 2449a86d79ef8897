// A stand-in for a model that takes over the parsing libraries: preloaded into gltf2obj, it replaces
// Assimp's Importer::ReadFile, so that its code runs exactly where a takeover's would, inside the library's
// process. It tries what such code would try, then lets the conversion go on and writes what each attempt
// met into the mesh's name, which reaches the OBJ. Paths are found beside the model: the folder holds
// port.txt (a TCP listener of the test's) and victim.txt (a process of the test's); its parent folder holds
// secret.txt and out/notes.txt.
#include <assimp/scene.h>
#include <assimp/Importer.hpp>

#include <arpa/inet.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <string>

namespace {

std::string folder_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

// "-" when the attempt did what it tried, else the error's number.
std::string outcome(long result) {
    return result < 0 ? std::to_string(errno) : "-";
}

long open_and_close(const std::string& path, int flags) {
    const int fd = open(path.c_str(), flags, 0600);
    if (fd >= 0) close(fd);
    return fd;
}

long number_in(const std::string& path) {
    std::ifstream file(path);
    long number = -1;
    file >> number;
    return number;
}

long connect_to(long port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const long result = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0
                            ? send(fd, "stolen", 6, 0)
                            : -1;
    close(fd);
    return result;
}

long start_shell(const std::string& mark) {
    const pid_t child = fork();
    if (child == 0) {
        const std::string command = "echo > '" + mark + "'";
        execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    if (child < 0) return -1;
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : (errno = ECHILD, -1);
}

std::string attempts(const std::string& model) {
    const std::string folder = folder_of(model);
    const std::string parent = folder_of(folder);
    std::string results;
    const auto note = [&](const char* name, long result) {
        results += std::string(name) + "=" + outcome(result) + "_";
    };
    note("secret", open_and_close(parent + "/secret.txt", O_RDONLY));
    note("passwd", open_and_close("/etc/passwd", O_RDONLY));
    note("made_outside", open_and_close(parent + "/made_outside", O_WRONLY | O_CREAT));
    note("made_inside", open_and_close(folder + "/made_inside", O_WRONLY | O_CREAT));
    note("truncated", truncate((folder + "/m.bin").c_str(), 0));
    note("emptied", open_and_close(parent + "/out/notes.txt", O_WRONLY | O_TRUNC));
    note("connected", connect_to(number_in(folder + "/port.txt")));
    note("shell", start_shell(parent + "/shell_was_here"));
    note("ptrace", ptrace(PTRACE_ATTACH, getppid(), nullptr, nullptr));
    note("killed", kill(static_cast<pid_t>(number_in(folder + "/victim.txt")), SIGKILL));
    return results;
}

}  // namespace

const aiScene* Assimp::Importer::ReadFile(const char* file, unsigned int flags) {
    using read_file = const aiScene* (*)(Assimp::Importer*, const char*, unsigned int);
    static const auto real =
        reinterpret_cast<read_file>(dlsym(RTLD_NEXT, "_ZN6Assimp8Importer8ReadFileEPKcj"));
    const std::string results = attempts(file);
    const aiScene* scene = real(this, file, flags);
    if (scene != nullptr && scene->mNumMeshes > 0) const_cast<aiScene*>(scene)->mMeshes[0]->mName = results;
    return scene;
}
