#pragma once

// The dynamic part of the material's attribute page: every channel's elements, the data-driven
// choices, and the visibility of what the material's type and settings leave without effect.

#include "exporters/cveltra/fakehost/Host.h"
#include "exporters/cveltra/source/ChannelParamIds.h"

#include <cstdint>

void addSpectralChannelDescription(fakehost::Description& description, const fakehost::Container& data, const ChannelParamIds& ids, int32_t group);
void addScalarChannelDescription(fakehost::Description& description, const ScalarChannelParamIds& ids, int32_t group);
void addDisplacementChannelDescription(fakehost::Description& description, const ScalarChannelParamIds& ids, int32_t group);
// The shader slot and the texture settings of a channel.
void addChannelTextureDescription(fakehost::Description& description, const ChannelTextureIds& ids, int32_t group);

// Shows the group of the channel's spectrum kind and hides the other four (an unknown kind
// changes nothing).
void updateSpectrumKindVisibility(fakehost::Description& description, const fakehost::Container& data, const ChannelParamIds& ids);
// The toggles the material's type uses, and each channel's group while its toggle is on.
void updateChannelVisibility(fakehost::Description& description, const fakehost::Container& data);
// Hides the group while its toggle (read with default on) is off, shows it otherwise.
void hideGroupUnlessEnabled(fakehost::Description& description, const fakehost::Container& data, int32_t group, int32_t toggle);
// Turns the nk data element 6299 into a choice of the nk data files; a legacy file name under
// 6145 selects its entry (letter case ignored, the last match) and is removed. True without the
// element; false when the host refuses the replacement.
bool addNkDataCycle(fakehost::Description& description, fakehost::Container& data);

// The group the nk data choice goes into.
constexpr int32_t NK_DATA_GROUP = 806;
