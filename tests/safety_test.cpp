// Hostile models, hostile names and a hostile machine, run through the real binary, grouped by what the
// program guarantees whatever the library and the file system do: a model reads only files inside its own
// folder (never devices, FIFOs or links that lead out), no existing file is destroyed, no model writes lines
// of its own, the output set is always one run's whole set or the old one, and no crash reaches the user.
#include "gltf_input/model_folder_io.hpp"
#include "gltf_text.hpp"
#include "messages.hpp"
#include "run_binary.hpp"
#include "test_images.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <meshoptimizer.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <thread>

namespace msg = gltf2obj_messages;

namespace {

// Edits the first occurrence of `from` only and hands the text back unchanged when it is not
// there. Nothing reports a miss, so each needle in this file has to match, to the character, what
// quad_gltf or an earlier edit wrote; after a change to quad_gltf's layout a case would run the
// unaltered model.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

// The quad with one material whose base colour texture is the image at `image_uri`, its mesh and node
// named as given; the buffer is embedded unless `buffer_uri` names a file.
std::string textured_quad(const std::string& image_uri, const std::string& mesh_name = "quad",
                          const std::string& node_name = "node", const std::string& buffer_uri = "") {
    // The names and the image name are pasted into the JSON as they stand. A caller that wants a
    // control character in a name writes its JSON escape in a raw string, and the model's parser
    // turns that into the real character.
    std::string gltf = quad_gltf(buffer_uri.empty() ? data_uri(quad_buffer()) : buffer_uri,
                                 R"([{"mesh": 0, "name": ")" + node_name + R"("}])");
    // Each needle is anchored on its surroundings: the key before "primitives" gives the mesh its
    // name, the closing brace after "indices" admits the material, and the brace before "asset"
    // puts materials, textures and images at the head of the root object. The helpers below search
    // for exactly the text left here.
    gltf = replaced(gltf, R"("meshes": [{"primitives")",
                    R"("meshes": [{"name": ")" + mesh_name + R"(", "primitives")");
    gltf = replaced(gltf, R"("indices": 1})", R"("indices": 1, "material": 0})");
    return replaced(gltf, R"({"asset")",
                    R"({"materials": [{"pbrMetallicRoughness": {"baseColorTexture": {"index": 0}}}],
"textures": [{"source": 0}], "images": [{"uri": ")" +
                        image_uri + R"("}],
"asset")");
}

// The eight bytes of the PNG signature, then text: enough to be taken for a PNG by its first
// bytes, but nothing that decodes. The cases that embed it expect a file ending in .png holding
// these very bytes, while an embedded "plain bytes" is expected to end in .bin.
const std::string png_bytes = std::string("\x89PNG\r\n\x1a\n", 8) + "not really an image";

// The quad under `count` materials, each with the metallicRoughnessTexture at `image_uri` and the metallic
// factor `first_metallic` plus `metallic_step` times its index; each primitive of the mesh draws one.
std::string metallic_roughness_quad(const std::string& image_uri, int count = 1, double first_metallic = 1,
                                    double metallic_step = 0) {
    // Both lists grow in step, so that primitive m names material m. With a count of 40, a first
    // factor of 0.5 and a step of 0.001 the factors written run from 0.500000 to 0.539000, as
    // std::to_string gives six decimals; the default count of 1 yields one material of factor 1.
    std::string materials, primitives;
    for (int m = 0; m < count; ++m) {
        const std::string comma = m == 0 ? "" : ", ";
        materials += comma + R"({"pbrMetallicRoughness": {"metallicRoughnessTexture": {"index": 0}, "metallicFactor": )" +
                     std::to_string(first_metallic + metallic_step * m) + "}}";
        primitives += comma + R"({"attributes": {"POSITION": 0}, "indices": 1, "material": )" + std::to_string(m) + "}";
    }
    // The whole material list goes first and the whole primitive list second, brackets included,
    // each in place of the single entry that textured_quad wrote. All the materials refer to
    // texture 0, so they share one image however many there are.
    std::string gltf = replaced(textured_quad(image_uri), R"([{"pbrMetallicRoughness": {"baseColorTexture": {"index": 0}}}])",
                                "[" + materials + "]");
    return replaced(gltf, R"([{"attributes": {"POSITION": 0}, "indices": 1, "material": 0}])", "[" + primitives + "]");
}

// 64 x 64 pixels of a smooth gradient, as RGB bytes.
std::string gradient_rgb() {
    // Yields 64 * 64 * 3 = 12288 bytes. The largest values are 63 * 4 = 252 for red and green and
    // 63 + 63 = 126 for blue, so none wraps round within its byte.
    std::string rgb;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) rgb += {static_cast<char>(x * 4), static_cast<char>(y * 4), static_cast<char>(x + y)};
    return rgb;
}

// The textured quad with `material` in place of its material and `extension` (if any) listed as used; its texture
// references name an embedded image of a real checker tile when `textured`, else a missing file.
std::string quad_with_material(const std::string& material, const std::string& extension, bool textured) {
    // The real tile travels inside the model as a data URI, so such a case needs no image file in
    // its scratch folder and the run has to write the image out itself. The name missing.png
    // points at nothing, which leaves the material with its factors alone.
    const std::string image =
        textured ? data_uri(read_bytes(source_path("tests/fixtures/checker tile.png"))) : "missing.png";
    std::string gltf = replaced(textured_quad(image), R"({"pbrMetallicRoughness": {"baseColorTexture": {"index": 0}}})",
                                material);
    // An empty name means a material of core glTF, for which no list of used extensions is added.
    // Otherwise the list is put in front of "asset", whose text stays in place.
    if (extension.empty()) return gltf;
    return replaced(gltf, R"("asset": {)", R"("extensionsUsed": [")" + extension + R"("], "asset": {)");
}

// `members` is the inside of the extension's object, without braces. The three braces at the end
// close the extension, the "extensions" object and the material, so the result stands wherever a
// material may.
std::string specular_glossiness(const std::string& members) {
    return R"({"extensions": {"KHR_materials_pbrSpecularGlossiness": {)" + members + "}}}";
}

// Ends in a comma, so one more member has to follow it inside specular_glossiness or the JSON is
// malformed. Both references name texture 0, the only one textured_quad defines.
const std::string specular_glossiness_textures =
    R"("diffuseTexture": {"index": 0}, "specularGlossinessTexture": {"index": 0}, )";

// The lines of `text` that begin with `keyword` and a space.
std::vector<std::string> lines_starting(const std::string& text, const std::string& keyword) {
    std::vector<std::string> found;
    std::size_t start = 0;
    // A last line without a newline counts too: find gives npos, std::min turns that into the
    // text's size, and the next start lies past the end, which ends the loop. An empty text gives
    // an empty list.
    while (start < text.size()) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        const std::string l = text.substr(start, end - start);
        // Searching backwards from position 0 can match at the very start only. The space added to
        // the keyword keeps statements apart that begin alike: "v" finds "v 0 0 0" but not "vn 0 0
        // 1", and "d" finds no other word that begins with d.
        if (l.rfind(keyword + " ", 0) == 0) found.push_back(l);
        start = end + 1;
    }
    return found;
}

bool holds_control_character_but_newline(const std::string& text) {
    // The cast matters where char is signed: a byte of a UTF-8 name such as 0xE6 would be
    // negative, hence below 0x20, and be reported as a control character. Carriage returns and
    // tabs do count as hits; DEL (0x7F) lies outside the first range and is tested by itself.
    for (const char c : text)
        if ((static_cast<unsigned char>(c) < 0x20 && c != '\n') || c == 0x7F) return true;
    return false;
}

mode_t mode_of(const fs::path& file) {
    struct stat info {};
    // lstat describes a link itself and not what it points to, which the checks with S_ISLNK
    // depend on. A name that cannot be examined gives 0, which is no file type, so every S_IS test
    // on it is false.
    return lstat(file.c_str(), &info) == 0 ? info.st_mode : 0;
}

std::string as_float_bytes(std::initializer_list<float> values) {
    std::string bytes;
    // Copies the floats in the machine's own byte order. glTF buffers are little-endian, so the
    // models built from these bytes are right on a little-endian machine.
    for (const float v : values) bytes.append(reinterpret_cast<const char*>(&v), sizeof v);
    return bytes;
}

// A node that is no regular file, made in the scratch folder (the machine's own /dev is never touched): a
// character device of the kind /dev/null is, or where devices cannot be made (not root), a socket.
void make_device_or_socket(const fs::path& where) {
    if (mknod(where.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0) return;
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The address starts out as zeros and the copy stops one byte short of the array, so the path
    // is terminated whatever its length.
    std::strncpy(address.sun_path, where.c_str(), sizeof address.sun_path - 1);
    // It is bind that makes the socket's node in the folder, and closing the descriptor afterwards
    // leaves the node there for the run to meet. ASSERT_EQ returns from the function it stands in,
    // so this helper must return void, and a failure here does not by itself end the lay-out that
    // called it.
    ASSERT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0) << where;
    close(fd);
}

// The quad's buffer with its four positions replaced by `positions` (12 floats).
std::string quad_buffer_at(std::initializer_list<float> positions) {
    // Four positions of three 4-byte floats take 48 bytes, after which the six 16-bit indices
    // begin. Passing any other number of floats than 12 would shift the indices away from the
    // offset 48 that the model declares.
    return as_float_bytes(positions) + quad_buffer().substr(48);
}

// `gltf` (a quad_gltf) with accessor 2: `floats` as a VEC3 float accessor in a buffer of its own; `mesh`
// replaces the mesh list.
std::string with_vec3_accessor(std::string gltf, const std::string& floats,
                               const std::string& meshes = "") {
    // Three edits build one chain: accessor 2 reads buffer view 2, which covers the whole of
    // buffer 1. An element is three floats or 12 bytes, so 12 bytes of `floats` declare a count of
    // 1 and 48 bytes a count of 4. The needles end in the list's closing bracket, which places
    // each addition last and gives it the index expected.
    gltf = replaced(gltf, R"({"bufferView": 1, "componentType": 5123, "count": 6, "type": "SCALAR"}])",
                    R"({"bufferView": 1, "componentType": 5123, "count": 6, "type": "SCALAR"},
 {"bufferView": 2, "componentType": 5126, "count": )" +
                        std::to_string(floats.size() / 12) + R"(, "type": "VEC3"}])");
    gltf = replaced(gltf, R"({"buffer": 0, "byteOffset": 48, "byteLength": 12}])",
                    R"({"buffer": 0, "byteOffset": 48, "byteLength": 12}, {"buffer": 1, "byteLength": )" +
                        std::to_string(floats.size()) + "}]");
    // The buffer list ends the document, so its tail is the closing quote of the URI, the brackets
    // and a newline. The new buffer goes between the last buffer and that tail.
    gltf = replaced(gltf, R"("}]}
)", R"("}, {"byteLength": )" + std::to_string(floats.size()) + R"(, "uri": ")" + data_uri(floats) +
                                R"("}]}
)");
    // Done last and on the whole mesh list, for cases whose meshes themselves refer to accessor 2,
    // such as morph targets. An empty argument keeps the quad's own mesh, and accessor 2 is then
    // reached through a node's extension.
    if (!meshes.empty())
        gltf = replaced(gltf, R"([{"primitives": [{"attributes": {"POSITION": 0}, "indices": 1}]}])", meshes);
    return gltf;
}

// `gltf` (a quad_gltf) with `accessors`, accessors of zeros only (no buffer view), from index 2 on.
std::string with_accessors_of_zeros(const std::string& gltf, const std::string& accessors) {
    // glTF defines an accessor without a buffer view as all zeros, so a few bytes of JSON can
    // declare a hundred million elements. The text goes straight after accessor 1 and inside the
    // list; it must therefore be a comma-separated series without a comma at its end.
    return replaced(gltf, R"("count": 6, "type": "SCALAR"})", R"("count": 6, "type": "SCALAR"}, )" + accessors);
}

