// How the preview shows the scene's materials and background: each material becomes one flat
// engine material (colour, texture, transparency, roughness, fresnel scale, metal), a sun and
// sky is baked into a small float environment texture, and an environment map becomes a
// textured environment material.
#include "qt/opengl/GLEntryPoints.h"

#include "qt/preview/VeltraGlWidget.h"

#include "qt/preview/PreviewLoadingTasks.h"
#include "qt/opengl/OpenGLEngine.h"
#include "qt/opengl/OpenGLTexture.h"

#include "render/camera/ColourSpaceConverter.h"
#include "render/camera/EnvEmitter.h"
#include "render/camera/SkyLight.h"
#include "render/camera/SkyModel2.h"
#include "render/spectral/WavelengthInfo.h"
#include "sdk/KeyFrame.h"
#include "sdk/Material.h"
#include "sdk/MaterialParams.h"
#include "sdk/Medium.h"
#include "sdk/Rotation.h"
#include "sdk/SceneNodeBackgroundSettings.h"
#include "sdk/SceneNodeMaterial.h"
#include "sdk/SceneNodeMedium.h"
#include "sdk/Spectrum.h"
#include "sdk/TexCoordGenerator.h"
#include "sdk/Texture.h"
#include "sdk/VolumeParam.h"
#include "core/ConPrint.h"
#include "core/FileUtils.h"

#include <algorithm>
#include <cmath>
#include <span>

using Veltra::Material;

