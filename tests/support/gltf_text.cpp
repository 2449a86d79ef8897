/*
 * Builds small glTF models as plain text and raw bytes, without a JSON or glTF library. The quad's
 * JSON states fixed offsets and counts that fit the bytes quad_buffer lays out, so the two must
 * change together; data_uri can turn such bytes into the address the JSON holds. The grid writer
 * instead takes its offsets from the sizes of the byte strings it has filled, and it alone writes
 * to disk.
 */
#include "gltf_text.hpp"

#include <cstdint>
#include <cstring>
#include <fstream>

namespace {

// T alone decides how many bytes are added; they keep the machine's order, which is glTF's on a
// little-endian machine.
template <typename T>
void append(std::string& bytes, T value) {
    char raw[sizeof(T)];
    std::memcpy(raw, &value, sizeof(T));
    bytes.append(raw, sizeof(T));
}

}  // namespace

std::string quad_buffer() {
    std::string bytes;
    for (float v : {0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 1.f, 1.f, 0.f, 0.f, 1.f, 0.f}) append(bytes, v);
    // The cast sets the width: as int, the six indices would take 24 bytes and not the 12 the JSON
    // declares.
    for (int i : {0, 1, 2, 0, 2, 3}) append(bytes, static_cast<std::uint16_t>(i));
    return bytes;
}

std::string quad_gltf(const std::string& buffer_uri, const std::string& nodes) {
    return R"({"asset": {"version": "2.0"}, "scene": 0, "scenes": [{"nodes": [0]}], "nodes": )" + nodes + R"(,
"meshes": [{"primitives": [{"attributes": {"POSITION": 0}, "indices": 1}]}],
"accessors": [
 {"bufferView": 0, "componentType": 5126, "count": 4, "type": "VEC3", "min": [0, 0, 0], "max": [1, 1, 0]},
 {"bufferView": 1, "componentType": 5123, "count": 6, "type": "SCALAR"}],
"bufferViews": [{"buffer": 0, "byteOffset": 0, "byteLength": 48}, {"buffer": 0, "byteOffset": 48, "byteLength": 12}],
"buffers": [{"byteLength": 60, "uri": ")" +
           buffer_uri + R"("}]}
)";
}

std::string deep_chain_nodes(int depth) {
    std::string nodes = "[";
    // For depth 3 the loop writes nodes 0 and 1, which point at 1 and 2, and the mesh node closes
    // the array; a depth of 1 or less leaves the mesh node alone.
    for (int i = 0; i + 1 < depth; ++i) nodes += R"({"children": [)" + std::to_string(i + 1) + "]},";
    return nodes + R"({"mesh": 0}])";
}

std::string write_grid_model(const std::string& folder, const std::string& name, unsigned int side) {
    const unsigned int row = side + 1;
    std::string positions, normals, indices;
    for (unsigned int y = 0; y < row; ++y)
        for (unsigned int x = 0; x < row; ++x) {
            for (float v : {static_cast<float>(x), static_cast<float>(y), 0.f}) append(positions, v);
            for (float v : {0.f, 0.f, 1.f}) append(normals, v);
        }
    for (unsigned int y = 0; y < side; ++y)
        for (unsigned int x = 0; x < side; ++x) {
            // With side 2, row is 3 and the cell at x 1, y 0 has corners 1, 2, 4 and 5: triangles
            // 1 2 5 and 1 5 4, counter-clockwise seen from +z, where the normals point.
            const unsigned int a = y * row + x, b = a + 1, c = a + row, d = c + 1;
            for (unsigned int i : {a, b, d, a, d, c}) append(indices, static_cast<std::uint32_t>(i));
        }
    const std::size_t vertices = std::size_t{row} * row;
    const std::string gltf =
        R"({"asset": {"version": "2.0"}, "scene": 0, "scenes": [{"nodes": [0]}], "nodes": [{"mesh": 0}],
"meshes": [{"primitives": [{"attributes": {"POSITION": 0, "NORMAL": 1}, "indices": 2}]}],
"accessors": [
 {"bufferView": 0, "componentType": 5126, "count": )" +
        std::to_string(vertices) + R"(, "type": "VEC3", "min": [0, 0, 0], "max": [)" + std::to_string(side) +
        ", " + std::to_string(side) + R"(, 0]},
 {"bufferView": 1, "componentType": 5126, "count": )" +
        std::to_string(vertices) + R"(, "type": "VEC3"},
 {"bufferView": 2, "componentType": 5125, "count": )" +
        std::to_string(indices.size() / 4) + R"(, "type": "SCALAR"}],
"bufferViews": [
 {"buffer": 0, "byteOffset": 0, "byteLength": )" +
        std::to_string(positions.size()) + R"(},
 {"buffer": 0, "byteOffset": )" +
        std::to_string(positions.size()) + R"(, "byteLength": )" + std::to_string(normals.size()) + R"(},
 {"buffer": 0, "byteOffset": )" +
        std::to_string(positions.size() + normals.size()) + R"(, "byteLength": )" +
        std::to_string(indices.size()) + R"(}],
"buffers": [{"byteLength": )" +
        std::to_string(positions.size() + normals.size() + indices.size()) + R"(, "uri": ")" + name +
        R"(.bin"}]}
)";
    // Positions, normals, indices: the order the buffer views' offsets assume. Each temporary
    // stream closes with its statement, so both files are complete on return.
    std::ofstream(folder + "/" + name + ".bin", std::ios::binary) << positions << normals << indices;
    std::ofstream(folder + "/" + name + ".gltf", std::ios::binary) << gltf;
    return folder + "/" + name + ".gltf";
}

std::string data_uri(const std::string& bytes) {
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text = "data:application/octet-stream;base64,";
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        // Without the step through unsigned char, a byte above 127 could be sign-extended and
        // spoil the chunk's upper bits.
        std::uint32_t chunk = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16;
        if (i + 1 < bytes.size())
            chunk |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
        if (i + 2 < bytes.size()) chunk |= static_cast<unsigned char>(bytes[i + 2]);
        text += alphabet[(chunk >> 18) & 63];
        text += alphabet[(chunk >> 12) & 63];
        // A last group of one or two bytes is padded: the single byte 77 gives TQ==.
        text += i + 1 < bytes.size() ? alphabet[(chunk >> 6) & 63] : '=';
        text += i + 2 < bytes.size() ? alphabet[chunk & 63] : '=';
    }
    return text;
}
