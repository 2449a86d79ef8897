// The exporter's scene copy: the scene the converter offers is handed over itself, any other scene is
// still copied by the library, and the converter exports the function so that the library's call binds
// to it (or, linked with the static Assimp, defines the function the linker sends that call to).
#include "library_overrides/exporter_scene.hpp"
#include "run_binary.hpp"

#include <assimp/SceneCombiner.h>
#include <assimp/scene.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

constexpr char copy_scene_symbol[] = "_ZN6Assimp13SceneCombiner9CopySceneEPP7aiScenePKS1_b";

std::unique_ptr<aiScene> one_triangle_scene() {
    auto scene = std::make_unique<aiScene>();
    scene->mRootNode = new aiNode("root");
    auto* mesh = new aiMesh;
    mesh->mNumVertices = 3;
    mesh->mVertices = new aiVector3D[3]{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    mesh->mNumFaces = 1;
    mesh->mFaces = new aiFace[1];
    mesh->mFaces[0].mNumIndices = 3;
    mesh->mFaces[0].mIndices = new unsigned int[3]{0, 1, 2};
    scene->mNumMeshes = 1;
    scene->mMeshes = new aiMesh* [1] { mesh };
    return scene;
}

// What the exporter does with its copy: it owns it, and deletes it when done.
std::unique_ptr<aiScene> exporters_copy_of(const aiScene& scene) {
    aiScene* copy = nullptr;
    Assimp::SceneCombiner::CopyScene(&copy, &scene);
    return std::unique_ptr<aiScene>(copy);
}

}  // namespace

TEST(ExporterSceneCopy, TheOfferedSceneIsHandedOverOnceAndOthersAreCopied) {
    std::unique_ptr<aiScene> offered = one_triangle_scene();
    const std::unique_ptr<aiScene> other = one_triangle_scene();
    offer_scene_to_the_exporter(*offered);

    const std::unique_ptr<aiScene> copy_of_other = exporters_copy_of(*other);
    ASSERT_NE(copy_of_other, nullptr);
    EXPECT_NE(copy_of_other.get(), other.get());
    ASSERT_EQ(copy_of_other->mNumMeshes, 1u);
    EXPECT_NE(copy_of_other->mMeshes[0], other->mMeshes[0]);
    EXPECT_EQ(copy_of_other->mMeshes[0]->mVertices[1], aiVector3D(1, 0, 0));

    const aiScene* const offered_address = offered.get();
    std::unique_ptr<aiScene> taken = exporters_copy_of(*offered.release());
    EXPECT_EQ(taken.get(), offered_address);

    // the offer is spent: the same scene asked for again is copied
    const std::unique_ptr<aiScene> second = exporters_copy_of(*taken);
    EXPECT_NE(second.get(), taken.get());
    EXPECT_EQ(second->mMeshes[0]->mFaces[0].mIndices[2], 2u);
}

TEST(ExporterSceneCopy, TheConverterExportsItsCopyScene) {
    scratch_folder work;
#ifdef GLTF2OBJ_STATIC_ASSIMP
    const run_result symbols = run_program("/usr/bin/nm", {"--defined-only", GLTF2OBJ_BINARY}, work.path());
    EXPECT_NE(symbols.out.find(std::string("__wrap_") + copy_scene_symbol), std::string::npos);
#else
    const run_result symbols =
        run_program("/usr/bin/nm", {"-D", "--defined-only", GLTF2OBJ_BINARY}, work.path());
    EXPECT_NE(symbols.out.find(copy_scene_symbol), std::string::npos);
#endif
}
