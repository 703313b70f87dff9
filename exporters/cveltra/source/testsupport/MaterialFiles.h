#pragma once

// Material files for tests, written by the renderer's material writer (the test links scene_io).

#include "scene_io/MaterialIO.h"
#include "sdk/Material.h"
#include "sdk/SceneNodeMaterial.h"
#include "sdk/Spectrum.h"

#include <string>

// A ".vlm" (or packed ".pvlm") file of one diffuse material of that name and linear RGB albedo.
inline void writeDiffuseMaterialFile(const std::string& path, const char* name, double r, double g, double b)
{
	Reference<Veltra::SceneNodeRoot> root = new Veltra::SceneNodeRoot();
	Reference<Veltra::DiffuseMaterial> diffuse = new Veltra::DiffuseMaterial();
	diffuse->albedo = new Veltra::ConstantWavelengthDependentParam(new Veltra::RGBSpectrum(r, g, b, 1.0));
	Veltra::SceneNodeRef node = new Veltra::SceneNodeMaterial(diffuse);
	node->setName(name);
	root->addNode(node);
	MaterialIO::saveMaterialFile(path, node, 0);
}
