// The material conversion entry and lookup: nodes, implicit blends, clay, the material map,
// re-conversion, the background material, the takeover of standard materials and the shader
// records.
#include "exporters/cveltra/source/shader/MaterialConversion.h"

#include "exporters/cveltra/fakehost/HostMaterials.h"
#include "exporters/cveltra/fakehost/HostUndo.h"
#include "exporters/cveltra/source/SceneExport/ExportFrame.h"
#include "exporters/cveltra/source/SceneExport/ExportSceneSettings.h"
#include "exporters/cveltra/source/shader/ChannelConversion.h"
#include "exporters/cveltra/source/testsupport/ShaderHostFixture.h"
#include "core/TestUtils.h"

#include <gtest/gtest.h>

#include <cmath>

using fakehost::Vector;

namespace
{

// Gives each test a frame over the fixture's document. Because a frame remembers the materials it
// has converted, tests that change a parameter and look the material up again use another frame or
// clear the map first.
class MaterialConversionTest : public ShaderHostTest
{
protected:
	void SetUp() override
	{
		ShaderHostTest::SetUp();
		// The base class is set up first, since the frame is built over its document.
		frame = std::make_unique<ExportFrame>(&document, dir.file("scene.vls"), 0, 0, 8, 8, -1.0, false, false);
		// The null material an implicit blend falls back on belongs to the frame, so the further
		// frames that convert in these tests get their defaults as well.
		makeDefaultMaterials(*frame);
	}

	// The cast is to a reference, so a material without a plug-in object throws instead of giving
	// null.
	static CustomVeltraMaterial& object(fakehost::Material* m) { return dynamic_cast<CustomVeltraMaterial&>(*m->object); }
	// Useful only as a difference: the scene root holds other nodes besides those a test creates.
	size_t nodeCount() const { return frame->sceneRoot->getUIDTable().size(); }
	// A standard material in the document.
	fakehost::Material* standard(const std::string& name)
	{
		document.materials.push_back(fakehost::makeStandardMaterial(name));
		// The back pointer is set by hand; takeOverHostMaterial refuses a material without a
		// document.
		document.materials.back()->document = &document;
		return document.materials.back().get();
	}

