// Writes a scene graph holding every node kind and value family, reads it back and compares
// the two graphs field by field, then writes the read graph again.

#include "scene_io/SceneParser.h"

#include "sdk/ApertureShape.h"
#include "sdk/EmissionScale.h"
#include "sdk/IESProfile.h"
#include "sdk/KeyFrame.h"
#include "sdk/LayerSetting.h"
#include "sdk/Material.h"
#include "sdk/MaterialParams.h"
#include "sdk/Medium.h"
#include "sdk/Mesh.h"
#include "sdk/PhaseFunction.h"
#include "sdk/RenderFilters.h"
#include "sdk/Rotation.h"
#include "sdk/SceneNodeBackgroundSettings.h"
#include "sdk/SceneNodeCamera.h"
#include "sdk/SceneNodeCurve1D.h"
#include "sdk/SceneNodeDisplacedQuad.h"
#include "sdk/SceneNodeMaterial.h"
#include "sdk/SceneNodeMedium.h"
#include "sdk/SceneNodeMesh.h"
#include "sdk/SceneNodeMetaData.h"
#include "sdk/SceneNodeModel.h"
#include "sdk/SceneNodeParametricSurface.h"
#include "sdk/SceneNodeRenderSettings.h"
#include "sdk/SceneNodeScatter.h"
#include "sdk/SceneNodeSectionPlane.h"
#include "sdk/SceneNodeSphere.h"
#include "sdk/SceneNodeTonemapping.h"
#include "sdk/SceneNodeVisitContext.h"
#include "sdk/SceneParserExcep.h"
#include "sdk/ShaderInfo.h"
#include "sdk/ShaderParam.h"
#include "sdk/Spectrum.h"
#include "sdk/TexCoordGenerator.h"
#include "sdk/Texture.h"
#include "sdk/VolumeParam.h"
#include "core/FileUtils.h"
#include "core/TestUtils.h"

#include <gtest/gtest.h>
#include <gtest/gtest-spi.h>

#include <algorithm>
#include <functional>
#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <sstream>

using namespace Veltra;

