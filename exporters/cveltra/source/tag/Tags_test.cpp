/*
 * Drives the camera, exit-portal, compositing and subdivision tags through the simulated host,
 * from registration and defaults to saving, visibility, enabling and removal. The host's state is
 * global, so the fixture resets it and registers the four tags anew before each test. Where a
 * tag's reaction to an edit matters, tests go through setTagParameter(); where only a certain
 * state is needed, they write to the tag's data directly. Visibility is computed while a
 * description is built, so a change shows only after describeTag() has run again.
 */
#include "exporters/cveltra/source/tag/TagRegistration.h"

#include "exporters/cveltra/fakehost/Camera.h"
#include "exporters/cveltra/fakehost/Material.h"
#include "exporters/cveltra/source/SceneExport/ExportCamera.h"
#include "exporters/cveltra/source/SceneExport/ExportFrame.h"
#include "exporters/cveltra/source/tag/VeltraCompositingTag.h"
#include "exporters/cveltra/source/tag/cameratag.h"
#include "exporters/cveltra/source/tag/myexitportal.h"
#include "exporters/cveltra/source/tag/mysubdivision.h"
#include "sdk/RenderFilters.h"
#include "sdk/SceneNodeCamera.h"
#include "sdk/SceneNodeRenderSettings.h"
#include "sdk/SceneNodeTonemapping.h"
#include "core/TestUtils.h"

#include <gtest/gtest.h>

#include <optional>

using namespace CameraTagParam;
using namespace CameraTagChoice;

namespace
{

// Each test starts with the four tags registered and a document whose only object is its view
// camera; meshes and tags are added by the tests that need them.
class TagsTest : public testing::Test
{
protected:
	// The reset comes first, as it would wipe whatever was set before it. The strings have to
	// precede the registrations: a tag without a name is skipped and still reported as success, so
	// the assertions would pass and the tests would fail later on null tags.
	void SetUp() override
	{
		fakehost::state().reset();
		fakehost::state().pluginDirectory = VELTRA_PLUGIN_SOURCE_DIR;
		fakehost::state().strings = { { 10006, "Veltra Exit Portal" }, { 10009, "Veltra Camera" }, { 10016, "Veltra Subdivision" },
			{ 10028, "Veltra Compositing" } };
		ASSERT_TRUE(registerCameraTag());
		ASSERT_TRUE(registerExitPortalTag());
		ASSERT_TRUE(registerCompositingTag());
		ASSERT_TRUE(registerSubdivisionTag());
		camera = document.addObject(fakehost::makeObject(fakehost::OBJECT_CAMERA, "Camera"));
		// exportCamera() and exportToneMapping() are handed only the frame or the document, no
		// camera or tag, so the document has to name its camera.
		document.viewCamera = camera;
	}
	// Adds a further tag on each call, so a test calls it once and keeps the pointer. EXPECT is
	// used because the ASSERT macros return without a value and do not compile in a function that
	// returns one.
	fakehost::Tag* cameraTag()
	{
		fakehost::Tag* t = fakehost::addPluginTag(*camera, CAMERA_TAG_ID);
		EXPECT_NE(t, nullptr);
		return t;
	}
	// A missing element fails the test and then reads as not hidden.
	static bool hidden(fakehost::Description& d, int32_t id)
	{
		fakehost::Description::Element* e = d.find(id);
		EXPECT_NE(e, nullptr) << id;
		return e && e->settings.getBool(fakehost::DESC_HIDE);
	}

