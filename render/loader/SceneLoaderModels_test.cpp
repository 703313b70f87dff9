/*
 * Runs SceneLoader on small scene graphs built in memory and checks what reaches the world, which
 * lines are printed and which messages are thrown. The Scene helper joins a Fixture, with its
 * loader, context, world and output, to a root node that hands out UIDs, so nodes are added to the
 * root before they are loaded. Table-driven tests make a new Scene for each case, because the
 * material cache, the warning count and the world would otherwise carry over. Expected messages
 * with UIDs are put together only after the nodes exist.
 */
#include "render/loader/SceneLoader.h"

#include "render/loader/LoaderTestUtils.h"
#include "render/camera/IESDatum.h"
#include "render/geometry/RaySphere.h"
#include "render/materials/Material.h"
#include "render/shading/DisplacedQuad.h"
#include "render/world/RenderObject.h"
#include "render/world/World.h"
#include "sdk/EmissionScale.h"
#include "sdk/IESProfile.h"
#include "sdk/Mesh.h"
#include "sdk/Rotation.h"
#include "sdk/SceneNodeBackgroundSettings.h"
#include "sdk/SceneNodeDisplacedQuad.h"
#include "sdk/SceneNodeMesh.h"
#include "sdk/SceneNodeModel.h"
#include "sdk/SceneNodeScatter.h"
#include "sdk/SceneNodeSectionPlane.h"
#include "sdk/SceneNodeSphere.h"
#include "sdk/ShaderInfo.h"
#include "core/FileUtils.h"
#include "core/Matrix3d.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>

using namespace LoaderTest;
using Veltra::SceneLoaderExcep;

namespace
{

// A mesh of one triangle per material slot (triangle i uses material index i).
Veltra::MeshRef slotMesh(uint32_t num_slots)
{
	Veltra::MeshRef mesh = new Veltra::Mesh();
	for(uint32_t i = 0; i < num_slots; ++i)
	{
		// Triangles are 1 wide and start 2 apart, so they don't touch. Triangle 2 has the vertices
		// 6, 7 and 8 and starts at x = 4. Triangle 0, the whole of a one-slot mesh, has the
		// corners (0, 0), (1, 0) and (0, 1).
		const float x = (float)i * 2;
		mesh->addVertex(Veltra::Mesh::Vec3f{ x, 0, 0 }, Veltra::Mesh::Vec3f{ 0, 0, 1 });
		mesh->addVertex(Veltra::Mesh::Vec3f{ x + 1, 0, 0 }, Veltra::Mesh::Vec3f{ 0, 0, 1 });
		mesh->addVertex(Veltra::Mesh::Vec3f{ x, 1, 0 }, Veltra::Mesh::Vec3f{ 0, 0, 1 });
		const uint32_t v[3] = { 3 * i, 3 * i + 1, 3 * i + 2 }, uv[3] = { 0, 0, 0 };
		mesh->addTriangle(v, uv, i);
	}
	mesh->validate();
	return mesh;
}

// A scene graph to place models in: material and geometry nodes get their UIDs from the root.
struct Scene
{
	Fixture f;
	Reference<Veltra::SceneNodeRoot> root = new Veltra::SceneNodeRoot();

	Reference<Veltra::SceneNodeMaterial> material(const std::string& name)
	{
		Reference<Veltra::SceneNodeMaterial> m = diffuseNode(name, rgbParam(0.2, 0.4, 0.6));
		root->addNode(m);
		return m;
	}
	// Each call makes a new node with its own mesh data; a test that wants shared geometry keeps
	// the returned reference and passes it on.
	Reference<Veltra::SceneNodeMesh> mesh(uint32_t num_slots, const std::string& name = "mesh")
	{
		Reference<Veltra::SceneNodeMesh> m = new Veltra::SceneNodeMesh();
		m->setName(name);
		m->mesh = slotMesh(num_slots);
		root->addNode(m);
		return m;
	}
	Reference<Veltra::SceneNodeModel> model(const std::string& name, const Veltra::SceneNodeRef& geometry,
		const std::vector<Veltra::SceneNodeRef>& materials)
	{
		Reference<Veltra::SceneNodeModel> m = new Veltra::SceneNodeModel();
		m->setName(name);
		m->geometry = geometry;
		// The default rotation and the one default keyframe leave the geometry where it is. The
		// keyframe is needed because loadModel throws without one, so tests with their own
		// keyframes clear the list first.
		m->rotation = new Veltra::MatrixRotation();
		m->keyframes.push_back(Veltra::KeyFrame());
		for(const Veltra::SceneNodeRef& mat : materials)
			m->materials.push_back(mat);
		root->addNode(m);
		return m;
	}
	Reference<RenderObject> load(const Reference<Veltra::SceneNodeModel>& m) { return f.loader.loadModel(m.getPointer(), f.context); }
	std::string failure(const Reference<Veltra::SceneNodeModel>& m)
	{
		// Gives the text of the SceneLoaderExcep that the load throws, or TestUtils::no_exception
		// when it doesn't throw.
		return TestUtils::messageOf<SceneLoaderExcep>([&] { load(m); });
	}
	std::vector<std::string>& lines() { return f.output.lines; }
};

std::string uidOf(const Veltra::SceneNode& n) { return std::to_string(n.getUID().value()); }

// A valid type C profile of constant intensity 100 cd over the lower hemisphere.
const char* const STAND_IN_PROFILE =
	"IESNA:LM-63-2002\n"
	"TILT=NONE\n"
	"1 -1 1 3 1 1 2 0 0 0\n"
	"1 1 100\n"
	"0 45 90\n"
	"0\n"
	"100 100 100\n";

} // namespace


