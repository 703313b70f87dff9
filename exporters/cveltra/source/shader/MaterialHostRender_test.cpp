// The material in the host's own renderer: refraction by Snell's law and total internal
// reflection, reflections by depth and ray flag, emission by its switch, transparency, the
// colour pass, and no preparation under the plug-in's renderer.
#include "exporters/cveltra/fakehost/HostRenderSample.h"
#include "exporters/cveltra/source/HostHelpers.h"
#include "exporters/cveltra/source/shader/MaterialConversion.h"
#include "exporters/cveltra/source/testsupport/ShaderHostFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace
{

using fakehost::Vector;

double dot(const Vector& a, const Vector& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vector cross(const Vector& a, const Vector& b) { return { a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x }; }
double length(const Vector& a) { return std::sqrt(dot(a, a)); }
Vector unit(const Vector& a) { const double l = length(a); return { a.x / l, a.y / l, a.z / l }; }

// Calls the render methods directly on the fixture's material with hand-made samples, so no host
// render is needed.
class MaterialHostRenderTest : public ShaderHostTest
{
protected:
	// The reference cast throws if the material holds another kind of object, which fails the test
	// at once.
	CustomVeltraMaterial& object() { return dynamic_cast<CustomVeltraMaterial&>(*material->object); }
	void setType(int32_t type)
	{
		material->data.set(MATERIAL_TYPE_ID, (int64_t)type);
		setChannelTogglesForType(material->data);
	}
};

// Compares 400 random rays with Snell's law, computed here from cross products rather than by the
// vector formula of the tested code.
TEST_F(MaterialHostRenderTest, RefractionObeysSnellsLawAndTotalInternalReflectionMirrors)
{
	setType(MATERIAL_SPECULAR);
	material->data.setBool(MATERIAL_SPECULAR_TRANSPARENT, true);
	// The fixed seed makes a failure repeatable.
	std::mt19937 random(226);
	std::uniform_real_distribution<double> u(-1.0, 1.0), index(1.05, 2.5);
	int refracted = 0, mirrored = 0;
	for(int i = 0; i < 400; ++i)
	{
		const double ior = index(random);
		material->data.set(6046, ior);
		// The index is read from the container during preparation only, so each new value needs
		// another one.
		ASSERT_EQ(0, object().prepareHostRender(*material, document));
		const Vector n = unit({ u(random), u(random), u(random) });
		const Vector d = unit({ u(random), u(random), u(random) });
		// A ray against the normal enters the material from index 1; one along the normal leaves
		// it.
		const bool entering = dot(d, n) < 0;
		fakehost::HostRenderSample s;
		s.normal = n;
		s.ray.direction = d;
		s.ray.index = entering ? 1.0 : ior;
		s.transparencyMode = fakehost::TRANSPARENCY_REFRACT;
		fakehost::HostRay t;
		s.transmitted = &t;
		object().hostSurfaceColour(s);
		EXPECT_NEAR(length(t.direction), 1.0, 1e-9);
		// For unit vectors the length of the cross product is the sine of the angle between them.
		const double sin1 = length(cross(d, n));
		const double n2 = entering ? ior : 1.0;
		// Refraction is possible while the sine on the far side stays at or below 1. Leaving index
		// 2 with a sine of 0.6 gives 1.2 and mirrors; entering cannot, as the index drawn is above
		// 1.
		if(s.ray.index * sin1 <= n2)
		{
			++refracted;
			EXPECT_NEAR(s.ray.index * sin1, n2 * length(cross(t.direction, n)), 1e-9) << i;
			EXPECT_EQ(t.index, n2);
			EXPECT_GT(dot(t.direction, n) * dot(d, n), 0.0) << "the ray goes on through the surface";
		}
		else
		{
			++mirrored;
			const Vector m{ d.x - 2 * dot(d, n) * n.x, d.y - 2 * dot(d, n) * n.y, d.z - 2 * dot(d, n) * n.z };
			EXPECT_NEAR(length({ t.direction.x - m.x, t.direction.y - m.y, t.direction.z - m.z }), 0.0, 1e-9) << i;
			// A mirrored ray stays inside, so it keeps the material's index.
			EXPECT_EQ(t.index, ior);
		}
		EXPECT_EQ(s.transparency, (Vector{ 1, 1, 1 }));
		EXPECT_EQ(s.colour, (Vector{ 0, 0, 0 })); // no base colour, no emission
	}
	// Guards against a sequence that hardly reaches one of the branches, which would let the loop
	// pass without testing it.
	EXPECT_GT(refracted, 50);
	EXPECT_GT(mirrored, 10);

	// Plain transparency keeps the direction.
	fakehost::HostRenderSample s;
	// The normal is left unset because plain transparency passes the direction on as it is.
	s.ray.direction = unit({ 1, 2, -3 });
	s.transparencyMode = fakehost::TRANSPARENCY_PLAIN;
	fakehost::HostRay t;
	s.transmitted = &t;
	object().hostSurfaceColour(s);
	EXPECT_EQ(t.direction, s.ray.direction);
}

TEST_F(MaterialHostRenderTest, ReflectionsOnlyBelowDepthFourWithoutTheFlagForReflectiveTypes)
{
	struct Case
	{
		int32_t type;
		int32_t mode;
		int32_t depth;
		int32_t flags;
		bool traced;
	};
	// Each row after the first changes one condition or the type. Depths 3 and 4 lie on either
	// side of the limit, and the Phong row carries a different flag, which must not stop the
	// tracing.
	const Case cases[] = {
		{ MATERIAL_SPECULAR, 2, 0, 0, true },
		{ MATERIAL_SPECULAR, 2, 3, 0, true },
		{ MATERIAL_SPECULAR, 2, 4, 0, false },
		{ MATERIAL_SPECULAR, 2, 0, fakehost::RAY_FLAG_NO_REFLECTION, false },
		{ MATERIAL_SPECULAR, 1, 0, 0, false },
		{ MATERIAL_PHONG, 2, 1, 0x1, true },
		{ MATERIAL_GLOSSY_TRANSPARENT, 2, 0, 0, true },
		{ MATERIAL_FAST_SSS, 2, 0, 0, true },
		{ MATERIAL_DIFFUSE, 2, 0, 0, false },
		{ MATERIAL_BLEND, 2, 0, 0, false },
	};
	for(const Case& c : cases)
	{
		setType(c.type);
		ASSERT_EQ(0, object().prepareHostRender(*material, document));
		fakehost::HostRenderSample s;
		s.hit = { 1, 2, 3 };
		s.normal = { 0, 0, 1 };
		// Comes down at 45 degrees on a surface facing z, so the mirrored ray must rise with z =
		// sqrt(0.5).
		s.ray.direction = unit({ 1, 0, -1 });
		s.ray.depth = c.depth;
		s.ray.flags = c.flags;
		s.reflectionMode = c.mode;
		Vector traced_direction;
		double distance = 0;
		// Stands in for the host's tracer: records what it was asked and returns a known colour,
		// which the weight of 0.15 turns into 0.3, 0.6 and 0.9.
		s.trace = [&](const Vector& origin, const Vector& dir, double max) {
			EXPECT_EQ(origin, s.hit);
			traced_direction = dir;
			distance = max;
			return Vector{ 2, 4, 6 };
		};
		object().hostSurfaceColour(s);
		// Counting the calls also catches a trace whose result was thrown away.
		EXPECT_EQ(s.traces, c.traced ? 1 : 0) << c.type << " depth " << c.depth;
		if(c.traced)
		{
			EXPECT_NEAR(s.reflection.x, 0.3, 1e-12);
			EXPECT_NEAR(s.reflection.z, 0.9, 1e-12);
			EXPECT_NEAR(traced_direction.z, std::sqrt(0.5), 1e-12);
			EXPECT_EQ(distance, 100000000.0);
		}
		else
			EXPECT_EQ(s.reflection, (Vector{ 0, 0, 0 }));
	}
}

// The numbers make each base channel 0.4 after illumination, for example 0.25 * 0.8 * 2 for y, so
// any difference between channels comes from emission.
TEST_F(MaterialHostRenderTest, ColourIsBaseTimesIlluminationPlusEmissionOnlyWithEmissionOn)
{
	setType(MATERIAL_DIFFUSE);
	material->data.set(6114, Vector{ 0.5, 0.25, 1.0 });
	material->data.set(6081, 0.8);
	material->data.set(6060, Vector{ 1, 2, 3 });
	material->data.set(6089, 0.5);
	for(bool emission : { false, true })
	{
		material->data.setBool(6347, emission);
		ASSERT_EQ(0, object().prepareHostRender(*material, document));
		fakehost::HostRenderSample s;
		s.illumination = { 1, 2, 0.5 };
		fakehost::HostMultipass pass;
		s.multipass = &pass;
		object().hostSurfaceColour(s);
		// With a strength of 0.5 the emission (1, 2, 3) adds 0.5, 1.0 and 1.5, untouched by the
		// illumination.
		const double e = emission ? 1 : 0;
		EXPECT_NEAR(s.colour.x, 0.4 + 0.5 * e, 1e-12);
		EXPECT_NEAR(s.colour.y, 0.4 + 1.0 * e, 1e-12);
		EXPECT_NEAR(s.colour.z, 0.4 + 1.5 * e, 1e-12);
		EXPECT_EQ(pass.colour, s.colour);
		EXPECT_EQ(s.transparency, (Vector{ 0, 0, 0 }));
	}
	object().releaseHostRender();
	EXPECT_EQ(object().colourShader, nullptr);
}

// Uses a type that would set both flags in a normal preparation, so finding them false proves the
// early return.
TEST_F(MaterialHostRenderTest, PreparationDoesNothingUnderThePluginsRenderer)
{
	setType(MATERIAL_SPECULAR);
	material->data.setBool(MATERIAL_SPECULAR_TRANSPARENT, true);
	document.renderData.emplace_back();
	// The new render data has to be made the active one, as preparation looks at no other.
	document.activeRenderData = document.renderData.size() - 1;
	document.getActiveRenderData()->data.set(5300, (int64_t)RENDER_SETTINGS_EFFECT_TYPE);
	EXPECT_EQ(0, object().prepareHostRender(*material, document));
	EXPECT_FALSE(object().transparent);
	EXPECT_FALSE(object().reflective);
}

} // namespace
