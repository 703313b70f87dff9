#pragma once

// What the material tests share: a plug-in map that answers with image textures (and its class,
// so that scenes holding it save and load), reading SDK parameters back, a holder that keeps
// host materials alive for a test, an export scene that records every parameter it is asked to
// build, and the values of a whole parameter block as texts, to compare blocks after saving,
// cloning and resetting.

#include "exporters/max/fakehost/Core.h"
#include "exporters/max/fakehost/ParamBlock.h"
#include "exporters/max/fakehost/SceneFile.h"
#include "exporters/max/source/plugin/ClassRegistry.h"
#include "exporters/max/source/export/Scene.h"
#include "exporters/max/source/materials/VM_Material.h"

#include "scene_io/SceneParser.h"
#include "sdk/Material.h"
#include "sdk/MaterialParams.h"
#include "sdk/Spectrum.h"
#include "sdk/VolumeParam.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace VeltraMax::MaterialTesting
{

using namespace MaxSDK;

inline const Class_ID TEST_MAP_CLASS_ID(0x7E570001, 0x7E570002);

// A plug-in map that answers with an image texture, or (refusing) with nothing.
class TestMap : public Texmap, public VM_Texmap_Interface
{
public:
	explicit TestMap(bool answers = true) : answers(answers) {}
	void* GetInterface(ULONG id) override { return id == VM_TEXMAP_INTERFACE_ID ? static_cast<VM_Texmap_Interface*>(this) : nullptr; }
	RefResult NotifyRefChanged(const Interval&, RefTargetHandle, PartID&, RefMessage, BOOL) override { return REF_SUCCEED; }
	void MaybeAutoDelete() override {}
	Class_ID ClassID() override { return TEST_MAP_CLASS_ID; }
	RefTargetHandle Clone(RemapDir& remap) override
	{
		TestMap* copy = new TestMap(answers);
		copy->SetName(GetName());
		BaseClone(this, copy, remap);
		return copy;
	}
	// The name, so that a loaded map is known again.
	IOResult Save(ISave* isave) override
	{
		isave->BeginChunk(1);
		const IOResult r = isave->WriteWString(GetName());
		isave->EndChunk();
		return r;
	}
	IOResult Load(ILoad* iload) override
	{
		IOResult r = IO_OK;
		while(iload->OpenChunk() == IO_OK)
		{
			MSTR name;
			r = iload->ReadWStringChunk(name);
			SetName(name);
			iload->CloseChunk();
		}
		return r;
	}

	Veltra::Texture texture() const
	{
		Veltra::Texture t;
		t.path = "map.png";
		return t;
	}
	Veltra::WavelengthDependentParamRef makeWavelengthDependentParam(Veltra::MaterialRef&, VM_Scene_Interface&) override
	{
		return Veltra::WavelengthDependentParamRef(new Veltra::TextureWavelengthDependentParam(texture()));
	}
	Veltra::WavelengthIndependentParamRef makeWavelengthIndependentParam(Veltra::MaterialRef&, VM_Scene_Interface&) override
	{
		return Veltra::WavelengthIndependentParamRef(new Veltra::TextureWavelengthIndependentParam(texture()));
	}
	Veltra::DisplacementParamRef makeDisplacementParam(Veltra::MaterialRef&, VM_Scene_Interface&) override
	{
		return Veltra::DisplacementParamRef(new Veltra::TextureDisplacementParam(texture()));
	}
	Veltra::Vec3ParamRef makeVec3Param(Veltra::MaterialRef&, VM_Scene_Interface&) override
	{
		return answers ? Veltra::Vec3ParamRef(new Veltra::TextureVec3Param(texture())) : Veltra::Vec3ParamRef();
	}
	Veltra::SpectrumRef getSpectrum(VM_Scene_Interface&) override { return answers ? Veltra::SpectrumRef(new Veltra::UniformSpectrum(0.6)) : Veltra::SpectrumRef(); }
	Veltra::VolumeParamRef makeVolumeParam(VM_Scene_Interface&) override
	{
		return Veltra::VolumeParamRef(new Veltra::ConstantVolumeParam(new Veltra::UniformSpectrum(9.0)));
	}

	bool answers;
};

inline const Veltra::RGBSpectrum* rgbOf(const Veltra::WavelengthDependentParamRef& p)
{
	const auto* c = dynamic_cast<const Veltra::ConstantWavelengthDependentParam*>(p.getPointer());
	return c ? dynamic_cast<const Veltra::RGBSpectrum*>(c->spectrum.getPointer()) : nullptr;
}
inline const Veltra::RGBSpectrum* rgbOf(const Veltra::VolumeParamRef& p)
{
	const auto* c = dynamic_cast<const Veltra::ConstantVolumeParam*>(p.getPointer());
	return c ? dynamic_cast<const Veltra::RGBSpectrum*>(c->spectrum.getPointer()) : nullptr;
}
inline double constantOf(const Veltra::WavelengthIndependentParamRef& p)
{
	const auto* c = dynamic_cast<const Veltra::ConstantWavelengthIndependentParam*>(p.getPointer());
	return c ? c->value : NAN;
}
inline bool isTexture(const Veltra::WavelengthDependentParamRef& p) { return dynamic_cast<const Veltra::TextureWavelengthDependentParam*>(p.getPointer()); }

// The spectrum of a constant colour parameter, or null.
inline const Veltra::Spectrum* spectrumOf(const Veltra::WavelengthDependentParamRef& p)
{
	const auto* c = dynamic_cast<const Veltra::ConstantWavelengthDependentParam*>(p.getPointer());
	return c ? c->spectrum.getPointer() : nullptr;
}

// The spectrum's fields as numbers, its type (0 peak, 1 black body, 2 RGB, 3 uniform) first, so
// spectra compare as a whole; empty for another spectrum.
inline std::vector<double> fieldsOf(const Veltra::Spectrum* s)
{
	if(const auto* p = dynamic_cast<const Veltra::PeakSpectrum*>(s))
		return { 0, p->peak_min, p->peak_width, p->peak_value, p->base_value };
	if(const auto* b = dynamic_cast<const Veltra::BlackBodySpectrum*>(s))
		return { 1, b->temperature, b->gain };
	if(const auto* r = dynamic_cast<const Veltra::RGBSpectrum*>(s))
		return { 2, r->rgb[0], r->rgb[1], r->rgb[2], r->gamma };
	if(const auto* u = dynamic_cast<const Veltra::UniformSpectrum*>(s))
		return { 3, u->value };
	return {};
}

// A map's scalar and displacement parameters: constants of value when it is uniform, null
// otherwise.
inline void expectScalarsOnlyWhenUniform(VM_Texmap_Interface& map, Scene& scene, bool uniform, double value)
{
	Veltra::MaterialRef owner = new Veltra::DiffuseMaterial();
	const Veltra::WavelengthIndependentParamRef scalar = map.makeWavelengthIndependentParam(owner, scene);
	const Veltra::DisplacementParamRef displacement = map.makeDisplacementParam(owner, scene);
	EXPECT_TRUE(map.makeVec3Param(owner, scene).isNull());
	if(!uniform)
	{
		EXPECT_TRUE(scalar.isNull());
		EXPECT_TRUE(displacement.isNull());
		return;
	}
	const auto* s = dynamic_cast<const Veltra::ConstantWavelengthIndependentParam*>(scalar.getPointer());
	const auto* d = dynamic_cast<const Veltra::ConstantDisplacementParam*>(displacement.getPointer());
	ASSERT_TRUE(s && d);
	EXPECT_EQ(s->value, value);
	EXPECT_EQ(d->value, value);
}
inline bool isTexture(const Veltra::WavelengthIndependentParamRef& p) { return dynamic_cast<const Veltra::TextureWavelengthIndependentParam*>(p.getPointer()); }

// An internal medium: the node, or (read back, before the references are bound) its UID.
template <class M> bool hasMedium(const M& m) { return m.internal_medium.nonNull() || m.internal_medium_uid != -1; }

inline void expectRGB(const Veltra::RGBSpectrum* s, double r, double g, double b, double tol = 1e-6)
{
	ASSERT_NE(s, nullptr);
	EXPECT_NEAR(s->rgb[0], r, tol * std::max(1.0, std::fabs(r)));
	EXPECT_NEAR(s->rgb[1], g, tol * std::max(1.0, std::fabs(g)));
	EXPECT_NEAR(s->rgb[2], b, tol * std::max(1.0, std::fabs(b)));
}

// The test map's class: maps of scenes being loaded.
class TestMapDesc : public ClassDesc2
{
public:
	int IsPublic() override { return 0; }
	void* Create(BOOL) override { return static_cast<ReferenceTarget*>(new TestMap()); }
	const MCHAR* ClassName() override { return "Test map"; }
	SClass_ID SuperClassID() override { return TEXMAP_CLASS_ID; }
	Class_ID ClassID() override { return TEST_MAP_CLASS_ID; }
	const MCHAR* Category() override { return ""; }
};
inline TestMapDesc& testMapDesc()
{
	static TestMapDesc desc;
	return desc;
}

// Holds a reference to each object it keeps, so that host materials live as long as it does
// (or as long as something else references them), however references among them change.
class Keeper : public ReferenceMaker
{
public:
	~Keeper() override { DeleteAllRefs(); }
	SClass_ID SuperClassID() override { return REF_TARGET_CLASS_ID; }
	template <class T> T* keep(T* target)
	{
		refs.push_back(nullptr);
		ReplaceReference((int)refs.size() - 1, static_cast<ReferenceTarget*>(target));
		return target;
	}
	int NumRefs() override { return (int)refs.size(); }
	RefTargetHandle GetReference(int i) override { return refs[i]; }
	void SetReference(int i, RefTargetHandle t) override { refs[i] = t; }
	RefResult NotifyRefChanged(const Interval&, RefTargetHandle, PartID&, RefMessage, BOOL) override { return REF_SUCCEED; }

private:
	std::vector<RefTargetHandle> refs;
};

// A parameter build the scene was asked for, in order.
struct ParamCall
{
	const void* param; // the SDK member it fills
	Texmap* map;
	float value;
	Color colour;
	float amount;
};

// The export scene on a root of its own (gamma 1, the fallback "Invalid_Material"), recording
// the parameter builds it answers.
class RecordingScene : public Scene
{
public:
	RecordingScene()
	{
		root = new Veltra::SceneNodeRoot();
		gamma = 1.0;
		invalidMaterial = new Veltra::SceneNodeMaterial();
		invalidMaterial->setName("Invalid_Material");
		root->addNode(invalidMaterial);
	}
	bool makeWavelengthIndependentParam(Veltra::MaterialRef& owner, Veltra::WavelengthIndependentParamRef& param, Texmap* map, float value,
		float amount) override
	{
		calls.push_back({ &param, map, value, Color(), amount });
		return Scene::makeWavelengthIndependentParam(owner, param, map, value, amount);
	}
	bool makeWavelengthDependentParam(Veltra::MaterialRef& owner, Veltra::WavelengthDependentParamRef& param, Texmap* map, const Color& colour,
		float amount) override
	{
		calls.push_back({ &param, map, 0.f, colour, amount });
		return Scene::makeWavelengthDependentParam(owner, param, map, colour, amount);
	}
	bool makeDisplacementParam(Veltra::MaterialRef& owner, Veltra::DisplacementParamRef& param, Texmap* map, float value, float amount) override
	{
		calls.push_back({ &param, map, value, Color(), amount });
		return Scene::makeDisplacementParam(owner, param, map, value, amount);
	}
	bool makeVec3Param(Veltra::MaterialRef& owner, Veltra::Vec3ParamRef& param, Texmap* map, float amount) override
	{
		calls.push_back({ &param, map, 0.f, Color(), amount });
		return Scene::makeVec3Param(owner, param, map, amount);
	}
	// The call that filled param, or null.
	const ParamCall* callFor(const void* param) const
	{
		for(const ParamCall& c : calls)
			if(c.param == param)
				return &c;
		return nullptr;
	}

	std::vector<ParamCall> calls;
};

// Every parameter of the block as "id=value" texts; references by class and name.
inline std::vector<std::string> blockValues(IParamBlock2& pb)
{
	std::vector<std::string> out;
	for(const ParamDef& def : pb.GetDesc()->params)
	{
		std::ostringstream v;
		v << def.id << "=";
		switch(baseType(def.type))
		{
		case TYPE_FLOAT:
			v << pb.GetFloat(def.id);
			break;
		case TYPE_INT:
		case TYPE_BOOL:
			v << pb.GetInt(def.id);
			break;
		case TYPE_RGBA:
		{
			const Color c = pb.GetColor(def.id);
			v << c.r << "," << c.g << "," << c.b;
			break;
		}
		case TYPE_MTL:
		case TYPE_TEXMAP:
		{
			MtlBase* m = dynamic_cast<MtlBase*>(pb.GetReferenceTarget(def.id));
			MSTR cls;
			if(m)
				m->GetClassName(cls);
			v << (m ? cls.ToUTF8() + ":" + m->GetName().ToUTF8() : std::string("none"));
			break;
		}
		default:
			v << "?";
		}
		out.push_back(v.str());
	}
	return out;
}

// Sets every parameter of the block to a value other than its default: numbers inside their
// range, switches flipped, colours to a grey-blue, materials and maps to the ones given.
inline void setEveryParam(IParamBlock2& pb, Mtl* material, Texmap* map)
{
	for(const ParamDef& def : pb.GetDesc()->params)
	{
		switch(baseType(def.type))
		{
		case TYPE_FLOAT:
		{
			const float lo = def.has_range ? def.range_low.f : 0.f, hi = def.has_range ? def.range_high.f : 10.f;
			const float v = std::round((lo + 0.37f * (hi - lo)) * 100.f) / 100.f;
			pb.SetValue(def.id, 0, v != def.def.f ? v : v + 0.01f);
			break;
		}
		case TYPE_INT:
			pb.SetValue(def.id, 0, def.def.i + 3);
			break;
		case TYPE_BOOL:
			pb.SetValue(def.id, 0, def.def.i ? 0 : 1);
			break;
		case TYPE_RGBA:
			pb.SetValue(def.id, 0, Color(0.25f, 0.5f, 0.75f));
			break;
		case TYPE_MTL:
			pb.SetValue(def.id, 0, static_cast<ReferenceTarget*>(material));
			break;
		case TYPE_TEXMAP:
			pb.SetValue(def.id, 0, static_cast<ReferenceTarget*>(map));
			break;
		default:
			break;
		}
	}
}

// The name of the material a parsed scene's reference names: the bound node, or its UID's.
inline std::string referencedName(Veltra::SceneNodeRoot& root, const Veltra::SceneNodeRef& node, int32_t uid)
{
	if(node.nonNull())
		return node->getName().str();
	const auto it = root.getUIDTable().find(Veltra::SceneNodeUID((uint32_t)uid));
	return it == root.getUIDTable().end() ? std::string("(none)") : it->second->getName().str();
}

// The scene's root written to path and parsed back, and the parsed materials by node name.
inline std::map<std::string, const Veltra::Material*> writeAndParse(Scene& scene, const std::string& dir, const std::string& path,
	Reference<Veltra::SceneNodeRoot>& back)
{
	std::map<std::string, const Veltra::Material*> read;
	scene.getRootNode()->writeToXMLFile(path, false, nullptr);
	back = SceneParser().parseSceneFile(dir, path);
	if(back.isNull())
		return read;
	for(const auto& entry : back->getUIDTable())
		if(auto* n = dynamic_cast<Veltra::SceneNodeMaterial*>(entry.second.getPointer()))
			read[n->getName().str()] = n->material.getPointer();
	return read;
}

// Maps tried on a material's slot: an export scene on a root of its own (gamma 1, the
// fallback "Invalid_Material"), general materials made for the test and kept by it, and the
// albedo a material exports.
class MapSlotTest : public testing::Test
{
protected:
	void SetUp() override
	{
		state().reset();
		scene.root = new Veltra::SceneNodeRoot();
		scene.gamma = 1.0;
		scene.invalidMaterial = new Veltra::SceneNodeMaterial();
		scene.invalidMaterial->setName("Invalid_Material");
		scene.root->addNode(scene.invalidMaterial);
	}

	// A new general material (registry index 3) of that name.
	VM_Material* material(const std::string& name)
	{
		VM_Material* m = static_cast<VM_Material*>(classDescriptor(3)->Create(FALSE));
		m->SetName(name.c_str());
		materials.emplace_back(m);
		return m;
	}

	// The albedo the material exports (with what its albedo slot holds), its node in the
	// scene's root under the material's name.
	Veltra::WavelengthDependentParamRef exportedAlbedo(VM_Material* m)
	{
		Veltra::SceneNodeMaterialRef node = new Veltra::SceneNodeMaterial();
		scene.root->addNode(node);
		EXPECT_TRUE(m->buildMaterial(node, scene));
		node->setName(m->GetName().str().c_str());
		const auto* diffuse = dynamic_cast<const Veltra::DiffuseMaterial*>(node->material.getPointer());
		return diffuse ? diffuse->albedo : Veltra::WavelengthDependentParamRef();
	}

	Scene scene;
	std::vector<std::unique_ptr<VM_Material>> materials;
};

// A recording scene, plug-in materials made through their descriptors and kept for the test,
// the red and green general materials to use as sub-materials, and test maps.
class PluginMaterialTest : public testing::Test
{
protected:
	void SetUp() override
	{
		state().reset();
		registerClass(&testMapDesc());
		red = makeDiffuse("Red", Color(0.8f, 0.05f, 0.05f));
		green = makeDiffuse("Green", Color(0.05f, 0.8f, 0.05f));
	}

	// A new material of registry index i named name.
	template <class T> T* make(int i, const char* name)
	{
		ClassDesc2* cd = VeltraMax::classDescriptor(i);
		T* m = dynamic_cast<T*>(static_cast<ReferenceTarget*>(cd->Create(FALSE)));
		EXPECT_NE(m, nullptr) << name;
		if(m)
		{
			m->SetName(name);
			keeper.keep(m);
		}
		return m;
	}
	// A diffuse general material (registry index 3) of that albedo.
	Mtl* makeDiffuse(const char* name, const Color& albedo)
	{
		VeltraMax::VM_Material* m = make<VeltraMax::VM_Material>(3, name);
		if(m)
			m->pblock->SetValue(VeltraMax::mtl_diff_albedo, 0, albedo);
		return m;
	}
	// The scene's node of m, exported through the scene's material lookup.
	Veltra::SceneNodeMaterialRef exported(Mtl* m) { return scene.getMaterial(m); }

	TestMap map, second;
	RecordingScene scene;
	Keeper keeper;
	Mtl* red = nullptr;
	Mtl* green = nullptr;
};

} // namespace VeltraMax::MaterialTesting
