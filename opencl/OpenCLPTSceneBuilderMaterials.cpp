// The material side of the GPU scene: records, kernel types and their numbering, media, texture
// units and data, material references with their IES samples, the standard library in OpenCL C
// and the specialised material sources.

#include "opencl/OpenCLPTSceneBuilder.h"

#include "opencl/MaterialKernelSource.h"
#include "opencl/OpenCLExternalFunctions.h"
#include "render/camera/IESDatum.h"
#include "render/geometry/Medium.h"
#include "render/geometry/RayMesh.h"
#include "render/materials/AtmosphereMedium.h"
#include "render/materials/BasicMedium.h"
#include "render/materials/Material.h"
#include "render/materials/PhaseFunction.h"
#include "render/shading/TextureMatParameters.h"
#include "render/spectral/ConstantMatParameters.h"
#include "render/spectral/MaterialDataWriter.h"
#include "render/spectral/MaterialShaderTypes.h"
#include "render/spectral/Spectrum.h"
#include "render/world/World.h"
#include "graphics/DXTImageMap.h"
#include "graphics/ImageMap.h"
#include "sorvel/BaseException.h"
#include "sorvel/NameMangling.h"
#include "core/Exception.h"
#include "core/FileUtils.h"
#include "core/PrintOutput.h"
#include "core/StringUtils.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>

