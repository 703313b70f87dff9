#pragma once

class DisplaceEvalContext;
class Material;
class PolygonDisplaceContext;

// Materials sit above the geometry stage, so mesh displacement reaches them through these two
// functions, which the materials stage installs when it is linked in. Until then (and in
// programs without materials) no material displaces.
typedef bool (*MaterialDisplacingFunc)(const Material& material);
typedef float (*MaterialDisplacementFunc)(const Material& material, const DisplaceEvalContext& context);

// Installs both functions (null restores the default). Called before any mesh is prepared.
void setMaterialDisplacementFuncs(MaterialDisplacingFunc displacing, MaterialDisplacementFunc evaluate);

// False for a null material. Callable from several threads at once.
bool materialDisplacing(const Material* material);
// The material's displacement at the context's point; 0 for a material that does not displace.
float evalMaterialDisplacement(const Material& material, const DisplaceEvalContext& context);

// The material's answer whether its displacement over a polygon departs from the interpolation
// of the corner displacements by the context's threshold; installed like the two above.
typedef bool (*MaterialDisplacementVariesFunc)(const Material& material, const PolygonDisplaceContext& context);
void setMaterialDisplacementVariesFunc(MaterialDisplacementVariesFunc varies);
// False until installed. Callable from several threads at once with different contexts.
bool materialDisplacementVariesOverPolygon(const Material& material, const PolygonDisplaceContext& context);
