#include "configuration_file.hpp"

std::ifstream open_configuration_file(const std::string& name) {
    return std::ifstream(name);
}
