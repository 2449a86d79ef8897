// Holds a file open for itself alone, so that nobody can replace or delete it, as another program that
// has it open does on Windows, until a file matching a second name (wildcards allowed) appears, and then
// for a given number of milliseconds more (none unless told); says "held" once it holds it.
//   hold_file FILE UNTIL [MORE_MS]
#include <windows.h>

#include <cstdio>
#include <cstdlib>

namespace {

bool exists(const char* pattern) {
    WIN32_FIND_DATAA found;
    const HANDLE search = FindFirstFileA(pattern, &found);
    if (search == INVALID_HANDLE_VALUE) return false;
    FindClose(search);
    return true;
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc != 3 && argc != 4) return 2;
    const HANDLE file =
        CreateFileA(argv[1], GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 1;
    std::puts("held");
    std::fflush(stdout);
    for (int waited = 0; !exists(argv[2]) && waited < 6000; ++waited) Sleep(10);
    if (argc == 4) Sleep(static_cast<DWORD>(std::strtoul(argv[3], nullptr, 10)));
    CloseHandle(file);
    return 0;
}
