#include "exporters/max/source/plugin/VM_Strings.h"

#include <map>

namespace VeltraMax
{

const MaxSDK::MCHAR* GetString(int id)
{
	static const std::map<int, const char*> table = {
		{ 4098, "Absorption Spectrum" },
		{ 4109, "Back Fresnel map" },
		{ 4110, "Back material" },
		{ 4111, "Back roughness map" },
		{ 4128, "Blend amount" },
		{ 4129, "Blend map" },
		{ 4130, "Blend map enabled" },
		{ 4131, "Binary blend" },
		{ 4132, "Material A" },
		{ 4133, "Material B" },
		{ 4134, "Bump map" },
		{ 4164, "Displacement map" },
		{ 4178, "Emission spectrum" },
		{ 4179, "Emission map" },
		{ 4180, "Emission enabled" },
		{ 4196, "Veltra External Material (*.vlm)|*.vlm|Packed Veltra External Material (*.pvlm)|*.pvlm|" },
		{ 4199, "Fraction map" },
		{ 4200, "Fresnel scale map" },
		{ 4201, "Front Fresnel map" },
		{ 4202, "Front material" },
		{ 4203, "Front roughness map" },
		{ 4240, "Light layer" },
		{ 4254, "Maps" },
		{ 4278, "Normal map" },
		{ 4285, "Parameters" },
		{ 4324, "Roughness map" },
		{ 4387, "Thickness map" },
		{ 4407, "Transmittance map" },
		{ 4501, "Map type" },
		{ 4502, "RGB" },
		{ 4503, "Background color" },
		{ 4504, "Image enabled" },
		{ 4505, "Image map" },
		{ 4506, "Image exposure" },
		{ 4507, "Image base map" },
		{ 4508, "Sky turbidity" },
		{ 4509, "Sky sun node" },
		{ 4510, "Sky layer" },
		{ 4511, "Sun layer" },
		{ 4512, "Atmosphere scattering" },
		{ 4513, "Sky visible" },
		{ 4514, "Sky model" },
	};
	const auto it = table.find(id);
	return it == table.end() ? "" : it->second;
}

} // namespace VeltraMax
