/*
 * Defines the runtime values that the interpreter passes around as reference-counted objects. A
 * kind number stored in the base class stands in for C++ run-time type information: a constructor
 * sets it, the class repeats it as TYPE, and checkedCast compares the two before it casts.
 * Containers hold references to their elements, so copying a container's vector shares the
 * elements instead of duplicating them.
 */
#pragma once

#include "core/RefCounted.h"
#include "core/Reference.h"
#include <cstdint>
#include <string>
#include <vector>

namespace Sorvel
{

class FunctionDefinition;

// Interpreter values of the tree-walking interpreter.
class Value : public RefCounted
{
public:
	// These numbers identify the concrete class, so two classes must not share one; otherwise
	// checkedCast would cast to the wrong class.
	enum ValueType
	{
		ValueType_Int = 0,
		ValueType_Float = 1,
		ValueType_Double = 2,
		ValueType_Bool = 3,
		ValueType_String = 4,
		ValueType_Char = 5,
		ValueType_Structure = 7,
		ValueType_Function = 8,
		ValueType_Array = 9,
		ValueType_VArray = 10,
		ValueType_Vector = 11,
		ValueType_Tuple = 12
	};

	explicit Value(int value_type_) : value_type(value_type_) {}
	virtual ~Value() {}

	// Fallback text for kinds without their own override, such as integers, booleans, strings and
	// characters.
	virtual std::string toString() const { return "Value"; }

	// Has to equal TYPE of the object's real class and must not change after construction, because
	// checkedCast relies on it alone.
	int value_type;
};

typedef Reference<Value> ValueRef;

class IntValue : public Value
{
public:
	IntValue(int64_t v, bool is_signed_) : Value(ValueType_Int), value(v), is_signed(is_signed_) {}
	static const int TYPE = ValueType_Int;
	int64_t value;
	bool is_signed;
};

class FloatValue : public Value
{
public:
	explicit FloatValue(float v) : Value(ValueType_Float), value(v) {}
	static const int TYPE = ValueType_Float;
	virtual std::string toString() const override;
	float value;
};

class DoubleValue : public Value
{
public:
	explicit DoubleValue(double v) : Value(ValueType_Double), value(v) {}
	static const int TYPE = ValueType_Double;
	virtual std::string toString() const override;
	double value;
};

class BoolValue : public Value
{
public:
	explicit BoolValue(bool v) : Value(ValueType_Bool), value(v) {}
	static const int TYPE = ValueType_Bool;
	bool value;
};

class StringValue : public Value
{
public:
	explicit StringValue(const std::string& v) : Value(ValueType_String), value(v) {}
	static const int TYPE = ValueType_String;
	std::string value;
};

// Holds the UTF-8 encoding of one character.
class CharValue : public Value
{
public:
	explicit CharValue(const std::string& v) : Value(ValueType_Char), value(v) {}
	static const int TYPE = ValueType_Char;
	std::string value;
};

class StructureValue : public Value
{
public:
	// Copies the vector of references; the field values themselves are shared with the caller.
	explicit StructureValue(const std::vector<ValueRef>& fields_) : Value(ValueType_Structure), fields(fields_) {}
	static const int TYPE = ValueType_Structure;
	virtual std::string toString() const override;
	std::vector<ValueRef> fields;
};

// A function with its captured variables. The definition is borrowed from the program tree.
class FunctionValue : public Value
{
public:
	FunctionValue(FunctionDefinition* func_def_, const Reference<StructureValue>& captured_vars_)
	:	Value(ValueType_Function), func_def(func_def_), captured_vars(captured_vars_) {}
	static const int TYPE = ValueType_Function;
	virtual std::string toString() const override { return "Function"; }
	// A plain pointer that does not keep the definition alive, so the program tree must outlive
	// this value.
	FunctionDefinition* func_def;
	Reference<StructureValue> captured_vars;
};

class ArrayValue : public Value
{
public:
	// Starts empty; the creator then appends to elements.
	ArrayValue() : Value(ValueType_Array) {}
	static const int TYPE = ValueType_Array;
	virtual std::string toString() const override;
	std::vector<ValueRef> elements;
};

class VArrayValue : public Value
{
public:
	VArrayValue() : Value(ValueType_VArray) {}
	static const int TYPE = ValueType_VArray;
	virtual std::string toString() const override;
	std::vector<ValueRef> elements;
};

class VectorValue : public Value
{
public:
	VectorValue() : Value(ValueType_Vector) {}
	explicit VectorValue(const std::vector<ValueRef>& elements_) : Value(ValueType_Vector), elements(elements_) {}
	static const int TYPE = ValueType_Vector;
	virtual std::string toString() const override;
	std::vector<ValueRef> elements;
};

class TupleValue : public Value
{
public:
	TupleValue() : Value(ValueType_Tuple) {}
	explicit TupleValue(const std::vector<ValueRef>& elements_) : Value(ValueType_Tuple), elements(elements_) {}
	static const int TYPE = ValueType_Tuple;
	virtual std::string toString() const override;
	std::vector<ValueRef> elements;
};

// The value as T when its kind matches; otherwise BaseException "Type error.".
void throwValueTypeError();

// Returns a borrowed pointer and leaves the reference count alone, so the caller must keep a
// reference for as long as the pointer is used. The kind must match exactly; a DoubleValue is not
// converted to a FloatValue.
template <class T>
T* checkedCast(const ValueRef& v)
{
	// The null test comes first, so value_type is not read through a null reference. The throw
	// sits in a separate function, which spares this header the exception class.
	if(v.isNull() || v->value_type != T::TYPE)
		throwValueTypeError();
	// Reached only on a match, since the call above does not return.
	return static_cast<T*>(v.getPointer());
}

} // namespace Sorvel
