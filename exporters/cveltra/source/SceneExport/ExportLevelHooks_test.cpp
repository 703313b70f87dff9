// The hierarchy walk's hooks for the per-level records: a copy shares the mask string (its
// count goes up by one, the destination's former string is let go), a copy onto a record that
// already shares it keeps the count, the matrices and values arrive bit for bit, and freeing a
// missing record is ignored.

#include "exporters/cveltra/source/SceneExport/VeltraSceneExporter.h"

#include "exporters/cveltra/source/HostStrings.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{

ExportObjectData* record(VeltraSceneExporter& exporter)
{
	return static_cast<ExportObjectData*>(exporter.allocData());
}

} // namespace

TEST(ExportLevelHooksTest, CopiesShareTheStringAndKeepItsCount)
{
	VeltraSceneExporter exporter(fakehost::BUILDFLAGS_EXTERNALRENDERER, false, nullptr);
	ExportObjectData* source = record(exporter);
	ExportObjectData* shared = record(exporter);
	ExportObjectData* other = record(exporter);
	ASSERT_TRUE(source && shared && other);
	EXPECT_EQ(source->identity, 0u);
	EXPECT_EQ(source->renderMode, RENDER_MODE_UNDEFINED);
	EXPECT_EQ(source->uniqueIndexDepth, 0);
	EXPECT_TRUE(toStdString(source->maskName).empty());

	source->identity = 0x8000000000000001ull;
	source->maskName = toC4DString(std::string("glass"));
	source->globalMatrix.off = { 1.0 / 3.0, -0.0, 1e-300 };
	source->globalMatrix.v2 = { 0.1, 0.2, 0.3 };
	source->textureOwnerMatrix.v3 = { -7.25, 3.5e10, 2.0 / 7.0 };
	other->maskName = toC4DString(std::string("old"));
	const fakehost::SharedString old = other->maskName;
	ASSERT_EQ(old.useCount(), 2);
	ASSERT_EQ(source->maskName.useCount(), 1);

	// Onto a record with its own string: the source's count goes up, the old one is let go.
	exporter.copyData(source, other);
	EXPECT_EQ(other->maskName.object(), source->maskName.object());
	EXPECT_EQ(source->maskName.useCount(), 2);
	EXPECT_EQ(old.useCount(), 1);
	EXPECT_EQ(other->identity, source->identity);
	EXPECT_EQ(std::memcmp(&other->globalMatrix, &source->globalMatrix, sizeof(fakehost::Matrix)), 0);
	EXPECT_EQ(std::memcmp(&other->textureOwnerMatrix, &source->textureOwnerMatrix, sizeof(fakehost::Matrix)), 0);

	// Onto a record that already shares it, and onto itself: the count stays.
	exporter.copyData(source, shared);
	EXPECT_EQ(source->maskName.useCount(), 3);
	exporter.copyData(source, shared);
	EXPECT_EQ(source->maskName.useCount(), 3);
	exporter.copyData(shared, other);
	EXPECT_EQ(source->maskName.useCount(), 3);
	exporter.copyData(source, source);
	EXPECT_EQ(source->maskName.useCount(), 3);
	EXPECT_EQ(toStdString(other->maskName), "glass");

	// Freeing releases the record's hold; a missing record is ignored.
	exporter.freeData(other);
	EXPECT_EQ(source->maskName.useCount(), 2);
	exporter.freeData(nullptr);
	exporter.freeData(shared);
	EXPECT_EQ(source->maskName.useCount(), 1);
	exporter.freeData(source);
}
