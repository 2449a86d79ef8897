/*
 * Checks descriptors 0 to 2 in ascending order: open takes the lowest free number, normally the
 * closed one itself, and dup2 handles any other result.
 */
#include "standard_descriptors.hpp"

#include <fcntl.h>
#include <unistd.h>

void open_closed_standard_descriptors() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (fcntl(fd, F_GETFD) >= 0) continue;
        const int null = open("/dev/null", O_RDWR);
        if (null >= 0 && null != fd) {
            dup2(null, fd);
            close(null);
        }
    }
}
