// The Phong converter: a glossy material with a diffuse or a metallic base colour, an exponent or
// a roughness, and optionally a file of measured nk data from the table of NkDataFiles.h.

#include "exporters/cveltra/source/HostStrings.h"
#include "exporters/cveltra/source/SceneExport/ExportFrame.h"
#include "exporters/cveltra/source/shader/ChannelConversion.h"
#include "exporters/cveltra/source/shader/MaterialConversion.h"
#include "exporters/cveltra/source/shader/NkDataFiles.h"
#include "exporters/cveltra/source/VeltraSDK.h"
#include "core/FileUtils.h"
#include "core/StringUtils.h"

#include <cmath>
#include <string>

namespace
{

enum PhongId : int32_t
{
	PHONG_IOR = 6038,
	PHONG_ALBEDO_IS_SPECULAR = 6039,
	PHONG_USE_NK_DATA = 6144,
	PHONG_NK_DATA_FILE = 6299
};

} // namespace

Veltra::MaterialRef CustomVeltraMaterial::convertPhong(const std::string& name, const fakehost::Material* host, ExportFrame& frame)
{
	if(!host)
		return Veltra::MaterialRef();
	const fakehost::Container& d = host->data;
	Reference<Veltra::PhongMaterial> m = new Veltra::PhongMaterial();
	m->name = Veltra::String(name);
	if(d.getBool(PHONG_USE_NK_DATA))
	{
		// A choice kept as a real (a damaged or scripted document) is judged as the number it is,
		// not read as the first entry.
		const double choice = d.getReal(PHONG_NK_DATA_FILE, 0.0);
		if(choice >= 0 && choice < (double)NK_DATA_FILE_COUNT && choice == std::floor(choice))
		{
			const size_t index = (size_t)choice;
			const std::string path = std::string(NK_DATA_DIRECTORY) + std::string(nkDataFileNames[index]);
			// Not every listed file ships (some have no published model to be made from): a missing
			// one would fail the whole render, so the material renders with its own IOR instead.
			if(nkDataFileInstalled(index))
				m->nk_data = Veltra::String(toStdString(toC4DString(path)));
			else
				fakehost::printConsole("Material '" + name + "': the nk data file '" + std::string(nkDataFileNames[index]) +
					"' is not installed in " + FileUtils::join(getSDKDirectory(), std::string(NK_DATA_DIRECTORY)) +
					"; it renders with its index of refraction " + StringUtils::doubleToString(d.getReal(PHONG_IOR, 0.0)) + " instead.");
		}
		else
			// A stored choice the list does not offer: the material renders without nk data.
			fakehost::printConsole("Material '" + name + "': nk data choice (parameter " + std::to_string(PHONG_NK_DATA_FILE) + ") " +
				StringUtils::doubleToString(choice) + " is not one of 0 to " +
				std::to_string(NK_DATA_FILE_COUNT - 1) + "; no nk data is written.");
	}
	m->ior = d.getReal(PHONG_IOR, 0.0);
	if(d.getBool(PHONG_ALBEDO_IS_SPECULAR))
		m->specular_reflectivity = convertSpectralChannel(true, spectralChannelIds(CHANNEL_ALBEDO), name, &d, frame);
	else
		m->diffuse_albedo = convertSpectralChannel(true, spectralChannelIds(CHANNEL_ALBEDO), name, &d, frame);
	if(d.getBool(MATERIAL_USE_ROUGHNESS_ID))
		m->roughness = convertScalarChannel(false, scalarChannelIds(CHANNEL_ROUGHNESS), name, &d, frame);
	else
		m->exponent = convertScalarChannel(false, scalarChannelIds(CHANNEL_EXPONENT), name, &d, frame);
	m->fresnel_scale = convertScalarChannel(false, scalarChannelIds(CHANNEL_FRESNEL_SCALE), name, &d, frame);
	convertSurface(*m, name, d, frame);
	convertEmissionSet(*m, name, d, frame);
	return m;
}
