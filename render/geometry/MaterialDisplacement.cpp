/*
 * Forwards displacement queries to installed callbacks and answers false or 0 while the one needed
 * is null. The pointers are unlocked globals, so installation must be finished before threads
 * start querying.
 */
#include "render/geometry/MaterialDisplacement.h"

namespace
{
MaterialDisplacingFunc displacing_func = nullptr;
MaterialDisplacementFunc displacement_func = nullptr;
MaterialDisplacementVariesFunc varies_func = nullptr;
}

void setMaterialDisplacementFuncs(MaterialDisplacingFunc displacing, MaterialDisplacementFunc evaluate)
{
	// Leaves varies_func alone; clearing that takes its own setter.
	displacing_func = displacing;
	displacement_func = evaluate;
}

bool materialDisplacing(const Material* material)
{
	return material && displacing_func && displacing_func(*material);
}

float evalMaterialDisplacement(const Material& material, const DisplaceEvalContext& context)
{
	return displacement_func ? displacement_func(material, context) : 0.f;
}

void setMaterialDisplacementVariesFunc(MaterialDisplacementVariesFunc varies)
{
	varies_func = varies;
}

bool materialDisplacementVariesOverPolygon(const Material& material, const PolygonDisplaceContext& context)
{
	return varies_func && varies_func(material, context);
}
