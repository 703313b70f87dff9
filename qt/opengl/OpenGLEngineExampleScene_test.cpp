#include "qt/opengl/OpenGLEngine.h"

#include "qt/opengl/GLEntryPoints.h"
#include "qt/opengl/testsupport/GLTestContext.h"
#include "scene_io/SceneParser.h"
#include "sdk/Material.h"
#include "sdk/MaterialParams.h"
#include "sdk/SceneNodeCamera.h"
#include "sdk/SceneNodeMaterial.h"
#include "sdk/SceneNodeMesh.h"
#include "sdk/SceneNodeModel.h"
#include "sdk/Spectrum.h"
#include "core/TransformPath.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

using namespace Veltra;

namespace
{

const int size = 256;
const float far_dist = 200.f;

typedef std::array<double, 3> V3;

V3 sub(const V3& a, const V3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
double dot(const V3& a, const V3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
V3 cross(const V3& a, const V3& b) { return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]}; }

// A world-space quad of the scene with the linear albedo of its material.
struct WorldQuad
{
	V3 v[4];
	double albedo[3];
};

// Ray parameter of the hit with triangle (a, b, c), or a negative number for none.
double hitTriangle(const V3& o, const V3& d, const V3& a, const V3& b, const V3& c)
{
	const V3 e1 = sub(b, a), e2 = sub(c, a);
	const V3 p = cross(d, e2);
	const double det = dot(e1, p);
	if(std::fabs(det) < 1e-12)
		return -1;
	const V3 s = sub(o, a);
	const double u = dot(s, p) / det;
	if(u < 0 || u > 1)
		return -1;
	const V3 q = cross(s, e1);
	const double v = dot(d, q) / det;
	if(v < 0 || u + v > 1)
		return -1;
	return dot(e2, q) / det;
}

// The first quad along the ray and its ray parameter; -1 when the ray meets none.
int firstHit(const std::vector<WorldQuad>& quads, const V3& o, const V3& d, double& t_out)
{
	int best = -1;
	t_out = 1e30;
	for(size_t i = 0; i < quads.size(); ++i)
	{
		const WorldQuad& q = quads[i];
		for(const double t : {hitTriangle(o, d, q.v[0], q.v[1], q.v[2]), hitTriangle(o, d, q.v[0], q.v[2], q.v[3])})
			if(t > 0 && t < t_out)
			{
				t_out = t;
				best = (int)i;
			}
	}
	return best;
}

float linearToSRGB(double x)
{
	x = std::clamp(x, 0.0, 1.0);
	return (float)(x <= 0.0031308 ? 12.92 * x : 1.055 * std::pow(x, 1 / 2.4) - 0.055);
}

// The diffuse albedo of a material node given as a constant RGB.
bool constantDiffuseAlbedo(const SceneNodeRef& node, double* rgb_out)
{
	const SceneNodeMaterial* material_node = dynamic_cast<const SceneNodeMaterial*>(node.getPointer());
	if(!material_node)
		return false;
	const DiffuseMaterial* diffuse = dynamic_cast<const DiffuseMaterial*>(material_node->material.getPointer());
	if(!diffuse || diffuse->albedo.isNull())
		return false;
	const ConstantWavelengthDependentParam* constant = dynamic_cast<const ConstantWavelengthDependentParam*>(diffuse->albedo.getPointer());
	if(!constant)
		return false;
	const RGBSpectrum* rgb = dynamic_cast<const RGBSpectrum*>(constant->spectrum.getPointer());
	if(!rgb)
		return false;
	for(int i = 0; i < 3; ++i)
		rgb_out[i] = std::pow(rgb->rgb[i], rgb->gamma);
	return true;
}

// Channel c clearly above both others. The walls facing away from the sun are lit by the bluish
// sky alone and reflect some of it at grazing angles, so the green wall keeps a much smaller lead
// than its albedo's.
bool dominates(int c, int other1, int other2)
{
	return c > 1.1 * std::max(other1, other2);
}

} // namespace

