/*
 * Packs the camera, the world, the render settings and the master buffer's layer state into one
 * flat array of 32-bit words that kernels read by word number. fillRenderInfo does the full fill:
 * it writes the camera first, then media, spectral slots, environment, section planes and the tile
 * pixel's layout, and ends with fillShaderConstants, which reads the camera matrix back out of the
 * block. setPassWords and setTileWords rewrite the few words that change between passes, starting
 * from the margin-free sensor size that the full fill leaves in RenderInfoCounts. Nothing clears
 * the block first, so a word that a branch skips keeps its earlier value.
 */
#include "opencl/GPURenderInfo.h"

#include "opencl/OpenCLPTSceneBuilder.h"
#include "render/camera/Aperture.h"
#include "render/camera/Camera.h"
#include "render/camera/OrthographicCamera.h"
#include "render/camera/RendererSettings.h"
#include "render/camera/Splatter.h"
#include "render/camera/ThinLensCamera.h"
#include "render/integrators/MasterBuffer.h"
#include "render/spectral/SpectralTables.h"
#include "render/world/World.h"
#include "core/Exception.h"
#include "core/Matrix4f.h"
#include "core/PrintOutput.h"

#include <algorithm>
#include <cstring>
#include <string>

using namespace RenderInfo;

namespace
{

// Copies the bit pattern, not a converted value, so integers and floats can share the uint32_t
// array; memcpy does this without breaking the aliasing rules.
void putInt(uint32_t* block, uint32_t word, int32_t value)
{
	std::memcpy(&block[word], &value, 4);
}

void putFloat(uint32_t* block, uint32_t word, float value)
{
	std::memcpy(&block[word], &value, 4);
}

// The inverse of putFloat: valid only for a word that was written as a float, since the block does
// not record types.
float readFloat(const uint32_t* block, uint32_t word)
{
	float value;
	std::memcpy(&value, &block[word], 4);
	return value;
}

void putVec(uint32_t* block, uint32_t word, const Vec4f& v)
{
	for(int i = 0; i < 4; ++i)
		putFloat(block, word + (uint32_t)i, v[i]);
}

// Rounds up, so a partly covered last pixel still counts: 1001 over 4 gives 1004 / 4 = 251. b must
// not be 0.
uint64_t ceilDiv(uint64_t a, uint64_t b) { return (a + b - 1) / b; }

// The layer's size without its margins at the current level (the full-resolution layer is s
// times the image plus the margins; a coarser one covers B = divisor / s image pixels per pixel).
uint64_t unpaddedLayerSize(const MasterBuffer& mb, uint64_t image_size)
{
	// Divisors 0 and 1 both mean full resolution, where supersampling multiplies the size: factor
	// 2 and 1000 image pixels give 2000.
	if(mb.resolutionDivisor < 2)
		return std::max<uint64_t>(1, mb.superSampleFactor) * image_size;
	// Divisor 8 with factor 2 gives b = 4, so 1001 image pixels need 251 layer pixels. A divisor
	// below the factor would divide to 0; the outer max makes it 1 and keeps ceilDiv from dividing
	// by zero.
	const uint64_t b = std::max<uint64_t>(1, mb.resolutionDivisor / std::max<uint64_t>(1, mb.superSampleFactor));
	return ceilDiv(image_size, b);
}

// The index of a medium in the GPU scene's media (0, the vacuum, for one it does not hold).
int32_t mediumIndex(const OpenCLPTSceneBuilder& builder, const Medium* medium)
{
	const auto found = builder.mediumIndices.find(medium);
	return found != builder.mediumIndices.end() ? found->second : 0;
}

// Writes the words particular to a thin lens. The sensor size with its margin is not among them:
// fillCameraInfo has already stored it through setPassWords.
void fillThinLensWords(uint32_t* block, const ThinLensCamera& c, const RendererSettings& settings)
{
	putVec(block, LensCentre, c.lensCentre);
	putVec(block, SensorCentre, c.sensorCentre);
	putFloat(block, SensorToLensDist, c.sensorDist);
	putFloat(block, LensDiameter, c.lensDiameter);
	putFloat(block, LensRadius, c.lensRadius);
	putFloat(block, FocusOverSensorDist, c.focusOverSensorDist);
	// Uses the base size without margin, so the value holds at every resolution level and needs no
	// refresh per pass.
	putFloat(block, InvImageSensorArea, (float)(1.0 / (c.baseSensorWidth * c.baseSensorHeight)));
	putFloat(block, LensDiameterSquared, c.lensDiameterSquared);
	putFloat(block, LensShiftUp, c.lensShiftUp);
	putFloat(block, LensShiftRight, c.lensShiftRight);
	putFloat(block, FocusDistance, c.focusDistance);
	putInt(block, Vignetting, settings.vignetting ? 1 : 0);

	// The camera holds one of its two vignetting tables: the radial one (over the sensor radius,
	// without lens shift and for a radially symmetric aperture) or the 4 x 4 one.
	if(c.radialVignetting)
		writeSensorRadialTable(block, c.radialVignettingTable, 4);
	else
		writeSensorRadialTable(block, nullptr, 0);
	const Array2D<float>& grid = c.vignettingTable2D.getGrid();
	// The size test keeps the 16 reads below inside the grid. When the radial table is in use, or
	// the grid has another size, the words become 1.0, which leaves a product unchanged.
	const bool have_grid = !c.radialVignetting && grid.getWidth() == 4 && grid.getHeight() == 4;
	for(uint32_t i = 0; i < 16; ++i)
		putFloat(block, VignettingTable2D + i, have_grid ? grid.getData()[i] : 1.0f);
	putFloat(block, MaxSensorRadius, c.maxSensorRadius);
	putFloat(block, TransmissionNorm, c.transmissionNorm);
	putInt(block, RadialVignetting, c.radialVignetting ? 1 : 0);
}

// Words 69-71 by the aperture's class; another class leaves them as they were.
void fillApertureWords(uint32_t* block, const Aperture* aperture)
{
	// Sets the three words together, so a recognised aperture cannot leave one of them from an
	// earlier fill.
	auto put = [&](int32_t disk, int32_t image, float radius) {
		putInt(block, ApertureDisk, disk);
		putInt(block, ApertureImage, image);
		putFloat(block, ApertureRadius, radius);
	};
	// dynamic_cast on a null pointer gives null, so a camera without an aperture matches no branch
	// and writes nothing.
	if(const CircularAperture* circular = dynamic_cast<const CircularAperture*>(aperture))
		put(1, circular->obstacleMap.nonNull() ? 1 : 0, 0.5f);
	else if(const GeneratedAperture* generated = dynamic_cast<const GeneratedAperture*>(aperture))
		put(1, 1, generated->boundRadius);
	else if(const ImageAperture* image = dynamic_cast<const ImageAperture*>(aperture))
		put(image->sampleDisk ? 1 : 0, 1, image->diskRadius);
}

// Words 41-43: the renderer's splat filter as the tile filter reads it.
void fillFilterWords(uint32_t* block, const Splatter* splatter)
{
	// The fast box with zero parameters is the fallback for a null splatter and for any class not
	// tested below.
	int32_t kind = FILTER_FAST_BOX;
	float p0 = 0, p1 = 0;
	if(dynamic_cast<const NaiveSplatter*>(splatter))
		kind = FILTER_BOX;
	else if(const RadialSplatter* radial = dynamic_cast<const RadialSplatter*>(splatter))
	{
		// The radius and the scale of its table's index, as the CPU splatter rounds them.
		kind = FILTER_RADIAL;
		// R stays in double until the scale is computed, so the scale is rounded once; squaring
		// the rounded p0 could give a different last bit. With a table size of 32 and R = 2 the
		// scale is 8.
		const double R = radial->getSupportRadius();
		p0 = (float)R;
		p1 = (float)(RadialSplatter::TABLE_SIZE / (R * R));
	}
	else if(const MitchellNetravaliSplatter* mn = dynamic_cast<const MitchellNetravaliSplatter*>(splatter))
	{
		kind = FILTER_MN_CUBIC;
		p0 = mn->getBlur();
		p1 = mn->getRing();
	}
	putInt(block, FilterKind, kind);
	putFloat(block, FilterParam0, p0);
	putFloat(block, FilterParam1, p1);
}

// The first flag that is set decides, so the order of the tests matters: isotropic together with
// map gives 0. An emitter that is present but has none of the four flags gives -1, the same as no
// emitter.
int32_t environmentKind(const EnvEmitterFlags& f)
{
	if(!f.present)
		return -1;
	if(f.isotropic)
		return 0;
	if(f.map)
		return 1;
	if(f.sunSky)
		return 2;
	if(f.sunSkyMapSum)
		return 3;
	return -1;
}

} // namespace


