#pragma once

#include "exporters/cveltra/fakehost/Host.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// Small operations on the host's documents, objects, tags and matrices that the commands, the
// objects and tags and the scene export share.

// The plug-in's render settings: a video-post effect of this type in the render data.
constexpr int32_t RENDER_SETTINGS_EFFECT_TYPE = 1020896;
// Render-settings values: the scene unit (1387 km, 1388 m, 1389 cm, 1390 mm, 1391 custom), the
// custom scale in metres per unit, the number of light layers, the first layer's name (layer i
// at 10007 + 50 i).
constexpr int32_t RS_SCENE_UNIT = 1386;
constexpr int32_t RS_CUSTOM_SCALE = 1340;
constexpr int32_t RS_LIGHT_LAYER_COUNT = 1440;
constexpr int32_t RS_LIGHT_LAYER_NAME = 10007;
// The host's world preference of the base unit (1 km, 2 m, 3 cm, 4 mm, others).
constexpr int32_t WORLD_BASE_UNIT = 10000;

// The first render-settings effect of the document's active render data, or null.
fakehost::VideoPost* findRenderSettingsEffect(fakehost::Document* document);
// Its data container; null without a document or effect, or when the effect is switched off.
fakehost::Container* getRenderSettingsContainer(fakehost::Document* document);
// The name of light layer i (from 0) of the render settings; empty when not set.
std::string getLayerName(const fakehost::Container& render_settings, int32_t layer);

// Metres per host unit: by the render settings' unit when given, else by the host's base unit.
// A custom unit without a scale above 0 counts as metres.
double getSceneScale(const fakehost::Container* render_settings);

// True when the candidate is the object or one reached from it through parents and, from an
// object without parent, the object whose cache holds it.
bool isSelfOrAncestor(const fakehost::BaseObject* object, const fakehost::BaseObject* candidate);
// The last tag of the object's list, or null.
fakehost::Tag* getLastTag(fakehost::BaseObject* object);
// Appends the first object and each of its following siblings, each followed at once by all of
// its descendants (depth first, parents before children, in list order).
void collectHierarchy(fakehost::BaseObject* first, std::vector<fakehost::BaseObject*>& objects);
// The first object of the document's hierarchy (in collectHierarchy's order) or the first
// material of its list with that name, or null.
fakehost::BaseObject* findObjectNamed(fakehost::Document& document, const std::string& name);
fakehost::Material* findMaterialNamed(fakehost::Document& document, const std::string& name);

// The CIE 1931 chromaticity (x, y) of the camera tag's white-point preset; E for others.
std::pair<double, double> getWhitePointChromaticity(int32_t preset);

// The polar decomposition M = R S of the matrix: R a rotation (determinant +1, zero offset), S
// the stretch, any mirroring and M's offset (S = R^T M). A matrix whose axes' determinant is
// below 1e-11 in magnitude (also on the way) gives R = M, S left as it was.
void decomposeMatrix(const fakehost::Matrix& m, fakehost::Matrix& r, fakehost::Matrix& s);
// Each of the twelve components within 1e-7 of the identity's.
bool isIdentityMatrix(const fakehost::Matrix& m);

// The texture file P for a document in directory D: kept when its text has a drive (':' second);
// else the host's texture search with D and the suggested path S: empty when it fails, P when it
// finds nothing, else what it found.
std::string resolveTexturePath(const std::string& path, const std::string& document_path, const std::string& suggested_path);

// The host's UVs for the texture tag on the object (the object's and the tag owner's global
// matrices); the caller owns the result. Null when the host can generate none.
std::shared_ptr<fakehost::Tag> generateTextureTagUVs(fakehost::Document* document, fakehost::Tag* texture_tag, fakehost::BaseObject* object);

// Renders the shader into the whole bitmap through the host's texture baking: a copy of the
// shader as the colour of a standard material on a plane in a temporary document (with the
// given document's path), mapped by UVW over the window 0...1. Nothing without a bitmap.
void bakeShaderToBitmap(fakehost::Bitmap* bitmap, const fakehost::Shader* shader, fakehost::Document* document);

// Every bitmap shader in the chain from first, and below each shader, gets its file name
// replaced by resolveTexturePath of it against the document's path.
void fixBitmapShaderPaths(fakehost::Shader* first, fakehost::Document* document);
