#include "obj_text.hpp"

#include <sstream>

obj_text read_obj_text(const std::string& bytes) {
    obj_text obj;
    std::istringstream lines(bytes);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string keyword;
        fields >> keyword;
        vec3 v{};
        if (keyword == "v" && fields >> v[0] >> v[1] >> v[2])
            obj.positions.push_back(v);
        else if (keyword == "vn" && fields >> v[0] >> v[1] >> v[2])
            obj.normals.push_back(v);
        else if (keyword == "vt")
            ++obj.texture_coordinates;
        else if (keyword == "f")
            ++obj.faces;
        else if (keyword == "mtllib")
            obj.material_libraries.push_back(line.substr(7));
    }
    return obj;
}
