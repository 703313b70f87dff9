/*
 * Builds a render camera from a camera scene node. loadCamera first refuses wrong nodes and
 * out-of-range numbers through checkCameraFields, then derives the sensor sizes, loads the
 * obstacle map and aperture, and finally constructs one of three camera kinds. The checks have to
 * come first because later steps, such as normalise3, divide by values they have vetted.
 * Exceptions from the loading and camera code are rethrown as SceneLoaderExcep with their text,
 * and cameraErrorMessage matches such texts to add hints.
 */
#include "render/loader/SceneLoader.h"

#include "render/camera/Aperture.h"
#include "render/camera/CameraExcep.h"
#include "render/camera/OrthographicCamera.h"
#include "render/camera/RenderSettingsBuilder.h"
#include "render/camera/RendererSettings.h"
#include "render/camera/SphericalCamera.h"
#include "render/camera/ThinLensCamera.h"
#include "sdk/ApertureShape.h"
#include "sdk/SceneNodeCamera.h"
#include "graphics/ImageMap.h"
#include "core/Exception.h"
#include "core/StringUtils.h"
#include "render/geometry/SceneExtent.h"

#include <cmath>

using Veltra::SceneLoaderExcep;

namespace
{

// Does not test the length itself: the input must have passed checkDirection.
void normalise3(const double in[3], double out[3])
{
	const double len = std::sqrt(in[0] * in[0] + in[1] * in[1] + in[2] * in[2]);
	for(int i = 0; i < 3; ++i)
		out[i] = in[i] / len;
}

std::string numberText(double x)
{
	return StringUtils::doubleToString(x);
}

// Checks a camera field against the range a camera can work with. Values at or below zero are
// left to the cameras' own checks, whose messages stand as they are.
void checkPositiveField(const char* name, double value, double min, double max, const char* range_text)
{
	// A lens_sensor_dist of 1e-7 is refused here against a minimum of 1e-6, while -1 passes on to
	// the camera. range_text is only wording, so it has to be changed together with min and max.
	if(value > 0 && !(value >= min && value <= max))
		throw SceneLoaderExcep(std::string("Camera ") + name + " is " + numberText(value) + "; it must be " + range_text + ".");
}

void checkDirection(const char* name, const double v[3])
{
	// The same sum of squares that normalise3 takes the root of. Components near 1e200 overflow it
	// to infinity and are refused, as are zero vectors and NaN.
	const double len2 = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
	if(!(len2 > 0) || !std::isfinite(len2))
		throw SceneLoaderExcep(std::string("Camera ") + name + " vector (" + numberText(v[0]) + ", " + numberText(v[1]) + ", " +
			numberText(v[2]) + ") has no direction.");
}

} // namespace


// Values past these give rays the tracer cannot hold, or pictures made of rounding errors.
void SceneLoader::checkCameraFields(const Veltra::SceneNodeCamera& cam)
{
	// The comparison is negated so that NaN, which fails every comparison, is refused as well. The
	// limit is spelled out by hand in the message and has to follow the constant.
	for(const Veltra::KeyFrame& k : cam.keyframes)
		for(int i = 0; i < 3; ++i)
			if(!(std::fabs(k.pos[i]) <= MAX_SCENE_COORDINATE))
				throw SceneLoaderExcep("Camera position (" + numberText(k.pos[0]) + ", " + numberText(k.pos[1]) + ", " + numberText(k.pos[2]) +
					") is outside the supported scene extent (coordinates within +-1e15).");
	// Tested before the returns by camera type, since every kind of camera uses both vectors.
	checkDirection("up", cam.up);
	checkDirection("forwards", cam.forwards);

	if(cam.camera_type == Veltra::SceneNodeCamera::CameraType_Spherical)
		return; // a spherical camera has no sensor or lens
	if(!(cam.sensor_width > 0))
		throw SceneLoaderExcep("sensor_width must be > 0.0");
	// An orthographic sensor is bounded by the scene extent, far above the 1000 allowed for a thin
	// lens.
	if(cam.camera_type == Veltra::SceneNodeCamera::CameraType_Orthographic)
		checkPositiveField("sensor_width", cam.sensor_width, 0, MAX_SCENE_COORDINATE, "at most 1e15");
	// What follows concerns the lens. An unknown camera type also leaves here and is refused at
	// the end of loadCamera.
	if(cam.camera_type != Veltra::SceneNodeCamera::CameraType_ThinLensPerspective)
		return;
	// A minimum of 0 leaves only the upper bound in effect, because values at or below zero are
	// not checked by this helper.
	checkPositiveField("sensor_width", cam.sensor_width, 0, 1e3, "at most 1000");
	checkPositiveField("aperture_radius", cam.aperture_radius, 0, 1e3, "at most 1000");
	checkPositiveField("focus_distance", cam.focus_distance, 0, MAX_SCENE_COORDINATE, "at most 1e15");
	checkPositiveField("lens_sensor_dist", cam.lens_sensor_dist, 1e-6, 1e3, "between 1e-6 and 1000");
	const struct { const char* name; double value; } shifts[] = {
		{ "lens_shift_up_distance", cam.lens_shift_up_distance }, { "lens_shift_right_distance", cam.lens_shift_right_distance } };
	// Shifts may be negative, so their magnitude is compared; NaN is refused too.
	for(const auto& s : shifts)
		if(!(std::fabs(s.value) <= 1e3))
			throw SceneLoaderExcep(std::string("Camera ") + s.name + " is " + numberText(s.value) + "; it must be between -1000 and 1000.");
}


