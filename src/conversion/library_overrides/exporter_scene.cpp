#include "library_overrides/exporter_scene.hpp"

namespace {

const aiScene* offered_scene = nullptr;

}  // namespace

void offer_scene_to_the_exporter(const aiScene& scene) {
    offered_scene = &scene;
}

aiScene* take_offered_scene(const aiScene* scene) {
    if (scene == nullptr || scene != offered_scene) return nullptr;
    offered_scene = nullptr;
    // The offered scene is the library process's own, orphaned from the importer and never const.
    return const_cast<aiScene*>(scene);
}