namespace
{

// Turns the materials of the scene's mesh objects into the flat arrays and OpenCL C sources that
// the GPU path tracer uses. buildMaterials must come first: it visits each material once by uid,
// gives it a data record and a kernel type, collects media and textures on the way, then lays out
// the texture units and numbers the kernels. buildMaterialRefs and writeTextureData read the slots
// and offsets it assigned, and generateSpecialisedMaterialSources attaches its sources to the
// kernel types it made. Sharing rests on keys: materials by uid, kernel types by code key, and
// media, images and IES profiles by pointer, so these objects must stay alive and in place between
// the calls.
const std::string SECTION_BREAK(12, '\n');

// The largest grid an IES profile is sampled on, per direction.
constexpr uint32_t IES_MAX_SAMPLES = 512;

// Just below pi/2 and 2 pi, so that the last sample stays inside the profile's tables.
float iesAngleConstant(uint32_t bits)
{
	// Copying the bytes gives exactly the float with these bits, and is the defined way to
	// reinterpret them.
	float f;
	std::memcpy(&f, &bits, 4);
	return f;
}
// The two bit patterns differ only by 2 in the exponent, so the phi range is exactly four times
// the theta range.
const float IES_THETA_RANGE = iesAngleConstant(0x3FC90F57u); // 1.5707806
const float IES_PHI_RANGE = iesAngleConstant(0x40C90F57u); // 6.2831225

bool isMesh(const RenderObject& ob)
{
	return ob.getGeometry().geometry_type == Geometry::GeometryType_RayMesh;
}

// A slot no kernel shades: an empty slot or a lens, whose paths end where they hit it.
bool hasNoKernel(const Material* m)
{
	return !m || m->type_id == Material::LensMaterialType;
}

// Runs f for one material; errors name the material, shader-code and file errors are printed.
template <class F>
void forMaterial(const Material& material, PrintOutput& print, F f)
{
	try
	{
		// The inner try turns the three listed error types into Veltra::Exception, so that the
		// outer catch can put the material's name on them too. An error of an unrelated type
		// passes through both without a name.
		try
		{
			f();
		}
		catch(Sorvel::BaseException& e)
		{
			print.print("Error while JITTing materials: " + gpuShaderFailureText(e.what()));
			throw Veltra::Exception(gpuShaderFailureText(e));
		}
		catch(FileUtils::FileUtilsExcep& e)
		{
			print.print("Error while JITTing materials: " + e.what());
			throw Veltra::Exception(e.what());
		}
		catch(MaterialExcep& e)
		{
			print.print("Error while JITTing materials: " + e.what());
			throw Veltra::Exception(e.what());
		}
	}
	catch(Veltra::Exception& e)
	{
		// The user's name for it; a material the scene loader did not make has only its kind's.
		const std::string name = material.scene_name.empty() ? material.getName() : material.scene_name;
		throw Veltra::Exception("Error while processing material '" + name + "' (UID " + StringUtils::toString(material.uid) +
			"): \n" + e.what());
	}
}

// The evenly spaced test of an angle list: angle j within a relative 1e-5 of j / (n - 1) x last.
bool evenlySpacedFromZero(const std::vector<float>& angles)
{
	const size_t n = angles.size();
	// A single angle has no spacing, and n - 1 would be a zero divisor below. The negated
	// comparison also turns away a NaN last angle.
	if(n < 2 || !(angles.back() > 0))
		return false;
	for(size_t j = 0; j < n; ++j)
	{
		const double expected = (double)j / (double)(n - 1) * angles.back();
		// The tolerance is relative, so for j = 0 it is zero and the list must start at exactly 0.
		// With {0, 30, 90} the middle angle is expected at 45 and the list fails; {0, 45, 90}
		// passes. A NaN angle fails as well, since the comparison is negated.
		if(!(std::fabs(angles[j] - expected) <= 1e-5 * std::fabs(expected)))
			return false;
	}
	return true;
}

// Sample counts of a profile's grid: the profile's own angles when evenly spaced (horizontally
// repeated by its symmetry), else the fine grid; never more than the fine grid.
void iesGridSize(const IESDatum& profile, uint32_t& n_out, uint32_t& m_out)
{
	const std::vector<float>& v = profile.vertical_angles;
	const std::vector<float>& h = profile.horizontal_angles;
	// A list with no angle or one angle means no variation in that direction, hence one sample. 91
	// even angles give 91 samples, while 1000 even ones are cut to 512.
	n_out = v.size() <= 1 ? 1 : (evenlySpacedFromZero(v) ? (uint32_t)std::min<size_t>(v.size(), IES_MAX_SAMPLES) : IES_MAX_SAMPLES);
	if(h.size() <= 1)
		m_out = 1;
	else if(evenlySpacedFromZero(h))
	{
		// The number of times the profile's horizontal span fits in a full turn, rounded to
		// nearest. Five angles up to 90 give a factor of 4 and 20 samples; a last angle of 360
		// gives a factor of 1. The divisor is above zero because evenlySpacedFromZero has checked
		// it.
		const double factor = std::trunc(360.0 / h.back() + 0.5);
		// The product is capped while still a double, so a tiny last angle with a huge factor
		// cannot overflow the integer cast.
		m_out = (uint32_t)std::min<double>((double)h.size() * std::max(factor, 1.0), IES_MAX_SAMPLES);
	}
	else
		m_out = IES_MAX_SAMPLES;
}

// The image a texture unit reads: 8-bit and DXT maps as they are, 16-bit and float maps reduced
// to 8 bits. The new map is sized from the source's own dimensions, which its data must cover.
Reference<Map2D> gpuTextureImage(const Reference<Map2D>& map)
{
	// These maps are shared with the scene rather than copied, and DXT data stays compressed.
	if(dynamic_cast<const ImageMapUInt8*>(map.getPointer()) || dynamic_cast<const DXTImageMap*>(map.getPointer()))
		return map;

	// Held in 64 bits so that the products of the three below do not wrap at 32.
	const uint64_t W = map->mapWidth(), H = map->mapHeight(), N = map->channelCount();
	if(const ImageMapUInt16* m16 = dynamic_cast<const ImageMapUInt16*>(map.getPointer()))
	{
		if(m16->numElements() < W * H * N)
			throw Veltra::Exception("OpenCL rendering: texture data smaller than its size");
		Reference<ImageMapUInt8> out = new ImageMapUInt8(W, H, N);
		const uint16_t* src = m16->getData();
		uint8_t* dst = out->getData();
		// Keeps the high byte: 65535 becomes 255, 256 becomes 1 and 255 becomes 0.
		for(uint64_t i = 0; i < W * H * N; ++i)
			dst[i] = (uint8_t)(src[i] >> 8);
		return out;
	}
	if(const ImageMapFloat* mf = dynamic_cast<const ImageMapFloat*>(map.getPointer()))
	{
		if(mf->numElements() < W * H * N)
			throw Veltra::Exception("OpenCL rendering: texture data smaller than its size");
		Reference<ImageMapUInt8> out = new ImageMapUInt8(W, H, N);
		const float* src = mf->getData();
		uint8_t* dst = out->getData();
		for(uint64_t i = 0; i < W * H * N; ++i)
		{
			// Values are cut down, not rounded: 0.5 gives 127.5 and is stored as 127. The clamps
			// keep texels outside 0 to 1 from reaching the cast, which is undefined for values
			// that do not fit.
			const float x = src[i] * 255.f;
			dst[i] = x >= 255.f ? 255 : (x > 0.f ? (uint8_t)x : 0); // a NaN texel becomes 0
		}
		return out;
	}
	throw Veltra::Exception("OpenCL rendering: unsupported image format: bytes per channel: " +
		StringUtils::toString(N == 0 ? (uint64_t)0 : map->bytesPerPixel() / N) + " (num channels: " + StringUtils::toString(N) + ")");
}

// Refuses a medium whose coefficient varies in space (a shader or voxel coefficient, the
// atmosphere), which the GPU's media cannot hold, naming the medium and the coefficient.
void requireGPUMediumCoefficients(const Medium& medium)
{
	std::string varying;
	if(const BasicMedium* basic = dynamic_cast<const BasicMedium*>(&medium))
	{
		// A null coefficient does not count as varying; makeGPUMedium writes it as zero.
		const auto varies = [](const Reference<VolumeParameter>& p) { return p.nonNull() && !dynamic_cast<const ConstantVolumeParameter*>(p.getPointer()); };
		if(varies(basic->absorption))
			varying = "its absorption coefficient";
		if(varies(basic->scattering))
			varying += std::string(varying.empty() ? "its" : " and") + " scattering coefficient";
	}
	else if(dynamic_cast<const AtmosphereMedium*>(&medium))
		varying = "its density";
	if(!varying.empty())
		throw Veltra::Exception("The GPU renderer has no media that vary in space: medium '" + medium.name + "' has " + varying +
			" varying from point to point. Render the scene on the CPU (gpu false) or give the medium constant coefficients.");
}

// Samples a medium's coefficients at the fixed GPU wavelengths. Once the check has passed, a
// failed cast to ConstantVolumeParameter can only mean a null coefficient, so the zero written for
// it is right. A medium that is not a BasicMedium keeps zero coefficients.
GPUMedium makeGPUMedium(const Medium& medium, PrintOutput& print)
{
	requireGPUMediumCoefficients(medium);
	GPUMedium rec{};
	if(const BasicMedium* basic = dynamic_cast<const BasicMedium*>(&medium))
	{
		const ConstantVolumeParameter* absorption = dynamic_cast<const ConstantVolumeParameter*>(basic->absorption.getPointer());
		const ConstantVolumeParameter* scattering = dynamic_cast<const ConstantVolumeParameter*>(basic->scattering.getPointer());
		for(int i = 0; i < GPU_NUM_MEDIUM_WAVELENGTHS; ++i)
		{
			rec.absorption[i] = absorption ? absorption->spectrum->value(gpuMediumWavelength(i)) : 0.f;
			rec.scattering[i] = scattering ? scattering->spectrum->value(gpuMediumWavelength(i)) : 0.f;
		}
	}

	const PhaseFunction* phase = medium.phase_function;
	// The default also stands when there is no phase function at all; the kernels can tell that
	// case by the missing GPU_MEDIUM_SCATTERS flag.
	rec.phaseKind = GPU_PHASE_UNIFORM;
	if(const HenyeyGreensteinPhaseFunction* hg = dynamic_cast<const HenyeyGreensteinPhaseFunction*>(phase))
	{
		rec.phaseKind = GPU_PHASE_HENYEY_GREENSTEIN;
		for(int i = 0; i < GPU_NUM_MEDIUM_WAVELENGTHS; ++i)
			rec.g[i] = hg->clampedG(gpuMediumWavelength(i));
	}
	else if(phase && !dynamic_cast<const UniformPhaseFunction*>(phase))
		print.print("Warning: Phase function of type " + phase->getName() +
			" not supported on OpenCL/GPU currently.  Using uniform phase function instead.");

	rec.ior = medium.ior;
	rec.precedence = medium.precedence;
	// Tests the medium's own phase function, not the kind chosen above, so one replaced by the
	// uniform kind still marks the medium as scattering.
	rec.flags = (phase ? GPU_MEDIUM_SCATTERS : 0) | (medium.scattering_varies ? GPU_MEDIUM_SINGLE_WAVELENGTH : 0) |
		(phase && phase->wavelength_dependent ? GPU_MEDIUM_PHASE_SINGLE_WAVELENGTH : 0) | (medium.fast_sss ? GPU_MEDIUM_FAST_SSS : 0);
	return rec;
}

// Writes the unit's (u, v) mapping for generator g (null: the plain (u, v)) when unit is not null.
// False for a mapping the unit cannot hold (a spherical one with a rotation that is not about z),
// for which it maps by the plain (u, v).
bool gpuTextureUnitMapping(const TexCoordGenerator* g, GPUTextureUnit* unit)
{
	// The identity mapping, which stays in force for a null generator and for generator types not
	// handled below.
	float m00 = 1.f, m01 = 0.f, m10 = 0.f, m11 = 1.f, t0 = 0.f, t1 = 0.f;
	bool mapped = true;
	if(const auto* uv = dynamic_cast<const UVTexCoordGenerator*>(g))
	{
		m00 = uv->matrix[0];
		m01 = uv->matrix[1];
		m10 = uv->matrix[2];
		m11 = uv->matrix[3];
		t0 = uv->translation[0];
		t1 = uv->translation[1];
	}
	else if(const auto* spherical = dynamic_cast<const SphericalTexCoordGenerator*>(g))
	{
		// The mesh's (u, v) are the angles (phi, theta); a turn about z only shifts phi, so the
		// mapping is affine.
		if(spherical->rotates_about_z_only)
		{
			// Gives u = 1 - (phi + z_angle) * INV_2PI and v = 1 - theta * INV_PI. With no turn,
			// phi = 0 and theta = 0 map to (1, 1), and both coordinates fall as the angles grow.
			m00 = -SphericalTexCoordGenerator::INV_2PI;
			m11 = -SphericalTexCoordGenerator::INV_PI;
			t0 = 1.f - spherical->z_angle * SphericalTexCoordGenerator::INV_2PI;
			t1 = 1.f;
		}
		else
			mapped = false;
	}
	// With a null unit the call is a pure test, which buildMaterials uses to count the mappings it
	// has to warn about.
	if(unit)
	{
		// The unit stores the matrix by columns while the generator holds it by rows, so m10 comes
		// before m01.
		unit->uvMatrix[0] = m00;
		unit->uvMatrix[1] = m10;
		unit->uvMatrix[2] = m01;
		unit->uvMatrix[3] = m11;
		unit->uvTranslation[0] = t0;
		unit->uvTranslation[1] = t1;
	}
	return mapped;
}

} // namespace


