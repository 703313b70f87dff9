/*
 * Drives one state record through successive updates, as a walk down the hierarchy would, and
 * checks what it adopts, what it inherits and what it uses up. The same sphere serves first bare
 * and then with tags, so a changed expectation can be laid to the tags and the render mode.
 */
#include "exporters/cveltra/source/SceneExport/ExportObjectData.h"

#include "exporters/cveltra/source/HostStrings.h"
#include "exporters/cveltra/source/testsupport/ExportFixture.h"

#include <gtest/gtest.h>

namespace
{

TEST(ExportObjectDataTest, UpdateTakesWhatTheObjectSets)
{
	fakehost::state().reset();
	auto parent = fakehost::makeObject(5140, "Parent");
	auto o = fakehost::makeObject(fakehost::OBJECT_SPHERE, "Object");
	o->localMatrix = translation(1, 2, 3);
	ExportObjectData r;
	r.globalMatrix = translation(10, 0, 0);
	r.renderMode = RENDER_MODE_OFF;

	// Render mode 2 inherits; the matrix goes below the parent's; no tags, nothing else.
	r.update(o.get());
	EXPECT_EQ(r.renderMode, RENDER_MODE_OFF);
	// The parent's x offset 10 plus the local 1 gives 11; y and z come from the local matrix
	// alone.
	EXPECT_EQ(r.globalMatrix.off, (fakehost::Vector{ 11, 2, 3 }));
	EXPECT_FALSE(r.invisibleToCamera);
	EXPECT_EQ(r.textureOwner, nullptr);

	fakehost::Tag* compositing = o->addTag(TAG_COMPOSITING);
	compositing->data.setBool(COMPOSITING_INVISIBLE_TO_CAMERA, true);
	compositing->data.set(COMPOSITING_MASK_NAME, std::string("glass"));
	o->addTag(fakehost::TAG_TEXTURE);
	o->renderMode = RENDER_MODE_ON;
	ExportObjectData s;
	s.globalMatrix = translation(10, 0, 0);
	s.update(o.get());
	EXPECT_EQ(s.renderMode, RENDER_MODE_ON);
	EXPECT_TRUE(s.invisibleToCamera);
	EXPECT_EQ(toStdString(s.maskName), "glass");
	EXPECT_EQ(s.textureOwner, o.get());
	// The owner's matrix is the global one after the local step, hence 11 and not 10.
	EXPECT_EQ(s.textureOwnerMatrix.off, (fakehost::Vector{ 11, 2, 3 }));

	// An instance's target keeps the instance's matrix, once.
	ExportObjectData t;
	t.globalMatrix = translation(0, 50, 0);
	t.instanceTarget = true;
	t.update(o.get());
	EXPECT_EQ(t.globalMatrix.off, (fakehost::Vector{ 0, 50, 0 }));
	EXPECT_FALSE(t.instanceTarget);
	t.update(o.get());
	// The first update used up the flag, so this one adds (1, 2, 3) to (0, 50, 0).
	EXPECT_EQ(t.globalMatrix.off, (fakehost::Vector{ 1, 52, 3 }));

	// Unique indices count for three levels below the generator, then no more.
	ExportObjectData u;
	u.uniqueIndex = true;
	for(int level = 1; level <= 3; ++level)
	{
		u.update(parent.get());
		EXPECT_TRUE(u.uniqueIndex) << level;
		EXPECT_EQ(u.uniqueIndexDepth, level);
	}
	u.update(parent.get());
	// The fourth update ends the unique indices but still counts its level.
	EXPECT_FALSE(u.uniqueIndex);
	EXPECT_EQ(u.uniqueIndexDepth, 4);

	// Copies carry every field.
	ExportObjectData copy;
	copy.copyFrom(s);
	EXPECT_EQ(toStdString(copy.maskName), "glass");
	EXPECT_EQ(copy.textureOwner, o.get());
	EXPECT_EQ(copy.globalMatrix.off, s.globalMatrix.off);
}

} // namespace