// The quad with its positions and indices compressed by EXT_meshopt_compression (the vertex codec and
// the triangle codec) in buffer 0, and a fallback buffer 1 without data.
std::string meshopt_quad_gltf() {
    const std::string plain = quad_buffer();
    // The bound gives room for the worst case, and the encoder's return value, the bytes really
    // written, then cuts the vector to size. Only the first 48 bytes of the plain buffer are read
    // here: four vertices of 12 bytes. The triangles below are handled the same way.
    std::vector<unsigned char> positions(meshopt_encodeVertexBufferBound(4, 12));
    positions.resize(meshopt_encodeVertexBuffer(positions.data(), positions.size(), plain.data(), 4, 12));
    const unsigned int indices[] = {0, 1, 2, 0, 2, 3};
    std::vector<unsigned char> triangles(meshopt_encodeIndexBufferBound(6, 4));
    triangles.resize(meshopt_encodeIndexBuffer(triangles.data(), triangles.size(), indices, 6));
    std::string bytes(positions.begin(), positions.end());
    // Rounds the length up to a multiple of 4, so that 45 bytes would become 48, and the index
    // stream starts on a 4-byte boundary. The padding is not part of the vertex stream: the JSON
    // below declares the length of the stream itself and takes the padded length as the offset of
    // the next.
    bytes.resize((bytes.size() + 3) / 4 * 4);
    const std::size_t index_offset = bytes.size();
    bytes.append(triangles.begin(), triangles.end());
    // Each view describes its data twice. The outer numbers are the decoded bytes in fallback
    // buffer 1: 4 * 12 = 48 for the positions and 6 * 2 = 12 for the indices, 60 together. The
    // extension's numbers locate the encoded bytes in buffer 0. The cases that spoil a count, a
    // length or a buffer index do so by searching for this exact text, where "count" followed by
    // "mode" picks the extension's count and not the accessor's.
    return R"({"asset": {"version": "2.0"}, "extensionsUsed": ["EXT_meshopt_compression"],
"extensionsRequired": ["EXT_meshopt_compression"], "scene": 0, "scenes": [{"nodes": [0]}], "nodes": [{"mesh": 0}],
"meshes": [{"primitives": [{"attributes": {"POSITION": 0}, "indices": 1}]}],
"accessors": [
 {"bufferView": 0, "componentType": 5126, "count": 4, "type": "VEC3", "min": [0, 0, 0], "max": [1, 1, 0]},
 {"bufferView": 1, "componentType": 5123, "count": 6, "type": "SCALAR"}],
"bufferViews": [
 {"buffer": 1, "byteLength": 48, "byteStride": 12, "extensions": {"EXT_meshopt_compression":
  {"buffer": 0, "byteLength": )" +
           std::to_string(positions.size()) + R"(, "byteStride": 12, "count": 4, "mode": "ATTRIBUTES"}}},
 {"buffer": 1, "byteOffset": 48, "byteLength": 12, "extensions": {"EXT_meshopt_compression":
  {"buffer": 0, "byteOffset": )" +
           std::to_string(index_offset) + R"(, "byteLength": )" + std::to_string(triangles.size()) +
           R"(, "byteStride": 2, "count": 6, "mode": "TRIANGLES"}}}],
"buffers": [{"byteLength": )" +
           std::to_string(bytes.size()) + R"(, "uri": ")" + data_uri(bytes) + R"("},
 {"byteLength": 60, "extensions": {"EXT_meshopt_compression": {"fallback": true}}}]}
)";
}

// No number in `obj` is written as NaN or infinity, and every normal is of unit length.
void expect_finite_unit_normals(const std::string& obj) {
    // A plain search through the whole text, object and material names included: a model whose
    // names contain "nan" or "inf" would fail here though its numbers are fine. It catches the
    // signed forms as well, since "-nan" contains "nan".
    EXPECT_EQ(obj.find("nan"), std::string::npos) << obj;
    EXPECT_EQ(obj.find("inf"), std::string::npos) << obj;
    for (const std::string& vn : lines_starting(obj, "vn")) {
        std::istringstream numbers(vn.substr(3));
        double x = 0, y = 0, z = 0;
        numbers >> x >> y >> z;
        // Compares the squared length with 1, which spares the root; the tolerance of 1e-5 on the
        // square allows about half of that on the length. A number that is absent or unreadable
        // leaves 0 in its place, so a broken line normally fails here too.
        EXPECT_NEAR(x * x + y * y + z * z, 1.0, 1e-5) << vn;
    }
}

// A glTF 1.0 triangle whose material has the given shininess.
std::string gltf1_triangle_with_shininess(const std::string& shininess) {
    // glTF 1.0 names its objects by string keys instead of list positions. The index view covers 6
    // of the 12 index bytes, three 16-bit indices, hence a single triangle of the quad. The
    // shininess is pasted as text so that a number beyond the range of float, like 1e39, reaches
    // the parser as written.
    return R"({"asset": {"version": "1.0"}, "scene": "s", "scenes": {"s": {"nodes": ["n"]}},
"nodes": {"n": {"meshes": ["m"]}},
"buffers": {"b": {"byteLength": 60, "type": "arraybuffer", "uri": ")" +
           data_uri(quad_buffer()) + R"("}},
"bufferViews": {"v": {"buffer": "b", "byteLength": 48, "target": 34962},
                "i": {"buffer": "b", "byteOffset": 48, "byteLength": 6, "target": 34963}},
"accessors": {"p": {"bufferView": "v", "byteStride": 12, "componentType": 5126, "count": 4, "type": "VEC3",
                    "min": [0, 0, 0], "max": [1, 1, 0]},
              "x": {"bufferView": "i", "componentType": 5123, "count": 3, "type": "SCALAR"}},
"materials": {"mat": {"values": {"diffuse": [0.5, 0.5, 0.5, 1], "shininess": )" +
           shininess + R"(}}},
"meshes": {"m": {"primitives": [{"attributes": {"POSITION": "p"}, "indices": "x", "material": "mat", "mode": 4}]}}}
)";
}

// Every number of the MTL's numeric statements is finite.
void expect_finite_material_numbers(const std::string& mtl) {
    // Statements are found by keyword and space, so the map_ lines, which carry file names, are
    // left alone. A keyword that does not occur in the MTL passes without a check.
    for (const char* keyword : {"Kd", "Ka", "Ks", "Ke", "Tf", "d", "Ni", "Ns", "Pm", "Pr", "Ps", "Pc", "Pcr"})
        for (const std::string& statement : lines_starting(mtl, keyword)) {
            std::istringstream numbers(statement.substr(std::strlen(keyword)));
            // Reads words and converts them with strtod because strtod understands "nan" and "inf"
            // and returns them as such. Reading doubles from the stream would stop at such a word,
            // and the loop would end without having looked at it.
            for (std::string number; numbers >> number;)
                EXPECT_TRUE(std::isfinite(std::strtod(number.c_str(), nullptr))) << statement;
        }
}

// A scene of one hostile setup: the files to lay out, the run, and what must hold afterwards.
struct hostile_case {
    // Becomes the last part of the test's name, so it has to be made of letters, digits and
    // underscores and must not occur twice in the list it belongs to.
    const char* name;
    std::function<void(const fs::path&)> lay_out;  // writes the files into the scratch folder
    // The command line after the program's name. The run starts inside the scratch folder, so the
    // file names in it are relative to that folder.
    std::vector<std::string> args;
    const char* line;
    // In the lists below 0 goes with a conversion, 1 with a malformed name, 2 with a model that is
    // refused and 3 with output that could not be put in place.
    int status;
    // Compared for equality, so both a leftover temporary file and a lost input fail the case.
    // Only the entries of the folder itself count: a subfolder appears under its own name, without
    // what it holds.
    std::set<std::string> files;                 // the scratch folder afterwards
    // May be null, in which case the test skips it. It runs last, after the line, the status and
    // the set of files have been compared.
    std::function<void(const fs::path&)> check;  // further checks on the files afterwards
};

// A file of the user's beside every hostile model, which no run may touch.
const std::string victim_bytes = "the user's own file\n";

std::string plain_quad() {
    return quad_gltf(data_uri(quad_buffer()));
}

// Lays out the model `gltf` as m.gltf beside the user's file.
std::function<void(const fs::path&)> write_model(const std::string& gltf) {
    // The text is captured by value because the returned function runs much later, when the
    // function that built the case has long returned. Lay-outs that need further files call the
    // result at once, as in write_model(quad)(f), and then add their own.
    return [gltf](const fs::path& folder) {
        write_bytes(folder / "m.gltf", gltf);
        write_bytes(folder / "victim", victim_bytes);
    };
}

// The models used with this check have one texture, the base colour, which an MTL names in a
// map_Kd line. No such line means that the reference was dropped while the conversion itself went
// on.
void no_map_lines(const fs::path& folder) {
    EXPECT_TRUE(lines_starting(read_bytes(folder / "o.mtl"), "map_Kd").empty())
        << read_bytes(folder / "o.mtl");
}

void victim_untouched(const fs::path& folder) {
    EXPECT_EQ(read_bytes(folder / "victim"), victim_bytes);
}

// The sets of files that recur. The output's names follow from --ExportFile o.obj in usual_run:
// the library and the images take over the stem "o".
const std::set<std::string> converted{"m.gltf", "victim", "o.obj", "o.mtl"};
const std::set<std::string> untouched{"m.gltf", "victim"};
// Here o_0.png is the embedded checker tile written out as it is, and the other three are images
// made from that tile and the material's factors.
const std::set<std::string> with_grey_images{
    "m.gltf",           "victim",           "o.obj", "o.mtl", "o_0.png", "o_base_colour_0.png",
    "o_metallic_0.png", "o_roughness_0.png"};
const std::vector<std::string> usual_run{"--ImportFile", "m.gltf", "--ExportFile", "o.obj"};
const std::vector<std::string> by_cfg{"--cfg", "run.cfg"};

// Names
std::vector<hostile_case> hostile_names() {
    const std::string quad = plain_quad();
    // The last case sits on the usual Linux limit of 255 bytes for one name: 251 letters and
    // ".obj". The run has to succeed although a temporary name formed by adding anything to the
    // output's name would be too long to create.
    return {
        {"NulInTheOutputName",
         [=](const fs::path& f) {
             write_model(quad)(f);
             // The length is spelled out because a plain C string would end at the NUL: 18 bytes
             // for the first line, 17 up to "victim", the NUL, and 5 for ".obj" with its newline
             // make 41. A program that stopped reading at the NUL would take "victim", the user's
             // file, for its output, which is why that file is checked afterwards.
             write_bytes(f / "run.cfg", std::string("ImportFile=m.gltf\nExportFile=victim\0.obj\n", 41));
         },
         by_cfg,
         msg::output_name_malformed,
         1,
         {"m.gltf", "victim", "run.cfg"},
         victim_untouched},
        {"NulInTheInputName",
         [=](const fs::path& f) {
             write_model(quad)(f);
             // Counted as above: 12 bytes up to "m", the NUL, 6 for ".gltf" with its newline and
             // 17 for the second line make 36.
             write_bytes(f / "run.cfg", std::string("ImportFile=m\0.gltf\nExportFile=o.obj\n", 36));
         },
         by_cfg,
         msg::input_name_malformed,
         1,
         {"m.gltf", "victim", "run.cfg"},
         nullptr},
        {"OutputNameOf255Bytes",
         write_model(quad),
         {"--ImportFile", "m.gltf", "--ExportFile", std::string(251, 'n') + ".obj"},
         msg::export_succeeded,
         0,
         {"m.gltf", "victim", std::string(251, 'n') + ".obj", std::string(251, 'n') + ".mtl"},
         nullptr},
    };
}

// What is read
std::vector<hostile_case> what_is_read() {
    const std::string quad = plain_quad();
    // Several models hold finite numbers only and overflow when these are combined, as float ends
    // near 3.4e38. Two nested scales of 1e30 make 1e60; a position of 1e10 under a scale of 1e30
    // makes 1e40; a morph weight of -1e38 on an offset of 1 is still finite, and the node's scale
    // of 10 takes it to -1e39; on an offset of 10 the weight alone gets there. A transform that
    // leads to no mesh does no harm, so that model has to convert.
    return {
        {"ObjTextNamedGltf", write_model("v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n"), usual_run,
         msg::import_failed, 2, untouched, nullptr},
        {"JsonWithoutAsset", write_model(replaced(quad, R"("asset": {"version": "2.0"}, )", "")), usual_run,
         msg::import_failed, 2, untouched, nullptr},
        {"FifoAsTheModel",
         [](const fs::path& f) { ASSERT_EQ(mkfifo((f / "m.gltf").c_str(), 0600), 0); },
         usual_run,
         msg::import_failed,
         2,
         {"m.gltf"},
         nullptr},
        {"NanPosition",
         write_model(quad_gltf(data_uri(replaced(quad_buffer(), as_float_bytes({1.f, 0.f, 0.f}),
                                                 as_float_bytes({1.f, std::nanf(""), 0.f}))))),
         usual_run, msg::import_failed, 2, untouched, nullptr},
        {"EmbeddedImageOfAMediaTypeWithoutASlash",  // the library would crash on it
         write_model(read_bytes(fs::path(GLTF2OBJ_SOURCE_DIR) /
                                "tests/fixtures/quirks/image_media_type_without_slash.gltf")),
         usual_run, msg::import_failed, 2, untouched, nullptr},
        {"NanPositionInAMeshWithoutNormals",  // the join would fold a finite vertex into the NaN one
         write_model(read_bytes(fs::path(GLTF2OBJ_SOURCE_DIR) /
                                "tests/fixtures/quirks/non_finite_values_written.gltf")),
         usual_run, msg::import_failed, 2, untouched, nullptr},
        {"InfinitePosition",
         write_model(quad_gltf(data_uri(replaced(quad_buffer(), as_float_bytes({1.f, 0.f, 0.f}),
                                                 as_float_bytes({1.f, HUGE_VALF, 0.f}))))),
         usual_run, msg::import_failed, 2, untouched, nullptr},
        {"NodeTransformsOverflowingOnThePathToTheMesh",
         write_model(
             quad_gltf(data_uri(quad_buffer()),
                       R"([{"scale": [1e30, 1, 1], "children": [1]}, {"scale": [1e30, 1, 1], "mesh": 0}])")),
         usual_run, msg::import_failed, 2, untouched, nullptr},
        {"NonFiniteTransformOffThePathIsIgnored",
         write_model(
             quad_gltf(data_uri(quad_buffer()),
                       R"([{"children": [1, 2]}, {"mesh": 0}, {"scale": [1e30, 1, 1], "children": [3]}, )"
                       R"({"scale": [1e30, 1, 1]}])")),
         usual_run, msg::export_succeeded, 0, converted, nullptr},
        {"PositionsOverflowingUnderTheirNodesTransform",
         write_model(quad_gltf(data_uri(quad_buffer_at({0, 0, 0, 1e10f, 0, 0, 1e10f, 1, 0, 0, 1, 0})),
                               R"([{"scale": [1e30, 1, 1], "mesh": 0}])")),
         usual_run, msg::import_failed, 2, untouched, nullptr},
        {"HugePositionsWithoutNormalsGetUnitNormals",
         write_model(
             quad_gltf(data_uri(quad_buffer_at({0, 0, 0, 1e20f, 0, 0, 1e20f, 1e20f, 0, 0, 1e20f, 0})))),
         usual_run, msg::export_succeeded, 0, converted,
         [](const fs::path& f) {
             // The edges are 1e20 long and their plain cross product of 1e40 does not fit a float,
             // so a normal computed that way would be infinite or NaN. The square lies in the
             // plane z = 0 and its corners share a single direction, hence one line for all of
             // them.
             EXPECT_EQ(lines_starting(read_bytes(f / "o.obj"), "vn"), std::vector<std::string>{"vn 0 0 1"});
         }},
        {"InfiniteInstanceTranslation",
         write_model(with_vec3_accessor(
             quad_gltf(
                 data_uri(quad_buffer()),
                 R"([{"mesh": 0, "extensions": {"EXT_mesh_gpu_instancing": {"attributes": {"TRANSLATION": 2}}}}])"),
             as_float_bytes({HUGE_VALF, 0, 0}))),
         usual_run, msg::import_failed, 2, untouched, nullptr},
        {"NanInstanceScale",
         write_model(with_vec3_accessor(
             quad_gltf(
                 data_uri(quad_buffer()),
                 R"([{"mesh": 0, "extensions": {"EXT_mesh_gpu_instancing": {"attributes": {"SCALE": 2}}}}])"),
             as_float_bytes({std::nanf(""), 1, 1}))),
         usual_run, msg::import_failed, 2, untouched, nullptr},
        {"MorphedPositionsOverflowingUnderTheirNodesTransform",
         write_model(with_vec3_accessor(
             quad_gltf(data_uri(quad_buffer()), R"([{"mesh": 0, "scale": [10, 10, 10]}])"),
             as_float_bytes({0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0}),
             R"([{"primitives": [{"attributes": {"POSITION": 0}, "indices": 1, "targets": [{"POSITION": 2}]}],
                  "weights": [-1e38]}])")),
         usual_run, msg::import_failed, 2, untouched, nullptr},
        {"MorphWeightBeyondTheRangeOfFloats",
         write_model(with_vec3_accessor(
             quad_gltf(data_uri(quad_buffer())), as_float_bytes({0, 0, 0, 10, 0, 0, 10, 10, 0, 0, 10, 0}),
             R"([{"primitives": [{"attributes": {"POSITION": 0}, "indices": 1, "targets": [{"POSITION": 2}]}],
                  "weights": [-1e38]}])")),
         usual_run, msg::import_failed, 2, untouched, nullptr},
    };
}

// Material factors far beyond their ranges, the non-finite numbers they made and the index they
// became (the specular ones killed the library's process)
std::vector<hostile_case> factors_beyond_their_ranges() {
    // 3e38 lies just under the largest float and is read as a finite number that overflows in the
    // arithmetic on it; 1e39 is beyond float from the start. Models of glTF 2.0 have to convert
    // all the same, and the test body then verifies that the numbers in the MTL are finite. Cases
    // with the real tile expect the images made from it; those with the missing file expect none.
    return {
        {"SpecularFactorOf1e20WithTextures",
         write_model(quad_with_material(
             specular_glossiness(specular_glossiness_textures + R"("specularFactor": [1e20, 1e20, 1e20])"),
             "KHR_materials_pbrSpecularGlossiness", true)),
         usual_run, msg::export_succeeded, 0, with_grey_images, nullptr},
        {"DiffuseFactorOf3e38WithTextures",
         write_model(quad_with_material(
             specular_glossiness(specular_glossiness_textures + R"("diffuseFactor": [3e38, 3e38, 3e38, 1])"),
             "KHR_materials_pbrSpecularGlossiness", true)),
         usual_run, msg::export_succeeded, 0, with_grey_images, nullptr},
        {"SpecularFactorOf3e38",  // Kd -nan -nan -nan, Pm -nan
         write_model(quad_with_material(specular_glossiness(R"("specularFactor": [3e38, 3e38, 3e38])"),
                                        "KHR_materials_pbrSpecularGlossiness", false)),
         usual_run, msg::export_succeeded, 0, converted, nullptr},
        {"GlossinessFactorOf3e38",  // Ns inf
         write_model(quad_with_material(specular_glossiness(R"("glossinessFactor": 3e38)"),
                                        "KHR_materials_pbrSpecularGlossiness", false)),
         usual_run, msg::export_succeeded, 0, converted, nullptr},
        {"GlossinessFactorOfMinus3e38",  // Ns -inf
         write_model(quad_with_material(specular_glossiness(R"("glossinessFactor": -3e38)"),
                                        "KHR_materials_pbrSpecularGlossiness", false)),
         usual_run, msg::export_succeeded, 0, converted, nullptr},
        {"RoughnessFactorOf1e39",  // Ns inf, Pr inf
         write_model(quad_with_material(R"({"pbrMetallicRoughness": {"roughnessFactor": 1e39}})", "", false)),
         usual_run, msg::export_succeeded, 0, converted, nullptr},
        {"Gltf1ShininessOf1e39",  // no rewrite reaches glTF 1.0: the scene's check refuses it
         write_model(gltf1_triangle_with_shininess("1e39")), usual_run, msg::import_failed, 2, untouched,
         nullptr},
    };
}

// Graphs and declared sizes that would cost far more than the model's size
std::vector<hostile_case> costly_sizes() {
    const std::string quad = plain_quad();
    // Most of these models declare far more than they contain. The outcome depends on what
    // remains: a primitive of zeros as the only thing to draw makes the import fail, while the
    // same primitive beside a real quad is dropped and the quad converted. Counts that contradict
    // each other, strips too short for one triangle or line, and nodes reached by two paths are
    // refused.
    return {
        {"PrimitiveOfAHundredMillionZeros",  // its copy as floats took 95 s and 7.7 GB before it was refused
         write_model(R"({"asset": {"version": "2.0"}, "extensionsUsed": ["KHR_mesh_quantization"],
"extensionsRequired": ["KHR_mesh_quantization"], "scene": 0, "scenes": [{"nodes": [0]}], "nodes": [{"mesh": 0}],
"meshes": [{"primitives": [{"attributes": {"POSITION": 0}}]}],
"accessors": [{"componentType": 5123, "count": 100000000, "type": "VEC3"}]})"),
         usual_run, msg::import_failed, 2, untouched, nullptr},
        {"PrimitiveOfZerosBesideAQuadIsDropped",
         write_model(replaced(
             replaced(quad, R"({"attributes": {"POSITION": 0}, "indices": 1})",
                      R"({"attributes": {"POSITION": 0}, "indices": 1}, {"attributes": {"POSITION": 2}})"),
             R"("count": 6, "type": "SCALAR"})",
             R"("count": 6, "type": "SCALAR"}, {"componentType": 5126, "count": 100000000, "type": "VEC3"})")),
         usual_run, msg::export_succeeded, 0, converted,
         [](const fs::path& f) {
             const std::string obj = read_bytes(f / "o.obj");
             // Four vertices and two triangles are the quad alone, so the primitive of zeros has
             // contributed nothing.
             EXPECT_EQ(lines_starting(obj, "v").size(), 4u) << obj;
             EXPECT_EQ(lines_starting(obj, "f").size(), 2u) << obj;
         }},
        {"SparsePositionsWithoutABufferViewAreNoZeros",  // substitutes 0, 1, 2 of the quad's own positions
         write_model(replaced(
             quad,
             R"({"bufferView": 0, "componentType": 5126, "count": 4, "type": "VEC3", "min": [0, 0, 0], "max": [1, 1, 0]})",
             R"({"componentType": 5126, "count": 4, "type": "VEC3", "min": [0, 0, 0], "max": [1, 1, 0],
                                  "sparse": {"count": 3, "indices": {"bufferView": 1, "componentType": 5123},
                                             "values": {"bufferView": 0}}})")),
         usual_run, msg::export_succeeded, 0, converted,
         [](const fs::path& f) {
             // The sparse part puts the first three stored positions over elements 0, 1 and 2.
             // Element 3 has no substitute and remains 0 0 0, the same point as element 0, so the
             // two are written as one vertex and three lines are left instead of four.
             EXPECT_EQ(lines_starting(read_bytes(f / "o.obj"), "v"),
                       (std::vector<std::string>{"v 0 0 0", "v 1 0 0", "v 1 1 0"}));
         }},
        {"InstancesOfZerosOnlyArePlacedOnce",  // 100 million instances at the origin: 17 GB and 3.5 min
         write_model(with_accessors_of_zeros(
             quad_gltf(
                 data_uri(quad_buffer()),
                 R"([{"mesh": 0, "extensions": {"EXT_mesh_gpu_instancing": {"attributes": {"TRANSLATION": 2}}}}])"),
             R"({"componentType": 5126, "count": 100000000, "type": "VEC3"})")),
         usual_run, msg::export_succeeded, 0, converted,
         [](const fs::path& f) {
             const std::string obj = read_bytes(f / "o.obj");
             // One placement of the quad has 4 vertices and 2 triangles; a second one would double
             // the faces even if its vertices were merged with the first.
             EXPECT_EQ(lines_starting(obj, "v").size(), 4u) << obj;
             EXPECT_EQ(lines_starting(obj, "f").size(), 2u) << obj;
         }},
        {"InstanceAttributesDeclaringTwoCounts",  // 4 translations, 100 million rotations of zeros
         write_model(with_accessors_of_zeros(
             quad_gltf(
                 data_uri(quad_buffer()),
                 R"([{"mesh": 0, "extensions": {"EXT_mesh_gpu_instancing": {"attributes": {"TRANSLATION": 0, "ROTATION": 2}}}}])"),
             R"({"componentType": 5126, "count": 100000000, "type": "VEC4"})")),
         usual_run, msg::import_failed, 2, untouched, nullptr},
        {"IndicesOfZerosOnlyBesideAQuadAreDropped",
         write_model(replaced(
             with_accessors_of_zeros(quad, R"({"componentType": 5125, "count": 99999999, "type": "SCALAR"})"),
             R"({"attributes": {"POSITION": 0}, "indices": 1})",
             R"({"attributes": {"POSITION": 0}, "indices": 1}, {"attributes": {"POSITION": 0}, "indices": 2})")),
         usual_run, msg::export_succeeded, 0, converted,
         [](const fs::path& f) { EXPECT_EQ(lines_starting(read_bytes(f / "o.obj"), "f").size(), 2u); }},
        {"NodeListedTwiceAsAChild",
         write_model(quad_gltf(data_uri(quad_buffer()), R"([{"children": [1, 1]}, {"mesh": 0}])")), usual_run,
         msg::import_failed, 2, untouched, nullptr},
        {"NodeWithTwoParents",
         write_model(
             quad_gltf(data_uri(quad_buffer()), R"([{"children": [1, 2]}, {"children": [2]}, {"mesh": 0}])")),
         usual_run, msg::import_failed, 2, untouched, nullptr},
        {"TexCoordWithoutDataCountingMoreElementsThanItsPosition",
         write_model(replaced(
             replaced(quad, R"("attributes": {"POSITION": 0})",
                      R"("attributes": {"POSITION": 0, "TEXCOORD_0": 2})"),
             R"("count": 6, "type": "SCALAR"})",
             R"("count": 6, "type": "SCALAR"}, {"componentType": 5126, "count": 16777216, "type": "VEC2"})")),
         usual_run, msg::import_failed, 2, untouched, nullptr},
        {"TriangleStripOfTwoIndices",
         write_model(replaced(replaced(quad, R"("indices": 1})", R"("indices": 1, "mode": 5})"),
                              R"("count": 6, "type": "SCALAR")", R"("count": 2, "type": "SCALAR")")),
         usual_run, msg::import_failed, 2, untouched, nullptr},
        {"LineStripOfOneIndex",
         write_model(replaced(replaced(quad, R"("indices": 1})", R"("indices": 1, "mode": 3})"),
                              R"("count": 6, "type": "SCALAR")", R"("count": 1, "type": "SCALAR")")),
         usual_run, msg::import_failed, 2, untouched, nullptr},
        {"MeshoptQuad", write_model(meshopt_quad_gltf()), usual_run, msg::export_succeeded, 0, converted,
         nullptr},
        {"MeshoptTrianglesNotAMultipleOfThree",
         write_model(replaced(meshopt_quad_gltf(), R"("count": 6, "mode": "TRIANGLES")",
                              R"("count": 5, "mode": "TRIANGLES")")),
         usual_run, msg::import_failed, 2, untouched, nullptr},
        {"MeshoptCountBeyondWhatItsBytesDecodeTo",
         write_model(
             replaced(meshopt_quad_gltf(), R"("count": 4, "mode")", R"("count": 1073741824, "mode")")),
         usual_run, msg::import_failed, 2, untouched, nullptr},
        {"MeshoptViewLongerThanItsDecodedBytes",
         write_model(replaced(meshopt_quad_gltf(), R"("byteLength": 48,)", R"("byteLength": 2147483648,)")),
         usual_run, msg::import_failed, 2, untouched, nullptr},
    };
}

