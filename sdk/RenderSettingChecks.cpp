#include "sdk/RenderSettingChecks.h"

#include "sdk/SceneNodeRenderSettings.h"
#include "core/StringUtils.h"

#include <cmath>
#include <cstdint>

namespace Veltra
{

std::string renderSettingsError(const SceneNodeRenderSettings& rs, std::string* setting_out)
{
	typedef SceneNodeRenderSettings S;
	const struct { const char* name; OptionalInt S::* member; int32_t max; } counts[] = {
		{ "width", &S::width, 1000000 }, { "height", &S::height, 1000000 }, { "super_sample_factor", &S::super_sample_factor, 64 } };
	for(const auto& c : counts)
	{
		const OptionalInt& setting = rs.*c.member;
		const int32_t value = setting.value;
		if(setting.is_set && (value < 1 || value > c.max))
		{
			if(setting_out)
				*setting_out = c.name;
			return std::string("Invalid render setting ") + c.name + " " + StringUtils::toString(value) + ": it must be between 1 and " +
				StringUtils::toString(c.max) + ".";
		}
	}
	const struct { const char* name; OptionalDouble S::* member; } halts[] = {
		{ "halt_time", &S::halt_time }, { "halt_samples_per_pixel", &S::halt_samples_per_pixel } };
	for(const auto& h : halts)
		if((rs.*h.member).is_set && std::isnan((rs.*h.member).value))
		{
			if(setting_out)
				*setting_out = h.name;
			return std::string("Invalid render setting ") + h.name + " NaN.";
		}
	return std::string();
}

} // namespace Veltra
