// Material lookup with its fallbacks and warnings, parameters and spectra from maps and
// constants, material and wire-colour entries, node entries with instancing, materials,
// visibility and transforms, and a scene of boxes written and read back. The scene runs on a
// root of its own: none of this needs the SDK library.

#include "exporters/max/source/export/Scene.h"

#include "exporters/max/fakehost/Affine.h"
#include "exporters/max/fakehost/Core.h"
#include "exporters/max/fakehost/Materials.h"
#include "exporters/max/fakehost/Objects.h"
#include "exporters/max/fakehost/fixtures/HostSceneFixture.h"
#include "exporters/max/source/renderer/VM_LogWindow.h"
#include "exporters/max/source/testsupport/TestScenes.h"

#include "core/PCG32.h"
#include "core/TestUtils.h"
#include "scene_io/SceneParser.h"
#include "sdk/KeyFrame.h"
#include "sdk/Material.h"
#include "sdk/MaterialParams.h"
#include "sdk/Rotation.h"
#include "sdk/SceneNodeMesh.h"
#include "sdk/Spectrum.h"
#include "sdk/TexCoordGenerator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

using namespace VeltraMax;
using namespace MaxSDK;

namespace
{

using TestMtl = HostMtl;
using TestMulti = HostMulti;

// A map of the plug-in that answers every parameter kind, or none.
class PluginMap : public Texmap, public VM_Texmap_Interface
{
public:
	explicit PluginMap(bool answers) : answers(answers) {}
	void* GetInterface(ULONG id) override { return id == VM_TEXMAP_INTERFACE_ID ? static_cast<VM_Texmap_Interface*>(this) : nullptr; }
	RefResult NotifyRefChanged(const Interval&, RefTargetHandle, PartID&, RefMessage, BOOL) override { return REF_SUCCEED; }

	Veltra::Texture texture() const
	{
		Veltra::Texture t;
		t.path = "plugin.png";
		return t;
	}
	Veltra::Vec3ParamRef makeVec3Param(Veltra::MaterialRef&, VM_Scene_Interface&) override
	{
		return answers ? Veltra::Vec3ParamRef(new Veltra::TextureVec3Param(texture())) : Veltra::Vec3ParamRef();
	}
	Veltra::DisplacementParamRef makeDisplacementParam(Veltra::MaterialRef&, VM_Scene_Interface&) override
	{
		return answers ? Veltra::DisplacementParamRef(new Veltra::TextureDisplacementParam(texture())) : Veltra::DisplacementParamRef();
	}
	Veltra::WavelengthDependentParamRef makeWavelengthDependentParam(Veltra::MaterialRef&, VM_Scene_Interface&) override
	{
		return answers ? Veltra::WavelengthDependentParamRef(new Veltra::TextureWavelengthDependentParam(texture())) : Veltra::WavelengthDependentParamRef();
	}
	Veltra::WavelengthIndependentParamRef makeWavelengthIndependentParam(Veltra::MaterialRef&, VM_Scene_Interface&) override
	{
		return answers ? Veltra::WavelengthIndependentParamRef(new Veltra::TextureWavelengthIndependentParam(texture()))
					   : Veltra::WavelengthIndependentParamRef();
	}
	Veltra::VolumeParamRef makeVolumeParam(VM_Scene_Interface&) override
	{
		return answers ? Veltra::VolumeParamRef(new Veltra::ConstantVolumeParam(new Veltra::UniformSpectrum(7.0))) : Veltra::VolumeParamRef();
	}
	Veltra::SpectrumRef getSpectrum(VM_Scene_Interface&) override
	{
		return answers ? Veltra::SpectrumRef(new Veltra::UniformSpectrum(7.0)) : Veltra::SpectrumRef();
	}

	bool answers;
};

template <class T> struct Tag
{
	using type = T;
};

class OtherMap : public Texmap
{
public:
	RefResult NotifyRefChanged(const Interval&, RefTargetHandle, PartID&, RefMessage, BOOL) override { return REF_SUCCEED; }
};

// The box of side 2 about the origin as twelve triangles, one smoothing group.
TriObject* triBox() { return makeBox(1); }

Matrix3 translation(float x, float y, float z) { return translationMatrix(x, y, z); }

class EntriesTest : public testing::Test
{
protected:
	void SetUp() override
	{
		state().reset();
		VM_LogWindow::close();
		VM_LogWindow::classRegistered = false; // the host forgot the window class
		VM_LogWindow::show(true);
		bitmapSearchPaths().clear();
		makeBareScene(scene, 0.01);
	}
	void TearDown() override
	{
		VM_LogWindow::close();
		bitmapSearchPaths().clear();
	}

	std::vector<std::string> takeLines()
	{
		std::vector<std::string> lines = VM_LogWindow::listBox ? VM_LogWindow::listBox->lines : std::vector<std::string>();
		if(VM_LogWindow::listBox)
			VM_LogWindow::listBox->lines.clear();
		return lines;
	}
	bool inRoot(const Veltra::SceneNodeRef& node) { return scene.root->getNodeForUID(node->getUID()) == node.getPointer(); }

	// The node's entry, made and updated as the scene's update pass does.
	Scene_Node& updateNode(INode& node)
	{
		auto it = scene.nodeMap.find(node.GetHandle());
		if(it == scene.nodeMap.end())
			it = scene.nodeMap.emplace(node.GetHandle(), Scene_Node(scene.getSceneObject(&node))).first;
		it->second.update(scene, &node);
		return it->second;
	}
	void settle()
	{
		for(auto& entry : scene.objectCache)
			entry.second->markSettled();
	}