// Indices and counts that are no indices
std::vector<hostile_case> indices_that_are_no_indices() {
    const std::string quad = plain_quad();
    // The text `{"buffer": 0, "byteLength"` occurs in the extension of the positions' view, as the
    // indices' view has a byteOffset in between. In the last case the sparse indices are read as
    // 16-bit numbers from byte 12 of the positions, where the float 1.0 is stored as 00 00 80 3F:
    // the first index is 0 and the second 0x3F80, or 16256, in an accessor of 4 elements.
    return {
        {"MeshoptBufferMissing",
         write_model(replaced(meshopt_quad_gltf(), R"({"buffer": 0, "byteLength")", R"({"byteLength")")),
         usual_run, msg::import_failed, 2, untouched, nullptr},
        {"MeshoptBufferNull",
         write_model(replaced(meshopt_quad_gltf(), R"({"buffer": 0, "byteLength")",
                              R"({"buffer": null, "byteLength")")),
         usual_run, msg::import_failed, 2, untouched, nullptr},
        {"MeshoptBufferNegative",
         write_model(replaced(meshopt_quad_gltf(), R"({"buffer": 0, "byteLength")",
                              R"({"buffer": -1, "byteLength")")),
         usual_run, msg::import_failed, 2, untouched, nullptr},
        {"MeshoptBufferFarPastTheBuffers",
         write_model(replaced(meshopt_quad_gltf(), R"({"buffer": 0, "byteLength")",
                              R"({"buffer": 100000000, "byteLength")")),
         usual_run, msg::import_failed, 2, untouched, nullptr},
        {"AccessorCountAFloat", write_model(replaced(quad, R"("count": 4,)", R"("count": 4.0,)")), usual_run,
         msg::import_failed, 2, untouched, nullptr},
        {"TextureTransformWithAnEmptyOffset",
         write_model(replaced(textured_quad("missing.png"), R"({"index": 0})",
                              R"({"index": 0, "extensions": {"KHR_texture_transform": {"offset": []}}})")),
         usual_run, msg::import_failed, 2, untouched, nullptr},
        {"TextureTransformOnAReferenceWithoutAnIndex",  // an assertion in the library ended its process
         write_model(quad_with_material(
             R"({"pbrMetallicRoughness": {"baseColorTexture": {"extensions": {"KHR_texture_transform": {"offset": []}}}}})",
             "KHR_texture_transform", false)),
         usual_run, msg::export_succeeded, 0, converted, no_map_lines},
        {"SparseSubstituteNamingAnElementPastTheEnd",
         write_model(replaced(quad, R"("max": [1, 1, 0]})",
                              R"("max": [1, 1, 0], "sparse": {"count": 2,
                                 "indices": {"bufferView": 0, "byteOffset": 12, "componentType": 5123},
                                 "values": {"bufferView": 0}}})")),
         usual_run, msg::import_failed, 2, untouched, nullptr},
    };
}

