/*
 * Describes the language's types as reference-counted objects that know their text, order, size,
 * destruction needs and OpenCL C name. The base class supplies default answers and each kind
 * overrides those that differ, while compound kinds hold references to their component types and
 * form a tree that the queries walk. type_id tells which class an object is, and the
 * implementations cast on the strength of it. Separately built objects can describe the same type,
 * so comparison goes through lessThan and not through addresses. Fields that lessThan reads must
 * not change while the type is a key in a TypeSet.
 */
#pragma once

#include "core/RefCounted.h"
#include "core/Reference.h"
#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace Sorvel
{

class Value;
class Type;
class EmitOpenCLCodeParams;
// Declared ahead because TypeSet names the comparator before TypeRef exists; the definition has to
// follow before any such set is used.
struct TypeRefLessThan;

// A set of types ordered by the type order, so equal types are held once.
typedef std::set<Reference<Type>, TypeRefLessThan> TypeSet;

// Base of the language's types. Types are immutable once built, apart from the
// address-space text set by the parser for a qualified type.
class Type : public RefCounted
{
public:
	// The numbers are the first sorting key, so changing one changes the iteration order of every
	// set or map keyed by type.
	enum TypeId
	{
		GenericTypeType = 0,
		FloatType = 1,
		DoubleType = 2,
		IntegerType = 3,
		StringType = 4,
		CharTypeType = 5,
		BoolType = 6,
		MapType = 7,
		ArrayTypeType = 8,
		VArrayTypeType = 9,
		FunctionType = 10,
		StructureTypeType = 11,
		VectorTypeType = 12,
		OpaqueTypeType = 13,
		SumTypeType = 14,
		TupleTypeType = 16
	};

	// Each subclass passes its own TypeId. A wrong id would send the casts in lessThan and
	// matchTypes to the wrong class.
	explicit Type(int type_id_) : type_id(type_id_) {}
	// Virtual so that destroying a type through a Type pointer also releases the component
	// references held by the subclass.
	virtual ~Type() {}

	virtual std::string toString() const = 0;
	// Strict total order: by type id, then by the kind's parameters.
	virtual bool lessThan(const Type& b) const = 0;
	// Matches this (possibly generic) parameter type against a concrete argument type,
	// binding generic indices in type_mapping.
	virtual bool matchTypes(const Type& b, std::vector<Reference<Type> >& type_mapping) const = 0;
	// The type's name in OpenCL C.
	virtual std::string OpenCLCType(const EmitOpenCLCodeParams& params) const = 0;

	// True for structures and tuples. Generated constructors then take a const pointer and
	// dereference it when they fill the field.
	virtual bool OpenCLPassByPointer() const { return false; }
	// False for maps, arrays, structures, sum types and tuples. Strings, varrays and closures keep
	// true although their values live on the heap.
	virtual bool passByValue() const { return true; }
	// Null for types that have no such value; Float and Double answer with a NaN.
	virtual Reference<Value> getInvalidValue() const;
	// True for strings, varrays, closures and tuples, while a structure decides by its fields.
	// Override it together with getContainedTypesWithDestructors when a new kind owns components.
	virtual bool hasDestructor() const { return false; }
	// Adds the component types whose values the destructor of a value of this type must
	// release (recursively).
	virtual void getContainedTypesWithDestructors(TypeSet& types) const {}
	// Looks strictly inside: a type does not contain itself, so float answers false for float.
	virtual bool containsType(const Type& t) const { return false; }
	// True for strings, varrays and closures; isRefCounted is the same answer under another name.
	virtual bool isHeapAllocated() const { return false; }
	// False for the scalar, generic, opaque and sum types; the other kinds answer true.
	virtual bool requiresCompareEqualFunction() const { return false; }
	// In bytes. Records add up their components, so the size of a nested type feeds into that of
	// its parent.
	virtual uint64_t memSize() const = 0;

	// True when values are reference-counted heap objects (strings, varrays, closures).
	bool isRefCounted() const { return isHeapAllocated(); }
	bool usesGeneratedEquality() const { return requiresCompareEqualFunction(); }

	bool differsFrom(const Type& other) const;

	int type_id;
	// Empty when the type is unqualified. It appears in the text of some types but takes no part
	// in lessThan, so a qualified and an unqualified float are equal, and a TypeSet keeps
	// whichever was inserted first.
	std::string address_space;
};

typedef Reference<Type> TypeRef;

// Compares by structure through lessThan, so two separately created Int(32, true) objects are
// equal.
bool typesEqual(const Type& a, const Type& b);
inline bool typesDiffer(const Type& a, const Type& b) { return !typesEqual(a, b); }

// Orders TypeRefs by the type order, for sets and maps keyed by type.
struct TypeRefLessThan
{
	// Both references are dereferenced without a test, so a null TypeRef must never be used as a
	// key.
	bool operator()(const TypeRef& a, const TypeRef& b) const { return a->lessThan(*b); }
};

// A placeholder in a parameter type that matchTypes replaces with a concrete type. It has no size
// of its own, hence memSize 0.
class GenericType : public Type
{
public:
	GenericType(const std::string& name_, int generic_index_) : Type(GenericTypeType), name(name_), generic_index(generic_index_) {}
	virtual std::string toString() const override { return name; }
	virtual bool lessThan(const Type& b) const override;
	virtual bool matchTypes(const Type& b, std::vector<TypeRef>& type_mapping) const override;
	virtual std::string OpenCLCType(const EmitOpenCLCodeParams& params) const override;
	virtual uint64_t memSize() const override { return 0; }

	std::string name;
	// Slot in type_mapping. Generics with the same index share one binding within a match, and a
	// negative index never matches.
	int generic_index;
};

class Float : public Type
{
public:
	Float() : Type(FloatType) {}
	virtual std::string toString() const override { return "float"; }
	virtual bool lessThan(const Type& b) const override;
	virtual bool matchTypes(const Type& b, std::vector<TypeRef>& type_mapping) const override;
	virtual std::string OpenCLCType(const EmitOpenCLCodeParams& params) const override;
	virtual Reference<Value> getInvalidValue() const override;
	virtual uint64_t memSize() const override { return 4; }
};

class Double : public Type
{
public:
	Double() : Type(DoubleType) {}
	virtual std::string toString() const override { return "double"; }
	virtual bool lessThan(const Type& b) const override;
	virtual bool matchTypes(const Type& b, std::vector<TypeRef>& type_mapping) const override;
	virtual std::string OpenCLCType(const EmitOpenCLCodeParams& params) const override;
	virtual Reference<Value> getInvalidValue() const override;
	virtual uint64_t memSize() const override { return 8; }
};

// Covers all integer types through width and signedness, both of which count in ordering and
// matching.
class Int : public Type
{
public:
	// Without arguments this is the plain signed 32-bit int. The constructor is explicit so that a
	// bare number does not silently turn into a type.
	explicit Int(int num_bits_ = 32, bool is_signed_ = true) : Type(IntegerType), num_bits(num_bits_), is_signed(is_signed_) {}
	virtual std::string toString() const override;
	virtual bool lessThan(const Type& b) const override;
	virtual bool matchTypes(const Type& b, std::vector<TypeRef>& type_mapping) const override;
	virtual std::string OpenCLCType(const EmitOpenCLCodeParams& params) const override;
	virtual Reference<Value> getInvalidValue() const override;
	// Bits are rounded up to whole bytes: 32 gives 39 / 8 = 4, and a single bit would still take
	// 1.
	virtual uint64_t memSize() const override { return (uint64_t)(num_bits + 7) / 8; }

	// Not restricted here, but OpenCLCType throws unless it is 16, 32 or 64.
	int num_bits;
	bool is_signed;
};

class String : public Type
{
public:
	String() : Type(StringType) {}
	virtual std::string toString() const override { return "string"; }
	virtual bool lessThan(const Type& b) const override;
	virtual bool matchTypes(const Type& b, std::vector<TypeRef>& type_mapping) const override;
	virtual std::string OpenCLCType(const EmitOpenCLCodeParams& params) const override;
	virtual bool hasDestructor() const override { return true; }
	virtual bool isHeapAllocated() const override { return true; }
	virtual bool requiresCompareEqualFunction() const override { return true; }
	// Fixed, whatever the length of the text.
	virtual uint64_t memSize() const override { return 24; }
};

class CharType : public Type
{
public:
	CharType() : Type(CharTypeType) {}
	virtual std::string toString() const override { return "char"; }
	virtual bool lessThan(const Type& b) const override;
	virtual bool matchTypes(const Type& b, std::vector<TypeRef>& type_mapping) const override;
	virtual std::string OpenCLCType(const EmitOpenCLCodeParams& params) const override;
	virtual uint64_t memSize() const override { return 1; }
};

class Bool : public Type
{
public:
	Bool() : Type(BoolType) {}
	virtual std::string toString() const override { return "bool"; }
	virtual bool lessThan(const Type& b) const override;
	virtual bool matchTypes(const Type& b, std::vector<TypeRef>& type_mapping) const override;
	virtual std::string OpenCLCType(const EmitOpenCLCodeParams& params) const override;
	virtual uint64_t memSize() const override { return 1; }
};

// Ordering and text use both the key and the value type. Code that matches argument lists must be
// ready for the exception from matchTypes.
class Map : public Type
{
public:
	Map(const TypeRef& from_type_, const TypeRef& to_type_) : Type(MapType), from_type(from_type_), to_type(to_type_) {}
	virtual std::string toString() const override;
	virtual bool lessThan(const Type& b) const override;
	virtual bool matchTypes(const Type& b, std::vector<TypeRef>& type_mapping) const override; // throws
	virtual std::string OpenCLCType(const EmitOpenCLCodeParams& params) const override;
	virtual bool passByValue() const override { return false; }
	virtual bool requiresCompareEqualFunction() const override { return true; }
	virtual uint64_t memSize() const override { return 24; }

	TypeRef from_type;
	TypeRef to_type;
};

// The length is part of the type: array<float, 3> and array<float, 4> are different types and do
// not match each other.
class ArrayType : public Type
{
public:
	ArrayType(const TypeRef& elem_type_, uint64_t num_elems_) : Type(ArrayTypeType), elem_type(elem_type_), num_elems(num_elems_) {}
	virtual std::string toString() const override;
	virtual bool lessThan(const Type& b) const override;
	virtual bool matchTypes(const Type& b, std::vector<TypeRef>& type_mapping) const override;
	virtual std::string OpenCLCType(const EmitOpenCLCodeParams& params) const override;
	virtual bool passByValue() const override { return false; }
	virtual bool containsType(const Type& t) const override;
	virtual bool requiresCompareEqualFunction() const override { return true; }
	virtual uint64_t memSize() const override { return 24; }

	TypeRef elem_type;
	uint64_t num_elems;
};

// Unlike ArrayType it records no length, so one type covers varrays of any number of elements.
class VArrayType : public Type
{
public:
	explicit VArrayType(const TypeRef& elem_type_) : Type(VArrayTypeType), elem_type(elem_type_) {}
	virtual std::string toString() const override;
	virtual bool lessThan(const Type& b) const override;
	virtual bool matchTypes(const Type& b, std::vector<TypeRef>& type_mapping) const override;
	virtual std::string OpenCLCType(const EmitOpenCLCodeParams& params) const override;
	virtual bool hasDestructor() const override { return true; }
	// Reports the element type as well as what lies inside it, but not this varray type itself; a
	// caller that needs that adds it separately.
	virtual void getContainedTypesWithDestructors(TypeSet& types) const override;
	virtual bool containsType(const Type& t) const override;
	virtual bool isHeapAllocated() const override { return true; }
	virtual bool requiresCompareEqualFunction() const override { return true; }
	virtual uint64_t memSize() const override { return 24; }

	TypeRef elem_type;
};

// The type of a closure value. The text lists the arguments first and the return type last.
class Function : public Type
{
public:
	Function(const std::vector<TypeRef>& arg_types_, const TypeRef& return_type_, bool use_captured_vars_ = false)
	:	Type(FunctionType), arg_types(arg_types_), return_type(return_type_), use_captured_vars(use_captured_vars_) {}
	virtual std::string toString() const override;
	virtual bool lessThan(const Type& b) const override;
	virtual bool matchTypes(const Type& b, std::vector<TypeRef>& type_mapping) const override;
	virtual std::string OpenCLCType(const EmitOpenCLCodeParams& params) const override;
	virtual bool hasDestructor() const override { return true; }
	virtual bool isHeapAllocated() const override { return true; }
	virtual bool requiresCompareEqualFunction() const override { return true; }
	virtual uint64_t memSize() const override { return 24; }

	std::vector<TypeRef> arg_types;
	TypeRef return_type;
	// Ignored by ordering and text, so closures that differ only in this flag have equal types.
	bool use_captured_vars;
};

// A named record. Ordering goes by name only, while matchTypes also compares the fields and their
// names.
class StructureType : public Type
{
public:
	// The two lists run in parallel: entry i of each describes field i. Lengths are not compared
	// here, and code that emits or matches fields relies on a name for each type.
	StructureType(const std::string& name_, const std::vector<TypeRef>& component_types_, const std::vector<std::string>& component_names_)
	:	Type(StructureTypeType), name(name_), component_types(component_types_), component_names(component_names_) {}
	virtual std::string toString() const override;
	virtual bool lessThan(const Type& b) const override;
	virtual bool matchTypes(const Type& b, std::vector<TypeRef>& type_mapping) const override;
	virtual std::string OpenCLCType(const EmitOpenCLCodeParams& params) const override;
	virtual bool OpenCLPassByPointer() const override { return true; }
	virtual bool passByValue() const override { return false; }
	virtual bool hasDestructor() const override;
	virtual void getContainedTypesWithDestructors(TypeSet& types) const override;
	virtual bool containsType(const Type& t) const override;
	virtual bool requiresCompareEqualFunction() const override { return true; }
	virtual uint64_t memSize() const override;

	// The structure written back as Sorvel source.
	std::string definitionString() const;
	// The OpenCL C typedef of the structure, and its constructor function.
	std::string getOpenCLCDefinition(const EmitOpenCLCodeParams& params) const;
	// With emit_comments set, a one-line comment precedes the function; the code itself is the
	// same either way.
	std::string getOpenCLCConstructor(const EmitOpenCLCodeParams& params, bool emit_comments) const;

	std::string name;
	// In declaration order, which is also the order of the constructor's parameters.
	std::vector<TypeRef> component_types;
	std::vector<std::string> component_names;
};

typedef Reference<StructureType> StructureTypeRef;

// A fixed number of elements of one type. Unlike arrays, vectors are passed by value and become
// OpenCL vector types.
class VectorType : public Type
{
public:
	VectorType(const TypeRef& elem_type_, uint32_t num_) : Type(VectorTypeType), elem_type(elem_type_), num(num_) {}
	virtual std::string toString() const override;
	virtual bool lessThan(const Type& b) const override;
	virtual bool matchTypes(const Type& b, std::vector<TypeRef>& type_mapping) const override;
	virtual std::string OpenCLCType(const EmitOpenCLCodeParams& params) const override;
	virtual bool requiresCompareEqualFunction() const override { return true; }
	// Four floats take 4 * 4 = 16 bytes. memSize is 64 bits wide, so the product is not cut to the
	// 32 bits of num.
	virtual uint64_t memSize() const override { return elem_type->memSize() * num; }

	TypeRef elem_type;
	uint32_t num;
};

// Carries no parameters, so all opaque types are equal. In OpenCL C it becomes a const void
// pointer.
class OpaqueType : public Type
{
public:
	OpaqueType() : Type(OpaqueTypeType) {}
	virtual std::string toString() const override;
	virtual bool lessThan(const Type& b) const override;
	virtual bool matchTypes(const Type& b, std::vector<TypeRef>& type_mapping) const override;
	virtual std::string OpenCLCType(const EmitOpenCLCodeParams& params) const override;
	virtual uint64_t memSize() const override { return 8; }
};

class SumType : public Type
{
public:
	explicit SumType(const std::vector<TypeRef>& types_) : Type(SumTypeType), types(types_) {}
	virtual std::string toString() const override;
	virtual bool lessThan(const Type& b) const override;
	virtual bool matchTypes(const Type& b, std::vector<TypeRef>& type_mapping) const override { return false; }
	virtual std::string OpenCLCType(const EmitOpenCLCodeParams& params) const override;
	virtual bool passByValue() const override { return false; }
	virtual uint64_t memSize() const override { return 0; }

	// The order is significant: the same alternatives listed in another order make a different
	// type.
	std::vector<TypeRef> types;
};

// A record without a name, identified by its component types alone, so tuples written in separate
// places with the same components are one type.
class TupleType : public Type
{
public:
	explicit TupleType(const std::vector<TypeRef>& component_types_) : Type(TupleTypeType), component_types(component_types_) {}
	virtual std::string toString() const override;
	virtual bool lessThan(const Type& b) const override;
	virtual bool matchTypes(const Type& b, std::vector<TypeRef>& type_mapping) const override;
	virtual std::string OpenCLCType(const EmitOpenCLCodeParams& params) const override;
	virtual bool OpenCLPassByPointer() const override { return true; }
	virtual bool passByValue() const override { return false; }
	// Holds for any tuple, even one of plain numbers, whereas a structure asks its fields.
	virtual bool hasDestructor() const override { return true; }
	virtual void getContainedTypesWithDestructors(TypeSet& types) const override;
	virtual bool containsType(const Type& t) const override;
	virtual bool requiresCompareEqualFunction() const override { return true; }
	virtual uint64_t memSize() const override;

	// The OpenCL C typedef of the tuple, and its constructor function.
	std::string getOpenCLCDefinition(const EmitOpenCLCodeParams& params, bool emit_comments) const;
	// The function is named after the tuple's OpenCL C type with "_cnstr" appended, so a call can
	// be formed from the type alone.
	std::string getOpenCLCConstructor(const EmitOpenCLCodeParams& params, bool emit_comments) const;

	// Component i becomes the C field field_i, counted from 0, so reordering components changes
	// both the type and the emitted fields.
	std::vector<TypeRef> component_types;
};

// A closure type with no arguments returning int, standing in for any closure.
TypeRef makeDummyClosureType();

} // namespace Sorvel