// Hints are chosen by comparing the whole message, so rewording "Camera has no keyframes" in
// loadCamera would silently lose its hint. Other messages get only the prefix.
std::string SceneLoader::cameraErrorMessage(const std::string& loader_message)
{
	std::string text = "Error while building the camera: " + loader_message;
	if(loader_message == "Camera has no keyframes")
		text += "; the <camera> element needs a <keyframe> holding its position, for example <keyframe><pos>0 -3 1</pos></keyframe>.";
	else if(loader_message == "Last frame must have time >= 1.0")
		text += ": the last <keyframe> of the <camera> needs a <time> of 1 or more (times run from 0, when the shutter opens, to 1, "
			"when it closes).";
	return text;
}


Reference<Camera> SceneLoader::loadCamera(Veltra::SceneNode* node, const RendererSettings& settings, const std::string& data_dir,
	Veltra::TaskManager& task_manager, const FileUtils::ScenePathRules& path_rules)
{
	if(!node || node->getNodeType() != Veltra::SceneNodeType_Camera)
		throw SceneLoaderExcep("Invalid or missing camera.");
	const Veltra::SceneNodeCamera& cam = static_cast<const Veltra::SceneNodeCamera&>(*node);

	// Checked separately because the position loop in checkCameraFields would pass over an empty
	// list without complaint.
	if(cam.keyframes.empty())
		throw SceneLoaderExcep("Camera has no keyframes");

	checkCameraFields(cam);

	std::vector<TransformKeyframe> keyframes;
	Veltra::convertKeyFrames(cam.keyframes, keyframes);

	const double W = settings.width, H = settings.height;
	const double aspect_ratio = W / H;
	if(!(aspect_ratio > 0.0))
		throw SceneLoaderExcep("aspect_ratio must be > 0.0");

	// The render buffer has a margin of Camera::BUFFER_MARGIN_PIXELS (supersampled pixels times
	// the factor) on each side; the super-sampling factor cancels out of the enlargement.
	const double margin = 2 * Camera::BUFFER_MARGIN_PIXELS;
	const double sensor_width = cam.sensor_width;
	const double sensor_height = sensor_width / aspect_ratio;
	// A width of 0.036 at W = 1000 with 10 margin pixels in total becomes 0.036 * 1010 / 1000 =
	// 0.03636. Each axis is enlarged by its own pixel count, so the extended sensor keeps the
	// aspect ratio only when W equals H.
	const double extended_sensor_width = sensor_width * (W + margin) / W;
	const double extended_sensor_height = sensor_height * (H + margin) / H;

	// Stays null when the node names no map, and is handed to the aperture either way.
	Reference<Map2D> obstacle_map;
	if(!cam.obstacle_map.empty())
	{
		try
		{
			obstacle_map = loadObstacleMap(data_dir, cam.obstacle_map.str(), path_rules);
		}
		catch(Veltra::Exception& e)
		{
			throw SceneLoaderExcep(e.what());
		}
	}

	// Built for every camera type although only the thin lens camera receives it, so a faulty
	// aperture or obstacle map stops the load for the other kinds too.
	Reference<Aperture> aperture;
	try
	{
		if(cam.aperture_shape.nonNull())
			aperture = createAperture(data_dir, cam.aperture_shape.getPointer(), obstacle_map, task_manager, path_rules);
		else
		{
			aperture = new CircularAperture(obstacle_map, task_manager);
			// Without a shape the aperture is the circular one, so it shares that shape's hash.
			const Reference<Veltra::ApertureShape> circular = new Veltra::ApertureCircular();
			aperture->shapeHash = circular->getHash();
		}
		// Scene updates compare the node's path with this to see whether the aperture changed.
		aperture->obstacleMapPath = cam.obstacle_map.str();
	}
	catch(Veltra::Exception& e)
	{
		throw SceneLoaderExcep(e.what());
	}

	// Local copies; the scene node keeps its vectors as they were given.
	double up[3], forwards[3];
	normalise3(cam.up, up);
	normalise3(cam.forwards, forwards);

	// Rounds to float and widens again, so 0.1 becomes about 0.1000000015. The orthographic and
	// spherical cameras get such values, the thin lens camera the full doubles.
	const auto single = [](double x) { return (double)(float)x; };
	try
	{
		switch(cam.camera_type)
		{
		case Veltra::SceneNodeCamera::CameraType_ThinLensPerspective:
			return new ThinLensCamera(keyframes, up, forwards, cam.aperture_radius, cam.focus_distance, sensor_width, sensor_height,
				extended_sensor_width, extended_sensor_height, cam.lens_sensor_dist, cam.autofocus ? 1 : 0, cam.exposure_duration,
				&aperture, data_dir, cam.lens_shift_up_distance, cam.lens_shift_right_distance, settings.write_aperture_preview);
		case Veltra::SceneNodeCamera::CameraType_Orthographic:
			return new OrthographicCamera(keyframes, up, forwards, single(sensor_width), single(sensor_height),
				single(extended_sensor_width), single(extended_sensor_height), single(cam.exposure_duration));
		case Veltra::SceneNodeCamera::CameraType_Spherical:
		{
			// The spherical camera works in supersampled pixels: at a factor of 2, an 800 x 400
			// picture is passed as 1600 x 800, with the margin doubled as well.
			const float S = (float)settings.super_sample_factor;
			return new SphericalCamera(keyframes, up, forwards, single(cam.exposure_duration), S * (float)settings.width,
				S * (float)settings.height, (float)Camera::BUFFER_MARGIN_PIXELS * S);
		}
		default:
			break;
		}
	}
	catch(CameraExcep& e)
	{
		throw SceneLoaderExcep(e.what());
	}
	// Reached only through the default case, since the other cases return or throw.
	throw SceneLoaderExcep("Invalid camera type.");
}