// Lines of the model's own
std::vector<hostile_case> lines_of_the_models_own() {
    return {
        {"ControlCharactersInMeshAndNodeNames",
         write_model(
             textured_quad("missing.png", R"(m\nmtllib /tmp/evil.mtl\nv 9 9 9)", R"(n\r\nf 1 1 1\u007f)")),
         usual_run, msg::export_succeeded, 0, converted,
         [](const fs::path& f) {
             const std::string obj = read_bytes(f / "o.obj");
             // The line counts below split at newlines only, so a carriage return or the DEL from
             // the node's name would pass them unseen; this check is the one that finds those.
             EXPECT_FALSE(holds_control_character_but_newline(obj)) << obj;
             // The mesh's name carries an mtllib line and a vertex, the node's name a face.
             // Written out with real line breaks they would show as a second mtllib line, a fifth
             // "v" and a third "f".
             EXPECT_EQ(lines_starting(obj, "mtllib"), std::vector<std::string>{"mtllib o.mtl"});
             EXPECT_EQ(lines_starting(obj, "v").size(), 4u);
             EXPECT_EQ(lines_starting(obj, "f").size(), 2u);
         }},
    };
}

// Images that are not the model's files
std::vector<hostile_case> images_outside_the_model() {
    // A reference that leads out of the folder does not fail the conversion: the model is written
    // with status 0 and without the map. The last case is the counterpart: a name that stays
    // inside keeps its map line though no such file exists, so it is the place that decides and
    // not whether the file is there.
    return {
        {"ImageClimbingOutOfTheFolder", write_model(textured_quad("../../../../etc/passwd")), usual_run,
         msg::export_succeeded, 0, converted, no_map_lines},
        {"ImageByAbsolutePath", write_model(textured_quad("/etc/shadow")), usual_run, msg::export_succeeded,
         0, converted, no_map_lines},
        {"ImageByFileUrl", write_model(textured_quad("file:///etc/passwd")), usual_run, msg::export_succeeded,
         0, converted, no_map_lines},
        {"ImageByPercentEncodedTraversal", write_model(textured_quad("..%2F..%2Fetc%2Fpasswd")), usual_run,
         msg::export_succeeded, 0, converted, no_map_lines},
        {"ImageWithBackslashes", write_model(textured_quad(R"(..\\..\\etc\\passwd)")), usual_run,
         msg::export_succeeded, 0, converted, no_map_lines},
        {"ImageNameWithANewline", write_model(textured_quad(R"(t.png\nmtllib /tmp/evil.mtl)")), usual_run,
         msg::export_succeeded, 0, converted, no_map_lines},
        {"ImageNameWithAnEncodedNewline", write_model(textured_quad("t.png%0Amap_Kd%20/etc/passwd")),
         usual_run, msg::export_succeeded, 0, converted, no_map_lines},
        {"ImageLinkLeavingTheFolder",
         [=](const fs::path& f) {
             write_model(textured_quad("link.png"))(f);
             // The name link.png itself is harmless and lies inside the folder; only following the
             // link shows that it leads out. The link belongs to the input and must still be there
             // after the run.
             fs::create_symlink("/etc/passwd", f / "link.png");
         },
         usual_run,
         msg::export_succeeded,
         0,
         {"m.gltf", "victim", "o.obj", "o.mtl", "link.png"},
         no_map_lines},
        {"MissingImageInsideTheFolderStays", write_model(textured_quad("sub/missing%20one.png")), usual_run,
         msg::export_succeeded, 0, converted,
         [](const fs::path& f) {
             // The name appears decoded, with a space where the model has %20.
             EXPECT_EQ(lines_starting(read_bytes(f / "o.mtl"), "map_Kd"),
                       std::vector<std::string>{"map_Kd sub/missing one.png"});
         }},
    };
}

// Textures decoded for the images made beside the OBJ: a texture that does not decode gives no image
// and the material keeps its factors; one that decodes gives its images whole.
std::vector<hostile_case> textures_decoded() {
    // The expected files tell whether the texture was decoded: o_metallic_0.png and
    // o_roughness_0.png appear together when it was, and neither appears when it was not. The run
    // ends with status 0 in both cases. The textures are files beside the model, so no copy such
    // as o_0.png is made of them.
    return {
        {"JpegDeclaringMoreHuffmanCodesThanATableHolds",  // past the decoder's arrays in stb_image
         [=](const fs::path& f) {
             write_model(metallic_roughness_quad("t.jpg"))(f);
             write_bytes(f / "t.jpg", with_oversized_huffman_table(jpeg_of_rgb(64, 64, gradient_rgb(), false)));
         },
         usual_run,
         msg::export_succeeded,
         0,
         {"m.gltf", "victim", "o.obj", "o.mtl", "t.jpg"},
         nullptr},
        {"PngWhoseFirstImageDataChunkIsEmpty",  // valid; stb_image copied from a null pointer
         [=](const fs::path& f) {
             write_model(metallic_roughness_quad("t.png"))(f);
             // glTF keeps roughness in the green channel and metalness in the blue one, so this
             // pixel has a roughness of 0x80 and a metalness of 0xFF.
             write_bytes(f / "t.png", with_empty_first_idat(uniform_rgba_png(16, 16, "\x10\x80\xFF\xFF")));
         },
         usual_run,
         msg::export_succeeded,
         0,
         {"m.gltf", "victim", "o.obj", "o.mtl", "t.png", "o_metallic_0.png", "o_roughness_0.png"},
         nullptr},
        {"TruncatedPng",
         [=](const fs::path& f) {
             write_model(metallic_roughness_quad("t.png"))(f);
             const std::string png = uniform_rgba_png(64, 64, "\x10\x80\xFF\xFF");
             // The closing chunk of a PNG takes 12 bytes, so cutting 20 removes that chunk and
             // also 8 bytes of the one before it. The header stays whole, and the damage shows
             // once the data are read to their end.
             write_bytes(f / "t.png", png.substr(0, png.size() - 20));
         },
         usual_run,
         msg::export_succeeded,
         0,
         {"m.gltf", "victim", "o.obj", "o.mtl", "t.png"},
         nullptr},
        {"ProgressiveJpegOfMoreScansThanTheLimit",  // each scan a pass over the image: 10,000 took 30 s
         [=](const fs::path& f) {
             write_model(metallic_roughness_quad("t.jpg"))(f);
             // The repeat counts of 600 here and 400 in the next case lie on either side of the
             // limit on scans. Whoever moves that limit has to move these two numbers with it, or
             // one of the cases no longer tests its side.
             write_bytes(f / "t.jpg", with_scan_repeated(jpeg_of_rgb(64, 64, gradient_rgb(), true), 600));
         },
         usual_run,
         msg::export_succeeded,
         0,
         {"m.gltf", "victim", "o.obj", "o.mtl", "t.jpg"},
         nullptr},
        {"ProgressiveJpegOfRepeatedScansWithinTheLimit",
         [=](const fs::path& f) {
             write_model(metallic_roughness_quad("t.jpg"))(f);
             write_bytes(f / "t.jpg", with_scan_repeated(jpeg_of_rgb(64, 64, gradient_rgb(), true), 400));
         },
         usual_run,
         msg::export_succeeded,
         0,
         {"m.gltf", "victim", "o.obj", "o.mtl", "t.jpg", "o_metallic_0.png", "o_roughness_0.png"},
         nullptr},
        {"OneTextureUnderManyMaterialsOfNearlyEqualFactors",  // decoded once; each distinct image made once
         [=](const fs::path& f) {
             // The metallic factors run from 0.500 to 0.539 in steps of 0.001 while the roughness
             // factor is the same for all, so many materials end up with equal images.
             write_model(metallic_roughness_quad("t.png", 40, 0.5, 0.001))(f);
             write_bytes(f / "t.png", uniform_rgba_png(64, 64, "\x10\x80\xFF\xFF"));
         },
         usual_run,
         msg::export_succeeded,
         0,
         {"m.gltf", "victim", "o.obj", "o.mtl", "t.png", "o_roughness_0.png", "o_metallic_0.png",
          "o_metallic_6.png", "o_metallic_12.png", "o_metallic_18.png", "o_metallic_25.png",
          "o_metallic_31.png", "o_metallic_37.png"},
         [](const fs::path& f) {
             // A blue of 255 times factors 0.5 to 0.539 stores greys 188 to 194, the first at factor 0.500,
             // the next at 0.506, 0.512, 0.518, 0.525, 0.531 and 0.537: each material names its grey's image.
             const std::vector<std::string> metallic = lines_starting(read_bytes(f / "o.mtl"), "map_Pm");
             // The greys match the sRGB curve rather than plain products: 0.5 is encoded as about
             // 0.735, and 0.735 * 255 is about 187.5, stored as 188. The count is asserted because
             // the lines below index into the list.
             ASSERT_EQ(metallic.size(), 40u);
             // An image bears the number of the first material that needs it. Material 5 (0.505)
             // is the last to share the image of material 0, and material 6 (0.506) the first of
             // the next group.
             EXPECT_EQ(metallic[5], "map_Pm o_metallic_0.png");
             EXPECT_EQ(metallic[6], "map_Pm o_metallic_6.png");
             // Material 24 (0.524) still rounds to the grey of material 18; the step to the next
             // grey comes with material 25.
             EXPECT_EQ(metallic[24], "map_Pm o_metallic_18.png");
             EXPECT_EQ(metallic[39], "map_Pm o_metallic_37.png");
             EXPECT_NE(read_bytes(f / "o_metallic_0.png"), read_bytes(f / "o_metallic_6.png"));
             // Texture and roughness factor are the same throughout, so all 40 materials have to
             // name the one image made for material 0.
             EXPECT_EQ(lines_starting(read_bytes(f / "o.mtl"), "map_Pr"),
                       std::vector<std::string>(40, "map_Pr o_roughness_0.png"));
         }},
    };
}

