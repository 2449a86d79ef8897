#pragma once

// A program started with standard input, output or error closed would hand those numbers to the next
// files it opens (the library's report channel among them), and whatever writes to "standard output"
// would then write into them. Points each closed one at /dev/null; call it before anything is opened.
void open_closed_standard_descriptors();