// Slot materials and warnings over the number of listed materials for a 3-slot mesh; an
// empty entry counts as missing.
TEST(SceneLoaderModels, SlotsTakeListedMaterialsThenRepeatTheLast)
{
	struct Case
	{
		const char* name;
		std::vector<int> listed; // indexes into the four materials; -1 an empty entry
		std::vector<int> slots; // -1 the default material
		std::vector<std::string> warnings;
	};
	// In "empty entry" slot 1 has nothing of its own and repeats material 0. In "empty first
	// entry" the default stays in slot 0, since slot 1 has its own entry. Neither prints a
	// warning, because the list is as long as the slots.
	const std::vector<Case> cases = {
		{ "none", {}, { -1, -1, -1 }, { "WARNING: Model 'm' doesn't reference any materials. Using default material." } },
		{ "fewer", { 2 }, { 2, 2, 2 }, { "WARNING: Model 'm' references fewer materials (1) than the geometry (3)." } },
		{ "two", { 1, 0 }, { 1, 0, 0 }, { "WARNING: Model 'm' references fewer materials (2) than the geometry (3)." } },
		{ "equal", { 0, 1, 2 }, { 0, 1, 2 }, {} },
		{ "more", { 3, 2, 1, 0 }, { 3, 2, 1 }, {} },
		{ "empty entry", { 0, -1, 2 }, { 0, 0, 2 }, {} },
		{ "empty first entry", { -1, 1, 2 }, { -1, 1, 2 }, {} },
	};
	for(const Case& c : cases)
	{
		Scene s;
		std::vector<Reference<Veltra::SceneNodeMaterial>> mats;
		// Four materials for three slots let the "more" case list one past the end; its last
		// entry, material 0, must not show up in a slot.
		for(int i = 0; i < 4; ++i)
			mats.push_back(s.material("mat" + std::to_string(i)));
		std::vector<Veltra::SceneNodeRef> listed;
		for(int i : c.listed)
			listed.push_back(i < 0 ? Veltra::SceneNodeRef() : Veltra::SceneNodeRef(mats[i]));
		const Reference<RenderObject> ob = s.load(s.model("m", s.mesh(3), listed));
		ASSERT_TRUE(ob.nonNull()) << c.name;
		ASSERT_EQ(ob->getNumMaterials(), 3u) << c.name;
		for(size_t i = 0; i < 3; ++i)
		{
			// Compares pointers, so an equal but separately built material would fail. The at()
			// call throws if the loader hasn't registered the material under its node's UID.
			const Material* expected = c.slots[i] < 0 ? s.f.loader.default_material.getPointer()
				: s.f.loader.materials_by_uid.at(mats[c.slots[i]]->getUID().value()).getPointer();
			EXPECT_EQ(ob->getMaterial(i), expected) << c.name << " slot " << i;
		}
		EXPECT_EQ(s.lines(), c.warnings) << c.name;
		// The "none" case prints a warning too but leaves the count at 0, because that message
		// doesn't go through the counted path.
		EXPECT_EQ(s.f.loader.material_ref_warning_count, c.name == std::string("fewer") || c.name == std::string("two") ? 1 : 0) << c.name;
	}
}


// Generated geometry has one slot and takes the default material without a word.
TEST(SceneLoaderModels, DisplacedQuadWithoutMaterialsTakesTheDefaultSilently)
{
	Scene s;
	Reference<Veltra::ShaderInfo> shader = new Veltra::ShaderInfo(Veltra::Vector<Veltra::ShaderParamRef>(), Veltra::Vector<Veltra::String>(),
		Veltra::Vector<Veltra::Texture>(),
		"def evalDisplacement(opaque env, vec2 uv) real : 0.0\n"
		"def getBounds(opaque env, vec2 lo, vec2 hi) vec2 : vec2([0.0f, 0.0f]v)\n");
	Reference<Veltra::SceneNodeDisplacedQuad> quad = new Veltra::SceneNodeDisplacedQuad(shader, 2.f, 3.f);
	s.root->addNode(quad);
	const Reference<RenderObject> ob = s.load(s.model("ground", quad, {}));
	ASSERT_TRUE(ob.nonNull());
	// The cast shows that the displaced quad itself was built and not some mesh in its place.
	EXPECT_NE(dynamic_cast<const DisplacedQuad*>(&ob->getGeometry()), nullptr);
	ASSERT_EQ(ob->getNumMaterials(), 1u);
	EXPECT_EQ(ob->getMaterial(0), s.f.loader.default_material.getPointer());
	EXPECT_TRUE(s.lines().empty());

	// Each reference builds its own quad.
	const Reference<RenderObject> again = s.load(s.model("ground2", quad, {}));
	// The first object is still alive here, so a second quad can't reuse its address and the
	// pointers differ only if two were built.
	EXPECT_NE(&again->getGeometry(), &ob->getGeometry());
}


// The count covers every model of the loader: 100 warnings, then one suppression line, then
// silence; uncounted warnings still print.
TEST(SceneLoaderModels, MaterialReferenceWarningsAreSuppressedAfterOneHundred)
{
	Scene s;
	const Reference<Veltra::SceneNodeMaterial> mat = s.material("mat");
	const Reference<Veltra::SceneNodeMesh> mesh = s.mesh(2);
	// One material on a two-slot mesh makes every model ask for the warning. Models 0 to 99 get a
	// line, model 100 triggers the notice and 101 and 102 are silent: 101 lines, but a count of
	// 103.
	for(int i = 0; i < 103; ++i)
		ASSERT_TRUE(s.load(s.model("m" + std::to_string(i), mesh, { mat })).nonNull());
	ASSERT_EQ(s.lines().size(), 101u);
	EXPECT_EQ(s.lines()[0], "WARNING: Model 'm0' references fewer materials (1) than the geometry (2).");
	EXPECT_EQ(s.lines()[99], "WARNING: Model 'm99' references fewer materials (1) than the geometry (2).");
	EXPECT_EQ(s.lines()[100], "Suppressing further warnings about material references.");
	EXPECT_EQ(s.f.loader.material_ref_warning_count, 103);

	// With an empty list the other message is used, which bypasses the limit. The model still
	// loads, which makes 104 objects.
	s.load(s.model("bare", mesh, {}));
	EXPECT_EQ(s.lines().back(), "WARNING: Model 'bare' doesn't reference any materials. Using default material.");
	EXPECT_EQ(s.f.world.objects.size(), 104u);
}


