/*
 * Reads OBJ and MTL text line by line, going by the keyword that starts each line. Lines with
 * other keywords are passed over, and texture coordinates and faces are counted without being
 * parsed.
 */
#include "obj_text.hpp"

#include <set>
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
        // A line whose three numbers do not all parse fails this condition and matches no later
        // branch, so it adds nothing.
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

std::string without_pbr_statements(const std::string& mtl) {
    // illum too: the converter asks for highlights (illum 2) where the library may have written 1.
    static const std::set<std::string> pbr_keywords{"Pm", "Pr", "Ps",     "Pc",     "Pcr",
                                                    "Tf", "Ni", "map_Pm", "map_Pr", "illum"};
    std::string kept;
    std::istringstream lines(mtl);
    // A line without a space is compared whole; each kept line ends in a newline, even if the last
    // had none.
    for (std::string line; std::getline(lines, line);)
        if (pbr_keywords.count(line.substr(0, line.find(' '))) == 0) kept += line + "\n";
    return kept;
}
