#pragma once

#include "core/Array2D.h"
#include "core/Exception.h"
#include "core/Vec2f.h"
#include "core/Vec4f.h"
#include "render/geometry/Distribution2D.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class IESDatumExcep : public Veltra::Exception
{
public:
	IESDatumExcep(const std::string& s) : Veltra::Exception(s) {}
};

// One IES (LM-63) photometric profile: the angular intensity of a luminaire. Angles in the
// file and in the tables are degrees; the queries take radians. In the profile's frame theta
// is measured from +z (vertical angle 0) and phi about z from +x towards +y (horizontal angle
// 0). Read-only after construction: all queries are const and safe from any thread.
//
// Only type C files are read, with vertical angles starting at 0. Tilt data is not read, so
// only TILT=NONE files are interpreted correctly.
class IESDatum
{
public:
	// Reads and parses the file at path as given (callers that take paths from outside
	// confine them first). Throws IESDatumExcep.
	explicit IESDatum(const std::string& path);

	// Parses the contents of a file already in memory. Throws IESDatumExcep.
	static std::unique_ptr<IESDatum> fromText(const std::string& text);

	// Candela (without the multiplier) in direction (theta, phi), interpolated in the tables.
	float getIntensity(float theta, float phi) const;

	// A direction of the hemisphere theta < pi/2, drawn roughly in proportion to intensity per
	// projected area. pdf_out is per unit solid angle; intensity_out is getIntensity there.
	Vec4f sampleDirection(const Vec2f& sample, float& pdf_out, float& intensity_out) const;

	// The intensity divided by |cos theta| in unit direction d, and sampleDirection's pdf of d.
	float evalDirection(const Vec4f& d, float& pdf_out) const;

	Array2D<float> candela; // width: horizontal angles, height: vertical angles
	std::vector<float> horizontal_angles; // degrees
	std::vector<float> vertical_angles;   // degrees, the first is 0
	// Entry j: the smallest index i with vertical_angles[i] >= j * v_last / 128, at most the
	// last index. Starts the search for a vertical angle.
	int32_t vertical_index[128];
	Distribution2D sampling_distribution; // 64 x 64: rows theta in [0, pi/2), columns phi
	float luminous_flux; // lumens

private:
	IESDatum() {}
	void parse(const std::string& text);
	void buildDerivedData(uint32_t num_lamps, double lumens_per_lamp, double candela_multiplier);
};