	// Declared before the frame, so the directory is destroyed after it.
	TestUtils::TempDir dir;
	std::unique_ptr<ExportFrame> frame;
};

// Gives null for a null node as well as for a material of another class, so a single assertion
// covers both.
template<typename T>
const T* as(const Veltra::SceneNodeMaterialRef& node)
{
	return node.isNull() ? nullptr : dynamic_cast<const T*>(node->material.getPointer());
}

// The same material goes through four frames, each with its own map, while its parameters build up
// from one step to the next.
TEST_F(MaterialConversionTest, PlainMaterialIsOneNodeAndTheBlendChannelWrapsItInAnImplicitBlend)
{
	material->name = "Wall";
	Veltra::SceneNodeMaterialRef node = getMaterialNode(material, *frame);
	ASSERT_TRUE(as<Veltra::DiffuseMaterial>(node));
	EXPECT_EQ(node->getName().toStdString(), "Wall");
	ASSERT_EQ(frame->materialMap.count(material), 1u);
	// Without a wrapper the second half of the map entry stays null.
	EXPECT_TRUE(frame->materialMap[material].second.isNull());

	// The blend channel on, no link: a blend of the inner node and the frame's null material,
	// with the shadow catcher and mask name on the blend.
	ExportFrame second(&document, dir.file("b.vls"), 0, 0, 8, 8, -1.0, false, false);
	makeDefaultMaterials(second);
	// 6002 is the switch of the blend channel.
	material->data.setBool(6002, true);
	material->data.setBool(MATERIAL_SHADOW_CATCHER, true);
	material->data.set(MATERIAL_MASK_NAME, std::string("mask"));
	Veltra::SceneNodeMaterialRef front = getMaterialNode(material, second);
	const auto* blend = as<Veltra::BlendMaterial>(front);
	ASSERT_TRUE(blend);
	EXPECT_EQ(front->getName().toStdString(), "Wall_implicitBlend");
	EXPECT_EQ(blend->b_mat.getPointer(), second.nullMaterial.getPointer());
	Veltra::SceneNodeMaterialRef inner(dynamic_cast<Veltra::SceneNodeMaterial*>(blend->a_mat.getPointer()));
	ASSERT_TRUE(as<Veltra::DiffuseMaterial>(inner));
	EXPECT_EQ(inner->getName().toStdString(), "Wall");
	EXPECT_EQ(second.materialMap[material].second.getPointer(), inner.getPointer());
	EXPECT_TRUE(blend->shadow_catcher);
	EXPECT_EQ(blend->mask_name.toStdString(), "mask");
	// convertMaterial writes these settings to the front node's material only, so the inner one
	// keeps its initial values.
	EXPECT_FALSE(inner->material->shadow_catcher);
	EXPECT_TRUE(inner->material->mask_name.empty());
	// The blend's constant 6260 and step switch 6261.
	EXPECT_FALSE(blend->step_blend);
	// No shader is linked in 6052, so the blend amount comes out as a constant.
	ASSERT_TRUE(dynamic_cast<const Veltra::ConstantDisplacementParam*>(blend->blend.getPointer()));

	// With 6259 naming another material, that material's node is the blend's b.
	ExportFrame third(&document, dir.file("c.vls"), 0, 0, 8, 8, -1.0, false, false);
	makeDefaultMaterials(third);
	fakehost::Material* other = document.createMaterial(VELTRA_MATERIAL_ID, "Other");
	material->data.set(MATERIAL_BLEND_A_LINK, fakehost::Link{ other->marker });
	blend = as<Veltra::BlendMaterial>(getMaterialNode(material, third));
	ASSERT_TRUE(blend);
	// The linked material was converted while the blend was built. This lookup is a map hit, so
	// equal pointers show that the blend holds the shared node and not a second copy.
	EXPECT_EQ(blend->b_mat.getPointer(), getMaterialNode(other, third).getPointer());

	// A blend material gets no wrapper.
	ExportFrame fourth(&document, dir.file("d.vls"), 0, 0, 8, 8, -1.0, false, false);
	makeDefaultMaterials(fourth);
	// The blend channel is still on from above; the type alone keeps the wrapper away.
	material->data.set(MATERIAL_TYPE_ID, (int64_t)MATERIAL_BLEND);
	Veltra::SceneNodeMaterialRef plain_blend = getMaterialNode(material, fourth);
	blend = as<Veltra::BlendMaterial>(plain_blend);
	ASSERT_TRUE(blend);
	EXPECT_EQ(plain_blend->getName().toStdString(), "Wall");
	// The same link 6259 is the a of a blend material, where the implicit blend took it as its b.
	EXPECT_EQ(blend->a_mat.getPointer(), getMaterialNode(other, fourth).getPointer());
	EXPECT_TRUE(fourth.materialMap[material].second.isNull());
}

// A blend without sub-materials cannot be built: it becomes the SDK's default diffuse, and the
// console says which material and what to do, once for the frame.
TEST_F(MaterialConversionTest, BlendWithoutSubMaterialsSaysSoOnTheConsole)
{
	material->name = "Empty blend";
	material->data.set(MATERIAL_TYPE_ID, (int64_t)MATERIAL_BLEND);
	// Drops earlier messages, so the comparison below sees only those of this conversion.
	fakehost::state().console.clear();
	Veltra::SceneNodeMaterialRef node = getMaterialNode(material, *frame);
	ASSERT_TRUE(as<Veltra::DiffuseMaterial>(node));
	// Found in the map and not converted again, so no second message appears.
	getMaterialNode(material, *frame);
	EXPECT_EQ(fakehost::state().console, std::vector<std::string>{ "Material 'Empty blend' is a blend without sub-materials: it renders black. "
		"Link a material A or B in its blend settings." });
}

// A loop of implicit-blend links ends: the material that is still being converted gives no node,
// and the blend that asked takes its fallback, the null material.
TEST_F(MaterialConversionTest, ImplicitBlendLoopsEnd)
{
	fakehost::Material* other = document.createMaterial(VELTRA_MATERIAL_ID, "Other");
	// Each material has its blend channel on and links to the other, which closes the loop.
	for(auto [m, to] : { std::pair{ material, other }, std::pair{ other, material } })
	{
		m->data.setBool(6002, true);
		m->data.set(MATERIAL_BLEND_A_LINK, fakehost::Link{ to->marker });
	}
	// Converting the first material asks for the other, which asks for the first again. That one
	// is flagged as converting and not yet in the map, so the inner request gets null and the
	// other's blend keeps the null material.
	const auto* blend = as<Veltra::BlendMaterial>(getMaterialNode(material, *frame));
	ASSERT_TRUE(blend);
	const auto* other_blend = dynamic_cast<const Veltra::BlendMaterial*>(dynamic_cast<Veltra::SceneNodeMaterial&>(*blend->b_mat).material.getPointer());
	ASSERT_TRUE(other_blend);
	EXPECT_EQ(other_blend->b_mat.getPointer(), frame->nullMaterial.getPointer());

	// A blend material linking back to the implicit blend that asks for it: its fallback.
	ExportFrame second(&document, dir.file("b.vls"), 0, 0, 8, 8, -1.0, false, false);
	makeDefaultMaterials(second);
	// Now the other material is a real blend, so its request comes from the blend converter. The
	// first material is still collecting its second material and has no map entry, so the answer
	// is null again.
	other->data.set(MATERIAL_TYPE_ID, (int64_t)MATERIAL_BLEND);
	blend = as<Veltra::BlendMaterial>(getMaterialNode(material, second));
	ASSERT_TRUE(blend);
	other_blend = dynamic_cast<const Veltra::BlendMaterial*>(dynamic_cast<Veltra::SceneNodeMaterial&>(*blend->b_mat).material.getPointer());
	ASSERT_TRUE(other_blend);
	EXPECT_EQ(other_blend->a_mat.getPointer(), second.nullMaterial.getPointer());
}

// An external material without a file becomes its diffuse fallback; its first map entry stays
// when it is converted again.
TEST_F(MaterialConversionTest, ExternalMaterialKeepsItsFirstMapEntry)
{
	material->data.set(MATERIAL_TYPE_ID, (int64_t)MATERIAL_EXTERNAL);
	// This would wrap any non-blend type with a converter, but an external material returns before
	// the channel is read.
	material->data.setBool(6002, true);
	Veltra::SceneNodeMaterialRef first = getMaterialNode(material, *frame);
	ASSERT_TRUE(first.nonNull());
	EXPECT_EQ(first->getName().toStdString(), "Mat");
	EXPECT_TRUE(frame->materialMap[material].second.isNull()); // no implicit blend
	// Null nodes make this a conversion from scratch: it yields a new node, while the map keeps
	// the one from the first lookup.
	Veltra::SceneNodeMaterialRef front, inner;
	object(material).convertMaterial(front, inner, "Mat", frame.get(), material);
	ASSERT_TRUE(front.nonNull());
	EXPECT_NE(front.getPointer(), first.getPointer());
	EXPECT_EQ(frame->materialMap[material].first.getPointer(), first.getPointer());
}

// Runs the listed types with and without their own look, then one clay material inside an implicit
// blend. External materials are not in the list, since they return before the clay override is
// considered.
TEST_F(MaterialConversionTest, ClayReplacesEveryTypeButBlendsAndOwnLooksAndKeepsTheWrapper)
{
	frame->clayRender = true;
	frame->clayColour[0] = 0.25, frame->clayColour[1] = 0.5, frame->clayColour[2] = 0.75;
	fakehost::Material* sub = document.createMaterial(VELTRA_MATERIAL_ID, "Sub");
	for(int32_t type : { MATERIAL_DIFFUSE, MATERIAL_OREN_NAYAR, MATERIAL_PHONG, MATERIAL_DIFFUSE_TRANSMITTER, MATERIAL_SPECULAR, MATERIAL_BLEND,
			MATERIAL_GLOSSY_TRANSPARENT, MATERIAL_NULL, MATERIAL_COATING, MATERIAL_DOUBLE_SIDED_THIN, MATERIAL_FAST_SSS })
		for(bool own_look : { false, true })
		{
			SCOPED_TRACE(std::to_string(type) + (own_look ? " own look" : ""));
			// Without this the second round would get the node of the first one back, whatever the
			// parameters say.
			frame->materialMap.clear();
			material->data.set(MATERIAL_TYPE_ID, (int64_t)type);
			material->data.setBool(MATERIAL_OWN_LOOK_IN_CLAY, own_look);
			// Gives the blend type a sub-material to build from; other types do not need it while
			// the blend channel is off.
			material->data.set(MATERIAL_BLEND_A_LINK, fakehost::Link{ sub->marker });
			Veltra::SceneNodeMaterialRef node = getMaterialNode(material, *frame);
			const auto* clay = as<Veltra::OrenNayarMaterial>(node);
			if(type == MATERIAL_BLEND || own_look)
			{
				// An Oren-Nayar material with its own look has the same class as clay, so the
				// class tells nothing for that type.
				if(type != MATERIAL_OREN_NAYAR)
				{
					EXPECT_FALSE(clay);
				}
				continue;
			}
			ASSERT_TRUE(clay);
			auto* rgb = dynamic_cast<Veltra::RGBSpectrum*>(dynamic_cast<Veltra::ConstantWavelengthDependentParam&>(*clay->albedo).spectrum.getPointer());
			ASSERT_TRUE(rgb);
			// Matches the green component set in the frame's clay colour above.
			EXPECT_EQ(rgb->rgb[1], 0.5);
			EXPECT_EQ(rgb->gamma, 2.2);
			EXPECT_EQ(dynamic_cast<Veltra::ConstantWavelengthIndependentParam&>(*clay->sigma).value, 0.3);
			// The clay material still carries the name of the material it replaces.
			EXPECT_EQ(clay->name.toStdString(), "Mat");
		}
	// An implicit blend still wraps the clay material.
	frame->materialMap.clear();
	material->data.set(MATERIAL_TYPE_ID, (int64_t)MATERIAL_SPECULAR);
	material->data.setBool(MATERIAL_OWN_LOOK_IN_CLAY, false);
	material->data.setBool(6002, true);
	const auto* blend = as<Veltra::BlendMaterial>(getMaterialNode(material, *frame));
	ASSERT_TRUE(blend);
	// The wrapper is built before the clay choice, so the clay material is found in the blend's a.
	EXPECT_TRUE(dynamic_cast<const Veltra::OrenNayarMaterial*>(dynamic_cast<Veltra::SceneNodeMaterial&>(*blend->a_mat).material.getPointer()));
}

TEST_F(MaterialConversionTest, LookupConvertsOncePerFrameAndStandardMaterialsLeaveNoTemporary)
{
	fakehost::Material* green = standard("Green");
	green->data.set(fakehost::STANDARD_COLOR, Vector{ 0, 1, 0 });
	// Counted after the standard material was added and before anything is converted, so each
	// later difference comes from the lookups.
	const size_t materials = document.materials.size(), nodes = nodeCount();
	Veltra::SceneNodeMaterialRef a = getMaterialNode(material, *frame);
	Veltra::SceneNodeMaterialRef s = getMaterialNode(green, *frame);
	// One node for each material: the temporary behind the standard one adds no node of its own.
	EXPECT_EQ(nodeCount(), nodes + 2);
	EXPECT_EQ(getMaterialNode(material, *frame).getPointer(), a.getPointer());
	EXPECT_EQ(getMaterialNode(green, *frame).getPointer(), s.getPointer());
	EXPECT_EQ(nodeCount(), nodes + 2); // converted once each
	// Both keys are the host materials; an entry for the temporary would make it three.
	EXPECT_EQ(frame->materialMap.size(), 2u);
	EXPECT_EQ(document.materials.size(), materials);
	// The count alone would miss a swap, so the remaining materials are checked by identity too.
	for(const auto& m : document.materials)
		EXPECT_TRUE(m.get() == material || m.get() == green);
	// The standard material's node holds the takeover's diffuse of its colour, under its name.
	const auto* diffuse = as<Veltra::DiffuseMaterial>(s);
	ASSERT_TRUE(diffuse);
	EXPECT_EQ(s->getName().toStdString(), "Green");
	auto* rgb = dynamic_cast<Veltra::RGBSpectrum*>(dynamic_cast<Veltra::ConstantWavelengthDependentParam&>(*diffuse->albedo).spectrum.getPointer());
	ASSERT_TRUE(rgb);
	EXPECT_EQ(rgb->rgb[0], 0.0);
	EXPECT_GT(rgb->rgb[1], 0.5);

	// No frame document, no material: nothing; a host that cannot make the temporary: nothing.
	EXPECT_TRUE(getMaterialNode(nullptr, *frame).isNull());
	// A frame without a document: the lookup stops before it reaches the map.
	ExportFrame empty(nullptr, dir.file("e.vls"), 0, 0, 8, 8, -1.0, false, false);
	EXPECT_TRUE(getMaterialNode(material, empty).isNull());
	// Forces a new conversion of the green material, which would otherwise be found in the map.
	frame->materialMap.clear();
	// With no registration left, the host cannot make a plug-in material for the takeover.
	fakehost::state().registrations.clear();
	EXPECT_TRUE(getMaterialNode(green, *frame).isNull());
	// The lookup gave up before inserting anything, so the count is unchanged.
	EXPECT_EQ(document.materials.size(), materials);
}

// A shader whose sampling fails: the bake of the channel it sits in throws.
class FailingShader : public fakehost::ShaderData
{
public:
	Vector output(fakehost::Shader&, const fakehost::ChannelSample&) override { throw std::runtime_error("cannot sample"); }
};

// The exception leaves getMaterialNode through its removal guard, which is the path checked here.
TEST_F(MaterialConversionTest, FailedConversionOfAStandardMaterialStillRemovesTheTemporary)
{
	fakehost::Registration r;
	r.kind = fakehost::KIND_SHADER;
	r.id = 990001;
	r.name = "failing";
	r.allocShader = [] { return static_cast<fakehost::ShaderData*>(new FailingShader()); };
	ASSERT_TRUE(fakehost::registerPlugin(r));
	fakehost::Material* host = standard("Broken");
	// 8000 is the host's colour shader. The takeover clones it to 6118 for a diffuse material, so
	// the conversion has to sample it.
	fakehost::setChannelShader(*host, 8000, fakehost::createPluginShader(990001));
	// Taken after the host material was added, so it is the count the document must return to.
	const size_t materials = document.materials.size();
	EXPECT_THROW(getMaterialNode(host, *frame), std::runtime_error);
	EXPECT_EQ(document.materials.size(), materials);
	for(const auto& m : document.materials)
		EXPECT_TRUE(m.get() == material || m.get() == host);
}

TEST_F(MaterialConversionTest, ReconversionKeepsNodeIdentitiesAndMarksThemChanged)
{
	// The blend channel makes the first conversion create both nodes, so the identity of each can
	// be checked.
	material->data.setBool(6002, true);
	Veltra::SceneNodeMaterialRef front = getMaterialNode(material, *frame);
	Veltra::SceneNodeRef inner = frame->materialMap[material].second;
	ASSERT_TRUE(front.nonNull() && inner.nonNull());
	const Veltra::Material* before = front->material.getPointer();
	const size_t nodes = nodeCount();
	// Another type makes the new result recognisable in the inner node.
	material->data.set(MATERIAL_TYPE_ID, (int64_t)MATERIAL_NULL);
	object(material).reconvertMaterial(frame.get(), material);
	// An unchanged count shows that no node was created in place of the old ones.
	EXPECT_EQ(nodeCount(), nodes);
	EXPECT_EQ(frame->materialMap[material].first.getPointer(), front.getPointer());
	EXPECT_EQ(frame->materialMap[material].second.getPointer(), inner.getPointer());
	// The new blend is allocated while the node still holds the old one, so the two addresses
	// cannot coincide.
	EXPECT_NE(front->material.getPointer(), before);
	EXPECT_TRUE(dynamic_cast<Veltra::NullMaterial*>(dynamic_cast<Veltra::SceneNodeMaterial&>(*inner).material.getPointer()));
	// reconvertMaterial sets flag 1 on both nodes, the wrapper included.
	EXPECT_TRUE(front->getDirtyFlags() & 1);
	EXPECT_TRUE(inner->getDirtyFlags() & 1);
	EXPECT_FALSE(object(material).updating);
}

TEST_F(MaterialConversionTest, BackgroundGivesEmissionOnlyDiffuseAndALaterConversionTheFullMaterial)
{
	material->data.setBool(channelEnableId(CHANNEL_BASE_EMISSION), false);
	// A type other than diffuse shows that the background path does not go by the type.
	material->data.set(MATERIAL_TYPE_ID, (int64_t)MATERIAL_SPECULAR);
	Veltra::MaterialRef bg = getBackgroundMaterialNode(material, *frame);
	const auto* d = dynamic_cast<const Veltra::DiffuseMaterial*>(bg.getPointer());
	ASSERT_TRUE(d);
	EXPECT_EQ(d->name.toStdString(), "background_material");
	// The surface colour is left out while the background flag is set.
	EXPECT_TRUE(d->albedo.isNull());
	EXPECT_TRUE(d->base_emission.nonNull()); // converted though its toggle is off
	EXPECT_FALSE(d->backface_emit);
	// The flag outlasts the call; only the next convertMaterial clears it.
	EXPECT_TRUE(object(material).background);
	EXPECT_TRUE(frame->materialMap.empty()); // not recorded, converted anew every time
	// bg still holds the first result, so a different address means a new material and not reused
	// memory.
	EXPECT_NE(getBackgroundMaterialNode(material, *frame).getPointer(), bg.getPointer());

	// With the diffuse type both conversions go through the same converter, and the background
	// flag is what sets them apart.
	material->data.set(MATERIAL_TYPE_ID, (int64_t)MATERIAL_DIFFUSE);
	const auto* full = as<Veltra::DiffuseMaterial>(getMaterialNode(material, *frame));
	ASSERT_TRUE(full);
	EXPECT_TRUE(full->albedo.nonNull());
	// Without the background flag the emission's toggle counts again, and it is off.
	EXPECT_TRUE(full->base_emission.isNull());
	EXPECT_FALSE(object(material).background);

	// A standard material has no plug-in object to convert, and no temporary is made for a
	// background.
	EXPECT_TRUE(getBackgroundMaterialNode(standard("S"), *frame).isNull());
}

// Four parts: the type and values chosen from the host's channels, the copied shaders, the types
// that take the specular colour and alpha shaders, and the inputs that transfer nothing but a name
// or fail.
TEST_F(MaterialConversionTest, TakeoverOfStandardMaterialChannelStates)
{
	using namespace fakehost;
	struct Case
	{
		const char* what;
		std::vector<int32_t> channels; // on, besides the colour
		std::vector<std::pair<int32_t, double>> reals; // host values
		int32_t type;
		std::vector<std::pair<int32_t, double>> expected; // reals of the plug-in material
		// Ids removed before the takeover that must still be missing after it, which shows that
		// the takeover does not write them.
		std::vector<int32_t> absent;
	};
	// The exponents follow 5025 - roughness * 5000: 0.1 gives 4525 and 0.2 gives 4025. The clear
	// transparency sets no brightness, so the default of 1 gives 10. The sharp reflection has the
	// specular channel on too and shows that reflection is asked first.
	const std::vector<Case> cases = {
		{ "glossy transparency", { STANDARD_CHANNEL_TRANSPARENCY }, { { 8020, 0.1 }, { 1005, 1.33 }, { 2401, 0.5 } }, MATERIAL_GLOSSY_TRANSPARENT,
			{ { 6040, 4525 }, { 6203, 4525 }, { 6204, 15 }, { 6046, 1.33 }, { 6216, 5 } }, { 6114 } },
		{ "clear transparency", { STANDARD_CHANNEL_TRANSPARENCY }, { { 8020, 0 } }, MATERIAL_SPECULAR, { { 6216, 10 } }, { 6040, 6114 } },
		{ "rough reflection", { STANDARD_CHANNEL_REFLECTION }, { { 2501, 0.5 }, { 8021, 0.2 } }, MATERIAL_PHONG,
			{ { 6038, 3.5 }, { 6040, 4025 }, { 6203, 4025 }, { 6204, 15 }, { 6081, 1 } }, {} },
		{ "sharp reflection", { STANDARD_CHANNEL_REFLECTION, STANDARD_CHANNEL_SPECULAR }, {}, MATERIAL_PHONG, { { 6038, 1 }, { 6040, 100000 } }, {} },
		{ "specular", { STANDARD_CHANNEL_SPECULAR }, { { 1017, 0.5 }, { 1016, 0.2 } }, MATERIAL_PHONG,
			{ { 6038, 0.5 * 100 / 142 + 1 }, { 6040, 10 }, { 6203, 10 } }, {} },
		{ "diffuse", {}, {}, MATERIAL_DIFFUSE, { { 6081, 1 } }, { 6040, 6038 } },
		{ "Oren-Nayar by illumination", {}, { { 1134, 2 } }, MATERIAL_OREN_NAYAR, {}, {} },
		{ "Oren-Nayar by diffuse model", {}, { { 2110, 1 } }, MATERIAL_OREN_NAYAR, {}, {} },
	};
	for(const Case& c : cases)
	{
		SCOPED_TRACE(c.what);
		fakehost::Material* host = standard("Host");
		host->data.set(STANDARD_COLOR, Vector{ 0.1, 0.2, 0.3 });
		for(int32_t ch : c.channels)
			setChannelState(*host, ch, true);
		for(auto [id, v] : c.reals)
		{
			if(id == 1134 || id == 2110) // the host's choices are integers
				host->data.set(id, (int64_t)v);
			else
				host->data.set(id, v);
		}
		// Given the document but not inserted in it; the takeover only writes to the material's
		// own data.
		std::shared_ptr<fakehost::Material> p = allocMaterial(VELTRA_MATERIAL_ID, "P", &document);
		ASSERT_TRUE(p);
		// A new material may come with these parameters already set, so they are taken out before
		// the takeover runs.
		for(int32_t id : c.absent)
			p->data.entries.erase(std::remove_if(p->data.entries.begin(), p->data.entries.end(), [id](auto& e) { return e.id == id; }),
				p->data.entries.end());
		ASSERT_TRUE(object(p.get()).takeOverHostMaterial(host));
		EXPECT_EQ(p->name, "Host");
		EXPECT_EQ(p->data.getInt(MATERIAL_TYPE_ID), c.type);
		for(auto [id, v] : c.expected)
			EXPECT_NEAR(p->data.getReal(id), v, 1e-9) << id;
		for(int32_t id : c.absent)
			EXPECT_EQ(p->data.find(id), nullptr) << id;
		// The transparent types are left out, since their branch writes neither the colour nor its
		// brightness.
		if(c.type != MATERIAL_SPECULAR && c.type != MATERIAL_GLOSSY_TRANSPARENT)
		{
			EXPECT_EQ(p->data.getReal(6081), 1.0);
			const Value* colour = p->data.find(6114);
			ASSERT_TRUE(colour && std::get_if<Vector>(colour));
			EXPECT_EQ(std::get<Vector>(*colour).y, 0.2);
		}
		// The toggles follow the type.
		EXPECT_EQ(p->data.getBool(6003), c.type == MATERIAL_DIFFUSE || c.type == MATERIAL_OREN_NAYAR || c.type == MATERIAL_PHONG);
	}

	// Channel shaders: cloned into the plug-in material and linked; the alpha inverted unless
	// the host inverts it.
	fakehost::Material* host = standard("Shaded");
	// The colour shader needs no channel here: with neither transparency, reflection nor specular
	// on, the type is diffuse, which copies 8000 in any case.
	for(int32_t ch : { STANDARD_CHANNEL_LUMINANCE, STANDARD_CHANNEL_BUMP, STANDARD_CHANNEL_NORMAL, STANDARD_CHANNEL_DISPLACEMENT, STANDARD_CHANNEL_ALPHA })
		setChannelState(*host, ch, true);
	// Scaled by 0.01 in the takeover: 50 becomes 0.5 in 6072, and the 20 below becomes 0.2 in
	// 6077.
	host->data.set(1009, 50.0);
	host->data.set(1025, 20.0);
	host->data.set(2300, Vector{ 1, 0.5, 0 });
	host->data.set(2301, 2.0);
	std::map<int32_t, Shader*> host_shaders;
	for(int32_t link : { 8000, 8002, 8006, 8007, 8009, 8012 })
	{
		auto s = makeShader(SHADER_COLOR);
		// Each shader gets a red of its own, 0.8 for link 8000 and 0.8012 for 8012, so a shader
		// copied to the wrong parameter shows up.
		s->data.set(SHADER_COLOR_VALUE, Vector{ link / 10000.0, 0, 0 });
		host_shaders[link] = setChannelShader(*host, link, s);
	}
	std::shared_ptr<fakehost::Material> p = allocMaterial(VELTRA_MATERIAL_ID, "P", &document);
	// Inserted this time, because findShader below searches the document for the copies.
	insertMaterial(document, p);
	ASSERT_TRUE(object(p.get()).takeOverHostMaterial(host));
	for(auto [link, id] : { std::pair{ 8000, 6118 }, std::pair{ 8002, 6064 }, std::pair{ 8006, 6069 }, std::pair{ 8007, 6052 }, std::pair{ 8009, 6074 },
			std::pair{ 8012, 6294 } })
	{
		SCOPED_TRACE(id);
		const Value* v = p->data.find(id);
		ASSERT_TRUE(v && std::get_if<Link>(v));
		Shader* copy = findShader(document, std::get<Link>(*v));
		ASSERT_TRUE(copy);
		EXPECT_NE(copy, host_shaders[link]);
		// The clone belongs to the plug-in material, while the host keeps its own shader.
		EXPECT_EQ(shaderMaterial(*copy), p.get());
		EXPECT_EQ(std::get<Vector>(*copy->data.find(SHADER_COLOR_VALUE)).x, link / 10000.0);
	}
	EXPECT_TRUE(p->data.getBool(6007) && p->data.getBool(6005) && p->data.getBool(6292) && p->data.getBool(6006) && p->data.getBool(6002));
	EXPECT_EQ(p->data.getInt(6057), SPECTRUM_RGB);
	EXPECT_EQ(p->data.getReal(6089), 2.0);
	EXPECT_NEAR(p->data.getReal(6072), 0.5, 1e-12);
	EXPECT_NEAR(p->data.getReal(6077), 0.2, 1e-12);
	// The host's invert switch was not set, so the takeover writes the inversion.
	EXPECT_EQ(p->data.getInt(6055), -1);
	EXPECT_EQ(p->data.getInt(6056), 1);
	EXPECT_EQ(p->data.getReal(6055), -1.0); // the blend conversion reads them as reals

	// The specular colour's shader goes with Phong and glossy transparent types, the alpha's not
	// with the transparent types; the host's own inverted alpha stays as it is.
	struct ShaderCase
	{
		std::vector<int32_t> channels;
		double roughness;
		bool specular_colour, alpha;
	};
	// The specular channel gives Phong, which takes both shaders. Transparency with roughness
	// gives glossy transparent, with the specular colour only; without roughness it gives
	// specular, with neither. No channel gives diffuse, with the alpha only.
	for(const ShaderCase& c : { ShaderCase{ { STANDARD_CHANNEL_SPECULAR }, 0, true, true }, ShaderCase{ { STANDARD_CHANNEL_TRANSPARENCY }, 0.1, true, false },
			ShaderCase{ { STANDARD_CHANNEL_TRANSPARENCY }, 0, false, false }, ShaderCase{ {}, 0, false, true } })
	{
		fakehost::Material* h = standard("Channels");
		for(int32_t ch : c.channels)
			setChannelState(*h, ch, true);
		setChannelState(*h, STANDARD_CHANNEL_SPECULAR_COLOR, true);
		setChannelState(*h, STANDARD_CHANNEL_ALPHA, true);
		h->data.set(8020, c.roughness);
		// The host inverts the alpha itself, so the takeover must leave 6055 and 6056 alone.
		h->data.setBool(1014, true);
		setChannelShader(*h, 8008, makeShader(SHADER_COLOR));
		setChannelShader(*h, 8007, makeShader(SHADER_COLOR));
		std::shared_ptr<fakehost::Material> t = allocMaterial(VELTRA_MATERIAL_ID, "T", &document);
		// Compared with the value after the takeover, so the test does not depend on what a new
		// material starts with.
		const double b_before = t->data.getReal(6055);
		ASSERT_TRUE(object(t.get()).takeOverHostMaterial(h));
		SCOPED_TRACE(t->data.getInt(MATERIAL_TYPE_ID));
		// The two flags add up to the number of clones expected: 2, 1, 0 and 1 for the four cases.
		EXPECT_EQ(t->shaders.size(), (size_t)(c.specular_colour + c.alpha));
		// The parameter may exist without naming a shader, so only a link with a non-zero marker
		// counts as copied.
		EXPECT_EQ(t->data.find(6200) != nullptr && std::get_if<Link>(t->data.find(6200)) && std::get<Link>(*t->data.find(6200)).marker != 0,
			c.specular_colour);
		EXPECT_EQ(t->data.getBool(6002), c.alpha);
		EXPECT_EQ(t->data.getReal(6055), b_before);
	}

	// A host material of another kind gives only its name; missing inputs fail.
	std::shared_ptr<fakehost::Material> q = allocMaterial(VELTRA_MATERIAL_ID, "Q", &document);
	// A full copy, so that a change to any parameter is noticed and not just to a chosen few.
	const fakehost::Container before = q->data;
	// The fixture's material is a plug-in material, not a standard one: the call succeeds but
	// transfers only the name.
	EXPECT_TRUE(object(q.get()).takeOverHostMaterial(material));
	EXPECT_EQ(q->name, "Mat");
	EXPECT_TRUE(q->data.sameContents(before));
	EXPECT_FALSE(object(q.get()).takeOverHostMaterial(nullptr));
	// Never put into a document, which the takeover requires of its host.
	auto loose = makeStandardMaterial("Loose");
	EXPECT_FALSE(object(q.get()).takeOverHostMaterial(loose.get()));
}

TEST_F(MaterialConversionTest, ShaderRecordMapsComponentsThroughItsQuadratic)
{
	auto shader = fakehost::makeShader(fakehost::SHADER_COLOR);
	// Three different components, so a mix-up between them would show.
	shader->data.set(fakehost::SHADER_COLOR_VALUE, Vector{ 0.25, 0.5, 1 });
	fakehost::ChannelSample sample;
	struct Case
	{
		double a, b, c;
	};
	// The identity, the inversion and a full quadratic. In the last one 0.25 gives 2 * 0.0625 -
	// 0.25 + 0.5 = 0.375, and 1 gives 1.5.
	for(const Case& k : { Case{ 0, 1, 0 }, Case{ 0, -1, 1 }, Case{ 2, -1, 0.5 } })
	{
		ShaderRecord r{ shader.get(), k.a, k.b, k.c };
		const Vector v = r.sample(sample);
		for(auto [got, x] : { std::pair{ v.x, 0.25 }, std::pair{ v.y, 0.5 }, std::pair{ v.z, 1.0 } })
			EXPECT_DOUBLE_EQ(got, k.a * x * x + k.b * x + k.c);
	}
	// Without a shader the result is black and not c: applying the quadratic to black would give 1
	// for each component.
	const Vector none = ShaderRecord{ nullptr, 1, 1, 1 }.sample(sample);
	EXPECT_EQ(none.x + none.y + none.z, 0.0);
}

} // namespace
