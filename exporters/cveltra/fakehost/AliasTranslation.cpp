/*
 * Maps the markers of original materials to those of their copies: cloneMaterial fills the map,
 * translate reads it.
 */
#include "exporters/cveltra/fakehost/AliasTranslation.h"

#include "exporters/cveltra/fakehost/DialogGadgets.h"

namespace fakehost
{

void AliasTranslation::add(const Material& original, const Material& copy)
{
	// Marker 0 is not recorded; adding an original again replaces its earlier copy.
	if(original.marker != 0)
		copies[original.marker] = copy.marker;
}

uint64_t AliasTranslation::translate(uint64_t marker) const
{
	const auto it = copies.find(marker);
	return it == copies.end() ? marker : it->second;
}

std::shared_ptr<Material> cloneMaterial(const Material& material, AliasTranslation* translation)
{
	std::shared_ptr<Material> copy = cloneMaterial(material);
	if(copy && translation)
		translation->add(material, *copy);
	return copy;
}

} // namespace fakehost
