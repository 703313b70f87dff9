#pragma once

#include "sorvel/ExternalFunction.h"
#include "sorvel/HeapObjects.h"
#include <vector>

// The run-time support functions that every virtual machine registers as external
// functions: allocation and release of strings, varrays and closures, and the string and
// character operations of the language.
//
// Native bodies take and return strings as HeapString pointers and chars as PackedChar.
// They never report errors: malformed UTF-8 gives the results of the byte formulas, an index
// outside the text gives char 0, and they never read outside a string's text.
//
// Interpreter bodies take the argument values in parameter order and throw
// Sorvel::BaseException ("Type error." for a value of the wrong kind).
namespace Sorvel
{

// Appends the thirteen run-time support functions, in registration order.
void addRunTimeSupportFunctions(std::vector<ExternalFunctionRef>& functions);

int64_t stringLengthNative(const HeapString* s); // characters: bytes outside 0x80..0xBF
HeapString* concatStringsNative(const HeapString* a, const HeapString* b); // refcount 1, flags heap
HeapString* charToStringNative(PackedChar c); // refcount 1, flags heap
int32_t codePointNative(PackedChar c);
PackedChar stringElemNative(const HeapString* s, int64_t index); // 0 when out of bounds
bool compareEqualStringNative(const HeapString* a, const HeapString* b);
bool compareNotEqualStringNative(const HeapString* a, const HeapString* b);

ValueRef stringLengthInterpreted(const std::vector<ValueRef>& args);
ValueRef concatStringsInterpreted(const std::vector<ValueRef>& args);
ValueRef charToStringInterpreted(const std::vector<ValueRef>& args);
ValueRef codePointInterpreted(const std::vector<ValueRef>& args); // "Invalid Unicode character"
ValueRef stringElemInterpreted(const std::vector<ValueRef>& args); // "out of bounds"
ValueRef compareEqualStringInterpreted(const std::vector<ValueRef>& args);
ValueRef compareNotEqualStringInterpreted(const std::vector<ValueRef>& args);
// The argument is an IntValue holding the address of a zero-terminated text.
ValueRef allocateStringInterpreted(const std::vector<ValueRef>& args);
// The empty value reference: allocations have no meaning to the interpreter.
ValueRef emptyValueInterpreted(const std::vector<ValueRef>& args);

} // namespace Sorvel

// Called by code compiled with trace output after each float let variable: prints
// "name = value" as one line on standard output. Reached by symbol name.
extern "C" void tracePrintFloat(const char* name, float x);