// Each problem gives its warning (the model is left out) or its error; the world keeps only
// what loaded.
TEST(SceneLoaderModels, ModelsThatCannotBePlacedWarnOrFail)
{
	struct Case
	{
		// Names the case in failure output and also picks out the one case whose message is
		// compared by its beginning.
		const char* name;
		// Builds the model; returns the expected warning or error with the node's UIDs in it.
		std::function<std::string(Scene&, Reference<Veltra::SceneNodeModel>&)> build;
		bool is_error;
	};
	const std::vector<Case> cases = {
		{ "no geometry", [](Scene& s, Reference<Veltra::SceneNodeModel>& m) {
			m = s.model("nomesh", Veltra::SceneNodeRef(), {});
			// With the keyframes gone too, loadModel would throw if it checked them before the
			// geometry.
			m->keyframes.clear(); // the geometry is looked at first
			return std::string("WARNING: Model 'nomesh' doesn't reference a mesh, ignoring."); }, false },
		{ "no keyframes", [](Scene& s, Reference<Veltra::SceneNodeModel>& m) {
			m = s.model("still", s.mesh(1), {});
			m->keyframes.clear();
			return std::string("Model 'still' does not have any keyframes. At least one keyframe is required."); }, true },
		{ "mesh of zero slots", [](Scene& s, Reference<Veltra::SceneNodeModel>& m) {
			Reference<Veltra::SceneNodeMesh> mesh = s.mesh(1, "slotless");
			// Only the count is cleared and the triangle stays, so the geometry still loads and
			// the slot check is what rejects the model.
			mesh->mesh->num_materials_referenced = 0;
			m = s.model("z", mesh, { s.material("a") });
			return "WARNING: Mesh 'slotless' (UID: " + uidOf(*mesh) + ") used in Model 'z' references zero materials, ignoring."; }, false },
		{ "rejected transform", [](Scene& s, Reference<Veltra::SceneNodeModel>& m) {
			m = s.model("late", s.mesh(1), { s.material("a") });
			m->keyframes.push_back(Veltra::KeyFrame());
			// The position differs from the first keyframe's, so the path really moves and its
			// last time of 0.5 is refused.
			m->keyframes[1].pos[0] = 1;
			m->keyframes[1].time = 0.5; // a moving path must reach time 1
			return "WARNING: Ignoring model 'late' (UID: " + uidOf(*m) + "):Last frame must have time >= 1.0."; }, false },
		{ "unknown mask", [](Scene& s, Reference<Veltra::SceneNodeModel>& m) {
			m = s.model("masked", s.mesh(1), { s.material("a") });
			// A new Scene has no mask names registered. The expected text has no UID suffix,
			// unlike that of the cases below it.
			m->mask_name = "nowhere";
			return std::string("Found object mask name that wasn't in set of mask names"); }, true },
		{ "scale naming no slot", [](Scene& s, Reference<Veltra::SceneNodeModel>& m) {
			const Reference<Veltra::SceneNodeMaterial> other = s.material("other");
			// The third material is on the model's list but the mesh has two slots, so no slot
			// holds it. This shows that scales are matched against slots and not against the list.
			m = s.model("lamp", s.mesh(2), { s.material("a"), s.material("b"), other });
			Veltra::EmissionScaleRef scale = new Veltra::EmissionScale(Veltra::EmissionScale::Measure_Luminance, 5.0);
			scale->material = other;
			m->emission_scales.push_back(scale);
			return "Error while loading emission scales: No material with UID " + uidOf(*other) + " assigned to model. (model UID: " +
				uidOf(*m) + ")"; }, true },
		{ "profile naming no slot", [](Scene& s, Reference<Veltra::SceneNodeModel>& m) {
			const Reference<Veltra::SceneNodeMaterial> other = s.material("other");
			m = s.model("lamp", s.mesh(1), { s.material("a") });
			// The profile's file isn't needed: the missing material is reported before any attempt
			// to read it.
			m->ies_profiles.push_back(new Veltra::IESProfile("stand_in.ies", other));
			return "Error while loading IES profiles: No material with UID " + uidOf(*other) + " assigned to model. (model UID: " +
				uidOf(*m) + ")"; }, true },
		{ "unreadable profile", [](Scene& s, Reference<Veltra::SceneNodeModel>& m) {
			const Reference<Veltra::SceneNodeMaterial> a = s.material("a");
			m = s.model("lamp", s.mesh(1), { a });
			// The material does match a slot here, so the loader goes on to open the file. Only
			// the start of the message is expected, as the rest is the reader's own reason.
			m->ies_profiles.push_back(new Veltra::IESProfile(s.f.context.data_dir + "/no_such.ies", a));
			return "Error while loading IES profiles: the profile '" + s.f.context.data_dir + "/no_such.ies' of model 'lamp' could not be read: "; }, true },
	};
	for(const Case& c : cases)
	{
		Scene s;
		Reference<Veltra::SceneNodeModel> m;
		// The build function must run before the load, both to create the model and because the
		// UIDs in the expected text exist only once the nodes are in the graph.
		const std::string expected = c.build(s, m);
		if(c.is_error)
		{
			const std::string message = s.failure(m);
			if(std::string(c.name) == "unreadable profile")
				EXPECT_EQ(message.substr(0, expected.size()), expected) << message;
			else
				EXPECT_EQ(message, expected) << c.name;
		}
		else
		{
			EXPECT_TRUE(s.load(m).isNull()) << c.name;
			// Compares the whole output, so a second line would fail as well.
			EXPECT_EQ(s.lines(), std::vector<std::string>{ expected }) << c.name;
		}
		// Holds after warnings and errors alike, because addObject is the last thing loadModel
		// does.
		EXPECT_TRUE(s.f.world.objects.empty()) << c.name;
		EXPECT_TRUE(s.f.world.scatters.empty()) << c.name;
	}
}


