/*
 * Checks the rotation maths behind keyframes, their conversion and their XML, and also how
 * EmissionScale and IESProfile are written and cloned. The same turn is built along two routes, as
 * a matrix by rotationToMatrix and as a quaternion by convertKeyFrames, and both must move vectors
 * alike. Results of non-zero turns are compared with a tolerance, while values that are merely
 * copied must match exactly.
 */
#include "sdk/KeyFrame.h"
#include "sdk/EmissionScale.h"
#include "sdk/IESProfile.h"
#include "sdk/OStream.h"
#include "sdk/Rotation.h"
#include "sdk/SceneNodeMaterial.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Veltra;

TEST(Rotations, MatrixFunctions)
{
	const float z[3] = {0, 0, 1};
	const Matrix3f m = rotationMatrix3f(z, (float)M_PI / 2);
	// (1, 0, 0) goes to (0, 1, 0): the first column.
	EXPECT_NEAR(0.f, m.e[0], 1e-6f);
	// Storage is row by row, so the first column is found at elements 0, 3 and 6.
	EXPECT_NEAR(1.f, m.e[3], 1e-6f);
	EXPECT_NEAR(0.f, m.e[6], 1e-6f);

	const double zd[3] = {0, 0, 1};
	const double v[3] = {0, 1, 0};
	double out[3];
	// A negative angle turns the other way: -90 degrees about z takes y to x.
	mulMatrix3d(rotationMatrix3d(zd, -M_PI / 2), v, out);
	EXPECT_NEAR(1.0, out[0], 1e-12);
	EXPECT_NEAR(0.0, out[1], 1e-12);
	EXPECT_NEAR(0.0, out[2], 1e-12);

	// An axis rotation is normalised first.
	const Matrix3f from_axis = rotationToMatrix(new AxisRotation(0, 0, 2, M_PI / 2));
	for(int i = 0; i < 9; ++i)
		EXPECT_NEAR(m.e[i], from_axis.e[i], 1e-6f);

	// The matrix is not symmetric, so swapped rows and columns would show. 0, 1 and -1 are exact
	// in float, which allows an exact comparison.
	const double rows[9] = {0, 1, 0, -1, 0, 0, 0, 0, 1};
	const Matrix3f from_matrix = rotationToMatrix(new MatrixRotation(rows));
	for(int i = 0; i < 9; ++i)
		EXPECT_EQ((float)rows[i], from_matrix.e[i]);
}

TEST(KeyFrames, Conversion)
{
	// Frames 0 to 2 are changed in different fields, and the last two keep their defaults.
	Vector<KeyFrame> frames(5);
	frames[0].angle = M_PI;
	frames[1].pos[0] = 2;
	frames[1].time = 0.5;
	frames[2].matrix[1] = 3; // row 0, column 1
	std::vector<TransformKeyframe> out;
	convertKeyFrames(frames, out);
	ASSERT_EQ(5u, out.size());

	// The default axis is z, and half of pi gives sine 1 and cosine 0, so z is 1 and w is 0.
	EXPECT_NEAR(0.f, out[0].rotation.v[0], 1e-6f);
	EXPECT_NEAR(1.f, out[0].rotation.v[2], 1e-6f);
	EXPECT_NEAR(0.f, out[0].rotation.v[3], 1e-6f);
	const float identity_q[4] = {0, 0, 0, 1};
	// An angle of 0 gives sine 0 and cosine 1 without rounding, so no tolerance is needed. fabs
	// lets the opposite sign pass, since q and -q are the same rotation.
	for(int i = 0; i < 4; ++i)
		EXPECT_EQ(identity_q[i], std::fabs(out[1].rotation.v[i]));
	EXPECT_EQ(2.f, out[1].translation.x);
	EXPECT_EQ(0.f, out[1].translation.w);
	EXPECT_EQ(0.5f, out[1].time);
	// Column-major: row 0, column 1 is element 4.
	EXPECT_EQ(3.f, out[2].stretch.e[4]);
	EXPECT_EQ(1.f, out[2].stretch.e[15]);
}