// Halves what the layer has beyond its unpadded width, since the margin lies on both sides: a
// layer of 2064 over 2000 gives 32. The comparison comes first because the unsigned subtraction
// would wrap. Only the width is measured, so the result stands for the vertical margin too.
uint64_t layerMarginPixels(const MasterBuffer& mb)
{
	const uint64_t w = mb.getLayerWidth(), inner = unpaddedLayerSize(mb, mb.imageWidth);
	return w > inner ? (w - inner) / 2 : 0;
}


void writeSensorRadialTable(uint32_t* block, const float* data, size_t n)
{
	// The length is checked before the first write, so a throw leaves these four words as they
	// were.
	if(n != 0 && n != 4)
		throw Veltra::Exception("cam->sensor_r_recip_av_F.getData() had incorrect size: " + std::to_string(n));
	for(uint32_t i = 0; i < 4; ++i)
		putFloat(block, RadialVignettingTable + i, n == 4 ? data[i] : 1.0f);
}


void setPassWords(uint32_t* block, const MasterBuffer& mb, float sensor_width, float sensor_height)
{
	const uint64_t w = mb.getLayerWidth(), h = mb.getLayerHeight();
	// An image size of 0 gives an unpadded size of 0 at any level; the max with 1 keeps the
	// divisions below finite.
	const uint64_t inner_w = std::max<uint64_t>(1, unpaddedLayerSize(mb, mb.imageWidth));
	const uint64_t inner_h = std::max<uint64_t>(1, unpaddedLayerSize(mb, mb.imageHeight));
	// (L + 2 margin) / L is the padded layer over the unpadded one.
	putFloat(block, SensorWidth, (float)((double)sensor_width * (double)w / (double)inner_w));
	// A sensor height of 0.024 with a layer of 2064 over 2000 becomes 0.024768. Scaling the sensor
	// with the layer keeps the image area's framing the same whatever the margin.
	putFloat(block, SensorHeight, (float)((double)sensor_height * (double)h / (double)inner_h));
	putFloat(block, LayerWidthF, (float)w);
	putFloat(block, LayerHeightF, (float)h);
	putFloat(block, LayerMarginF, (float)layerMarginPixels(mb));
	putInt(block, LayerWidth, (int32_t)w);
	putInt(block, LayerHeight, (int32_t)h);
}