namespace
{

//----------------------------------------------------------------------------------------
// Comparators: one per value family and node kind; each reports the field that differs.
//----------------------------------------------------------------------------------------

void expectSame(double a, double b, const std::string& what)
{
	// NaN is unequal to itself, so EXPECT_EQ would report two matching NaNs as a difference; this
	// accepts the pair. A NaN on one side only falls through and fails below.
	if(std::isnan(a) && std::isnan(b))
		return;
	// The comparison is exact, with no tolerance, so a number written as text has to read back as
	// the same double, down to the last bit. A writer that rounds to too few digits shows up here.
	EXPECT_EQ(a, b) << what;
}

// Adds the index to the label, so a wrong blue value in a spectrum is reported as ".rgb[2]". Both
// arrays must hold at least n values, as no length is checked.
void expectArr(const double* a, const double* b, int n, const std::string& what)
{
	for(int i = 0; i < n; ++i)
		expectSame(a[i], b[i], what + "[" + std::to_string(i) + "]");
}

// Pattern shared by the comparators: first both references must agree on being null, then on their
// type, and only then are they cast. The ASSERT macros need a void function and leave just this
// helper when they fail, so the caller carries on with its next field and one run can report
// several differences.
void compareSpectrum(const SpectrumRef& a, const SpectrumRef& b, const std::string& what)
{
	ASSERT_EQ(a.isNull(), b.isNull()) << what;
	// After the assertion above, a null a means that b is null too. Nothing is left to compare,
	// and the dereference below would have no object.
	if(a.isNull())
		return;
	// This check makes the static_casts on b valid: the switch looks at the type of a alone and
	// casts both sides to it.
	ASSERT_EQ(a->getType(), b->getType()) << what;
	switch(a->getType())
	{
	case Spectrum::RGBSpectrumType:
	{
		const RGBSpectrum& x = static_cast<const RGBSpectrum&>(*a);
		const RGBSpectrum& y = static_cast<const RGBSpectrum&>(*b);
		expectArr(x.rgb, y.rgb, 3, what + ".rgb");
		expectSame(x.gamma, y.gamma, what + ".gamma");
		break;
	}
	case Spectrum::UniformSpectrumType:
		expectSame(static_cast<const UniformSpectrum&>(*a).value, static_cast<const UniformSpectrum&>(*b).value, what + ".value");
		break;
	case Spectrum::BlackBodySpectrumType:
	{
		const BlackBodySpectrum& x = static_cast<const BlackBodySpectrum&>(*a);
		const BlackBodySpectrum& y = static_cast<const BlackBodySpectrum&>(*b);
		expectSame(x.temperature, y.temperature, what + ".temperature");
		expectSame(x.gain, y.gain, what + ".gain");
		break;
	}
	case Spectrum::PeakSpectrumType:
	{
		const PeakSpectrum& x = static_cast<const PeakSpectrum&>(*a);
		const PeakSpectrum& y = static_cast<const PeakSpectrum&>(*b);
		expectSame(x.peak_min, y.peak_min, what + ".peak_min");
		expectSame(x.peak_width, y.peak_width, what + ".peak_width");
		expectSame(x.peak_value, y.peak_value, what + ".peak_value");
		expectSame(x.base_value, y.base_value, what + ".base_value");
		break;
	}
	case Spectrum::RegularSpectrumType:
	{
		const RegularSpectrum& x = static_cast<const RegularSpectrum&>(*a);
		const RegularSpectrum& y = static_cast<const RegularSpectrum&>(*b);
		expectSame(x.start_wavelength, y.start_wavelength, what + ".start");
		expectSame(x.end_wavelength, y.end_wavelength, what + ".end");
		// The whole vector is compared at once, so length, order and values must agree. Unlike
		// expectSame, this finds a NaN unequal to another NaN.
		EXPECT_EQ(x.values.stdVector(), y.values.stdVector()) << what;
		break;
	}
	}
}

// Compares how a rotation is stored, not the turn it describes. An axis and angle that came back
// as the equivalent matrix would fail the type check, so the reader must keep the form that was
// written.
void compareRotation(const RotationRef& a, const RotationRef& b, const std::string& what)
{
	ASSERT_EQ(a.isNull(), b.isNull()) << what;
	if(a.isNull())
		return;
	ASSERT_EQ(a->getType(), b->getType()) << what;
	// Whatever is not a matrix is cast to AxisRotation in the other branch, so a further rotation
	// type needs a branch of its own before that one.
	if(a->getType() == Rotation::MatrixRotationType)
		expectArr(static_cast<const MatrixRotation&>(*a).matrix, static_cast<const MatrixRotation&>(*b).matrix, 9, what + ".matrix");
	else
	{
		expectArr(static_cast<const AxisRotation&>(*a).axis, static_cast<const AxisRotation&>(*b).axis, 3, what + ".axis");
		expectSame(static_cast<const AxisRotation&>(*a).angle, static_cast<const AxisRotation&>(*b).angle, what + ".angle");
	}
}

// Unlike the spectrum and rotation comparators, this one rejects null on both sides: a texture
// must have a generator in either graph. The rotation inside a spherical generator is the one
// place where the two graphs may differ, as the reader fills it in.
void compareTexCoordGen(const TexCoordGeneratorRef& a, const TexCoordGeneratorRef& b, const std::string& what)
{
	ASSERT_TRUE(a.nonNull() && b.nonNull()) << what;
	ASSERT_EQ(a->getType(), b->getType()) << what;
	if(a->getType() == TexCoordGenerator::UVTexCoordGeneratorType)
	{
		const UVTexCoordGenerator& x = static_cast<const UVTexCoordGenerator&>(*a);
		const UVTexCoordGenerator& y = static_cast<const UVTexCoordGenerator&>(*b);
		expectArr(x.matrix, y.matrix, 4, what + ".matrix");
		expectArr(x.translation, y.translation, 2, what + ".translation");
		return;
	}
	// Types already match, so a and b go through the same choice here. Everything that is neither
	// UV nor spherical is treated as a spherical environment generator. Both arms name a member of
	// the same type, so the reference binds to that member and no copy is made.
	const RotationRef& ra = a->getType() == TexCoordGenerator::SphericalTexCoordGeneratorType ?
		static_cast<const SphericalTexCoordGenerator&>(*a).rotation : static_cast<const SphericalEnvTexCoordGenerator&>(*a).rotation;
	const RotationRef& rb = b->getType() == TexCoordGenerator::SphericalTexCoordGeneratorType ?
		static_cast<const SphericalTexCoordGenerator&>(*b).rotation : static_cast<const SphericalEnvTexCoordGenerator&>(*b).rotation;
	// A spherical generator read back always has a rotation: the identity when none was written.
	if(ra.isNull())
	{
		// The allowance goes one way: a rotation missing in the first graph is accepted if the
		// read one is the identity, while a missing rotation on the read side fails. The
		// "Environment" material of the first test takes this path.
		ASSERT_TRUE(rb.nonNull()) << what;
		EXPECT_TRUE(rb->isIdentity()) << what;
	}
	else
		compareRotation(ra, rb, what + ".rotation");
}

void compareTexture(const Texture& a, const Texture& b, const std::string& what)
{
	// Paths are compared as strings, not as the files they lead to. Since the fixture builds full
	// paths, the reader has to hand back the full path and not a shortened form.
	EXPECT_EQ(a.path, b.path) << what;
	expectSame(a.a, b.a, what + ".a");
	expectSame(a.b, b.b, what + ".b");
	expectSame(a.c, b.c, what + ".c");
	EXPECT_EQ(a.uv_set_index, b.uv_set_index) << what;
	EXPECT_EQ(a.has_exponent, b.has_exponent) << what;
	// The exponent has meaning only together with its flag. Without the flag the two values may
	// differ and nothing is reported.
	if(a.has_exponent)
		expectSame(a.exponent, b.exponent, what + ".exponent");
	EXPECT_EQ(a.smooth, b.smooth) << what;
	compareTexCoordGen(a.tex_coord_generation, b.tex_coord_generation, what + ".tex_coord_generation");
}

// Includes, textures and parameters are matched by position, so a change of order counts as a
// difference even if the same items are present. Each size is asserted before its loop because the
// loop indexes b with the length of a.
void compareShaderInfo(const ShaderInfoRef& a, const ShaderInfoRef& b, const std::string& what)
{
	ASSERT_EQ(a.isNull(), b.isNull()) << what;
	if(a.isNull())
		return;
	EXPECT_EQ(a->shader, b->shader) << what;
	ASSERT_EQ(a->includes.size(), b->includes.size()) << what;
	for(size_t i = 0; i < a->includes.size(); ++i)
		EXPECT_EQ(a->includes[i], b->includes[i]) << what;
	ASSERT_EQ(a->textures.size(), b->textures.size()) << what;
	for(size_t i = 0; i < a->textures.size(); ++i)
		compareTexture(a->textures[i], b->textures[i], what + ".textures");
	ASSERT_EQ(a->params.size(), b->params.size()) << what;
	for(size_t i = 0; i < a->params.size(); ++i)
	{
		const ShaderParam& x = *a->params[i];
		const ShaderParam& y = *b->params[i];
		// Guards the casts below. A mismatch leaves the whole function, so the parameters after
		// the mismatched one are not compared in that run.
		ASSERT_EQ(x.getType(), y.getType()) << what;
		if(x.getType() == ShaderParam::RealShaderParamType)
		{
			const RealShaderParam& p = static_cast<const RealShaderParam&>(x);
			const RealShaderParam& q = static_cast<const RealShaderParam&>(y);
			// The fields are folded into one condition, so a failure names the owner of the shader
			// but not the parameter or the field that differs.
			EXPECT_TRUE(p.name == q.name && p.description == q.description && p.min == q.min && p.max == q.max && p.value == q.value) << what;
		}
		else if(x.getType() == ShaderParam::IntShaderParamType)
		{
			const IntShaderParam& p = static_cast<const IntShaderParam&>(x);
			const IntShaderParam& q = static_cast<const IntShaderParam&>(y);
			EXPECT_TRUE(p.name == q.name && p.description == q.description && p.min == q.min && p.max == q.max && p.value == q.value) << what;
		}
		else
		{
			// Reached for anything that is neither real nor int. The colour has no min and max to
			// compare, and its three components go through expectArr so that a failure shows the
			// index.
			const Colour3ShaderParam& p = static_cast<const Colour3ShaderParam&>(x);
			const Colour3ShaderParam& q = static_cast<const Colour3ShaderParam&>(y);
			EXPECT_TRUE(p.name == q.name && p.description == q.description) << what;
			expectArr(p.value, q.value, 3, what + ".colour3");
		}
	}
}

// One overload exists per parameter family, and the reference type of the field picks it. That
// lets compareMaterial use the same call for each field. A parameter that is null on both sides
// passes; one that the reader creates where none was written fails.
void compareParam(const WavelengthDependentParamRef& a, const WavelengthDependentParamRef& b, const std::string& what)
{
	ASSERT_EQ(a.isNull(), b.isNull()) << what;
	if(a.isNull())
		return;
	ASSERT_EQ(a->getType(), b->getType()) << what;
	if(a->getType() == ConstantParamType)
		compareSpectrum(static_cast<const ConstantWavelengthDependentParam&>(*a).spectrum, static_cast<const ConstantWavelengthDependentParam&>(*b).spectrum, what);
	else if(a->getType() == TextureParamType)
	{
		const TextureWavelengthDependentParam& x = static_cast<const TextureWavelengthDependentParam&>(*a);
		const TextureWavelengthDependentParam& y = static_cast<const TextureWavelengthDependentParam&>(*b);
		compareTexture(x.texture, y.texture, what);
		// A tint that is null in both graphs passes, as compareSpectrum accepts a matching pair of
		// nulls.
		compareSpectrum(x.tint_colour, y.tint_colour, what + ".tint");
	}
	else
		compareShaderInfo(static_cast<const ShaderWavelengthDependentParam&>(*a).shader, static_cast<const ShaderWavelengthDependentParam&>(*b).shader, what);
}

void compareParam(const WavelengthIndependentParamRef& a, const WavelengthIndependentParamRef& b, const std::string& what)
{
	ASSERT_EQ(a.isNull(), b.isNull()) << what;
	if(a.isNull())
		return;
	ASSERT_EQ(a->getType(), b->getType()) << what;
	if(a->getType() == ConstantParamType)
		expectSame(static_cast<const ConstantWavelengthIndependentParam&>(*a).value, static_cast<const ConstantWavelengthIndependentParam&>(*b).value, what);
	else if(a->getType() == TextureParamType)
		compareTexture(static_cast<const TextureWavelengthIndependentParam&>(*a).texture, static_cast<const TextureWavelengthIndependentParam&>(*b).texture, what);
	else
		compareShaderInfo(static_cast<const ShaderWavelengthIndependentParam&>(*a).shader, static_cast<const ShaderWavelengthIndependentParam&>(*b).shader, what);
}

// Used for blend factors and for the weights of a sum material as well as for displacement,
// because those fields have the same parameter type.
void compareParam(const DisplacementParamRef& a, const DisplacementParamRef& b, const std::string& what)
{
	ASSERT_EQ(a.isNull(), b.isNull()) << what;
	if(a.isNull())
		return;
	ASSERT_EQ(a->getType(), b->getType()) << what;
	if(a->getType() == ConstantParamType)
		expectSame(static_cast<const ConstantDisplacementParam&>(*a).value, static_cast<const ConstantDisplacementParam&>(*b).value, what);
	else if(a->getType() == TextureParamType)
		compareTexture(static_cast<const TextureDisplacementParam&>(*a).texture, static_cast<const TextureDisplacementParam&>(*b).texture, what);
	else
		compareShaderInfo(static_cast<const ShaderDisplacementParam&>(*a).shader, static_cast<const ShaderDisplacementParam&>(*b).shader, what);
}

// This family is handled as texture or shader, with no constant form, and it has its own type
// enumerators in Vec3Param instead of the ones the other overloads share.
void compareParam(const Vec3ParamRef& a, const Vec3ParamRef& b, const std::string& what)
{
	ASSERT_EQ(a.isNull(), b.isNull()) << what;
	if(a.isNull())
		return;
	ASSERT_EQ(a->getType(), b->getType()) << what;
	if(a->getType() == Vec3Param::TextureVec3ParamType)
		compareTexture(static_cast<const TextureVec3Param&>(*a).texture, static_cast<const TextureVec3Param&>(*b).texture, what);
	else
		compareShaderInfo(static_cast<const ShaderVec3Param&>(*a).shader, static_cast<const ShaderVec3Param&>(*b).shader, what);
}

// Covers the constant, shader and voxel forms; the last branch takes whatever is left as voxel
// data. The shader and voxel forms also carry a flag for wavelength dependence, which must survive
// apart from the data itself.
void compareVolumeParam(const VolumeParamRef& a, const VolumeParamRef& b, const std::string& what)
{
	ASSERT_EQ(a.isNull(), b.isNull()) << what;
	if(a.isNull())
		return;
	ASSERT_EQ(a->getType(), b->getType()) << what;
	if(a->getType() == VolumeParam::ConstantVolumeParamType)
		compareSpectrum(static_cast<const ConstantVolumeParam&>(*a).spectrum, static_cast<const ConstantVolumeParam&>(*b).spectrum, what);
	else if(a->getType() == VolumeParam::ShaderVolumeParamType)
	{
		compareShaderInfo(static_cast<const ShaderVolumeParam&>(*a).shader, static_cast<const ShaderVolumeParam&>(*b).shader, what);
		EXPECT_EQ(static_cast<const ShaderVolumeParam&>(*a).wavelength_dependent, static_cast<const ShaderVolumeParam&>(*b).wavelength_dependent) << what;
	}
	else
	{
		EXPECT_EQ(static_cast<const VoxelVolumeParam&>(*a).voxeldata_path, static_cast<const VoxelVolumeParam&>(*b).voxeldata_path) << what;
		EXPECT_EQ(static_cast<const VoxelVolumeParam&>(*a).wavelength_dependent, static_cast<const VoxelVolumeParam&>(*b).wavelength_dependent) << what;
	}
}

// The values lie in one flat vector, so the row and column counts are compared as well: six values
// as 2 by 3 or as 3 by 2 would otherwise look the same.
void compareTable(const Reference<TabulatedSpectralData>& a, const Reference<TabulatedSpectralData>& b, const std::string& what)
{
	ASSERT_EQ(a.isNull(), b.isNull()) << what;
	if(a.isNull())
		return;
	expectSame(a->start_wavelength, b->start_wavelength, what);
	expectSame(a->end_wavelength, b->end_wavelength, what);
	EXPECT_EQ(a->num_rows, b->num_rows) << what;
	EXPECT_EQ(a->num_columns, b->num_columns) << what;
	EXPECT_EQ(a->values.stdVector(), b->values.stdVector()) << what;
}

// The UID a written reference carries: the bound node's, else the stored one.
int32_t refUID(const SceneNodeRef& bound, int32_t stored)
{
	// The first graph is bound at the end of buildGraph, so this normally gives the UID of the
	// node. The read graph is compared before it is bound, which is why callers test its stored
	// number directly. The cast matches the signed type of the stored fields.
	return bound.nonNull() ? (int32_t)bound->getUID().value() : stored;
}

// Compares first what all materials share, then the fields of the kind. References to other nodes
// are compared by UID, not by content, because the nodes they lead to are compared on their own
// when the test walks the UID table. That also keeps reference cycles from causing endless
// recursion.
void compareMaterial(const MaterialRef& a, const MaterialRef& b, const std::string& what)
{
	ASSERT_TRUE(a.nonNull() && b.nonNull()) << what;
	ASSERT_EQ(a->getType(), b->getType()) << what;
	// Failure label: the label of the node, then the kind of material, to which each call adds the
	// field name.
	const std::string w = what + "/" + a->getTypeName().str();
	EXPECT_EQ(a->name, b->name) << w;
	compareShaderInfo(a->shared_shader_info, b->shared_shader_info, w + ".shared_shader_info");
	compareParam(a->bump, b->bump, w + ".bump");
	compareParam(a->displacement, b->displacement, w + ".displacement");
	compareParam(a->base_emission, b->base_emission, w + ".base_emission");
	compareParam(a->emission, b->emission, w + ".emission");
	compareParam(a->normal_map, b->normal_map, w + ".normal_map");
	// The writer gives these kinds no layer element.
	if(a->getType() != Material::MaterialType_SunSky && a->getType() != Material::MaterialType_ExitPortal)
	{
		// For the two kinds left out, a layer set in the first graph would be lost on writing, so
		// comparing it could fail without any error in the reader.
		EXPECT_EQ(a->layer, b->layer) << w;
	}
	EXPECT_EQ(a->backface_emit, b->backface_emit) << w;
	EXPECT_EQ(a->shadow_catcher, b->shadow_catcher) << w;
	EXPECT_EQ(a->delta_emission, b->delta_emission) << w;
	expectSame(a->emission_sampling_factor, b->emission_sampling_factor, w + ".emission_sampling_factor");
	EXPECT_EQ(a->mask_name, b->mask_name) << w;

	switch(a->getType())
	{
	case Material::MaterialType_Blend:
	{
		const BlendMaterial& x = static_cast<const BlendMaterial&>(*a);
		const BlendMaterial& y = static_cast<const BlendMaterial&>(*b);
		// The first graph gives the UID of the bound node if there is one; the second must have
		// that number stored in its still unbound field.
		EXPECT_EQ(refUID(x.a_mat, x.a_mat_uid), y.a_mat_uid) << w;
		EXPECT_EQ(refUID(x.b_mat, x.b_mat_uid), y.b_mat_uid) << w;
		compareParam(x.blend, y.blend, w + ".blend");
		EXPECT_EQ(x.step_blend, y.step_blend) << w;
		break;
	}
	case Material::MaterialType_Diffuse:
		compareParam(static_cast<const DiffuseMaterial&>(*a).albedo, static_cast<const DiffuseMaterial&>(*b).albedo, w + ".albedo");
		EXPECT_EQ(static_cast<const DiffuseMaterial&>(*a).random_triangle_colours, static_cast<const DiffuseMaterial&>(*b).random_triangle_colours) << w;
		break;
	case Material::MaterialType_DiffuseTransmitter:
	{
		const DiffuseTransmitter& x = static_cast<const DiffuseTransmitter&>(*a);
		const DiffuseTransmitter& y = static_cast<const DiffuseTransmitter&>(*b);
		compareParam(x.albedo, y.albedo, w + ".albedo");
		EXPECT_EQ(refUID(x.internal_medium, x.internal_medium_uid), y.internal_medium_uid) << w;
		break;
	}
	case Material::MaterialType_OrenNayar:
		compareParam(static_cast<const OrenNayarMaterial&>(*a).albedo, static_cast<const OrenNayarMaterial&>(*b).albedo, w + ".albedo");
		compareParam(static_cast<const OrenNayarMaterial&>(*a).sigma, static_cast<const OrenNayarMaterial&>(*b).sigma, w + ".sigma");
		break;
	case Material::MaterialType_Fabric:
	{
		const FabricMaterial& x = static_cast<const FabricMaterial&>(*a);
		const FabricMaterial& y = static_cast<const FabricMaterial&>(*b);
		compareParam(x.albedo, y.albedo, w + ".albedo");
		compareParam(x.sheen_colour, y.sheen_colour, w + ".sheen_colour");
		compareParam(x.roughness, y.roughness, w + ".roughness");
		compareParam(x.sheen_weight, y.sheen_weight, w + ".sheen_weight");
		break;
	}
	case Material::MaterialType_Phong:
	{
		const PhongMaterial& x = static_cast<const PhongMaterial&>(*a);
		const PhongMaterial& y = static_cast<const PhongMaterial&>(*b);
		compareParam(x.diffuse_albedo, y.diffuse_albedo, w + ".diffuse_albedo");
		compareParam(x.specular_reflectivity, y.specular_reflectivity, w + ".specular_reflectivity");
		compareParam(x.exponent, y.exponent, w + ".exponent");
		compareParam(x.roughness, y.roughness, w + ".roughness");
		compareParam(x.fresnel_scale, y.fresnel_scale, w + ".fresnel_scale");
		expectSame(x.ior, y.ior, w + ".ior");
		EXPECT_EQ(x.nk_data, y.nk_data) << w;
		break;
	}
	case Material::MaterialType_Specular:
	{
		const SpecularMaterial& x = static_cast<const SpecularMaterial&>(*a);
		const SpecularMaterial& y = static_cast<const SpecularMaterial&>(*b);
		EXPECT_EQ(refUID(x.internal_medium, x.internal_medium_uid), y.internal_medium_uid) << w;
		EXPECT_EQ(x.transparent, y.transparent) << w;
		EXPECT_EQ(x.arch_glass, y.arch_glass) << w;
		EXPECT_EQ(x.single_face, y.single_face) << w;
		compareParam(x.absorption_layer_transmittance, y.absorption_layer_transmittance, w + ".absorption_layer_transmittance");
		compareTable(x.tabulated_external_reflection_coefficient, y.tabulated_external_reflection_coefficient, w + ".ext");
		compareTable(x.tabulated_internal_reflection_coefficient, y.tabulated_internal_reflection_coefficient, w + ".int");
		compareTable(x.tabulated_transmission_coefficient, y.tabulated_transmission_coefficient, w + ".trans");
		EXPECT_EQ(x.private_data, y.private_data) << w;
		break;
	}
	case Material::MaterialType_GlossyTransparent:
	{
		const GlossyTransparent& x = static_cast<const GlossyTransparent&>(*a);
		const GlossyTransparent& y = static_cast<const GlossyTransparent&>(*b);
		EXPECT_EQ(refUID(x.internal_medium, x.internal_medium_uid), y.internal_medium_uid) << w;
		compareParam(x.exponent, y.exponent, w + ".exponent");
		compareParam(x.roughness, y.roughness, w + ".roughness");
		compareParam(x.absorption_layer_transmittance, y.absorption_layer_transmittance, w + ".alt");
		break;
	}
	case Material::MaterialType_Sum:
	{
		const SumMaterial& x = static_cast<const SumMaterial&>(*a);
		const SumMaterial& y = static_cast<const SumMaterial&>(*b);
		// The length is taken from the bound nodes on one side and from the stored UIDs on the
		// other. The loop relies on weights running parallel to the materials in both graphs.
		ASSERT_EQ(x.mats.size(), y.mat_uids.size()) << w;
		for(size_t i = 0; i < x.mats.size(); ++i)
		{
			// Reads the bound node directly, without the fallback of refUID, so the first graph
			// must have its sum materials bound before it gets here.
			EXPECT_EQ((int32_t)x.mats[i]->getUID().value(), y.mat_uids[i]) << w;
			compareParam(x.weights[i], y.weights[i], w + ".weight");
		}
		break;
	}
	case Material::MaterialType_SunSky:
	{
		const SunSkyMaterial& x = static_cast<const SunSkyMaterial&>(*a);
		const SunSkyMaterial& y = static_cast<const SunSkyMaterial&>(*b);
		expectArr(x.sundir, y.sundir, 3, w + ".sundir");
		expectSame(x.turbidity, y.turbidity, w + ".turbidity");
		EXPECT_EQ(x.extra_atmospheric, y.extra_atmospheric) << w;
		EXPECT_EQ(x.enable_sky, y.enable_sky) << w;
		// The sun and the sky have a layer each, compared here in place of the common layer that
		// was skipped above.
		EXPECT_EQ(x.sun_layer, y.sun_layer) << w;
		EXPECT_EQ(x.sky_layer, y.sky_layer) << w;
		EXPECT_EQ(x.model, y.model) << w;
		break;
	}
	case Material::MaterialType_Coating:
	{
		const CoatingMaterial& x = static_cast<const CoatingMaterial&>(*a);
		const CoatingMaterial& y = static_cast<const CoatingMaterial&>(*b);
		compareParam(x.absorption, y.absorption, w + ".absorption");
		compareParam(x.thickness, y.thickness, w + ".thickness");
		compareParam(x.roughness, y.roughness, w + ".roughness");
		compareParam(x.fresnel_scale, y.fresnel_scale, w + ".fresnel_scale");
		expectSame(x.ior, y.ior, w + ".ior");
		EXPECT_EQ(x.interference, y.interference) << w;
		EXPECT_EQ(refUID(x.substrate_material, x.substrate_material_uid), y.substrate_material_uid) << w;
		break;
	}
	case Material::MaterialType_DoubleSidedThin:
	{
		const DoubleSidedThinMaterial& x = static_cast<const DoubleSidedThinMaterial&>(*a);
		const DoubleSidedThinMaterial& y = static_cast<const DoubleSidedThinMaterial&>(*b);
		EXPECT_EQ(refUID(x.front_material, x.front_material_uid), y.front_material_uid) << w;
		EXPECT_EQ(refUID(x.back_material, x.back_material_uid), y.back_material_uid) << w;
		compareParam(x.r_f, y.r_f, w + ".r_f");
		compareParam(x.transmittance, y.transmittance, w + ".transmittance");
		compareParam(x.front_roughness, y.front_roughness, w + ".front_roughness");
		compareParam(x.back_roughness, y.back_roughness, w + ".back_roughness");
		compareParam(x.front_fresnel_scale, y.front_fresnel_scale, w + ".ffs");
		compareParam(x.back_fresnel_scale, y.back_fresnel_scale, w + ".bfs");
		expectSame(x.ior, y.ior, w + ".ior");
		break;
	}
	case Material::MaterialType_Measured:
		EXPECT_EQ(static_cast<const MeasuredMaterial&>(*a).path, static_cast<const MeasuredMaterial&>(*b).path) << w;
		break;
	case Material::MaterialType_FastSSS:
	{
		const FastSSSMaterial& x = static_cast<const FastSSSMaterial&>(*a);
		const FastSSSMaterial& y = static_cast<const FastSSSMaterial&>(*b);
		compareParam(x.albedo, y.albedo, w + ".albedo");
		compareParam(x.roughness, y.roughness, w + ".roughness");
		compareParam(x.fresnel_scale, y.fresnel_scale, w + ".fresnel_scale");
		EXPECT_EQ(refUID(x.internal_medium, x.internal_medium_uid), y.internal_medium_uid) << w;
		break;
	}
	// Kinds without a case, such as the null and exit portal materials in buildGraph, are covered
	// by the shared fields above. A new kind with fields of its own needs a case, or a loss of
	// those fields goes unnoticed.
	default:
		break;
	}
}

// A medium node without a medium fails at once, even if both sides lack it. Name and precedence
// are common to all kinds; the rest depends on the type.
void compareMedium(const MediumRef& a, const MediumRef& b, const std::string& w)
{
	ASSERT_TRUE(a.nonNull() && b.nonNull()) << w;
	ASSERT_EQ(a->getType(), b->getType()) << w;
	EXPECT_EQ(a->name, b->name) << w;
	EXPECT_EQ(a->precedence, b->precedence) << w;
	switch(a->getType())
	{
	case Medium::BasicMediumType:
	{
		const BasicMedium& x = static_cast<const BasicMedium&>(*a);
		const BasicMedium& y = static_cast<const BasicMedium&>(*b);
		EXPECT_EQ(x.fast_sss, y.fast_sss) << w;
		expectSame(x.ior, y.ior, w + ".ior");
		expectSame(x.cauchy_b_coeff, y.cauchy_b_coeff, w + ".cauchy");
		expectSame(x.max_extinction_coeff, y.max_extinction_coeff, w + ".max_ext");
		compareVolumeParam(x.absorption_coefficient, y.absorption_coefficient, w + ".absorption");
		// Scattering is optional, and so is each of its two parts. Absence must match at each
		// level before the next one is dereferenced: "Cloud" has scattering with a phase function
		// but no coefficient.
		ASSERT_EQ(x.subsurface_scattering.isNull(), y.subsurface_scattering.isNull()) << w;
		if(x.subsurface_scattering.nonNull())
		{
			compareVolumeParam(x.subsurface_scattering->scattering_coefficient, y.subsurface_scattering->scattering_coefficient, w + ".scattering");
			const PhaseFunctionRef& p = x.subsurface_scattering->phase_function;
			const PhaseFunctionRef& q = y.subsurface_scattering->phase_function;
			ASSERT_EQ(p.isNull(), q.isNull()) << w;
			if(p.nonNull())
			{
				ASSERT_EQ(p->getType(), q->getType()) << w;
				// Only this phase function has a value that is compared. For the uniform and
				// cumulus ones in buildGraph, agreement of the type is the whole check.
				if(p->getType() == PhaseFunction::HenyeyGreensteinPhaseFunctionType)
					compareSpectrum(static_cast<const HenyeyGreensteinPhaseFunction&>(*p).g_spectrum,
						static_cast<const HenyeyGreensteinPhaseFunction&>(*q).g_spectrum, w + ".g");
			}
		}
		compareSpectrum(x.ior_table, y.ior_table, w + ".ior_table");
		// Compared as plain text; neither the test nor this comparison interprets the content.
		EXPECT_EQ(x.private_data, y.private_data) << w;
		break;
	}
	case Medium::EpidermisType:
		expectSame(static_cast<const Epidermis&>(*a).melanin_fraction, static_cast<const Epidermis&>(*b).melanin_fraction, w);
		expectSame(static_cast<const Epidermis&>(*a).melanin_type_blend, static_cast<const Epidermis&>(*b).melanin_type_blend, w);
		break;
	case Medium::DermisType:
		expectSame(static_cast<const Dermis&>(*a).hemoglobin_fraction, static_cast<const Dermis&>(*b).hemoglobin_fraction, w);
		break;
	case Medium::AtmosphereType:
		expectArr(static_cast<const Atmosphere&>(*a).center, static_cast<const Atmosphere&>(*b).center, 3, w + ".center");
		expectSame(static_cast<const Atmosphere&>(*a).turbidity, static_cast<const Atmosphere&>(*b).turbidity, w);
		break;
	}
}

void compareKeyFrames(const Vector<KeyFrame>& a, const Vector<KeyFrame>& b, const std::string& w)
{
	ASSERT_EQ(a.size(), b.size()) << w;
	// Uses the equality operator of KeyFrame, so a failure tells which keyframe differs but not
	// which of its fields.
	for(size_t i = 0; i < a.size(); ++i)
		EXPECT_TRUE(a[i] == b[i]) << w << " keyframe " << i;
}

void compareEmissionScale(const EmissionScaleRef& a, const EmissionScaleRef& b, const std::string& w)
{
	ASSERT_TRUE(a.nonNull() && b.nonNull()) << w;
	EXPECT_EQ(a->measure, b->measure) << w;
	expectSame(a->value, b->value, w + ".value");
	// The same rule as refUID, written out for the material reference of an emission scale: the
	// bound node comes first, the stored number otherwise.
	const int32_t uid = a->material.nonNull() ? (int32_t)a->material->getUID().value() : a->material_uid;
	EXPECT_EQ(uid, b->material_uid) << w;
}

// Knots and values are compared separately and exactly, so each float must survive the text form
// unchanged. Used for the curves inside the render settings, whose names are part of the check.
void compareCurve(const SceneNodeCurve1DRef& a, const SceneNodeCurve1DRef& b, const std::string& w)
{
	ASSERT_TRUE(a.nonNull() && b.nonNull()) << w;
	EXPECT_EQ(a->getName(), b->getName()) << w;
	EXPECT_EQ(a->knots.stdVector(), b->knots.stdVector()) << w;
	EXPECT_EQ(a->values.stdVector(), b->values.stdVector()) << w;
}

void compareRenderSettings(const SceneNodeRenderSettings& a, const SceneNodeRenderSettings& b)
{
	// Goes through the table of setting descriptors, where each entry holds a pointer to the
	// member it describes. A setting added to that table is therefore compared here without any
	// change to this function, as long as its type has a case below.
	for(const RenderSettingDescriptor& d : SceneNodeRenderSettings::getSettingDescriptors())
	{
		// A setting that the table marks as not written does not reach the file, so the read graph
		// cannot be expected to have its value.
		if(!d.written)
			continue;
		switch(d.type)
		{
		case RenderSettingDescriptor::Type_Bool:
			// For booleans the mark that a value was set is compared too; the other types are
			// compared by value alone.
			EXPECT_EQ((a.*d.bool_member).is_set, (b.*d.bool_member).is_set) << d.name;
			EXPECT_EQ((a.*d.bool_member).value, (b.*d.bool_member).value) << d.name;
			break;
		case RenderSettingDescriptor::Type_Int:
			EXPECT_EQ((a.*d.int_member).value, (b.*d.int_member).value) << d.name;
			break;
		case RenderSettingDescriptor::Type_Double:
			EXPECT_EQ((a.*d.double_member).value, (b.*d.double_member).value) << d.name;
			break;
		case RenderSettingDescriptor::Type_Vec3:
			EXPECT_EQ((a.*d.vec3_member).value.x, (b.*d.vec3_member).value.x) << d.name;
			EXPECT_EQ((a.*d.vec3_member).value.y, (b.*d.vec3_member).value.y) << d.name;
			EXPECT_EQ((a.*d.vec3_member).value.z, (b.*d.vec3_member).value.z) << d.name;
			break;
		}
	}
	// The lists and objects below are compared by hand, apart from the descriptor table. Regions
	// are matched by position, so their order in the file counts.
	ASSERT_EQ(a.render_regions.size(), b.render_regions.size());
	for(size_t i = 0; i < a.render_regions.size(); ++i)
	{
		EXPECT_EQ(a.render_regions[i].x1, b.render_regions[i].x1);
		EXPECT_EQ(a.render_regions[i].x2, b.render_regions[i].x2);
		EXPECT_EQ(a.render_regions[i].y1, b.render_regions[i].y1);
		EXPECT_EQ(a.render_regions[i].y2, b.render_regions[i].y2);
	}
	// Requires the reader to have created all four objects, because the lines below dereference
	// them. The same objects in the first graph are taken for granted: they come from the default
	// settings or are set in buildGraph.
	ASSERT_TRUE(b.splat_filter.nonNull() && b.downsize_filter.nonNull() && b.white_point.nonNull() && b.colour_curves.nonNull());
	EXPECT_EQ(a.splat_filter->getType(), b.splat_filter->getType());
	if(a.splat_filter->getType() == SplatFilter::SplatFilterType_MNCubic)
	{
		EXPECT_EQ(static_cast<const SplatFilterMNCubic&>(*a.splat_filter).blur, static_cast<const SplatFilterMNCubic&>(*b.splat_filter).blur);
		EXPECT_EQ(static_cast<const SplatFilterMNCubic&>(*a.splat_filter).ring, static_cast<const SplatFilterMNCubic&>(*b.splat_filter).ring);
	}
	EXPECT_EQ(a.downsize_filter->getType(), b.downsize_filter->getType());
	if(a.downsize_filter->getType() == DownsizeFilter::DownsizeFilterType_MNCubic)
	{
		const DownsizeFilterMNCubic& x = static_cast<const DownsizeFilterMNCubic&>(*a.downsize_filter);
		const DownsizeFilterMNCubic& y = static_cast<const DownsizeFilterMNCubic&>(*b.downsize_filter);
		EXPECT_TRUE(x.blur == y.blur && x.ring == y.ring && x.radius == y.radius);
	}
	EXPECT_EQ(a.white_point->x, b.white_point->x);
	EXPECT_EQ(a.white_point->y, b.white_point->y);
	// Layers are matched by position, since their order is part of the settings.
	ASSERT_EQ(a.layer_settings.size(), b.layer_settings.size());
	for(size_t i = 0; i < a.layer_settings.size(); ++i)
	{
		const LayerSetting& x = *a.layer_settings[i];
		const LayerSetting& y = *b.layer_settings[i];
		EXPECT_EQ(x.name, y.name);
		EXPECT_EQ(x.enabled, y.enabled);
		// The scale of a layer is one of several classes, and the switch casts both sides to the
		// class of the first, so the types have to agree before it.
		ASSERT_EQ(x.layer_scale->getType(), y.layer_scale->getType());
		switch(x.layer_scale->getType())
		{
		case LayerScale::LayerScaleType_BlackBody:
			EXPECT_EQ(static_cast<const BlackBodyLayerScale&>(*x.layer_scale).temperature, static_cast<const BlackBodyLayerScale&>(*y.layer_scale).temperature);
			EXPECT_EQ(static_cast<const BlackBodyLayerScale&>(*x.layer_scale).gain, static_cast<const BlackBodyLayerScale&>(*y.layer_scale).gain);
			break;
		case LayerScale::LayerScaleType_RGB:
			expectArr(static_cast<const RGBLayerScale&>(*x.layer_scale).rgb, static_cast<const RGBLayerScale&>(*y.layer_scale).rgb, 3, "layer rgb");
			EXPECT_EQ(static_cast<const RGBLayerScale&>(*x.layer_scale).gain, static_cast<const RGBLayerScale&>(*y.layer_scale).gain);
			break;
		case LayerScale::LayerScaleType_XYZ:
			expectArr(static_cast<const XYZLayerScale&>(*x.layer_scale).xyz, static_cast<const XYZLayerScale&>(*y.layer_scale).xyz, 3, "layer xyz");
			EXPECT_EQ(static_cast<const XYZLayerScale&>(*x.layer_scale).gain, static_cast<const XYZLayerScale&>(*y.layer_scale).gain);
			break;
		}
	}
	// Each channel is passed with its own label. buildGraph changes the red curve, which gives
	// that channel a value that was set on purpose.
	compareCurve(a.colour_curves->overall, b.colour_curves->overall, "overall");
	compareCurve(a.colour_curves->red, b.colour_curves->red, "red");
	compareCurve(a.colour_curves->green, b.colour_curves->green, "green");
	compareCurve(a.colour_curves->blue, b.colour_curves->blue, "blue");
}

// Compares one pair of nodes that the caller has already matched, so the UIDs themselves are not
// compared here. The first node must belong to a bound graph and the second to one just read: the
// cases take bound pointers on the left and stored UIDs on the right. Called the other way round,
// the lists of references would not line up.
void compareNodes(const SceneNode& an, const SceneNode& bn)
{
	// Both nodes are cast to the type of the first in the switch, so a difference of type has to
	// end the comparison.
	ASSERT_EQ(an.getNodeType(), bn.getNodeType()) << an.getName().str();
	const std::string w = SceneNode::getTypeName(an.getNodeType()).str() + " '" + an.getName().str() + "'";
	EXPECT_EQ(an.getName(), bn.getName()) << w;
	switch(an.getNodeType())
	{
	case SceneNodeType_Camera:
	{
		const SceneNodeCamera& a = static_cast<const SceneNodeCamera&>(an);
		const SceneNodeCamera& b = static_cast<const SceneNodeCamera&>(bn);
		expectSame(a.aperture_radius, b.aperture_radius, w);
		expectSame(a.focus_distance, b.focus_distance, w);
		expectSame(a.sensor_width, b.sensor_width, w);
		expectSame(a.lens_sensor_dist, b.lens_sensor_dist, w);
		expectSame(a.exposure_duration, b.exposure_duration, w);
		expectSame(a.lens_shift_up_distance, b.lens_shift_up_distance, w);
		expectSame(a.lens_shift_right_distance, b.lens_shift_right_distance, w);
		expectSame(a.world_time, b.world_time, w);
		EXPECT_EQ(a.autofocus, b.autofocus) << w;
		EXPECT_EQ(a.obstacle_map, b.obstacle_map) << w;
		ASSERT_EQ(a.aperture_shape->getType(), b.aperture_shape->getType()) << w;
		// The shape is compared by its hash and not field by field, so a difference shows only in
		// what the hash covers. The type is asserted first, to keep shapes of different classes
		// apart.
		EXPECT_EQ(a.aperture_shape->getHash(), b.aperture_shape->getHash()) << w;
		compareKeyFrames(a.keyframes, b.keyframes, w);
		expectArr(a.up, b.up, 3, w + ".up");
		expectArr(a.forwards, b.forwards, 3, w + ".forwards");
		EXPECT_EQ(a.camera_type, b.camera_type) << w;
		break;
	}
	case SceneNodeType_RenderSettings:
		compareRenderSettings(static_cast<const SceneNodeRenderSettings&>(an), static_cast<const SceneNodeRenderSettings&>(bn));
		break;
	case SceneNodeType_Material:
	{
		const SceneNodeMaterial& a = static_cast<const SceneNodeMaterial&>(an);
		const SceneNodeMaterial& b = static_cast<const SceneNodeMaterial&>(bn);
		compareMaterial(a.material, b.material, w);
		// Bound scatter nodes on the left, stored UIDs on the right. If a reference in the first
		// graph failed to bind, the lengths would usually differ here.
		ASSERT_EQ(a.scatter_nodes.size(), b.scatter_uids.size()) << w;
		for(size_t i = 0; i < a.scatter_nodes.size(); ++i)
			EXPECT_EQ(a.scatter_nodes[i]->getUID(), b.scatter_uids[i]) << w;
		break;
	}
	case SceneNodeType_Mesh:
	{
		const SceneNodeMesh& a = static_cast<const SceneNodeMesh&>(an);
		const SceneNodeMesh& b = static_cast<const SceneNodeMesh&>(bn);
		EXPECT_EQ(a.normal_smoothing, b.normal_smoothing) << w;
		EXPECT_EQ(a.max_num_subdivisions, b.max_num_subdivisions) << w;
		EXPECT_EQ(a.num_smoothings, b.num_smoothings) << w;
		EXPECT_EQ(a.subdivide_pixel_threshold, b.subdivide_pixel_threshold) << w;
		EXPECT_EQ(a.subdivision_smoothing, b.subdivision_smoothing) << w;
		EXPECT_EQ(a.subdivide_curvature_threshold, b.subdivide_curvature_threshold) << w;
		EXPECT_EQ(a.view_dependent_subdivision, b.view_dependent_subdivision) << w;
		EXPECT_EQ(a.displacement_error_threshold, b.displacement_error_threshold) << w;
		EXPECT_EQ(a.scale, b.scale) << w;
		// The data went to a mesh file named after it; the reader keeps the path and loads nothing.
		EXPECT_TRUE(b.mesh.isNull()) << w;
		// Only the file name is looked for within the path, as the folder in front of it is up to
		// the writer and the reader. The name is derived from the mesh data of the first graph.
		EXPECT_NE(std::string::npos, b.path.str().find(SceneNodeMesh::getExportFilename(*a.mesh).str())) << w;
		// Shows that writing the scene also put the mesh data on disk; a correct path in the scene
		// file alone would not be enough.
		EXPECT_TRUE(FileUtils::fileExists(b.path.str())) << w;
		break;
	}
	case SceneNodeType_Model:
	{
		const SceneNodeModel& a = static_cast<const SceneNodeModel&>(an);
		const SceneNodeModel& b = static_cast<const SceneNodeModel&>(bn);
		// Geometry, materials and the materials of the light profiles are reached through bound
		// pointers on the left side. A model whose references were not resolved in the first graph
		// cannot be compared.
		EXPECT_EQ(a.geometry->getUID(), b.geometry_uid) << w;
		expectSame(a.scale, b.scale, w);
		EXPECT_EQ(a.invisible_to_camera, b.invisible_to_camera) << w;
		compareRotation(a.rotation, b.rotation, w + ".rotation");
		compareKeyFrames(a.keyframes, b.keyframes, w);
		ASSERT_EQ(a.materials.size(), b.material_uids.size()) << w;
		for(size_t i = 0; i < a.materials.size(); ++i)
			EXPECT_EQ(a.materials[i]->getUID(), b.material_uids[i]) << w;
		ASSERT_EQ(a.ies_profiles.size(), b.ies_profiles.size()) << w;
		for(size_t i = 0; i < a.ies_profiles.size(); ++i)
		{
			EXPECT_EQ(a.ies_profiles[i]->path, b.ies_profiles[i]->path) << w;
			EXPECT_EQ((int32_t)a.ies_profiles[i]->material->getUID().value(), b.ies_profiles[i]->material_uid) << w;
		}
		ASSERT_EQ(a.emission_scales.size(), b.emission_scales.size()) << w;
		for(size_t i = 0; i < a.emission_scales.size(); ++i)
			compareEmissionScale(a.emission_scales[i], b.emission_scales[i], w);
		EXPECT_EQ(a.mask_name, b.mask_name) << w;
		break;
	}
	case SceneNodeType_Medium:
		compareMedium(static_cast<const SceneNodeMedium&>(an).medium, static_cast<const SceneNodeMedium&>(bn).medium, w);
		break;
	case SceneNodeType_BackgroundSettings:
	{
		const SceneNodeBackgroundSettings& a = static_cast<const SceneNodeBackgroundSettings&>(an);
		const SceneNodeBackgroundSettings& b = static_cast<const SceneNodeBackgroundSettings&>(bn);
		compareEmissionScale(a.emission_scale, b.emission_scale, w);
		compareMaterial(a.background_material, b.background_material, w);
		break;
	}
	case SceneNodeType_MetaData:
		EXPECT_TRUE(an.isEqual(bn)) << w;
		// These two texts are also compared by value, so that a failure prints both versions,
		// which the plain isEqual result above would not show.
		EXPECT_EQ(static_cast<const SceneNodeMetaData&>(an).note, static_cast<const SceneNodeMetaData&>(bn).note);
		EXPECT_EQ(static_cast<const SceneNodeMetaData&>(an).exporter_specific, static_cast<const SceneNodeMetaData&>(bn).exporter_specific);
		break;
	case SceneNodeType_ParametricSurface:
		EXPECT_EQ(static_cast<const SceneNodeParametricSurface&>(an).shader, static_cast<const SceneNodeParametricSurface&>(bn).shader) << w;
		EXPECT_EQ(static_cast<const SceneNodeParametricSurface&>(an).num_u, static_cast<const SceneNodeParametricSurface&>(bn).num_u) << w;
		EXPECT_EQ(static_cast<const SceneNodeParametricSurface&>(an).num_v, static_cast<const SceneNodeParametricSurface&>(bn).num_v) << w;
		break;
	case SceneNodeType_DisplacedQuad:
		compareShaderInfo(static_cast<const SceneNodeDisplacedQuad&>(an).shader, static_cast<const SceneNodeDisplacedQuad&>(bn).shader, w);
		EXPECT_EQ(static_cast<const SceneNodeDisplacedQuad&>(an).x_span, static_cast<const SceneNodeDisplacedQuad&>(bn).x_span) << w;
		EXPECT_EQ(static_cast<const SceneNodeDisplacedQuad&>(an).y_span, static_cast<const SceneNodeDisplacedQuad&>(bn).y_span) << w;
		break;
	case SceneNodeType_Curve1D:
		EXPECT_EQ(static_cast<const SceneNodeCurve1D&>(an).knots.stdVector(), static_cast<const SceneNodeCurve1D&>(bn).knots.stdVector()) << w;
		EXPECT_EQ(static_cast<const SceneNodeCurve1D&>(an).values.stdVector(), static_cast<const SceneNodeCurve1D&>(bn).values.stdVector()) << w;
		break;
	// All fields are compared whatever the method is. The nodes in buildGraph set just the values
	// of their own method, so the fields of the other methods must come back with the values they
	// had as well.
	case SceneNodeType_Tonemapping:
	{
		const SceneNodeTonemapping& a = static_cast<const SceneNodeTonemapping&>(an);
		const SceneNodeTonemapping& b = static_cast<const SceneNodeTonemapping&>(bn);
		EXPECT_EQ(a.tonemap_type, b.tonemap_type) << w;
		expectSame(a.scale, b.scale, w + ".scale");
		expectSame(a.pre_scale, b.pre_scale, w + ".pre_scale");
		expectSame(a.post_scale, b.post_scale, w + ".post_scale");
		expectSame(a.burn, b.burn, w + ".burn");
		EXPECT_EQ(a.response_function_path, b.response_function_path) << w;
		expectSame(a.film_iso, b.film_iso, w + ".film_iso");
		expectSame(a.ev_adjust, b.ev_adjust, w + ".ev_adjust");
		break;
	}
	case SceneNodeType_Sphere:
	{
		const SceneNodeSphere& a = static_cast<const SceneNodeSphere&>(an);
		const SceneNodeSphere& b = static_cast<const SceneNodeSphere&>(bn);
		compareKeyFrames(a.keyframes, b.keyframes, w);
		expectSame(a.radius, b.radius, w + ".radius");
		// The getter is used for the bound side and the stored field for the read side, as with
		// the other references.
		EXPECT_EQ(a.getMaterialUID(), b.material_uid) << w;
		break;
	}
	case SceneNodeType_SectionPlane:
	{
		const SceneNodeSectionPlane& a = static_cast<const SceneNodeSectionPlane&>(an);
		const SceneNodeSectionPlane& b = static_cast<const SceneNodeSectionPlane&>(bn);
		expectArr(a.point, b.point, 3, w + ".point");
		// The normal in buildGraph has a z of -2, so it is not of unit length. Exact comparison
		// fails if either the writer or the reader normalises it.
		expectArr(a.normal, b.normal, 3, w + ".normal");
		EXPECT_EQ(a.enabled, b.enabled) << w;
		EXPECT_EQ(a.cull_geometry, b.cull_geometry) << w;
		EXPECT_EQ(a.object_list_type, b.object_list_type) << w;
		// The order of the listed objects matters as well as the set of them.
		EXPECT_EQ(a.object_list.stdVector(), b.object_list.stdVector()) << w;
		break;
	}
	case SceneNodeType_Scatter:
	{
		const SceneNodeScatter& a = static_cast<const SceneNodeScatter&>(an);
		const SceneNodeScatter& b = static_cast<const SceneNodeScatter&>(bn);
		EXPECT_EQ(a.getTargetObjectUID(), b.target_object_uid) << w;
		expectSame(a.density, b.density, w + ".density");
		EXPECT_EQ(a.seed, b.seed) << w;
		EXPECT_EQ(a.view_culling, b.view_culling) << w;
		EXPECT_EQ(a.orient_normal, b.orient_normal) << w;
		expectSame(a.scale_std_dev, b.scale_std_dev, w + ".scale_std_dev");
		expectSame(a.height_std_dev, b.height_std_dev, w + ".height_std_dev");
		expectSame(a.evenness, b.evenness, w + ".evenness");
		expectSame(a.z_offset, b.z_offset, w + ".z_offset");
		ASSERT_EQ(a.proto_object_groups.size(), b.proto_object_groups.size()) << w;
		// A group places either an existing model or a piece of geometry with its own materials.
		// Both references are compared for each group, so the one that was left unset must also
		// come back unset.
		for(size_t i = 0; i < a.proto_object_groups.size(); ++i)
		{
			const ScatterObjectGroup& x = a.proto_object_groups[i];
			const ScatterObjectGroup& y = b.proto_object_groups[i];
			const std::string g = w + " group " + std::to_string(i);
			EXPECT_EQ(x.getPrototypeObjectUID(), y.prototype_object_uid) << g;
			EXPECT_EQ(x.getGeometryUID(), y.geometry_uid) << g;
			ASSERT_EQ(x.numMaterials(), y.material_uids.size()) << g;
			for(size_t m = 0; m < x.numMaterials(); ++m)
				EXPECT_EQ(x.getMaterialUID(m), y.material_uids[m]) << g;
			expectSame(x.weight, y.weight, g + ".weight");
			// Null on both sides passes, so a group without a transform must be read back without
			// one.
			compareRotation(x.transform, y.transform, g + ".transform");
		}
		compareShaderInfo(a.shader, b.shader, w + ".shader");
		break;
	}
	// A node type without a case has just its type and name compared. A new type needs a case
	// here, or the round trip passes without looking at its fields.
	default:
		break;
	}
}


//----------------------------------------------------------------------------------------
// The graph
//----------------------------------------------------------------------------------------

class SceneParserRoundTrip : public ::testing::Test
{
protected:
	// Runs before each test and gives each file that buildGraph names a place on disk. Each holds
	// a single character, so nothing in the round trip may depend on decoding an image, a profile
	// or a table. The folder comes first because several files lie inside it. A new path in
	// buildGraph should get an entry in this list.
	void SetUp() override
	{
		FileUtils::createDir(dir + "/tex");
		for(const char* f : { "tex/albedo.png", "tex/bump.png", "tex/rough.png", "tex/normal.png", "tex/shader.png", "obstacle.png",
			"aperture.png", "spot.ies", "include.vsl", "smoke.vox", "measured.brdf", "response.txt", "gold.nk" })
			FileUtils::writeEntireFile(dir + "/" + f, std::string("x"));
	}

