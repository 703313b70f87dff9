#pragma once

#include <vector>

// The rules behind the material's attribute page: which channel parameters are editable, whether
// a slot holds a texture shader, and whether one material uses another through its links.

#include "exporters/cveltra/fakehost/Host.h"
#include "exporters/cveltra/source/ChannelParamIds.h"

#include <cstdint>

// The channel rules: true when the id belongs to the record, with the answer in enabled. Texture
// settings are editable while the slot holds a texture shader; constant values while the slot is
// empty (always, for a channel without a slot).
bool isSpectralChannelParamEnabled(const fakehost::Material* material, int32_t id, const fakehost::Container* data, bool& enabled,
	const ChannelParamIds& ids);
bool isScalarChannelParamEnabled(const fakehost::Material* material, int32_t id, const fakehost::Container* data, bool& enabled,
	const ScalarChannelParamIds& ids);
bool isDisplacementChannelParamEnabled(const fakehost::Material* material, int32_t id, const fakehost::Container* data, bool& enabled,
	const ScalarChannelParamIds& ids);

// The shader a slot links, among the document's shaders; null without container or document.
fakehost::Shader* materialSlotShader(const fakehost::Container* data, const fakehost::Document* document, int32_t slot_id);

// False when the container and document are given and the slot is empty or holds a VSL shader.
bool linksTextureShader(const fakehost::Container* data, const fakehost::Document* document, int32_t slot_id);

// The sub-material links a material with these settings follows, in order: its type's, and
// 6259 for the implicit blend (switch 6002; not again for a blend).
std::vector<int32_t> subMaterialLinks(const fakehost::Container& data);

// Whether b is a, or is reached from a over any of its sub-material links (every type's);
// each material is entered once, so a loop of links ends.
bool materialReferences(const fakehost::Material* a, const fakehost::Material* b);

// The legacy exponent's roughness: (2 / (max(e, 0) + 2))^(1/6).
double roughnessFromLegacyExponent(double exponent);
