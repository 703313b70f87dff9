// The create-instances and bake-UVW-tag commands on documents of the stand-in host: what they
// insert and where, their selection rules, their undo steps, and UVs the exported mesh keeps.

#include "exporters/cveltra/source/command/SceneCommands.h"
#include "exporters/cveltra/source/command/bakeUVWTagCommand.h"
#include "exporters/cveltra/source/command/createInstancesCommand.h"

#include "exporters/cveltra/fakehost/Evaluation.h"
#include "exporters/cveltra/fakehost/ObjectPlugins.h"
#include "exporters/cveltra/fakehost/ObjectUndo.h"
#include "exporters/cveltra/fakehost/Selection.h"
#include "exporters/cveltra/source/PluginStart.h"
#include "exporters/cveltra/source/SceneExport/MeshConversion.h"
#include "exporters/cveltra/source/object/VeltraInstance.h"
#include "exporters/cveltra/source/shader/CustomVeltraMaterial.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{

using fakehost::BaseObject;
using fakehost::Matrix;
using fakehost::Tag;
using fakehost::Vector;

class SceneCommandsTest : public testing::Test
{
protected:
	void SetUp() override
	{
		// The host state is shared by the whole process, so both resets come before anything is
		// set up; otherwise selections, strings or registrations of an earlier test could leak
		// into this one.
		fakehost::state().reset();
		fakehost::objectHost().reset();
		fakehost::state().strings = { { 10011, "Veltra Instance" }, { 10025, "Veltra Material" } };
		ASSERT_TRUE(registerVeltraMaterial());
		ASSERT_TRUE(registerInstanceObject());
	}

	// A box of polygons, 2 h wide, at the matrix.
	static std::shared_ptr<BaseObject> box(const std::string& name, const Matrix& m, double h = 50)
	{
		auto o = fakehost::makeObject(fakehost::OBJECT_POLYGON, name);
		// Points 0 to 3 lie at z = -h and 4 to 7 at z = h, both in the same order around the
		// square. The six quads index them as the faces -z, +z, -y, +y, -x and +x.
		o->points = { { -h, -h, -h }, { h, -h, -h }, { h, h, -h }, { -h, h, -h }, { -h, -h, h }, { h, -h, h }, { h, h, h }, { -h, h, h } };
		o->polygons = { { 0, 3, 2, 1 }, { 4, 5, 6, 7 }, { 0, 1, 5, 4 }, { 3, 7, 6, 2 }, { 0, 4, 7, 3 }, { 1, 2, 6, 5 } };
		// Both matrices get the same value, which is right only for a top-level object. A child's
		// global matrix has to be recalculated by evaluating the document.
		o->localMatrix = m;
		o->globalMatrix = m;
		return o;
	}
	static Matrix placed(double x, double y, double z, double s = 1)
	{
		// A quarter turn about x with uniform scale s: local y points along global z, and local z
		// along global -y. Even with s = 1 the axes differ from the identity, so a lost rotation
		// shows up in comparisons.
		Matrix m;
		m.off = { x, y, z };
		m.v1 = { s, 0, 0 };
		m.v2 = { 0, 0, s };
		m.v3 = { 0, -s, 0 };
		return m;
	}
	static bool sameMatrix(const Matrix& a, const Matrix& b)
	{
		// Compares exactly, without a tolerance, so an instance has to carry the very values of
		// its source.
		return a.off == b.off && a.v1 == b.v1 && a.v2 == b.v2 && a.v3 == b.v3;
	}

	// GoogleTest builds a new fixture for each test, so this document starts empty every time.
	fakehost::Document document;
};

std::vector<BaseObject*> topLevel(const fakehost::Document& d)
{
	// The pointers are borrowed from the document's list and serve to compare identity and order.
	std::vector<BaseObject*> out;
	for(const auto& o : d.objects)
		out.push_back(o.get());
	return out;
}

