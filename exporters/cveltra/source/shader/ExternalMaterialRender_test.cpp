// An exported scene whose ball wears an external material, rendered by the console program: the
// ball shows the colour of the material file.
#include "exporters/cveltra/source/shader/ExternalMaterial.h"

#include "exporters/cveltra/source/HostHelpers.h"
#include "exporters/cveltra/source/SceneExport/ExportRenderQueue.h"
#include "exporters/cveltra/source/shader/MaterialConversion.h"
#include "exporters/cveltra/source/testsupport/ExportFixture.h"
#include "exporters/cveltra/source/testsupport/MaterialFiles.h"
#include "exporters/cveltra/source/testsupport/ShaderHostFixture.h"
#include "core/FileUtils.h"
#include "core/TestUtils.h"
#include "graphics/ImageMap.h"
#include "graphics/PNGCodec.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{

// Spheres in the material given.
class MaterialExporter : public VeltraSceneExporter
{
public:
	// The exporter keeps the pointer without owning the material, which therefore has to outlive
	// the export.
	MaterialExporter(const fakehost::Material* material) :
		VeltraSceneExporter(fakehost::BUILDFLAGS_EXTERNALRENDERER, false, nullptr), material(material) {}

protected:
	// Objects other than spheres give an empty reference, so nothing of them reaches the scene.
	// The material comes from getMaterialNode(), the same way a full export takes, and that leads
	// to the external material's file.
	Veltra::SceneNodeRef convertObject(fakehost::BaseObject* object, const ExportObjectData& record, ExportFrame& frame) override
	{
		if(object->type != fakehost::OBJECT_SPHERE)
			return Veltra::SceneNodeRef();
		Reference<Veltra::SceneNodeSphere> sphere = new Veltra::SceneNodeSphere();
		sphere->setName(object->name.c_str());
		sphere->material = getMaterialNode(material, frame);
		addTransformKeyframe(sphere->keyframes, record.globalMatrix, frame);
		frame.sceneRoot->addNode(sphere);
		return sphere;
	}

	const fakehost::Material* material;
};

class ExternalMaterialRenderTest : public ShaderHostTest
{
protected:
	TestUtils::TempDir dir{ "cveltra_external" };
};

TEST_F(ExternalMaterialRenderTest, BallInARedMaterialFileRendersRed)
{
	// The red part is 40 times the green and blue ones, which leaves a wide margin for the ratios
	// checked at the end.
	writeDiffuseMaterialFile(dir.file("red.vlm"), "red", 0.8, 0.02, 0.02);

	material->data.set(MATERIAL_TYPE_ID, (int64_t)MATERIAL_EXTERNAL);
	material->data.set(MATERIAL_EXTERNAL_FILE, fakehost::Filename{ dir.file("red.vlm") });
	// The number of host units in one metre, the inverse of the scene scale. The ball is placed 4
	// metres along the z axis whatever that scale is.
	const double metres = 1.0 / getSceneScale(nullptr);
	auto sphere = fakehost::makeObject(fakehost::OBJECT_SPHERE, "Ball");
	sphere->localMatrix = translation(0, 0, 4 * metres);
	document.addObject(sphere);

	MaterialExporter exporter(material);
	ExportRenderQueue queue;
	exporter.exportScene(&document, 0, 0, 25, false, false, 1, dir.file("ball.vls"), dir.file("ball"), 32, 24, false, false, &queue, nullptr, -1);
	// The export only queues the written scene. The test reads the scene file's path from the item
	// and starts the console program itself.
	ASSERT_EQ(queue.items.size(), 1u);
	EXPECT_TRUE(fakehost::state().console.empty()) << testing::PrintToString(fakehost::state().console);

	// The paths stand in single quotes for the shell, and both output streams go to a text file,
	// whose contents are shown if the program returns an error.
	const std::string command = std::string("'") + VELTRA_BIN_DIR + "/veltra_console' '" + queue.items[0].sceneFile + "' -o '" +
		dir.file("ball.png") + "' -haltspp 8 -t 2 > '" + dir.file("console.txt") + "' 2>&1";
	ASSERT_EQ(std::system(command.c_str()), 0) << FileUtils::readEntireFile(dir.file("console.txt"));
	Reference<Map2D> picture = PNGCodec::read(dir.file("ball.png"));
	ASSERT_TRUE(picture.nonNull());
	// getPixel() is read as 8-bit values below, so a picture of another depth has to stop the test
	// here.
	const ImageMapUInt8* pixels = dynamic_cast<const ImageMapUInt8*>(picture.getPointer());
	ASSERT_NE(pixels, nullptr);
	// The mean of the middle of the ball, and of a corner (the white environment).
	auto mean = [&](size_t x0, size_t y0, size_t c) {
		double sum = 0;
		for(size_t y = y0; y < y0 + 3; ++y)
			for(size_t x = x0; x < x0 + 3; ++x)
				sum += pixels->getPixel(x, y)[c];
		return sum / 9;
	};
	// In the 32 by 24 picture the block covers columns 15 to 17 and rows 11 to 13, around the
	// centre. Averaging 9 pixels evens out the noise of a short render.
	const double r = mean(15, 11, 0), g = mean(15, 11, 1), b = mean(15, 11, 2);
	// The minimum brightness is needed as well as the ratios, because a nearly black picture could
	// meet those by chance.
	EXPECT_GT(r, 40);
	EXPECT_GT(r, 3 * g);
	EXPECT_GT(r, 3 * b);
	const double cr = mean(0, 0, 0), cg = mean(0, 0, 1), cb = mean(0, 0, 2);
	EXPECT_GT(cg, 100);
	// The brightest channel may exceed the darkest by less than 20 percent. This shows that the
	// red comes from the ball's material and not from a tint over the whole picture.
	EXPECT_LT(std::max({ cr, cg, cb }), 1.2 * std::min({ cr, cg, cb })); // the environment stays white
}

} // namespace
