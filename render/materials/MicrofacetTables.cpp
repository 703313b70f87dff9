/*
 * Reads the microfacet and sheen tables by turning each coordinate into a position on its axis and
 * blending the neighbouring entries, bilinearly or, for directionalAlbedoTable, trilinearly. The
 * size given to axis must match the table's size in that direction, or the wrong entries are
 * blended. Coordinates nominally run from 0 to 1.
 */
#include "render/materials/MicrofacetTables.h"

using namespace MicrofacetInterp;

// The pair forms compute the shared axes once; each lane equals the single form.

float MicrofacetTables::lookup64A(float x, float y)
{
	return bilinear<64>(lobeNormTable, axis<64>(x), axis<64>(y));
}

void MicrofacetTables::lookup64AVec(float out[2], const float x[2], float y)
{
	const Axis ay = axis<64>(y);
	out[0] = bilinear<64>(lobeNormTable, axis<64>(x[0]), ay);
	out[1] = bilinear<64>(lobeNormTable, axis<64>(x[1]), ay);
}

float MicrofacetTables::lookup64B(float x, float y)
{
	return bilinear<64>(reflectPdfTable, axis<64>(x), axis<64>(y));
}

float MicrofacetTables::lookup32(float x, float y)
{
	return bilinear<32>(averageAlbedoTable, axis<32>(x), axis<32>(y));
}

float MicrofacetTables::lookup3D(float x, float y, float z)
{
	// x varies fastest, then y, then z: (0, 1, 1) reads entry (15 * 32 + 31) * 32 = 16352.
	return trilinear<32, 32, 16>(directionalAlbedoTable, axis<32>(x), axis<32>(y), axis<16>(z));
}

void MicrofacetTables::lookup3DVec(float out[2], const float x[2], float y, float z)
{
	const Axis ay = axis<32>(y);
	const Axis az = axis<16>(z);
	out[0] = trilinear<32, 32, 16>(directionalAlbedoTable, axis<32>(x[0]), ay, az);
	out[1] = trilinear<32, 32, 16>(directionalAlbedoTable, axis<32>(x[1]), ay, az);
}

void MicrofacetTables::lookupSheen(float out[2], const float x[2], float y)
{
	const Axis ay = axis<32>(y);
	out[0] = bilinear<32>(sheenAlbedoTable, axis<32>(x[0]), ay);
	out[1] = bilinear<32>(sheenAlbedoTable, axis<32>(x[1]), ay);
}