void OpenCLPTSceneBuilder::buildMaterials(PrintOutput& print, const std::vector<RenderObjectRef>& objects)
{
	// The lookup tables must be emptied together with the arrays they point into: an entry left in
	// mediumIndices, textureDataIndex or materialSlots would hand out an index or offset from the
	// previous build.
	materialTypes.clear();
	materialKernelInfos.clear();
	materialData.buf.clear();
	textureParams.clear();
	emissionTextureTints.clear();
	media.clear();
	mediumIndices.clear();
	textureUnits.resize(0);
	materialSlots.clear();
	iesData.clear();
	iesOffsets.clear();
	textureDataIndex.clear();
	textures.clear();
	transparentKernelIndices.clear();
	emissionKernelIndices.clear();
	textureDataSize = 0;

	// Medium 0 is the world's vacuum (a plain one's values without a world).
	const VoidMedium vacuum;
	const Medium* void_medium = world && world->getVoidMedium() ? (const Medium*)world->getVoidMedium() : nullptr;
	GPUMedium medium0{};
	// Only these two fields are set; the rest stay zero, so medium 0 neither absorbs nor scatters.
	// Materials without an internal medium refer to it as well.
	medium0.ior = void_medium ? void_medium->ior : vacuum.ior;
	medium0.precedence = void_medium ? void_medium->precedence : vacuum.precedence;
	media.push_back(medium0);
	// A material whose internal medium is the world's own then shares entry 0 instead of adding a
	// second one.
	if(void_medium)
		mediumIndices[void_medium] = 0;

	for(const RenderObjectRef& ob : objects)
	{
		if(!isMesh(*ob))
			continue;
		for(size_t i = 0; i < ob->getNumMaterials(); ++i)
		{
			Material* m = ob->getMaterialRef(i).getPointer();
			// Skipping known uids gives a material used by many objects a single record and a
			// single set of warnings.
			if(hasNoKernel(m) || materialSlots.count(m->uid))
				continue;
			BufferOutStream record;
			Reference<MaterialKernelInfo> info;
			// Marks where this material's textures begin in the shared list, so that the two
			// warnings below count only its own.
			const size_t first_texture = textureParams.size();
			forMaterial(*m, print, [&] { info = getOrAddMaterialKernelInfo(*m, print, record); });
			size_t unmapped = 0;
			for(size_t t = first_texture; t < textureParams.size(); ++t)
				unmapped += gpuTextureUnitMapping(textureParams[t].tex_coord_generator.getPointer(), nullptr) ? 0 : 1;
			if(unmapped > 0)
				print.print("WARNING: GPU rendering maps " + std::string(unmapped == 1 ? "the spherical texture" : std::to_string(unmapped) +
					" spherical textures") + " of material '" + m->scene_name + "' by the mesh's plain (u, v): the GPU maps spherically only "
					"with no rotation or a rotation about z.");
			// The hit carries the mesh's first two (u, v) sets only; a texture of a later set reads the first.
			size_t later_sets = 0;
			for(size_t t = first_texture; t < textureParams.size(); ++t)
				later_sets += textureParams[t].uv_set_index > 1 ? 1 : 0;
			if(later_sets > 0)
				print.print("WARNING: GPU rendering maps " + std::string(later_sets == 1 ? "the texture" : std::to_string(later_sets) + " textures") +
					" of material '" + m->scene_name + "' by the mesh's first (u, v) set: the GPU reads (u, v) sets 0 and 1 only, not uv_set_index " +
					"2 or 3.");
			MaterialSlot slot;
			// Must be read before the record is appended. If the first record takes 96 bytes, the
			// second material's offset is 96.
			slot.dataOffset = (uint32_t)materialData.buf.size();
			slot.dataSize = (uint32_t)record.buf.size();
			slot.typeIndex = info->index;
			// The kernels cannot be numbered until all types are known. The loop at the end fills
			// these in, and -1 remains where the type has no such kernel.
			slot.transparentKernel = -1;
			slot.emissionKernel = -1;
			materialData.buf.insert(materialData.buf.end(), record.buf.begin(), record.buf.end());
			materialSlots[m->uid] = slot;
		}
	}

	// The records already hold indices into textureParams, so units must be added in that order,
	// one per entry. Reordering or merging entries here would make materials read the wrong
	// texture.
	for(const TextureSampler& texture : textureParams)
		addTextureUnit(texture, texture.tex_coord_generator.getPointer());

	// Scatter kernels are numbered by type; transmittance kernels follow, then emission kernels.
	const int32_t num_types = (int32_t)materialTypes.size();
	// With three types, of which 0 and 2 are transparent and only 2 needs an emission kernel,
	// scattering takes 0 to 2, transmittance 3 and 4, and emission 5.
	int32_t next = num_types;
	for(const Reference<MaterialKernelInfo>& t : materialTypes)
		if(t->transparent)
			transparentKernelIndices[t->index] = next++;
	for(const Reference<MaterialKernelInfo>& t : materialTypes)
		if(t->needsEmissionKernel)
			emissionKernelIndices[t->index] = next++;
	for(auto& [uid, slot] : materialSlots)
	{
		const auto transparent = transparentKernelIndices.find(slot.typeIndex);
		if(transparent != transparentKernelIndices.end())
			slot.transparentKernel = transparent->second;
		const auto emission = emissionKernelIndices.find(slot.typeIndex);
		if(emission != emissionKernelIndices.end())
			slot.emissionKernel = emission->second;
	}
}


