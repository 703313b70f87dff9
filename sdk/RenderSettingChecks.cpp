/*
 * Checks render settings and returns the first problem found as a readable sentence, or an empty
 * string when there is none. The order is fixed: integer ranges, halt conditions, contribution
 * clamping, then the cubic downsize filter. The settings themselves are not changed.
 */
#include "sdk/RenderSettingChecks.h"

#include "sdk/SceneNodeRenderSettings.h"
#include "sdk/RenderFilters.h"
#include "core/StringUtils.h"

#include <cmath>
#include <cstdint>

namespace Veltra
{

// setting_out may be null; otherwise it receives the name of the offending setting, and it is left
// untouched when all checks pass.
std::string renderSettingsError(const SceneNodeRenderSettings& rs, std::string* setting_out)
{
	typedef SceneNodeRenderSettings S;
	// A path depth below 0 ends every path before its first vertex: a black picture.
	constexpr int32_t NO_MAX = INT32_MAX;
	// Each row pairs a name with a pointer to member and an inclusive range, so a further integer
	// setting needs only a new row.
	const struct { const char* name; OptionalInt S::* member; int32_t min, max; } counts[] = {
		{ "width", &S::width, 1, 1000000 }, { "height", &S::height, 1, 1000000 }, { "super_sample_factor", &S::super_sample_factor, 1, 64 },
		{ "max_depth", &S::max_depth, 0, NO_MAX } };
	for(const auto& c : counts)
	{
		const OptionalInt& setting = rs.*c.member;
		const int32_t value = setting.value;
		// Unset values are skipped. A set super_sample_factor of 65 exceeds 64 and yields "Invalid
		// render setting super_sample_factor 65: it must be between 1 and 64."
		if(setting.is_set && (value < c.min || value > c.max))
		{
			if(setting_out)
				*setting_out = c.name;
			const std::string range = c.max == NO_MAX ? StringUtils::toString(c.min) + " or more" :
				"between " + StringUtils::toString(c.min) + " and " + StringUtils::toString(c.max);
			return std::string("Invalid render setting ") + c.name + " " + StringUtils::toString(value) + ": it must be " + range + ".";
		}
	}
	const struct { const char* name; OptionalDouble S::* member; } halts[] = {
		{ "halt_time", &S::halt_time }, { "halt_samples_per_pixel", &S::halt_samples_per_pixel } };
	// Only NaN is refused here; infinite halt values pass.
	for(const auto& h : halts)
		if((rs.*h.member).is_set && std::isnan((rs.*h.member).value))
		{
			if(setting_out)
				*setting_out = h.name;
			return std::string("Invalid render setting ") + h.name + " NaN.";
		}
	// Every path would be clamped to nothing: a black picture.
	if(rs.clamp_contributions.value && !(rs.max_contribution.value >= 0))
	{
		if(setting_out)
			*setting_out = "max_contribution";
		return "Render setting max_contribution is " + StringUtils::doubleToString(rs.max_contribution.value) +
			"; it must be 0 or more while clamp_contributions is on.";
	}
	// A filter that reaches no neighbour weighs every pixel 0.
	if(rs.downsize_filter.nonNull() && rs.downsize_filter->getType() == DownsizeFilter::DownsizeFilterType_MNCubic)
	{
		// The cast is valid because getType() has just confirmed the kind.
		const DownsizeFilterMNCubic& filter = static_cast<const DownsizeFilterMNCubic&>(*rs.downsize_filter);
		// Written as a negated comparison so that NaN is refused along with 0 and negative radii.
		if(!(filter.radius > 0))
		{
			if(setting_out)
				*setting_out = "downsize_filter";
			return "Render setting downsize_filter mn_cubic radius is " + StringUtils::doubleToString(filter.radius) + "; it must be greater than 0.";
		}
		// A weight that is not a number makes every pixel not a number.
		const struct { const char* name; double value; } weights[] = { { "blur", filter.blur }, { "ring", filter.ring } };
		for(const auto& w : weights)
			if(!std::isfinite(w.value))
			{
				if(setting_out)
					*setting_out = "downsize_filter";
				return std::string("Render setting downsize_filter mn_cubic ") + w.name + " is " + StringUtils::doubleToString(w.value) +
					"; it must be a finite number.";
			}
	}
	return std::string();
}

} // namespace Veltra
