/*
 * Fills a new camera tag with defaults and rebuilds its parameter description on request, so that
 * the visible rows follow the tone mapper, aperture shape, filters and region switch. The tag's
 * container is the shared state: init fills it, setParameter copies preset coordinates into it,
 * and getDescription and getEnabling read it. getDescription also writes to it, because building
 * the response-function choice corrects the stored index and removes an older file entry.
 */
#include "exporters/cveltra/source/tag/cameratag.h"

#include "exporters/cveltra/fakehost/Camera.h"
#include "exporters/cveltra/source/HostHelpers.h"
#include "exporters/cveltra/source/SceneExport/ExportCamera.h"
#include "exporters/cveltra/source/tag/TagRegistration.h"

#include <algorithm>
#include <memory>
#include <string>

using namespace CameraTagParam;
using namespace CameraTagChoice;

namespace
{

// Interface groups whose visibility the tag controls.
constexpr int32_t GROUP_CAMERA_RESPONSE = 1941;
constexpr int32_t GROUP_REINHARD = 1951;
constexpr int32_t GROUP_GENERATED_APERTURE = 1972;
constexpr int32_t GROUP_IMAGE_APERTURE = 1973;
constexpr int32_t GROUP_REGION = 1993;
// Kept in the tag for older documents; the export does not read it.
constexpr int32_t UNUSED_SWITCH = 1996;

} // namespace


bool CameraTagData::init(fakehost::Tag& tag)
{
	// The casts to int64_t fix which type is stored for choices and counts; getDescription and
	// getEnabling read such entries back with getInt.
	fakehost::Container& c = tag.data;
	c.set(WHITE_BALANCE, (int64_t)1908);
	c.set(WHITE_POINT_X, 0.31273);
	c.set(WHITE_POINT_Y, 0.32902);
	c.setBool(AUTOFOCUS, true);
	c.set(SHUTTER_SPEED, DEFAULT_SHUTTER_SPEED);
	c.set(F_NUMBER, DEFAULT_F_NUMBER);
	c.setBool(UNUSED_SWITCH, false);
	c.set(FILM_ISO, 400.0);
	c.set(EV_ADJUST, 0.0);
	c.set(TONE_MAPPER, (int64_t)TONE_REINHARD);
	c.set(REINHARD_PRE_SCALE, 1.4);
	c.set(REINHARD_POST_SCALE, 1.7);
	c.set(REINHARD_BURN, 7.0);
	c.set(SUPER_SAMPLING, (int64_t)2);
	c.setBool(WATERMARK, false);
	c.setBool(INFO_OVERLAY, false);
	c.set(APERTURE_SHAPE, (int64_t)APERTURE_CIRCULAR);
	c.set(NUM_BLADES, (int64_t)6);
	c.set(BLADE_OFFSET, 0.4);
	c.set(BLADE_CURVATURE_RADIUS, 3.0);
	c.set(START_ANGLE, 0.2);
	c.set(SPLAT_FILTER, (int64_t)FILTER_FAST_BOX);
	c.set(DOWNSIZE_FILTER, (int64_t)FILTER_MN_CUBIC);
	c.set(DIFFRACTION_MODE, (int64_t)DIFFRACTION_POST_PROCESS);
	c.setBool(APERTURE_DIFFRACTION, false);
	c.set(SPLAT_RING, 0.2);
	c.set(SPLAT_BLUR, 0.6);
	c.set(DOWNSIZE_RING, 0.0);
	c.set(DOWNSIZE_BLUR, 1.0);
	c.set(DOWNSIZE_RADIUS, 1.6);
	c.setBool(REGION_ON, false);
	c.set(REGION_X1, (int64_t)0);
	c.set(REGION_Y1, (int64_t)0);
	c.set(REGION_X2, (int64_t)150);
	c.set(REGION_Y2, (int64_t)150);
	c.set(RESPONSE_FUNCTION, (int64_t)1);
	c.setBool(SPHERICAL, false);
	return true;
}


