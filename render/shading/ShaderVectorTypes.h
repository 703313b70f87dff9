#pragma once

#include "sorvel/Type.h"
#include "sorvel/Value.h"

// The five small record types of VSL. Each is a structure with one field "v", a float vector:
// vec2 (2 lanes), vec3 (4 lanes: x, y, z and a spare lane carried along), vec4 (4),
// mat2x2 (4, row-major) and mat3x3 (16 lanes of which the first 9 are the row-major matrix).
// Native code sees a value as its lanes as consecutive floats; a mat3x3 is read and written as
// 9 floats only. Every call makes new objects: machines never share these types.
Sorvel::TypeRef makeVec2Type();
Sorvel::TypeRef makeVec3Type();
Sorvel::TypeRef makeVec4Type();
Sorvel::TypeRef makeMat2x2Type();
Sorvel::TypeRef makeMat3x3Type();

// Interpreter values from floats in native order: 2, 4, 4, 4 and 9 floats.
Sorvel::ValueRef makeVec2Value(const float* v);
Sorvel::ValueRef makeVec3Value(const float* v);
Sorvel::ValueRef makeVec4Value(const float* v);
Sorvel::ValueRef makeMat2x2Value(const float* v);
Sorvel::ValueRef makeMat3x3Value(const float* v);
