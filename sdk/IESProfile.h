#pragma once

#include "sdk/SDKMemory.h"
#include "sdk/VeltraString.h"
#include "core/ThreadSafeRefCounted.h"
#include "core/Reference.h"

#include <cstdint>

namespace Veltra
{

class SceneNodeMaterial;

// A light-profile file applied to the emission of one material of a model. Written by its model.
class IESProfile : public ThreadSafeRefCounted, public SDKHeapAllocated
{
public:
	IESProfile();
	IESProfile(const String& path, const Reference<SceneNodeMaterial>& material);
	~IESProfile();

	Reference<IESProfile> clone() const;
	const Reference<SceneNodeMaterial>& getMaterial() const { return material; }

	String material_name;
	String path;
	Reference<SceneNodeMaterial> material;
	int32_t material_uid; // -1 when none.
};

typedef Reference<IESProfile> IESProfileRef;

} // namespace Veltra
