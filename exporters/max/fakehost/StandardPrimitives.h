#pragma once

// The host's standard cylinder and sphere objects with their parameters. Both build a triangle
// mesh and convert to a new triangle object.

#include "exporters/max/fakehost/Objects.h"

namespace MaxSDK
{

inline const Class_ID CYLINDER_CLASS_ID(0x12, 0);
inline const Class_ID SPHERE_CLASS_ID(0x11, 0);

// A procedural object that converts to a new triangle object holding its mesh at t.
class SimpleObject : public GeomObject
{
public:
	virtual void BuildMesh(TimeValue t, Mesh& mesh) = 0;
	int CanConvertToType(Class_ID obtype) override { return obtype == triObjectClassID; }
	Object* ConvertToType(TimeValue t, Class_ID obtype) override;
};

// Standing on z = 0 and reaching up to z = height; sides around, height and cap segments along.
class GenCylinder : public SimpleObject
{
public:
	Class_ID ClassID() override { return CYLINDER_CLASS_ID; }
	void BuildMesh(TimeValue t, Mesh& mesh) override;

	float radius = 10.f;
	float height = 10.f;
	int heightSegments = 1;
	int sides = 18;
	int capSegments = 1;
	bool smooth = true;
	bool genUVs = true;
	bool slice = false;
};

// Centred on the origin: segments around, half as many rings from pole to pole.
class GenSphere : public SimpleObject
{
public:
	Class_ID ClassID() override { return SPHERE_CLASS_ID; }
	void BuildMesh(TimeValue t, Mesh& mesh) override;

	float radius = 10.f;
	int segments = 16;
	bool smooth = true;
	bool genUVs = true;
	float hemisphere = 0.f;
	bool squash = false;
	bool recenter = false;
};

} // namespace MaxSDK