	Scene scene;
	TestUtils::TempDir tmp{ "veltramax_entries" };
};

} // namespace

// Multi/Sub-Object tables give one material per slot, the fallback with one warning for each
// empty slot or sub-material without an entry; lookups for materials and for nodes differ only
// in their texts, and none of them builds a material.
TEST_F(EntriesTest, MultiSubObjectTablesGiveTheirListsAndWarnings)
{
	TestMtl a("Red"), b("Green"), lost("Lost");
	const Veltra::SceneNodeMaterialRef na = scene.getMaterial(&a), nb = scene.getMaterial(&b), bad = scene.getInvalidMaterial();
	ASSERT_FALSE(na.isNull());
	EXPECT_NE(na.getPointer(), bad.getPointer());
	EXPECT_EQ(na->getName().str(), "Red");
	const size_t entries = scene.materialMap.size();

	struct Case
	{
		std::vector<Mtl*> slots;
		MaterialList expected;
		std::vector<int> warned; // slots
	};
	const Case cases[] = {
		{ { &a, nullptr, &b }, { na, bad, nb }, { 1 } },
		{ { &lost, &a }, { bad, na }, { 0 } },
		{ { &a, &a }, { na, na }, {} },
		{ { nullptr, nullptr }, { bad, bad }, { 0, 1 } },
		{ {}, {}, {} },
	};
	for(const Case& c : cases)
	{
		TestMulti multi;
		multi.SetName("Multi");
		multi.SetNumSubMtls((int)c.slots.size());
		for(size_t i = 0; i < c.slots.size(); ++i)
			multi.SetSubMtl((int)i, c.slots[i]);
		INode node;
		node.SetName("Box01");
		node.SetMtl(&multi);
		std::vector<std::string> for_material, for_node;
		for(int slot : c.warned)
		{
			for_material.push_back("WARNING: Invalid sub-material definition #" + std::to_string(slot) + " for material: Multi");
			for_node.push_back("WARNING: Invalid sub-material definition #" + std::to_string(slot) + " for object: Box01");
		}
		EXPECT_EQ(scene.getMtlMaterials(&multi), c.expected);
		EXPECT_EQ(takeLines(), for_material);
		EXPECT_EQ(scene.getNodeMaterials(&node), c.expected);
		EXPECT_EQ(takeLines(), for_node);
		node.SetMtl(nullptr);
	}

	// Single materials: their entry's node, or the fallback with a warning; null is silent.
	INode node;
	node.SetName("Box02");
	node.SetMtl(&lost);
	EXPECT_EQ(scene.getMtlMaterials(&a), MaterialList{ na });
	EXPECT_EQ(scene.getMtlMaterials(&lost), MaterialList{ bad });
	EXPECT_EQ(scene.getNodeMaterials(&node), MaterialList{ bad });
	EXPECT_EQ(scene.getMtlMaterials(nullptr), MaterialList{ bad });
	EXPECT_EQ(takeLines(), (std::vector<std::string>{ "WARNING: Invalid material definition: Lost", "WARNING: Material definition not found for object: Box02" }));

	// A node without material: its wire colour's entry when there is one, the fallback when not,
	// silently.
	node.SetMtl(nullptr);
	node.SetWireColor(0x00336699);
	EXPECT_EQ(scene.getNodeMaterials(&node), MaterialList{ bad });
	EXPECT_TRUE(takeLines().empty());
	EXPECT_EQ(scene.materialMap.size(), entries);
	const Veltra::SceneNodeMaterialRef wire = scene.getColourMaterial(0x00336699);
	EXPECT_EQ(scene.getNodeMaterials(&node), MaterialList{ wire });
	EXPECT_EQ(scene.getColourMaterials(0x00336699), MaterialList{ wire });
}

// Emitting sub-materials are listed once each, in handle order, whatever the slots repeat.
TEST_F(EntriesTest, EmitterMaterialsOfANode)
{
	TestMtl lamp("Lamp"), glow("Glow"), plain("Plain");
	for(TestMtl* m : { &lamp, &glow, &plain })
		scene.getMaterial(m);
	scene.materialMap[lamp.GetHandle()].emitter = 1;
	scene.materialMap[glow.GetHandle()].emitter = 1;
	TestMulti multi;
	multi.SetSubMtl(0, &glow);
	multi.SetSubMtl(1, &plain);
	multi.SetSubMtl(3, &lamp);
	multi.SetSubMtl(4, &glow);
	INode node;
	node.SetMtl(&multi);
	EXPECT_EQ(scene.getNodeEmitterMaterials(&node), (MaterialList{ scene.materialMap[lamp.GetHandle()].node, scene.materialMap[glow.GetHandle()].node }));
	node.SetMtl(&plain);
	EXPECT_TRUE(scene.getNodeEmitterMaterials(&node).empty());
	node.SetMtl(&lamp);
	EXPECT_EQ(scene.getNodeEmitterMaterials(&node).size(), 1u);
	node.SetMtl(nullptr);
	EXPECT_TRUE(scene.getNodeEmitterMaterials(&node).empty());

	// One medium per host object, whichever overload asks.
	const Veltra::SceneNodeMediumRef medium = scene.getMedium(&lamp);
	ASSERT_FALSE(medium.isNull());
	EXPECT_TRUE(inRoot(medium));
	EXPECT_EQ(scene.getMedium(static_cast<Animatable*>(&lamp)).getPointer(), medium.getPointer());
	EXPECT_TRUE(scene.getMedium((Mtl*)nullptr).isNull());
}