void setTileWords(uint32_t* block, int32_t tile_x, int32_t tile_y, int32_t samples_per_pixel, int32_t tile_edge)
{
	putInt(block, TileX, tile_x);
	putInt(block, TileY, tile_y);
	putInt(block, TileSamplesPerPixel, samples_per_pixel);
	putInt(block, TileEdge, tile_edge);
	// Starting at path 0 with the full count makes a single launch cover the tile.
	putInt(block, LaunchFirstPath, 0);
	// The first factor is widened before multiplying, so the product is formed in 64 bits: 2048
	// samples on a 1024-pixel edge give 2^31, which is then clamped to 2147483647 instead of
	// turning negative.
	putInt(block, LaunchPathCount, (int32_t)std::min<int64_t>((int64_t)samples_per_pixel * tile_edge * tile_edge, INT32_MAX));
	putInt(block, LaunchRowPixels, tile_edge);
}


// Must run before fillShaderConstants, which takes the camera's position and axes from the matrix
// words written here.
void fillCameraInfo(uint32_t* block, const Camera& camera, const OpenCLPTSceneBuilder& builder, const RendererSettings& settings,
	const MasterBuffer& master_buffer, RenderInfoCounts& counts)
{
	Matrix4f m;
	camera.transformPath.getMatrixAtTime(m);
	// Element k of m is in column k / 4 and row k % 4, and goes to its row-by-row place: element
	// 13, the y translation, lands in word 4 * 1 + 3 = 7.
	for(uint32_t k = 0; k < 16; ++k)
		putFloat(block, 4 * (k % 4) + k / 4, m.e[k]);

	// The sensor without the margin: every pass scales it to its layer's margin.
	double base_width = 0, base_height = 0;
	if(const ThinLensCamera* thin = dynamic_cast<const ThinLensCamera*>(&camera))
	{
		base_width = thin->baseSensorWidth;
		base_height = thin->baseSensorHeight;
	}
	else if(const OrthographicCamera* ortho = dynamic_cast<const OrthographicCamera*>(&camera))
	{
		base_width = ortho->baseSensorWidth;
		base_height = ortho->baseSensorHeight;
	}
	// Kept without the margin so that later setPassWords calls can scale from the same base;
	// feeding back an already scaled size would add the margin twice. A camera of neither class
	// above leaves both at 0.
	counts.sensorWidth = (float)base_width;
	counts.sensorHeight = (float)base_height;
	setPassWords(block, master_buffer, counts.sensorWidth, counts.sensorHeight);

	putFloat(block, ExposureDuration, camera.getExposureDuration());
	putInt(block, FirstCameraKeyframe, (int32_t)builder.firstCameraKeyframe);
	putInt(block, NumCameraKeyframes, builder.numCameraKeyframes);
	putInt(block, CameraKind, camera.cameraType);

	if(const ThinLensCamera* thin = dynamic_cast<const ThinLensCamera*>(&camera))
		fillThinLensWords(block, *thin, settings);
	else if(const OrthographicCamera* ortho = dynamic_cast<const OrthographicCamera*>(&camera))
	{
		// An orthographic camera reuses the lens centre's words for its view centre; the remaining
		// thin-lens words are not touched.
		putVec(block, LensCentre, ortho->viewCentre);
		putFloat(block, InvImageSensorArea, (float)(1.0 / (base_width * base_height)));
	}

	fillApertureWords(block, camera.getAperture());
}


