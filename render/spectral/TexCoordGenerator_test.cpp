#include "render/spectral/TexCoordGenerator.h"

#include "sdk/Rotation.h"
#include "core/Exception.h"
#include "core/TestUtils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace
{

const double PI = 3.14159265358979323846;

// s and t of the spherical mapping of a direction (x, y, z), in double precision.
Vec2f sphericalST(double x, double y, double z)
{
	const double len = std::sqrt(x * x + y * y + z * z);
	return Vec2f((float)(1 - std::atan2(y, x) / (2 * PI)), (float)(1 - std::acos(z / len) / PI));
}

// The difference of two s values up to whole turns.
double sDistanceModTurns(double a, double b)
{
	const double d = a - b;
	return std::fabs(d - std::round(d));
}

} // namespace


TEST(TexCoordGenerator, UVTransformAndItsTexts)
{
	struct Case
	{
		double m[4];
		double t[2];
		Vec2f uv;
		Vec2f expected; // by hand
		const char* expr;
	};
	const Case cases[] = {
		{ { 1, 0, 0, 1 }, { 0, 0 }, Vec2f(0.3f, 0.7f), Vec2f(0.3f, 0.7f), "uv" },
		{ { 2, 0, 0, 1 }, { 0, 0 }, Vec2f(0.25f, 0.5f), Vec2f(0.5f, 0.5f), "vec2(uv.x * 2.f + uv.y * 0.f + 0.f, uv.x * 0.f + uv.y * 1.f + 0.f)" },
		{ { 1, 0.5, 0, 1 }, { 0, 0 }, Vec2f(1, 2), Vec2f(2, 2), "vec2(uv.x * 1.f + uv.y * 0.5f + 0.f, uv.x * 0.f + uv.y * 1.f + 0.f)" },
		{ { 1, 0, -1, 1 }, { 0, 0 }, Vec2f(1, 2), Vec2f(1, 1), "vec2(uv.x * 1.f + uv.y * 0.f + 0.f, uv.x * -1.f + uv.y * 1.f + 0.f)" },
		{ { 1, 0, 0, 3 }, { 0, 0 }, Vec2f(1, 2), Vec2f(1, 6), "vec2(uv.x * 1.f + uv.y * 0.f + 0.f, uv.x * 0.f + uv.y * 3.f + 0.f)" },
		{ { 1, 0, 0, 1 }, { 0.0005, 0 }, Vec2f(1, 2), Vec2f(1.0005f, 2), "vec2(uv.x * 1.f + uv.y * 0.f + 0.0005f, uv.x * 0.f + uv.y * 1.f + 0.f)" },
		{ { 1, 0, 0, 1 }, { 0, -4 }, Vec2f(1, 2), Vec2f(1, -2), "vec2(uv.x * 1.f + uv.y * 0.f + 0.f, uv.x * 0.f + uv.y * 1.f + -4.f)" },
		// -0 equals 0: still exactly the identity.
		{ { 1, -0.0, 0, 1 }, { -0.0, 0 }, Vec2f(1, 2), Vec2f(1, 2), "uv" },
		// A value that only rounds to 1 as a float counts as 1.
		{ { 1.00000001, 0, 0, 1 }, { 0, 0 }, Vec2f(1, 2), Vec2f(1, 2), "uv" },
		{ { 0.1, 1e-20, 1e20, 0.1 }, { 0.1, 1 }, Vec2f(0, 0), Vec2f(0.1f, 1), "vec2(uv.x * 0.1f + uv.y * 1e-20f + 0.1f, uv.x * 100000000000000000000.f + uv.y * 0.1f + 1.f)" },
	};
	for(const Case& c : cases)
	{
		SCOPED_TRACE(c.expr);
		const UVTexCoordGenerator gen(c.m[0], c.m[1], c.m[2], c.m[3], c.t[0], c.t[1]);
		EXPECT_EQ(gen.getTexCoords(c.uv), c.expected);
		EXPECT_EQ(gen.getTexCoordsVSLExpr(), c.expr);
	}

	// The matrix text has no shortcut, not even for the identity.
	EXPECT_EQ(UVTexCoordGenerator(1, 0, 0, 1, 0, 0).getMatrixVSLExpr(), "mat2x2(1.f, 0.f, 0.f, 1.f)");
	EXPECT_EQ(UVTexCoordGenerator(2, 0.5, -0.25, 1e-7, 9, 9).getMatrixVSLExpr(), "mat2x2(2.f, 0.5f, -0.25f, 1e-7f)");

	// Through the interface, as texture parameters that keep a reference call it.
	Reference<TexCoordGenerator> gen = new UVTexCoordGenerator(0.5, 0, 0, 2, 1, -1);
	EXPECT_EQ(gen->getTexCoords(Vec2f(2, 3)), Vec2f(2, 5));
}


