/*
 * Maps channel types to the text shown for them, with one fallback for channels that have none.
 */
#include "qt/nodemodel/UINode.h"

std::string getChannelTypeName(UIChannelType type)
{
	switch(type)
	{
	case ChannelColour: return "Colour";
	case ChannelAbsorptionLayer: return "Absorption layer";
	case ChannelSpecularReflectivity: return "Specular Reflectivity";
	case ChannelRoughness: return "Roughness";
	case ChannelRoughnessBack: return "Roughness (back)";
	case ChannelSigma: return "Sigma";
	case ChannelBlend: return "Blend";
	case ChannelBump: return "Bump";
	case ChannelDisplacement: return "Displacement";
	case ChannelBaseEmission: return "Base Emission";
	case ChannelEmission: return "Emission";
	case ChannelAbsorption: return "Absorption";
	case ChannelScattering: return "Scattering";
	case ChannelNormal: return "Normal";
	case ChannelTransmittance: return "Transmittance";
	case ChannelRF: return "R_F";
	case ChannelFresnelScale: return "Fresnel Scale";
	case ChannelFresnelScaleBack: return "Fresnel Scale (back)";
	case ChannelThickness: return "Thickness";
	case ChannelSheenColour: return "Sheen Colour";
	case ChannelSheenWeight: return "Sheen Weight";
	// Listed by hand instead of under a default label, so that compilers which check enum switches
	// can point out a newly added channel that was not considered here.
	case ChannelExponent:
	case ChannelSumWeight:
		break;
	}
	// Also reached by an integer cast to the enum that matches no enumerator.
	return "Invalid channel type";
}