namespace
{

const float inv_gamma = 0.45454544f; // 1 / 2.2, the display encoding of the preview's colours

const Colour3f neutral_grey(0.75f, 0.75f, 0.75f);

// What an object whose colour a shader computes is drawn in.
const Colour3f shader_stand_in_colour(0.62f, 0.36f, 0.72f);

void setOpaqueGrey(OpenGLMaterial& m)
{
	m.albedo_colour = neutral_grey;
	m.transparent = false;
}

// The material held by a material node; null for no node, another kind of node, or an empty one.
const Material* nodeMaterial(const Veltra::SceneNodeRef& node)
{
	if(node.isNull() || node->getNodeType() != Veltra::SceneNodeType_Material)
		return nullptr;
	return static_cast<const Veltra::SceneNodeMaterial&>(*node).material.getPointer();
}

// The value of a constant scalar parameter.
bool constantValue(const Veltra::WavelengthIndependentParamRef& param, double& value_out)
{
	if(param.isNull() || param->getType() != Veltra::ConstantParamType)
		return false;
	value_out = static_cast<const Veltra::ConstantWavelengthIndependentParam&>(*param).value;
	return true;
}

const Veltra::Spectrum* constantSpectrum(const Veltra::WavelengthDependentParamRef& param)
{
	if(param.isNull() || param->getType() != Veltra::ConstantParamType)
		return nullptr;
	return static_cast<const Veltra::ConstantWavelengthDependentParam&>(*param).spectrum.getPointer();
}

// The albedo of the diffuse kinds: diffuse, diffuse transmitter, Oren-Nayar and fabric.
const Veltra::WavelengthDependentParamRef& diffuseAlbedo(const Material& m)
{
	switch(m.getType())
	{
	case Material::MaterialType_DiffuseTransmitter: return static_cast<const Veltra::DiffuseTransmitter&>(m).albedo;
	case Material::MaterialType_OrenNayar: return static_cast<const Veltra::OrenNayarMaterial&>(m).albedo;
	case Material::MaterialType_Fabric: return static_cast<const Veltra::FabricMaterial&>(m).albedo;
	default: return static_cast<const Veltra::DiffuseMaterial&>(m).albedo;
	}
}

// XYZ weights of the eight bake wavelengths, 409.375 + 38.75 k nm.
const float sky_xyz_weights[8][3] = {
	{0.091640957f, 0.011401543f, 0.42626569f},
	{0.35156366f, 0.09522973f, 1.9065528f},
	{0.015011935f, 0.31436491f, 0.3759127f},
	{0.19250542f, 0.78142524f, 0.016604841f},
	{0.75360471f, 0.88288373f, 0.00041030842f},
	{1.0000982f, 0.53181648f, 0.000012346691f},
	{0.32583475f, 0.13162085f, 0.f},
	{0.030700017f, 0.011825865f, 0.f},
};

// (1, 0, 0, 0, 1, 0, 0, 0, 1) row by row.
const float identity_rows[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

// The environment's rotation for a spherical map's rotation: the map frame turned back into the
// world, so that the engine's sphere directions (map coordinates) land where the renderer's map
// emitter sees them. Nine values row by row.
void envTransformForRotation(const Veltra::Rotation& rotation, float rows_out[9])
{
	if(rotation.getType() == Veltra::Rotation::MatrixRotationType)
	{
		// Column by column: the transpose of the world-to-map matrix.
		const double* m = static_cast<const Veltra::MatrixRotation&>(rotation).matrix;
		for(int r = 0; r < 3; ++r)
			for(int c = 0; c < 3; ++c)
				rows_out[3 * r + c] = (float)m[3 * c + r];
	}
	else if(rotation.getType() == Veltra::Rotation::AxisRotationType)
	{
		// The transpose of a rotation is the rotation by minus its angle.
		const Veltra::AxisRotation& a = static_cast<const Veltra::AxisRotation&>(rotation);
		const double len = std::sqrt(a.axis[0] * a.axis[0] + a.axis[1] * a.axis[1] + a.axis[2] * a.axis[2]);
		const double unit[3] = {a.axis[0] / len, a.axis[1] / len, a.axis[2] / len};
		const ::Matrix3d m = Veltra::rotationMatrix3d(unit, -a.angle);
		for(int i = 0; i < 9; ++i)
			rows_out[i] = (float)m.e[i];
	}
	else
		std::copy(identity_rows, identity_rows + 9, rows_out);
}

} // namespace

Colour3f spectrumToRGB(const Veltra::Spectrum* spectrum)
{
	if(spectrum && spectrum->getType() == Veltra::Spectrum::RGBSpectrumType)
	{
		// As the renderer reads it: each component clamped below at 0, then raised to gamma.
		const Veltra::RGBSpectrum& s = static_cast<const Veltra::RGBSpectrum&>(*spectrum);
		const auto c = [&](int i) { return (float)std::pow(std::max(s.rgb[i], 0.0), s.gamma); };
		return Colour3f(c(0), c(1), c(2));
	}
	if(spectrum && spectrum->getType() == Veltra::Spectrum::UniformSpectrumType)
	{
		const float v = (float)static_cast<const Veltra::UniformSpectrum&>(*spectrum).value;
		return Colour3f(v, v, v);
	}
	return Colour3f(0.6f, 0.6f, 0.6f);
}

Colour3f mediumTransmittanceColour(const Veltra::SceneNode* medium_node)
{
	Colour3f a(0, 0, 0);
	if(medium_node && medium_node->getNodeType() == Veltra::SceneNodeType_Medium)
	{
		const Veltra::Medium* medium = static_cast<const Veltra::SceneNodeMedium&>(*medium_node).medium.getPointer();
		if(medium && medium->getType() == Veltra::Medium::BasicMediumType)
		{
			const Veltra::VolumeParamRef& absorption = static_cast<const Veltra::BasicMedium&>(*medium).absorption_coefficient;
			if(absorption.nonNull() && absorption->getType() == Veltra::VolumeParam::ConstantVolumeParamType)
				a = spectrumToRGB(static_cast<const Veltra::ConstantVolumeParam&>(*absorption).spectrum.getPointer());
		}
	}
	const auto t = [](float x) { return std::pow(std::exp(-0.006f * x), inv_gamma); };
	return Colour3f(t(a.r), t(a.g), t(a.b));
}

void bakeSkyRadiance(const EnvEmitter& emitter, std::vector<float>& rgb_out)
{
	const ColourSpaceConverter converter((double)0.333f, (double)0.333f, 0.31273, 0.32902);
	const double* m = converter.combined.e;

	// One stratum offset of one half puts the eight lanes at the bake wavelengths.
	const WavelengthInfo wl(0.0625f);

	rgb_out.resize((size_t)sky_env_map_width * sky_env_map_height * 3);
	for(int j = 0; j < sky_env_map_height; ++j)
	{
		const float theta = (float)j * 0.02473695f;
		for(int i = 0; i < sky_env_map_width; ++i)
		{
			const float phi = (float)i * 0.024639944f;
			const Vec4f d(std::cos(phi) * std::sin(theta), std::sin(phi) * std::sin(theta), std::cos(theta), 0.f);
			EnvEmitterEvalResult result;
			emitter.evaluate(d, wl, nullptr, false, false, result);

			double xyz[3] = {0, 0, 0};
			for(int k = 0; k < 8; ++k)
				for(int c = 0; c < 3; ++c)
					xyz[c] += (double)result.radiance[k] * sky_xyz_weights[k][c];
			float* out = &rgb_out[3 * ((size_t)j * sky_env_map_width + i)];
			for(int r = 0; r < 3; ++r)
				out[r] = (float)(m[3 * r] * xyz[0] + m[3 * r + 1] * xyz[1] + m[3 * r + 2] * xyz[2]);
		}
	}
}

void VeltraGlWidget::processColourParam(const Reference<Veltra::WavelengthDependentParam>& param, bool is_env_map, OpenGLMaterial& m,
	std::string& texture_path_out)
{
	if(param.isNull())
		return;
	switch(param->getType())
	{
	case Veltra::ConstantParamType:
	{
		const Veltra::Spectrum& s = *static_cast<const Veltra::ConstantWavelengthDependentParam&>(*param).spectrum;
		if(s.getType() == Veltra::Spectrum::RGBSpectrumType)
		{
			const double* rgb = static_cast<const Veltra::RGBSpectrum&>(s).rgb;
			m.albedo_colour = Colour3f((float)rgb[0], (float)rgb[1], (float)rgb[2]);
		}
		else if(s.getType() == Veltra::Spectrum::UniformSpectrumType)
		{
			const float v = (float)static_cast<const Veltra::UniformSpectrum&>(s).value;
			m.albedo_colour = Colour3f(v, v, v);
		}
		break;
	}
	case Veltra::TextureParamType:
	{
		const Veltra::TextureWavelengthDependentParam& t = static_cast<const Veltra::TextureWavelengthDependentParam&>(*param);
		std::string path = t.texture.path.str();
		try
		{
			path = FileUtils::getCanonicalOSPath(path);
		}
		catch(FileUtils::FileUtilsExcep&)
		{
			// Not found: requested as written, so the load fails quietly and the colour stays flat.
		}

		const Veltra::TexCoordGenerator* generator = t.texture.tex_coord_generation.getPointer();
		if(generator && generator->getType() == Veltra::TexCoordGenerator::UVTexCoordGeneratorType)
		{
			const Veltra::UVTexCoordGenerator& uv = static_cast<const Veltra::UVTexCoordGenerator&>(*generator);
			m.texture_transform = Matrix2f((float)uv.matrix[0], (float)uv.matrix[1], (float)uv.matrix[2], (float)uv.matrix[3]);
			m.texture_offset[0] = (float)uv.translation[0];
			m.texture_offset[1] = (float)uv.translation[1];
		}
		// Image rows run down, GL texture rows up.
		m.texture_transform.e[2] = -m.texture_transform.e[2];
		m.texture_transform.e[3] = -m.texture_transform.e[3];
		m.texture_offset[1] = -m.texture_offset[1];

		const float b = (float)t.texture.b;
		m.albedo_colour = Colour3f(b, b, b);
		if(t.tint_colour.nonNull())
			m.albedo_colour = Colour3f(b * (float)t.tint_colour->rgb[0], b * (float)t.tint_colour->rgb[1], b * (float)t.tint_colour->rgb[2]);

		texture_path_out = path;
		if(draw_textures && requested_texture_paths.insert(path).second)
			pending_texture_tasks.push_back(new LoadTextureTask(base_dir, path, is_env_map, max_tex_res, texture_server, this, load_generation));
		break;
	}
	case Veltra::ShaderParamType:
		// Shaders are not evaluated in the preview: a stand-in colour shows the object is there
		// (and unlike any plain grey or white, also in front of a white sky).
		m.albedo_colour = shader_stand_in_colour;
		break;
	default:
		break;
	}
}

void VeltraGlWidget::buildOpenGLMaterial(const Reference<Veltra::Material>& material, OpenGLMaterial& material_out, std::string& texture_path_out)
{
	std::vector<const Material*> visiting;
	convertMaterial(material.getPointer(), material_out, texture_path_out, visiting);
}

void VeltraGlWidget::convertMaterial(const Material* material, OpenGLMaterial& m, std::string& texture_path_out,
	std::vector<const Material*>& visiting)
{
	// A material that links back to itself (possible in a scene file) would never end.
	if(!material || std::find(visiting.begin(), visiting.end(), material) != visiting.end())
		return;
	visiting.push_back(material);

	// A coated or thin surface: the material it lies on (opaque grey without one), fully fresnel.
	const auto convertLayeredOver = [&](const Veltra::SceneNodeRef& base) {
		if(base.nonNull())
			convertMaterial(nodeMaterial(base), m, texture_path_out, visiting);
		else
			setOpaqueGrey(m);
		m.fresnel_scale = 1;
	};

	switch(material->getType())
	{
	case Material::MaterialType_Blend:
	{
		const Veltra::BlendMaterial& blend = static_cast<const Veltra::BlendMaterial&>(*material);
		// The first of A and B that is not a null material; a set node without material ends here.
		const auto usable = [](const Veltra::SceneNodeRef& node) {
			const Material* sub = nodeMaterial(node);
			return node.nonNull() && !(sub && sub->getType() == Material::MaterialType_Null);
		};
		if(usable(blend.a_mat))
			convertMaterial(nodeMaterial(blend.a_mat), m, texture_path_out, visiting);
		else if(usable(blend.b_mat))
			convertMaterial(nodeMaterial(blend.b_mat), m, texture_path_out, visiting);
		else
			setOpaqueGrey(m);
		break;
	}
	case Material::MaterialType_Diffuse:
	case Material::MaterialType_DiffuseTransmitter:
	case Material::MaterialType_OrenNayar:
	case Material::MaterialType_Fabric:
		processColourParam(diffuseAlbedo(*material), false, m, texture_path_out);
		m.fresnel_scale = 0;
		break;
	case Material::MaterialType_Null:
		m.transparent = true;
		m.albedo_colour = neutral_grey;
		m.alpha = 0.2f;
		m.fresnel_scale = 0;
		break;
	case Material::MaterialType_Phong:
	{
		const Veltra::PhongMaterial& phong = static_cast<const Veltra::PhongMaterial&>(*material);
		if(phong.specular_reflectivity.nonNull())
		{
			processColourParam(phong.specular_reflectivity, false, m, texture_path_out);
			m.metallic_frac = 1;
		}
		else if(!phong.nk_data.empty())
		{
			m.albedo_colour = Colour3f(0.8f, 0.8f, 0.8f);
			m.metallic_frac = 1;
		}
		else
			processColourParam(phong.diffuse_albedo, false, m, texture_path_out);

		double value;
		if(constantValue(phong.roughness, value))
			m.roughness = (float)value;
		else if(constantValue(phong.exponent, value))
			m.roughness = std::pow(2.f / ((float)value + 2.f), 0.16666667f);

		m.fresnel_scale = constantValue(phong.fresnel_scale, value) ? std::clamp((float)value, 0.f, 1.f) : 1.f;
		break;
	}
	case Material::MaterialType_Specular:
	{
		const Veltra::SpecularMaterial& specular = static_cast<const Veltra::SpecularMaterial&>(*material);
		m.albedo_colour = mediumTransmittanceColour(specular.internal_medium.getPointer());
		m.transparent = specular.transparent;
		m.alpha = 0.2f;
		m.fresnel_scale = 1;
		break;
	}
	case Material::MaterialType_GlossyTransparent:
		m.albedo_colour = mediumTransmittanceColour(static_cast<const Veltra::GlossyTransparent&>(*material).internal_medium.getPointer());
		m.transparent = true;
		m.alpha = 0.2f;
		m.fresnel_scale = 1;
		break;
	case Material::MaterialType_Coating:
	{
		const Veltra::CoatingMaterial& coating = static_cast<const Veltra::CoatingMaterial&>(*material);
		convertLayeredOver(coating.substrate_material);

		const Veltra::Spectrum* absorption = constantSpectrum(coating.absorption);
		const Colour3f a = absorption ? spectrumToRGB(absorption) : Colour3f(0.6f, 0.6f, 0.6f);
		double thickness;
		const float t = constantValue(coating.thickness, thickness) ? 2 * (float)thickness : 0.001f;
		m.albedo_colour.r *= std::pow(std::exp(-a.r * t), inv_gamma);
		m.albedo_colour.g *= std::pow(std::exp(-a.g * t), inv_gamma);
		m.albedo_colour.b *= std::pow(std::exp(-a.b * t), inv_gamma);
		break;
	}
	case Material::MaterialType_DoubleSidedThin:
		convertLayeredOver(static_cast<const Veltra::DoubleSidedThinMaterial&>(*material).front_material);
		break;
	default: // exit portals, sums and sun and sky draw as they are; measured and fast SSS have no rule
		break;
	}

	visiting.pop_back();
}

void VeltraGlWidget::setBackground(const Reference<Veltra::SceneNodeBackgroundSettings>& background_node)
{
	makeContextCurrent();
	OpenGLEngine& engine = *opengl_engine;
	engine.setEnvMapTransform(identity_rows);
	double sun[3] = {1, 1, 1};
	// The engine draws an environment of a map; a background of one colour is the colour the
	// view is cleared to. Without one the view's own colour stays.
	static const Colour3f view_colour = OpenGLScene().background_colour;
	engine.active_scene->background_colour = view_colour;

	const Material* material = background_node.nonNull() ? background_node->background_material.getPointer() : nullptr;
	if(material && material->getType() == Material::MaterialType_SunSky)
	{
		const Veltra::SunSkyMaterial& sky = static_cast<const Veltra::SunSkyMaterial&>(*material);
		std::copy(sky.sundir, sky.sundir + 3, sun);
		const double len = std::sqrt(sun[0] * sun[0] + sun[1] * sun[1] + sun[2] * sun[2]);
		const double unit[3] = {sun[0] / len, sun[1] / len, sun[2] / len};
		const std::string model = sky.model.str();
		try
		{
			if(model == "original")
			{
				const Reference<SkyLight> emitter = new SkyLight(unit, sky.turbidity, sky.extra_atmospheric, sky.enable_sky, 0, 0);
				bakeSkyEnvMap(*emitter);
			}
			else if(model == "captured-simulation")
			{
				const Reference<SkyModel2> emitter = new SkyModel2(base_dir, Vec4f((float)unit[0], (float)unit[1], (float)unit[2], 0.f), 0, 0);
				bakeSkyEnvMap(*emitter);
			}
		}
		catch(Veltra::Exception& e)
		{
			// Missing sky data: the view keeps the environment it had rather than ending the program.
			conPrint("Could not show the sky in the OpenGL view: " + e.what());
		}
	}
	else if(material && material->getType() == Material::MaterialType_Diffuse)
	{
		OpenGLMaterial env;
		env.material_uid = background_node->getUID().value();
		std::string texture_path;
		if(material->emission.nonNull())
		{
			processColourParam(material->emission, true, env, texture_path);
			if(material->emission->getType() == Veltra::TextureParamType)
			{
				const Veltra::TexCoordGenerator* generator =
					static_cast<const Veltra::TextureWavelengthDependentParam&>(*material->emission).texture.tex_coord_generation.getPointer();
				if(generator && generator->getType() == Veltra::TexCoordGenerator::SphericalTexCoordGeneratorType)
				{
					const Veltra::RotationRef& rotation = static_cast<const Veltra::SphericalTexCoordGenerator&>(*generator).rotation;
					if(rotation.nonNull())
					{
						float rows[9];
						envTransformForRotation(*rotation, rows);
						engine.setEnvMapTransform(rows);
					}
				}
			}
		}
		else if(material->base_emission.nonNull())
			processColourParam(material->base_emission, true, env, texture_path);

		// Latitude-longitude: the engine's sphere gives (phi, theta) as texture coordinates.
		env.texture_transform = Matrix2f(-0.159154937f, 0, 0, 0.318309873f);

		// A map loaded before (the node was edited) stays on; one still loading arrives later.
		if(!texture_path.empty())
		{
			const auto loaded = engine.texture_table.find(texture_path);
			if(loaded != engine.texture_table.end())
				env.albedo_texture = loaded->second;
		}
		else
			engine.active_scene->background_colour = env.albedo_colour;
		engine.setEnvMat(env);
	}

	const double len = std::sqrt(sun[0] * sun[0] + sun[1] * sun[1] + sun[2] * sun[2]);
	engine.sun_direction = Vec4f((float)(sun[0] / len), (float)(sun[1] / len), (float)(sun[2] / len), 0.f);
}

void VeltraGlWidget::bakeSkyEnvMap(const EnvEmitter& emitter)
{
	std::vector<float> rgb;
	bakeSkyRadiance(emitter, rgb);

	OpenGLMaterial env;
	if(draw_textures && opengl_engine->initialised_ok)
	{
		makeContextCurrent();
		OpenGLTextureRef texture = new OpenGLTexture();
		texture->load(sky_env_map_width, sky_env_map_height, std::span<const uint8_t>((const uint8_t*)rgb.data(), rgb.size() * sizeof(float)),
			opengl_engine.getPointer(), Format_RGB_Linear_Float, OpenGLTexture::Filtering_Trilinear);
		env.albedo_texture = texture;
	}
	env.texture_transform = Matrix2f(0.159154937f, 0, 0, 0.318309873f);
	opengl_engine->setEnvMat(env);
}