// Every parameter kind from each source: a plug-in map (answering or not), a host bitmap
// (resolvable, not, amount 0), another host map, none.
TEST_F(EntriesTest, ParametersFromMapsBitmapsAndConstants)
{
	const std::string image = tmp.file("wood.png");
	std::ofstream(image) << "png";
	bitmapSearchPaths().push_back(tmp.path());
	PluginMap answering(true), silent(false);
	BitmapTex found, missing, environment;
	found.SetMapName("wood.png");
	found.SetMapChannel(3);
	missing.SetMapName("nowhere.png");
	environment.SetMapName(image.c_str());
	environment.GetTheUVGen()->SetSlotType(MAPSLOT_ENVIRON);
	OtherMap other;

	enum Result
	{
		CONSTANT,
		TEXTURE,
		PLUGIN,
		NONE
	};
	struct Case
	{
		const char* name;
		Texmap* map;
		float amount;
		Result scalar; // also colour and displacement
		Result vec3;
		bool vec3_answer;
		Result volume;
	};
	const Case cases[] = {
		{ "plug-in map", &answering, 0.5f, PLUGIN, PLUGIN, true, PLUGIN },
		{ "plug-in map without answer", &silent, 0.5f, CONSTANT, NONE, false, CONSTANT },
		{ "plug-in map at amount 0", &answering, 0.f, CONSTANT, NONE, true, CONSTANT },
		{ "bitmap", &found, 0.5f, TEXTURE, TEXTURE, true, CONSTANT },
		{ "environment bitmap", &environment, 0.5f, TEXTURE, TEXTURE, true, CONSTANT },
		{ "unresolved bitmap", &missing, 0.5f, CONSTANT, NONE, true, CONSTANT },
		{ "bitmap at amount 0", &found, 0.f, CONSTANT, NONE, true, CONSTANT },
		{ "other map", &other, 0.5f, CONSTANT, NONE, true, CONSTANT },
		{ "no map", nullptr, 0.5f, CONSTANT, NONE, true, CONSTANT },
	};
	scene.gamma = 2.2;
	const Color colour(0.25f, 0.5f, 0.75f);
	Veltra::MaterialRef owner = new Veltra::DiffuseMaterial();
	for(const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		// The texture a host bitmap gives: its resolved file, the amount as factor, the set of
		// its channel, and the generator of its slot.
		const auto checkTexture = [&](const Veltra::Texture& t) {
			if(c.map != &found && c.map != &environment)
			{
				EXPECT_EQ(t.path.str(), "plugin.png");
				return;
			}
			EXPECT_EQ(t.path.str(), image);
			EXPECT_EQ(t.a, 0.0);
			EXPECT_EQ(t.b, 0.5);
			EXPECT_EQ(t.c, 0.0);
			ASSERT_FALSE(t.tex_coord_generation.isNull());
			if(c.map == &environment)
			{
				EXPECT_EQ(t.uv_set_index, 0);
				const auto* spherical = dynamic_cast<const Veltra::SphericalTexCoordGenerator*>(t.tex_coord_generation.getPointer());
				ASSERT_NE(spherical, nullptr);
				ASSERT_FALSE(spherical->rotation.isNull());
				EXPECT_EQ(spherical->rotation->getType(), Veltra::Rotation::MatrixRotationType);
				EXPECT_TRUE(spherical->rotation->isIdentity());
			}
			else
			{
				EXPECT_EQ(t.uv_set_index, 2); // channel 3 reads the third set
				EXPECT_TRUE(t.hasDefaultTexCoordGeneration());
			}
		};
		const auto expectColour = [&](const Veltra::SpectrumRef& s) {
			const auto* rgb = dynamic_cast<const Veltra::RGBSpectrum*>(s.getPointer());
			ASSERT_NE(rgb, nullptr);
			EXPECT_EQ(rgb->rgb[0], 0.25);
			EXPECT_EQ(rgb->rgb[1], 0.5);
			EXPECT_EQ(rgb->rgb[2], 0.75);
			EXPECT_EQ(rgb->gamma, 2.2);
		};

		// A constant of the case's value, or the texture of the case's map.
		const auto checkParam = [&](const auto* param, auto constant_tag, auto texture_tag, auto check_constant) {
			using Constant = typename decltype(constant_tag)::type;
			using Textured = typename decltype(texture_tag)::type;
			ASSERT_NE(param, nullptr);
			if(c.scalar == CONSTANT)
			{
				ASSERT_EQ(param->getType(), Veltra::ConstantParamType);
				check_constant(*static_cast<const Constant*>(param));
			}
			else
			{
				ASSERT_EQ(param->getType(), Veltra::TextureParamType);
				checkTexture(static_cast<const Textured*>(param)->texture);
			}
		};
		const auto expectValue = [](const auto& constant) { EXPECT_EQ(constant.value, (double)0.3f); };

		Veltra::WavelengthIndependentParamRef scalar = new Veltra::ConstantWavelengthIndependentParam(9.0);
		EXPECT_TRUE(scene.makeWavelengthIndependentParam(owner, scalar, c.map, 0.3f, c.amount));
		checkParam(scalar.getPointer(), Tag<Veltra::ConstantWavelengthIndependentParam>(), Tag<Veltra::TextureWavelengthIndependentParam>(), expectValue);
		Veltra::WavelengthDependentParamRef albedo;
		EXPECT_TRUE(scene.makeWavelengthDependentParam(owner, albedo, c.map, colour, c.amount));
		checkParam(albedo.getPointer(), Tag<Veltra::ConstantWavelengthDependentParam>(), Tag<Veltra::TextureWavelengthDependentParam>(),
			[&](const Veltra::ConstantWavelengthDependentParam& constant) { expectColour(constant.spectrum); });
		Veltra::DisplacementParamRef bump;
		EXPECT_TRUE(scene.makeDisplacementParam(owner, bump, c.map, 0.3f, c.amount));
		checkParam(bump.getPointer(), Tag<Veltra::ConstantDisplacementParam>(), Tag<Veltra::TextureDisplacementParam>(), expectValue);

		Veltra::Vec3ParamRef normal = new Veltra::TextureVec3Param(Veltra::Texture());
		EXPECT_EQ(scene.makeVec3Param(owner, normal, c.map, c.amount), c.vec3_answer);
		if(c.vec3 == NONE)
			EXPECT_TRUE(normal.isNull());
		else
		{
			ASSERT_FALSE(normal.isNull());
			checkTexture(static_cast<Veltra::TextureVec3Param*>(normal.getPointer())->texture);
		}

		Veltra::VolumeParamRef volume;
		EXPECT_TRUE(scene.makeVolumeParam(volume, c.map, colour, c.amount));
		ASSERT_FALSE(volume.isNull());
		const Veltra::SpectrumRef absorption = static_cast<Veltra::ConstantVolumeParam*>(volume.getPointer())->spectrum;
		if(c.volume == PLUGIN)
			EXPECT_NE(dynamic_cast<const Veltra::UniformSpectrum*>(absorption.getPointer()), nullptr);
		else
			expectColour(absorption);
	}

	// Spectra look at plug-in maps only.
	Veltra::SpectrumRef spectrum;
	EXPECT_TRUE(scene.makeScalarSpectrum(spectrum, &answering, 0.4f));
	EXPECT_EQ(static_cast<Veltra::UniformSpectrum*>(spectrum.getPointer())->value, 7.0);
	EXPECT_FALSE(scene.makeColourSpectrum(spectrum, &silent, colour));
	EXPECT_TRUE(spectrum.isNull());
	EXPECT_TRUE(scene.makeScalarSpectrum(spectrum, &found, 0.4f));
	EXPECT_EQ(static_cast<Veltra::UniformSpectrum*>(spectrum.getPointer())->value, (double)0.4f);
	EXPECT_TRUE(scene.makeColourSpectrum(spectrum, nullptr, colour));
	EXPECT_EQ(spectrum->getType(), Veltra::Spectrum::RGBSpectrumType);

	// File names as stored.
	EXPECT_EQ(scene.getTexmapFileName(&found), "wood.png");
	EXPECT_EQ(scene.getTexmapFileName(&other), "");
	EXPECT_EQ(scene.getTexmapFileName(nullptr), "");
	EXPECT_EQ(scene.makeBitmapTexture(&other, 1.f).kind, BitmapTexture::NOT_A_BITMAP);
	EXPECT_EQ(scene.makeBitmapTexture(&missing, 1.f).kind, BitmapTexture::NONE);
}

