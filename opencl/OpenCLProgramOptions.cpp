#include "opencl/OpenCLProgramOptions.h"

#include "opencl/OpenCL.h"
#include "render/camera/RendererSettings.h"
#include "sorvel/NameMangling.h"
#include "core/Exception.h"
#include "core/FileUtils.h"
#include "core/StringUtils.h"


ProgramOptionInputs programOptionInputs(const OpenCLPTSceneBuilder& b, const EnvEmitterFlags& env)
{
	ProgramOptionInputs in;
	in.env = env;
	in.numMeshObjects = b.numMeshObjects;
	in.objectsStackSize = b.objectsStackSize;
	in.meshStackSize = b.meshStackSize;
	in.hqMeshStackSize = b.hqMeshStackSize;
	in.instancingSupport = b.instancingSupport;
	in.objectRootNode = b.objectRootNode;
	in.haveInteriorLights = !b.lightRefs.empty();
	in.invisibleToCameraSupport = b.invisibleToCameraSupport;
	in.iesSupport = b.iesSupport;
	in.texturedEmitterSupport = b.texturedEmitterSupport;
	in.singleWavelengthSupport = b.singleWavelengthSupport;
	in.objectMotionBlur = (int64_t)b.transformKeyframes.size() > (int64_t)b.numCameraKeyframes;
	in.cameraMotionBlur = b.numCameraKeyframes > 0;
	in.nonCullingSectionPlaneSupport = b.nonCullingSectionPlaneSupport;
	in.mediumScatteringSupport = b.mediumScatteringSupport;
	if(b.settings)
	{
		in.auxChannels = b.settings->anyAuxChannelEnabled();
		in.lightingChannels = b.settings->anyLightingChannelEnabled();
		in.decorrelatedPixelSampling = b.settings->light_map_baking_ob_uid >= 0;
		in.compressedTextures = b.settings->compress_textures != 0;
	}
	return in;
}


namespace
{

// The device code names its macros by their hashed names, as every generated name.
void define(std::string& options, const char* name, const std::string& value)
{
	options += " -D " + NameMangling::mangledFunctionName(name) + "=" + value;
}

void define(std::string& options, const char* name, int64_t value) { define(options, name, std::to_string(value)); }

void defineIf(std::string& options, bool condition, const char* name)
{
	if(condition)
		define(options, name, 1);
}

std::string baseOptions(const ProgramOptionInputs& in)
{
	std::string options = " -cl-fast-relaxed-math -cl-mad-enable";
	define(options, "ENV_MAP_IS_FLOAT32", in.env.mapIsFloat32);
	return options;
}

void defineEnvironment(std::string& options, const ProgramOptionInputs& in)
{
	define(options, "ENV_EMITTER", in.env.present);
	define(options, "MAP_ENV_EMITTER", in.env.map);
	define(options, "ISOTROPIC_ENV_EMITTER", in.env.isotropic);
	define(options, "SUNSKY_ENV_EMITTER", in.env.sunSky);
	define(options, "SUNSKY_MAP_SUM_ENV_EMITTER", in.env.sunSkyMapSum);
	define(options, "HAVE_INTERIOR_LIGHTS", in.haveInteriorLights ? 1 : 0);
	define(options, "TEXDESCRIP_MEM_SPACE", "__global");
}

} // namespace


