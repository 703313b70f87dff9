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

#include <cmath>

using Veltra::SceneLoaderExcep;

namespace
{

void normalise3(const double in[3], double out[3])
{
	const double len = std::sqrt(in[0] * in[0] + in[1] * in[1] + in[2] * in[2]);
	for(int i = 0; i < 3; ++i)
		out[i] = in[i] / len;
}

} // namespace


Reference<Camera> SceneLoader::loadCamera(Veltra::SceneNode* node, const RendererSettings& settings, const std::string& data_dir,
	Veltra::TaskManager& task_manager, const FileUtils::ScenePathRules& path_rules)
{
	if(!node || node->getNodeType() != Veltra::SceneNodeType_Camera)
		throw SceneLoaderExcep("Invalid or missing camera.");
	const Veltra::SceneNodeCamera& cam = static_cast<const Veltra::SceneNodeCamera&>(*node);

	if(cam.keyframes.empty())
		throw SceneLoaderExcep("Camera has no keyframes");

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
	const double extended_sensor_width = sensor_width * (W + margin) / W;
	const double extended_sensor_height = sensor_height * (H + margin) / H;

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

	double up[3], forwards[3];
	normalise3(cam.up, up);
	normalise3(cam.forwards, forwards);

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
	throw SceneLoaderExcep("Invalid camera type.");
}
