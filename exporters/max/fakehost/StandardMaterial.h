#pragma once

// The host's standard material as the stand-in host offers it: a material of the standard class
// with a shader (glossiness and specular level; the metal shader has a class of its own), an
// index of refraction, a transparency, and per standard map a sub-map slot, a map state and an
// amount. Map slots are reached through the channel of a standard map id (StdIDToChannel), which
// is not the id itself. Values are constant over time; tests set them directly.

#include "exporters/max/fakehost/Materials.h"

#include <array>

namespace MaxSDK
{

// Standard map ids.
enum : int
{
	ID_AM = 0, // ambient
	ID_DI = 1, // diffuse
	ID_SP = 2, // specular
	ID_SH = 3, // glossiness
	ID_SS = 4, // specular level
	ID_SI = 5, // self-illumination
	ID_OP = 6, // opacity
	ID_FI = 7, // filter colour
	ID_BU = 8, // bump
	ID_RL = 9, // reflection
	ID_RR = 10, // refraction
	ID_DP = 11, // displacement
	NTEXMAPS = 12
};

// Map states of a standard material's map: none, present but off, present and on.
enum : int
{
	MAP_STATE_NONE = 0,
	MAP_STATE_OFF = 1,
	MAP_STATE_ON = 2
};

inline const Class_ID BLINN_SHADER_CLASS_ID(0x38, 0);
inline const Class_ID METAL_SHADER_CLASS_ID(0x39, 0);

// A standard material's shading model.
class Shader
{
public:
	explicit Shader(const Class_ID& id = BLINN_SHADER_CLASS_ID) : id(id) {}
	virtual ~Shader() = default;
	virtual Class_ID ClassID() { return id; }
	virtual float GetGlossiness(TimeValue t) { return glossiness; }
	virtual float GetSpecularLevel(TimeValue t) { return specularLevel; }

	Class_ID id;
	float glossiness = 0.1f;
	float specularLevel = 0.f;
};

class StdMat : public Mtl
{
public:
	Class_ID ClassID() override { return DMTL_CLASS_ID; }
};

class StdMat2 : public StdMat
{
public:
	// The number of sub-map slots (channels).
	static constexpr int NUM_CHANNELS = 24;

	StdMat2() { amounts.fill(1.f); }

	// The slot of a standard map id, -1 for an id out of range.
	virtual long StdIDToChannel(long id) { return id >= 0 && id < NTEXMAPS ? NUM_CHANNELS - 1 - id : -1; }
	// The map state of a standard map id: none without a map, else on or off.
	virtual int GetMapState(int id);
	// The amount of a standard map id as the host gives it: a fraction for colour and scalar maps
	// (1 by default), percent for bump and displacement.
	virtual float GetTexmapAmt(int id, TimeValue t);
	virtual float GetIOR(TimeValue t) { return ior; }
	// The shader, or null (the stand-in allows materials without one).
	virtual Shader* GetShader() { return shader; }
	virtual Color GetDiffuse(TimeValue t) { return diffuse; }
	float GetXParency(int mtlNum = 0, BOOL backFace = FALSE) override { return transparency; }

	int NumSubTexmaps() override { return NUM_CHANNELS; }
	// Maps are not owned: the test or the scene keeps them.
	Texmap* GetSubTexmap(int i) override { return i >= 0 && i < NUM_CHANNELS ? maps[i] : nullptr; }
	void SetSubTexmap(int i, Texmap* m) override;
	RefResult NotifyRefChanged(const Interval&, RefTargetHandle, PartID&, RefMessage, BOOL) override { return REF_SUCCEED; }

	// Sets the map of a standard map id with its on switch and amount.
	void SetStdMap(int id, Texmap* map, bool on = true, float amount = 1.f);

	Shader* shader = nullptr; // not owned
	float ior = 1.5f;
	float transparency = 0.f;

private:
	std::array<Texmap*, NUM_CHANNELS> maps{};
	std::array<bool, NUM_CHANNELS> on{};
	std::array<float, NUM_CHANNELS> amounts{};
};

} // namespace MaxSDK
