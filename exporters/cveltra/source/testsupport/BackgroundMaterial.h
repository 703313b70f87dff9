#pragma once

// A plug-in material that can light a scene as its background material: its emission switched
// on, its base emission a uniform spectrum and its emission channel a uniform 1.

#include "exporters/cveltra/fakehost/Host.h"
#include "exporters/cveltra/source/ChannelParamIds.h"
#include "exporters/cveltra/source/PluginStart.h"
#include "exporters/cveltra/source/shader/ChannelConversion.h"

#include <string>

// Null when the host cannot make the plug-in material (it is not registered).
inline fakehost::Material* makeUniformBackgroundMaterial(fakehost::Document& document, double radiance, const std::string& name = "Sky")
{
	fakehost::Material* m = document.createMaterial(VELTRA_MATERIAL_ID, name);
	if(!m)
		return nullptr;
	m->data.setBool(channelEnableId(CHANNEL_EMISSION), true);
	const ChannelParamIds base; // the base emission's constant
	m->data.set(base.spectrumKindId, (int64_t)SPECTRUM_UNIFORM);
	m->data.set(base.uniformValueId, radiance);
	const ChannelParamIds emission = spectralChannelIds(CHANNEL_EMISSION);
	m->data.set(emission.spectrumKindId, (int64_t)SPECTRUM_UNIFORM);
	m->data.set(emission.uniformValueId, 1.0);
	return m;
}
