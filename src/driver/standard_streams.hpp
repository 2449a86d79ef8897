#pragma once

// A program started with standard input, output or error closed would hand those to the next files it
// opens (the library's report channel among them), and whatever writes to "standard output" would then
// write into them. Each closed one is pointed at the null device before anything is opened. One
// implementation per platform (standard_streams_posix.cpp, standard_streams_win32.cpp).
void open_closed_standard_streams();