	// Builds the full path inside the folder of this test. Comparators match paths as strings, so
	// the same form has to be used throughout.
	std::string p(const char* name) const { return dir + "/" + name; }

	Texture texture(const char* name)
	{
		Texture t(p(name));
		return t;
	}

	// Each shader gets the same include, texture and parameters, one parameter of each type; just
	// the code differs. If two shaders were exchanged on the way through the file, the code string
	// alone would reveal it, so each call passes a different one.
	ShaderInfoRef shader(const char* code)
	{
		Vector<ShaderParamRef> params;
		params.push_back(new RealShaderParam("roughness", "How rough", 0.0, 1.0, 0.25));
		params.push_back(new IntShaderParam("octaves", "", 1, 8, 4));
		// The blanks around the description are intended: they are lost if the text is trimmed
		// when written or read. The empty description above tests the opposite edge.
		params.push_back(new Colour3ShaderParam("tint", "  spaced  ", 0.5, 0.25, 1.0));
		Vector<String> includes;
		includes.push_back(p("include.vsl"));
		Vector<Texture> textures;
		textures.push_back(texture("tex/shader.png"));
		return new ShaderInfo(params, includes, textures, code);
	}

	// The name goes to the node and not to the material inside it. The node is returned so that
	// later materials and models can refer to it by UID.
	Reference<SceneNodeMaterial> addMaterial(SceneNodeRoot& root, const char* name, const MaterialRef& m)
	{
		Reference<SceneNodeMaterial> node = new SceneNodeMaterial(m);
		node->setName(name);
		root.addNode(node);
		return node;
	}