namespace
{

// p * M for the host; the same point through a model's base matrix and keyframe, as the
// renderer composes them (the keyframe turns by its angle, as an axis rotation does).
Point3 throughModel(const Veltra::SceneNodeModel& model, const Veltra::KeyFrame& key, const Point3& p)
{
	const auto* base = dynamic_cast<const Veltra::MatrixRotation*>(model.rotation.getPointer());
	const double v[3] = { p.x, p.y, p.z };
	double scaled[3], rotated[3];
	Veltra::mulMatrix3d(*reinterpret_cast<const ::Matrix3d*>(base->matrix), v, scaled);
	Veltra::mulMatrix3d(Veltra::rotationMatrix3d(key.axis, key.angle), scaled, rotated);
	return Point3(rotated[0] + key.pos[0], rotated[1] + key.pos[1], rotated[2] + key.pos[2]);
}

} // namespace

// Random host transforms (scale, rotation, translation; some mirrored) give a base scale and
// keyframes that compose back to the host transform in metres; keyframe times are j / n.
TEST_F(EntriesTest, ModelTransformsComposeBackToTheHostMatrix)
{
	PCG32 rng(209);
	const auto uniform = [&](float lo, float hi) { return lo + (hi - lo) * rng.unitRandom(); };
	for(int trial = 0; trial < 40; ++trial)
	{
		SCOPED_TRACE(trial);
		const bool mirrored = trial % 2 == 1;
		const Point3 scale(uniform(0.2f, 3.f) * (mirrored ? -1.f : 1.f), uniform(0.2f, 3.f), uniform(0.2f, 3.f));
		std::vector<Matrix3> samples;
		const int n = 1 + trial % 4;
		for(int j = 0; j < n; ++j)
		{
			Quat q(uniform(-1, 1), uniform(-1, 1), uniform(-1, 1), uniform(-1, 1));
			const float l = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
			q = Quat(q.x / l, q.y / l, q.z / l, q.w / l);
			Matrix3 r;
			q.MakeMatrix(r);
			Matrix3 s(Point3(scale.x, 0.f, 0.f), Point3(0.f, scale.y, 0.f), Point3(0.f, 0.f, scale.z), Point3());
			samples.push_back(s * r * translation(uniform(-50, 50), uniform(-50, 50), uniform(-50, 50)));
		}
		Veltra::SceneNodeModel model;
		scene.setModelTransforms(samples, model);
		ASSERT_EQ(model.keyframes.size(), (size_t)n);
		const auto* base = dynamic_cast<const Veltra::MatrixRotation*>(model.rotation.getPointer());
		ASSERT_NE(base, nullptr);
		EXPECT_EQ(base->matrix[0] < 0, mirrored);
		for(int j = 0; j < n; ++j)
		{
			EXPECT_DOUBLE_EQ(model.keyframes[j].time, (double)j / n);
			EXPECT_TRUE(model.keyframes[j].matrixIsIdentity());
			for(const Point3& p : { Point3(1.f, 0.f, 0.f), Point3(0.f, 1.f, 0.f), Point3(0.f, 0.f, 1.f), Point3(0.3f, -0.7f, 0.2f) })
			{
				const Point3 host = (p * samples[j]) * 0.01f;
				const Point3 sdk = throughModel(model, model.keyframes[j], p * 0.01f);
				for(int i = 0; i < 3; ++i)
					EXPECT_NEAR(sdk[i], host[i], 1e-5) << j;
			}
		}
	}
	// The identity gives the unit base and the default axis.
	Veltra::SceneNodeModel model;
	scene.setModelTransforms({ Matrix3() }, model);
	EXPECT_TRUE(model.rotation->isIdentity());
	EXPECT_EQ(model.keyframes[0].axis[2], 1.0);
	EXPECT_EQ(model.keyframes[0].angle, 0.0);
}

