#pragma once

// Standard lights of the stand-in host: a light object that is on or off with a colour and a
// multiplier, and its shadow generator, which may answer the area-shadow interface with a size.

#include "exporters/max/fakehost/Objects.h"

namespace MaxSDK
{

inline const Interface_ID AREA_SHADOW_INTERFACE_ID(0x68436888, 0x5B5B2AB0);

// The size of an area shadow, in system units.
class IAreaShadowType : public BaseInterface
{
public:
	Interface_ID GetID() override { return AREA_SHADOW_INTERFACE_ID; }
	virtual float GetLength(TimeValue t) = 0;
};

// A light's shadow generator; the area kind answers IAreaShadowType.
class ShadowType : public ReferenceTarget
{
public:
	SClass_ID SuperClassID() override { return 0x00000071; }
	RefResult NotifyRefChanged(const Interval&, RefTargetHandle, PartID&, RefMessage, BOOL) override { return REF_SUCCEED; }
};

class AreaShadowType : public ShadowType, public IAreaShadowType
{
public:
	explicit AreaShadowType(float size = 1.f) : size(size) {}
	BaseInterface* GetInterface(Interface_ID id) override { return id == AREA_SHADOW_INTERFACE_ID ? static_cast<IAreaShadowType*>(this) : nullptr; }
	using ShadowType::GetInterface;
	float GetLength(TimeValue) override { return size; }

	float size;
};

class LightObject : public Object
{
public:
	SClass_ID SuperClassID() override { return LIGHT_CLASS_ID; }
	virtual int GetUseLight() { return on ? 1 : 0; }
	virtual void SetUseLight(int use) { on = use != 0; }

	bool on = true;
};

// The host's standard light: colour and intensity (multiplier), a shadow generator it owns.
class GenLight : public LightObject
{
public:
	~GenLight() override;
	Class_ID ClassID() override { return Class_ID(0x1011, 0); }
	virtual Point3 GetRGBColor(TimeValue t, Interval& valid) { return colour; }
	virtual Point3 GetRGBColor(TimeValue t) { Interval valid = FOREVER; return GetRGBColor(t, valid); }
	virtual void SetRGBColor(TimeValue t, const Point3& c) { colour = c; }
	virtual float GetIntensity(TimeValue t, Interval& valid) { return intensity; }
	virtual float GetIntensity(TimeValue t) { Interval valid = FOREVER; return GetIntensity(t, valid); }
	virtual void SetIntensity(TimeValue t, float f) { intensity = f; }
	// The shadow generator, or null; the light takes ownership of a new one.
	virtual ShadowType* GetShadowGenerator() { return shadow; }
	virtual void SetShadowGenerator(ShadowType* s);

	Point3 colour = Point3(1.f, 1.f, 1.f);
	float intensity = 1.f;

private:
	ShadowType* shadow = nullptr;
};

} // namespace MaxSDK
