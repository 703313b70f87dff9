#pragma once

#include "exporters/cveltra/fakehost/Host.h"

#include <cstdint>
#include <string>

// Helpers that add one parameter each to a host description built at run time. Each starts
// from the host's default settings of the data type and writes only the settings it names;
// the host's answer to the addition is not passed on.

// A group; returns its number.
int32_t addGroupParam(fakehost::Description& description, int32_t id, int32_t parent);
// An integer choice whose entries are the container's labels under their choice numbers.
void addCycleParam(fakehost::Description& description, int32_t id, const std::string& name, int32_t parent, const fakehost::Container& choices);
// A colour with its editor open.
void addColorParam(fakehost::Description& description, int32_t id, const std::string& name, int32_t parent);
// A vector limited to 0...5 in each component, in steps of 0.1, as plain reals.
void addVectorParam(fakehost::Description& description, int32_t id, const std::string& name, int32_t parent);
// A real with its limits and step, as a plain real.
void addRealParam(fakehost::Description& description, int32_t id, const std::string& name, int32_t parent, double minimum, double maximum,
	double step);
// A real shown as a slider with its own range, in the given unit.
void addRealSliderParam(fakehost::Description& description, int32_t id, const std::string& name, int32_t parent, double minimum,
	double maximum, double step, double slider_minimum, double slider_maximum, int64_t unit);
// A shader slot: a link shown in the host's texture box.
void addLinkParam(fakehost::Description& description, int32_t id, const std::string& name, int32_t parent);
// A separator line, numbered 0.
void addSeparatorParam(fakehost::Description& description, int32_t parent);
void addBoolParam(fakehost::Description& description, int32_t id, const std::string& name, int32_t parent);
// A text, in the multi-line box when asked for.
void addStringParam(fakehost::Description& description, int32_t id, const std::string& name, int32_t parent, bool multi_line);

// Turns the integer parameter the description declares under id into a choice of the
// document's light layers ("Layer 1: <name>", ...), in group 803. The stored value is reset to
// 0 when it is not a layer and written back. False when an argument is missing; true, with
// nothing changed, when the description has no such parameter or the document no render
// settings; else the host's answer to the replacement.
bool addLayerCycleParam(fakehost::Description* description, fakehost::Container* data, int32_t id, fakehost::Document* document);

// The group the light-layer choice goes into, and the link setting of shader slots.
constexpr int32_t LAYER_CYCLE_GROUP = 803;
constexpr int32_t DESC_LINK_SHADER_SLOT = 65;
