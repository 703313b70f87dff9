#pragma once

// Polygon objects and sphere primitives as scene nodes: mesh nodes shared between equal
// geometry within a frame, the models placing them with their materials, spheres, and the
// emission scales and IES profiles the plug-in's materials ask for.

#include "exporters/cveltra/fakehost/Host.h"
#include "core/Reference.h"
#include "sdk/EmissionScale.h"
#include "sdk/Mesh.h"
#include "sdk/SceneNode.h"
#include "sdk/SceneNodeMaterial.h"
#include "sdk/SceneNodeMesh.h"

#include <cstdint>
#include <string>
#include <vector>

class ExportFrame;
struct ExportObjectData;

namespace Veltra
{
class SceneNodeModel;
class SceneNodeSphere;
}

// What a model stands for: a polygon object's surface or exit portal, or the geometry of an
// area light or of a spot or omni light rendered as geometry.
enum ModelKind : int32_t
{
	MODEL_SURFACE = 0,
	MODEL_EXIT_PORTAL = 1,
	MODEL_AREA_EMITTER = 2,
	MODEL_SMALL_EMITTER = 3
};

// The plug-in's light tag and its IES-profile switch.
constexpr int32_t LIGHT_TAG_ID = 1020892;
constexpr int32_t LIGHT_TAG_IES_ON = 1307;

// Emission parameters of the plug-in's material: scale on (Boolean), its measure (one of the
// four values below), its value; IES profile on (Boolean) and its file.
constexpr int32_t MATERIAL_EMISSION_SCALE_ON = 6080;
constexpr int32_t MATERIAL_EMISSION_SCALE_MEASURE = 6083;
constexpr int32_t MATERIAL_EMISSION_MEASURE_FLUX = 6084;
constexpr int32_t MATERIAL_EMISSION_MEASURE_INTENSITY = 6085;
constexpr int32_t MATERIAL_EMISSION_MEASURE_LUMINANCE = 6086;
constexpr int32_t MATERIAL_EMISSION_MEASURE_EMITTANCE = 6087;
constexpr int32_t MATERIAL_EMISSION_SCALE_VALUE = 6088;
constexpr int32_t MATERIAL_IES_ON = 6281;
constexpr int32_t MATERIAL_IES_FILE = 6282;

// The renderer takes scene coordinates within +-1e15 m of the origin.
constexpr double MAX_SCENE_COORDINATE = 1e15;

// Throws Veltra::VeltraException naming the first of the object's points that is not a finite
// number, or that the global matrix (host units, unit_scale metres each) places outside the
// scene extent: such a point would fail the whole render, or give the renderer a box it cannot
// build, with an error that names no host object.
void checkObjectPoints(const fakehost::BaseObject& object, const fakehost::Matrix& global, double unit_scale);
// The same for a placement (a number that is not finite, or an origin outside the extent) and,
// for a sphere, its radius (a positive length) and the reach of its surface.
void checkPlacement(const fakehost::Matrix& global, double unit_scale);
void checkSphere(const fakehost::BaseObject& sphere, const fakehost::Matrix& global, double unit_scale);
// The checks an object of its type gets at a further placement (a motion keyframe).
void checkObjectAt(const fakehost::BaseObject& object, const fakehost::Matrix& global, double unit_scale);

// The material slots of a polygon object: the texture tags of the record's texture owner (the
// object itself without one), last to first, restricted ones whose polygon selection on the
// object selects something, up to and ending with the first unrestricted one; a null last slot
// when there is none.
std::vector<fakehost::Tag*> getMaterialSlots(const fakehost::BaseObject* object, const ExportObjectData& record);

// The object carries the subdivision tag with levels above 0 and view-dependent subdivision on.
bool hasViewDependentSubdivision(const fakehost::BaseObject* object);
// The object carries the exit-portal tag and the tag is on.
bool isExitPortal(const fakehost::BaseObject* object);

// A new mesh node for the mesh with the object's smoothing and subdivision settings, added to
// the frame's scene.
Veltra::SceneNodeMeshRef makeMeshNode(const fakehost::BaseObject* object, const Reference<Veltra::Mesh>& mesh, ExportFrame& frame);

// The frame's node for the material of a slot or tag: the material's node from the material
// lookup, else (no material, or the lookup gives none) the frame's default material.
Veltra::SceneNodeRef slotMaterialNode(const fakehost::Material* material, ExportFrame& frame);

// The frame's exit-portal material ("Exit Portal"), made and added to the scene on first use.
void getExitPortalMaterial(ExportFrame& frame);

// A sphere node for the primitive (checked with checkSphere): its radius in metres, the light material when an emitter,
// else the material of the last unrestricted texture tag of the record's texture owner.
Reference<Veltra::SceneNodeSphere> exportSphere(const fakehost::BaseObject* sphere, bool emitter, const ExportObjectData& record, ExportFrame& frame);

// The emission scale and IES profile the host material asks for, when the frame converted it.
void addMaterialEmission(Veltra::SceneNodeModel& model, const fakehost::Material& material, ExportFrame& frame);
// Appends the material's emission scale to the model when the material's scale is on.
void makeMaterialEmissionScale(Veltra::SceneNodeModel& model, const fakehost::Material& material, const Veltra::SceneNodeMaterialRef& node);
// The material's emission scale (of the node, which may be null); null when its scale is off.
Veltra::EmissionScaleRef materialEmissionScale(const fakehost::Material& material, const Veltra::SceneNodeMaterialRef& node);
void addIESProfile(Veltra::SceneNodeModel& model, const Veltra::SceneNodeMaterialRef& material, const std::string& path);
// The material's IES file: relative to the document's directory when the document has one.
std::string materialIESPath(const fakehost::Material& material, const fakehost::Document* document);
// A file name joined to the document's directory when it is relative and the document has one.
std::string documentRelativePath(const std::string& path, const fakehost::Document* document);
