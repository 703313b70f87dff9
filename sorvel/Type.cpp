/*
 * Implements how types are ordered, matched against generic parameters, searched and written out
 * as OpenCL C. Equality is derived from lessThan, and generic binding and containment tests build
 * on that equality. Compound types answer by recursing into their components, mostly through the
 * shared list helpers, and matchTypes passes a single type_mapping down the whole recursion, so
 * the first use of a generic fixes its type for later uses. In the OpenCL C half, a record's
 * typedef and its constructor take the type name from the same OpenCLCType call, which keeps the
 * emitted pieces consistent.
 */
#include "sorvel/Type.h"

#include "sorvel/BaseException.h"
#include "sorvel/FunctionSignature.h"
#include "sorvel/OpenCLEmit.h"
#include "sorvel/Value.h"
#include "core/StringUtils.h"
#include <cstring>
#include <limits>

namespace Sorvel
{

// Two types are equal when neither sorts before the other. Whatever lessThan leaves out therefore
// does not tell types apart: the address space, a closure's use_captured_vars, and the fields of
// two structures with the same name.
bool typesEqual(const Type& a, const Type& b)
{
	return !a.lessThan(b) && !b.lessThan(a);
}

bool Type::differsFrom(const Type& other) const
{
	return typesDiffer(*this, other);
}

// The default is a null reference. Float, Double and Int override it, so callers have to expect
// null for the other types.
Reference<Value> Type::getInvalidValue() const
{
	return Reference<Value>();
}

// "Prefix" of the types that print their address space.
static std::string addressSpacePrefix(const Type& t)
{
	// The trailing space belongs to the prefix, so callers can put it straight in front of a name,
	// and an unqualified type gains nothing.
	return t.address_space.empty() ? std::string() : t.address_space + " ";
}

// The separator goes only between entries: float and int with ", " give "float, int", and an empty
// list gives an empty string.
static std::string joinTypeTexts(const std::vector<TypeRef>& types, const std::string& sep)
{
	std::string s;
	for(size_t i = 0; i < types.size(); ++i)
	{
		if(i > 0)
			s += sep;
		s += types[i]->toString();
	}
	return s;
}

// Compares two type lists: fewer first, then pairwise.
static bool typeListLessThan(const std::vector<TypeRef>& a, const std::vector<TypeRef>& b)
{
	// Length decides before content, so {double} sorts before {float, float} although double has
	// the higher type id. It also makes every index in the loop valid for both lists.
	if(a.size() < b.size())
		return true;
	if(a.size() > b.size())
		return false;
	for(size_t i = 0; i < a.size(); ++i)
	{
		// Both directions are asked because one false answer cannot tell equal from greater. The
		// first pair that differs settles the order.
		if(a[i]->lessThan(*b[i]))
			return true;
		if(b[i]->lessThan(*a[i]))
			return false;
	}
	// Equal lists end here. The answer must be false, since a strict order never puts an element
	// before its equal, and std::set relies on that.
	return false;
}

// True when candidate is t or holds t somewhere inside.
static bool isOrContains(const Type& candidate, const Type& t)
{
	// containsType looks only inside a type, so the candidate itself needs the separate equality
	// test. Searching array<float, 4> for float succeeds through this test on the element type.
	return typesEqual(candidate, t) || candidate.containsType(t);
}

static bool anyIsOrContains(const std::vector<TypeRef>& components, const Type& t)
{
	for(size_t i = 0; i < components.size(); ++i)
		if(isOrContains(*components[i], t))
			return true;
	return false;
}

static uint64_t sumOfMemSizes(const std::vector<TypeRef>& components)
{
	// A plain sum without alignment padding: a char and an int give 1 + 4 = 5, and an empty list
	// gives 0.
	uint64_t sum = 0;
	for(size_t i = 0; i < components.size(); ++i)
		sum += components[i]->memSize();
	return sum;
}

// The component types that a record's destructor releases, and theirs in turn.
static void addComponentsWithDestructors(const std::vector<TypeRef>& components, TypeSet& types)
{
	for(size_t i = 0; i < components.size(); ++i)
	{
		// The set keeps equal types once, so a record with two string fields adds string a single
		// time.
		if(components[i]->hasDestructor())
			types.insert(components[i]);
		components[i]->getContainedTypesWithDestructors(types);
	}
}

// Bindings made before a failing pair stay in type_mapping, so a mapping must not be reused after
// false. Matching {T, T}, both with index 0, against {float, int} binds slot 0 to float, fails on
// int, and leaves float in the slot.
static bool matchTypeLists(const std::vector<TypeRef>& a, const std::vector<TypeRef>& b, std::vector<TypeRef>& type_mapping)
{
	if(a.size() != b.size())
		return false;
	for(size_t i = 0; i < a.size(); ++i)
		if(!a[i]->matchTypes(*b[i], type_mapping))
			return false;
	return true;
}

// Types without parameters: ordered by id only.
#define SIMPLE_TYPE_ORDER(Class) \
	bool Class::lessThan(const Type& b) const { return type_id < b.type_id; } \
	bool Class::matchTypes(const Type& b, std::vector<TypeRef>&) const { return b.type_id == type_id; }

// Each use defines both methods for one class. Matching compares ids only and leaves type_mapping
// untouched, as there is nothing generic inside these types.
SIMPLE_TYPE_ORDER(Float)
SIMPLE_TYPE_ORDER(Double)
SIMPLE_TYPE_ORDER(String)
SIMPLE_TYPE_ORDER(CharType)
SIMPLE_TYPE_ORDER(Bool)
SIMPLE_TYPE_ORDER(OpaqueType)

//------------------------------------------------------------------------------------
bool GenericType::lessThan(const Type& b) const
{
	return type_id < b.type_id;
}

bool GenericType::matchTypes(const Type& b, std::vector<TypeRef>& type_mapping) const
{
	// A negative index has no slot. Returning here also keeps it away from the cast below, where
	// -1 would become a huge size_t.
	if(generic_index < 0)
		return false;
	const size_t i = (size_t)generic_index;
	// A bound slot accepts only an equal type, with no conversion: once bound to float, it rejects
	// double.
	if(i < type_mapping.size() && type_mapping[i].nonNull())
		return typesEqual(*type_mapping[i], b);
	// Growing may leave earlier slots null. Index 2 on an empty mapping gives three slots, with 0
	// and 1 still unbound until another generic fills them.
	if(i >= type_mapping.size())
		type_mapping.resize(i + 1);
	// The slot refers to b itself and not to a copy, so b must be a heap object owned by
	// references. The const_cast is needed because TypeRef points to a non-const Type.
	type_mapping[i] = TypeRef(const_cast<Type*>(&b));
	return true;
}

//------------------------------------------------------------------------------------
Reference<Value> Float::getInvalidValue() const
{
	// Bit pattern of a quiet NaN in IEEE single precision: all exponent bits and the top fraction
	// bit are set.
	const uint32_t bits = 0x7FC00000u;
	float f;
	// memcpy carries the bits over unchanged; assigning the integer would convert it to the
	// ordinary number 2143289344.
	std::memcpy(&f, &bits, 4);
	return new FloatValue(f);
}

Reference<Value> Double::getInvalidValue() const
{
	// The double-precision quiet NaN, built in the same way as for Float.
	const uint64_t bits = 0x7FF8000000000000ull;
	double d;
	std::memcpy(&d, &bits, 8);
	return new DoubleValue(d);
}

//------------------------------------------------------------------------------------
std::string Int::toString() const
{
	const std::string base = is_signed ? "int" : "uint";
	// The 32-bit width is left unsaid: 32 bits give "int" or "uint", while 16 signed bits give
	// "int16" and 64 unsigned bits "uint64".
	if(num_bits == 32)
		return base;
	return base + StringUtils::toString((int32_t)num_bits);
}

bool Int::lessThan(const Type& b) const
{
	// The id test must come before the static_cast, which is valid only when b is an Int as well.
	// The other parameterised types follow the same pattern.
	if(type_id != b.type_id)
		return type_id < b.type_id;
	const Int& o = static_cast<const Int&>(b);
	// Signedness outweighs width, so uint64 sorts before int16.
	if(is_signed != o.is_signed)
		return !is_signed; // unsigned before signed
	return num_bits < o.num_bits;
}

bool Int::matchTypes(const Type& b, std::vector<TypeRef>&) const
{
	if(b.type_id != type_id)
		return false;
	const Int& o = static_cast<const Int&>(b);
	// Width and signedness must both agree; matching does no widening, so an int parameter does
	// not accept an int64.
	return num_bits == o.num_bits && is_signed == o.is_signed;
}

Reference<Value> Int::getInvalidValue() const
{
	return new IntValue(0, true);
}

//------------------------------------------------------------------------------------
std::string Map::toString() const
{
	return "map<" + from_type->toString() + ", " + to_type->toString() + ">";
}

bool Map::lessThan(const Type& b) const
{
	if(type_id != b.type_id)
		return type_id < b.type_id;
	const Map& o = static_cast<const Map&>(b);
	// The key type decides first, and the value type counts only when the keys are equal.
	if(from_type->lessThan(*o.from_type))
		return true;
	if(o.from_type->lessThan(*from_type))
		return false;
	return to_type->lessThan(*o.to_type);
}

bool Map::matchTypes(const Type&, std::vector<TypeRef>&) const
{
	// A map anywhere in a parameter list, even nested in a tuple, makes the match throw once it is
	// reached, instead of returning false.
	throw BaseException("Map::matchTypes: unimplemented.");
}

//------------------------------------------------------------------------------------
std::string ArrayType::toString() const
{
	return addressSpacePrefix(*this) + "array<" + elem_type->toString() + ", " + StringUtils::toString(num_elems) + ">";
}

bool ArrayType::lessThan(const Type& b) const
{
	if(type_id != b.type_id)
		return type_id < b.type_id;
	const ArrayType& o = static_cast<const ArrayType&>(b);
	// The element count outranks the element type, so array<string, 2> sorts before array<float,
	// 3>.
	if(num_elems != o.num_elems)
		return num_elems < o.num_elems;
	return elem_type->lessThan(*o.elem_type);
}

bool ArrayType::matchTypes(const Type& b, std::vector<TypeRef>& type_mapping) const
{
	if(b.type_id != type_id)
		return false;
	const ArrayType& o = static_cast<const ArrayType&>(b);
	// Lengths are compared first, so a wrong length leaves type_mapping unchanged. The length must
	// match exactly; only the element type can be generic.
	return num_elems == o.num_elems && elem_type->matchTypes(*o.elem_type, type_mapping);
}

bool ArrayType::containsType(const Type& t) const
{
	return isOrContains(*elem_type, t);
}

//------------------------------------------------------------------------------------
std::string VArrayType::toString() const
{
	return "varray<" + elem_type->toString() + ">";
}

bool VArrayType::lessThan(const Type& b) const
{
	if(type_id != b.type_id)
		return type_id < b.type_id;
	return elem_type->lessThan(*static_cast<const VArrayType&>(b).elem_type);
}

bool VArrayType::matchTypes(const Type& b, std::vector<TypeRef>& type_mapping) const
{
	if(b.type_id != type_id)
		return false;
	return elem_type->matchTypes(*static_cast<const VArrayType&>(b).elem_type, type_mapping);
}

void VArrayType::getContainedTypesWithDestructors(TypeSet& types) const
{
	// The element type goes in even without a destructor of its own: the varray's
	// destructor is generated per element type.
	types.insert(elem_type);
	// Recursion collects the deeper levels: varray<varray<string>> yields varray<string> and
	// string, but not the outer type itself.
	elem_type->getContainedTypesWithDestructors(types);
}

bool VArrayType::containsType(const Type& t) const
{
	return isOrContains(*elem_type, t);
}

//------------------------------------------------------------------------------------
std::string Function::toString() const
{
	// Works on a copy, since the return type is appended after the arguments. Arguments float and
	// int with result bool print as "function<float, int, bool>"; without arguments only the
	// result remains.
	std::vector<TypeRef> all = arg_types;
	all.push_back(return_type);
	return "function<" + joinTypeTexts(all, ", ") + ">";
}

bool Function::lessThan(const Type& b) const
{
	if(type_id != b.type_id)
		return type_id < b.type_id;
	const Function& o = static_cast<const Function&>(b);
	// The return type is the first key, and the argument lists break ties.
	if(return_type->lessThan(*o.return_type))
		return true;
	if(o.return_type->lessThan(*return_type))
		return false;
	return typeListLessThan(arg_types, o.arg_types);
}

bool Function::matchTypes(const Type& b, std::vector<TypeRef>& type_mapping) const
{
	if(b.type_id != type_id)
		return false;
	return matchTypeLists(arg_types, static_cast<const Function&>(b).arg_types, type_mapping);
}

TypeRef makeDummyClosureType()
{
	// A new object comes back from each call, so compare it through typesEqual and not by address.
	// The last argument sets use_captured_vars.
	return new Function(std::vector<TypeRef>(), new Int(32, true), true);
}

//------------------------------------------------------------------------------------
std::string StructureType::toString() const
{
	return addressSpacePrefix(*this) + name;
}

bool StructureType::lessThan(const Type& b) const
{
	if(type_id != b.type_id)
		return type_id < b.type_id;
	// The name alone identifies a structure, so a set or map keyed by type holds one entry per
	// structure name.
	return name < static_cast<const StructureType&>(b).name;
}

bool StructureType::matchTypes(const Type& b, std::vector<TypeRef>& type_mapping) const
{
	if(b.type_id != type_id)
		return false;
	const StructureType& o = static_cast<const StructureType&>(b);
	// The list lengths are checked before the loop indexes into the other structure. The loop also
	// reads component_names[i], so each component needs a name.
	if(name != o.name || component_types.size() != o.component_types.size() || component_names.size() != o.component_names.size())
		return false;
	for(size_t i = 0; i < component_types.size(); ++i)
		if(!component_types[i]->matchTypes(*o.component_types[i], type_mapping) || component_names[i] != o.component_names[i])
			return false;
	return true;
}

bool StructureType::hasDestructor() const
{
	// A structure needs a destructor as soon as one field does: int and string together need one,
	// float and int do not.
	for(size_t i = 0; i < component_types.size(); ++i)
		if(component_types[i]->hasDestructor())
			return true;
	return false;
}

void StructureType::getContainedTypesWithDestructors(TypeSet& types) const
{
	addComponentsWithDestructors(component_types, types);
}

bool StructureType::containsType(const Type& t) const
{
	return anyIsOrContains(component_types, t);
}

uint64_t StructureType::memSize() const
{
	return sumOfMemSizes(component_types);
}

std::string StructureType::definitionString() const
{
	std::string s = "struct " + name + "\n{\n";
	for(size_t i = 0; i < component_types.size(); ++i)
	{
		// A field without a name is printed with its type only, instead of reading past the end of
		// component_names.
		s += "\t" + component_types[i]->toString() + " " + (i < component_names.size() ? component_names[i] : std::string());
		// The last field gets no comma. Fields float x and int y print as "float x," and "int y",
		// each on its own line between the braces.
		if(i + 1 < component_types.size())
			s += ",";
		s += "\n";
	}
	s += "}\n";
	return s;
}

//------------------------------------------------------------------------------------
std::string VectorType::toString() const
{
	return "vector<" + elem_type->toString() + ", " + StringUtils::toString(num) + ">";
}

bool VectorType::lessThan(const Type& b) const
{
	if(type_id != b.type_id)
		return type_id < b.type_id;
	const VectorType& o = static_cast<const VectorType&>(b);
	// As with arrays, the count is compared before the element type.
	if(num != o.num)
		return num < o.num;
	return elem_type->lessThan(*o.elem_type);
}

bool VectorType::matchTypes(const Type& b, std::vector<TypeRef>& type_mapping) const
{
	if(b.type_id != type_id)
		return false;
	const VectorType& o = static_cast<const VectorType&>(b);
	return num == o.num && elem_type->matchTypes(*o.elem_type, type_mapping);
}

//------------------------------------------------------------------------------------
std::string OpaqueType::toString() const
{
	return addressSpacePrefix(*this) + "opaque";
}

//------------------------------------------------------------------------------------
std::string SumType::toString() const
{
	return joinTypeTexts(types, " | ");
}

bool SumType::lessThan(const Type& b) const
{
	if(type_id != b.type_id)
		return type_id < b.type_id;
	// The order of the alternatives matters: float | int and int | float differ at the first pair
	// and so are two types.
	return typeListLessThan(types, static_cast<const SumType&>(b).types);
}

//------------------------------------------------------------------------------------
std::string TupleType::toString() const
{
	return "tuple<" + joinTypeTexts(component_types, ", ") + ">";
}

bool TupleType::lessThan(const Type& b) const
{
	if(type_id != b.type_id)
		return type_id < b.type_id;
	return typeListLessThan(component_types, static_cast<const TupleType&>(b).component_types);
}

bool TupleType::matchTypes(const Type& b, std::vector<TypeRef>& type_mapping) const
{
	if(b.type_id != type_id)
		return false;
	// Components can share a generic: tuple<T, T> accepts tuple<float, float> but not tuple<float,
	// int>.
	return matchTypeLists(component_types, static_cast<const TupleType&>(b).component_types, type_mapping);
}

void TupleType::getContainedTypesWithDestructors(TypeSet& types) const
{
	addComponentsWithDestructors(component_types, types);
}

bool TupleType::containsType(const Type& t) const
{
	return anyIsOrContains(component_types, t);
}

uint64_t TupleType::memSize() const
{
	return sumOfMemSizes(component_types);
}

} // namespace Sorvel

