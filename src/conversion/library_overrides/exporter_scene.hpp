#pragma once

struct aiScene;

// The scene about to be exported, offered to the exporter as its working copy: nothing reads it after the
// export, so the exporter may change it and delete it. The offer holds for one taking.
void offer_scene_to_the_exporter(const aiScene& scene);

// The offered scene if it is `scene`, which the offer then no longer holds; otherwise nullptr.
aiScene* take_offered_scene(const aiScene* scene);