// Finds or makes the kernel type for the material's code key, then writes the material's own
// record to out, for the first material of a type and later ones alike. A lens gets a null result
// and no record.
Reference<MaterialKernelInfo> OpenCLPTSceneBuilder::getOrAddMaterialKernelInfo(Material& m, PrintOutput& print, BufferOutStream& out)
{
	if(m.type_id == Material::LensMaterialType)
		return Reference<MaterialKernelInfo>();

	const std::string name = m.getSorvelCodeKey();
	// The lookup inserts a null entry for a new key, and info refers to that entry, so assigning
	// to it below registers the type.
	Reference<MaterialKernelInfo>& info = materialKernelInfos[name];
	if(info.isNull())
	{
		Reference<MaterialKernelInfo> made = new MaterialKernelInfo();
		made->name = name;
		// The index is the type's position in materialTypes. The type is appended only once its
		// source exists, so a failure leaves no gap in the numbering.
		made->index = (int32_t)materialTypes.size();
		// The first material of a key settles these two flags for the whole type, so materials
		// that share a key have to agree on them.
		made->transparent = m.edge_transmittance;
		made->needsEmissionKernel = m.needsEmissionKernel();
		Sorvel::VMArgs args = makeOpenCLVMArgs(*shaderTypes);
		try
		{
			made->genericSource =
				getMaterialKernelSource(kernelSourceCache, m, args, baseDir, *reservedNames, *shaderTypes, MaterialSpecialisationInfo(), false);
		}
		catch(...)
		{
			// Removes the null entry made by the lookup, so that a failed type does not remain in
			// the map. info is dangling from here on and must not be used.
			materialKernelInfos.erase(name);
			throw;
		}
		info = made;
		materialTypes.push_back(made);
	}
	const Reference<MaterialKernelInfo> result = info;
	writeMaterialRecord(m, print, out);
	return result;
}


