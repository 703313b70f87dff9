/*
 * Turns the host document's active camera, its film and its optional camera tag into the
 * renderer's camera, image settings and tone mapping. findSceneCamera supplies the camera and tag
 * to both exporters, which use defaults where there is no tag. Film offsets take two steps:
 * exportCamera stores a shift in the frame, and addCameraKeyframe takes it off the camera's
 * position. So exportCamera has to run before the frame's first camera keyframe is added.
 */
#include "exporters/cveltra/source/SceneExport/ExportCamera.h"

#include "exporters/cveltra/fakehost/Camera.h"
#include "exporters/cveltra/fakehost/Evaluation.h"
#include "exporters/cveltra/source/HostHelpers.h"
#include "exporters/cveltra/source/SceneExport/ExportFrame.h"
#include "exporters/cveltra/source/SceneExport/ExportTransforms.h"
#include "sdk/ApertureShape.h"
#include "sdk/RenderFilters.h"
#include "sdk/SceneNodeCamera.h"
#include "sdk/SceneNodeRenderSettings.h"
#include "sdk/SceneNodeTonemapping.h"

#include <algorithm>
#include <cmath>

using namespace CameraTagParam;
using namespace CameraTagChoice;

// The camera tag stores a position in this list, so the order is part of the setting: an entry
// inserted in the middle would shift the later choices. NUM_RESPONSE_FUNCTIONS must equal the
// number of names, as a larger count would leave null pointers at the end.
const std::array<const char*, NUM_RESPONSE_FUNCTIONS> responseFunctionNames = { "Advantix-100CD.txt", "Advantix-200CD.txt",
	"Advantix-400CD.txt", "agfachrome-ctpecisa-200CD.txt", "agfachrome-ctprecisa-100CD.txt", "agfachrome-rsx2-050CD.txt",
	"agfachrome-rsx2-100CD.txt", "agfachrome-rsx2-200CD.txt", "agfacolor-futura-100CD.txt", "agfacolor-futura-200CD.txt",
	"agfacolor-futura-400CD.txt", "agfacolor-futuraII-100CD.txt", "agfacolor-futuraII-200CD.txt", "agfacolor-futuraII-400C.txt",
	"agfacolor-hdc-100-plusCD.txt", "agfacolor-hdc-200-plusCD.txt", "agfacolor-hdc-400-plusCD.txt", "agfacolor-optimaII-100CD.txt",
	"agfacolor-optimaII-200CD.txt", "agfacolor-ultra-050-CD.txt", "agfacolor-vista-100CD.txt", "agfacolor-vista-200CD.txt",
	"agfacolor-vista-400CD.txt", "agfacolor-vista-800CD.txt", "agfapan-apx-025CD.txt", "agfapan-apx-100CD.txt", "agfapan-apx-400-sCD.txt",
	"agfapan-apx-400CD.txt", "dscs315.txt", "dscs315_2.txt", "dscs315_3.txt", "dscs315_4.txt", "dscs315_5.txt", "dscs315_6.txt",
	"Ektachrome-100-plusCD.txt", "Ektachrome-100CD.txt", "Ektachrome-320TCD.txt", "Ektachrome-400XCD.txt", "Ektachrome-64CD.txt",
	"Ektachrome-64TCD.txt", "Ektachrome-E100SCD.txt", "F125CD.txt", "F250CD.txt", "F400CD.txt", "FCICD.txt", "FP2900Z.txt", "Gold-100CD.txt",
	"Gold-200CD.txt", "Kodachrome-200CD.txt", "Kodachrome-25.txt", "Kodachrome-64CD.txt", "Max-Zoom-800CD.txt", "Portra-100TCD.txt",
	"Portra-160NCCD.txt", "Portra-160VCCD.txt", "Portra-400NCCD.txt", "Portra-400VCCD.txt", "Portra-800CD.txt" };

// The file name is appended directly, so the closing slash is needed.
const char* const RESPONSE_FUNCTIONS_DIR = "data/camera_response_functions/";

// An index outside the list, such as -1 or NUM_RESPONSE_FUNCTIONS, selects the first file instead
// of reading past the array.
std::string responseFunctionPath(int64_t index)
{
	if(index < 0 || index >= NUM_RESPONSE_FUNCTIONS)
		index = 0;
	return std::string(RESPONSE_FUNCTIONS_DIR) + responseFunctionNames[(size_t)index];
}