// A scatter whose groups all load joins the world with the node's settings (density and
// evenness clamped), one prototype per group and its shader compiled.
TEST(SceneLoaderModels, ScatterIsBuiltFromTheNode)
{
	Scene s;
	Reference<Veltra::SceneNodeScatter> node = new Veltra::SceneNodeScatter();
	node->setName("grass");
	s.root->addNode(node);
	// The target is never loaded in this test; loadScatter just keeps the node, which is compared
	// by pointer below.
	Reference<Veltra::SceneNodeModel> target = s.model("terrain", s.mesh(1), { s.material("t") });
	node->target_object = target;
	// Density and evenness lie outside their ranges on purpose: -2 has to become 0 and 1.7 has to
	// become 1.
	node->density = -2;
	node->evenness = 1.7;
	node->seed = -5;
	node->view_culling = true;
	node->orient_normal = true;
	node->scale_std_dev = 0.25;
	node->height_std_dev = 0.5;
	node->z_offset = 0.1;
	node->material_uid = 77;
	Veltra::ScatterObjectGroup a;
	a.geometry = s.mesh(2);
	// One material for two slots makes the loader repeat it.
	a.materials.push_back(s.material("a"));
	a.weight = 3;
	// Nine different numbers, so that a transposed or shifted copy of the matrix would show. The
	// group has its own geometry, so they must arrive unmultiplied.
	const double m[9] = { 1, 2, 3, 4, 5, 6, 7, 8, 9 };
	a.transform = new Veltra::MatrixRotation(m);
	node->proto_object_groups.push_back(a);
	Veltra::ScatterObjectGroup b;
	// The second group takes its geometry from a model with the default placement, so its
	// transform must be the identity. Its weight isn't set and must come out as 1.
	b.prototype_object = s.model("proto", s.mesh(1), { s.material("b") });
	node->proto_object_groups.push_back(b);
	node->shader = new Veltra::ShaderInfo();
	node->shader->shader = "def evalScale(int n) real : 2.0\n";

	s.f.loader.loadScatter(node.getPointer(), s.f.context);
	ASSERT_EQ(1u, s.f.world.scatters.size());
	const Scatter& sc = *s.f.world.scatters[0];
	EXPECT_EQ("grass", sc.name);
	EXPECT_EQ(0.0, sc.density);
	EXPECT_EQ(1.0, sc.evenness);
	EXPECT_EQ(-5, sc.seed);
	EXPECT_TRUE(sc.view_culling && sc.orient_normal);
	EXPECT_EQ(0.25, sc.scale_std_dev);
	EXPECT_EQ(0.5, sc.height_std_dev);
	EXPECT_EQ(0.1, sc.z_offset);
	EXPECT_EQ((int32_t)node->getUID().value(), sc.scatterId);
	EXPECT_EQ(target.getPointer(), sc.target_node.getPointer());
	EXPECT_EQ(std::vector<uint32_t>{ 77 }, sc.material_ids);
	ASSERT_EQ(2u, sc.prototypes.size());
	EXPECT_EQ(3.0, sc.prototypes[0].weight);
	EXPECT_EQ(1.0, sc.prototypes[1].weight);
	for(int i = 0; i < 9; ++i)
	{
		EXPECT_EQ((float)m[i], sc.prototypes[0].transform.e[i]);
		// The indexes 0, 4 and 8 are the diagonal of a 3x3 matrix stored in one row.
		EXPECT_EQ(i % 4 == 0 ? 1.f : 0.f, sc.prototypes[1].transform.e[i]);
	}
	ASSERT_EQ(2u, sc.prototypes[0].materials.size()); // the last material repeats for the second slot
	EXPECT_EQ(sc.prototypes[0].materials[0].getPointer(), sc.prototypes[0].materials[1].getPointer());
	EXPECT_TRUE(sc.prototypes[0].geometry.nonNull() && sc.prototypes[1].geometry.nonNull());
	ASSERT_TRUE(sc.evaluator.nonNull());
	// Calling the function proves that the node's shader source was compiled and is the one in
	// use.
	EXPECT_FLOAT_EQ(2.f, sc.evaluator->evalScale(0));

	// NaN evenness becomes 0; no shader, no evaluator; an unset material id adds none.
	node->evenness = std::nan("");
	node->density = 4;
	node->shader = Veltra::ShaderInfoRef();
	node->material_uid = -1;
	// Loading the same node again adds a second scatter and doesn't replace the first, so the new
	// settings are read at index 1.
	s.f.loader.loadScatter(node.getPointer(), s.f.context);
	ASSERT_EQ(2u, s.f.world.scatters.size());
	EXPECT_EQ(0.0, s.f.world.scatters[1]->evenness);
	EXPECT_EQ(4.0, s.f.world.scatters[1]->density);
	EXPECT_TRUE(s.f.world.scatters[1]->evaluator.isNull());
	EXPECT_TRUE(s.f.world.scatters[1]->material_ids.empty());
}


// A profile sets luminous flux on the slots of its material; an emission scale of the same
// material then overrides it; other slots keep (0, 1).
TEST(SceneLoaderModels, EmissionScalesOverrideProfileFluxes)
{
	Scene s;
	std::shared_ptr<IESDatum> profile(IESDatum::fromText(STAND_IN_PROFILE).release());
	// A flux above zero makes sure that the values expected below can't be matched by a field left
	// at zero.
	ASSERT_GT(profile->luminous_flux, 0.f);
	// Put in the cache under the very path that the profiles name, so the loader finds it there
	// and needs no file.
	s.f.cache->ies_profiles["stand_in.ies"] = profile;

	const Reference<Veltra::SceneNodeMaterial> a = s.material("a"), b = s.material("b"), c = s.material("c");
	// Material a fills slots 0 and 2 to check that a profile reaches every slot of its material; c
	// has neither profile nor scale.
	Reference<Veltra::SceneNodeModel> m = s.model("lamp", s.mesh(4), { a, b, a, c });
	m->ies_profiles.push_back(new Veltra::IESProfile("stand_in.ies", a));
	m->ies_profiles.push_back(new Veltra::IESProfile("stand_in.ies", b));
	// Differs from the profile's entry in measure as well as value, so a scale that replaced just
	// one of them would be noticed.
	Veltra::EmissionScaleRef scale = new Veltra::EmissionScale(Veltra::EmissionScale::Measure_LuminousIntensity, 40.0);
	scale->material = b;
	m->emission_scales.push_back(scale);
	// Registered by hand before the load, since loadModel throws for a mask name it can't find.
	s.f.loader.object_mask_index["lamps"] = 3;
	m->mask_name = "lamps";
	m->invisible_to_camera = true;

	const Reference<RenderObject> ob = s.load(m);
	ASSERT_TRUE(ob.nonNull());
	EXPECT_EQ(ob->uid, (int32_t)m->getUID().value());
	EXPECT_EQ(ob->mask_index, 3);
	EXPECT_TRUE(ob->invisible_to_camera);
	ASSERT_EQ(s.f.world.objects.size(), 1u);
	EXPECT_EQ(s.f.world.objects[0].getPointer(), ob.getPointer());
	EXPECT_EQ(s.f.world.uid_index.at(ob->uid), ob.getPointer());

	ASSERT_TRUE(ob->emitter_info.nonNull());
	const std::vector<RenderObject::EmitterParams>& p = ob->emitter_info->emitter_params;
	ASSERT_EQ(p.size(), 4u);
	struct Want
	{
		const IESDatum* ies_profile;
		uint8_t emission_scale_measure;
		double emission_scale_value;
	};
	// Slot 1 keeps its profile although its scale is replaced: loadEmissionScales writes the
	// scales and leaves the profile pointers alone.
	const Want expected[4] = {
		{ profile.get(), RenderObject::EmissionScale_LuminousFlux, profile->luminous_flux },
		{ profile.get(), RenderObject::EmissionScale_LuminousIntensity, 40.0 },
		{ profile.get(), RenderObject::EmissionScale_LuminousFlux, profile->luminous_flux },
		{ nullptr, RenderObject::EmissionScale_None, 1.0 },
	};
	for(int i = 0; i < 4; ++i)
	{
		// Compares addresses, so the slots must point at the cached profile itself and not at a
		// copy.
		EXPECT_EQ(p[i].ies_profile, expected[i].ies_profile) << i;
		EXPECT_EQ(p[i].emission_scale_measure, expected[i].emission_scale_measure) << i;
		EXPECT_DOUBLE_EQ(p[i].emission_scale_value, expected[i].emission_scale_value) << i;
	}
}


