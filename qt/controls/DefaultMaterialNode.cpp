/*
 * Builds a material node ready for a scene: a diffuse material with a constant light grey albedo,
 * wrapped in a node that carries the caller's name.
 */
#include "qt/controls/DefaultMaterialNode.h"

#include "sdk/MaterialParams.h"
#include "sdk/Spectrum.h"

Veltra::SceneNodeMaterialRef createDefaultMaterialNode(const Veltra::String& name)
{
	Reference<Veltra::DiffuseMaterial> diffuse = new Veltra::DiffuseMaterial();
	diffuse->albedo = new Veltra::ConstantWavelengthDependentParam(new Veltra::RGBSpectrum(0.8, 0.8, 0.8, 2.2));
	Veltra::SceneNodeMaterialRef node = new Veltra::SceneNodeMaterial(Veltra::MaterialRef(diffuse.getPointer()));
	node->setName(name);
	return node;
}