// env_section must hold at least 99 words, and block all NUM_WORDS. The sections run in dependency
// order: the slot count from step 3 sizes the pixel in step 6, and the last call needs the matrix
// from step 1.
void fillRenderInfo(uint32_t* block, const World& world, const OpenCLPTSceneBuilder& builder, const RendererSettings& settings,
	const MasterBuffer& mb, const uint32_t* env_section, uint32_t rng_seed, PrintOutput& print, RenderInfoCounts& counts)
{
	// 1. The camera.
	if(world.camera)
		fillCameraInfo(block, *world.camera, builder, settings, mb, counts);
	else
		setPassWords(block, mb, 0, 0);

	// 2. The media around the camera (innermost last).
	const std::vector<const Medium*> no_media;
	// no_media is a named vector so that the reference has something to bind to for the whole
	// function when there is no camera.
	const std::vector<const Medium*>& media = world.camera ? world.camera->cameraMedia : no_media;
	putInt(block, CameraMedium, media.empty() ? 0 : mediumIndex(builder, media.back()));
	// The size is tested before subtracting, because size() - 2 is unsigned and would wrap for
	// fewer than two media. With media {A, B}, B goes to word 264 and A to word 265.
	putInt(block, CameraOuterMedium, media.size() < 2 ? 0 : mediumIndex(builder, media[media.size() - 2]));

	// 3. Lighting channels take the spectral slots after the light layers.
	const int32_t num_layers = (int32_t)mb.channels.layers.size();
	// The order here fixes which of the words from 395 on each channel gets, so a reordering must
	// be matched wherever those words are read.
	const bool lighting[RenderInfo::NUM_LIGHTING_CHANNELS] = { settings.direct_lighting_channel, settings.indirect_lighting_channel,
		settings.specular_reflection_lighting_channel, settings.refraction_lighting_channel, settings.transmission_lighting_channel,
		settings.emission_lighting_channel, settings.participating_media_lighting_channel, settings.sss_lighting_channel };
	// Enabled channels are numbered without gaps: with 2 light layers and only direct and
	// refraction lighting on, word 395 gets 2, word 398 gets 3, the other six get -1 and the total
	// is 4.
	int32_t slots = num_layers;
	for(uint32_t i = 0; i < (uint32_t)RenderInfo::NUM_LIGHTING_CHANNELS; ++i)
		putInt(block, LightingChannelSlots + i, lighting[i] ? slots++ : -1);
	counts.spectralSlotCount = slots;

	// 4. Scene-wide values.
	putInt(block, RngSeed, (int32_t)rng_seed);
	putInt(block, RenderForegroundAlpha, settings.render_foreground_alpha ? 1 : 0);
	putInt(block, NormaliseDepth, settings.normalise_depth_channel ? 1 : 0);
	putInt(block, NumLightRefs, (int32_t)builder.lightRefs.size());
	putInt(block, NumSpectralSlots, slots);
	const EnvEmitter* env = world.background_emitter.getPointer();
	putInt(block, EnvLayer0, env && env->hasSun() ? env->getSunLayerIndex() : 0);
	putInt(block, EnvLayer1, env ? (env->hasSun() ? env->getSkyLayerIndex() : env->getMaxLayerIndex()) : 0);
	putInt(block, EnvKind, environmentKind(builder.envEmitterFlags));
	// Section words 87 to 89 are left out, so the two copies sit side by side in the block: word
	// 364 takes section word 86 and word 365 takes section word 90.
	std::memcpy(&block[EnvSectionLow], env_section, 87 * 4);
	std::memcpy(&block[EnvSectionHigh], env_section + 90, 9 * 4);
	// A radius that is zero, negative or NaN fails the comparison and gives 1, so the extent is
	// always positive.
	putFloat(block, SceneExtent, world.scene_radius > 0 ? world.scene_radius : 1.0f);
	putInt(block, CaptureDirectSunIllum, settings.capture_direct_sun_illum ? 1 : 0);
	putInt(block, TraceThroughTransMats, settings.trace_through_trans_mats_for_channels ? 1 : 0);
	putInt(block, MapNormalsToZeroOne, settings.map_normals_to_zero_one ? 1 : 0);
	// Three words per bin, in bin order: 550 nm falls in bin trunc(160 * 64 / 310) = 33, whose X,
	// Y and Z are words 171 to 173.
	for(uint32_t c = 0; c < 64; ++c)
		for(uint32_t k = 0; k < 3; ++k)
			putFloat(block, ColourMatching + 3 * c + k, XYZColourMatchingTable[(int)c][k]);
	fillFilterWords(block, settings.splatter.getPointer());

	// 5. Section planes that cut camera rays.
	const size_t num_planes = world.camera_section_planes.size();
	// The first eight planes in the world's order are kept; those after them do not cut camera
	// rays on the device.
	const uint32_t sent = (uint32_t)std::min<size_t>(num_planes, MAX_SECTION_PLANES);
	if(num_planes > MAX_SECTION_PLANES)
		print.print("Warning: Limited number of non-culling section planes to " + std::to_string(MAX_SECTION_PLANES));
	putInt(block, NumSectionPlanes, (int32_t)sent);
	// Visits all eight slots, not just those in use, so planes from an earlier fill with more of
	// them are zeroed.
	for(uint32_t i = 0; i < MAX_SECTION_PLANES; ++i)
	{
		const uint32_t w = SectionPlanes + 4 * i;
		if(i < sent)
		{
			const SectionPlane& p = world.camera_section_planes[i];
			putFloat(block, w, p.normal.x);
			putFloat(block, w + 1, p.normal.y);
			putFloat(block, w + 2, p.normal.z);
			putFloat(block, w + 3, p.offset);
		}
		else
			for(uint32_t k = 0; k < 4; ++k)
				block[w + k] = 0;
	}

	// 6. The tile image's pixel: spectral slots, three-float channels, depth, masks.
	const bool denoiser = settings.optimise_for_denoising && settings.light_map_baking_ob_uid < 0;
	// Same order as the offset words from NormalsOffset to AlbedoOffset, because the loop writes
	// entry i to NormalsOffset + i.
	const bool aux3[6] = { settings.normals_channel || settings.compute_normals_channel || denoiser, settings.normals_pre_bump_channel,
		settings.position_channel, settings.material_id_channel, settings.object_id_channel,
		settings.albedo_channel || settings.compute_albedo_channel || denoiser };
	// Each spectral slot takes four floats, and next then runs through the pixel. With 4 slots,
	// normals, albedo, depth and 3 masks: normals start at 16, albedo at 19, depth at 22 and the
	// masks at 23, for 26 floats in all.
	int32_t next = 4 * slots, num3 = 0, num1 = 0;
	for(uint32_t i = 0; i < 6; ++i)
	{
		putInt(block, NormalsOffset + i, aux3[i] ? next : -1);
		if(aux3[i])
		{
			next += 3;
			++num3;
		}
	}
	putInt(block, DepthOffset, settings.depth_channel ? next : -1);
	if(settings.depth_channel)
	{
		next += 1;
		++num1;
	}
	putInt(block, NumAux3Channels, num3);
	putInt(block, NumAux1Channels, num1);
	// Either setting turns on both groups; how many masks each contributes comes from the master
	// buffer's lists.
	const bool masks = settings.material_masks || settings.object_masks;
	const int32_t material_masks = masks ? (int32_t)mb.channels.materialMasks.size() : 0;
	const int32_t object_masks = masks ? (int32_t)mb.channels.objectMasks.size() : 0;
	putInt(block, MaskOffset, masks ? next : 0);
	putInt(block, NumMasks, material_masks + object_masks);
	putInt(block, NumMaterialMasks, material_masks);
	putInt(block, NumObjectMasks, object_masks);
	next += material_masks + object_masks;
	putInt(block, ChannelCount, next);
	// The same totals go to the host, so its buffer sizes agree with the offsets the kernels use.
	counts.channelCount = next;
	counts.totalMaskCount = material_masks + object_masks;

	// 7. Word 394 carries the path queues' block count, which bounds the kernels' queue numbers.
	putInt(block, NumQueueBlocks, builder.numMaterialKernels());

	fillShaderConstants(block, world);
}