TEST(TexCoordGenerator, SphericalZOnlyMapping)
{
	// The identity matrix is a turn by 0 about z.
	const SphericalTexCoordGenerator identity((Veltra::MatrixRotation()));
	EXPECT_EQ(identity.rotates_about_z_only, 1);
	EXPECT_EQ(identity.z_angle, 0.f);
	EXPECT_EQ(identity.getTexCoords(Vec2f(0, (float)(PI / 2))), Vec2f(1, 0.5f));

	// About +z by 0.5 rad: phi shifted, without the matrix.
	SphericalTexCoordGenerator about_z(Veltra::AxisRotation(0, 0, 1, 0.5));
	ASSERT_EQ(about_z.rotates_about_z_only, 1);
	EXPECT_EQ(about_z.z_angle, 0.5f);
	for(float& m : about_z.matrix)
		m = std::numeric_limits<float>::quiet_NaN();
	const Vec2f st = about_z.getTexCoords(Vec2f(0, (float)(PI / 2)));
	EXPECT_NEAR(st.x, 1 - 0.5 / (2 * PI), 1e-6);
	EXPECT_NEAR(st.y, 0.5, 1e-6);
}

TEST(TexCoordGenerator, SphericalZOnlyDetection)
{
	const struct { double x, y, z; bool z_only; } axes[] = {
		{ 0, 0, 1, true },
		{ 0, 0, 2, true },   // normalised first
		{ 0, 0, 1e-3, true },
		{ 1e-6, 0, 1, true },
		{ 1e-4, 0, 1, false },
		{ 0, -1e-4, 1, false },
		{ 0, 0, -1, false }, // about -z is the reverse turn: the general path handles it
		{ 1, 0, 0, false },
		{ 0, 0, 0, false },  // no direction: NaN fails every test
	};
	for(const auto& a : axes)
		EXPECT_EQ(SphericalTexCoordGenerator(Veltra::AxisRotation(a.x, a.y, a.z, 0.3)).rotates_about_z_only, a.z_only) << a.x << " " << a.y << " " << a.z;

	double near_identity[9] = { 1, 0, 0, 0, 1, 0, 0, 0, 1 };
	near_identity[1] = 1e-9; // still not 0 as a float
	EXPECT_EQ(SphericalTexCoordGenerator(Veltra::MatrixRotation(near_identity)).rotates_about_z_only, 0);
	const double about_z_matrix[9] = { 0, -1, 0, 1, 0, 0, 0, 0, 1 };
	EXPECT_EQ(SphericalTexCoordGenerator(Veltra::MatrixRotation(about_z_matrix)).rotates_about_z_only, 0); // only the identity is recognised
}

TEST(TexCoordGenerator, SphericalPathsAgreeForTurnsAboutZ)
{
	std::mt19937 rng(12345);
	std::uniform_real_distribution<double> angle(-7.0, 7.0), phi(-PI, PI), theta(0.01, PI - 0.01);
	for(int i = 0; i < 200; ++i)
	{
		const double a = angle(rng);
		const SphericalTexCoordGenerator fast(Veltra::AxisRotation(0, 0, 3, a));
		ASSERT_EQ(fast.rotates_about_z_only, 1);
		const double c = std::cos(a), s = std::sin(a);
		const double m[9] = { c, -s, 0, s, c, 0, 0, 0, 1 };
		const SphericalTexCoordGenerator general((Veltra::MatrixRotation(m)));
		ASSERT_EQ(general.rotates_about_z_only, 0);
		// The same turn given as a slightly tilted axis takes the general path too.
		const SphericalTexCoordGenerator tilted(Veltra::AxisRotation(1e-4, 0, 1, a));
		ASSERT_EQ(tilted.rotates_about_z_only, 0);

		const Vec2f in((float)phi(rng), (float)theta(rng));
		const Vec2f st_fast = fast.getTexCoords(in);
		const Vec2f st_general = general.getTexCoords(in);
		const Vec2f st_tilted = tilted.getTexCoords(in);
		EXPECT_LT(sDistanceModTurns(st_fast.x, st_general.x), 2e-5) << a << " " << in.x;
		EXPECT_NEAR(st_fast.y, st_general.y, 2e-5);
		EXPECT_LT(sDistanceModTurns(st_fast.x, st_tilted.x), 1e-3);
		EXPECT_NEAR(st_fast.y, st_tilted.y, 1e-3);

		// General path against the mapping worked in double precision.
		const double dx = std::cos(in.x) * std::sin(in.y), dy = std::sin(in.x) * std::sin(in.y), dz = std::cos(in.y);
		const Vec2f exact = sphericalST(m[0] * dx + m[1] * dy, m[3] * dx + m[4] * dy, dz);
		EXPECT_NEAR(st_general.x, exact.x, 2e-5);
		EXPECT_NEAR(st_general.y, exact.y, 2e-5);
		EXPECT_GE(st_general.x, 0.5f);
		EXPECT_LE(st_general.x, 1.5f);
	}
}