void CameraTagData::free(fakehost::Tag& tag)
{
	// The tag may sit on no object, so the pointer is tested before the type; objects other than
	// cameras keep their colour.
	if(tag.object && tag.object->type == fakehost::OBJECT_CAMERA)
		fakehost::setDisplayColour(*tag.object, fakehost::DisplayColour{ 0, fakehost::Vector{ 1, 1, 1 }, false });
}


bool buildResponseFunctionCycle(fakehost::Description& description, fakehost::Container& tag)
{
	const fakehost::Description::Element* element = description.find(RESPONSE_FUNCTION);
	if(!element)
		return true;
	// Each entry's id is its position in responseFunctionNames, so the stored parameter value
	// indexes that array directly.
	auto cycle = std::make_shared<fakehost::Container>();
	for(int32_t i = 0; i < NUM_RESPONSE_FUNCTIONS; ++i)
		cycle->append(i, std::string(responseFunctionNames[(size_t)i]));

	int64_t b = tag.getInt(RESPONSE_FUNCTION, 0);
	const bool has_file = tag.find(RESPONSE_FILE) != nullptr;
	if(has_file)
	{
		// The entry can hold a filename value or a plain string; both forms are read.
		const fakehost::Filename* f = tag.getFilename(RESPONSE_FILE);
		std::string name = f ? f->path : tag.getString(RESPONSE_FILE);
		// Only the last path component is compared. Backslashes are turned first, so
		// "C:\crf\film.txt" becomes "C:/crf/film.txt" and then "film.txt" on any platform.
		std::replace(name.begin(), name.end(), '\\', '/');
		const size_t slash = name.rfind('/');
		if(slash != std::string::npos)
			name = name.substr(slash + 1);
		// The match is exact, including case. A file name that is not in the list leaves the index
		// read above in force.
		for(int32_t i = 0; i < NUM_RESPONSE_FUNCTIONS; ++i)
			if(name == responseFunctionNames[(size_t)i])
				b = i;
	}
	if(b < 0 || b >= NUM_RESPONSE_FUNCTIONS)
		b = 0;
	tag.set(RESPONSE_FUNCTION, b);

	fakehost::Container settings = fakehost::defaultDescriptionSettings(fakehost::DTYPE_LONG);
	// The replacement starts from the type's default settings, so the label has to be carried over
	// from the loaded element.
	settings.set(fakehost::DESC_NAME, element->settings.getString(fakehost::DESC_NAME));
	settings.set(fakehost::DESC_CYCLE, cycle);
	if(!description.addElement(RESPONSE_FUNCTION, fakehost::DTYPE_LONG, settings, fakehost::DESC_PARENT_TAG_PROPERTIES))
		return false;
	// The file entry goes only after the host has accepted the parameter, so a refused call can
	// convert it again later. Once it is gone, it no longer overrides the index the user picks.
	if(has_file)
		removeContainerEntry(tag, RESPONSE_FILE);
	return true;
}