// The pointers refer to data inside the document's own objects and are good only while those
// exist. The tag is null for a camera without one, so callers test it before use.
SceneCamera findSceneCamera(fakehost::Document* document)
{
	SceneCamera result;
	result.camera = document ? fakehost::activeViewCamera(*document) : nullptr;
	if(!result.camera)
		return result;
	result.data = &result.camera->data;
	if(fakehost::Tag* tag = result.camera->findTag(TAG_CAMERA))
		result.tag = &tag->data;
	return result;
}


namespace
{

// A positive value, or the fallback for 0, less or no number.
double positiveOr(double value, double fallback)
{
	return value > 0 ? value : fallback;
}

std::string filenameText(const fakehost::Container& c, int32_t id)
{
	const fakehost::Filename* f = c.getFilename(id);
	return f ? f->path : std::string();
}

// The picture size comes from the frame and is written in any case. The rest needs the camera tag;
// without it the render settings keep the values they had.
void exportImageSettings(Veltra::SceneNodeRenderSettings& r, const fakehost::Container* tag, const ExportFrame& frame)
{
	r.setIntSetting("width", frame.imageWidth);
	r.setIntSetting("height", frame.imageHeight);
	if(!tag)
		return;
	const fakehost::Container& t = *tag;
	r.setIntSetting("super_sample_factor", (int32_t)t.getInt(SUPER_SAMPLING, 1));

	const int64_t splat = t.getInt(SPLAT_FILTER, 0);
	// A filter choice not named here falls to the last branch: fast box for splatting, sharp for
	// downsizing.
	if(splat == FILTER_MN_CUBIC)
		r.splat_filter = new Veltra::SplatFilterMNCubic(t.getReal(SPLAT_BLUR, 0), t.getReal(SPLAT_RING, 0));
	else if(splat == FILTER_RADIAL)
		r.splat_filter = new Veltra::SplatFilterRadial();
	else
		r.splat_filter = new Veltra::SplatFilterFastBox();

	const int64_t downsize = t.getInt(DOWNSIZE_FILTER, 0);
	if(downsize == FILTER_MN_CUBIC)
		r.downsize_filter =
			new Veltra::DownsizeFilterMNCubic(t.getReal(DOWNSIZE_BLUR, 1.0), t.getReal(DOWNSIZE_RING, 0), t.getReal(DOWNSIZE_RADIUS, 1.6));
	else if(downsize == FILTER_GAUSSIAN)
		r.downsize_filter = new Veltra::DownsizeFilterGaussian();
	else
		r.downsize_filter = new Veltra::DownsizeFilterSharp();

	r.setBoolSetting("watermark", t.getBool(WATERMARK));
	r.setBoolSetting("info_overlay", t.getBool(INFO_OVERLAY));

	if(t.getBool(REGION_ON))
	{
		const int32_t x1 = (int32_t)t.getInt(REGION_X1, 0), x2 = (int32_t)t.getInt(REGION_X2, 0);
		const int32_t y1 = (int32_t)t.getInt(REGION_Y1, 0), y2 = (int32_t)t.getInt(REGION_Y2, 0);
		Veltra::RenderRegion region;
		// The corners may be stored in either order: x1 = 300 and x2 = 100 become 100 to 300.
		// Clearing the list first leaves this region as the only one.
		region.x1 = std::min(x1, x2);
		region.x2 = std::max(x1, x2);
		region.y1 = std::min(y1, y2);
		region.y2 = std::max(y1, y2);
		r.render_regions.clear();
		r.render_regions.push_back(region);
	}

	r.setBoolSetting("post_process_diffraction", t.getInt(DIFFRACTION_MODE, 0) != DIFFRACTION_DURING_RENDER);
	r.setBoolSetting("aperture_diffraction", t.getBool(APERTURE_DIFFRACTION));

	const int32_t w = (int32_t)t.getInt(WHITE_BALANCE, 1905);
	std::pair<double, double> xy =
		w == WHITE_BALANCE_CUSTOM ? std::make_pair(t.getReal(WHITE_POINT_X, 0.333), t.getReal(WHITE_POINT_Y, 0.333)) : getWhitePointChromaticity(w);
	r.setWhitePoint(xy.first, xy.second);
}

double readReal(const fakehost::BaseObject& camera, int32_t id, double fallback)
{
	double v = fallback;
	// On a failed read the fallback itself is returned, so the result does not depend on what the
	// call left in v.
	return fakehost::getParameterReal(camera, id, v) ? v : fallback;
}

} // namespace


double cameraTagExposure(const fakehost::Container& tag)
{
	// The shutter speed is a reciprocal of seconds: 250 gives 0.004 s. Replacing 0 or less by the
	// default also avoids a division by zero.
	return 1.0 / positiveOr(tag.getReal(SHUTTER_SPEED, 0), DEFAULT_SHUTTER_SPEED);
}