TEST(TexCoordGenerator, SphericalGeneralPathByHand)
{
	// A quarter turn about x: (x, y, z) -> (x, -z, y).
	SphericalTexCoordGenerator gen(Veltra::AxisRotation(2, 0, 0, PI / 2));
	ASSERT_EQ(gen.rotates_about_z_only, 0);
	const struct { float phi, theta; Vec2f expected; } cases[] = {
		{ 0, (float)(PI / 2), Vec2f(1, 0.5f) },               // +x stays
		{ (float)(PI / 2), (float)(PI / 2), Vec2f(NAN, 1) },  // +y -> +z: the pole, where s is any
		{ 0, 0, Vec2f(1.25f, 0.5f) },                         // +z -> -y: atan2 = -pi/2
		{ (float)PI, (float)(PI / 2), Vec2f(0.5f, 0.5f) },    // -x: s at its lower end
	};
	for(const auto& c : cases)
	{
		const Vec2f st = gen.getTexCoords(Vec2f(c.phi, c.theta));
		if(!std::isnan(c.expected.x))
		{
			EXPECT_NEAR(st.x, c.expected.x, 1e-6) << c.phi << " " << c.theta;
		}
		EXPECT_NEAR(st.y, c.expected.y, 1e-3) << c.phi << " " << c.theta; // acos near the pole is steep
		EXPECT_FALSE(std::isnan(st.x) || std::isnan(st.y));
	}

	// -y exactly: atan2(-0, -1) and atan2(+0, -1) give the two ends of the s range.
	const double flip[9] = { -1, 0, 0, 0, 1, 0, 0, 0, 1 };
	const SphericalTexCoordGenerator mirror((Veltra::MatrixRotation(flip)));
	EXPECT_EQ(mirror.getTexCoords(Vec2f(0, (float)(PI / 2))).x, 0.5f);

	// Directions the matrix sends to nothing give (0, 0).
	const double zero[9] = { 0, 0, 0, 0, 0, 0, 0, 0, 0 };
	const SphericalTexCoordGenerator degenerate((Veltra::MatrixRotation(zero)));
	EXPECT_EQ(degenerate.getTexCoords(Vec2f(0.3f, 1.1f)), Vec2f(0, 0));
	const double flat[9] = { 1, 0, 0, 0, 1, 0, 0, 0, 0 }; // drops z: the pole goes to nothing
	const SphericalTexCoordGenerator projector((Veltra::MatrixRotation(flat)));
	EXPECT_EQ(projector.getTexCoords(Vec2f(0.3f, 0)), Vec2f(0, 0));
}

TEST(TexCoordGenerator, SphericalStaysFiniteAtThePoles)
{
	// Directions that rotations carry onto the poles: t is 1 or 0, and nothing is NaN.
	std::mt19937 rng(777);
	std::uniform_real_distribution<double> u(-1, 1), angle(-PI, PI);
	for(int i = 0; i < 300; ++i)
	{
		const SphericalTexCoordGenerator gen(Veltra::AxisRotation(u(rng), u(rng), u(rng), angle(rng)));
		// The direction the inverse rotation makes of +z and of -z.
		for(float sign : { 1.f, -1.f })
		{
			const float dx = sign * gen.matrix[6], dy = sign * gen.matrix[7], dz = sign * gen.matrix[8];
			const float theta = std::acos(std::max(-1.f, std::min(1.f, dz / std::sqrt(dx * dx + dy * dy + dz * dz))));
			const Vec2f st = gen.getTexCoords(Vec2f(std::atan2(dy, dx), theta));
			ASSERT_FALSE(std::isnan(st.x) || std::isnan(st.y)) << i;
			EXPECT_NEAR(st.y, sign > 0 ? 1.f : 0.f, 2e-3);
		}
	}
}

TEST(TexCoordGenerator, SphericalKindsHaveNoVSLText)
{
	const SphericalTexCoordGenerator spherical((Veltra::MatrixRotation()));
	const float identity[9] = { 1, 0, 0, 0, 1, 0, 0, 0, 1 };
	const float turned[9] = { 0, -1, 0, 1, 0, 0, 0, 0, 1 };
	const SphericalEnvTexCoordGenerator env(turned);
	EXPECT_EQ(TestUtils::messageOf<Veltra::Exception>([&] { spherical.getTexCoordsVSLExpr(); }), "spherical tex coord generation not supported.");
	EXPECT_EQ(TestUtils::messageOf<Veltra::Exception>([&] { spherical.getMatrixVSLExpr(); }), "spherical tex coord generation not supported.");
	EXPECT_EQ(TestUtils::messageOf<Veltra::Exception>([&] { env.getTexCoordsVSLExpr(); }), "spherical env tex coord generation not supported.");
	EXPECT_EQ(TestUtils::messageOf<Veltra::Exception>([&] { env.getMatrixVSLExpr(); }), "spherical env tex coord generation not supported.");

	// The environment kind passes its input through and only keeps the matrix.
	EXPECT_EQ(env.getTexCoords(Vec2f(2.5f, -0.25f)), Vec2f(2.5f, -0.25f));
	EXPECT_EQ(std::vector<float>(env.world_to_texture_matrix, env.world_to_texture_matrix + 9), std::vector<float>(turned, turned + 9));
	EXPECT_EQ(SphericalEnvTexCoordGenerator(identity).getTexCoords(Vec2f(0.1f, 0.2f)), Vec2f(0.1f, 0.2f));
}