bool CameraTagData::getDescription(fakehost::Tag& tag, fakehost::Description& description, int64_t& flags)
{
	// Loading comes first, since the response-function step looks up its parameter in the loaded
	// description.
	if(!fakehost::loadRegisteredDescription(CAMERA_TAG_ID, description))
		return false;
	if(!buildResponseFunctionCycle(description, tag.data))
		return false;

	const fakehost::Container& t = tag.data;
	const int64_t tone = t.getInt(TONE_MAPPER);
	// REINHARD_PRE_SCALE is not hidden for these two mappers. A tone value that matches none of
	// the branches leaves the visibility as loaded.
	if(tone == TONE_LINEAR || tone == TONE_FILMIC)
	{
		setDescriptionHidden(description, REINHARD_POST_SCALE, true);
		setDescriptionHidden(description, REINHARD_BURN, true);
		setDescriptionHidden(description, GROUP_CAMERA_RESPONSE, true);
	}
	else if(tone == TONE_REINHARD)
	{
		setDescriptionHidden(description, GROUP_CAMERA_RESPONSE, true);
		setDescriptionHidden(description, REINHARD_POST_SCALE, false);
		setDescriptionHidden(description, REINHARD_BURN, false);
	}
	else if(tone == TONE_CAMERA)
	{
		setDescriptionHidden(description, GROUP_REINHARD, true);
		setDescriptionHidden(description, GROUP_CAMERA_RESPONSE, false);
	}

	// At most one of the two aperture groups is shown: none for a circular shape, otherwise the
	// one that belongs to the shape. An unknown shape changes nothing.
	const int64_t shape = t.getInt(APERTURE_SHAPE);
	if(shape == APERTURE_CIRCULAR)
	{
		setDescriptionHidden(description, GROUP_GENERATED_APERTURE, true);
		setDescriptionHidden(description, GROUP_IMAGE_APERTURE, true);
	}
	else if(shape == APERTURE_GENERATED)
	{
		setDescriptionHidden(description, GROUP_IMAGE_APERTURE, true);
		setDescriptionHidden(description, GROUP_GENERATED_APERTURE, false);
	}
	else if(shape == CameraTagChoice::APERTURE_IMAGE)
	{
		setDescriptionHidden(description, GROUP_GENERATED_APERTURE, true);
		setDescriptionHidden(description, GROUP_IMAGE_APERTURE, false);
	}

	// Ring and blur rows appear only for the FILTER_MN_CUBIC choice. With the defaults from init,
	// the splat rows are hidden and the three downsize rows are shown.
	const bool mn_splat = t.getInt(SPLAT_FILTER) == FILTER_MN_CUBIC;
	setDescriptionHidden(description, SPLAT_RING, !mn_splat);
	setDescriptionHidden(description, SPLAT_BLUR, !mn_splat);
	const bool mn_downsize = t.getInt(DOWNSIZE_FILTER) == FILTER_MN_CUBIC;
	setDescriptionHidden(description, DOWNSIZE_RING, !mn_downsize);
	setDescriptionHidden(description, DOWNSIZE_BLUR, !mn_downsize);
	setDescriptionHidden(description, DOWNSIZE_RADIUS, !mn_downsize);
	setDescriptionHidden(description, GROUP_REGION, !t.getBool(REGION_ON));

	flags |= fakehost::DESCFLAGS_LOADED;
	return true;
}


bool CameraTagData::setParameter(fakehost::Tag& tag, int32_t id, const fakehost::Value& value, int64_t&)
{
	// The edited value itself is not stored here; only the coordinates that depend on it are
	// written.
	if(id != WHITE_BALANCE)
		return true;
	// A value of another type gives null and changes nothing. Switching to custom also leaves the
	// coordinates alone, so editing starts from those of the last preset.
	const int64_t* choice = std::get_if<int64_t>(&value);
	if(choice && *choice != WHITE_BALANCE_CUSTOM)
	{
		const std::pair<double, double> xy = getWhitePointChromaticity((int32_t)*choice);
		tag.data.set(WHITE_POINT_X, xy.first);
		tag.data.set(WHITE_POINT_Y, xy.second);
	}
	return true;
}


bool CameraTagData::getEnabling(fakehost::Tag& tag, int32_t id)
{
	if(id == OBSTACLE_MAP)
		return tag.data.getBool(OBSTACLE_MAP_ON);
	// The coordinates can be edited only under the custom balance; under a preset they merely show
	// what setParameter copied.
	if(id == WHITE_POINT_X || id == WHITE_POINT_Y)
		return tag.data.getInt(WHITE_BALANCE) == WHITE_BALANCE_CUSTOM;
	return true;
}


bool registerCameraTag()
{
	return registerTagPlugin(CAMERA_TAG_ID, 10009, "TCameraTag", "CameraTag.tif", CameraTagData::alloc);
}