// For random keyframes, base rotations and scales the object places points where the node's
// own numbers put them at each keyframe time: pos + R(axis, angle) M (scale B p).
TEST(SceneLoaderModels, ObjectTransformFollowsTheNodeAtEachKeyframe)
{
	// The fixed seed gives the same sequence in each run, so a failing trial can be repeated.
	std::mt19937 rng(42);
	std::uniform_real_distribution<double> u(-1.0, 1.0);
	for(int trial = 0; trial < 20; ++trial)
	{
		Scene s;
		Reference<Veltra::SceneNodeModel> m = s.model("moving", s.mesh(1), { s.material("a") });
		// Cycles through one to four keyframes, which makes five trials of each.
		const int num_keyframes = 1 + trial % 4;
		m->keyframes.clear();
		for(int k = 0; k < num_keyframes; ++k)
		{
			Veltra::KeyFrame kf;
			for(int i = 0; i < 3; ++i)
			{
				kf.pos[i] = 10 * u(rng);
				// The axis isn't normalised, so the test also covers the loader's handling of axes
				// that aren't of unit length.
				kf.axis[i] = u(rng);
			}
			kf.angle = 3 * u(rng);
			for(int i = 0; i < 9; ++i)
				kf.matrix[i] = (i % 4 == 0 ? 1.0 : 0.0) + 0.3 * u(rng);
			// Four keyframes get the times 0, 1/3, 2/3 and 1. The last must reach 1 for a moving
			// path to be accepted, and a single keyframe is handled apart to avoid dividing by
			// zero.
			kf.time = num_keyframes == 1 ? 0.0 : (double)k / (num_keyframes - 1);
			m->keyframes.push_back(kf);
		}
		const double base_axis[3] = { u(rng), u(rng), u(rng) };
		const double base_angle = 3 * u(rng);
		m->rotation = new Veltra::AxisRotation(base_axis, base_angle);
		// Lies between 0.25 and 0.75, so the model is never scaled to nothing or mirrored.
		m->scale = 0.5 + u(rng) * 0.25;

		const Reference<RenderObject> ob = s.load(m);
		ASSERT_TRUE(ob.nonNull()) << trial;

		double base_unit_axis[3];
		const double base_len = std::sqrt(base_axis[0] * base_axis[0] + base_axis[1] * base_axis[1] + base_axis[2] * base_axis[2]);
		for(int i = 0; i < 3; ++i)
			base_unit_axis[i] = base_axis[i] / base_len;
		// The expected placement is worked out in double precision from the node's numbers, apart
		// from the loader's own float conversion.
		const Matrix3d base = Veltra::rotationMatrix3d(base_unit_axis, base_angle);

		// Samples at the keyframe times only; what lies between two keyframes isn't covered here.
		for(const Veltra::KeyFrame& kf : m->keyframes)
		{
			double unit_axis[3];
			const double len = std::sqrt(kf.axis[0] * kf.axis[0] + kf.axis[1] * kf.axis[1] + kf.axis[2] * kf.axis[2]);
			for(int i = 0; i < 3; ++i)
				unit_axis[i] = kf.axis[i] / len;
			const Matrix3d rot = Veltra::rotationMatrix3d(unit_axis, kf.angle);
			Matrix3d stretch;
			for(int i = 0; i < 9; ++i)
				stretch.e[i] = kf.matrix[i];
			for(const Vec4f& p : { Vec4f(1, 0, 0, 1), Vec4f(0.3f, -2, 0.7f, 1) })
			{
				const double p_os[3] = { p[0], p[1], p[2] };
				double a[3], b[3], c[3];
				// The order matters, as these matrices don't commute: base rotation, scale, the
				// keyframe's matrix, its rotation, and then its position in the comparison.
				Veltra::mulMatrix3d(base, p_os, a);
				for(double& x : a)
					x *= m->scale;
				Veltra::mulMatrix3d(stretch, a, b);
				Veltra::mulMatrix3d(rot, b, c);
				Vec4f pos_ws, n_ws;
				float det;
				ob->sampleToWorld((float)kf.time, p, Vec4f(0, 0, 1, 0), pos_ws, n_ws, det);
				for(int i = 0; i < 3; ++i)
					EXPECT_NEAR(pos_ws[i], kf.pos[i] + c[i], 2e-4) << "trial " << trial << " time " << kf.time << " axis " << i;
			}
		}
	}
}


