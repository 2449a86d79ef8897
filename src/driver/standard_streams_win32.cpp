#include "standard_streams.hpp"

#include <fcntl.h>
#include <io.h>
#include <stdio.h>

// The C runtime's descriptors 0, 1 and 2: a program started without a console or with closed handles
// has them invalid, and the runtime's next open would take their numbers.
void open_closed_standard_streams() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (_get_osfhandle(fd) != -1) continue;
        const int null = _open("NUL", _O_RDWR);
        if (null >= 0 && null != fd) {
            _dup2(null, fd);
            _close(null);
        }
    }
}
