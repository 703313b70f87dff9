/*
 * Checks the text form of interpreter values and the behaviour of checkedCast. Expected texts come
 * from a table of pairs; the casts cover a match, wrong kinds and null, along with the reference
 * count and the error message.
 */
#include "sorvel/Value.h"

#include "sorvel/BaseException.h"
#include <gtest/gtest.h>
#include <limits>

using namespace Sorvel;

TEST(Value, Texts)
{
	Reference<TupleValue> tuple = new TupleValue();
	tuple->elements.push_back(new FloatValue(2.f));
	tuple->elements.push_back(new DoubleValue(0.5));

	Reference<ArrayValue> array_of_vectors = new ArrayValue();
	for(int i = 0; i < 2; ++i)
		array_of_vectors->elements.push_back(new VectorValue({ new FloatValue(1.f) }));

	Reference<ArrayValue> ints = new ArrayValue();
	ints->elements.push_back(new IntValue(1, true));
	ints->elements.push_back(new IntValue(2, true));

	// Kinds without their own text show as "Value" inside containers too, so a structure of 1.0
	// and true gives "{1., Value}".
	const std::pair<ValueRef, const char*> cases[] = {
		{ new ArrayValue(), "array[]" },
		{ new StructureValue({}), "{}" },
		{ new StructureValue({ new DoubleValue(1.0), new BoolValue(true) }), "{1., Value}" },
		{ tuple, "tuple[2.f, 0.5]" },
		{ array_of_vectors, "array[vector[1.f], vector[1.f]]" },
		{ ints, "array[Value, Value]" },
		{ new VArrayValue(), "varray[]" },
		{ new IntValue(3, true), "Value" },
		{ new BoolValue(true), "Value" },
		{ new StringValue("s"), "Value" },
		{ new CharValue("c"), "Value" },
		{ new FunctionValue(nullptr, new StructureValue({})), "Function" },
		{ new FloatValue(1.5f), "1.5f" },
		{ new FloatValue(std::numeric_limits<float>::quiet_NaN()), "NaN" },
		{ new FloatValue(-std::numeric_limits<float>::infinity()), "-Inf" },
		{ new DoubleValue(1.0), "1." },
	};
	for(const auto& c : cases)
		EXPECT_EQ(c.first->toString(), c.second);
}

TEST(Value, CheckedCasts)
{
	ValueRef s = new StructureValue({ new IntValue(1, true) });
	EXPECT_EQ(s->getRefCount(), 1);
	EXPECT_EQ(checkedCast<StructureValue>(s), s.getPointer());
	// Still 1: the cast returned a plain pointer and took no reference.
	EXPECT_EQ(s->getRefCount(), 1);

	// The last entry is a null reference, which must give the same error as a wrong kind.
	const ValueRef wrong[] = { new TupleValue(), new IntValue(1, true), ValueRef() };
	for(const ValueRef& v : wrong)
	{
		try
		{
			checkedCast<StructureValue>(v);
			FAIL();
		}
		catch(BaseException& e)
		{
			EXPECT_EQ(e.what(), "Type error.");
			// No source position was attached, so both texts agree.
			EXPECT_EQ(e.messageWithPosition(), "Type error.");
		}
	}
	EXPECT_NO_THROW(checkedCast<VectorValue>(ValueRef(new VectorValue())));
	// Kinds are compared exactly, so a double is not narrowed to a float.
	EXPECT_THROW(checkedCast<FloatValue>(ValueRef(new DoubleValue(1.0))), BaseException);
}