std::string mainProgramOptions(const ProgramOptionInputs& in, bool high_quality_bvh)
{
	std::string o = baseOptions(in);
	define(o, "EMPTY_SCENE", in.numMeshObjects == 0 ? 1 : 0);
	define(o, "OBJECTS_STACK_SIZE", in.objectsStackSize);
	define(o, "MESH_STACK_SIZE", high_quality_bvh ? in.hqMeshStackSize : in.meshStackSize);
	define(o, "TWO_LEVEL_BVH", in.instancingSupport ? 1 : 0);
	define(o, "OBJECT_ROOT_NODE_INDEX", in.objectRootNode);
	define(o, "SPLAT_RADIUS", 1);
	defineEnvironment(o, in);
	defineIf(o, in.invisibleToCameraSupport, "INVISIBLE_TO_CAMERA_SUPPORT");
	defineIf(o, in.iesSupport, "IES_SUPPORT");
	defineIf(o, in.texturedEmitterSupport, "TEXTURED_EMITTER_SUPPORT");
	defineIf(o, in.singleWavelengthSupport, "SINGLE_WAVELENGTH_SUPPORT");
	defineIf(o, in.objectMotionBlur, "OPENCL_MOTION_BLUR");
	defineIf(o, in.cameraMotionBlur, "OPENCL_CAMERA_MOTION_BLUR");
	defineIf(o, in.auxChannels, "OPENCL_NON_BEAUTY_RENDER_CHANNEL_SUPPORT");
	defineIf(o, in.lightingChannels, "OPENCL_BEAUTY_RENDER_CHANNEL_SUPPORT");
	defineIf(o, in.nonCullingSectionPlaneSupport, "OPENCL_NON_CULLING_SECTION_PLANE_SUPPORT");
	defineIf(o, in.decorrelatedPixelSampling, "DECORRELATED_PIXEL_SAMPLING");
	defineIf(o, in.compressedTextures, "DXT_SUPPORT");
	defineIf(o, in.mediumScatteringSupport, "MEDIUM_SCATTERING_SUPPORT");
	return o;
}

std::string genericProgramOptions(const ProgramOptionInputs& in)
{
	// Generic programs serve every scene of the render, so the optional features are all on.
	std::string o = baseOptions(in);
	define(o, "INVISIBLE_TO_CAMERA_SUPPORT", 1);
	define(o, "IES_SUPPORT", 1);
	define(o, "TEXTURED_EMITTER_SUPPORT", 1);
	define(o, "SINGLE_WAVELENGTH_SUPPORT", 1);
	define(o, "OPENCL_MOTION_BLUR", 1);
	define(o, "TEXDESCRIP_MEM_SPACE", "__global");
	define(o, "MEDIUM_SCATTERING_SUPPORT", 1);
	defineIf(o, in.auxChannels, "OPENCL_NON_BEAUTY_RENDER_CHANNEL_SUPPORT");
	defineIf(o, in.lightingChannels, "OPENCL_BEAUTY_RENDER_CHANNEL_SUPPORT");
	defineIf(o, in.compressedTextures, "DXT_SUPPORT");
	return o;
}

std::string specialisedProgramOptions(const ProgramOptionInputs& in)
{
	std::string o = baseOptions(in);
	define(o, "SPECIALISE", 1);
	defineEnvironment(o, in);
	defineIf(o, in.invisibleToCameraSupport, "INVISIBLE_TO_CAMERA_SUPPORT");
	defineIf(o, in.iesSupport, "IES_SUPPORT");
	defineIf(o, in.texturedEmitterSupport, "TEXTURED_EMITTER_SUPPORT");
	defineIf(o, in.singleWavelengthSupport, "SINGLE_WAVELENGTH_SUPPORT");
	defineIf(o, in.objectMotionBlur, "OPENCL_MOTION_BLUR");
	defineIf(o, in.auxChannels, "OPENCL_NON_BEAUTY_RENDER_CHANNEL_SUPPORT");
	defineIf(o, in.lightingChannels, "OPENCL_BEAUTY_RENDER_CHANNEL_SUPPORT");
	defineIf(o, in.compressedTextures, "DXT_SUPPORT");
	defineIf(o, in.mediumScatteringSupport, "MEDIUM_SCATTERING_SUPPORT");
	return o;
}


std::string joinDeviceNames(const std::vector<Reference<OpenCLDevice>>& devices)
{
	std::string names;
	for(size_t i = 0; i < devices.size(); ++i)
		names += (i > 0 ? ", " : "") + StringUtils::stripWhitespace(devices[i]->device_name);
	return names;
}


std::string mainProgramSource(const std::string& standard_library_code, const std::string& base_dir)
{
	const std::string path = FileUtils::join(base_dir, "data/OPT");
	std::string bytes;
	try
	{
		FileUtils::readEntireFileToString(path, bytes);
	}
	catch(FileUtils::FileUtilsExcep& e)
	{
		throw Veltra::Exception("ERROR: " + std::string(e.what()));
	}
	return standard_library_code + std::string(12, '\n') + NameMangling::decodeStoredBytes(path, bytes);
}