// Three nodes on one object: the first takes the object's model, the others get models of
// their own over its mesh, named after their nodes; models that use the node's materials get
// each node's, a model that keeps its own list keeps it on every instance.
TEST_F(EntriesTest, InstancesShareTheMeshAndTakeTheirNodesMaterials)
{
	TestMtl red("Red", Color(1.f, 0.f, 0.f)), blue("Blue", Color(0.f, 0.f, 1.f));
	scene.getMaterial(&red);
	scene.getMaterial(&blue);
	TriObject* box = triBox();
	INode a, b, c;
	a.SetName("Box01");
	b.SetName("Box02");
	c.SetName("Box03");
	for(INode* n : { &a, &b, &c })
		n->SetObjectRef(box);
	a.SetMtl(&red);
	b.SetMtl(&blue);
	c.SetWireColor(0x00FFFFFF);
	scene.getColourMaterial(0x00FFFFFF);
	b.SetNodeTM(0, translation(100.f, 0.f, 0.f));

	Scene_Node& ea = updateNode(a);
	Scene_Node& eb = updateNode(b);
	Scene_Node& ec = updateNode(c);
	settle();
	Reference<Scene_Object> object = ea.object;
	ASSERT_EQ(object->models.size(), 1u);
	EXPECT_EQ(object->useCount, 3u);
	ASSERT_EQ(ea.models.size(), 1u);
	ASSERT_EQ(eb.models.size(), 1u);
	ASSERT_EQ(ec.models.size(), 1u);
	EXPECT_EQ(ea.models[0].getPointer(), object->models[0].model.getPointer());
	EXPECT_NE(eb.models[0].getPointer(), ea.models[0].getPointer());
	EXPECT_EQ(eb.models[0]->geometry.getPointer(), ea.models[0]->geometry.getPointer());
	EXPECT_EQ(ec.models[0]->geometry.getPointer(), ea.models[0]->geometry.getPointer());
	EXPECT_EQ(ea.models[0]->name.str(), "Box01");
	EXPECT_EQ(eb.models[0]->name.str(), "Box02");
	EXPECT_EQ(ec.models[0]->name.str(), "Box03");
	for(Scene_Node* e : { &ea, &eb, &ec })
		EXPECT_TRUE(inRoot(e->models[0]));
	ASSERT_EQ(ea.models[0]->materials.size(), 1u);
	EXPECT_EQ(ea.models[0]->materials[0].getPointer(), scene.materialMap[red.GetHandle()].node.getPointer());
	EXPECT_EQ(eb.models[0]->materials[0].getPointer(), scene.materialMap[blue.GetHandle()].node.getPointer());
	EXPECT_EQ(ec.models[0]->materials[0]->getName().str(), "Wire_Material_16777215");
	// Transforms of each node, in metres.
	ASSERT_EQ(eb.models[0]->keyframes.size(), 1u);
	EXPECT_NEAR(eb.models[0]->keyframes[0].pos[0], 1.0, 1e-9);
	EXPECT_NEAR(ea.models[0]->keyframes[0].pos[0], 0.0, 1e-9);

	// A second pass changes nothing; a model that keeps its own materials keeps them on every
	// instance after the models are rebuilt.
	const size_t nodes = scene.root->getUIDTable().size();
	updateNode(b);
	EXPECT_EQ(scene.root->getUIDTable().size(), nodes);
	Veltra::SceneNodeMaterialRef own = new Veltra::SceneNodeMaterial();
	object->models[0].usesNodeMaterial = false;
	object->models[0].model->materials = Veltra::Vector<Veltra::SceneNodeRef>(1, own);
	// Models made again for an entry that is not the object's first.
	const auto rebuildInstance = [&](Scene_Node& entry, INode& node) {
		object->useCount = 1;
		entry.flags &= ~Scene_Node::MODELS_CURRENT;
		entry.invalidate();
		updateNode(node);
	};
	rebuildInstance(eb, b);
	ASSERT_EQ(eb.models.size(), 1u);
	ASSERT_EQ(eb.models[0]->materials.size(), 1u);
	EXPECT_EQ(eb.models[0]->materials[0].getPointer(), own.getPointer());

	// The third model of a node is named with its index.
	object->models.resize(3, object->models[0]);
	rebuildInstance(ec, c);
	ASSERT_EQ(ec.models.size(), 3u);
	EXPECT_EQ(ec.models[2]->name.str(), "Box03_model_0002");
}

