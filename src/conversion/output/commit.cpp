/*
 * Commits the set in three passes, so that a refusal in the first two comes before any target is
 * renamed.
 */
#include "output/commit.hpp"

#include "output/commit_system.hpp"

bool commit_staged_files(const std::vector<staged_file>& files) {
    commit_steps steps(files);
    for (std::size_t i = 0; i < files.size(); ++i)
        if (!steps.can_replace(i)) return false;
    for (std::size_t i = 0; i < files.size(); ++i)
        if (!steps.prepare(i)) return false;
    for (std::size_t i = 0; i < files.size(); ++i) {
        // File i itself is not taken back: when file 2 fails, files 1 and 0 are, in that order.
        if (!steps.put_in_place(i)) {
            while (i-- > 0) steps.take_back(i);
            return false;
        }
    }
    return true;  // the old files, set aside under the temporary names, go with discard_staged_files
}

void discard_staged_files(const std::vector<staged_file>& files) {
    for (const staged_file& file : files) discard_staged_file(file);
}
