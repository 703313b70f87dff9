#pragma once

// The compositing tag: hides an object from the camera or gives it a mask name.

#include "exporters/cveltra/fakehost/TagPlugin.h"

constexpr int32_t COMPOSITING_TAG_ID = 1029978;
constexpr int32_t COMPOSITING_INVISIBLE_TO_CAMERA = 1100;
constexpr int32_t COMPOSITING_MASK_NAME = 1102;

class CompositingTagData : public fakehost::TagData
{
public:
	static fakehost::TagData* alloc() { return new CompositingTagData(); }
	bool init(fakehost::Tag& tag) override;
	bool getDescription(fakehost::Tag& tag, fakehost::Description& description, int64_t& flags) override;
};

bool registerCompositingTag();
