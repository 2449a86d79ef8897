// A few real-world models written by other people, converted end to end.
#include "messages.hpp"
#include "run_binary.hpp"

#include <gtest/gtest.h>

namespace {

fs::path valid_model(const std::string& name) {
    return fs::path(GLTF2OBJ_TESTDATA) / "valid" / name / (name + ".gltf");
}

}  // namespace

TEST(ThirdPartyModels, ConvertLikeTheBareLibraryCalls) {
    for (const char* name : {"Duck", "BoxVertexColors", "CesiumMilkTruck"}) {
        SCOPED_TRACE(name);
        const fs::path model = valid_model(name);
        scratch_folder ours, bare;
        const run_result r = run_gltf2obj({"--ImportFile", model.string(), "--ExportFile", "m.obj"}, ours.path());
        EXPECT_EQ(r.out, std::string(gltf2obj_messages::export_succeeded) + "\n");
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 0);
        ASSERT_EQ(run_program(BARE_CALLS_BINARY, {model.string(), "m.obj"}, bare.path()).status, 0);
        ASSERT_EQ(files_in(ours.path()), (std::set<std::string>{"m.obj", "m.mtl"}));
        ASSERT_EQ(files_in(bare.path()), files_in(ours.path()));
        for (const char* file : {"m.obj", "m.mtl"})
            EXPECT_TRUE(read_bytes(ours.path() / file) == read_bytes(bare.path() / file)) << file << " differs";
    }
}
