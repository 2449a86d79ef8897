#pragma once
// What the commit (commit.cpp) asks of the system: one implementation per platform (commit_linux.cpp,
// commit_win32.cpp). The order of the steps, and putting every old file back when one fails, are shared.

#include "output/staged_file.hpp"

#include <cstddef>
#include <memory>
#include <vector>

// One commit of a set of staged files as the platform carries it out, file by file (`i` indexes the set).
// On Linux it holds the targets' folders locked for as long as it lives.
class commit_steps {
public:
    explicit commit_steps(const std::vector<staged_file>& files);
    ~commit_steps();
    commit_steps(const commit_steps&) = delete;
    commit_steps& operator=(const commit_steps&) = delete;

    // Whether the target can be replaced, as far as can be seen before anything moves.
    bool can_replace(std::size_t i);
    // Makes the temporary file ready to go in: named, with the permissions of the file it replaces.
    bool prepare(std::size_t i);
    // Puts the file in place, keeping the old one aside until the set is whole.
    bool put_in_place(std::size_t i);
    // Undoes put_in_place: the old file returns to the target.
    void take_back(std::size_t i);

private:
    struct state;
    std::unique_ptr<state> state_;
};

// Removes the file's temporary name (and the old file set aside there), and closes it when unnamed.
void discard_staged_file(const staged_file& file);
