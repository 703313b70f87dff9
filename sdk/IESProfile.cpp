/*
 * Builds and copies light profiles: a copy shares the bound material node or, without one, takes
 * over the stored UID, and material_name is not copied in either case.
 */
#include "sdk/IESProfile.h"

#include "sdk/SceneNodeMaterial.h"

namespace Veltra
{

IESProfile::IESProfile()
	: material_uid(-1)
{}


IESProfile::IESProfile(const String& path_, const Reference<SceneNodeMaterial>& material_)
	: path(path_), material(material_), material_uid(-1)
{}


IESProfile::~IESProfile() {}


Reference<IESProfile> IESProfile::clone() const
{
	if(material.nonNull())
		return new IESProfile(path, material);
	Reference<IESProfile> copy = new IESProfile();
	copy->path = path;
	copy->material_uid = material_uid;
	return copy;
}

} // namespace Veltra
