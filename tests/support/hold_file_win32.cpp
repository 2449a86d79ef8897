// Holds a file open for itself alone, so that nobody can replace or delete it, as another program that
// has it open does on Windows, until a second file appears; says "held" once it holds it.
#include <windows.h>

#include <cstdio>

int main(int argc, char* argv[]) {
    if (argc != 3) return 2;
    const HANDLE file =
        CreateFileA(argv[1], GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 1;
    std::puts("held");
    std::fflush(stdout);
    for (int waited = 0; GetFileAttributesA(argv[2]) == INVALID_FILE_ATTRIBUTES && waited < 1200; ++waited)
        Sleep(50);
    CloseHandle(file);
    return 0;
}