// Writes the fixed header followed by the material's own data, in that order. On the way it adds
// the internal medium and the textures to the builder's lists and switches on the support flags
// the material calls for.
void OpenCLPTSceneBuilder::writeMaterialRecord(const Material& m, PrintOutput& print, BufferOutStream& out)
{
	int32_t medium_index = 0;
	if(m.internal_medium)
	{
		const auto found = mediumIndices.find(m.internal_medium);
		if(found != mediumIndices.end())
			medium_index = found->second;
		else
		{
			// The index is the size before the push. The pointer is entered in the map only after
			// makeGPUMedium has succeeded, so a refused medium leaves no index behind.
			medium_index = (int32_t)media.size();
			media.push_back(makeGPUMedium(*m.internal_medium, print));
			mediumIndices[m.internal_medium] = medium_index;
			const uint32_t flags = media.back().flags;
			if(flags & GPU_MEDIUM_SCATTERS)
				mediumScatteringSupport = true;
			if(flags & (GPU_MEDIUM_SINGLE_WAVELENGTH | GPU_MEDIUM_PHASE_SINGLE_WAVELENGTH))
				singleWavelengthSupport = true;
		}
	}

	GPUMaterialHeader h{};
	// The header carries base emission times emission where the latter is constant: a base of 2
	// and a factor of 0.5 give 1 at that wavelength. Without a base spectrum the result stays
	// zero. For a textured emission the header keeps the base alone, and the tint travels with the
	// texture unit.
	const Reference<SpectrumMatParameter> base_emission = m.getBaseEmissionParam();
	const Spectrum* base_spectrum = base_emission.nonNull() ? base_emission->getConstantSpectrum() : nullptr;
	for(int i = 0; i < GPU_NUM_EMISSION_WAVELENGTHS; ++i)
		h.emission[i] = base_spectrum ? base_spectrum->value(gpuEmissionWavelength(i)) : 0.f;
	h.emits = m.is_emitter ? 1 : 0;
	h.emissionTextureUnit = -1;
	h.emissionUVSet = 0;
	h.mediumIndex = medium_index;
	h.thinTransmission = m.transmits_light ? 1 : 0;
	h.bumpOrNormalMap = m.has_bump || m.has_normal_map || m.has_bump_or_normal_map ? 1 : 0;
	h.isArchGlass = m.type_id == Material::ArchGlassType ? 1 : 0;
	h.dispersive = m.is_dispersive ? 1 : 0;
	h.backfaceEmit = m.backface_emit ? 1 : 0;
	h.layerIndex = m.getLayerIndex();
	if(m.is_dispersive)
		singleWavelengthSupport = true;

	const Reference<SpectrumMatParameter> emission = m.getEmissionParam();
	const auto addEmissionTexture = [&](const TextureSampler& sampler, const Colour4f& tint) {
		// The list's size before the push is the index the sampler will have, and so its texture
		// unit. The tint is filed under that same number, so both lines must come before
		// push_back.
		h.emissionTextureUnit = (int32_t)textureParams.size();
		h.emissionUVSet = sampler.uv_set_index;
		emissionTextureTints[textureParams.size()] = { tint.x[0], tint.x[1], tint.x[2] };
		textureParams.push_back(sampler);
		texturedEmitterSupport = true;
	};
	// The two instantiations of the template are separate types, so each needs its own cast.
	if(const auto* texture = dynamic_cast<const TextureSpectrumMatParameter<UVTexCoordGenerator>*>(emission.getPointer()))
		addEmissionTexture(texture->sampler, texture->tint_colour);
	else if(const auto* spherical = dynamic_cast<const TextureSpectrumMatParameter<SphericalTexCoordGenerator>*>(emission.getPointer()))
		addEmissionTexture(spherical->sampler, spherical->tint_colour);
	else if(emission.nonNull() && emission->kind == SpectrumMatParameter::ConstantKind && emission->getConstantSpectrum())
		for(int i = 0; i < GPU_NUM_EMISSION_WAVELENGTHS; ++i)
			h.emission[i] *= emission->getConstantSpectrum()->value(gpuEmissionWavelength(i));

	out.writeData(&h, sizeof(h));

	// The material registers its textured parameters in the same list, so their indices are
	// texture units too.
	MaterialDataWriter writer(out);
	// Lends the builder's whole list to the writer, so the material's textures continue the
	// numbering: if the emission texture took unit 4, the next one is 5.
	writer.textures.swap(textureParams);
	try
	{
		m.writeMaterialData(writer);
	}
	catch(...)
	{
		// Without this swap an error would leave the builder with the writer's empty list and lose
		// the textures of all earlier materials.
		writer.textures.swap(textureParams);
		throw;
	}
	writer.textures.swap(textureParams);
}


