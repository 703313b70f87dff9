#pragma once

// The export scene as the plug-in's own classes see it. Scene alone implements it; operations
// that later parts of the exporter answer keep their places here and answer "none" until then.

#include "exporters/max/source/plugin/ExportInterfaces.h"

#include "core/Reference.h"
#include "sdk/Mesh.h"
#include "sdk/SceneNode.h"
#include "sdk/SceneNodeMedium.h"
#include "sdk/SceneNodeMesh.h"
#include "sdk/SceneNodeModel.h"
#include "sdk_client/VeltraContext.h"

#include <string>
#include <vector>

namespace MaxSDK
{
class Mesh;
} // namespace MaxSDK

namespace VeltraMax
{

struct Scene_Time;
typedef std::vector<Veltra::SceneNodeMaterialRef> MaterialList;

// The UV set of a host map channel: channel k + 1 is the exported meshes' mapping k (they keep
// a mapping for every channel up to the highest they use).
inline int32_t uvSetIndexOfMapChannel(int channel) { return (int32_t)channel - 1; }

class VM_Scene_Interface
{
public:
	virtual ~VM_Scene_Interface() {}

	virtual Reference<Veltra::SceneNodeRoot> getRootNode() = 0;
	virtual Reference<Veltra::VeltraContext> getContext() = 0;
	// The evaluation time of host objects: the shutter-open time.
	virtual MaxSDK::TimeValue getTime() = 0;
	virtual Scene_Time* getTimeSamples() = 0;
	virtual double getUnitScale() = 0;
	virtual double getGamma() = 0;
	// The node's own material, or the override material when the node is selected by its list.
	virtual MaxSDK::Mtl* getNodeMaterial(MaxSDK::INode* node) = 0;

	// Meshes.
	virtual Veltra::SceneNodeMeshRef& makeMeshModel(Veltra::SceneNodeMeshRef& mesh_out, Veltra::SceneNodeModelRef& model, const Veltra::MeshRef& mesh,
		MaxSDK::INode* node, int index)
	{
		return mesh_out;
	}
	virtual Veltra::MeshRef makeQuadMesh(float width, float height) { return Veltra::MeshRef(); }
	virtual Veltra::MeshRef makeSphereMesh(float radius, int subdivisions) { return Veltra::MeshRef(); }
	virtual Veltra::MeshRef makeNodeMesh(MaxSDK::INode* node) { return Veltra::MeshRef(); }
	virtual Veltra::MeshRef makeHostMesh(MaxSDK::Mesh& mesh) { return Veltra::MeshRef(); }

	// Materials and media.
	virtual std::string getTexmapFileName(MaxSDK::Texmap* map) { return std::string(); }
	virtual MaterialList getMtlMaterials(MaxSDK::Mtl* material) { return MaterialList(); }
	virtual MaterialList getNodeMaterials(MaxSDK::INode* node) { return MaterialList(); }
	virtual MaterialList getColourMaterials(MaxSDK::DWORD wire_colour) { return MaterialList(); }
	virtual MaterialList getNodeEmitterMaterials(MaxSDK::INode* node) { return MaterialList(); }
	virtual Veltra::SceneNodeMaterialRef getInvalidMaterial() = 0;
	virtual Veltra::SceneNodeMaterialRef getMaterial(MaxSDK::Mtl* material) { return Veltra::SceneNodeMaterialRef(); }
	virtual Veltra::SceneNodeMediumRef getMedium(MaxSDK::Mtl* material) { return Veltra::SceneNodeMediumRef(); }
	virtual Veltra::SceneNodeMediumRef getMedium(MaxSDK::Animatable* anim) { return Veltra::SceneNodeMediumRef(); }

	// Spectra and parameters from host values and maps.
	virtual bool makeScalarSpectrum(Veltra::SpectrumRef& spectrum, MaxSDK::Texmap* map, float value) { return false; }
	virtual bool makeColourSpectrum(Veltra::SpectrumRef& spectrum, MaxSDK::Texmap* map, const MaxSDK::Color& colour) { return false; }
	virtual bool makeWavelengthIndependentParam(Veltra::MaterialRef& owner, Veltra::WavelengthIndependentParamRef& param, MaxSDK::Texmap* map,
		float value, float amount)
	{
		return false;
	}
	virtual bool makeWavelengthDependentParam(Veltra::MaterialRef& owner, Veltra::WavelengthDependentParamRef& param, MaxSDK::Texmap* map,
		const MaxSDK::Color& colour, float amount)
	{
		return false;
	}
	virtual bool makeDisplacementParam(Veltra::MaterialRef& owner, Veltra::DisplacementParamRef& param, MaxSDK::Texmap* map, float value,
		float amount)
	{
		return false;
	}
	virtual bool makeVec3Param(Veltra::MaterialRef& owner, Veltra::Vec3ParamRef& param, MaxSDK::Texmap* map, float amount) { return false; }
	virtual bool makeVolumeParam(Veltra::VolumeParamRef& param, MaxSDK::Texmap* map, const MaxSDK::Color& colour, float amount) { return false; }
	// The host material whose parameters are being made (named in warnings about its maps);
	// answers the one it replaces.
	virtual MaxSDK::Mtl* setMaterialInBuild(MaxSDK::Mtl* material) { return nullptr; }
	// Warns once in the log window that a file a map or material names cannot be used: "WARNING:
	// <kind> map 'M' of material 'X': <what>; <outcome>." (the material is the one in build; no
	// map: "<kind> material 'X': ..."). what: "the file 'F' cannot be found".
	virtual void warnFileUse(const std::string& kind, MaxSDK::MtlBase* owner, const std::string& what, const std::string& outcome) {}

	// Nodes the export leaves out.
	virtual void setSunNode(MaxSDK::INode* node) {}
	virtual void setNodeExcluded(MaxSDK::AnimHandle handle, bool excluded) {}

	virtual void addEmitter() = 0;
	virtual int getEmitterCount() = 0;
	virtual void markModified() = 0;
	virtual bool isModified() = 0;
};

} // namespace VeltraMax
