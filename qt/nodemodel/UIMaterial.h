#pragma once

#include "qt/nodemodel/UIChannelParams.h"
#include "qt/nodemodel/UINode.h"
#include "sdk/Material.h"
#include "sdk/SceneNode.h"
#include "sdk/Spectrum.h"
#include "sdk/VeltraString.h"
#include "core/Reference.h"

#include <cstdint>
#include <string>
#include <vector>

// The editable form of a material node's material or of a background-settings node's
// background material. It holds the values of every material kind at once: `type` chooses
// which of them the next build takes, so switching the kind away and back loses nothing.
class UIMaterial : public UINode
{
public:
	// A new material with the editor's defaults; a background material starts with the
	// D65 daylight as base emission and a spherically mapped emission texture.
	explicit UIMaterial(bool background);
	// The defaults, then the material's values.
	UIMaterial(const Veltra::MaterialRef& material, bool background);

	virtual int getType() const override { return 0; }

	// A new material of `type`, in no node yet; null when noMaterial is set. Links are looked
	// up in root and taken only when the node exists with the expected type. Throws
	// Veltra::Exception "Unknown material type." for a type outside 0-15, and the channel
	// records' texts for their unknown kinds.
	Veltra::MaterialRef buildMaterial(const Veltra::SceneNodeRef& root) const;

	int type; // the scene-description material type id, 0-15
	UIWavelengthDependentParamRef colour;
	UIWavelengthDependentParamRef absorptionLayer;
	UIWavelengthDependentParamRef specularReflectivity;
	UIWavelengthIndependentParamRef roughness;
	// Only a loaded material that gave an exponent and no roughness has one; while it exists
	// it is built in place of the roughness.
	UIWavelengthIndependentParamRef exponent;
	UIWavelengthIndependentParamRef sigma;
	bool useTabulatedExternal;
	Reference<Veltra::TabulatedSpectralData> tabulatedExternal;
	bool useTabulatedInternal;
	Reference<Veltra::TabulatedSpectralData> tabulatedInternal;
	bool useTabulatedTransmission;
	Reference<Veltra::TabulatedSpectralData> tabulatedTransmission;
	UIDisplacementParamRef blend;
	UIDisplacementParamRef bump;
	UIDisplacementParamRef displacement;
	UIWavelengthDependentParamRef baseEmission;
	UIWavelengthDependentParamRef emission;
	UIVec3ParamRef normalMap;
	Veltra::SceneNodeUID materialAUID, materialBUID;
	bool stepBlend;
	bool randomTriangleColours;
	bool shadowCatcher;
	bool transparent;
	bool archGlass;
	bool singleFace;
	Veltra::SceneNodeUID internalMediumUID;
	double ior;
	bool useNKData;
	std::string nkData;
	double sunDir[3];
	double turbidity;
	bool extraAtmospheric;
	bool enableSky;
	int32_t sunLayer, skyLayer;
	Veltra::String skyModel;
	bool noMaterial; // the build yields no material (a background of kind "none")
	int32_t layer;
	double emissionSamplingFactor;
	bool backfaceEmit;
	Veltra::String maskName;
	UIWavelengthIndependentParamRef fresnelScale;
	Veltra::SceneNodeUID frontMaterialUID, backMaterialUID;
	UIWavelengthIndependentParamRef rF;
	UIWavelengthDependentParamRef transmittance;
	UIWavelengthIndependentParamRef frontRoughness;
	UIWavelengthIndependentParamRef backRoughness;
	UIWavelengthIndependentParamRef frontFresnelScale;
	UIWavelengthIndependentParamRef backFresnelScale;
	Veltra::SceneNodeUID substrateMaterialUID;
	UIWavelengthIndependentParamRef thickness;
	bool interference;
	UIWavelengthDependentParamRef absorption;
	UIWavelengthDependentParamRef sheenColour;
	UIWavelengthIndependentParamRef sheenWeight;
	UIShaderRef sharedShader;
	std::vector<UIDisplacementParamRef> sumWeights;
	std::vector<Veltra::SceneNodeUID> sumMaterialUIDs; // new entries are -1
	std::string measuredPath;

	// The encrypted data of a loaded specular material (its protected tables), which no
	// editor shows; kept so that an edit does not drop it.
	Veltra::String specularPrivateData;

private:
	void setDefaults(bool background);
	void readMaterial(const Veltra::Material& material);
};

typedef Reference<UIMaterial> UIMaterialRef;