// Files that are not this output's
std::vector<hostile_case> files_beside_the_output() {
    const std::string quad = plain_quad();
    return {
        {"EmbeddedImageBesideAUsersFileOfItsName",
         [=](const fs::path& f) {
             write_model(textured_quad(data_uri(png_bytes)))(f);
             // There is no earlier o.mtl that mentions o_0.png, so the file counts as the user's:
             // it keeps its bytes and the embedded image moves on to the name o_0-1.png.
             write_bytes(f / "o_0.png", victim_bytes);
         },
         usual_run,
         msg::export_succeeded,
         0,
         {"m.gltf", "victim", "o.obj", "o.mtl", "o_0.png", "o_0-1.png"},
         [=](const fs::path& f) {
             EXPECT_EQ(read_bytes(f / "o_0.png"), victim_bytes);
             EXPECT_EQ(read_bytes(f / "o_0-1.png"), png_bytes);
             EXPECT_EQ(lines_starting(read_bytes(f / "o.mtl"), "map_Kd"),
                       std::vector<std::string>{"map_Kd o_0-1.png"});
         }},
        {"EmbeddedImageNamedLikeTheModelsBufferThatTheOldMtlNames",
         [=](const fs::path& f) {
             write_bytes(f / "m.gltf", textured_quad(data_uri("plain bytes"), "quad", "node", "o_0.bin"));
             write_bytes(f / "o_0.bin", quad_buffer());
             write_bytes(f / "victim", victim_bytes);
             // An old MTL that names o_0.bin would by itself mark that file as the image of an
             // earlier conversion, free to be replaced. Here the model reads the same file as its
             // buffer, and that has to weigh more.
             write_bytes(f / "o.mtl", "newmtl x\nmap_Kd o_0.bin\n");
         },
         usual_run,
         msg::export_succeeded,
         0,
         {"m.gltf", "victim", "o.obj", "o.mtl", "o_0.bin", "o_0-1.bin"},
         [=](const fs::path& f) {
             EXPECT_EQ(read_bytes(f / "o_0.bin"), quad_buffer());
             EXPECT_EQ(read_bytes(f / "o_0-1.bin"), "plain bytes");
         }},
        {"EmbeddedImageReplacesThePreviousConversionsImage",
         [=](const fs::path& f) {
             write_model(textured_quad(data_uri(png_bytes)))(f);
             // This old MTL is what makes the difference to the first case: it names o_0.png, so
             // the image there is taken for the previous conversion's own and replaced under the
             // same name, with no o_0-1.png beside it.
             write_bytes(f / "o.mtl", "newmtl x\nmap_Kd o_0.png\n");
             write_bytes(f / "o_0.png", "previous image");
         },
         usual_run,
         msg::export_succeeded,
         0,
         {"m.gltf", "victim", "o.obj", "o.mtl", "o_0.png"},
         [=](const fs::path& f) { EXPECT_EQ(read_bytes(f / "o_0.png"), png_bytes); }},
        {"ReplacedOutputKeepsItsMode",
         [=](const fs::path& f) {
             write_model(quad)(f);
             write_bytes(f / "o.obj", "old");
             // Mode 0600 is narrower than what a new file gets under a common umask such as 022,
             // so a replacement that simply took the default mode would be noticed.
             fs::permissions(f / "o.obj", fs::perms::owner_read | fs::perms::owner_write);
         },
         usual_run, msg::export_succeeded, 0, converted,
         [](const fs::path& f) {
             EXPECT_EQ(mode_of(f / "o.obj") & 07777, 0600u);
             EXPECT_NE(read_bytes(f / "o.obj"), "old");
         }},
        {"OutputNameThatIsALinkReplacesTheFileItPointsTo",
         [=](const fs::path& f) {
             write_model(quad)(f);
             fs::create_directory(f / "real");
             write_bytes(f / "real" / "t.obj", "old");
             // The target is relative, so it is resolved from the link's own folder. The new text
             // has to arrive in real/t.obj, and o.obj has to remain a link.
             fs::create_symlink("real/t.obj", f / "o.obj");
         },
         usual_run,
         msg::export_succeeded,
         0,
         {"m.gltf", "victim", "o.obj", "o.mtl", "real"},
         [](const fs::path& f) {
             EXPECT_TRUE(S_ISLNK(mode_of(f / "o.obj")));
             // The folder behind the link holds nothing but its one file, so neither the MTL nor a
             // temporary file was left there: o.mtl goes beside the link, under the link's stem,
             // and the mtllib line names it so.
             EXPECT_EQ(files_in(f / "real"), std::set<std::string>{"t.obj"});
             EXPECT_EQ(lines_starting(read_bytes(f / "real" / "t.obj"), "mtllib"),
                       std::vector<std::string>{"mtllib o.mtl"});
         }},
    };
}

// Files that are not the output's to replace
std::vector<hostile_case> files_not_the_outputs_to_replace() {
    const std::string quad = plain_quad();
    return {
        {"OutputLinkToADevice",
         [=](const fs::path& f) {
             write_model(quad)(f);
             make_device_or_socket(f / "null");
             // Replacing what this link points to would put a regular file where the device is,
             // and writing through it would lose the output. The run has to refuse and leave both
             // the link and the node.
             fs::create_symlink("null", f / "o.obj");
         },
         usual_run,
         msg::export_failed,
         3,
         {"m.gltf", "victim", "o.obj", "null"},
         [](const fs::path& f) {
             // Either kind is accepted, as make_device_or_socket falls back to a socket when it
             // may not make a device.
             EXPECT_TRUE(S_ISCHR(mode_of(f / "null")) || S_ISSOCK(mode_of(f / "null")));
             EXPECT_TRUE(S_ISLNK(mode_of(f / "o.obj")));
         }},
        {"MaterialLibraryNameIsAFifo",
         [=](const fs::path& f) {
             write_model(quad)(f);
             // Nobody reads from this FIFO, so a plain open for writing would block and the case
             // would not end. That it ends with the export's failure shows that the name was
             // examined first.
             ASSERT_EQ(mkfifo((f / "o.mtl").c_str(), 0600), 0);
         },
         usual_run,
         msg::export_failed,
         3,
         {"m.gltf", "victim", "o.mtl"},
         [](const fs::path& f) { EXPECT_TRUE(S_ISFIFO(mode_of(f / "o.mtl"))); }},
        {"MaterialLibraryNameIsTheModelsBuffer",
         [=](const fs::path& f) {
             // The model's buffer bears the very name that the run would give its material
             // library, so going on would destroy part of the input.
             write_bytes(f / "m.gltf", quad_gltf("o.mtl"));
             write_bytes(f / "o.mtl", quad_buffer());
             write_bytes(f / "victim", victim_bytes);
         },
         usual_run,
         msg::export_failed,
         3,
         {"m.gltf", "victim", "o.mtl"},
         [](const fs::path& f) { EXPECT_EQ(read_bytes(f / "o.mtl"), quad_buffer()); }},
        {"ObjNameIsAHardLinkToTheModel",
         [=](const fs::path& f) {
             write_model(quad)(f);
             // Both names are one and the same file, which comparing paths cannot show. The check
             // afterwards reads the model under its own name, where any writing through the other
             // one would appear.
             fs::create_hard_link(f / "m.gltf", f / "o.obj");
         },
         usual_run,
         msg::export_failed,
         3,
         {"m.gltf", "victim", "o.obj"},
         [=](const fs::path& f) { EXPECT_EQ(read_bytes(f / "m.gltf"), quad); }},
    };
}

// How a hostile setup is named when a check fails.
void PrintTo(const hostile_case& c, std::ostream* os) {
    *os << c.name;
}

// How many processes have `folder` as their working folder.
int processes_working_in(const fs::path& folder) {
    int count = 0;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        std::error_code error;
        // Most entries of /proc are no processes, and a process may end during the scan or belong
        // to someone else. read_symlink then sets the error and returns an empty path, which
        // equals no folder. The kernel reports the resolved path, so `folder` has to be given
        // without links in it.
        if (fs::read_symlink(entry.path() / "cwd", error) == folder) ++count;
    }
    return count;
}

// Starts the converter in `cwd` with `prepare` run in the new process just before it starts; returns its
// process id. Standard output and error go to /dev/null unless `prepare` says otherwise.
pid_t start_converter(
    const fs::path& cwd, const std::vector<std::string>& args, const std::function<void()>& prepare = [] {}) {
    // `argv` holds pointers into these strings, so both must live until the exec. They are built
    // before the fork, which leaves the new process nothing to allocate for them.
    std::vector<std::string> owned{GLTF2OBJ_BINARY};
    owned.insert(owned.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& arg : owned) argv.push_back(arg.data());
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        // The order counts: the streams go to /dev/null first, then the folder is entered, and
        // `prepare` comes last. It can thus redirect or close the streams again, use names
        // relative to `cwd`, and set a memory limit that does not affect the steps before it.
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        if (chdir(cwd.c_str()) != 0) _exit(127);
        prepare();
        execv(argv[0], argv.data());
        // Reached only when execv fails. _exit leaves at once, without the exit handlers and
        // buffered output that this process has inherited from the test program. The value 127
        // differs from the statuses 0 to 3 which the tests expect of the converter.
        _exit(127);
    }
    return pid;
}

int wait_for(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    // This is the raw status of waitpid: callers have to take it apart with WIFEXITED and
    // WEXITSTATUS before they compare an exit code.
    return status;
}

bool is_alive(pid_t pid) {
    // Signal 0 delivers nothing and only asks whether the process exists. A process that has ended
    // still exists until its parent has collected it, so a caller that waits for an end should
    // poll.
    return kill(pid, 0) == 0;
}