	Reference<SceneNodeRoot> buildGraph();

	// Must stay declared before dir: members are initialised in the order of declaration, and dir
	// takes its value from this one. GoogleTest makes a new fixture object for each test, so the
	// two tests do not share a folder.
	TestUtils::TempDir temp_dir{"veltra_roundtrip"};
	std::string dir = temp_dir.path();
};


// Builds the graph in the order of its references: media, then the materials that name them, then
// geometry and the models that use both. Most references are stored as UIDs and turned into
// pointers by the traversal at the end, which needs all nodes to be present.
Reference<SceneNodeRoot> SceneParserRoundTrip::buildGraph()
{
	Reference<SceneNodeRoot> root = new SceneNodeRoot();

	// Media: each kind, each phase function, each volume-parameter form.
	Reference<BasicMedium> water = new BasicMedium();
	water->ior = 1.33;
	water->cauchy_b_coeff = 0.003;
	water->max_extinction_coeff = 20;
	water->fast_sss = true;
	water->precedence = 20;
	water->absorption_coefficient = new ConstantVolumeParam(new PeakSpectrum(400e-9, 100e-9, 2.0, 0.1));
	// Combines a shader coefficient with a phase function whose parameter is itself a spectrum, so
	// two nested value families pass through one element.
	water->subsurface_scattering = new SubsurfaceScattering(new ShaderVolumeParam(shader("def scatter() real : 1.0"), true),
		new HenyeyGreensteinPhaseFunction(new BlackBodySpectrum(6500, 0.5)));
	Vector<double> iors;
	iors.push_back(1.34);
	iors.push_back(1.335);
	iors.push_back(1.33);
	water->ior_table = new RegularSpectrum(400e-9, 700e-9, iors);
	water->private_data = "c29tZSBjaXBoZXJ0ZXh0";
	Reference<SceneNodeMedium> water_node = new SceneNodeMedium(water);
	water_node->setName("Water");
	root->addNode(water_node);

	Reference<BasicMedium> smoke = new BasicMedium();
	smoke->absorption_coefficient = new VoxelVolumeParam(p("smoke.vox"), false);
	smoke->subsurface_scattering = new SubsurfaceScattering(new ConstantVolumeParam(new UniformSpectrum(0.5)), new UniformPhaseFunction());
	Reference<SceneNodeMedium> smoke_node = new SceneNodeMedium(smoke);
	smoke_node->setName("Smoke");
	root->addNode(smoke_node);

	Reference<BasicMedium> cloud = new BasicMedium();
	cloud->absorption_coefficient = VolumeParamRef(); // none at all
	// The scattering object exists while its coefficient is null. The reader must keep these
	// apart: filling in a default coefficient, or dropping the whole object, fails the null checks
	// in compareMedium.
	cloud->subsurface_scattering = new SubsurfaceScattering(VolumeParamRef(), new MieCumulusPhaseFunction());
	Reference<SceneNodeMedium> cloud_node = new SceneNodeMedium(cloud);
	cloud_node->setName("Cloud");
	root->addNode(cloud_node);

	Reference<SceneNodeMedium> epidermis = new SceneNodeMedium(new Epidermis(0.1, 0.5));
	epidermis->setName("Epidermis");
	root->addNode(epidermis);
	Reference<SceneNodeMedium> dermis = new SceneNodeMedium(new Dermis(0.02));
	dermis->setName("Dermis");
	root->addNode(dermis);
	const double centre[3] = { 0, 0, -6.4e6 };
	Reference<SceneNodeMedium> atmosphere = new SceneNodeMedium(new Atmosphere(centre, 2.5));
	// The ampersand has to be escaped in XML and turned back on reading; otherwise the file would
	// not parse or the name would differ.
	atmosphere->setName("Sky & air");
	root->addNode(atmosphere);

	// Materials: every kind, every parameter form.
	Reference<DiffuseMaterial> diffuse = new DiffuseMaterial();
	Texture albedo_tex = texture("tex/albedo.png");
	// The texture fields are set here to distinct values, so that a value that is lost, or that
	// lands in the wrong field, cannot pass by being equal to its neighbour.
	albedo_tex.a = 0.1;
	albedo_tex.b = 0.8;
	albedo_tex.c = 0.05;
	albedo_tex.uv_set_index = 1;
	albedo_tex.exponent = 1.8;
	albedo_tex.has_exponent = true;
	albedo_tex.smooth = true;
	// The two middle values differ in sign, which exposes a transposed matrix: 2, 0.5, -0.5, 2
	// would come back as 2, -0.5, 0.5, 2.
	const double uv_matrix[4] = { 2, 0.5, -0.5, 2 };
	const double uv_translation[2] = { 0.25, -0.125 };
	albedo_tex.tex_coord_generation = new UVTexCoordGenerator(uv_matrix, uv_translation);
	diffuse->albedo = new TextureWavelengthDependentParam(albedo_tex, new RGBSpectrum(0.9, 0.8, 0.7, 2.2));
	Texture bump_tex = texture("tex/bump.png");
	// A spherical generator with a rotation of its own, in axis and angle form. It must come back
	// as such; the exception for missing rotations does not apply here.
	bump_tex.tex_coord_generation = new SphericalTexCoordGenerator(new AxisRotation(0, 0, 1, 0.5));
	diffuse->bump = new TextureDisplacementParam(bump_tex);
	diffuse->displacement = new ConstantDisplacementParam(0.01);
	diffuse->base_emission = new ConstantWavelengthDependentParam(new BlackBodySpectrum(3000, 1e-3));
	diffuse->emission = new ShaderWavelengthDependentParam(shader("def emission() vec3 : vec3(1.0)"));
	diffuse->normal_map = new TextureVec3Param(texture("tex/normal.png"));
	// From here on the fields shared by all materials are set on this one, so the common part of
	// compareMaterial meets real values and not just defaults.
	diffuse->random_triangle_colours = true;
	diffuse->layer = 2;
	diffuse->backface_emit = true;
	diffuse->shadow_catcher = true;
	diffuse->delta_emission = true;
	diffuse->emission_sampling_factor = 3.5;
	diffuse->mask_name = "walls";
	diffuse->shared_shader_info = shader("def shared() real : 0.5");
	// Angle brackets in a name would be taken for a tag if they were written without escaping.
	Reference<SceneNodeMaterial> diffuse_node = addMaterial(*root, "Wall <paint>", diffuse);

	Reference<SpecularMaterial> glass = new SpecularMaterial();
	// Just the UID is set, and the pointer is filled in by the traversal at the end.
	// compareMaterial then takes the UID from the bound node.
	glass->internal_medium_uid = (int32_t)water_node->getUID().value();
	glass->transparent = false;
	glass->arch_glass = true;
	glass->single_face = true;
	glass->absorption_layer_transmittance = new ConstantWavelengthDependentParam(new RGBSpectrum(0.9, 0.95, 1.0, 1.0));
	glass->normal_map = new ShaderVec3Param(shader("def normal() vec3 : vec3(0.0, 0.0, 1.0)"));
	// Fills the three tables with shifted values, 0.1 * (i + t): the first runs from 0 to 0.5, the
	// second from 0.1 to 0.6, the third from 0.2 to 0.7. Tables that are exchanged in the file are
	// therefore noticed. Products such as 0.1 * 3, which is 0.30000000000000004 as a double, also
	// need 17 digits to survive.
	for(int t = 0; t < 3; ++t)
	{
		Reference<TabulatedSpectralData> table = new TabulatedSpectralData();
		table->start_wavelength = 0.3e-6;
		table->end_wavelength = 0.8e-6;
		table->num_rows = 2;
		// 2 rows by 3 columns must match the six values pushed below. The counts differ from each
		// other so that exchanging them shows.
		table->num_columns = 3;
		for(int i = 0; i < 6; ++i)
			table->values.push_back(0.1 * (i + t));
		(t == 0 ? glass->tabulated_external_reflection_coefficient : t == 1 ? glass->tabulated_internal_reflection_coefficient :
			glass->tabulated_transmission_coefficient) = table;
	}
	// The sequence in the middle is the one that ends a CDATA section, so text that is written
	// into one needs it split or escaped. The blanks at both ends check that the text is not
	// trimmed.
	glass->private_data = "  encrypted ]]> text  ";
	Reference<SceneNodeMaterial> glass_node = addMaterial(*root, "Glass", glass);

	// Comes after the two materials it mixes because it needs their UIDs.
	Reference<BlendMaterial> blend = new BlendMaterial();
	blend->a_mat_uid = (int32_t)diffuse_node->getUID().value();
	blend->b_mat_uid = (int32_t)glass_node->getUID().value();
	blend->blend = new ShaderDisplacementParam(shader("def blend() real : 0.3"));
	blend->step_blend = true;
	blend->layer = 3;
	blend->displacement = new TextureDisplacementParam(texture("tex/bump.png"));
	Reference<SceneNodeMaterial> blend_node = addMaterial(*root, "Blend", blend);

	Reference<DiffuseTransmitter> transmitter = new DiffuseTransmitter();
	transmitter->albedo = new ConstantWavelengthDependentParam(new UniformSpectrum(0.7));
	transmitter->internal_medium_uid = (int32_t)smoke_node->getUID().value();
	transmitter->layer = 1;
	addMaterial(*root, "Leaf", transmitter);

	Reference<NullMaterial> null_mat = new NullMaterial();
	null_mat->base_emission = new ConstantWavelengthDependentParam(new UniformSpectrum(1.0));
	null_mat->emission = new ConstantWavelengthDependentParam(new RGBSpectrum(1, 1, 1, 1));
	null_mat->layer = 3;
	addMaterial(*root, "Light", null_mat);

	Reference<OrenNayarMaterial> oren = new OrenNayarMaterial();
	oren->albedo = new ConstantWavelengthDependentParam(new RGBSpectrum(0.5, 0.4, 0.3, 2.2));
	oren->sigma = new TextureWavelengthIndependentParam(texture("tex/rough.png"));
	addMaterial(*root, "Clay", oren);

	// Just the sheen weight is set. The remaining fields keep what the constructor gave them, so
	// defaults go through the file too.
	Reference<FabricMaterial> fabric = new FabricMaterial();
	fabric->sheen_weight = new ShaderWavelengthIndependentParam(shader("def sheen() real : 0.2"));
	addMaterial(*root, "Velvet", fabric);

	Reference<PhongMaterial> phong = new PhongMaterial();
	phong->diffuse_albedo = new ConstantWavelengthDependentParam(new UniformSpectrum(0.2));
	phong->specular_reflectivity = new ConstantWavelengthDependentParam(new UniformSpectrum(0.9));
	// Explicitly none, while the roughness below is set. compareParam wants the exponent to come
	// back null as well, so the reader may not put a default in its place.
	phong->exponent = WavelengthIndependentParamRef();
	phong->roughness = new ConstantWavelengthIndependentParam(0.1);
	phong->fresnel_scale = new ConstantWavelengthIndependentParam(0.8);
	phong->ior = 2.5;
	phong->nk_data = p("gold.nk");
	addMaterial(*root, "Gold", phong);

	Reference<GlossyTransparent> frosted = new GlossyTransparent();
	frosted->internal_medium_uid = (int32_t)cloud_node->getUID().value();
	frosted->exponent = new ConstantWavelengthIndependentParam(100);
	frosted->roughness = new TextureWavelengthIndependentParam(texture("tex/rough.png"));
	addMaterial(*root, "Frosted", frosted);

	// This material sets no field at all. It checks that a kind with nothing but its type and name
	// is still written and recognised.
	addMaterial(*root, "Portal", new ExitPortalMaterial());

	Reference<SumMaterial> sum = new SumMaterial();
	// Pointers and UIDs are both filled by hand here, in the same order. Entry i of the materials,
	// the UIDs and the weights belong together, so a new entry has to be added to all three lists.
	sum->mats.push_back(diffuse_node);
	sum->mats.push_back(glass_node);
	sum->mat_uids.push_back((int32_t)diffuse_node->getUID().value());
	sum->mat_uids.push_back((int32_t)glass_node->getUID().value());
	sum->weights.push_back(new ConstantDisplacementParam(0.25));
	sum->weights.push_back(new TextureDisplacementParam(texture("tex/rough.png")));
	addMaterial(*root, "Sum", sum);

	Reference<SunSkyMaterial> sunsky = new SunSkyMaterial();
	// The direction has unit length: 0.09 + 0.16 + 0.75 = 1. The components are compared exactly,
	// so normalising again on reading could already change the last bit and fail.
	sunsky->sundir[0] = 0.3;
	sunsky->sundir[1] = 0.4;
	sunsky->sundir[2] = std::sqrt(0.75);
	sunsky->turbidity = 3;
	sunsky->extra_atmospheric = true;
	sunsky->enable_sky = false;
	sunsky->sun_layer = 1;
	sunsky->sky_layer = 2;
	sunsky->model = "captured-simulation";
	addMaterial(*root, "Sun", sunsky);

	Reference<CoatingMaterial> coating = new CoatingMaterial();
	coating->absorption = new ConstantWavelengthDependentParam(new UniformSpectrum(0.1));
	coating->thickness = new ConstantWavelengthIndependentParam(1e-6);
	coating->fresnel_scale = new ConstantWavelengthIndependentParam(1);
	coating->ior = 1.6;
	coating->interference = true;
	coating->substrate_material_uid = (int32_t)diffuse_node->getUID().value();
	addMaterial(*root, "Lacquer", coating);

	Reference<DoubleSidedThinMaterial> thin = new DoubleSidedThinMaterial();
	// Front and back get different materials, roughness and Fresnel scale, for example 0.3 and
	// 0.35, so that exchanged sides are detected.
	thin->front_material_uid = (int32_t)diffuse_node->getUID().value();
	thin->back_material_uid = (int32_t)blend_node->getUID().value();
	thin->r_f = new ConstantWavelengthIndependentParam(0.5);
	thin->transmittance = new ConstantWavelengthDependentParam(new UniformSpectrum(0.4));
	thin->front_roughness = new ConstantWavelengthIndependentParam(0.3);
	thin->back_roughness = new ConstantWavelengthIndependentParam(0.35);
	thin->front_fresnel_scale = new ConstantWavelengthIndependentParam(0.9);
	thin->back_fresnel_scale = new ConstantWavelengthIndependentParam(0.95);
	thin->ior = 1.45;
	addMaterial(*root, "Paper", thin);

	Reference<MeasuredMaterial> measured = new MeasuredMaterial();
	measured->path = p("measured.brdf");
	addMaterial(*root, "Measured", measured);

	Reference<FastSSSMaterial> skin = new FastSSSMaterial();
	skin->albedo = new ConstantWavelengthDependentParam(new RGBSpectrum(0.8, 0.5, 0.4, 2.2));
	skin->fresnel_scale = new ConstantWavelengthIndependentParam(0.7);
	skin->internal_medium_uid = (int32_t)epidermis->getUID().value();
	addMaterial(*root, "Skin", skin);

	// Scatter node used by a material.
	Reference<SceneNodeScatter> scatter = new SceneNodeScatter();
	// Added while still empty, since the references form a ring: the wall material names this
	// node, the node is spread over the model, and the model uses the wall material. Storing UIDs
	// breaks the ring, and the remaining fields follow once the model exists.
	root->addNode(scatter);
	diffuse_node->scatter_uids.push_back(scatter->getUID());

	// Cameras, one per aperture shape.
	const char* camera_names[3] = { "Circle camera", "Blades camera", "Image camera" };
	// Three cameras share most values, while shape, type and aperture radius change with i; the
	// radii are 0.002, 0.004 and 0.006. The first keeps the shape its constructor gives it.
	for(int i = 0; i < 3; ++i)
	{
		Reference<SceneNodeCamera> camera = new SceneNodeCamera();
		camera->setName(camera_names[i]);
		camera->aperture_radius = 0.002 * (i + 1);
		camera->focus_distance = 5.5;
		camera->exposure_duration = 1.0 / 60;
		camera->lens_shift_up_distance = 0.001;
		camera->lens_shift_right_distance = -0.002;
		camera->world_time = 12.5;
		// True for the first and last camera and false for the middle one, so both values of the
		// flag go through the file.
		camera->autofocus = i != 1;
		camera->camera_type = i;
		camera->up[0] = 0.1;
		// A unit vector, as the reader asks (it warns about any other).
		camera->forwards[1] = 0.6;
		// The two components already give unit length, 0.36 + 0.64 = 1, so the first component has
		// to be zero for the vector to qualify.
		camera->forwards[2] = -0.8;
		if(i == 1)
			camera->aperture_shape = new ApertureGenerated(7, 0.2, 0.75, 0.1);
		if(i == 2)
		{
			camera->aperture_shape = new ApertureImage(p("aperture.png"));
			camera->obstacle_map = p("obstacle.png");
		}
		// The first keyframe sets an axis and an angle, the second a time and entries of the
		// matrix. Between them both sets of fields pass through the file, and two frames also
		// check that their order is kept.
		KeyFrame k0;
		k0.pos[0] = 1;
		k0.pos[1] = -2;
		k0.angle = 0.3;
		k0.axis[0] = 1;
		k0.axis[2] = 0;
		KeyFrame k1;
		k1.time = 1;
		k1.pos[2] = 3;
		k1.matrix[0] = 2;
		k1.matrix[4] = 0.5;
		camera->keyframes.push_back(k0);
		camera->keyframes.push_back(k1);
		root->addNode(camera);
	}

	// Geometry and its placement.
	MeshRef mesh = new Mesh();
	mesh->num_uv_mappings = 1;
	// Has to be there before the triangle, whose last argument, 0, refers to this first material.
	mesh->addMaterialUsed("wall");
	mesh->addVertex(Mesh::Vec3f{0, 0, 0}, Mesh::Vec3f{0, 0, 1});
	mesh->addVertex(Mesh::Vec3f{1, 0, 0}, Mesh::Vec3f{0, 0, 1});
	mesh->addVertex(Mesh::Vec3f{0, 1, 0}, Mesh::Vec3f{0, 0, 1});
	Vector<Mesh::Vec2f> uvs;
	uvs.push_back(Mesh::Vec2f{0, 0});
	mesh->addUVs(uvs);
	const uint32_t tri[3] = { 0, 1, 2 };
	// All three corners use UV entry 0, as just one pair was added. The indices must stay below
	// the number of pairs and vertices that exist.
	const uint32_t tri_uv[3] = { 0, 0, 0 };
	mesh->addTriangle(tri, tri_uv, 0);
	// Checks the finished mesh before it is attached to a node and written out.
	mesh->validate();
	Reference<SceneNodeMesh> mesh_node = new SceneNodeMesh();
	mesh_node->setName("Triangle");
	// The node holds its data in memory and no path is set. After reading it is the reverse, which
	// is what the mesh case of compareNodes checks.
	mesh_node->mesh = mesh;
	mesh_node->normal_smoothing = false;
	mesh_node->max_num_subdivisions = 3;
	mesh_node->num_smoothings = 4;
	mesh_node->subdivide_pixel_threshold = 2;
	mesh_node->subdivision_smoothing = false;
	mesh_node->subdivide_curvature_threshold = 0.5;
	mesh_node->view_dependent_subdivision = true;
	mesh_node->displacement_error_threshold = 0.1;
	mesh_node->scale = 0.01;
	root->addNode(mesh_node);

	Reference<SceneNodeModel> model = new SceneNodeModel();
	model->setName("Triangle object");
	model->geometry_uid = mesh_node->getUID();
	model->scale = 2.5;
	model->invisible_to_camera = true;
	// A quarter turn about the z axis. The matrix is not symmetric, so writing it by columns and
	// reading it by rows would give 0, 1, 0, -1 at the start and fail.
	const double rot[9] = { 0, -1, 0, 1, 0, 0, 0, 0, 1 };
	model->rotation = new MatrixRotation(rot);
	KeyFrame mk0, mk1;
	mk0.pos[0] = 4;
	mk1.time = 0.5;
	mk1.pos[1] = 5;
	model->keyframes.push_back(mk0);
	model->keyframes.push_back(mk1);
	model->material_uids.push_back(diffuse_node->getUID());
	Reference<IESProfile> ies = new IESProfile();
	ies->path = p("spot.ies");
	// The profile applies to one material of the model, which is named by UID like the other
	// references and compared through the bound node.
	ies->material_uid = (int32_t)diffuse_node->getUID().value();
	model->ies_profiles.push_back(ies);
	Reference<EmissionScale> es = new EmissionScale(EmissionScale::Measure_LuminousIntensity, 250);
	es->material_uid = (int32_t)diffuse_node->getUID().value();
	model->emission_scales.push_back(es);
	model->mask_name = "hero";
	root->addNode(model);

	Reference<SceneNodeParametricSurface> surface = new SceneNodeParametricSurface();
	surface->shader = "def surface(vec2 uv) vec3 : vec3(uv.x, uv.y, 0.0)";
	// Different counts for the two directions, so that exchanging them cannot go unnoticed.
	surface->num_u = 16;
	surface->num_v = 9;
	root->addNode(surface);

	Reference<SceneNodeModel> surface_model = new SceneNodeModel();
	surface_model->setName("Surface object");
	surface_model->geometry_uid = surface->getUID();
	surface_model->rotation = new MatrixRotation();
	KeyFrame plain;
	plain.pos[2] = 1;
	surface_model->keyframes.push_back(plain);
	surface_model->material_uids.push_back(glass_node->getUID());
	root->addNode(surface_model);

	Reference<SceneNodeDisplacedQuad> quad = new SceneNodeDisplacedQuad(shader("def displacement(vec2 uv) real : 0.1"), 2.5f, 0.75f);
	quad->setName("Ground");
	root->addNode(quad);

	Reference<SceneNodeMetaData> meta = new SceneNodeMetaData();
	meta->exporter = "Round trip";
	meta->author = "A & B";
	// Blanks at both ends, the line break in the note and the markup in the exporter text below
	// are each easy to lose or to misread in XML. That last text also holds the end mark of a
	// CDATA section and must come back as text, not as elements.
	meta->description = "  leading and trailing  ";
	meta->note = "line one\nline two";
	meta->exporter_specific = "<keep>]]></keep>";
	root->addNode(meta);

	Reference<SceneNodeBackgroundSettings> background = new SceneNodeBackgroundSettings();
	Reference<SunSkyMaterial> sky = new SunSkyMaterial();
	// The name is set on the material itself because a background material has no node of its own
	// to carry it. compareMaterial checks this field.
	sky->name = "Sky";
	background->background_material = sky;
	Reference<EmissionScale> bg_scale = new EmissionScale(EmissionScale::Measure_Luminance, 8000);
	bg_scale->material_uid = (int32_t)diffuse_node->getUID().value();
	background->emission_scale = bg_scale;
	root->addNode(background);

	// Knots and values come in pairs, so both lists have the same length. Neither 0.3f nor 0.1f is
	// exact in binary, which tests that enough digits are written for a float.
	Vector<float> knots, values;
	knots.push_back(0);
	knots.push_back(0.3f);
	knots.push_back(1);
	values.push_back(1);
	values.push_back(0.1f);
	values.push_back(0);
	Reference<SceneNodeCurve1D> curve = new SceneNodeCurve1D(knots, values);
	curve->setName("falloff");
	root->addNode(curve);

	// One tone mapping of each method, each value of the method away from its default.
	Reference<SceneNodeTonemapping> linear = new SceneNodeTonemapping();
	linear->setName("Linear");
	linear->scale = 2.5;
	root->addNode(linear);
	Reference<SceneNodeTonemapping> reinhard = new SceneNodeTonemapping();
	reinhard->setName("Reinhard");
	reinhard->tonemap_type = SceneNodeTonemapping::TonemapType_Reinhard;
	reinhard->pre_scale = 3;
	reinhard->post_scale = 1.5;
	reinhard->burn = 8;
	root->addNode(reinhard);
	Reference<SceneNodeTonemapping> camera_response = new SceneNodeTonemapping();
	camera_response->setName("Camera response");
	camera_response->tonemap_type = SceneNodeTonemapping::TonemapType_Camera;
	camera_response->response_function_path = p("response.txt");
	camera_response->film_iso = 400;
	camera_response->ev_adjust = -1.5;
	root->addNode(camera_response);
	Reference<SceneNodeTonemapping> filmic = new SceneNodeTonemapping();
	filmic->setName("Filmic");
	filmic->tonemap_type = SceneNodeTonemapping::TonemapType_Filmic;
	filmic->scale = 0.8;
	root->addNode(filmic);

	Reference<SceneNodeSphere> sphere = new SceneNodeSphere();
	// ComparisonCatchesAPlantedDifference finds this node by its name and changes the radius and
	// the angle of the second keyframe. Renaming it, or giving it the planted values 2 and 0,
	// would break that test.
	sphere->setName("Ball");
	sphere->radius = 0.75;
	sphere->material_uid = glass_node->getUID();
	KeyFrame sk0, sk1;
	sk0.pos[0] = -1;
	sk1.time = 1;
	sk1.pos[2] = 2;
	sk1.axis[0] = 1;
	sk1.axis[2] = 0;
	sk1.angle = 0.5;
	sphere->keyframes.push_back(sk0);
	sphere->keyframes.push_back(sk1);
	root->addNode(sphere);

	Reference<SceneNodeSectionPlane> plane = new SceneNodeSectionPlane();
	plane->setName("Cut");
	plane->point[2] = 1.25;
	plane->normal[0] = 0;
	plane->normal[2] = -2;
	plane->enabled = false;
	plane->cull_geometry = false;
	// The second test plants the value 1 in this field, so the constant used here has to be a
	// different one for that entry to be noticed.
	plane->object_list_type = SceneNodeSectionPlane::ObjectListType_Include;
	plane->object_list.push_back(model->getUID());
	plane->object_list.push_back(surface_model->getUID());
	root->addNode(plane);

	// The scatter over the model: one group of a model, one of geometry with its own materials.
	scatter->setName("Pebbles");
	scatter->target_object_uid = model->getUID();
	scatter->density = 12.5;
	// A negative seed, so that storing or reading it as unsigned would show.
	scatter->seed = -7;
	scatter->view_culling = true;
	scatter->orient_normal = false;
	scatter->scale_std_dev = 0.2;
	scatter->height_std_dev = 0.3;
	scatter->evenness = 0.9;
	scatter->z_offset = -0.05;
	// This group names a model and leaves its geometry and materials unset; the next one does the
	// opposite. Together they cover both ways of filling a group.
	ScatterObjectGroup prototype_group;
	prototype_group.prototype_object_uid = surface_model->getUID();
	prototype_group.weight = 3;
	// The second test casts the transform of the first group to AxisRotation and sets its angle to
	// 1, so this has to stay an axis rotation with some other angle.
	prototype_group.transform = new AxisRotation(0, 0, 1, 0.25);
	scatter->proto_object_groups.push_back(prototype_group);
	ScatterObjectGroup geometry_group;
	geometry_group.geometry_uid = mesh_node->getUID();
	geometry_group.material_uids.push_back(diffuse_node->getUID());
	// The second material is needed by the planted change that overwrites index 1 of this list.
	geometry_group.material_uids.push_back(glass_node->getUID());
	geometry_group.transform = new MatrixRotation(rot);
	scatter->proto_object_groups.push_back(geometry_group);
	scatter->shader = shader("def evalScale(int i) real : 1.0");

	// Complete render settings with every list filled.
	Reference<SceneNodeRenderSettings> settings = SceneNodeRenderSettings::getDefaults();
	settings->width.set(1920);
	settings->halt_time.set(3600.5);
	settings->gpu.set(true);
	settings->light_map_baking_ob_uid.set(7);
	settings->receiver_quad_pos.set(Vec3dSetting(1, 2, 3));
	// The numbers differ within each region, so coordinates that trade places are noticed. Two
	// regions show that the order is kept.
	settings->render_regions.push_back(RenderRegion{10, 20, 30, 40});
	settings->render_regions.push_back(RenderRegion{1, 2, 3, 4});
	settings->splat_filter = new SplatFilterMNCubic(0.3, 0.4);
	settings->downsize_filter = new DownsizeFilterMNCubic(0.5, 0.25, 2.0);
	settings->setWhitePoint(0.3127, 0.329);
	Vector<LayerSettingRef> layers;
	// One layer for each kind of scale, and the middle one is switched off so that both values of
	// the flag are written.
	layers.push_back(new LayerSetting("Sun layer", new BlackBodyLayerScale(5800, 2), true));
	layers.push_back(new LayerSetting("Lamps", new RGBLayerScale(1, 0.5, 0.25, 3), false));
	layers.push_back(new LayerSetting("Sky", new XYZLayerScale(0.9, 1, 1.1, 0.5), true));
	settings->setLayerSettings(layers);
	// Changes the curve in place, which sets the red channel apart from its default.
	settings->colour_curves->red->knots[1] = 0.2f;
	root->addNode(settings);

	// Bind the references, as a loaded scene has them.
	SceneNodeVisitContext* bind = root->createVisitContext(SceneNodeVisitContext::Kind_BindReferences, "", "");
	std::unique_ptr<SceneNodeVisitContext> holder(bind);
	root->traverse(*bind);
	return root;
}


// The top-level element blocks of a written scene, sorted (the writer's node order follows
// its table, not the file).
std::vector<std::string> topLevelBlocks(const std::string& text)
{
	std::vector<std::string> blocks;
	std::istringstream s(text);
	std::string line, block;
	while(std::getline(s, line))
	{
		// Relies on the layout of the writer: one tab of indent for each level, with opening and
		// closing tags on lines of their own. Exactly one tab followed by a bracket marks a
		// top-level element; "\t\t<name>" is deeper, since its second character is a tab.
		const bool depth1 = line.size() >= 2 && line[0] == '\t' && line[1] == '<';
		if(depth1 && line.compare(1, 2, "</") == 0)
		{
			// The closing tag completes the block, which is stored whole. Clearing it makes lines
			// between blocks, and those before the first one, drop out, because text is collected
			// only once a block is open.
			blocks.push_back(block + line + "\n");
			block.clear();
		}
		else if(depth1 || !block.empty())
			block += line + "\n";
	}
	// Sorting removes the order of the elements from the comparison. Within a block the order of
	// lines still counts.
	std::sort(blocks.begin(), blocks.end());
	return blocks;
}

// Removes the rotation the reader gives a spherical generator written without one.
std::string dropIdentityEnvRotations(const std::string& text)
{
	std::istringstream s(text);
	std::string out, line;
	// All lines are collected first because the loop below has to look ahead of the current one.
	std::vector<std::string> lines;
	while(std::getline(s, line))
		lines.push_back(line);
	for(size_t i = 0; i < lines.size(); ++i)
	{
		// The opening line of the generator is kept; only the rotation that follows it is left
		// out. Plain spherical generators do not match the tag and keep their rotation.
		out += lines[i] + "\n";
		if(lines[i].find("<spherical_environment>") != std::string::npos && i + 1 < lines.size() &&
			lines[i + 1].find("<rotation>") != std::string::npos)
		{
			// rotation, matrix, numbers, /matrix, /rotation
			EXPECT_NE(std::string::npos, lines[i + 3].find("1 0 0 0 1 0 0 0 1"));
			// With the tag at i, the rotation takes up i + 1 to i + 5. Adding 5 and then the
			// increment of the loop continues just after the closing tag. The check above reports
			// a failure if the removed matrix is not the identity, so a real rotation cannot
			// vanish silently.
			i += 5;
		}
	}
	return out;
}

} // namespace