TEST_F(SceneCommandsTest, CommandObjectsByIdAndTheirStates)
{
	EXPECT_NE(sceneCommand(CREATE_INSTANCES_COMMAND_ID), nullptr);
	EXPECT_NE(sceneCommand(BAKE_UVW_TAG_COMMAND_ID), nullptr);
	EXPECT_NE(sceneCommand(1050119), nullptr);
	// An id the switch does not list ends in its default branch.
	EXPECT_EQ(sceneCommand(1024454), nullptr);
	// Create Instances is enabled even on an empty document.
	EXPECT_TRUE(sceneCommand(CREATE_INSTANCES_COMMAND_ID)->enabled(document));
}

// Three objects (one a child) selected with a tag and a material: three instances, each right
// after its source in the source's list, named and placed like it, linked to it; one undo step
// takes all three out again.
TEST_F(SceneCommandsTest, CreateInstancesForAMixedSelection)
{
	BaseObject* a = document.addObject(box("A", placed(10, 0, 0)));
	BaseObject* b = document.addObject(box("B", placed(0, 20, 0, 2)));
	BaseObject* c = b->addChild(box("C", placed(0, 0, 30)));
	// Brings C's global matrix in line with its parent. B sits at (0, 20, 0) and its z axis is (0,
	// -2, 0), so C's local offset (0, 0, 30) becomes (0, 20 - 60, 0) = (0, -40, 0) globally. Local
	// and global now differ, and mixing them up would fail below.
	fakehost::evaluateDocument(document, nullptr, false, false, false, 0);
	Tag* tag = a->addTag(fakehost::TAG_TEXTURE);
	fakehost::Material* m = document.createMaterial(VELTRA_MATERIAL_ID);
	// The selection order is deliberately not the document order: the child comes before its
	// parent, and a tag and a material stand between the objects. The command has to pick out the
	// objects and still place each instance by its source.
	fakehost::selectTag(document, tag);
	fakehost::selectObject(document, c);
	fakehost::selectMaterial(document, m);
	fakehost::selectObject(document, a);
	fakehost::selectObject(document, b);

	ASSERT_TRUE(sceneCommand(CREATE_INSTANCES_COMMAND_ID)->execute(document));
	ASSERT_EQ(document.objects.size(), 4u);
	ASSERT_EQ(b->children.size(), 2u);
	// The top level now reads A, A's instance, B, B's instance, hence indices 1 and 3. C's
	// instance follows C among B's children, at index 1.
	const std::pair<BaseObject*, BaseObject*> pairs[] = { { a, document.objects[1].get() }, { b, document.objects[3].get() },
		{ c, b->children[1].get() } };
	for(const auto& [source, instance] : pairs)
	{
		SCOPED_TRACE(source->name);
		EXPECT_EQ(instance->type, VELTRA_INSTANCE_ID);
		EXPECT_EQ(instance->name, source->name);
		EXPECT_EQ(linkedObject(&document, *instance), source);
		// Null for A and B, and B itself for C, so the instance of a child stays in the same
		// parent.
		EXPECT_EQ(instance->parent, source->parent);
		EXPECT_TRUE(sameMatrix(instance->globalMatrix, source->globalMatrix));
	}
	// The document's evaluation keeps each instance where its source is.
	fakehost::evaluateDocument(document, nullptr, false, false, false, 0);
	// The second comparison covers the local matrix: a command that set only the global one would
	// pass the first check and drift once the document is evaluated.
	for(const auto& [source, instance] : pairs)
		EXPECT_TRUE(sameMatrix(instance->globalMatrix, source->globalMatrix)) << source->name;
	EXPECT_EQ(document.parameters.getInt(DOCUMENT_CHANGED_PARAMETER), 1);
	ASSERT_FALSE(fakehost::history(document).messages.empty());
	EXPECT_EQ(fakehost::history(document).messages.back().first, 7);

	// All three insertions have to share one step, or a single undo would leave some instances
	// behind.
	ASSERT_EQ(fakehost::history(document).steps.size(), 1u);
	const auto& entries = fakehost::history(document).steps[0].nodes;
	ASSERT_EQ(entries.size(), 3u);
	for(const auto& e : entries)
		EXPECT_EQ(e.type, fakehost::UNDOTYPE_NEW_NODE);
	ASSERT_TRUE(fakehost::doUndo(document));
	// From here on only a, b and c are used, because the document no longer holds the instances
	// that pairs points to.
	EXPECT_EQ(topLevel(document), (std::vector<BaseObject*>{ a, b }));
	ASSERT_EQ(b->children.size(), 1u);
	EXPECT_EQ(b->children[0].get(), c);
}