// Wire colours name their materials by the unsigned decimal and give a diffuse of the colour;
// a render instance without material gets the grey one.
TEST_F(EntriesTest, WireColoursAndRenderInstances)
{
	struct Case
	{
		DWORD colour;
		const char* name;
		double r, g, b;
	};
	for(const Case& c : { Case{ 0x000000, "Wire_Material_0", 0, 0, 0 }, Case{ 0xFFFFFF, "Wire_Material_16777215", 1, 1, 1 },
			 Case{ 0x00804020, "Wire_Material_8405024", 32 / 255.0, 64 / 255.0, 128 / 255.0 } })
	{
		const Veltra::SceneNodeMaterialRef node = scene.getColourMaterial(c.colour);
		ASSERT_FALSE(node.isNull());
		EXPECT_TRUE(inRoot(node));
		EXPECT_EQ(node->getName().str(), c.name);
		const auto* diffuse = dynamic_cast<const Veltra::DiffuseMaterial*>(node->material.getPointer());
		ASSERT_NE(diffuse, nullptr);
		const auto* albedo = dynamic_cast<const Veltra::ConstantWavelengthDependentParam*>(diffuse->albedo.getPointer());
		ASSERT_NE(albedo, nullptr);
		const auto* rgb = dynamic_cast<const Veltra::RGBSpectrum*>(albedo->spectrum.getPointer());
		ASSERT_NE(rgb, nullptr);
		EXPECT_NEAR(rgb->rgb[0], c.r, 1e-7);
		EXPECT_NEAR(rgb->rgb[1], c.g, 1e-7);
		EXPECT_NEAR(rgb->rgb[2], c.b, 1e-7);
		EXPECT_EQ(scene.getColourMaterial(c.colour).getPointer(), node.getPointer());
	}

	TriObject* box = triBox();
	INode owner;
	owner.SetName("Box01");
	owner.SetObjectRef(box);
	updateNode(owner);
	owner.Hide(TRUE); // instances have no host visibility
	Scene_Node instance(scene.nodeMap.begin()->second.object, translation(0.f, 0.f, 200.f), nullptr);
	instance.update(scene, &owner);
	ASSERT_EQ(instance.models.size(), 1u);
	EXPECT_EQ(instance.models[0]->materials[0]->getName().str(), "Wire_Material_13421772");
	EXPECT_NEAR(instance.models[0]->keyframes[0].pos[2], 2.0, 1e-9);
	EXPECT_TRUE(inRoot(instance.models[0]));
	// An instance material that no longer resolves gives the fallback.
	{
		TestMtl gone("Gone");
		instance.setInstanceMaterial(&gone);
	}
	instance.update(scene, &owner);
	EXPECT_EQ(instance.models[0]->materials[0].getPointer(), scene.getInvalidMaterial().getPointer());
}

// A hidden node's models leave the root and come back when it is shown; an excluded node leaves
// nothing.
TEST_F(EntriesTest, HiddenAndExcludedNodes)
{
	TriObject* box = triBox();
	INode node;
	node.SetName("Box01");
	node.SetObjectRef(box);
	Scene_Node& entry = updateNode(node);
	settle();
	ASSERT_EQ(entry.models.size(), 1u);
	const Veltra::SceneNodeModelRef model = entry.models[0];
	EXPECT_TRUE(inRoot(model));

	node.Hide(TRUE);
	entry.invalidateVisibility();
	updateNode(node);
	EXPECT_TRUE(entry.hidden);
	EXPECT_FALSE(inRoot(model));
	// Still hidden: asked again on every pass.
	EXPECT_FALSE(scene.time.coveredBy(entry.validity));

	node.Hide(FALSE);
	entry.invalidateVisibility();
	updateNode(node);
	EXPECT_FALSE(entry.hidden);
	EXPECT_TRUE(inRoot(model));
	EXPECT_EQ(entry.models[0].getPointer(), model.getPointer());
	EXPECT_EQ(model->getDirtyFlags(), 33u); // content and transform, no longer removed

	scene.setNodeExcluded(node.GetHandle(), true);
	updateNode(node);
	EXPECT_TRUE(entry.models.empty());
	EXPECT_FALSE(inRoot(model));
	EXPECT_EQ(entry.validity, FOREVER);
	scene.setNodeExcluded(0, true); // ignored
}

// A material that is neither a plug-in nor a standard material becomes a diffuse of its colour
// with its validity; inside that validity nothing is rebuilt.
TEST_F(EntriesTest, OtherMaterialsBecomeDiffuseOfTheirColour)
{
	TestMtl paint("Paint", Color(0.2f, 0.4f, 0.6f));
	paint.validity = Interval(-100, 100);
	const Veltra::SceneNodeMaterialRef node = scene.getMaterial(&paint);
	EXPECT_TRUE(inRoot(node));
	EXPECT_EQ(node->getName().str(), "Paint");
	EXPECT_EQ(paint.updates, 1);
	Scene_Material& entry = scene.materialMap[paint.GetHandle()];
	EXPECT_EQ(entry.validity, Interval(-100, 100));
	EXPECT_EQ(entry.emitter, 0);
	const auto* diffuse = dynamic_cast<const Veltra::DiffuseMaterial*>(node->material.getPointer());
	ASSERT_NE(diffuse, nullptr);
	EXPECT_FALSE(diffuse->random_triangle_colours);
	const auto* rgb = dynamic_cast<const Veltra::RGBSpectrum*>(
		static_cast<const Veltra::ConstantWavelengthDependentParam*>(diffuse->albedo.getPointer())->spectrum.getPointer());
	ASSERT_NE(rgb, nullptr);
	EXPECT_EQ(rgb->rgb[1], (double)0.4f);

	const Veltra::MaterialRef built = node->material;
	entry.update(scene, &paint);
	EXPECT_EQ(paint.updates, 1);
	EXPECT_EQ(node->material.getPointer(), built.getPointer());
	// Outside it the material is rebuilt into the same node.
	scene.setTime(200);
	entry.update(scene, &paint);
	EXPECT_EQ(paint.updates, 2);
	EXPECT_NE(node->material.getPointer(), built.getPointer());
	EXPECT_EQ(scene.materialMap[paint.GetHandle()].node.getPointer(), node.getPointer());
}

