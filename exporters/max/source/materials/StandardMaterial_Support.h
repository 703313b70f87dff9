#pragma once

// The host's standard material as a renderer material: diffuse, Phong, glossy transparent or
// specular, with a medium of its IOR for transparent ones, and its diffuse, glossiness,
// specular-level, bump and displacement maps.

#include "exporters/max/source/plugin/ExportInterfaces.h"

namespace MaxSDK
{
class StdMat2;
}

namespace VeltraMax
{

class StandardMaterial_Support : public VM_Material_Interface
{
public:
	explicit StandardMaterial_Support(MaxSDK::StdMat2* material) : material(material) {}

	// False when the medium or a parameter cannot be built; what was built stays.
	bool buildMaterial(Veltra::SceneNodeMaterialRef& node, VM_Scene_Interface& scene) override;
	bool isEmitter() override { return false; }

private:
	MaxSDK::StdMat2* material; // not owned
};

} // namespace VeltraMax
