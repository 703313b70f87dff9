#pragma once

// Parameter writes to materials through the host's parameter interface: a material plug-in
// whose object also implements MaterialParameterSlots sees each write first.

#include "exporters/cveltra/fakehost/Host.h"

#include <cstdint>

namespace fakehost
{

// The plug-in's answer that it handled the write itself: the host stores nothing.
constexpr int32_t DESCFLAGS_SET_PARAM_SET = 2;

class MaterialParameterSlots
{
public:
	virtual ~MaterialParameterSlots() = default;
	// Before the host stores a parameter's new value: false refuses the write; flags may get
	// DESCFLAGS_SET_PARAM_SET.
	virtual bool setParameter(Material& node, int32_t id, const Value& value, int32_t& flags) = 0;
	// A parameter read: true with the value when the plug-in answered it, false for the host's
	// default (the container's value).
	virtual bool getParameter(Material& node, int32_t id, Value& value_out, int32_t& flags)
	{
		(void)node, (void)id, (void)value_out, (void)flags;
		return false;
	}
};

// Writes the parameter as the host does: the plug-in's slot first, then (unless it refused or
// handled the write) the value goes into the material's container. False when refused.
bool setMaterialParameter(Material& material, int32_t id, const Value& value);
// Reads the parameter as the host does: the plug-in's answer, else the container's value. False
// when there is neither.
bool getMaterialParameter(Material& material, int32_t id, Value& value_out);

} // namespace fakehost