// Two independent checks: the values in memory after one write and read, and the text of a second
// write against the first. The text comparison also covers elements that no comparator looks at,
// while the first check finds values that both writes would lose in the same way.
TEST_F(SceneParserRoundTrip, WriteReadWriteKeepsEveryNodeAndValue)
{
	Reference<SceneNodeRoot> original = buildGraph();
	// A spherical environment generator without rotation is kept for the second write check.
	{
		// Added after buildGraph has bound its references, which is fine as this material refers
		// to no other node.
		Reference<SceneNodeMaterial> env = new SceneNodeMaterial(new DiffuseMaterial());
		env->setName("Environment");
		Texture t = texture("tex/albedo.png");
		// Left without a rotation on purpose. It exercises the exception in compareTexCoordGen and
		// gives dropIdentityEnvRotations something to remove.
		t.tex_coord_generation = new SphericalEnvTexCoordGenerator();
		static_cast<DiffuseMaterial&>(*env->material).albedo = new TextureWavelengthDependentParam(t);
		original->addNode(env);
	}

	const std::string first_path = dir + "/scene.vls";
	original->writeToXMLFile(first_path, false, nullptr);

	SceneParser parser;
	Reference<SceneNodeRoot> read = parser.parseSceneFile(first_path, std::vector<std::string>{dir, dir + "/program"}, "");
	ASSERT_TRUE(read.nonNull());
	// GoogleTest evaluates the streamed message only if the check fails, so the first warning is
	// read only when there is one.
	EXPECT_TRUE(parser.warnings.empty()) << parser.warnings[0].str();

	// Node by node, by UID; the top-level curve carries no UID and is matched by name.
	size_t num_compared = 0;
	for(auto& entry : original->getUIDTable())
	{
		const SceneNode& a = *entry.second;
		const SceneNode* b = nullptr;
		if(a.getNodeType() == SceneNodeType_Curve1D)
		{
			// Matched by type and name. If several read curves had the same name, the last one
			// would win, so names of top-level curves have to be unique in the test graph.
			for(auto& e : read->getUIDTable())
				if(e.second->getNodeType() == SceneNodeType_Curve1D && e.second->getName() == a.getName())
					b = e.second.getPointer();
		}
		else
			b = read->getNodeForUID(a.getUID());
		// Ends the test at the first node that is missing, because compareNodes needs both nodes.
		ASSERT_NE(nullptr, b) << "no node read for " << a.getName().str();
		// The read graph is not yet bound at this point, which is what compareNodes expects of its
		// second argument.
		compareNodes(a, *b);
		++num_compared;
	}
	EXPECT_EQ(original->getUIDTable().size(), num_compared);
	// The loop goes from the original to the read graph and would not notice extra nodes there.
	// Equal table sizes rule them out.
	EXPECT_EQ(original->getUIDTable().size(), read->getUIDTable().size());

	// Bind and write again: equal to the first write but for the added identity rotation.
	SceneNodeVisitContext* bind = read->createVisitContext(SceneNodeVisitContext::Kind_BindReferences, "", "");
	std::unique_ptr<SceneNodeVisitContext> holder(bind);
	read->traverse(*bind);
	const std::string second_path = dir + "/scene_again.vls";
	read->writeToXMLFile(second_path, false, nullptr);

	const std::string first = FileUtils::readEntireFile(first_path);
	const std::string second = FileUtils::readEntireFile(second_path);
	// Makes sure that the filter below has work to do: the identity rotation added on reading must
	// show up in the second file. If the files were equal, the test would no longer cover that
	// case.
	EXPECT_NE(first, second);
	// The filter is applied to the second text alone, as the first was written without the
	// rotation. Sorted blocks leave the order of the nodes out of account.
	EXPECT_EQ(topLevelBlocks(first), topLevelBlocks(dropIdentityEnvRotations(second)));
}