// Appends one unit for a sampler and places its image in the texture data on first use. Samplers
// of the same source map share the image bytes but keep their own mapping, exponent and tint.
void OpenCLPTSceneBuilder::addTextureUnit(const TextureSampler& d, const TexCoordGenerator* g)
{
	Reference<Map2D> image;
	uint64_t offset;
	const auto found = textureDataIndex.find(d.map.getPointer());
	if(found != textureDataIndex.end())
	{
		image = found->second.first;
		offset = found->second.second;
	}
	else
	{
		image = gpuTextureImage(d.map);
		// Rounds up to a multiple of 8, as DXT data is held in 8-byte elements: 13 becomes 16, and
		// 16 stays.
		offset = (textureDataSize + 7) & ~(uint64_t)7;
		// The unit holds 32-bit offsets: a wrapped one would read another image.
		if(offset > UINT32_MAX)
			throw Veltra::Exception("OpenCL rendering: texture data larger than 4 GB");
		// The key is the source map, not the converted one, so a 16-bit or float map is reduced
		// only once however many samplers use it.
		textureDataIndex[d.map.getPointer()] = std::make_pair(image, offset);
		textures.push_back(std::make_pair(image, offset));
		textureDataSize = offset + image->byteSize();
	}

	GPUTextureUnit u{};
	gpuTextureUnitMapping(g, &u);
	u.width = (uint32_t)image->mapWidth();
	u.height = (uint32_t)image->mapHeight();
	u.numChannels = (uint32_t)image->channelCount();
	// The cast loses nothing: an offset found in the table passed the 32-bit check when it was
	// first assigned.
	u.dataOffset = (uint32_t)offset;
	u.uvSetIndex = d.uv_set_index;
	u.exponent = d.exponent;
	u.valueMap[0] = d.a;
	u.valueMap[1] = d.b;
	u.valueMap[2] = d.c;
	for(int i = 0; i < 4; ++i)
		u.exponentPoly[i] = d.gpu_gamma_coeffs[i];
	u.isDXT = image->isDXTCompressed() ? 1 : 0;
	// A compressed map gets 1 with three channels and 5 otherwise; 0 marks an uncompressed one.
	u.dxtFormat = image->isDXTCompressed() ? (image->channelCount() == 3 ? 1 : 5) : 0;
	// The current size is the index this unit is about to take, the number writeMaterialRecord
	// filed the tint under. Looking it up after the push would miss by one.
	const auto tint = emissionTextureTints.find(textureUnits.size());
	for(int i = 0; i < 3; ++i)
		u.tint[i] = tint != emissionTextureTints.end() ? tint->second[i] : 1.f;
	textureUnits.push_back(u);
}


