#include "exporters/max/fakehost/Particles.h"

namespace MaxSDK
{

ParticleSystem::ParticleSystem() : group(*this), positions(*this), scales(*this), orientations(*this), materialIndices(*this) {}

BaseInterface* ParticleSystem::GetInterface(Interface_ID id)
{
	if(id == PARTICLEOBJECTEXT_INTERFACE)
		return static_cast<IParticleObjectExt*>(this);
	if(id == PARTICLEGROUP_INTERFACE && answersGroup)
		return &group;
	return nullptr;
}

bool ParticleSystem::SetCurrentParticle(int index)
{
	current = at(index) ? index : -1;
	return current >= 0;
}

Mesh* ParticleSystem::GetCurrentParticleShape()
{
	const Particle* p = at(current);
	return p ? p->shape : nullptr;
}

Point3 ParticleSystem::GetCurrentParticleSpeed()
{
	const Particle* p = at(current);
	return p ? p->speed : Point3();
}

BaseInterface* ParticleSystem::GetChannel(Interface_ID id)
{
	if(id == PARTICLECHANNELPOSITIONR_INTERFACE && hasPositions)
		return &positions;
	if(id == PARTICLECHANNELORIENTATIONR_INTERFACE && hasOrientations)
		return &orientations;
	if(id == PARTICLECHANNELSCALER_INTERFACE && hasScales)
		return &scales;
	if(id == PARTICLECHANNELMTLINDEXR_INTERFACE && hasMaterialIndices)
		return &materialIndices;
	return nullptr;
}

Point3 ParticleSystem::Positions::GetValue(int index) const
{
	const Particle* p = system.at(index);
	return p ? p->position : Point3();
}

Point3 ParticleSystem::Scales::GetValue(int index) const
{
	const Particle* p = system.at(index);
	return p ? p->scale : Point3(1.f, 1.f, 1.f);
}

Quat ParticleSystem::Orientations::GetValue(int index) const
{
	const Particle* p = system.at(index);
	return p ? p->orientation : Quat();
}

int ParticleSystem::MaterialIndices::GetValue(int index) const
{
	const Particle* p = system.at(index);
	return p ? p->materialIndex : 0;
}

} // namespace MaxSDK
