#pragma once

// The host's alias translation for copies of materials: which copy stands for which original.

#include "exporters/cveltra/fakehost/Host.h"

#include <cstdint>
#include <map>

namespace fakehost
{

class AliasTranslation
{
public:
	// The copy stands for the original from now on.
	void add(const Material& original, const Material& copy);
	// The marker of the original's copy, or the marker itself when none was added.
	uint64_t translate(uint64_t marker) const;
	size_t size() const { return copies.size(); }

private:
	std::map<uint64_t, uint64_t> copies;
};

// A copy of the material as cloneMaterial makes it, recorded in the translation when one is given.
std::shared_ptr<Material> cloneMaterial(const Material& material, AliasTranslation* translation);

} // namespace fakehost