// The comparison above must see a change of any one value of the newer node kinds.
TEST_F(SceneParserRoundTrip, ComparisonCatchesAPlantedDifference)
{
	// One file is written for all entries of the table below. The original stays unchanged, and
	// each change is made to a freshly read copy.
	Reference<SceneNodeRoot> original = buildGraph();
	const std::string path = dir + "/scene.vls";
	original->writeToXMLFile(path, false, nullptr);

	// Type and name together find the node in the original; the function then changes its
	// counterpart in the read graph. The text is a label for failure messages.
	struct Plant
	{
		const char* what;
		SceneNodeType type;
		const char* name;
		std::function<void(SceneNode&)> change;
	};
	// Each name has to exist in buildGraph, and each change has to give a value other than the one
	// set there: the burn goes from 8 to 9, the radius from 0.75 to 2, the angle of the second
	// keyframe from 0.5 to 0. An entry that repeats the original value would fail the test.
	const Plant plants[] = {
		{ "tone-mapping burn", SceneNodeType_Tonemapping, "Reinhard", [](SceneNode& n) { static_cast<SceneNodeTonemapping&>(n).burn += 1; } },
		{ "tone-mapping method", SceneNodeType_Tonemapping, "Filmic",
			[](SceneNode& n) { static_cast<SceneNodeTonemapping&>(n).tonemap_type = SceneNodeTonemapping::TonemapType_Linear; } },
		{ "sphere radius", SceneNodeType_Sphere, "Ball", [](SceneNode& n) { static_cast<SceneNodeSphere&>(n).radius = 2; } },
		{ "sphere keyframe", SceneNodeType_Sphere, "Ball", [](SceneNode& n) { static_cast<SceneNodeSphere&>(n).keyframes[1].angle = 0; } },
		{ "plane object list", SceneNodeType_SectionPlane, "Cut", [](SceneNode& n) { static_cast<SceneNodeSectionPlane&>(n).object_list.pop_back(); } },
		{ "plane list type", SceneNodeType_SectionPlane, "Cut", [](SceneNode& n) { static_cast<SceneNodeSectionPlane&>(n).object_list_type = 1; } },
		{ "scatter target", SceneNodeType_Scatter, "Pebbles", [](SceneNode& n) { static_cast<SceneNodeScatter&>(n).target_object_uid = SceneNodeUID(); } },
		{ "scatter group weight", SceneNodeType_Scatter, "Pebbles", [](SceneNode& n) { static_cast<SceneNodeScatter&>(n).proto_object_groups[1].weight = 2; } },
		{ "scatter group material", SceneNodeType_Scatter, "Pebbles",
			[](SceneNode& n) { static_cast<SceneNodeScatter&>(n).proto_object_groups[1].material_uids[1] = SceneNodeUID(12345); } },
		{ "scatter transform", SceneNodeType_Scatter, "Pebbles",
			[](SceneNode& n) { static_cast<AxisRotation&>(*static_cast<SceneNodeScatter&>(n).proto_object_groups[0].transform).angle = 1; } },
		{ "scatter shader", SceneNodeType_Scatter, "Pebbles", [](SceneNode& n) { static_cast<SceneNodeScatter&>(n).shader->shader = "def evalScale(int i) real : 2.0"; } },
	};
	for(const Plant& plant : plants)
	{
		// Adds the label of the entry to any failure reported in this pass, as the assertions
		// themselves are the same for all entries.
		SCOPED_TRACE(plant.what);
		// The file is parsed again for each entry so that changes do not add up. With a shared
		// copy, the altered radius of "Ball" would still be there for the keyframe entry and would
		// make it pass on its own.
		SceneParser parser;
		Reference<SceneNodeRoot> read = parser.parseSceneFile(path, std::vector<std::string>{dir}, "");
		SceneNode* a = nullptr;
		SceneNode* b = nullptr;
		for(auto& e : original->getUIDTable())
			if(e.second->getNodeType() == plant.type && e.second->getName() == String(plant.name))
				a = e.second.getPointer();
		ASSERT_NE(nullptr, a);
		// The UID leads from the original node to its counterpart, so the lookup does not depend
		// on the name having been read correctly.
		b = read->getNodeForUID(a->getUID());
		ASSERT_NE(nullptr, b);

		plant.change(*b);
		::testing::TestPartResultArray failures;
		{
			::testing::ScopedFakeTestPartResultReporter reporter(::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
			// Failures raised in here are collected in the array and do not count against the
			// test. The inner block ends before the check below, which puts the normal reporter
			// back; otherwise a failure of that check would be swallowed too.
			compareNodes(*a, *b);
		}
		// Asks for at least one failure, whichever field reports it. The first test shows that an
		// unchanged graph compares equal, so a failure here can be put down to the planted change.
		EXPECT_GT(failures.size(), 0);
	}
}