// Without objects in the selection (none, or only tags and materials): one unlinked instance at
// the top of the document, made the active object.
TEST_F(SceneCommandsTest, CreateInstancesWithoutSelectedObjects)
{
	for(bool with_other_nodes : { false, true })
	{
		SCOPED_TRACE(with_other_nodes);
		// A document for each pass keeps the object count and the undo history independent of the
		// pass before.
		fakehost::Document d;
		BaseObject* a = d.addObject(box("A", placed(10, 0, 0)));
		fakehost::selectObject(d, nullptr);
		if(with_other_nodes)
		{
			fakehost::selectTag(d, a->addTag(fakehost::TAG_TEXTURE));
			fakehost::selectMaterial(d, d.createMaterial(VELTRA_MATERIAL_ID));
		}
		ASSERT_TRUE(sceneCommand(CREATE_INSTANCES_COMMAND_ID)->execute(d));
		ASSERT_EQ(d.objects.size(), 2u);
		// With no source to follow, the instance goes in front of A, at index 0.
		BaseObject* instance = d.objects[0].get();
		EXPECT_EQ(instance->type, VELTRA_INSTANCE_ID);
		EXPECT_EQ(linkedObject(&d, *instance), nullptr);
		EXPECT_EQ(fakehost::activeObject(d), instance);
		EXPECT_EQ(fakehost::selection(d).objects, std::vector<BaseObject*>{ instance });
		ASSERT_TRUE(fakehost::doUndo(d));
		EXPECT_EQ(topLevel(d), std::vector<BaseObject*>{ a });
		// The instance was the active object, so undoing its insertion must not leave the
		// selection pointing at it.
		EXPECT_EQ(fakehost::activeObject(d), nullptr);
	}
}

// The texture tag the bake commands work on: one texture tag selected (other nodes may be),
// carrying the plug-in's material, on a polygon object.
TEST_F(SceneCommandsTest, BakeUVWTagStateFollowsTheSelectedTextureTag)
{
	BaseObject* polygon = document.addObject(box("Box", Matrix()));
	BaseObject* sphere = document.addObject(fakehost::makeObject(fakehost::OBJECT_SPHERE, "Ball"));
	fakehost::Material* veltra = document.createMaterial(VELTRA_MATERIAL_ID);
	// Built by hand to get a material of another type. The document's list shares ownership, so
	// the raw pointer given to the tag stays valid.
	auto standard = std::make_shared<fakehost::Material>();
	standard->type = fakehost::MATERIAL_STANDARD;
	document.materials.push_back(standard);
	auto textureTag = [](BaseObject* o, fakehost::Material* m) {
		Tag* t = o->addTag(fakehost::TAG_TEXTURE);
		t->material = m;
		return t;
	};
	Tag* good = textureTag(polygon, veltra);
	Tag* second = textureTag(polygon, veltra);
	Tag* standard_tag = textureTag(polygon, standard.get());
	Tag* on_sphere = textureTag(sphere, veltra);
	Tag* phong = polygon->addTag(fakehost::TAG_PHONG);
	// One selection and the answer expected for it; withObject also selects the polygon object
	// that carries the tags.
	struct Case
	{
		const char* what;
		std::vector<Tag*> tags;
		bool withObject;
		bool enabled;
	};
	// Each refused row breaks one rule while the others hold where possible: the two texture tags
	// would each pass alone, and the sphere's tag has the right material. In the third row the
	// phong tag is selected first, so taking simply the first selected tag would fail.
	const Case cases[] = {
		{ "nothing selected", {}, false, false },
		{ "the tag", { good }, false, true },
		{ "the tag with its object and a phong tag", { phong, good }, true, true },
		{ "two texture tags", { good, second }, false, false },
		{ "a standard material", { standard_tag }, false, false },
		{ "not a polygon object", { on_sphere }, false, false },
		{ "only a phong tag", { phong }, false, false },
	};
	// This is the shared command object, so what it remembers from one case is still there in the
	// next. The refused rows after the accepted ones therefore check that an earlier tag is
	// forgotten.
	BakeUVWTagCommand& command = *dynamic_cast<BakeUVWTagCommand*>(sceneCommand(BAKE_UVW_TAG_COMMAND_ID));
	for(const Case& c : cases)
	{
		SCOPED_TRACE(c.what);
		// The cases share one document, so the previous selection has to go first.
		fakehost::clearSelection(document);
		if(c.withObject)
			fakehost::selectObject(document, polygon);
		for(Tag* t : c.tags)
			fakehost::selectTag(document, t);
		EXPECT_EQ(command.enabled(document), c.enabled);
		SelectedTextureTag found;
		EXPECT_EQ(findSelectedTextureTag(document, found), c.enabled);
		EXPECT_EQ(found.tag, c.enabled ? good : nullptr);
		EXPECT_EQ(found.object, c.enabled ? polygon : nullptr);
		EXPECT_EQ(found.material, c.enabled ? veltra : nullptr);
		// Only refused cases are executed. Running an accepted one would add a UVW tag and change
		// the projection, which would alter the setup for the rows after it.
		if(!c.enabled)
		{
			EXPECT_FALSE(command.execute(document)) << "a disabled state remembers no tag";
		}
	}
}

