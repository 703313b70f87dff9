#pragma once

#include "core/Reference.h"

#include <memory>
#include <string>

class LookupTable2D;
struct MaterialSharedSettings;
namespace Veltra
{
class Material;
class String;
class TabulatedSpectralData;
}

// Helpers shared by the material-kind loaders of SceneLoader.

// "Error while loading <kind word> material '<name>': <inner>." Where the inner text ends in a
// period the result ends in two.
std::string materialLoadErrorMessage(const std::string& material_name, const std::string& kind_word, const std::string& inner_message);
std::string materialLoadErrorMessage(const Veltra::String& material_name, const std::string& kind_word, const std::string& inner_message);

// The description's shadow-catcher, back-face-emission and delta-emission flags and its
// emission sampling factor (narrowed to float), as every render material takes them.
MaterialSharedSettings makeMaterialSharedSettings(const Veltra::Material& description);

// A measured coefficient table (rows: wavelengths from the start to the end wavelength, in
// metres; columns: angles of incidence from 0 to pi/2) as the lookup table the specular
// material reads: x = wavelength in nm, one sample per row; y = angle in radians, one sample per
// column. Null for a null table. Throws Veltra::SceneLoaderExcep when the table has no rows or
// columns or its value count is not rows x columns.
std::unique_ptr<LookupTable2D> convertTabulatedCoefficient(const Reference<Veltra::TabulatedSpectralData>& table);