// In each case the keyframes hold the position (1, 2, 3). A single unrotated one moves it into the
// sphere's centre; a rotation of 0.3 or a second keyframe leaves the centre at the origin and the
// position in the path.
TEST(SceneLoaderModels, SpheresAreStaticOnlyForOneUnrotatedKeyframe)
{
	struct Case
	{
		const char* name;
		std::vector<std::pair<double, double>> time_angle; // per keyframe
		Vec4f centre;
		Vec4f first_translation;
	};
	const std::vector<Case> cases = {
		{ "one unrotated", { { 0.0, 0.0 } }, Vec4f(1, 2, 3, 1), Vec4f(0, 0, 0, 0) },
		{ "one rotated", { { 0.0, 0.3 } }, Vec4f(0, 0, 0, 1), Vec4f(1, 2, 3, 0) },
		{ "two unrotated", { { 0.0, 0.0 }, { 1.0, 0.0 } }, Vec4f(0, 0, 0, 1), Vec4f(1, 2, 3, 0) },
	};
	for(const Case& c : cases)
	{
		Scene s;
		Reference<Veltra::SceneNodeSphere> node = new Veltra::SceneNodeSphere();
		node->radius = 0.5;
		node->material = s.material("red");
		for(const auto& ta : c.time_angle)
		{
			Veltra::KeyFrame kf;
			kf.pos[0] = 1;
			kf.pos[1] = 2;
			kf.pos[2] = 3;
			kf.time = ta.first;
			kf.angle = ta.second;
			node->keyframes.push_back(kf);
		}
		s.root->addNode(node);
		const Reference<RenderObject> ob = s.f.loader.loadSphere(node.getPointer(), s.f.context);
		ASSERT_TRUE(ob.nonNull()) << c.name;
		const RaySphere* sphere = dynamic_cast<const RaySphere*>(&ob->getGeometry());
		ASSERT_NE(sphere, nullptr) << c.name;
		for(int i = 0; i < 4; ++i)
			EXPECT_EQ(sphere->centre[i], c.centre[i]) << c.name << " " << i;
		EXPECT_FLOAT_EQ(sphere->radius, 0.5f);
		EXPECT_EQ(ob->uid, (int32_t)node->getUID().value());
		ASSERT_EQ(ob->getNumMaterials(), 1u);
		EXPECT_EQ(ob->getMaterial(0), s.f.loader.materials_by_uid.at(node->material->getUID().value()).getPointer());
		ASSERT_EQ(s.f.world.objects.size(), 1u);

		// The sphere's world centre at time 0 is its centre moved by the keyframes: (1, 2, 3).
		Vec4f pos_ws, n_ws;
		float det;
		// Maps the sphere's own centre through the object's path, so a position that was applied
		// twice, or not at all, would miss (1, 2, 3).
		ob->sampleToWorld(0.f, sphere->centre, Vec4f(0, 0, 1, 0), pos_ws, n_ws, det);
		if(c.centre[0] == 1)
			EXPECT_NEAR(pos_ws[0], 1.f, 1e-6f) << c.name;
		else
			for(int i = 0; i < 3; ++i)
				EXPECT_NEAR(pos_ws[i], (float)(i + 1), 1e-5f) << c.name;
	}
}


// Follows the order of loadSphere's checks: node, material, keyframes. With material and keyframes
// both missing, the material is the one reported.
TEST(SceneLoaderModels, SphereFailures)
{
	Scene s;
	EXPECT_EQ(TestUtils::messageOf<SceneLoaderExcep>([&] { s.f.loader.loadSphere(nullptr, s.f.context); }), "Invalid sphere node.");
	Reference<Veltra::SceneNodeSphere> node = new Veltra::SceneNodeSphere();
	s.root->addNode(node);
	// Captures the node by reference, so each call sees the changes made to it in between.
	const auto failure = [&] { return TestUtils::messageOf<SceneLoaderExcep>([&] { s.f.loader.loadSphere(node.getPointer(), s.f.context); }); };
	node->keyframes.clear();
	EXPECT_EQ(failure(), "Sphere node has no material applied to it.");
	node->material = s.material("m");
	EXPECT_EQ(failure(), "Sphere has no keyframes");
	EXPECT_TRUE(s.f.world.objects.empty());
}


// Unit normals, offsets n.p, modes and the list by cull_geometry; disabled planes add nothing.
TEST(SceneLoaderModels, SectionPlanesGoToTheirList)
{
	struct Case
	{
		double normal[3], point[3];
		int32_t list_type;
		bool cull, enabled;
		Vec4f unit_normal;
		float offset;
	};
	// In the second row (3, 4, 0) has length 5, and the offset is 0.6 * 1 + 0.8 * 1 = 1.4; the
	// point's 9 drops out because the normal has no z part. The third row gives -1 * 2 = -2, so
	// offsets can be negative. The last row is disabled, so its normal and offset aren't looked
	// at.
	const Case cases[] = {
		{ { 0, 0, 2 }, { 0, 0, 5 }, 1, true, true, Vec4f(0, 0, 1, 0), 5.f },
		{ { 3, 4, 0 }, { 1, 1, 9 }, 0, false, true, Vec4f(0.6f, 0.8f, 0, 0), 1.4f },
		{ { -1, 0, 0 }, { 2, 0, 0 }, 0, true, true, Vec4f(-1, 0, 0, 0), -2.f },
		{ { 0, 1, 0 }, { 0, 3, 0 }, 1, false, false, Vec4f(), 0.f },
	};
	for(const Case& c : cases)
	{
		Scene s;
		Reference<Veltra::SceneNodeSectionPlane> node = new Veltra::SceneNodeSectionPlane();
		for(int i = 0; i < 3; ++i)
		{
			node->normal[i] = c.normal[i];
			node->point[i] = c.point[i];
		}
		node->object_list_type = c.list_type;
		node->cull_geometry = c.cull;
		node->enabled = c.enabled;
		// UID 7 is listed twice and out of order; the plane keeps a set, so {3, 7} is expected.
		node->object_list.push_back(Veltra::SceneNodeUID(7));
		node->object_list.push_back(Veltra::SceneNodeUID(3));
		node->object_list.push_back(Veltra::SceneNodeUID(7));
		s.f.loader.loadSectionPlane(node.getPointer(), s.f.context);

		const std::vector<SectionPlane>& used = c.cull ? s.f.world.culling_section_planes : s.f.world.camera_section_planes;
		const std::vector<SectionPlane>& unused = c.cull ? s.f.world.camera_section_planes : s.f.world.culling_section_planes;
		EXPECT_TRUE(unused.empty());
		if(!c.enabled)
		{
			EXPECT_TRUE(used.empty());
			// Nothing was added, so there is no plane to compare and used[0] must not be read.
			continue;
		}
		ASSERT_EQ(used.size(), 1u);
		for(int i = 0; i < 4; ++i)
			EXPECT_NEAR(used[0].normal[i], c.unit_normal[i], 1e-7f) << i;
		EXPECT_NEAR(used[0].offset, c.offset, 1e-6f);
		EXPECT_EQ(used[0].selection_mode, c.list_type);
		EXPECT_EQ(used[0].object_uids, (std::set<int32_t>{ 3, 7 }));
	}
}