	fakehost::Document document;
	fakehost::BaseObject* camera = nullptr;
};

TEST_F(TagsTest, RegistrationsAndAMissingName)
{
	const auto& r = fakehost::state().registrations;
	ASSERT_EQ(r.size(), 4u);
	// The rows stand in the order in which SetUp() registers the tags, since they are compared by
	// index. The ids are written out as numbers, so a changed constant is noticed here.
	const struct
	{
		int32_t id;
		const char* name;
		const char* description;
		const char* icon;
	} rows[] = { { 1022083, "Veltra Camera", "TCameraTag", "CameraTag.tif" }, { 1021223, "Veltra Exit Portal", "TMyExitPortal", "ExitPortal.tif" },
		{ 1029978, "Veltra Compositing", "TVeltraCompositing", "animationtag.tif" }, { 1022667, "Veltra Subdivision", "tSubdivision", "subdivtag.tif" } };
	for(size_t i = 0; i < 4; ++i)
	{
		EXPECT_EQ(r[i].kind, fakehost::KIND_TAG);
		EXPECT_EQ(r[i].id, rows[i].id);
		EXPECT_EQ(r[i].name, rows[i].name);
		EXPECT_EQ(r[i].description, rows[i].description);
		EXPECT_EQ(r[i].icon, rows[i].icon);
		EXPECT_EQ(r[i].info, 1);
		EXPECT_EQ(r[i].diskLevel, 0);
		EXPECT_NE(r[i].allocTag, nullptr);
		EXPECT_EQ(tagRegistrationFunction(rows[i].id) != nullptr, true);
	}
	// Without its name the camera tag is not registered, and that is no failure.
	fakehost::state().registrations.clear();
	// Only the camera tag's name goes, and the registrations were emptied just before, so an empty
	// list afterwards proves that the host was never asked.
	fakehost::state().strings.erase(10009);
	EXPECT_TRUE(registerCameraTag());
	EXPECT_TRUE(fakehost::state().registrations.empty());
	EXPECT_EQ(fakehost::addPluginTag(*camera, CAMERA_TAG_ID), nullptr);
	// A refused registration is the host's answer.
	fakehost::state().rejectIds.insert(SUBDIVISION_TAG_ID);
	// Its name is still in the table, so false can only come from the host's refusal and not from
	// the skipped case above.
	EXPECT_FALSE(registerSubdivisionTag());

	ASSERT_TRUE(registerMenuSeparator());
	// back() is valid because the successful registration has just added an entry to the emptied
	// list.
	const fakehost::Registration& m = fakehost::state().registrations.back();
	EXPECT_EQ(m.kind, fakehost::KIND_COMMAND);
	EXPECT_EQ(m.id, 1022283);
	EXPECT_EQ(m.name, "#$3 --");
	EXPECT_EQ(m.info, 0);
	EXPECT_TRUE(m.icon.empty());
	EXPECT_TRUE(m.description.empty());
}

// Checks the defaults twice: as stored in the new tag, and as what the camera and tone mapping
// exports make of them.
TEST_F(TagsTest, NewTagsHoldTheirDefaults)
{
	fakehost::Tag* c = cameraTag();
	const fakehost::Container& t = c->data;
	EXPECT_EQ(t.getInt(WHITE_BALANCE), 1908);
	EXPECT_EQ(t.getReal(SHUTTER_SPEED), 500);
	EXPECT_EQ(t.getReal(F_NUMBER), 16);
	EXPECT_EQ(t.getInt(TONE_MAPPER), TONE_REINHARD);
	EXPECT_EQ(t.getInt(RESPONSE_FUNCTION), 1);
	EXPECT_EQ(t.getReal(FILM_ISO), 400);
	EXPECT_TRUE(t.getBool(AUTOFOCUS));
	EXPECT_EQ(t.find(RESPONSE_FILE), nullptr);
	EXPECT_EQ(t.getInt(REGION_X2), 150);
	EXPECT_EQ(t.getInt(REGION_Y2), 150);

	// What a new tag exports.
	ExportFrame frame(&document, "", 0, 0, 64, 48, -1, false, false);
	Reference<Veltra::SceneNodeCamera> node = new Veltra::SceneNodeCamera();
	frame.sceneRoot->addNode(node);
	Reference<Veltra::SceneNodeRenderSettings> settings = Veltra::SceneNodeRenderSettings::getDefaults();
	exportCamera(*node, settings, frame);
	// A shutter speed of 500 stands for 1/500 s, so 0.002 is exported.
	EXPECT_NEAR(node->exposure_duration, 1 / 500.0, 1e-15);
	// The thin lens equation gives the focal length from the two exported distances. The radius is
	// half of focal length over f-number, so with f-number 16 it is f / 32.
	const double f = 1 / (1 / node->lens_sensor_dist + 1 / node->focus_distance);
	EXPECT_NEAR(node->aperture_radius, f / 32, 1e-12);
	EXPECT_EQ(settings->getIntSetting("super_sample_factor"), 2);
	EXPECT_EQ(settings->splat_filter->getType(), Veltra::SplatFilter::SplatFilterType_FastBox);
	ASSERT_EQ(settings->downsize_filter->getType(), Veltra::DownsizeFilter::DownsizeFilterType_MNCubic);
	// The cast is unchecked; the assertion on the filter's type just above is what makes it valid.
	const auto& d = static_cast<const Veltra::DownsizeFilterMNCubic&>(*settings->downsize_filter);
	EXPECT_EQ(d.ring, 0);
	EXPECT_EQ(d.blur, 1);
	EXPECT_EQ(d.radius, 1.6);
	EXPECT_NEAR(settings->white_point->x, 0.31273, 1e-12);
	EXPECT_NEAR(settings->white_point->y, 0.32902, 1e-12);
	Veltra::SceneNodeTonemapping k;
	exportToneMapping(k, &document);
	EXPECT_EQ(k.tonemap_type, Veltra::SceneNodeTonemapping::TonemapType_Reinhard);
	EXPECT_EQ(k.pre_scale, 1.4);
	EXPECT_EQ(k.post_scale, 1.7);
	EXPECT_EQ(k.burn, 7);

	fakehost::BaseObject* mesh = document.addObject(fakehost::makeObject(fakehost::OBJECT_POLYGON, "Mesh"));
	fakehost::Tag* portal = fakehost::addPluginTag(*mesh, EXIT_PORTAL_TAG_ID);
	ASSERT_NE(portal, nullptr);
	EXPECT_TRUE(portal->data.getBool(EXIT_PORTAL_ACTIVE));
	fakehost::Tag* compositing = fakehost::addPluginTag(*mesh, COMPOSITING_TAG_ID);
	ASSERT_NE(compositing, nullptr);
	// The second argument is the fallback for a missing entry. Passing the opposite of the
	// expected value proves that false is really stored; the mask name and the displacement error
	// below are checked the same way.
	EXPECT_FALSE(compositing->data.getBool(COMPOSITING_INVISIBLE_TO_CAMERA, true));
	ASSERT_NE(compositing->data.find(COMPOSITING_MASK_NAME), nullptr);
	EXPECT_EQ(compositing->data.getString(COMPOSITING_MASK_NAME, "x"), "");
	fakehost::Tag* subdivision = fakehost::addPluginTag(*mesh, SUBDIVISION_TAG_ID);
	ASSERT_NE(subdivision, nullptr);
	EXPECT_EQ(subdivision->data.getInt(SUBDIVISION_LEVELS), 3);
	EXPECT_EQ(subdivision->data.getInt(SUBDIVISION_SMOOTHINGS), 3);
	EXPECT_EQ(subdivision->data.getReal(SUBDIVISION_CURVATURE_THRESHOLD), 0.1);
	EXPECT_EQ(subdivision->data.getReal(SUBDIVISION_DISPLACEMENT_ERROR, 1), 0.0);
	// This parameter gets no default, so the container has no entry for it at all.
	EXPECT_EQ(subdivision->data.find(SUBDIVISION_PIXEL_THRESHOLD), nullptr);

	// Their descriptions load from the resources.
	for(fakehost::Tag* tag : { portal, compositing, subdivision })
	{
		fakehost::Description description;
		EXPECT_TRUE(fakehost::describeTag(*tag, description));
		EXPECT_FALSE(description.elements.empty());
	}
}

TEST_F(TagsTest, DefaultsSurviveSaveAndLoad)
{
	fakehost::Tag* c = cameraTag();
	fakehost::BaseObject* mesh = document.addObject(fakehost::makeObject(fakehost::OBJECT_POLYGON, "Mesh"));
	// The tags are compared by index after loading, so the file has to keep this order.
	for(int32_t type : { EXIT_PORTAL_TAG_ID, COMPOSITING_TAG_ID, SUBDIVISION_TAG_ID })
		ASSERT_NE(fakehost::addPluginTag(*mesh, type), nullptr);
	TestUtils::TempDir dir("cveltra_tags");
	const std::string path = dir.file("tags.c4dsim");
	std::string error;
	ASSERT_TRUE(fakehost::saveDocument(document, path, error)) << error;
	// Loads into a second document while the first stays alive, as its containers are what the
	// loaded ones are compared with.
	std::unique_ptr<fakehost::Document> loaded = fakehost::loadDocument(path, error);
	ASSERT_NE(loaded, nullptr) << error;
	ASSERT_EQ(loaded->objects.size(), 2u);
	const fakehost::BaseObject& camera_back = *loaded->objects[0];
	EXPECT_EQ(camera_back.type, fakehost::OBJECT_CAMERA);
	EXPECT_TRUE(camera_back.data.sameContents(camera->data));
	ASSERT_EQ(camera_back.tags.size(), 1u);
	EXPECT_TRUE(camera_back.tags[0]->data.sameContents(c->data));
	// A loaded tag must be bound to its registered plug-in again; with the data alone it could not
	// answer the enabling question at the end.
	EXPECT_NE(camera_back.tags[0]->plugin, nullptr);
	ASSERT_EQ(loaded->objects[1]->tags.size(), 3u);
	for(size_t i = 0; i < 3; ++i)
	{
		EXPECT_EQ(loaded->objects[1]->tags[i]->type, mesh->tags[i]->type);
		EXPECT_TRUE(loaded->objects[1]->tags[i]->data.sameContents(mesh->tags[i]->data)) << mesh->tags[i]->type;
	}
	// The loaded tag still answers as a camera tag.
	EXPECT_FALSE(fakehost::isTagParameterEnabled(*camera_back.tags[0], WHITE_POINT_X));
}

TEST_F(TagsTest, CameraTagVisibilityForEveryChoice)
{
	fakehost::Tag* c = cameraTag();
	// One choice and its effect: ids in hide must be hidden and ids in show visible. An id in
	// neither list is not checked in that row.
	struct Case
	{
		int32_t parameter;
		int64_t value;
		std::vector<int32_t> hide, show;
	};
	// All rows act on the same tag, so a choice stays set while later rows change other
	// parameters. Each row lists just the ids that its own parameter is expected to govern.
	const Case cases[] = {
		{ TONE_MAPPER, TONE_LINEAR, { 1950, 1952, 1941 }, {} },
		{ TONE_MAPPER, TONE_FILMIC, { 1950, 1952, 1941 }, {} },
		{ TONE_MAPPER, TONE_REINHARD, { 1941 }, { 1950, 1952 } },
		{ TONE_MAPPER, TONE_CAMERA, { 1951 }, { 1941 } },
		{ APERTURE_SHAPE, APERTURE_CIRCULAR, { 1972, 1973 }, {} },
		{ APERTURE_SHAPE, APERTURE_GENERATED, { 1973 }, { 1972 } },
		{ APERTURE_SHAPE, CameraTagChoice::APERTURE_IMAGE, { 1972 }, { 1973 } },
		{ SPLAT_FILTER, FILTER_MN_CUBIC, {}, { 1984, 1985 } },
		{ SPLAT_FILTER, FILTER_FAST_BOX, { 1984, 1985 }, {} },
		{ SPLAT_FILTER, FILTER_RADIAL, { 1984, 1985 }, {} },
		{ DOWNSIZE_FILTER, FILTER_MN_CUBIC, {}, { 1986, 1987, 1999 } },
		{ DOWNSIZE_FILTER, FILTER_GAUSSIAN, { 1986, 1987, 1999 }, {} },
		{ DOWNSIZE_FILTER, FILTER_FAST_BOX, { 1986, 1987, 1999 }, {} },
		{ REGION_ON, 1, {}, { 1993 } },
		{ REGION_ON, 0, { 1993 }, {} },
	};
	for(const Case& k : cases)
	{
		SCOPED_TRACE(std::to_string(k.parameter) + " = " + std::to_string(k.value));
		c->data.set(k.parameter, k.value);
		fakehost::Description d;
		ASSERT_TRUE(fakehost::describeTag(*c, d));
		for(int32_t id : k.hide)
			EXPECT_TRUE(hidden(d, id)) << id;
		for(int32_t id : k.show)
			EXPECT_FALSE(hidden(d, id)) << id;
	}
	// The resource hides nothing: a description shown again after a hiding choice shows the entry again.
	c->data.set(TONE_MAPPER, (int64_t)TONE_LINEAR);
	fakehost::Description d;
	fakehost::describeTag(*c, d);
	// The same description object is filled twice, so a hide switch left over from the first
	// filling would still be there in the second.
	ASSERT_TRUE(hidden(d, 1950));
	c->data.set(TONE_MAPPER, (int64_t)TONE_REINHARD);
	fakehost::describeTag(*c, d);
	EXPECT_FALSE(hidden(d, 1950));
}

// Building the description does two things: it fills the list of response functions, and it turns
// a file name stored in RESPONSE_FILE into an index into that list, changing the tag's own data.
TEST_F(TagsTest, ResponseFunctionCycleAndMigration)
{
	fakehost::Tag* c = cameraTag();
	fakehost::Description d;
	ASSERT_TRUE(fakehost::describeTag(*c, d));
	const fakehost::Description::Element* e = d.find(RESPONSE_FUNCTION);
	ASSERT_NE(e, nullptr);
	EXPECT_EQ(e->dataType, fakehost::DTYPE_LONG);
	EXPECT_EQ(e->parent, 803);
	EXPECT_EQ(e->settings.getString(fakehost::DESC_NAME), "Camera response function");
	const fakehost::Container* cycle = e->settings.findContainer(fakehost::DESC_CYCLE);
	ASSERT_NE(cycle, nullptr);
	// The valid indices are therefore 0 to 57, which is why 58 counts as out of range in the cases
	// below.
	ASSERT_EQ(cycle->entries.size(), 58u);
	for(int i = 0; i < 58; ++i)
		EXPECT_EQ(cycle->getString(i), responseFunctionNames[(size_t)i]);

	// file is the stored file name, if there is one, stored the index before the description is
	// built, and expected the index after it.
	struct Case
	{
		const char* name;
		std::optional<fakehost::Value> file;
		int64_t stored, expected;
	};
	// Only the part after the last slash or backslash counts: D:/films\Gold-200CD.txt is looked up
	// as Gold-200CD.txt and gives 47 in place of the stored 1. An unknown name leaves the index to
	// the range check, so 5 stays 5 while 99 becomes 0.
	const Case cases[] = {
		{ "Windows path", fakehost::Value(fakehost::Filename{ "C:\\Program Files\\Veltra\\data\\camera_response_functions\\dscs315.txt" }), 1, 28 },
		{ "slashes", fakehost::Value(fakehost::Filename{ "/opt/veltra/data/camera_response_functions/Portra-800CD.txt" }), 1, 57 },
		{ "mixed separators, as text", fakehost::Value(std::string("D:/films\\Gold-200CD.txt")), 1, 47 },
		{ "bare name", fakehost::Value(fakehost::Filename{ "F125CD.txt" }), 1, 41 },
		{ "unknown file keeps the index", fakehost::Value(fakehost::Filename{ "C:\\films\\nothing.txt" }), 5, 5 },
		{ "index 58", std::nullopt, 58, 0 },
		{ "negative index", std::nullopt, -4, 0 },
		{ "unknown file, index out of range", fakehost::Value(fakehost::Filename{ "x.txt" }), 99, 0 },
	};
	for(const Case& k : cases)
	{
		SCOPED_TRACE(k.name);
		// The rows share one tag. Building the description removes RESPONSE_FILE, as checked at
		// the end of each round, so the rows without a file really start without one.
		c->data.set(RESPONSE_FUNCTION, k.stored);
		if(k.file)
			c->data.set(RESPONSE_FILE, *k.file);
		fakehost::Description description;
		ASSERT_TRUE(fakehost::describeTag(*c, description));
		EXPECT_EQ(c->data.getInt(RESPONSE_FUNCTION), k.expected);
		EXPECT_EQ(c->data.find(RESPONSE_FILE), nullptr);
	}

	// A description without the parameter is left alone; a host that refuses fails the build.
	fakehost::Description empty;
	EXPECT_TRUE(buildResponseFunctionCycle(empty, c->data));
	fakehost::Description refusing;
	ASSERT_TRUE(fakehost::loadRegisteredDescription(CAMERA_TAG_ID, refusing));
	// Makes the simulated host turn down added entries, so the failure has to travel back through
	// the return value.
	refusing.refuseAdditions = true;
	EXPECT_FALSE(buildResponseFunctionCycle(refusing, c->data));
}

// Choosing a preset copies its white point into the two coordinates, which can be edited only
// under the custom choice.
TEST_F(TagsTest, WhiteBalanceAndEnabling)
{
	fakehost::Tag* c = cameraTag();
	// A new tag has a preset white balance and its obstacle map switched off, so the fields that
	// depend on them start disabled.
	EXPECT_FALSE(fakehost::isTagParameterEnabled(*c, WHITE_POINT_X));
	EXPECT_FALSE(fakehost::isTagParameterEnabled(*c, OBSTACLE_MAP));
	EXPECT_TRUE(fakehost::isTagParameterEnabled(*c, F_NUMBER));
	ASSERT_TRUE(fakehost::setTagParameter(*c, WHITE_BALANCE, (int64_t)1910));
	EXPECT_EQ(c->data.getReal(WHITE_POINT_X), 0.44757);
	EXPECT_EQ(c->data.getReal(WHITE_POINT_Y), 0.40745);
	// Custom writes no coordinates of its own, so editing starts from those of the last preset,
	// here 1910.
	ASSERT_TRUE(fakehost::setTagParameter(*c, WHITE_BALANCE, (int64_t)WHITE_BALANCE_CUSTOM));
	EXPECT_EQ(c->data.getReal(WHITE_POINT_X), 0.44757);
	EXPECT_EQ(c->data.getReal(WHITE_POINT_Y), 0.40745);
	EXPECT_TRUE(fakehost::isTagParameterEnabled(*c, WHITE_POINT_X));
	EXPECT_TRUE(fakehost::isTagParameterEnabled(*c, WHITE_POINT_Y));
	ASSERT_TRUE(fakehost::setTagParameter(*c, OBSTACLE_MAP_ON, (int64_t)1));
	EXPECT_TRUE(fakehost::isTagParameterEnabled(*c, OBSTACLE_MAP));
	// Another parameter leaves the coordinates alone.
	ASSERT_TRUE(fakehost::setTagParameter(*c, F_NUMBER, 2.8));
	EXPECT_EQ(c->data.getReal(WHITE_POINT_X), 0.44757);
}

// The rule kept here is that there are never more smoothings than levels. From the default 3 and
// 3, levels 1 pulls the smoothings down to 1, and smoothings 5 later pushes the levels up to 5. A
// change that already fits the rule leaves the other count alone.
TEST_F(TagsTest, SubdivisionCountsStayCoupled)
{
	fakehost::BaseObject* mesh = document.addObject(fakehost::makeObject(fakehost::OBJECT_POLYGON, "Mesh"));
	fakehost::Tag* s = fakehost::addPluginTag(*mesh, SUBDIVISION_TAG_ID);
	ASSERT_NE(s, nullptr);
	ASSERT_TRUE(fakehost::setTagParameter(*s, SUBDIVISION_LEVELS, (int64_t)1));
	EXPECT_EQ(s->data.getInt(SUBDIVISION_LEVELS), 1);
	EXPECT_EQ(s->data.getInt(SUBDIVISION_SMOOTHINGS), 1);
	ASSERT_TRUE(fakehost::setTagParameter(*s, SUBDIVISION_LEVELS, (int64_t)3));
	EXPECT_EQ(s->data.getInt(SUBDIVISION_SMOOTHINGS), 1); // raising the levels keeps the smoothings
	ASSERT_TRUE(fakehost::setTagParameter(*s, SUBDIVISION_SMOOTHINGS, (int64_t)5));
	EXPECT_EQ(s->data.getInt(SUBDIVISION_LEVELS), 5);
	EXPECT_EQ(s->data.getInt(SUBDIVISION_SMOOTHINGS), 5);
	ASSERT_TRUE(fakehost::setTagParameter(*s, SUBDIVISION_SMOOTHINGS, (int64_t)2));
	EXPECT_EQ(s->data.getInt(SUBDIVISION_LEVELS), 5); // lowering the smoothings keeps the levels

	// Enabling for every value of the two switches.
	for(int view : { 0, 1 })
		for(int smoothing : { 0, 1 })
		{
			// Written straight into the data, as only the resulting state matters here.
			s->data.setBool(SUBDIVISION_VIEW_DEPENDENT, view);
			s->data.setBool(SUBDIVISION_SMOOTHING, smoothing);
			// Each switch governs one field and ignores the other switch; the curvature threshold
			// stays enabled in all four combinations.
			EXPECT_EQ(fakehost::isTagParameterEnabled(*s, SUBDIVISION_PIXEL_THRESHOLD), view == 1);
			EXPECT_EQ(fakehost::isTagParameterEnabled(*s, SUBDIVISION_SMOOTHINGS), smoothing == 1);
			EXPECT_TRUE(fakehost::isTagParameterEnabled(*s, SUBDIVISION_CURVATURE_THRESHOLD));
		}
}

// Removing the tag from a camera sets the display colour back to mode 0, white and false, whatever
// it was before.
TEST_F(TagsTest, FreeingTheCameraTagResetsTheDisplayColour)
{
	fakehost::Tag* c = cameraTag();
	fakehost::setDisplayColour(*camera, fakehost::DisplayColour{ 2, fakehost::Vector{ 1, 0.5, 0 }, true });
	// The tag is gone after this call, so c must not be used again; the check below asks the
	// camera instead.
	fakehost::removeTag(*camera, c);
	EXPECT_EQ(camera->findTag(CAMERA_TAG_ID), nullptr);
	EXPECT_EQ(fakehost::getDisplayColour(*camera), (fakehost::DisplayColour{ 0, fakehost::Vector{ 1, 1, 1 }, false }));

	// On another object the tag touches nothing.
	fakehost::BaseObject* mesh = document.addObject(fakehost::makeObject(fakehost::OBJECT_POLYGON, "Mesh"));
	// Set before the tag is added, so the final comparison covers both adding and removing it.
	fakehost::setDisplayColour(*mesh, fakehost::DisplayColour{ 2, fakehost::Vector{ 1, 0.5, 0 }, true });
	fakehost::Tag* t = fakehost::addPluginTag(*mesh, CAMERA_TAG_ID);
	ASSERT_NE(t, nullptr);
	fakehost::removeTag(*mesh, t);
	EXPECT_EQ(fakehost::getDisplayColour(*mesh), (fakehost::DisplayColour{ 2, fakehost::Vector{ 1, 0.5, 0 }, true }));
}

} // namespace