// The UVs of the object's mesh are the same whether they come from the tag's projection (before)
// or from the UVW tag the command made (after); one undo brings both tags back.
TEST_F(SceneCommandsTest, BakeUVWTagKeepsTheExportedUVs)
{
	struct Case
	{
		const char* what;
		int32_t projection;
		double offset, length;
	};
	const Case cases[] = {
		{ "flat", fakehost::PROJECTION_FLAT, 0, 1 },
		{ "cubic", fakehost::PROJECTION_CUBIC, 0, 1 },
		{ "spherical", fakehost::PROJECTION_SPHERICAL, 0, 1 },
	};
	BakeUVWTagCommand& command = *dynamic_cast<BakeUVWTagCommand*>(sceneCommand(BAKE_UVW_TAG_COMMAND_ID));
	for(const Case& c : cases)
	{
		SCOPED_TRACE(c.what);
		fakehost::Document d;
		// The object and the texture tag get different offsets and scales, so a bake that confused
		// object space with the tag's projection space would give different UVs.
		BaseObject* o = d.addObject(box("Box", placed(30, -10, 200, 1.5)));
		Tag* tag = o->addTag(fakehost::TAG_TEXTURE);
		tag->material = d.createMaterial(VELTRA_MATERIAL_ID);
		tag->data.set(fakehost::TEXTURE_PROJECTION, (int64_t)c.projection);
		tag->data.set(fakehost::TEXTURE_OFFSET_U, c.offset);
		tag->data.set(fakehost::TEXTURE_OFFSET_V, c.offset / 2);
		tag->data.set(fakehost::TEXTURE_LENGTH_U, c.length);
		tag->data.set(fakehost::TEXTURE_LENGTH_V, c.length);
		tag->matrix = placed(5, 5, 0, 60);
		// A tag behind the texture tag makes the insertion point visible: the UVW tag has to land
		// between the two, not at the end.
		o->addTag(fakehost::TAG_PHONG);
		fakehost::selectTag(d, tag);

		// Captures by reference and builds a new job on every call, so the second call sees the
		// tag's changed projection and the new UVW tag.
		auto convert = [&] {
			MeshExportJob job;
			job.textureTags = { tag };
			job.objectMatrix = o->globalMatrix;
			job.projectionMatrix = o->globalMatrix;
			job.document = &d;
			job.scale = 0.01;
			return exportPolygonMesh(job, &d, o, false);
		};
		const Reference<Veltra::Mesh> before = convert();
		ASSERT_TRUE(before.nonNull());
		// The state query has to come before execute(), because the command works on the tag it
		// remembered when it was last found enabled.
		ASSERT_TRUE(command.enabled(d));
		ASSERT_TRUE(command.execute(d));
		ASSERT_EQ(o->tags.size(), 3u);
		EXPECT_EQ(o->tags[0].get(), tag);
		EXPECT_EQ(o->tags[1]->type, fakehost::TAG_UVW);
		// One UVW entry per polygon, so six for the box.
		EXPECT_EQ(o->tags[1]->uvw.size(), o->polygons.size());
		// The switch to UVW projection makes the export read the baked coordinates; with the old
		// projection left in place, the comparison below would prove nothing about them.
		EXPECT_EQ(tag->data.getInt(fakehost::TEXTURE_PROJECTION), fakehost::PROJECTION_UVW);
		EXPECT_EQ(d.parameters.getInt(DOCUMENT_CHANGED_PARAMETER), 1);
		const Reference<Veltra::Mesh> after = convert();
		ASSERT_TRUE(after.nonNull());
		ASSERT_EQ(before->quads.size(), after->quads.size());
		ASSERT_EQ(before->quads.size(), o->polygons.size());
		// Corners are compared through each quad's own indices, since the two exports may number
		// their UV pairs differently. The tolerance leaves room for rounding between the two
		// routes.
		for(size_t q = 0; q < before->quads.size(); ++q)
			for(int k = 0; k < 4; ++k)
			{
				const Veltra::Mesh::Vec2f p = before->uv_pairs[before->quads[q].uv_indices[k]];
				const Veltra::Mesh::Vec2f r = after->uv_pairs[after->quads[q].uv_indices[k]];
				EXPECT_NEAR(p.x, r.x, 1e-5) << q << " " << k;
				EXPECT_NEAR(p.y, r.y, 1e-5) << q << " " << k;
			}

		// The inserted tag and the changed projection belong to one step, so a single undo has to
		// bring back both the tag list and the original projection.
		ASSERT_EQ(fakehost::history(d).steps.size(), 1u);
		ASSERT_TRUE(fakehost::doUndo(d));
		ASSERT_EQ(o->tags.size(), 2u);
		EXPECT_EQ(o->tags[0].get(), tag);
		EXPECT_EQ(o->tags[1]->type, fakehost::TAG_PHONG);
		EXPECT_EQ(tag->data.getInt(fakehost::TEXTURE_PROJECTION), c.projection);
	}
}

