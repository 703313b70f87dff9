/*
 * Builds the VSL vector and matrix types, and interpreter values for them, through two helpers
 * that each wrap a single float vector in a structure.
 */
#include "render/shading/ShaderVectorTypes.h"

using namespace Sorvel;

namespace
{

TypeRef makeType(const char* name, uint32_t num_lanes)
{
	const TypeRef vector_type = new VectorType(new Float(), num_lanes);
	return new StructureType(name, { vector_type }, { "v" });
}

// Copies n floats from v, so v must point to at least that many; makeVec3Value passes 4, which
// means its caller supplies the spare lane as well.
ValueRef makeValue(const float* v, size_t n)
{
	std::vector<ValueRef> elems(n);
	for(size_t i = 0; i < n; ++i)
		elems[i] = new FloatValue(v[i]);
	return new StructureValue({ new VectorValue(elems) });
}

} // namespace

TypeRef makeVec2Type() { return makeType("vec2", 2); }
TypeRef makeVec3Type() { return makeType("vec3", 4); }
TypeRef makeVec4Type() { return makeType("vec4", 4); }
TypeRef makeMat2x2Type() { return makeType("mat2x2", 4); }
TypeRef makeMat3x3Type() { return makeType("mat3x3", 16); }

ValueRef makeVec2Value(const float* v) { return makeValue(v, 2); }
ValueRef makeVec3Value(const float* v) { return makeValue(v, 4); }
ValueRef makeVec4Value(const float* v) { return makeValue(v, 4); }
ValueRef makeMat2x2Value(const float* v) { return makeValue(v, 4); }
ValueRef makeMat3x3Value(const float* v) { return makeValue(v, 9); }
