#pragma once

// The plug-in's class registry: twenty class descriptors, one static instance each, made when
// the library is loaded. The material and map descriptors (indexes 1 to 14) also answer the
// host's renderer-compatibility interface, so the host offers them only while the plug-in's
// renderer is current. A descriptor whose class is not built yet creates nothing.

#include "exporters/max/fakehost/ParamBlock.h"

namespace VeltraMax
{

using namespace MaxSDK;

constexpr int NUM_CLASSES = 20;

inline const Class_ID VM_RENDERER_CLASS_ID(0x3FFB19AE, 0x2D151BD1);

// The library's module handle, stored by its entry routine at load.
extern HINSTANCE hInstance;
// The class names of the camera and the light, set once at load.
extern const MSTR cameraClassName;
extern const MSTR lightClassName;

// What every descriptor answers: public, creation allowed, the table's names, super class, id
// and category, and the library as its module.
class VM_ClassDesc : public ClassDesc2
{
public:
	VM_ClassDesc(const MCHAR* name, SClass_ID sclass, const Class_ID& id, const MCHAR* category);

	int IsPublic() override { return 1; }
	void* Create(BOOL loading) override { return nullptr; }
	const MCHAR* ClassName() override { return name; }
	const MCHAR* InternalName() override { return ClassName(); }
	SClass_ID SuperClassID() override { return sclass; }
	Class_ID ClassID() override { return id; }
	const MCHAR* Category() override { return category; }
	HINSTANCE HInstance() override { return hInstance; }
	// The plug-in's string resources (VM_Strings.h): rollout titles and parameter labels.
	const MCHAR* GetRsrcString(intptr_t id) override;

private:
	const MCHAR* name;
	SClass_ID sclass;
	Class_ID id;
	const MCHAR* category;
};

// A material or map descriptor: compatible with the plug-in's renderer only.
class VM_MtlBaseClassDesc : public VM_ClassDesc, public IMtlRender_Compatibility_MtlBase
{
public:
	VM_MtlBaseClassDesc(const MCHAR* name, SClass_ID sclass, const Class_ID& id, const MCHAR* category);

	bool IsCompatibleWithRenderer(ClassDesc& rendererClassDesc) override;
	bool GetCustomMtlBrowserIcon(void*& imageList, int& inactiveIndex, int& activeIndex, int& disabledIndex) override { return false; }
	// The plug-in's string resources (VM_Strings.h), for the automatic rollouts.
	const MCHAR* GetRsrcString(intptr_t id) override;
};

// Makes the renderer (VM_Renderer.cpp).
class VM_Renderer_ClassDesc : public VM_ClassDesc
{
public:
	VM_Renderer_ClassDesc();
	void* Create(BOOL loading) override;
};
class VM_Blend_ClassDesc : public VM_MtlBaseClassDesc { public: VM_Blend_ClassDesc(); void* Create(BOOL loading) override; }; // VM_Blend.cpp
class VM_Coating_ClassDesc : public VM_MtlBaseClassDesc { public: VM_Coating_ClassDesc(); void* Create(BOOL loading) override; }; // VM_Coating.cpp
class VM_Material_ClassDesc : public VM_MtlBaseClassDesc
{
public:
	VM_Material_ClassDesc();
	void* Create(BOOL loading) override; // VM_Material.cpp
};
class VM_ExitPortal_ClassDesc : public VM_MtlBaseClassDesc { public: VM_ExitPortal_ClassDesc(); void* Create(BOOL loading) override; }; // VM_Blend.cpp
class VM_DoubleSided_ClassDesc : public VM_MtlBaseClassDesc { public: VM_DoubleSided_ClassDesc(); void* Create(BOOL loading) override; }; // VM_Coating.cpp
class VM_Settings_ClassDesc : public VM_MtlBaseClassDesc { public: VM_Settings_ClassDesc(); void* Create(BOOL loading) override; }; // VM_Settings.cpp
class VM_External_ClassDesc : public VM_MtlBaseClassDesc { public: VM_External_ClassDesc(); void* Create(BOOL loading) override; }; // VM_External.cpp
class VM_Environment_ClassDesc : public VM_MtlBaseClassDesc { public: VM_Environment_ClassDesc(); void* Create(BOOL loading) override; }; // VM_Environment.cpp
class VM_Spectrum_ClassDesc : public VM_MtlBaseClassDesc { public: VM_Spectrum_ClassDesc(); void* Create(BOOL loading) override; }; // VM_Spectrum.cpp
class VM_Texture_ClassDesc : public VM_MtlBaseClassDesc
{
public:
	VM_Texture_ClassDesc();
	void* Create(BOOL loading) override; // VM_Texture.cpp
};
class VM_SunSky_ClassDesc : public VM_MtlBaseClassDesc { public: VM_SunSky_ClassDesc(); void* Create(BOOL loading) override; }; // VM_Environment.cpp
class VM_Noise_ClassDesc : public VM_MtlBaseClassDesc { public: VM_Noise_ClassDesc(); void* Create(BOOL loading) override; }; // VM_Noise.cpp
class VM_Texture_Sampling_ClassDesc : public VM_MtlBaseClassDesc { public: VM_Texture_Sampling_ClassDesc(); void* Create(BOOL loading) override; }; // VM_Texture_Sampling.cpp
class VM_Viewer_ClassDesc : public VM_MtlBaseClassDesc { public: VM_Viewer_ClassDesc(); void* Create(BOOL loading) override; }; // VM_Viewer.cpp
class VM_Mesh_Settings_ClassDesc : public VM_ClassDesc // VM_Mesh_Settings.cpp
{
public:
	VM_Mesh_Settings_ClassDesc();
	void* Create(BOOL loading) override;
	const MCHAR* GetRsrcString(intptr_t id) override;
};

class VM_Camera_ClassDesc : public VM_ClassDesc
{
public:
	VM_Camera_ClassDesc();
	const MCHAR* ClassName() override { return cameraClassName; }
	void* Create(BOOL loading) override; // VM_Camera.cpp
};

class VM_Mesh_ClassDesc : public VM_ClassDesc
{
public:
	VM_Mesh_ClassDesc();
	void* Create(BOOL loading) override; // VM_Mesh.cpp
};

class VM_Light_ClassDesc : public VM_ClassDesc
{
public:
	VM_Light_ClassDesc();
	const MCHAR* ClassName() override { return lightClassName; }
	void* Create(BOOL loading) override; // VM_Light.cpp
};

class VM_Model_Properties_ClassDesc : public VM_ClassDesc
{
public:
	VM_Model_Properties_ClassDesc();
	void* Create(BOOL loading) override; // VM_Model_Properties.cpp
};

// The descriptor of registry index i (0 to 19), or null.
ClassDesc2* classDescriptor(int i);

// Joins a class's block declaration to the descriptor of registry index classIndex and returns
// it. Called at the declaration's first use, once the descriptors are constructed.
ParamBlockDesc2* joinClassDescriptor(ParamBlockDesc2* desc, int classIndex);

} // namespace VeltraMax
