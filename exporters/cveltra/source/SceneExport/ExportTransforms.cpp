#include "exporters/cveltra/source/SceneExport/ExportTransforms.h"

#include "exporters/cveltra/source/HostHelpers.h"
#include "exporters/cveltra/source/SceneExport/ExportFrame.h"
#include "sdk/Rotation.h"
#include "sdk/SceneNodeModel.h"
#include "sdk/SceneNodeSphere.h"

#include <algorithm>
#include <cmath>

namespace
{

// Keyframes closer than this (the single-precision value nearest to 2e-7) count as equal.
const double KEYFRAME_TOLERANCE = 2.0000000233721948e-7;

struct Quaternion
{
	double w, x, y, z;
};

// The rotation's quaternion, X, Y and Z its axis vectors; the branch by the largest diagonal
// element when the trace is not positive, all with the same sign convention.
Quaternion matrixToQuaternion(const fakehost::Matrix& r)
{
	const fakehost::Vector &X = r.v1, &Y = r.v2, &Z = r.v3;
	const double trace = X.x + Y.y + Z.z;
	Quaternion q;
	if(trace > 0)
	{
		q.w = std::sqrt(1 + trace) / 2;
		q.x = (Z.y - Y.z) / (4 * q.w);
		q.y = (X.z - Z.x) / (4 * q.w);
		q.z = (Y.x - X.y) / (4 * q.w);
	}
	else if(X.x >= Y.y && X.x >= Z.z)
	{
		const double s = 2 * std::sqrt(std::max(0.0, 1 + X.x - Y.y - Z.z)); // 4 |x|
		q.w = (Z.y - Y.z) / s;
		q.x = s / 4;
		q.y = (Y.x + X.y) / s;
		q.z = (Z.x + X.z) / s;
	}
	else if(Y.y >= Z.z)
	{
		const double s = 2 * std::sqrt(std::max(0.0, 1 + Y.y - X.x - Z.z)); // 4 |y|
		q.w = (X.z - Z.x) / s;
		q.x = (Y.x + X.y) / s;
		q.y = s / 4;
		q.z = (Z.y + Y.z) / s;
	}
	else
	{
		const double s = 2 * std::sqrt(std::max(0.0, 1 + Z.z - X.x - Y.y)); // 4 |z|
		q.w = (Y.x - X.y) / s;
		q.x = (Z.x + X.z) / s;
		q.y = (Z.y + Y.z) / s;
		q.z = s / 4;
	}
	return q;
}

bool nearlyEqual(double a, double b) { return std::fabs(a - b) <= KEYFRAME_TOLERANCE; }

bool samePlacement(const Veltra::KeyFrame& a, const Veltra::KeyFrame& b)
{
	for(int i = 0; i < 3; ++i)
		if(!nearlyEqual(a.pos[i], b.pos[i]) || !nearlyEqual(a.axis[i], b.axis[i]))
			return false;
	return nearlyEqual(a.angle, b.angle);
}

} // namespace


void addTransformKeyframe(Veltra::Vector<Veltra::KeyFrame>& keyframes, const fakehost::Matrix& m, const ExportFrame& frame)
{
	const double s = frame.unitScale;
	Veltra::KeyFrame k;
	k.pos[0] = s * m.off.x;
	k.pos[1] = s * m.off.z;
	k.pos[2] = s * m.off.y;

	fakehost::Matrix r, stretch;
	decomposeMatrix(m, r, stretch);
	const Quaternion q = matrixToQuaternion(r);
	const double w = std::clamp(q.w, -1.0, 1.0);
	k.angle = 2 * std::acos(w);
	// The renderer turns by the angle about the axis; with host y and z swapped the quaternion's
	// axis, swapped alike, gives that turn.
	double axis[3] = { q.x, q.z, q.y };
	const double sin_half = std::sqrt(std::max(0.0, 1 - w * w));
	if(sin_half >= 0.001)
		for(double& a : axis)
			a /= sin_half;
	if(std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]) < 1e-7)
	{
		axis[0] = 1;
		axis[1] = axis[2] = 0;
	}
	for(int i = 0; i < 3; ++i)
		k.axis[i] = axis[i];
	k.time = frame.timeFraction;

	if(frame.timeFraction > 0 && keyframes.empty())
	{
		Veltra::KeyFrame first = k;
		first.time = 0;
		keyframes.push_back(first);
	}
	keyframes.push_back(k);
}


void setModelRotation(Veltra::SceneNodeModel& model, const fakehost::Matrix& m)
{
	fakehost::Matrix r, s;
	decomposeMatrix(m, r, s);
	// Row i, column j of the stretch is the i-th component of its j-th axis; both indices swap.
	const fakehost::Vector* axes[3] = { &s.v1, &s.v2, &s.v3 };
	auto component = [&](int i, int j) {
		const fakehost::Vector& v = *axes[j];
		return i == 0 ? v.x : (i == 1 ? v.y : v.z);
	};
	const int swap[3] = { 0, 2, 1 };
	double rows[9];
	for(int i = 0; i < 3; ++i)
		for(int j = 0; j < 3; ++j)
			rows[3 * i + j] = component(swap[i], swap[j]);
	model.rotation = new Veltra::MatrixRotation(rows);
}


bool appendNodeKeyframe(Veltra::SceneNode& node, const fakehost::Matrix& m, const ExportFrame& frame)
{
	if(node.getNodeType() == Veltra::SceneNodeType_Model)
		addTransformKeyframe(static_cast<Veltra::SceneNodeModel&>(node).keyframes, m, frame);
	else if(node.getNodeType() == Veltra::SceneNodeType_Sphere)
		addTransformKeyframe(static_cast<Veltra::SceneNodeSphere&>(node).keyframes, m, frame);
	else
		return false;
	return true;
}


void completeKeyframes(Veltra::Vector<Veltra::KeyFrame>& keyframes)
{
	if(keyframes.size() < 2)
		return;
	if(keyframes.back().time < 1.0)
	{
		Veltra::KeyFrame last = keyframes.back();
		last.time = 1.0;
		keyframes.push_back(last);
	}
	for(size_t i = 0; i + 1 < keyframes.size(); ++i)
		if(!samePlacement(keyframes[i], keyframes[i + 1]))
			return;
	keyframes.resize(1);
}


void completeNodeKeyframes(ExportFrame& frame)
{
	for(auto& [identity, node] : frame.objectMap)
	{
		if(node.isNull())
			continue;
		if(node->getNodeType() == Veltra::SceneNodeType_Model)
			completeKeyframes(static_cast<Veltra::SceneNodeModel&>(*node).keyframes);
		else if(node->getNodeType() == Veltra::SceneNodeType_Sphere)
			completeKeyframes(static_cast<Veltra::SceneNodeSphere&>(*node).keyframes);
	}
}