// Reads words 0 to 11, so the camera must be in the block already; without a camera the rows
// repeat whatever those words hold.
void fillShaderConstants(uint32_t* block, const World& world)
{
	const EnvEmitter* env = world.background_emitter.getPointer();
	// Without an emitter the sun direction defaults to straight up the z axis.
	const Vec4f sun = env ? env->getSunDir() : Vec4f(0, 0, 1, 0);
	// One row per four-float constant, in the order of the words from ShaderSunDir to ShaderCamUp.
	// In camera space y is forwards, x right and z up, which is why the columns are taken in the
	// order 1, 0, 2. The fourth value is 1 for the position and 0 for directions.
	const float rows[5][4] = {
		{ sun.x, sun.y, sun.z, 0 },
		// The camera's position and axes: columns of its matrix in words 0-15 (stored row by row).
		{ readFloat(block, CameraToWorld + 3), readFloat(block, CameraToWorld + 7), readFloat(block, CameraToWorld + 11), 1 },
		{ readFloat(block, CameraToWorld + 1), readFloat(block, CameraToWorld + 5), readFloat(block, CameraToWorld + 9), 0 },
		{ readFloat(block, CameraToWorld + 0), readFloat(block, CameraToWorld + 4), readFloat(block, CameraToWorld + 8), 0 },
		{ readFloat(block, CameraToWorld + 2), readFloat(block, CameraToWorld + 6), readFloat(block, CameraToWorld + 10), 0 },
	};
	// Row r starts at word 452 + 4r, so the camera position, row 1, lands in words 456 to 459.
	for(uint32_t r = 0; r < 5; ++r)
		for(uint32_t k = 0; k < 4; ++k)
			putFloat(block, ShaderSunDir + 4 * r + k, rows[r][k]);
	putFloat(block, ShaderTime, 0.0f);
}