// The first child of `pid`, or 0 once it has none.
pid_t child_of(pid_t pid) {
    // The kernel lists here the children started by the process's main thread, separated by
    // spaces. If the file cannot be read, because the process is gone for example, the result
    // stays 0.
    std::ifstream children("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
    pid_t child = 0;
    children >> child;
    return child;
}

// The soft limit of `resource_name` ("Max address space") of process `pid`, as /proc shows it.
std::string soft_limit_of(pid_t pid, const std::string& resource_name) {
    std::ifstream limits("/proc/" + std::to_string(pid) + "/limits");
    for (std::string l; std::getline(limits, l);)
        if (l.rfind(resource_name, 0) == 0) {
            // The table has fixed columns: the name is padded to 25 characters and a space
            // follows, so the values begin at 26 however many words the name has. The first of
            // them is the soft limit, in bytes or as the word "unlimited".
            std::istringstream values(l.substr(26));
            std::string soft;
            values >> soft;
            return soft;
        }
    return {};
}

// Whether `pid` has a file open in `folder` (an unnamed temporary file shows as FOLDER/#INODE (deleted)).
bool writes_into(pid_t pid, const fs::path& folder) {
    std::error_code error;
    // With the error code given, a process that has already ended yields an empty listing instead
    // of an exception.
    for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
        // A descriptor can be closed between being listed and being read; such an entry is
        // skipped. Pipes and sockets show targets that are no paths in `folder` and do not match
        // either.
        const fs::path target = fs::read_symlink(entry.path(), error);
        if (!error && target.parent_path() == folder) return true;
    }
    return false;
}

// Calls the condition every 2 ms until it holds, and once more after the deadline, so that a
// change during the last pause still counts. The condition may be evaluated many times and may set
// variables of its caller, as the search for the library's process does.
template <typename Condition>
bool within_seconds(int seconds, Condition condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return condition();
}

// Sets or clears the immutable flag of `file` (root only, on file systems that have it).
bool set_immutable(const fs::path& file, bool immutable) {
    const int fd = open(file.c_str(), O_RDONLY);
    int flags = 0;
    // The present flags are read first and only the one bit is altered, so the file's other flags
    // survive. Each step runs only if the one before succeeded; false means that the flag was not
    // changed, which callers use to skip the test.
    bool done = fd >= 0 && ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = immutable ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
    done = done && ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    if (fd >= 0) close(fd);
    return done;
}

std::set<std::string> temporary_files_in(const fs::path& folder) {
    std::set<std::string> found;
    // The prefix is that of the converter's temporary files and has to be kept in step with it:
    // under any other prefix a leftover would go unnoticed by the tests that use this function.
    for (const std::string& name : files_in(folder))
        if (name.rfind(".gltf2obj-", 0) == 0) found.insert(name);
    return found;
}

}  // namespace

// Each hostile setup ends with its line and status and leaves exactly its files; whatever converts has only
// finite numbers and unit normals.
class HostileSetup : public testing::TestWithParam<hostile_case> {};

TEST_P(HostileSetup, EndsWithItsLineAndLeavesOnlyItsFiles) {
    const hostile_case& c = GetParam();
    scratch_folder work;
    // Each case has a scratch folder to itself, filled before the run and compared as a whole
    // after it, so the cases do not depend on their order.
    c.lay_out(work.path());
    expect_outcome(run_gltf2obj(c.args, work.path()), c.line, c.status);
    EXPECT_EQ(files_in(work.path()), c.files);
    // The number checks read o.obj and o.mtl, the names that usual_run gives, and apply to
    // successful runs alone, since a refused model leaves no new output to look at.
    if (c.status == 0) expect_finite_unit_normals(read_bytes(work.path() / "o.obj"));
    if (c.status == 0) expect_finite_material_numbers(read_bytes(work.path() / "o.mtl"));
    if (c.check) c.check(work.path());
}

std::string hostile_case_name(const testing::TestParamInfo<hostile_case>& info) {
    return info.param.name;
}

// The list is built when the tests are registered, the files are laid out when a test runs. The
// first argument begins the full name, as in
// Names/HostileSetup.EndsWithItsLineAndLeavesOnlyItsFiles/NulInTheOutputName.
INSTANTIATE_TEST_SUITE_P(Names, HostileSetup, testing::ValuesIn(hostile_names()), hostile_case_name);
INSTANTIATE_TEST_SUITE_P(WhatIsRead, HostileSetup, testing::ValuesIn(what_is_read()), hostile_case_name);
INSTANTIATE_TEST_SUITE_P(FactorsBeyondTheirRanges, HostileSetup,
                         testing::ValuesIn(factors_beyond_their_ranges()), hostile_case_name);
INSTANTIATE_TEST_SUITE_P(CostlySizes, HostileSetup, testing::ValuesIn(costly_sizes()), hostile_case_name);
INSTANTIATE_TEST_SUITE_P(IndicesThatAreNoIndices, HostileSetup,
                         testing::ValuesIn(indices_that_are_no_indices()), hostile_case_name);
INSTANTIATE_TEST_SUITE_P(LinesOfTheModelsOwn, HostileSetup, testing::ValuesIn(lines_of_the_models_own()),
                         hostile_case_name);
INSTANTIATE_TEST_SUITE_P(ImagesOutsideTheModel, HostileSetup, testing::ValuesIn(images_outside_the_model()),
                         hostile_case_name);
INSTANTIATE_TEST_SUITE_P(TexturesDecoded, HostileSetup, testing::ValuesIn(textures_decoded()),
                         hostile_case_name);
INSTANTIATE_TEST_SUITE_P(FilesBesideTheOutput, HostileSetup, testing::ValuesIn(files_beside_the_output()),
                         hostile_case_name);
INSTANTIATE_TEST_SUITE_P(FilesNotTheOutputsToReplace, HostileSetup,
                         testing::ValuesIn(files_not_the_outputs_to_replace()), hostile_case_name);
// Names outside the model's folder are not read: buffers named out of the folder, by an absolute name,
// through a link, a FIFO or a device (images are among the hostile setups above).

TEST(PercentDecoding, DecodesEscapesAndKeepsEverythingElse) {
    EXPECT_EQ(percent_decoded("Unicode%20Binary.bin"), "Unicode Binary.bin");
    EXPECT_EQ(percent_decoded("%E6%A8%A1.bin"), "\xE6\xA8\xA1.bin");
    EXPECT_EQ(percent_decoded("%2e%2E/x"), "../x");  // decoded, then confined like any other name
    // The next three are not valid escapes: a dot is no hexadecimal digit, "%2" ends too early and
    // "zz" are no digits. Each stays as it is, percent sign included, and does not make the name
    // an error.
    EXPECT_EQ(percent_decoded("100%.bin"), "100%.bin");
    EXPECT_EQ(percent_decoded("a%2"), "a%2");
    EXPECT_EQ(percent_decoded("a%zz"), "a%zz");
}
namespace {

struct buffer_reference {
    const char* name;
    std::string uri;
    std::string file;  // where the buffer is, inside the model's folder
};

std::string buffer_reference_name(const testing::TestParamInfo<buffer_reference>& info) {
    return info.param.name;
}

void PrintTo(const buffer_reference& r, std::ostream* os) {
    *os << r.uri;
}

}  // namespace

class BufferOutsideTheFolder : public testing::TestWithParam<buffer_reference> {};

// Each buffer would be a valid quad if it were read.
TEST_P(BufferOutsideTheFolder, IsNotRead) {
    const buffer_reference& r = GetParam();
    scratch_folder work;
    const fs::path model_folder = work.path() / "model";
    fs::create_directories(model_folder / "sub");
    write_bytes(work.path() / "outside.bin", quad_buffer());
    fs::create_symlink(work.path() / "outside.bin", model_folder / "link.bin");
    // Nothing writes to this FIFO, so a reader that opened it in the plain way would wait without
    // end; likewise /dev/zero in the list below has no end to read to. Both have to be refused for
    // what they are, before any reading.
    ASSERT_EQ(mkfifo((model_folder / "fifo.bin").c_str(), 0600), 0);
    // The absolute path of the outside file contains the scratch folder's name, which is not known
    // until the test runs. The parameter therefore holds the word OUTSIDE, exchanged here.
    const std::string uri = r.uri == "OUTSIDE" ? (work.path() / "outside.bin").string() : r.uri;
    write_bytes(model_folder / "m.gltf", quad_gltf(uri));
    // The run starts one level above the model, and the output goes there too. The names in the
    // model still count from the model's folder, and the check below sees anything written beside
    // it.
    expect_outcome(convert("model/m.gltf", "m.obj", work.path()), msg::import_failed, 2);
    EXPECT_EQ(files_in(work.path()), (std::set<std::string>{"model", "outside.bin"}));
}

INSTANTIATE_TEST_SUITE_P(
    ModelFolder, BufferOutsideTheFolder,
    testing::Values(buffer_reference{"ParentFolder", "../outside.bin", ""},
                    // replaced by the absolute path of outside.bin
                    buffer_reference{"AbsolutePath", "OUTSIDE", ""},
                    buffer_reference{"LinkLeavingTheFolder", "link.bin", ""},
                    buffer_reference{"PercentEncodedTraversal", "%2E%2E/outside.bin", ""},
                    buffer_reference{"Folder", "sub", ""}, buffer_reference{"Fifo", "fifo.bin", ""},
                    buffer_reference{"Device", "/dev/zero", ""}),
    buffer_reference_name);

class BufferInsideTheFolder : public testing::TestWithParam<buffer_reference> {};

TEST_P(BufferInsideTheFolder, IsRead) {
    const buffer_reference& r = GetParam();
    scratch_folder work;
    const fs::path model_folder = work.path() / "model";
    fs::create_directories(model_folder / "sub");
    write_bytes(model_folder / r.file, quad_buffer());
    // The target is relative and lies in the same folder, so following the link stays inside. In
    // the cases that store the buffer under another name the link points to nothing, which does
    // not matter as the model does not refer to it.
    fs::create_symlink("quad.bin", model_folder / "link.bin");
    write_bytes(model_folder / "m.gltf", quad_gltf(r.uri));
    expect_outcome(convert("model/m.gltf", "m.obj", work.path()), msg::export_succeeded, 0);
}

INSTANTIATE_TEST_SUITE_P(
    ModelFolder, BufferInsideTheFolder,
    testing::Values(buffer_reference{"SameFolder", "quad.bin", "quad.bin"},
                    buffer_reference{"Subfolder", "sub/quad.bin", "sub/quad.bin"},
                    buffer_reference{"DotSegmentsThatStayInside", "sub/../quad.bin", "quad.bin"},
                    buffer_reference{"PercentEncodedName", "my%20quad.bin", "my quad.bin"},
                    buffer_reference{"PercentEncodedUtf8Name", "%E6%A8%A1.bin", "\xE6\xA8\xA1.bin"},
                    buffer_reference{"LinkInsideTheFolder", "link.bin", "quad.bin"}),
    buffer_reference_name);