// Without UVs to generate (an object without polygons) the command changes nothing.
TEST_F(SceneCommandsTest, BakeUVWTagWithoutUVsChangesNothing)
{
	// No points or polygons are added, yet the type is still a polygon object, so the selection
	// rules accept it.
	auto empty = fakehost::makeObject(fakehost::OBJECT_POLYGON, "Empty");
	BaseObject* o = document.addObject(empty);
	Tag* tag = o->addTag(fakehost::TAG_TEXTURE);
	tag->material = document.createMaterial(VELTRA_MATERIAL_ID);
	tag->data.set(fakehost::TEXTURE_PROJECTION, (int64_t)fakehost::PROJECTION_FLAT);
	fakehost::selectTag(document, tag);
	BakeUVWTagCommand& command = *dynamic_cast<BakeUVWTagCommand*>(sceneCommand(BAKE_UVW_TAG_COMMAND_ID));
	// The enabled state looks at the selection and not at whether UVs can be made, so this failure
	// appears only in execute().
	ASSERT_TRUE(command.enabled(document));
	EXPECT_FALSE(command.execute(document));
	EXPECT_EQ(o->tags.size(), 1u);
	EXPECT_EQ(tag->data.getInt(fakehost::TEXTURE_PROJECTION), fakehost::PROJECTION_FLAT);
	// Not even an empty step may remain, or the user's next undo would appear to do nothing.
	EXPECT_TRUE(fakehost::history(document).steps.empty());
}

} // namespace