void OpenCLPTSceneBuilder::writeTextureData(std::vector<uint8_t>& out) const
{
	// Zero filling gives the alignment gaps between images a defined value.
	out.assign(textureDataSize, 0);
	for(const auto& [image, offset] : textures)
	{
		// Sized from the map's own dimensions; a map whose data falls short is refused rather
		// than read past.
		const uint64_t size = image->byteSize();
		const uint8_t* bytes = nullptr;
		uint64_t available = 0;
		if(const ImageMapUInt8* m8 = dynamic_cast<const ImageMapUInt8*>(image.getPointer()))
		{
			bytes = m8->getData();
			available = m8->numElements();
		}
		else if(const DXTImageMap* dxt = dynamic_cast<const DXTImageMap*>(image.getPointer()))
		{
			bytes = (const uint8_t*)dxt->data.data();
			available = dxt->data.size() * 8;
		}
		if(!bytes || available < size || offset + size > out.size())
			throw Veltra::Exception("OpenCL rendering: texture data smaller than its size");
		std::memcpy(out.data() + offset, bytes, size);
	}
}


// Appends one reference for each material of each mesh object, in the order of meshObjects. Slots
// without a kernel get one too, so a material index still leads to the right entry. Needs
// meshObjects filled and the same object list that buildMaterials was given.
void OpenCLPTSceneBuilder::buildMaterialRefs(const std::vector<RenderObjectRef>& objects)
{
	materialRefs.resize(0);
	iesData.clear();
	iesOffsets.clear();
	iesSupport = false;
	for(const GPUMeshObject& rec : meshObjects)
	{
		const RenderObject& ob = *objects[rec.worldObjectIndex];
		const RenderObject::EmitterInfo* emitter_info = ob.getEmitterInfo().getPointer();
		for(size_t i = 0; i < ob.getNumMaterials(); ++i)
		{
			GPUMaterialRef ref{};
			const Material* m = ob.getMaterial(i);
			if(hasNoKernel(m))
			{
				ref.typeIndex = ref.transparentKernel = ref.emissionKernel = -1;
			}
			else
			{
				const auto slot = materialSlots.find(m->uid);
				// Reached when an object holds a material that buildMaterials did not see, for
				// instance one assigned since.
				if(slot == materialSlots.end())
					throw Veltra::Exception("Couldn't find referenced material in global material list");
				ref.dataOffset = slot->second.dataOffset;
				ref.typeIndex = slot->second.typeIndex;
				ref.transparentKernel = slot->second.transparentKernel;
				ref.emissionKernel = slot->second.emissionKernel;
			}

			// The emitter list may be missing or shorter than the material list; such a material
			// gets a scale of 1 and no profile.
			const RenderObject::EmitterParams* params =
				emitter_info && i < emitter_info->emitter_params.size() ? &emitter_info->emitter_params[i] : nullptr;
			ref.emitterScale = params ? params->emission_scale_factor : 1.f;
			ref.iesOffset = -1;
			if(params && params->ies_profile)
			{
				const IESDatum& profile = *params->ies_profile;
				uint32_t n, mm;
				// Worked out again even for a profile already sampled. The result depends only on
				// the profile, so it matches the grid stored at the known offset.
				iesGridSize(profile, n, mm);
				const auto known = iesOffsets.find(&profile);
				if(known != iesOffsets.end())
					ref.iesOffset = known->second;
				else
				{
					// Samples are stored with phi running fastest, so sample (j, k) lies at
					// iesOffset + j * mm + k. On a grid of 3 by 4, j = 2 and k = 1 give entry 9 of
					// the profile.
					ref.iesOffset = (int32_t)iesData.size();
					iesOffsets[&profile] = ref.iesOffset;
					for(uint32_t j = 0; j < n; ++j)
					{
						// A single sample sits at angle 0, which also avoids dividing zero by
						// zero. Otherwise the last j gives exactly the end of the range.
						const float theta = n == 1 ? 0.f : (float)j / (float)(n - 1) * IES_THETA_RANGE;
						for(uint32_t k = 0; k < mm; ++k)
						{
							const float phi = mm == 1 ? 0.f : (float)k / (float)(mm - 1) * IES_PHI_RANGE;
							iesData.push_back(profile.getIntensity(theta, phi));
						}
					}
				}
				ref.iesNumVertical = (int32_t)n;
				ref.iesNumHorizontal = (int32_t)mm;
				iesSupport = true;
			}
			materialRefs.push_back(ref);
		}
	}
}