//------------------------------------------------------------------------------------
// OpenCL C
//------------------------------------------------------------------------------------
namespace Sorvel
{

static std::string withAddressSpace(const Type& t, const std::string& name)
{
	// The qualifier is copied as it stands, so address_space must already be a word that OpenCL C
	// accepts.
	return t.address_space.empty() ? name : t.address_space + " " + name;
}

std::string GenericType::OpenCLCType(const EmitOpenCLCodeParams&) const { return name; }
std::string Float::OpenCLCType(const EmitOpenCLCodeParams&) const { return withAddressSpace(*this, "float"); }
std::string Double::OpenCLCType(const EmitOpenCLCodeParams&) const { return withAddressSpace(*this, "double"); }
std::string String::OpenCLCType(const EmitOpenCLCodeParams&) const { return "string"; }
std::string CharType::OpenCLCType(const EmitOpenCLCodeParams&) const { return "char"; }
std::string Bool::OpenCLCType(const EmitOpenCLCodeParams&) const { return "bool"; }
// Maps and sum types yield empty text, whereas asking a closure for its OpenCL C name throws.
std::string Map::OpenCLCType(const EmitOpenCLCodeParams&) const { return ""; }
std::string SumType::OpenCLCType(const EmitOpenCLCodeParams&) const { return ""; }
std::string OpaqueType::OpenCLCType(const EmitOpenCLCodeParams&) const { return withAddressSpace(*this, "const void*"); }

std::string Int::OpenCLCType(const EmitOpenCLCodeParams&) const
{
	const std::string prefix = is_signed ? "" : "u";
	// OpenCL C fixes short, int and long at 16, 32 and 64 bits, so the width picks the name: 64
	// unsigned bits give "ulong". Any other width throws.
	switch(num_bits)
	{
	case 16: return prefix + "short";
	case 32: return prefix + "int";
	case 64: return prefix + "long";
	default: throw BaseException("No OpenCL type for int with num bits=" + StringUtils::toString((int32_t)num_bits));
	}
}

std::string ArrayType::OpenCLCType(const EmitOpenCLCodeParams& params) const
{
	if(!address_space.empty())
		return address_space + " " + elem_type->OpenCLCType(params) + "*";
	// An array becomes a pointer to its elements and the length is dropped. Without a qualifier it
	// lands in __constant, so four floats give "__constant float*".
	return "__constant " + elem_type->OpenCLCType(params) + "*";
}

std::string VArrayType::OpenCLCType(const EmitOpenCLCodeParams& params) const { return elem_type->OpenCLCType(params) + "*"; }

std::string VectorType::OpenCLCType(const EmitOpenCLCodeParams& params) const
{
	// The count is appended directly, which forms OpenCL vector names such as "float4".
	return elem_type->OpenCLCType(params) + StringUtils::toString(num);
}

std::string Function::OpenCLCType(const EmitOpenCLCodeParams&) const
{
	// The exception also stops a record with a closure field, because its typedef asks every field
	// for its name.
	throw BaseException("Function (closure) types not supported for OpenCL C emission");
}

std::string StructureType::OpenCLCType(const EmitOpenCLCodeParams& params) const
{
	// The name goes through the reserved-word mapping. Other code must use this result and not the
	// raw name, or it would not match the emitted typedef.
	return mapOpenCLCVarName(params.reserved_words, name);
}

std::string TupleType::OpenCLCType(const EmitOpenCLCodeParams&) const
{
	// Tuples have no name of their own, so the identifier is derived from their text. The angle
	// brackets, comma and space in "tuple<float, int>" cannot appear in a C identifier.
	return makeSafeIdentifier(toString());
}

// A constructor parameter: structures and tuples come through const pointers.
static std::string constructorParamType(const Type& t, const EmitOpenCLCodeParams& params)
{
	if(t.OpenCLPassByPointer())
		return "const " + t.OpenCLCType(params) + "* const ";
	return t.OpenCLCType(params);
}

// The C structure of a record's fields; tag is the text after "typedef struct".
static std::string openCLCTypedef(const EmitOpenCLCodeParams& params, const std::string& tag, const std::string& s_name,
	const std::vector<TypeRef>& types, const std::vector<std::string>& names)
{
	// Structures pass a tag with a leading space, giving "typedef struct P"; tuples pass an empty
	// one and are known by the typedef name alone.
	std::string s = "typedef struct" + tag + "\n{\n";
	// Fields are stored by value, even those of types that are passed by pointer, so a nested
	// record must be defined earlier in the emitted text. names needs an entry for each type.
	for(size_t i = 0; i < types.size(); ++i)
		s += "\t" + types[i]->OpenCLCType(params) + " " + names[i] + ";\n";
	return s + "} " + s_name + ";\n\n";
}

// A function building a record from its fields, one line followed by an empty line.
static std::string openCLCConstructor(const EmitOpenCLCodeParams& params, const std::string& s_name, const std::string& func_name,
	const std::vector<TypeRef>& types, const std::vector<std::string>& names)
{
	// For a record P with float x and int y and the function name make, the result is "P
	// make(float x, int y) { P s_; s_.x = x; s_.y = y; return s_; }".
	std::string s = s_name + " " + func_name + "(";
	for(size_t i = 0; i < types.size(); ++i)
		s += (i > 0 ? ", " : "") + constructorParamType(*types[i], params) + " " + names[i];
	s += ") { " + s_name + " s_; ";
	// A parameter that came in as a pointer is dereferenced here, so the new record holds its own
	// copy of the field. This test must stay in step with constructorParamType.
	for(size_t i = 0; i < types.size(); ++i)
		s += "s_." + names[i] + " = " + (types[i]->OpenCLPassByPointer() ? "*" : "") + names[i] + "; ";
	return s + "return s_; }\n\n";
}

// Tuple components are C fields field_0, field_1, ...
static std::vector<std::string> tupleFieldNames(size_t n)
{
	// The typedef and the constructor both take their field names from here and so cannot drift
	// apart.
	std::vector<std::string> names;
	for(size_t i = 0; i < n; ++i)
		names.push_back("field_" + StringUtils::toString((uint64_t)i));
	return names;
}

std::string StructureType::getOpenCLCDefinition(const EmitOpenCLCodeParams& params) const
{
	const std::string s_name = OpenCLCType(params);
	// The same name serves as struct tag and as typedef name.
	return openCLCTypedef(params, " " + s_name, s_name, component_types, component_names);
}

std::string StructureType::getOpenCLCConstructor(const EmitOpenCLCodeParams& params, bool emit_comments) const
{
	// The comment ends with a newline, without which "//" would swallow the function that follows.
	const std::string comment = emit_comments ? "// Constructor for " + toString() + "\n" : std::string();
	// The function name is built from the signature, that is the structure name together with its
	// component types, and then made a valid identifier.
	return comment + openCLCConstructor(params, OpenCLCType(params), makeSafeIdentifier(FunctionSignature(name, component_types).toString()),
		component_types, component_names);
}

std::string TupleType::getOpenCLCDefinition(const EmitOpenCLCodeParams& params, bool emit_comments) const
{
	const std::string comment = emit_comments ? "// Definition of tuple " + toString() + "\n" : std::string();
	return comment + openCLCTypedef(params, "", OpenCLCType(params), component_types, tupleFieldNames(component_types.size()));
}

std::string TupleType::getOpenCLCConstructor(const EmitOpenCLCodeParams& params, bool emit_comments) const
{
	const std::string s_name = OpenCLCType(params);
	const std::string comment = emit_comments ? "// Constructor for " + toString() + "\n" : std::string();
	// The suffix keeps the function apart from the type, since C keeps typedef names and function
	// names of one scope in the same name space.
	return comment + openCLCConstructor(params, s_name, s_name + "_cnstr", component_types, tupleFieldNames(component_types.size()));
}

} // namespace Sorvel