// A keyframe's rotation_quaternion turns an object as an axis_rotation with the same axis and
// angle does: counter-clockwise seen from the axis' tip (90 degrees about z takes x to y).
TEST(KeyFrames, RotationTurnsAsTheAxisRotationOfTheSameAxisAndAngle)
{
	// The last two axes are not of unit length and one angle is negative, so normalisation and the
	// sense of the turn are tested on both routes.
	const struct { double axis[3]; double angle; } cases[] = {
		{ {0, 0, 1}, M_PI / 2 }, { {1, 0, 0}, 1.5708 }, { {0, 2, 0}, -0.7 }, { {1, -2, 0.5}, 2.9 },
	};
	for(const auto& c : cases)
	{
		Vector<KeyFrame> frames(1);
		for(int i = 0; i < 3; ++i)
			frames[0].axis[i] = c.axis[i];
		frames[0].angle = c.angle;
		std::vector<TransformKeyframe> out;
		convertKeyFrames(frames, out);
		const Matrix3f m = rotationToMatrix(new AxisRotation(c.axis[0], c.axis[1], c.axis[2], c.angle));
		// The images of x and y already fix a rotation; the third vector mixes all three
		// components.
		for(const Vec4f& v : { Vec4f(1, 0, 0, 0), Vec4f(0, 1, 0, 0), Vec4f(0.3f, -0.4f, 0.8f, 0) })
		{
			const Vec4f q = out[0].rotation.rotateVector(v);
			for(int r = 0; r < 3; ++r)
				EXPECT_NEAR(m.e[3 * r] * v.x + m.e[3 * r + 1] * v.y + m.e[3 * r + 2] * v.z, q[r], 1e-5f) << c.angle << " row " << r;
		}
	}
	Vector<KeyFrame> quarter(1);
	quarter[0].angle = M_PI / 2; // about the default axis z
	std::vector<TransformKeyframe> out;
	convertKeyFrames(quarter, out);
	const Vec4f y = out[0].rotation.rotateVector(Vec4f(1, 0, 0, 0));
	EXPECT_NEAR(0.f, y.x, 1e-6f);
	EXPECT_NEAR(1.f, y.y, 1e-6f);
}

TEST(KeyFrames, XML)
{
	KeyFrame k;
	k.pos[2] = 1.5;
	BufferOStream plain;
	k.writeXML(plain, 1);
	// At angle 0 with an identity matrix, neither a rotation_quaternion nor an S element appears.
	EXPECT_EQ("\t<keyframe>\n\t\t<time>0</time>\n\t\t<pos>0 0 1.5</pos>\n\t</keyframe>\n", plain.buffer);

	// Angle and matrix now both differ from their defaults, and both optional elements are
	// expected. S lists the nine numbers in array order, each followed by a space.
	k.angle = 0.25;
	k.matrix[0] = 2;
	BufferOStream full;
	k.writeXML(full, 0);
	EXPECT_EQ("<keyframe>\n\t<time>0</time>\n\t<pos>0 0 1.5</pos>\n"
		"\t<rotation_quaternion>\n\t\t<axis>0 0 1</axis>\n\t\t<angle>0.25</angle>\n\t</rotation_quaternion>\n"
		"\t<S>\n\t\t2 0 0 0 1 0 0 0 1 \n\t</S>\n</keyframe>\n", full.buffer);

	// Resizing a list makes default keyframes.
	Vector<KeyFrame> frames;
	frames.resize(1);
	EXPECT_EQ(1.0, frames[0].axis[2]);
	EXPECT_TRUE(frames[0].matrixIsIdentity());
}

TEST(EmissionScale, WriteAndClone)
{
	Reference<SceneNodeMaterial> mat = new SceneNodeMaterial();
	// The 12 expected in the XML can only come from the bound node, because scale.material_uid is
	// still -1.
	mat->setUID(SceneNodeUID(12));
	EmissionScale scale(EmissionScale::Measure_Luminance, 1000);
	scale.material = mat;
	scale.material_name = "m";
	BufferOStream stream;
	scale.writeXML(stream, 0);
	EXPECT_EQ("<emission_scale>\n\t<measure>luminance</measure>\n\t<value>1000</value>\n\t<material_uid>12</material_uid>\n</emission_scale>\n", stream.buffer);

	EmissionScaleRef copy = scale.clone();
	EXPECT_EQ(mat.getPointer(), copy->material.getPointer());
	EXPECT_EQ(-1, copy->material_uid);
	EXPECT_TRUE(copy->material_name.empty());

	EmissionScale unbound(EmissionScale::Measure_LuminousIntensity, 2);
	unbound.material_uid = 7;
	// Without a node, the number is the copy's only link to the material, so clone must carry it
	// over.
	EXPECT_EQ(7, unbound.clone()->material_uid);

	BufferOStream none;
	EmissionScale(EmissionScale::Measure_None, 5).writeXML(none, 0);
	EXPECT_EQ("", none.buffer);

	IESProfile profile("a.ies", mat);
	IESProfileRef profile_copy = profile.clone();
	// Equal pointers show that the clone shares the material node and does not duplicate it.
	EXPECT_EQ(mat.getPointer(), profile_copy->getMaterial().getPointer());
	EXPECT_EQ(String("a.ies"), profile_copy->path);
}
