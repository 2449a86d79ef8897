#include "isolation/output_requests_linux.hpp"

#include "output/staged_output.hpp"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>

namespace {

// A request is one message on a SOCK_SEQPACKET channel: '1' when the file may replace an existing one
// ('0' else), then the target's name. The answer is '1' with the descriptor attached, or '0'.
constexpr std::size_t longest_request = 65536;

bool send_answer(int channel, const opened_file& file) {
    char answer = file.is_open() ? '1' : '0';
    iovec data{&answer, 1};
    msghdr message{};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    char control[CMSG_SPACE(sizeof(int))] = {};
    if (file.is_open()) {
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        cmsghdr* header = CMSG_FIRSTHDR(&message);
        header->cmsg_level = SOL_SOCKET;
        header->cmsg_type = SCM_RIGHTS;
        header->cmsg_len = CMSG_LEN(sizeof(int));
        const int fd = file.get();
        std::memcpy(CMSG_DATA(header), &fd, sizeof fd);
    }
    for (;;) {
        if (sendmsg(channel, &message, MSG_NOSIGNAL) == 1) return true;
        if (errno != EINTR) return false;
    }
}

opened_file received_file(int channel) {
    char answer = 0;
    iovec data{&answer, 1};
    char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr message{};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    ssize_t got = 0;
    while ((got = recvmsg(channel, &message, MSG_CMSG_CLOEXEC)) < 0 && errno == EINTR) {
    }
    int fd = -1;
    for (cmsghdr* header = CMSG_FIRSTHDR(&message); got == 1 && header != nullptr;
         header = CMSG_NXTHDR(&message, header))
        if (header->cmsg_level == SOL_SOCKET && header->cmsg_type == SCM_RIGHTS)
            std::memcpy(&fd, CMSG_DATA(header), sizeof fd);
    opened_file file(fd);
    if (answer != '1') return opened_file();
    return file;
}

// The length of the request waiting on the channel, which stays there; 0 when the channel has ended. The
// buffer is made to its measure: a buffer of the longest request, zeroed for every file, faulted in
// sixteen pages each time, a tenth of the page faults of a small model's conversion.
ssize_t next_request_size(int channel) {
    ssize_t size = 0;
    while ((size = recv(channel, nullptr, 0, MSG_PEEK | MSG_TRUNC)) < 0 && errno == EINTR) {
    }
    return size;
}

}  // namespace

opened_file request_output_file(int channel, const std::string& target, bool may_replace) {
    // One request and its answer at a time: images may be written from more than one thread.
    static std::mutex one_at_a_time;
    const std::lock_guard<std::mutex> lock(one_at_a_time);
    const std::string request = (may_replace ? "1" : "0") + target;
    if (request.size() > longest_request) return opened_file();
    while (send(channel, request.data(), request.size(), MSG_NOSIGNAL) < 0)
        if (errno != EINTR) return opened_file();
    return received_file(channel);
}

output_request_server::output_request_server(const run_context& run, native_file output_folder)
    : names_(run.outputs), folder_(output_folder) {
    if (const std::optional<file_identity> model = identity_of(run.model_file)) kept_.insert(*model);
}

bool output_request_server::answer(int channel) {
    const ssize_t size = next_request_size(channel);
    if (size <= 0) return false;
    std::string request(std::min(static_cast<std::size_t>(size), longest_request), '\0');
    ssize_t got = 0;
    while ((got = recv(channel, request.data(), request.size(), 0)) < 0 && errno == EINTR) {
    }
    if (got <= 0) return false;
    if (static_cast<std::size_t>(size) > longest_request) return send_answer(channel, opened_file());
    request.resize(static_cast<std::size_t>(got));
    const bool may_replace = request[0] == '1';
    const std::string target = request.substr(1);
    opened_file written;
    if (names_.allow(target, may_replace)) {
        const auto keep = [this](const staged_file& file) { files_.push_back(file); };
        make_staged_file(folder_, target, may_replace, kept_, static_cast<unsigned int>(files_.size()), keep, written);
    }
    return send_answer(channel, written);
}