// Every warning case adds nothing and ends the scatter quietly; errors carry the scatter's UID.
TEST(SceneLoaderModels, ScatterGroupsWarnOrFail)
{
	struct Case
	{
		const char* name;
		std::function<void(Scene&, Veltra::SceneNodeScatter&)> build;
		std::string warning; // empty: an error
		std::string error;   // with " (model UID: <scatter>)" appended where marked by a trailing '|'
	};
	// Builds a group with its own geometry and no transform, which the cases then change.
	const auto meshGroup = [](Scene& s, uint32_t slots, std::vector<Veltra::SceneNodeRef> mats) {
		Veltra::ScatterObjectGroup g;
		g.geometry = s.mesh(slots);
		for(const Veltra::SceneNodeRef& m : mats)
			g.materials.push_back(m);
		return g;
	};
	const std::vector<Case> cases = {
		{ "no groups", [](Scene&, Veltra::SceneNodeScatter&) {}, "", "" },
		{ "group without geometry", [](Scene&, Veltra::SceneNodeScatter& n) { n.proto_object_groups.push_back(Veltra::ScatterObjectGroup()); },
			"WARNING: Scatter object 'grass' doesn't reference a mesh, ignoring.", "" },
		{ "second group's prototype missing", [&](Scene& s, Veltra::SceneNodeScatter& n) {
			// The first group is good, so this shows that a later bad one discards the scatter as
			// a whole.
			n.proto_object_groups.push_back(meshGroup(s, 1, { s.material("a") }));
			Veltra::ScatterObjectGroup g;
			// Only the UID is set and no node is bound to it. The group still has to count as a
			// prototype group, with a null pointer that loadScatter reports as a missing model.
			g.prototype_object_uid = Veltra::SceneNodeUID(12345);
			n.proto_object_groups.push_back(g); },
			"WARNING: Scatter object 'grass' doesn't reference a model, ignoring.", "" },
		{ "prototype is not a model", [&](Scene& s, Veltra::SceneNodeScatter& n) {
			Veltra::ScatterObjectGroup g;
			g.prototype_object = s.material("a");
			n.proto_object_groups.push_back(g); },
			"WARNING: Scatter object 'grass' doesn't reference a model, ignoring.", "" },
		{ "prototype model without geometry", [&](Scene& s, Veltra::SceneNodeScatter& n) {
			Veltra::ScatterObjectGroup g;
			g.prototype_object = s.model("proto", Veltra::SceneNodeRef(), {});
			n.proto_object_groups.push_back(g); },
			"WARNING: Scatter object 'grass' doesn't reference a mesh, ignoring.", "" },
		{ "empty mesh", [&](Scene& s, Veltra::SceneNodeScatter& n) {
			Veltra::ScatterObjectGroup g;
			Reference<Veltra::SceneNodeMesh> mesh = new Veltra::SceneNodeMesh();
			mesh->mesh = new Veltra::Mesh();
			s.root->addNode(mesh);
			g.geometry = mesh;
			g.materials.push_back(s.material("a"));
			n.proto_object_groups.push_back(g); },
			"WARNING: Scatter object 'grass' referred to a mesh with zero triangles or quads.", "" },
		{ "no materials for the slots", [&](Scene& s, Veltra::SceneNodeScatter& n) {
			// Two slots and no materials: an error for a scatter, where a model would fall back to
			// the default material.
			n.proto_object_groups.push_back(meshGroup(s, 2, {})); },
			"", "prototype_materials was empty|" },
		{ "rotation transform", [&](Scene& s, Veltra::SceneNodeScatter& n) {
			n.proto_object_groups.push_back(meshGroup(s, 2, { s.material("a") }));
			// Even a plain rotation is refused, because loadScatter reads a group transform as
			// nine matrix numbers.
			n.proto_object_groups.back().transform = new Veltra::AxisRotation(0, 0, 1, 0.5); },
			"", "scatter object group transform must be of matrix type|" },
		{ "shader that does not compile", [&](Scene& s, Veltra::SceneNodeScatter& n) {
			n.proto_object_groups.push_back(meshGroup(s, 1, { s.material("a") }));
			n.shader = new Veltra::ShaderInfo();
			// Valid code with the wrong return type, so the error comes from the check on
			// evalScale and reaches the loader as an exception.
			n.shader->shader = "def evalScale(int n) bool : true\n"; },
			"", "evalScale(int, opaque)  must return float.|" },
	};
	for(const Case& c : cases)
	{
		Scene s;
		Reference<Veltra::SceneNodeScatter> node = new Veltra::SceneNodeScatter();
		node->setName("grass");
		s.root->addNode(node);
		c.build(s, *node);
		const std::string message =
			TestUtils::messageOf<SceneLoaderExcep>([&] { s.f.loader.loadScatter(node.getPointer(), s.f.context); });
		if(c.error.empty())
		{
			// A warning must not throw as well; loadScatter simply returns.
			EXPECT_EQ(message, TestUtils::no_exception) << c.name;
			// The geometry loader may have warned first.
			if(c.warning.empty())
				EXPECT_TRUE(s.lines().empty()) << c.name;
			else if(!s.lines().empty())
				EXPECT_EQ(s.lines().back(), c.warning) << c.name;
			else
				ADD_FAILURE() << c.name << ": no warning";
		}
		else
		{
			std::string expected = c.error;
			// Turns "prototype_materials was empty|" into the same text without the bar, followed
			// by the scatter's UID, which isn't known when the table is written.
			if(expected.back() == '|')
				expected = expected.substr(0, expected.size() - 1) + " (model UID: " + uidOf(*node) + ")";
			EXPECT_EQ(message, expected) << c.name;
		}
		EXPECT_TRUE(s.f.world.objects.empty()) << c.name;
	}
}


