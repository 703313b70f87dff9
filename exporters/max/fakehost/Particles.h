#pragma once

// Particle systems of the stand-in host: the particle object extension (count, current
// particle, its shape and speed), the particle group (channel container and group material)
// and the per-particle channels of positions, orientations, scales and material indices.

#include "exporters/max/fakehost/Affine.h"
#include "exporters/max/fakehost/Objects.h"

#include <vector>

namespace MaxSDK
{

inline const Interface_ID PARTICLEOBJECTEXT_INTERFACE(0x66C2429A, 0x38D60A0B);
inline const Interface_ID PARTICLEGROUP_INTERFACE(0x2C712D9F, 0x7BC54CB0);
inline const Interface_ID PARTICLECHANNELPOSITIONR_INTERFACE(0x74F93B06, 0x1EB34500);
inline const Interface_ID PARTICLECHANNELORIENTATIONR_INTERFACE(0x74F93B09, 0x1EB34500);
inline const Interface_ID PARTICLECHANNELSCALER_INTERFACE(0x74F93B0B, 0x1EB34500);
inline const Interface_ID PARTICLECHANNELMTLINDEXR_INTERFACE(0x74F93B12, 0x1EB34500);

class Mtl;

class IParticleObjectExt : public BaseInterface
{
public:
	Interface_ID GetID() override { return PARTICLEOBJECTEXT_INTERFACE; }
	virtual int NumParticles() = 0;
	// Makes the particle of that index the current one; false for an index out of range.
	virtual bool SetCurrentParticle(int index) = 0;
	// The current particle's shape (null: none) and speed in system units per tick.
	virtual Mesh* GetCurrentParticleShape() = 0;
	virtual Point3 GetCurrentParticleSpeed() = 0;
};

class IParticleChannelPoint3R : public BaseInterface
{
public:
	virtual Point3 GetValue(int index) const = 0;
};

class IParticleChannelQuatR : public BaseInterface
{
public:
	virtual Quat GetValue(int index) const = 0;
};

class IParticleChannelIntR : public BaseInterface
{
public:
	virtual int GetValue(int index) const = 0;
};

// What holds a group's channels: each is asked for by its interface id (null: absent).
class IParticleContainer
{
public:
	virtual ~IParticleContainer() {}
	virtual BaseInterface* GetChannel(Interface_ID id) = 0;
};

class IParticleGroup : public BaseInterface
{
public:
	Interface_ID GetID() override { return PARTICLEGROUP_INTERFACE; }
	virtual IParticleContainer* GetParticleContainer() = 0;
	virtual Mtl* GetMaterial() = 0;
};

// One particle of the stand-in's system.
struct Particle
{
	Point3 position;
	Quat orientation;
	Point3 scale = Point3(1.f, 1.f, 1.f);
	int materialIndex = 0;
	Mesh* shape = nullptr; // not owned
	Point3 speed; // system units per tick
};

// A particle system whose particles and channels are set by the caller. The shapes and the
// group material belong to the caller.
class ParticleSystem : public GeomObject, public IParticleObjectExt, public IParticleContainer
{
public:
	ParticleSystem();
	Class_ID ClassID() override { return Class_ID(0x50B5B24C, 0x1A342F7B); }
	BOOL IsParticleSystem() override { return TRUE; }
	int IsRenderable() override { return renderable ? 1 : 0; }
	BaseInterface* GetInterface(Interface_ID id) override;
	using GeomObject::GetInterface;

	int NumParticles() override { return (int)particles.size(); }
	bool SetCurrentParticle(int index) override;
	Mesh* GetCurrentParticleShape() override;
	Point3 GetCurrentParticleSpeed() override;
	Interface_ID GetID() override { return PARTICLEOBJECTEXT_INTERFACE; }

	BaseInterface* GetChannel(Interface_ID id) override;

	std::vector<Particle> particles;
	Mtl* groupMaterial = nullptr;
	bool renderable = true;
	bool answersGroup = true;
	// Which channels the container holds.
	bool hasPositions = true, hasOrientations = true, hasScales = true, hasMaterialIndices = true;

private:
	struct Group : IParticleGroup
	{
		explicit Group(ParticleSystem& s) : system(s) {}
		IParticleContainer* GetParticleContainer() override { return &system; }
		Mtl* GetMaterial() override { return system.groupMaterial; }
		ParticleSystem& system;
	};
	// A channel reading one field of each particle; an index out of range reads the fallback.
	template <class Base, class Value, Value Particle::*Field> struct Channel : Base
	{
		Channel(ParticleSystem& s, const Interface_ID& id, const Value& fallback) : system(s), id(id), fallback(fallback) {}
		Interface_ID GetID() override { return id; }
		Value GetValue(int index) const override
		{
			const Particle* p = system.at(index);
			return p ? p->*Field : fallback;
		}
		ParticleSystem& system;
		Interface_ID id;
		Value fallback;
	};
	const Particle* at(int index) const { return index >= 0 && index < (int)particles.size() ? &particles[index] : nullptr; }

	Group group;
	Channel<IParticleChannelPoint3R, Point3, &Particle::position> positions;
	Channel<IParticleChannelPoint3R, Point3, &Particle::scale> scales;
	Channel<IParticleChannelQuatR, Quat, &Particle::orientation> orientations;
	Channel<IParticleChannelIntR, int, &Particle::materialIndex> materialIndices;
	int current = -1;
};

} // namespace MaxSDK
