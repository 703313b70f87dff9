/*
 * Answers a particle system's interface queries: the object itself is the particle extension, a
 * member is the group, and the group's container is the object again, handing out channels.
 * Turning off answersGroup or one of the channel switches makes that query return null. Channels
 * read the particles vector at each call, so edits to it show at once.
 */
#include "exporters/max/fakehost/Particles.h"

namespace MaxSDK
{

ParticleSystem::ParticleSystem()
:	group(*this),
	positions(*this, PARTICLECHANNELPOSITIONR_INTERFACE, Point3()),
	scales(*this, PARTICLECHANNELSCALER_INTERFACE, Point3(1.f, 1.f, 1.f)),
	orientations(*this, PARTICLECHANNELORIENTATIONR_INTERFACE, Quat()),
	materialIndices(*this, PARTICLECHANNELMTLINDEXR_INTERFACE, 0)
{}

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
	// A bad index clears the current particle, after which the shape is null and the speed a
	// default Point3.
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

} // namespace MaxSDK