// An object whose mesh the SDK or the extent check refuses gives a warning naming the node and
// no model; nothing is thrown to the host.
TEST_F(EntriesTest, ARefusedMeshGivesAWarningAndNoModel)
{
	struct Case
	{
		const char* name;
		Point3 vertex;
		const char* reason;
	};
	const Case cases[] = {
		{ "Broken01", Point3(std::nanf(""), 0.f, 0.f), "non-finite" },
		// Far outside any scene: the render would fail with an error that names no node.
		{ "Far01", Point3(1e20f, 0.f, 0.f), "lies at (" },
	};
	INode nodes_of_cases[2]; // alive together: each has a handle of its own
	for(const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		TriObject* box = triBox();
		box->GetMesh().setVert(0, c.vertex);
		box->GetMesh().faces[0].setSmGroup(2); // explicit normals: the position is written as is
		INode& node = nodes_of_cases[&c - cases];
		node.SetName(c.name);
		node.SetObjectRef(box);
		const size_t nodes = scene.root->getUIDTable().size();
		Scene_Node* entry = nullptr;
		EXPECT_NO_THROW(entry = &updateNode(node));
		EXPECT_TRUE(entry->models.empty());
		const std::vector<std::string> lines = takeLines();
		ASSERT_EQ(lines.size(), 1u);
		EXPECT_EQ(lines[0].rfind(std::string("WARNING: Failed to export object ") + c.name + ": ", 0), 0u) << lines[0];
		EXPECT_NE(lines[0].find(c.reason), std::string::npos) << lines[0];
		EXPECT_EQ(scene.root->getUIDTable().size(), nodes);
		// Not repeated while nothing changes.
		updateNode(node);
		EXPECT_TRUE(takeLines().empty());
	}
}

// Three coloured boxes and an instance of the first, brought up by their node entries and
// written as a scene file, read back into the same models, shared mesh, materials and
// keyframes.
TEST_F(EntriesTest, BoxesWrittenAndReadBack)
{
	TestMtl red("Red", Color(1.f, 0.f, 0.f)), green("Green", Color(0.f, 1.f, 0.f)), blue("Blue", Color(0.f, 0.f, 1.f));
	TriObject* first = triBox();
	INode a, b, c, d;
	const char* names[4] = { "Box01", "Box02", "Box03", "Box04" };
	INode* nodes[4] = { &a, &b, &c, &d };
	TestMtl* materials[4] = { &red, &green, &blue, &green };
	for(int i = 0; i < 4; ++i)
	{
		nodes[i]->SetName(names[i]);
		nodes[i]->SetObjectRef(i == 3 ? first : i == 0 ? first : triBox());
		nodes[i]->SetMtl(materials[i]);
		nodes[i]->SetNodeTM(0, translation(100.f * i, 50.f, 0.f));
		scene.getMaterial(materials[i]);
	}
	for(INode* n : nodes)
		updateNode(*n);
	settle();
	const std::string path = tmp.file("boxes.vls");
	scene.root->writeToXMLFile(path, false, nullptr);
	Reference<Veltra::SceneNodeRoot> back = SceneParser().parseSceneFile(tmp.path(), path);
	ASSERT_FALSE(back.isNull());

	std::map<std::string, Veltra::SceneNodeModel*> models;
	for(const auto& entry : back->getUIDTable())
		if(auto* model = dynamic_cast<Veltra::SceneNodeModel*>(entry.second.getPointer()))
			models[model->name.str()] = model;
	ASSERT_EQ(models.size(), 4u);
	for(int i = 0; i < 4; ++i)
	{
		SCOPED_TRACE(names[i]);
		Veltra::SceneNodeModel* model = models[names[i]];
		ASSERT_NE(model, nullptr);
		ASSERT_EQ(model->keyframes.size(), 1u);
		const Veltra::SceneNodeModel& original = *scene.nodeMap[nodes[i]->GetHandle()].models[0];
		EXPECT_TRUE(model->keyframes[0] == original.keyframes[0]);
		EXPECT_NEAR(model->keyframes[0].pos[0], 1.0 * i, 1e-9);
		ASSERT_EQ(model->material_uids.size(), 1u);
		auto* material = dynamic_cast<Veltra::SceneNodeMaterial*>(back->getNodeForUID(model->material_uids[0]));
		ASSERT_NE(material, nullptr);
		EXPECT_EQ(material->getName().str(), materials[i]->GetName().str());
		EXPECT_EQ(model->material_uids[0], original.materials[0]->getUID());
		EXPECT_EQ(model->geometry_uid, original.geometry->getUID());
	}
	EXPECT_EQ(models["Box04"]->geometry_uid, models["Box01"]->geometry_uid);
	EXPECT_NE(models["Box02"]->geometry_uid, models["Box01"]->geometry_uid);
	EXPECT_EQ(models["Box04"]->material_uids[0], models["Box02"]->material_uids[0]);
	auto* mesh = dynamic_cast<Veltra::SceneNodeMesh*>(back->getNodeForUID(models["Box01"]->geometry_uid));
	EXPECT_NE(mesh, nullptr);
}