// Profiles of a scene from outside are read only from its own folder and data/.
TEST(SceneLoaderModels, ConfinedScenesReadOnlyTheirOwnProfiles)
{
	TestUtils::TempDir scene_dir, elsewhere;
	FileUtils::writeEntireFile(scene_dir.file("inside.ies"), std::string(STAND_IN_PROFILE));
	// Both files have the same valid content, so their location alone decides whether they may be
	// read.
	FileUtils::writeEntireFile(elsewhere.file("outside.ies"), std::string(STAND_IN_PROFILE));

	Scene s;
	s.f.context.path_rules.confined = true;
	s.f.context.path_rules.scene_dir = scene_dir.path();
	s.f.context.path_rules.data_dir = testDataDir();
	const auto lampWith = [&](const std::string& path) {
		const Reference<Veltra::SceneNodeMaterial> a = s.material("a");
		Reference<Veltra::SceneNodeModel> m = s.model("lamp", s.mesh(1), { a });
		m->ies_profiles.push_back(new Veltra::IESProfile(path, a));
		return m;
	};

	// The relative name is resolved against the scene's directory, where the file was written.
	const Reference<RenderObject> inside = s.load(lampWith("inside.ies"));
	ASSERT_TRUE(inside.nonNull());
	ASSERT_NE(inside->emitter_info->emitter_params[0].ies_profile, nullptr);

	const Reference<Veltra::SceneNodeModel> outside = lampWith(elsewhere.file("outside.ies"));
	// The text has the "IES profiles" prefix but not "could not be read", because the refusal
	// comes from resolving the path and not from reading the file.
	EXPECT_EQ(s.failure(outside), "Error while loading IES profiles: Refusing to read '" + elsewhere.file("outside.ies") +
		"': it lies outside the scene's directory and data/. (model UID: " + uidOf(*outside) + ")");

	s.f.context.path_rules.confined = false;
	// The very same model now loads, which shows that the path rule had stopped it and not the
	// file.
	EXPECT_TRUE(s.load(outside).nonNull());
}


// A whole graph through the scene load: the model, the sphere, the plane and the background
// all reach the world.
TEST(SceneLoaderModels, SceneLoadPlacesEveryKind)
{
	Scene s;
	s.root->addNode(new Veltra::SceneNodeTonemapping());
	Reference<Veltra::SceneNodeCamera> camera = new Veltra::SceneNodeCamera();
	camera->keyframes.push_back(Veltra::KeyFrame());
	s.root->addNode(camera);
	const Reference<Veltra::SceneNodeMaterial> mat = s.material("a");
	s.model("box", s.mesh(1), { mat });
	Reference<Veltra::SceneNodeSphere> sphere = new Veltra::SceneNodeSphere();
	sphere->material = mat;
	sphere->radius = 1;
	sphere->keyframes.push_back(Veltra::KeyFrame());
	s.root->addNode(sphere);
	Reference<Veltra::SceneNodeSectionPlane> plane = new Veltra::SceneNodeSectionPlane();
	plane->enabled = true;
	plane->cull_geometry = true;
	s.root->addNode(plane);
	Reference<Veltra::SceneNodeBackgroundSettings> background = new Veltra::SceneNodeBackgroundSettings();
	Reference<Veltra::DiffuseMaterial> sky = new Veltra::DiffuseMaterial();
	sky->base_emission = rgbParam(1, 1, 1);
	background->background_material = sky;
	s.root->addNode(background);

	s.f.loader.loadScene(s.f.context, s.root);
	// The model and the sphere are the two objects; the plane and the background are kept
	// elsewhere in the world.
	EXPECT_EQ(s.f.world.objects.size(), 2u);
	EXPECT_EQ(s.f.world.uid_index.count((int32_t)sphere->getUID().value()), 1u);
	EXPECT_EQ(s.f.world.culling_section_planes.size(), 1u);
	EXPECT_TRUE(s.f.world.background_emitter.nonNull());
	// The background's material isn't entered under a UID, or the count would be 2.
	EXPECT_EQ(s.f.loader.materials_by_uid.size(), 1u); // the model and the sphere share it
	EXPECT_TRUE(s.lines().empty());
}


// A prototype model's rotation and scale turn every copy: a mesh made +Y up and stood upright by
// its model (a quarter turn about x, scale 2) gives copies whose +Y axis points up, twice as
// long; the copies stand on the target, not at the prototype's place.
TEST(SceneLoaderModels, ScatterCopiesTakeThePrototypesTransform)
{
	Scene s;
	const Reference<Veltra::SceneNodeModel> target = s.model("floor", s.mesh(1), { s.material("t") });
	// The target is loaded first because this test goes on to make the copies, for which scatter()
	// is given the world.
	ASSERT_TRUE(s.load(target).nonNull());

	const Reference<Veltra::SceneNodeModel> proto = s.model("post", s.mesh(1), { s.material("p") });
	// A quarter turn about x takes +Y to +Z, so with the scale of 2 the point (0, 1, 0) goes to
	// (0, 0, 2). These are the numbers checked in column 1 below.
	proto->rotation = new Veltra::AxisRotation(1, 0, 0, 1.5707963267948966);
	proto->scale = 2;
	// Far outside the target: if the prototype's position leaked into the copies, their x would be
	// near 50 and the last check would fail.
	proto->keyframes[0].pos[0] = 50;
	Reference<Veltra::SceneNodeScatter> node = new Veltra::SceneNodeScatter();
	node->setName("posts");
	s.root->addNode(node);
	node->target_object = target;
	node->density = 40;
	node->seed = 1;
	Veltra::ScatterObjectGroup group;
	group.prototype_object = proto;
	node->proto_object_groups.push_back(group);

	s.f.loader.loadScatter(node.getPointer(), s.f.context);
	ASSERT_EQ(1u, s.f.world.scatters.size());
	std::vector<Reference<RenderObject>> copies;
	s.f.world.scatters[0]->scatter(s.f.world, s.f.output, copies);
	// Without any copies the loop below would pass without checking anything.
	ASSERT_FALSE(copies.empty());
	for(const Reference<RenderObject>& copy : copies)
	{
		const Matrix4f& m = copy->transform_path.objectToWorld;
		// Column 1 is where the model's +Y goes; column 3 the copy's place on the unit triangle.
		EXPECT_NEAR(m.elem(0, 1), 0, 1e-5);
		EXPECT_NEAR(m.elem(1, 1), 0, 1e-5);
		EXPECT_NEAR(m.elem(2, 1), 2, 1e-5);
		// The target's triangle has the corners (0, 0), (1, 0) and (0, 1), so a place on it has x
		// of at least 0 and x + y of at most 1.
		EXPECT_GE(m.elem(0, 3), -1e-5);
		EXPECT_LE(m.elem(0, 3) + m.elem(1, 3), 1 + 1e-5);
	}
}
