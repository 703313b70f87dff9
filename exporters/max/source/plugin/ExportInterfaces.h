#pragma once

// The interfaces through which the exporter finds the plug-in's own classes: a class answers
// Animatable::GetInterface(ULONG) with its interface sub-object for these identifiers.

#include "exporters/max/fakehost/Node.h"

#include "sdk/MaterialParams.h"
#include "sdk/SceneNodeBackgroundSettings.h"
#include "sdk/SceneNodeMaterial.h"
#include "sdk/Spectrum.h"
#include "sdk/VolumeParam.h"

#include <set>
#include <string>
#include <vector>

namespace Veltra
{
class ShaderInfo;
} // namespace Veltra

namespace VeltraMax
{

class VM_Scene_Interface;

constexpr MaxSDK::ULONG VM_MATERIAL_INTERFACE_ID = 0x17570AAC;
constexpr MaxSDK::ULONG VM_TEXMAP_INTERFACE_ID = 0x73EC095C;
constexpr MaxSDK::ULONG VM_MODIFIER_INTERFACE_ID = 0x22446924;
constexpr MaxSDK::ULONG VM_OBJECT_INTERFACE_ID = 0x711E42ED;

class VM_Material_Interface
{
public:
	virtual ~VM_Material_Interface() {}
	// Fills node (already made and added to the root) with this material; false: the build failed.
	virtual bool buildMaterial(Veltra::SceneNodeMaterialRef& node, VM_Scene_Interface& scene) = 0;
	// Whether the material built last emits light.
	virtual bool isEmitter() = 0;
};

// A map's parameters for the exporter; each answer is "none" unless the map gives one.
class VM_Texmap_Interface
{
public:
	virtual ~VM_Texmap_Interface() {}
	virtual Veltra::Vec3ParamRef makeVec3Param(Veltra::MaterialRef& owner, VM_Scene_Interface& scene) { return Veltra::Vec3ParamRef(); }
	virtual Veltra::DisplacementParamRef makeDisplacementParam(Veltra::MaterialRef& owner, VM_Scene_Interface& scene) { return Veltra::DisplacementParamRef(); }
	virtual Veltra::WavelengthDependentParamRef makeWavelengthDependentParam(Veltra::MaterialRef& owner, VM_Scene_Interface& scene)
	{
		return Veltra::WavelengthDependentParamRef();
	}
	virtual Veltra::WavelengthIndependentParamRef makeWavelengthIndependentParam(Veltra::MaterialRef& owner, VM_Scene_Interface& scene)
	{
		return Veltra::WavelengthIndependentParamRef();
	}
	virtual Veltra::SpectrumRef getSpectrum(VM_Scene_Interface& scene) { return Veltra::SpectrumRef(); }
	virtual Veltra::VolumeParamRef makeVolumeParam(VM_Scene_Interface& scene) { return Veltra::VolumeParamRef(); }
	// Shader text for output kind 0 (wavelength-independent), 1 (wavelength-dependent), 2 (vector)
	// or 4 (displacement).
	virtual Reference<Veltra::ShaderInfo> getShader(int output_kind);
	// Source file of an image map (UTF-8).
	virtual std::string getFileName() { return std::string(); }
	// 0 none, 1 real, 2 int, 3 bool, 4 vec2, 5 vec3, 6 mat2x2, 7 mat3x3.
	virtual int getShaderOutputType() { return 0; }
	// Environment maps fill the background node and answer true.
	virtual bool buildBackgroundMaterial(Veltra::SceneNodeBackgroundSettingsRef& background, VM_Scene_Interface& scene) { return false; }
};

class VM_Modifier_Interface
{
public:
	virtual ~VM_Modifier_Interface() {}
	virtual void beginModify(VM_Scene_Interface& scene) = 0;
	virtual void modifyNode(Veltra::SceneNodeRef& node, VM_Scene_Interface& scene) = 0;
	virtual void endModify(VM_Scene_Interface& scene) = 0;
};

class VM_Object_Interface
{
public:
	virtual ~VM_Object_Interface() {}
	virtual int getNodeCount() = 0;
	virtual void beginExport(VM_Scene_Interface& scene, MaxSDK::INode* node) = 0;
	virtual void endExport(VM_Scene_Interface& scene) = 0;
	virtual bool getNode(VM_Scene_Interface& scene, int index, Veltra::SceneNodeRef& out) = 0;
	virtual bool getNodeTransforms(VM_Scene_Interface& scene, int index, std::vector<MaxSDK::Matrix3>& out) = 0;
	virtual bool followsNodeTransform(int index) = 0;
	virtual bool usesNodeMaterial(int index) = 0;
	virtual bool isEmitter() = 0;
};

// Announce the start and end of a render to every object of a reference hierarchy. One
// procedure reaches an object once, however many hierarchies it is applied to.
class Render_Begin_Enum : public MaxSDK::RefEnumProc
{
public:
	explicit Render_Begin_Enum(MaxSDK::TimeValue t) : time(t) {}
	int proc(MaxSDK::ReferenceMaker* rm) override;
	MaxSDK::TimeValue time;
	std::set<MaxSDK::AnimHandle> reached;
};

class Render_End_Enum : public MaxSDK::RefEnumProc
{
public:
	explicit Render_End_Enum(MaxSDK::TimeValue t) : time(t) {}
	int proc(MaxSDK::ReferenceMaker* rm) override;
	MaxSDK::TimeValue time;
	std::set<MaxSDK::AnimHandle> reached;
};

} // namespace VeltraMax
