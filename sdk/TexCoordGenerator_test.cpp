/*
 * Tests rotations and texture coordinate generators through their XML text, hashes, type numbers,
 * identity checks and clones. Two helpers turn an object into its XML string and its XXH64 digest.
 * Expected hashes are computed straight from lists of doubles, which pins both the values hashed
 * and their order.
 */
#include "sdk/TexCoordGenerator.h"

#include "sdk/OStream.h"
#include "sdk/Rotation.h"

#include <gtest/gtest.h>
#include <xxhash.h>

#include <string>
#include <vector>

using namespace Veltra;

namespace
{

template <class T>
std::string written(const T& x, uint32_t depth)
{
	BufferOStream out;
	x.writeXML(out, depth);
	return out.getString();
}

// The seed must match the one in hashOfDoubles; a streamed digest then equals the one-shot hash of
// the same bytes, however the updates were split.
template <class T>
uint64_t hashOf(const T& x)
{
	XXH64_state_t* state = XXH64_createState();
	XXH64_reset(state, 0);
	x.appendToHash(state);
	const uint64_t h = XXH64_digest(state);
	XXH64_freeState(state);
	return h;
}

uint64_t hashOfDoubles(const std::vector<double>& v)
{
	return XXH64(v.data(), v.size() * sizeof(double), 0);
}

// What a generator without a rotation must give, since it feeds no bytes.
const uint64_t EMPTY_HASH = XXH64(nullptr, 0, 0);

TEST(RotationTest, MatrixRotationWritesNineNumbersOnOneLine)
{
	MatrixRotation r;
	EXPECT_TRUE(r.isIdentity());
	EXPECT_EQ(r.getType(), 0);
	EXPECT_EQ(written(r, 1), "\t<matrix>\n\t\t1 0 0 0 1 0 0 0 1 \n\t</matrix>\n");
	EXPECT_EQ(hashOf(r), hashOfDoubles({ 1, 0, 0, 0, 1, 0, 0, 0, 1 }));
	// Even a tiny off-diagonal value ends the identity.
	r.matrix[5] = 1e-300;
	EXPECT_FALSE(r.isIdentity());
}

TEST(RotationTest, AxisRotationIsIdentityExactlyForAngleZero)
{
	struct Case { double axis[3]; double angle; bool identity; };
	// Only the angle decides: a zero axis with angle 0 is still the identity, -0.0 equals 0, and
	// 1e-300 counts as a turn.
	const Case cases[] = {
		{ { 0, 0, 0 }, 0, true },
		{ { 0, 0, 1 }, -0.0, true },
		{ { 0, 0, 1 }, 0.5, false },
		{ { 1, 0, 0 }, 1e-300, false },
	};
	for(const Case& c : cases)
		EXPECT_EQ(AxisRotation(c.axis, c.angle).isIdentity(), c.identity) << c.angle;

	AxisRotation r(0, 0, 1, 0.5);
	EXPECT_EQ(r.getType(), 1);
	EXPECT_EQ(written(r, 0), "<axis_rotation>\n\t<axis>0 0 1</axis>\n\t<angle>0.5</angle>\n</axis_rotation>\n");
	EXPECT_EQ(hashOf(r), hashOfDoubles({ 0, 0, 1, 0.5 }));
	RotationRef c = r.clone();
	EXPECT_EQ(written(*c, 0), written(r, 0));
}

TEST(TexCoordGeneratorTest, UVGeneratorWritesMatrixAndTranslation)
{
	// Maps (u, v) to (2u + 0.5v, -u + v + 0.5), so (1, 1) goes to (2.5, 0.5). The unequal
	// off-diagonal entries would expose swapped rows and columns.
	const double m[4] = { 2, 0.5, -1, 1 };
	const double t[2] = { 0, 0.5 };
	UVTexCoordGenerator g(m, t);
	EXPECT_EQ(g.getType(), 0);
	EXPECT_FALSE(g.isDefault());
	EXPECT_TRUE(UVTexCoordGenerator().isDefault());
	EXPECT_EQ(written(g, 2), "\t\t<uv>\n\t\t\t<matrix>2 0.5 -1 1</matrix>\n\t\t\t<translation>0 0.5</translation>\n\t\t</uv>\n");
	EXPECT_EQ(hashOf(g), hashOfDoubles({ 2, 0.5, -1, 1, 0, 0.5 }));
	TexCoordGeneratorRef c = g.clone();
	EXPECT_EQ(written(*c, 2), written(g, 2));
}

TEST(TexCoordGeneratorTest, SphericalGeneratorsWithAndWithoutRotation)
{
	SphericalTexCoordGenerator bare;
	EXPECT_EQ(bare.getType(), 1);
	EXPECT_EQ(written(bare, 1), "\t<spherical>\n\t</spherical>\n");
	EXPECT_EQ(hashOf(bare), EMPTY_HASH);
	TexCoordGeneratorRef bare_clone = bare.clone();
	// The cast is valid because clone() makes an object of the type it was called on.
	EXPECT_TRUE(static_cast<SphericalTexCoordGenerator&>(*bare_clone).rotation.isNull());

	SphericalEnvTexCoordGenerator env(new AxisRotation(0, 1, 0, 0.25));
	EXPECT_EQ(env.getType(), 2);
	EXPECT_EQ(written(env, 0),
		"<spherical_environment>\n"
		"\t<rotation>\n"
		"\t\t<axis_rotation>\n\t\t\t<axis>0 1 0</axis>\n\t\t\t<angle>0.25</angle>\n\t\t</axis_rotation>\n"
		"\t</rotation>\n"
		"</spherical_environment>\n");
	EXPECT_EQ(hashOf(env), hashOfDoubles({ 0, 1, 0, 0.25 }));
}

TEST(TexCoordGeneratorTest, CloneOfSphericalGeneratorHasItsOwnRotation)
{
	Reference<SphericalTexCoordGenerator> g = new SphericalTexCoordGenerator(new MatrixRotation());
	Reference<SphericalTexCoordGenerator> c = g->clone().downcast<SphericalTexCoordGenerator>();
	ASSERT_TRUE(c->rotation.nonNull());
	EXPECT_NE(c->rotation.getPointer(), g->rotation.getPointer());
	// A shared rotation would carry this change over to the original, which must stay the
	// identity.
	static_cast<MatrixRotation&>(*c->rotation).matrix[0] = 5;
	EXPECT_TRUE(g->rotation->isIdentity());
}

} // namespace