bool exportCamera(Veltra::SceneNodeCamera& camera, const Reference<Veltra::SceneNodeRenderSettings>& render_settings, ExportFrame& frame)
{
	const SceneCamera scene_camera = findSceneCamera(frame.document);
	const fakehost::Container* t = scene_camera.tag;
	// Done before the check for a camera, so that the picture size is exported even when there is
	// none.
	if(render_settings.nonNull())
		exportImageSettings(*render_settings, t, frame);

	if(!scene_camera.camera)
	{
		fakehost::printConsole("The document has no active view camera; the scene camera keeps its defaults at the origin.");
		return true;
	}
	const fakehost::BaseObject& c = *scene_camera.camera;
	const fakehost::Container& cc = *scene_camera.data;
	const double a = (double)frame.imageWidth / (double)frame.imageHeight;
	const double s = frame.unitScale;

	camera.exposure_duration = t ? cameraTagExposure(*t) : DEFAULT_EXPOSURE;

	// A focus distance of 0 or less focuses at infinity.
	const double d = cc.getReal(fakehost::CAMERA_FOCUS, 0) * s;
	// Written as a negation so that a distance that is not a number counts as infinity too.
	const bool at_infinity = !(d > 0);
	camera.focus_distance = at_infinity ? FOCUS_AT_INFINITY : d;

	// The film width is in millimetres and becomes metres, the unit that s gives the focus
	// distance: 36 becomes 0.036.
	const double g = cc.getReal(fakehost::CAMERA_FILM_WIDTH, 36) * 0.001;
	const double offset_x = cc.getReal(fakehost::CAMERA_FILM_OFFSET_X, 0);
	const double offset_y = cc.getReal(fakehost::CAMERA_FILM_OFFSET_Y, 0);
	int64_t projection = 0;
	fakehost::getParameterInt(c, fakehost::CAMERA_PROJECTION, projection);
	double u = 0, r = 0;
	bool shifted = true;
	if(projection == fakehost::CAMERA_PROJECTION_PARALLEL)
	{
		camera.camera_type = Veltra::SceneNodeCamera::CameraType_Orthographic;
		// At zoom 1 a parallel view is 1024 host units wide. With 0.01 metres per unit that is
		// 10.24 m, and zoom 2 halves it to 5.12 m. This case is tested before the tag's spherical
		// switch and so wins over it.
		camera.sensor_width = 1024.0 / positiveOr(readReal(c, fakehost::CAMERA_ZOOM, 1), 1.0) * s;
		u = camera.sensor_width / a * offset_y;
		r = -(offset_x * camera.sensor_width);
	}
	else if(t && t->getBool(SPHERICAL))
	{
		camera.camera_type = Veltra::SceneNodeCamera::CameraType_Spherical;
		camera.sensor_width = g;
		// A spherical camera ignores the film offsets, and the frame's shift is left untouched.
		shifted = false;
	}
	else
	{
		camera.camera_type = Veltra::SceneNodeCamera::CameraType_ThinLensPerspective;
		camera.sensor_width = g;
		// Offsets are fractions of the film: 0.1 both ways on a 0.036 m film at aspect 1.5 gives u
		// = -0.0024 and r = 0.0036. The signs are the reverse of the parallel case, which has no
		// lens shift and moves only the camera.
		u = -(g / a) * offset_y;
		r = offset_x * g;
		camera.lens_shift_up_distance = u;
		camera.lens_shift_right_distance = r;
	}
	if(shifted)
	{
		// The shift along the camera's own x and y axes, in host axes.
		const fakehost::Vector& x = c.globalMatrix.v1;
		const fakehost::Vector& y = c.globalMatrix.v2;
		frame.cameraShift[0] = r * x.x + u * y.x;
		frame.cameraShift[1] = r * x.y + u * y.y;
		frame.cameraShift[2] = r * x.z + u * y.z;
	}

	// The vertical field of view governs only when the picture is wider than the film.
	double h = camera.sensor_width;
	double phi = readReal(c, fakehost::CAMERA_FOV, 0);
	double vertical = 0;
	// h and phi must change together, since the distance below is right only for a film extent and
	// an angle measured along the same direction.
	if(fakehost::getParameterReal(c, fakehost::CAMERA_FOV_VERTICAL, vertical) && a > frame.aspectRatio)
	{
		h = camera.sensor_width / a;
		phi = vertical;
	}
	// Half the film extent over the tangent of half the angle. For h = 0.036 and phi = 0.9273 the
	// tangent is 0.5, so the distance is 0.036.
	camera.lens_sensor_dist = h / (2 * std::tan(phi / 2));

	// The thin lens equation, 1/f = 1/sensor distance + 1/focus distance: 0.05 and 2 give 1 / 20.5
	// = 0.0488. At infinity the second term vanishes and f is the sensor distance.
	const double f = at_infinity ? camera.lens_sensor_dist : 1.0 / (1.0 / camera.lens_sensor_dist + 1.0 / d);
	const double n = t ? positiveOr(t->getReal(F_NUMBER, 0), DEFAULT_F_NUMBER) : UNTAGGED_F_NUMBER;
	// The f-number is focal length over aperture diameter, hence the 2 for the radius: f = 0.05 at
	// 2.8 gives 0.0089.
	camera.aperture_radius = f / (2 * n);

	if(t)
	{
		const int64_t shape = t->getInt(APERTURE_SHAPE, APERTURE_CIRCULAR);
		// Both imported namespaces have an APERTURE_IMAGE, the file's parameter id and the shape's
		// choice, so each use must be qualified. The image shape without a file name falls back to
		// a circular aperture.
		const std::string image = filenameText(*t, CameraTagParam::APERTURE_IMAGE);
		if(shape == APERTURE_GENERATED)
			camera.aperture_shape = new Veltra::ApertureGenerated((int32_t)t->getInt(NUM_BLADES, 0), t->getReal(BLADE_OFFSET, 0),
				t->getReal(BLADE_CURVATURE_RADIUS, 0), t->getReal(START_ANGLE, 0));
		else if(shape == CameraTagChoice::APERTURE_IMAGE && !image.empty())
			camera.aperture_shape = new Veltra::ApertureImage(image.c_str());
		else
			camera.aperture_shape = new Veltra::ApertureCircular();
		const std::string obstacle = filenameText(*t, OBSTACLE_MAP);
		if(t->getBool(OBSTACLE_MAP_ON) && !obstacle.empty())
			camera.obstacle_map = obstacle.c_str();
		camera.autofocus = t->getBool(AUTOFOCUS);
	}
	return true;
}


