#pragma once

// A host string held by reference: copies share one text object, counted by its holders, as the
// host's own shared strings are. Empty holds no object.

#include "exporters/cveltra/fakehost/HostString.h"

#include <memory>

namespace fakehost
{

class SharedString
{
public:
	SharedString() = default;
	SharedString(const String& text) : shared(std::make_shared<const String>(text)) {}

	operator const String&() const { return shared ? *shared : emptyText(); }
	// The text object shared (null: none) and the number of its holders.
	const String* object() const { return shared.get(); }
	long useCount() const { return shared.use_count(); }

private:
	static const String& emptyText()
	{
		static const String empty;
		return empty;
	}
	std::shared_ptr<const String> shared;
};

} // namespace fakehost