namespace
{

// A plug-in material whose build succeeds, emitting, or fails.
class PluginMtl : public Mtl, public VM_Material_Interface
{
public:
	PluginMtl(const char* name, bool builds, bool emits) : builds(builds), emits(emits) { SetName(name); }
	void* GetInterface(ULONG id) override { return id == VM_MATERIAL_INTERFACE_ID ? static_cast<VM_Material_Interface*>(this) : nullptr; }
	RefResult NotifyRefChanged(const Interval&, RefTargetHandle, PartID&, RefMessage, BOOL) override { return REF_SUCCEED; }
	void MaybeAutoDelete() override {}
	bool buildMaterial(Veltra::SceneNodeMaterialRef& node, VM_Scene_Interface& scene) override
	{
		++builds_seen;
		EXPECT_EQ(scene.getRootNode()->getNodeForUID(node->getUID()), node.getPointer()); // made and added first
		node->material = new Veltra::NullMaterial();
		return builds;
	}
	bool isEmitter() override { return emits; }

	bool builds, emits;
	int builds_seen = 0;
};

} // namespace

// A plug-in material fills its node; one that fails leaves a magenta material of the node's own
// under the host material's name, and the fallback keeps its name. Emitters are counted.
TEST_F(EntriesTest, PluginMaterialsBuildTheirNodes)
{
	PluginMtl lamp("Lamp", true, true), broken("Broken", false, false);
	const Veltra::SceneNodeMaterialRef lit = scene.getMaterial(&lamp);
	EXPECT_EQ(lamp.builds_seen, 1);
	EXPECT_NE(dynamic_cast<Veltra::NullMaterial*>(lit->material.getPointer()), nullptr);
	EXPECT_EQ(lit->getName().str(), "Lamp");
	EXPECT_EQ(scene.materialMap[lamp.GetHandle()].emitter, 1);
	EXPECT_EQ(scene.getEmitterCount(), 1);
	// Found again, not built again.
	EXPECT_EQ(scene.getMaterial(&lamp).getPointer(), lit.getPointer());
	EXPECT_EQ(lamp.builds_seen, 1);

	const Veltra::SceneNodeMaterialRef failed = scene.getMaterial(&broken);
	EXPECT_NE(failed.getPointer(), scene.getInvalidMaterial().getPointer());
	EXPECT_EQ(failed->getName().str(), "Broken");
	EXPECT_EQ(scene.getInvalidMaterial()->getName().str(), "Invalid_Material");
	const auto* diffuse = dynamic_cast<const Veltra::DiffuseMaterial*>(failed->material.getPointer());
	ASSERT_NE(diffuse, nullptr);
	const auto* rgb = dynamic_cast<const Veltra::RGBSpectrum*>(
		static_cast<const Veltra::ConstantWavelengthDependentParam*>(diffuse->albedo.getPointer())->spectrum.getPointer());
	ASSERT_NE(rgb, nullptr);
	EXPECT_EQ(rgb->rgb[0], 1.0);
	EXPECT_EQ(rgb->rgb[1], 0.0);
	EXPECT_EQ(rgb->rgb[2], 1.0);
	EXPECT_EQ(scene.getEmitterCount(), 1);
	EXPECT_EQ(scene.getMaterial(nullptr).getPointer(), scene.getInvalidMaterial().getPointer());
}

// A changed object is converted again: every node of it rebuilds its models over the new mesh,
// and the old mesh and models leave the root.
TEST_F(EntriesTest, AConvertedAgainObjectRebuildsEveryInstance)
{
	TriObject* box = triBox();
	INode a, b;
	a.SetName("Box01");
	b.SetName("Box02");
	a.SetObjectRef(box);
	b.SetObjectRef(box);
	Scene_Node& ea = updateNode(a);
	Scene_Node& eb = updateNode(b);
	settle();
	const Veltra::SceneNodeRef old_mesh = ea.models[0]->geometry;
	const Veltra::SceneNodeModelRef old_a = ea.models[0], old_b = eb.models[0];
	const size_t nodes = scene.root->getUIDTable().size();

	ea.invalidateGeometry();
	eb.invalidate();
	updateNode(a);
	updateNode(b);
	settle();
	ASSERT_EQ(ea.models.size(), 1u);
	ASSERT_EQ(eb.models.size(), 1u);
	EXPECT_EQ(ea.models[0].getPointer(), ea.object->models[0].model.getPointer());
	EXPECT_NE(ea.models[0].getPointer(), old_a.getPointer());
	EXPECT_NE(eb.models[0].getPointer(), old_b.getPointer());
	EXPECT_NE(ea.models[0]->geometry.getPointer(), old_mesh.getPointer());
	EXPECT_EQ(eb.models[0]->geometry.getPointer(), ea.models[0]->geometry.getPointer());
	EXPECT_FALSE(inRoot(old_mesh));
	EXPECT_FALSE(inRoot(old_a));
	EXPECT_FALSE(inRoot(old_b));
	EXPECT_TRUE(inRoot(ea.models[0]->geometry));
	EXPECT_EQ(scene.root->getUIDTable().size(), nodes);
	EXPECT_EQ(eb.models[0]->name.str(), "Box02");
}