// The shift is in metres and the matrix in host units, hence the division: 0.0036 m at 0.01 metres
// per unit moves the camera by 0.36 units. Without a scene camera nothing is added and cameraDone
// stays as it was.
void addCameraKeyframe(const fakehost::Matrix& camera_matrix, ExportFrame& frame)
{
	Reference<Veltra::SceneNodeCamera> camera = frame.sceneRoot->getCamera();
	if(camera.isNull())
		return;
	fakehost::Matrix m = camera_matrix;
	const double s = frame.unitScale;
	m.off.x -= frame.cameraShift[0] / s;
	m.off.y -= frame.cameraShift[1] / s;
	m.off.z -= frame.cameraShift[2] / s;
	addTransformKeyframe(camera->keyframes, m, frame);
	frame.cameraDone = true;
}


bool exportToneMapping(Veltra::SceneNodeTonemapping& k, fakehost::Document* document)
{
	const fakehost::Container* t = findSceneCamera(document).tag;
	// Without a tag the type is Reinhard, so the linear, filmic and camera branches are reached
	// only with a tag and may read t unchecked. An unknown type ends in the Reinhard branch, which
	// therefore has to allow for a null t.
	const int64_t type = t ? t->getInt(TONE_MAPPER, TONE_REINHARD) : TONE_REINHARD;
	if(type == TONE_LINEAR || type == TONE_FILMIC)
	{
		k.tonemap_type = type == TONE_LINEAR ? Veltra::SceneNodeTonemapping::TonemapType_Linear : Veltra::SceneNodeTonemapping::TonemapType_Filmic;
		k.scale = t->getReal(REINHARD_PRE_SCALE, 0);
	}
	else if(type == TONE_CAMERA)
	{
		k.tonemap_type = Veltra::SceneNodeTonemapping::TonemapType_Camera;
		k.film_iso = t->getReal(FILM_ISO, 200);
		k.ev_adjust = t->getReal(EV_ADJUST, 0);
		k.response_function_path = responseFunctionPath(t->getInt(RESPONSE_FUNCTION, 0)).c_str();
	}
	else
	{
		k.tonemap_type = Veltra::SceneNodeTonemapping::TonemapType_Reinhard;
		k.pre_scale = t ? t->getReal(REINHARD_PRE_SCALE, 1.4) : 1.4;
		k.post_scale = t ? t->getReal(REINHARD_POST_SCALE, 1.7) : 1.7;
		k.burn = t ? t->getReal(REINHARD_BURN, 7) : 7;
	}
	return true;
}