TEST(ModelFolder, ModelReachedThroughALinkIsOpenedAsNamed) {
    scratch_folder work;
    fs::create_directory(work.path() / "real");
    write_bytes(work.path() / "real" / "m.gltf", quad_gltf("quad.bin"));
    write_bytes(work.path() / "real" / "quad.bin", quad_buffer());
    // The link stands in the path that the user gave, not in a name out of the model. Names are
    // confined to the folder that this path leads to, so quad.bin beside the real model counts as
    // inside.
    fs::create_directory_symlink("real", work.path() / "linked");
    expect_outcome(convert("linked/m.gltf", "m.obj", work.path()), msg::export_succeeded, 0);
}
// The races in this file ran against the two-step versions (check, then open; rename after rename; no lock)
// and caught them within a few hundred tries; each stays bounded in time.
TEST(SafetyRaces, SwappedLinkNeverLeadsTheBufferReadOutOfTheFolder) {
    scratch_folder work;
    const fs::path model = work.path() / "model";
    fs::create_directory(model);
    // The outside buffer is a quad moved to x = 7, which the OBJ would show.
    std::string moved = quad_buffer();
    // A position takes 12 bytes and begins with its x, so these are the x values of the four
    // corners. With all of them at 7 the vertex lines begin with "v 7", which the inside quad,
    // whose x is 0 or 1, cannot produce.
    for (const std::size_t at : {0u, 12u, 24u, 36u}) {
        const float x = 7.f;
        std::memcpy(&moved[at], &x, sizeof x);
    }
    write_bytes(work.path() / "outside.bin", moved);
    write_bytes(model / "m.gltf", quad_gltf("b.bin"));
    write_bytes(model / "b.bin", quad_buffer());
    std::atomic<bool> swapping{true};
    std::thread swapper([&] {
        // Alternates b.bin between a regular file inside and a link out, each swap one atomic rename: a
        // name checked as the regular file and then opened finds the link.
        const fs::path next = model / ".next";
        for (unsigned int i = 0; swapping; ++i) {
            std::error_code ignored;
            // A rename that failed in the last round leaves .next behind. It has to go before
            // anything new is made: creating a link over it would fail, and writing to it while it
            // is a link would alter outside.bin itself.
            fs::remove(next, ignored);
            if (i % 2 == 0)
                fs::create_symlink(work.path() / "outside.bin", next, ignored);
            else
                write_bytes(next, quad_buffer());
            // rename puts the new entry in place in one step, so b.bin exists at every moment and
            // a run finds either the file or the link. Errors are ignored; the next round starts
            // afresh.
            fs::rename(next, model / "b.bin", ignored);
        }
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    int leaks = 0, runs = 0;
    for (; runs < 300 && std::chrono::steady_clock::now() < deadline; ++runs) {
        const run_result r = convert("model/m.gltf", "o.obj", work.path());
        // A run that met the link and refused it is a correct outcome and is not counted. A leak
        // is a successful run whose vertices come from the outside buffer.
        if (r.status == 0 && read_bytes(work.path() / "o.obj").find("\nv 7") != std::string::npos) ++leaks;
    }
    // The swapper is stopped and joined before the result is checked and before the scratch folder
    // goes away. Destroying a thread that has not been joined would end the whole test program.
    swapping = false;
    swapper.join();
    EXPECT_EQ(leaks, 0) << "of " << runs << " runs";
}
// Outputs whole or not at all: a run that fails, is stopped or races another leaves the old set or its own
// new set, whole, and no temporary file.

TEST(StagedOutput, UnwritableMaterialFileKeepsTheOldObj) {
    scratch_folder work;
    write_bytes(work.path() / "m.obj", "old obj\n");
    fs::create_directory(work.path() / "m.mtl");  // the .mtl cannot be put in place
    expect_outcome(convert(source_path("examples/cube/cube.gltf").string(), "m.obj", work.path()),
                   msg::export_failed, 3);
    // Besides the old OBJ and the folder nothing remains, so no temporary file either. A run that
    // had put its OBJ in place before finding the library's name blocked would have to put the old
    // one back.
    EXPECT_EQ(files_in(work.path()), (std::set<std::string>{"m.obj", "m.mtl"}));
    EXPECT_EQ(read_bytes(work.path() / "m.obj"), "old obj\n");
}
TEST(StagedOutput, UnwritableFolderLeavesNothing) {
    if (geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
    scratch_folder work;
    fs::create_directory(work.path() / "locked");
    // Read and execute without write: the folder can be entered and listed, by the check below
    // too, but no entry can be made in it. Root is not bound by this, hence the skip above.
    fs::permissions(work.path() / "locked", fs::perms::owner_read | fs::perms::owner_exec);
    expect_outcome(convert(source_path("examples/cube/cube.gltf").string(), "locked/m.obj", work.path()),
                   msg::export_failed, 3);
    EXPECT_TRUE(files_in(work.path() / "locked").empty());
}
TEST(StagedOutput, NewFilesGetTheUsualPermissions) {
    scratch_folder work;
    // The converter inherits the mask. A file created the usual way gets 0666 without the bits of
    // 027, which is 0640; output that had merely been renamed from a private temporary file would
    // show 0600.
    const mode_t previous = umask(027);
    const run_result r = convert(source_path("examples/cube/cube.gltf").string(), "m.obj", work.path());
    // Put back before anything is checked, because the mask belongs to the whole test program and
    // later tests create files as well.
    umask(previous);
    expect_outcome(r, msg::export_succeeded, 0);
    for (const char* name : {"m.obj", "m.mtl"}) {
        struct stat info {};
        ASSERT_EQ(stat((work.path() / name).c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0640u) << name;
    }
}
TEST(StagedOutput, FullDiskIsAFailureAndKeepsTheOldOutput) {
    if (geteuid() != 0) GTEST_SKIP() << "mounting a small file system to fill needs root";
    scratch_folder work;
    const fs::path disk = work.path() / "disk";
    fs::create_directory(disk);
    // 64 KiB hold 16 blocks of 4096 bytes, so the loop below fills the disk in a moment.
    if (mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here";
    write_bytes(disk / "m.obj", "old obj\n");
    {
        // Fill what is left, so that the next byte written fails.
        std::ofstream filler(disk / "filler", std::ios::binary);
        // Each block is flushed so that it reaches the disk at once. When no space is left the
        // stream turns bad and the next write ends the loop.
        const std::string block(4096, 'x');
        while (filler.write(block.data(), static_cast<std::streamsize>(block.size()))) filler.flush();
    }
    const run_result r = convert(source_path("examples/cube/cube.gltf").string(), "disk/m.obj", work.path());
    // Everything needed from the disk is read before it is unmounted, and the checks come after
    // that, so a failed one cannot leave the file system mounted on the scratch folder.
    const std::set<std::string> left = files_in(disk);
    const std::string old = read_bytes(disk / "m.obj");
    umount(disk.c_str());
    expect_outcome(r, msg::export_failed, 3);
    EXPECT_EQ(left, (std::set<std::string>{"m.obj", "filler"}));
    EXPECT_EQ(old, "old obj\n");
}
TEST(Safety, UnreplaceableMaterialFileKeepsTheWholeOldSet) {
    if (geteuid() != 0) GTEST_SKIP() << "marking a file immutable needs root";
    scratch_folder work;
    write_bytes(work.path() / "m.gltf", textured_quad(data_uri(png_bytes)));
    write_bytes(work.path() / "o.obj", "old obj\n");
    write_bytes(work.path() / "o.mtl", "old mtl\n");
    // An immutable file can be neither written, removed nor renamed over, not even by root. The
    // new OBJ could be put in place but its library could not, and then the old OBJ has to be
    // there at the end.
    if (!set_immutable(work.path() / "o.mtl", true)) GTEST_SKIP() << "no immutable flag on this file system";
    const run_result r = convert("m.gltf", "o.obj", work.path());
    // The flag is cleared before any check, since the scratch folder could not be removed while it
    // is set.
    set_immutable(work.path() / "o.mtl", false);
    expect_outcome(r, msg::export_failed, 3);
    EXPECT_EQ(files_in(work.path()), (std::set<std::string>{"m.gltf", "o.obj", "o.mtl"}));
    EXPECT_EQ(read_bytes(work.path() / "o.obj"), "old obj\n");
    EXPECT_EQ(read_bytes(work.path() / "o.mtl"), "old mtl\n");
}
TEST(Safety, AnotherUsersMaterialFileInAStickyFolderKeepsTheWholeOldSet) {
    if (geteuid() != 0) GTEST_SKIP() << "making another user's file and running as a third needs root";
    scratch_folder work;
    // The converter will run as an ordinary user, who needs the right to pass through the folder
    // above the scratch folder to get at the model.
    fs::permissions(work.path().parent_path(), fs::perms::others_exec, fs::perm_options::add);
    const fs::path shared = work.path() / "shared";
    fs::create_directory(shared);
    // In a folder with the sticky bit an entry can be renamed or removed by the owner of the
    // entry, the owner of the folder or root. Everyone may create files here, so it is the
    // replacement of another's file that fails, not the creation of a new one.
    fs::permissions(shared, fs::perms::all | fs::perms::sticky_bit);
    fs::permissions(work.path(), fs::perms::all);
    write_bytes(work.path() / "m.gltf", quad_gltf(data_uri(quad_buffer())));
    write_bytes(shared / "o.obj", "old obj\n");
    write_bytes(shared / "o.mtl", "old mtl\n");
    // Both files may be written by anyone, so a test of write permission alone would find no
    // obstacle; who owns them decides.
    fs::permissions(shared / "o.obj", fs::perms::all);
    fs::permissions(shared / "o.mtl", fs::perms::all);
    // The OBJ is the runner's own, so that only the second file of the set cannot be replaced.
    ASSERT_EQ(chown((shared / "o.obj").c_str(), 65533, 65533), 0);
    ASSERT_EQ(chown((shared / "o.mtl").c_str(), 65534, 65534), 0);
    const pid_t converter =
        start_converter(work.path(), {"--ImportFile", "m.gltf", "--ExportFile", "shared/o.obj"}, [] {
            // The group is changed first: once the user id is no longer root's, the right to
            // change the group is gone. The codes 126 and 125 keep a failed preparation apart from
            // the converter's own statuses.
            if (setgid(65533) != 0 || setuid(65533) != 0) _exit(126);
            if (access(GLTF2OBJ_BINARY, X_OK) != 0) _exit(125);
        });
    const int status = wait_for(converter);
    ASSERT_TRUE(WIFEXITED(status));
    // The program may lie in a folder that other users cannot enter. That says nothing about the
    // converter, so the test is skipped and not failed.
    if (WEXITSTATUS(status) == 125) GTEST_SKIP() << "another user cannot run the program where it was built";
    EXPECT_EQ(WEXITSTATUS(status), 3);
    EXPECT_EQ(files_in(shared), (std::set<std::string>{"o.obj", "o.mtl"}));
    EXPECT_EQ(read_bytes(shared / "o.obj"), "old obj\n");
    EXPECT_EQ(read_bytes(shared / "o.mtl"), "old mtl\n");
}
TEST(Isolation, StopRequestLeavesNoFileBehind) {
    // A conversion that takes seconds, stopped early: the run ends by the signal, with nothing new in the
    // output folder and the old output untouched.
    scratch_folder work;
    write_grid_model(work.path().string(), "grid", 700);
    write_bytes(work.path() / "grid.obj", "old obj\n");
    // Taken after the old OBJ has been written, so that equality at the end means that nothing was
    // added and nothing lost.
    const std::set<std::string> before = files_in(work.path());
    const pid_t converter = fork();
    ASSERT_GE(converter, 0);
    if (converter == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        if (chdir(work.path().c_str()) == 0)
            execl(GLTF2OBJ_BINARY, GLTF2OBJ_BINARY, "--ImportFile", "grid.gltf", "--ExportFile", "grid.obj",
                  nullptr);
        _exit(127);
    }
    // The pause has to end after the converter has started its work and before it is done. The
    // assertion on WIFSIGNALED below reports a machine on which the model has become too small for
    // that.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    kill(converter, SIGTERM);
    int status = 0;
    waitpid(converter, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the conversion ended before it was stopped";
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
    // The converter itself has been collected by waitpid, and its working folder was inherited by
    // whatever it started. Anything still working there is thus a process that it left behind.
    EXPECT_EQ(processes_working_in(work.path()), 0) << "the library's process outlived the run";
    EXPECT_EQ(files_in(work.path()), before);
    EXPECT_EQ(read_bytes(work.path() / "grid.obj"), "old obj\n");
}
TEST(SafetyRaces, ConcurrentRunsLeaveOneRunsWholeSet) {
    scratch_folder work;
    constexpr int writers = 8;
    // The eight models differ in the name of their material, run0 to run7, which appears both in
    // the OBJ and in the MTL and so tells which run each file is from. The image is missing, so
    // the set consists of these two files.
    for (int w = 0; w < writers; ++w)
        write_bytes(work.path() / ("m" + std::to_string(w) + ".gltf"),
                    replaced(textured_quad("missing.png"), R"("materials": [{)",
                             R"("materials": [{"name": "run)" + std::to_string(w) + R"(", )"));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(40);
    int mixed = 0, rounds = 0;
    for (; rounds < 40 && std::chrono::steady_clock::now() < deadline; ++rounds) {
        std::vector<pid_t> runs;
        for (int w = 0; w < writers; ++w)
            runs.push_back(start_converter(
                work.path(), {"--ImportFile", "m" + std::to_string(w) + ".gltf", "--ExportFile", "out.obj"}));
        // The files are read when all eight have ended, since during the round a mixed view could
        // be a matter of timing. How the single runs ended is not examined; what counts is the set
        // they leave.
        for (const pid_t run : runs) wait_for(run);
        const std::vector<std::string> used = lines_starting(read_bytes(work.path() / "out.obj"), "usemtl");
        const std::vector<std::string> defined =
            lines_starting(read_bytes(work.path() / "out.mtl"), "newmtl");
        const std::string used_material = used.size() == 1 ? used[0].substr(7) : "?";
        // An OBJ that uses run3 beside an MTL that defines run5 is a mixture of two runs. The "?"
        // stands for an OBJ without exactly one usemtl line and matches no definition, so that is
        // counted as mixed too.
        if (std::count(defined.begin(), defined.end(), "newmtl " + used_material) != 1) ++mixed;
        EXPECT_TRUE(temporary_files_in(work.path()).empty());
    }
    EXPECT_EQ(mixed, 0) << "of " << rounds << " rounds";
}
TEST(SafetyRaces, StopSignalDuringTheCommitLeavesTheOldOrTheNewSetWhole) {
    scratch_folder work;
    write_bytes(work.path() / "m.gltf", textured_quad("missing.png"));
    const run_result first = convert("m.gltf", "o.obj", work.path());
    ASSERT_EQ(first.status, 0);
    // Output of an undisturbed run, the measure for every try below. The comparison is byte for
    // byte, so the converter has to write the same text for the same model each time.
    const std::string new_obj = read_bytes(work.path() / "o.obj");
    const std::string new_mtl = read_bytes(work.path() / "o.mtl");
    // A whole run's time, measured, so that the signals fall all along it, the commit included.
    const auto started = std::chrono::steady_clock::now();
    convert("m.gltf", "o.obj", work.path());
    const auto run_time = std::chrono::steady_clock::now() - started;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(40);
    int broken = 0, tries = 0;
    for (; tries < 400 && std::chrono::steady_clock::now() < deadline; ++tries) {
        write_bytes(work.path() / "o.obj", "old obj\n");
        write_bytes(work.path() / "o.mtl", "old mtl\n");
        const pid_t converter =
            start_converter(work.path(), {"--ImportFile", "m.gltf", "--ExportFile", "o.obj"});
        // Steps through the run in hundredths: the pause goes from 0 to 99/90, or 1.1 times the
        // measured time, and starts over after 100 tries. Some signals thus arrive after the end.
        // That is harmless, as the process id stays taken until wait_for has collected it.
        std::this_thread::sleep_for(run_time * (tries % 100) / 90);
        kill(converter, SIGINT);
        wait_for(converter);
        const std::string obj = read_bytes(work.path() / "o.obj");
        const std::string mtl = read_bytes(work.path() / "o.mtl");
        const bool old_set = obj == "old obj\n" && mtl == "old mtl\n";
        const bool new_set = obj == new_obj && mtl == new_mtl;
        // A try is broken if the two files are not both old or both new, or if a temporary file is
        // left. How the process ended does not matter here.
        if (!(old_set || new_set) || !temporary_files_in(work.path()).empty()) ++broken;
    }
    EXPECT_EQ(broken, 0) << "of " << tries << " tries";
}
// No crash reaches the user: deep scenes, closed standard streams, a killed converter and small memory
// limits end with the run's line, or leave nothing behind.

TEST(Isolation, DeepSceneConverts) {
    // Thousands of levels overflow the default stack inside the importer; a legitimate scene must convert.
    scratch_folder work;
    write_bytes(work.path() / "deep.gltf", quad_gltf(data_uri(quad_buffer()), deep_chain_nodes(20000)));
    expect_outcome(convert("deep.gltf", "deep.obj", work.path()), msg::export_succeeded, 0);
    EXPECT_EQ(files_in(work.path()), (std::set<std::string>{"deep.gltf", "deep.obj", "deep.mtl"}));
}
TEST(Safety, ClosedStandardStreamsDoNotStopTheRun) {
    scratch_folder work;
    write_bytes(work.path() / "m.gltf", quad_gltf(data_uri(quad_buffer())));
    const pid_t converter =
        start_converter(work.path(), {"--ImportFile", "m.gltf", "--ExportFile", "o.obj"}, [] {
            // With all three closed, the next files the program opens are given the numbers 0, 1
            // and 2. Unless it guards against that, the line meant for standard output could end
            // up in a file it has just opened.
            close(0);
            close(1);
            close(2);
        });
    const int status = wait_for(converter);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(files_in(work.path()), (std::set<std::string>{"m.gltf", "o.obj", "o.mtl"}));
}
TEST(Safety, LibraryProcessKeepsTheCallersMemoryLimitAndDiesWithTheConverter) {
#if defined(__SANITIZE_ADDRESS__)
    constexpr bool limit_memory = false;  // AddressSanitizer needs more address space than any such limit
#else
    constexpr bool limit_memory = true;
#endif
    scratch_folder work;
    write_grid_model(work.path().string(), "grid", 700);
    const std::set<std::string> before = files_in(work.path());
    // 4 GiB in bytes. The shift is done in rlim_t because a 32-bit int could not hold the result.
    const rlim_t callers_limit = rlim_t{4} << 30;  // enough for the conversion
    const pid_t converter = start_converter(
        work.path(), {"--ImportFile", "grid.gltf", "--ExportFile", "grid.obj"}, [callers_limit] {
            // Only the soft limit is lowered; the hard one stays unlimited, so the library's
            // process could raise its own again. The comparison below verifies that it has not
            // gone beyond the caller's.
            const rlimit limit{callers_limit, RLIM_INFINITY};
            if (limit_memory) setrlimit(RLIMIT_AS, &limit);
        });
    pid_t library = 0;
    // Wait until the library's process writes its output, then kill the converter outright.
    ASSERT_TRUE(within_seconds(60, [&] {
        // Looked up anew on each call, because the child does not exist at first and the result is
        // 0 until then. The last value stays in `library` for the checks after the loop.
        library = child_of(converter);
        return library != 0 && writes_into(library, work.path());
    }));
    if (limit_memory) {
        const std::string soft = soft_limit_of(library, "Max address space");
        // The two comparisons come first because std::stoull throws on "unlimited" and on an empty
        // text, which is what a process that is already gone would give. The limit is read before
        // the kill for the same reason.
        EXPECT_TRUE(soft != "unlimited" && !soft.empty() && std::stoull(soft) <= callers_limit) << soft;
    }
    // SIGKILL cannot be caught, so the converter has no chance to stop its child or to remove
    // files. The library's process has to end by itself, and nothing may remain of the output it
    // was writing.
    kill(converter, SIGKILL);
    wait_for(converter);
    // The end of the second process follows the kill with some delay and is not announced to this
    // test, which is not its parent, so it is awaited by polling.
    EXPECT_TRUE(within_seconds(10, [&] { return !is_alive(library); }))
        << "the library's process outlived the converter";
    EXPECT_EQ(files_in(work.path()), before) << "a temporary file outlived the run";
}
// Under a small address-space limit the allocator's first reservation fails before main; the run must still
// end with its line: converted, or 文件读入失败 with nothing written.
class SmallMemoryLimit : public testing::TestWithParam<rlim_t> {};

TEST_P(SmallMemoryLimit, EndsWithTheRunsLineNeverACrash) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer needs more address space than any such limit";
#endif
    const rlim_t mebibytes = GetParam();
    scratch_folder work;
    write_bytes(work.path() / "m.gltf", quad_gltf(data_uri(quad_buffer())));
    // Lies outside the scratch folder, so the captured line does not appear among the files that
    // are compared below.
    const fs::path captured = work.path().parent_path() / "line";
    const pid_t converter =
        start_converter(work.path(), {"--ImportFile", "m.gltf", "--ExportFile", "o.obj"}, [&] {
            const int out = open(captured.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (out < 0 || dup2(out, 1) < 0) _exit(127);
            // The shift turns mebibytes into bytes: 22 becomes 23068672. Soft and hard limit are
            // the same, so the program cannot raise it again. It is set after the redirection,
            // immediately before the program starts.
            const rlimit limit{mebibytes << 20, mebibytes << 20};
            setrlimit(RLIMIT_AS, &limit);
        });
    const int status = wait_for(converter);
    ASSERT_TRUE(WIFEXITED(status)) << "signal " << WTERMSIG(status);
    // Whether a given limit is enough depends on the build and on the machine, so both endings are
    // accepted. Each has to be complete: the line, the status and the files have to belong
    // together.
    if (WEXITSTATUS(status) == 0) {
        EXPECT_EQ(read_bytes(captured), line(msg::export_succeeded));
        EXPECT_EQ(files_in(work.path()), (std::set<std::string>{"m.gltf", "o.obj", "o.mtl"}));
    } else {
        EXPECT_EQ(WEXITSTATUS(status), 2);
        EXPECT_EQ(read_bytes(captured), line(msg::import_failed));
        EXPECT_EQ(files_in(work.path()), std::set<std::string>{"m.gltf"});
    }
}

std::string mebibytes_name(const testing::TestParamInfo<rlim_t>& info) {
    return std::to_string(info.param) + "MiB";
}

INSTANTIATE_TEST_SUITE_P(Safety, SmallMemoryLimit,
                         testing::Values(rlim_t{22}, rlim_t{30}, rlim_t{40}, rlim_t{50}, rlim_t{60},
                                         rlim_t{100}),
                         mebibytes_name);

namespace {

// Two specular-glossiness materials over one 8192 x 8192 texture (256 MB decoded).
std::string two_materials_over_one_large_texture() {
    // The text stops inside the list of the diffuse factor, so that each use can supply its own
    // four numbers and close the brackets. One material gets factor 1 and the other 0.5, over the
    // same texture.
    const std::string material =
        R"({"extensions": {"KHR_materials_pbrSpecularGlossiness": {"diffuseTexture": {"index": 0},
        "specularGlossinessTexture": {"index": 0}, "diffuseFactor": [)";
    std::string gltf =
        replaced(textured_quad("t.png"), R"([{"pbrMetallicRoughness": {"baseColorTexture": {"index": 0}}}])",
                 "[" + material + "1, 1, 1, 1]}}}, " + material + "0.5, 0.5, 0.5, 1]}}}]");
    // The second primitive draws with material 1; without it that material would not be used by
    // anything in the model.
    gltf = replaced(gltf, R"([{"attributes": {"POSITION": 0}, "indices": 1, "material": 0}])",
                    R"([{"attributes": {"POSITION": 0}, "indices": 1, "material": 0},
                        {"attributes": {"POSITION": 0}, "indices": 1, "material": 1}])");
    return replaced(gltf, R"("asset")",
                    R"("extensionsUsed": ["KHR_materials_pbrSpecularGlossiness"], "asset")");
}

struct limit_case {
    // The limit on the address space, set for soft and hard alike, so that the program cannot lift
    // it.
    rlim_t mebibytes;
    const char* line;
    // Goes with `line` and `files`: 0 with the complete set of images, 3 with nothing but the
    // input.
    int status;
    std::set<std::string> files;
};

void PrintTo(const limit_case& c, std::ostream* os) {
    *os << c.mebibytes << " MiB";
}

std::string limit_case_name(const testing::TestParamInfo<limit_case>& info) {
    return std::to_string(info.param.mebibytes) + "MiB";
}

}  // namespace

// The images a model calls for are made whole or the conversion fails with the out-of-memory line, under an
// address-space limit that holds its images and under one that does not. None is ever left out in silence.
class LargeImagesUnderAMemoryLimit : public testing::TestWithParam<limit_case> {};

TEST_P(LargeImagesUnderAMemoryLimit, AreMadeWholeOrFailTheConversionWhole) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer needs more address space than any such limit";
#endif
    const limit_case& c = GetParam();
    scratch_folder work;
    write_bytes(work.path() / "m.gltf", two_materials_over_one_large_texture());
    // Each of the 8192 rows has one filter byte and 8192 pixels of a single byte, 8193 * 8192
    // bytes in all. Zeros compress to very little, so a small file stands for an image that takes
    // 8192 * 8192 * 4 = 268435456 bytes at four bytes per pixel.
    write_bytes(work.path() / "t.png",
                png_of_scanlines(8192, 8192, 0, 8, std::string(8193UL * 8192UL, '\0')));
    // Outside the scratch folder again, so that the exact comparison of its files is not
    // disturbed.
    const fs::path captured = work.path().parent_path() / "line";
    const pid_t converter =
        start_converter(work.path(), {"--ImportFile", "m.gltf", "--ExportFile", "o.obj"}, [&] {
            const int out = open(captured.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (out < 0 || dup2(out, 1) < 0) _exit(127);
            const rlimit limit{c.mebibytes << 20, c.mebibytes << 20};
            setrlimit(RLIMIT_AS, &limit);
        });
    const int status = wait_for(converter);
    // An end by a signal fails here at once: running out of memory has to be reported with a line
    // and a status.
    ASSERT_TRUE(WIFEXITED(status)) << "signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), c.status);
    EXPECT_EQ(read_bytes(captured), line(c.line));
    EXPECT_EQ(files_in(work.path()), c.files);
}

// The materials differ in their diffuse factor, which changes base colour and metalness, so those
// images exist twice. Roughness is the same for both and o_roughness_0.png serves them together.
// Under 300 MiB the decoded texture of 256 MiB leaves only 44 for everything else, and the
// conversion has to fail with no output at all.
INSTANTIATE_TEST_SUITE_P(Safety, LargeImagesUnderAMemoryLimit,
                         testing::Values(limit_case{700,
                                                    msg::export_succeeded,
                                                    0,
                                                    {"m.gltf", "t.png", "o.obj", "o.mtl", "o_metallic_0.png",
                                                     "o_roughness_0.png", "o_base_colour_0.png",
                                                     "o_metallic_1.png", "o_base_colour_1.png"}},
                                         limit_case{300, msg::export_out_of_memory, 3, {"m.gltf", "t.png"}}),
                         limit_case_name);
