#pragma once

#include "qt/nodemodel/UIChannelParams.h"
#include "qt/nodemodel/UINode.h"
#include "sdk/Medium.h"
#include "core/Reference.h"

#include <cstdint>

// The editable form of a medium node's medium.
class UIMedium : public UINode
{
public:
	UIMedium();
	// The defaults, then the medium's values.
	explicit UIMedium(const Veltra::MediumRef& medium);

	virtual int getType() const override { return 1; }

	void setDefaults();

	// A new medium, in no node yet. Throws Veltra::Exception "Unknown medium type." for a type
	// that is neither basic nor atmosphere, unless it is the type of the loaded medium.
	Veltra::MediumRef buildMediumNode() const;

	int type; // 0 basic, 3 atmosphere
	int32_t precedence;
	double ior;
	double cauchyBCoeff;
	double maxExtinctionCoeff;
	UIVolumeParamRef absorption;
	UIVolumeParamRef scattering; // its `enabled` says whether the medium scatters
	bool fastSSS;
	double atmosphereCenter[3];
	double atmosphereTurbidity;

	// A copy of a loaded medium of a kind no editor shows (dermis, epidermis); it is built
	// again with the edited name and precedence. Null otherwise.
	Veltra::MediumRef uneditedMedium;
};

typedef Reference<UIMedium> UIMediumRef;