// The example box read with the scene parser and drawn by the engine: each wall shows its own
// colour, and picking gives the distance to the first surface the test's own ray casting finds.
TEST(OpenGLEngineExampleSceneTest, BoxWallsShowTheirColoursAndPickingMatchesRayCasting)
{
	const std::string path = (std::filesystem::path(VELTRA_SOURCE_DIR) / "examples" / "cornell_box.vls").string();
	SceneParser parser;
	Reference<SceneNodeRoot> root = parser.parseSceneFile(path, std::vector<std::string>{std::filesystem::path(path).parent_path().string()}, "");
	root->resolvePaths(path);
	Reference<SceneNodeCamera> camera = root->getCamera();
	ASSERT_TRUE(camera.nonNull());

	GLTestContext ctx(3, 3, size);
	if(!ctx.ok())
		GTEST_SKIP() << ctx.failure();
	ASSERT_EQ(gl3wInit(), 0);

	OpenGLEngineSettings settings;
	settings.shadows_enabled = false;
	OpenGLEngineRef engine = new OpenGLEngine(settings);
	testing::internal::CaptureStdout();
	engine->initialise((std::filesystem::read_symlink("/proc/self/exe").parent_path() / "data").string(), nullptr);
	testing::internal::GetCapturedStdout();
	ASSERT_TRUE(engine->initialised_ok) << engine->init_error_message;
	engine->viewport_width = size;
	engine->viewport_height = size;
	engine->active_scene->background_colour = Colour3f(0, 0, 0);
	engine->setEnvMat(OpenGLMaterial());

	// The camera: camera space has x right, y forwards and z up.
	double pos[3], fwd[3], up[3];
	camera->getCameraVectors(pos, fwd, up);
	const V3 eye = {pos[0], pos[1], pos[2]}, f = {fwd[0], fwd[1], fwd[2]}, u = {up[0], up[1], up[2]};
	const V3 r = cross(f, u);
	Matrix4f world_to_camera = Matrix4f::identity();
	const V3* rows[3] = {&r, &f, &u};
	for(int row = 0; row < 3; ++row)
	{
		for(int col = 0; col < 3; ++col)
			world_to_camera.elem(row, col) = (float)(*rows[row])[col];
		world_to_camera.elem(row, 3) = (float)-dot(*rows[row], eye);
	}
	engine->active_scene->max_draw_distance = far_dist;
	engine->active_scene->setPerspectiveView(world_to_camera, (float)camera->sensor_width, (float)camera->lens_sensor_dist, 1.f, 0, 0, 1.f);

	// One engine object per model, and the model's quads in world space for the ray casting.
	std::vector<WorldQuad> quads;
	int models = 0;
	for(auto& entry : root->getUIDTable())
	{
		const SceneNodeModel* model = dynamic_cast<const SceneNodeModel*>(entry.second.getPointer());
		if(!model)
			continue;
		const SceneNodeMesh* mesh_node = dynamic_cast<const SceneNodeMesh*>(model->geometry.getPointer());
		ASSERT_TRUE(mesh_node && mesh_node->mesh.nonNull()) << model->name.str();
		const Mesh& mesh = *mesh_node->mesh;
		TransformPath transform;
		model->buildTransformPath(transform);
		OpenGLSceneObjectRef ob = new OpenGLSceneObject();
		transform.getMatrixAtTime(ob->object_to_world);
		ob->mesh = OpenGLEngine::buildMeshData(mesh);
		OpenGLEngine::uploadMeshData(*ob->mesh);
		std::vector<std::array<double, 3>> albedos;
		for(const SceneNodeRef& material_node : model->materials)
		{
			std::array<double, 3> albedo;
			ASSERT_TRUE(constantDiffuseAlbedo(material_node, albedo.data())) << model->name.str();
			OpenGLMaterial material;
			material.albedo_colour = Colour3f(linearToSRGB(albedo[0]), linearToSRGB(albedo[1]), linearToSRGB(albedo[2]));
			ob->materials.push_back(material);
			albedos.push_back(albedo);
		}
		ASSERT_FALSE(albedos.empty());
		const Matrix4f& m = ob->object_to_world;
		for(const Quad& quad : mesh.quads)
		{
			WorldQuad q;
			for(int k = 0; k < 4; ++k)
			{
				const Mesh::Vec3f& p = mesh.vert_positions[quad.vertex_indices[k]];
				for(int row = 0; row < 3; ++row)
					q.v[k][row] = m.elem(row, 0) * p.x + m.elem(row, 1) * p.y + m.elem(row, 2) * p.z + m.elem(row, 3);
			}
			const std::array<double, 3>& albedo = albedos[std::min<size_t>(quad.material_index, albedos.size() - 1)];
			std::copy(albedo.begin(), albedo.end(), q.albedo);
			quads.push_back(q);
		}
		engine->addObject(ob);
		++models;
	}
	ASSERT_EQ(models, 6);
	ASSERT_EQ(quads.size(), 16u);

	engine->draw();
	std::vector<uint8_t> pixels(size * size * 4);
	glReadPixels(0, 0, size, size, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());

	// The world ray through a point of the window (in pixels, y up), as the view projects it.
	const double half_width = 0.5 * camera->sensor_width / camera->lens_sensor_dist;
	auto rayDir = [&](double px, double py) {
		const double cx = (2 * px / size - 1) * half_width, cz = (2 * py / size - 1) * half_width;
		return V3{f[0] + cx * r[0] + cz * u[0], f[1] + cx * r[1] + cz * u[1], f[2] + cx * r[2] + cz * u[2]};
	};
	// The quad seen at a pixel's centre, or -2 where the pixel straddles an edge.
	auto quadAtPixel = [&](int x, int y, double& t) {
		const int centre = firstHit(quads, eye, rayDir(x + 0.5, y + 0.5), t);
		double t_corner;
		for(const double dx : {0.0, 1.0})
			for(const double dy : {0.0, 1.0})
				if(firstHit(quads, eye, rayDir(x + dx, y + dy), t_corner) != centre)
					return -2;
		return centre;
	};

	int red = 0, green = 0, grey = 0, picked = 0;
	for(int y = 0; y < size; y += 3)
		for(int x = 0; x < size; x += 3)
		{
			double t = 0;
			const int q = quadAtPixel(x, y, t);
			if(q == -2)
				continue;
			const uint8_t* p = &pixels[4 * (y * size + x)];
			const int pr = p[0], pg = p[1], pb = p[2];
			if(q >= 0)
			{
				const double* a = quads[q].albedo;
				const V3 n = cross(sub(quads[q].v[1], quads[q].v[0]), sub(quads[q].v[2], quads[q].v[0]));
				const double hit_z = eye[2] + t * rayDir(x + 0.5, y + 0.5)[2];
				if(a[0] > 2 * a[1] && x < size / 3)
				{
					EXPECT_TRUE(dominates(pr, pg, pb)) << x << ", " << y << ": " << pr << " " << pg << " " << pb;
					++red;
				}
				else if(a[1] > 2 * a[0] && x >= 2 * size / 3)
				{
					EXPECT_TRUE(dominates(pg, pr, pb)) << x << ", " << y << ": " << pr << " " << pg << " " << pb;
					++green;
				}
				else if(a[0] == a[1] && a[1] == a[2] && std::fabs(n[0]) < 1e-9 && std::fabs(n[2]) < 1e-9 && hit_z > 1.3)
				{
					// The back wall above the blocks: lit by the sky alone (it faces away from the
					// sun), so tinted as the sky is, but neither red nor green dominates.
					EXPECT_GT(pr, 20) << x << ", " << y;
					EXPECT_FALSE(dominates(pr, pg, pb)) << x << ", " << y << ": " << pr << " " << pg << " " << pb;
					EXPECT_FALSE(dominates(pg, pr, pb)) << x << ", " << y << ": " << pr << " " << pg << " " << pb;
					EXPECT_LE(std::max({pr, pg, pb}), 1.6 * std::min({pr, pg, pb})) << x << ", " << y << ": " << pr << " " << pg << " " << pb;
					++grey;
				}
			}
			else
				EXPECT_TRUE(pr == 0 && pg == 0 && pb == 0) << x << ", " << y;

			// Picking gives the forward (eye-space) distance of the first surface, the far
			// plane where the ray meets nothing.
			if(x % 9 == 0 && y % 9 == 0)
			{
				const double expected = q >= 0 ? t * dot(rayDir(x + 0.5, y + 0.5), f) : far_dist;
				EXPECT_NEAR(engine->getLinearDepthAtPixel(x, y), expected, 0.01 * expected) << x << ", " << y;
				++picked;
			}
		}
	// Each region is well covered.
	EXPECT_GT(red, 100);
	EXPECT_GT(green, 100);
	EXPECT_GT(grey, 100);
	EXPECT_GT(picked, 500);
}