int OpenCLPTSceneBuilder::numTransparentMaterialTypes() const
{
	int n = 0;
	for(const Reference<MaterialKernelInfo>& t : materialTypes)
		n += t->transparent ? 1 : 0;
	return n;
}


// Counts one scatter kernel per type, the transmittance and emission kernels, and two more. Three
// types with two transparent and one emitting make 8. The first three groups must be counted as
// buildMaterials numbers them.
int OpenCLPTSceneBuilder::numMaterialKernels() const
{
	int emission = 0;
	for(const Reference<MaterialKernelInfo>& t : materialTypes)
		emission += t->needsEmissionKernel ? 1 : 0;
	return numTransparentMaterialTypes() + emission + (int)materialTypes.size() + 2;
}


// Makes sources with known parameter values built in, in two passes. All materials of a type share
// one kernel, so the values of every one of them must be collected before any source is made. The
// generic source of each type is kept beside the new one.
void OpenCLPTSceneBuilder::generateSpecialisedMaterialSources(const std::vector<RenderObjectRef>& objects, PrintOutput& print)
{
	// One record per kernel type: the union of its materials' parameter values and flags.
	std::map<std::string, MaterialSpecialisationInfo> infos;
	// Keeps the types in the order they are met, each with the material that stands for it when
	// its source is made.
	std::vector<std::pair<std::string, Material*>> first_of_type;
	std::set<uint32_t> seen;
	for(const RenderObjectRef& ob : objects)
	{
		if(!isMesh(*ob))
			continue;
		for(size_t i = 0; i < ob->getNumMaterials(); ++i)
		{
			Material* m = ob->getMaterialRef(i).getPointer();
			if(hasNoKernel(m) || !seen.insert(m->uid).second)
				continue;
			forMaterial(*m, print, [&] {
				const std::string name = m->getSorvelCodeKey();
				// An existing record is left as it is, and made.second is true only for a key met
				// for the first time.
				const auto made = infos.emplace(name, MaterialSpecialisationInfo());
				if(made.second)
					first_of_type.push_back(std::make_pair(name, m));
				MaterialSpecialisationInfo& info = made.first->second;
				m->registerSorvelParams(info.param_infos, name);
				// The flags are joined with or, so a feature is switched on for the type as soon
				// as one of its materials uses it.
				info.emission = info.emission || m->is_emitter;
				info.bump = info.bump || m->has_bump;
				info.normal_mapping = info.normal_mapping || m->has_normal_map;
				info.dispersion = info.dispersion || m->is_dispersive;
				info.has_internal_medium = info.has_internal_medium || m->internal_medium != nullptr;
			});
		}
	}

	for(const std::pair<std::string, Material*>& first : first_of_type)
		forMaterial(*first.second, print, [&] {
			Sorvel::VMArgs args = makeOpenCLVMArgs(*shaderTypes);
			const std::string source =
				getMaterialKernelSource(kernelSourceCache, *first.second, args, baseDir, *reservedNames, *shaderTypes, infos[first.first], true);
			const auto type = materialKernelInfos.find(first.first);
			// A source whose type buildMaterials has not registered is dropped; this method adds
			// no types, since that would upset the kernel numbering.
			if(type != materialKernelInfos.end())
				type->second->specialisedSource = source;
		});
}


void OpenCLPTSceneBuilder::buildStandardLibraryCode()
{
	Sorvel::VMArgs args = makeOpenCLVMArgs(*shaderTypes);
	// Only the standard library's own sources are translated here, with no material among them.
	args.source_buffers = standardLibrarySourceBuffers(baseDir, *shaderTypes);
	Sorvel::OpenCLProgramText program;
	{
		// The machine is needed just for the translation and is destroyed at the end of this
		// block; program outlives it and holds the text.
		const Sorvel::VirtualMachine vm(args);
		program = vm.buildOpenCLCode({ matrixRowsTupleType(*shaderTypes) });
	}
	// The translated code calls the support functions: their declarations come between the
	// types and the code, as in a material program.
	standardLibraryCode = program.type_defs_text + SECTION_BREAK + supportCodeDeclarations(baseDir) + SECTION_BREAK + program.code_text;
}
