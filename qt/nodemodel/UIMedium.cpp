/*
 * Converts between a scene-description medium and the plain values an editor changes. Reading
 * starts from the defaults and overwrites them with what the medium holds; building makes a new
 * medium from the values. Kinds without editable values of their own travel as a private copy,
 * taken on reading and copied again on each build. `type` picks the group of values a build uses,
 * and the others stay untouched, so switching the type and back loses nothing.
 */
#include "qt/nodemodel/UIMedium.h"

#include "core/Exception.h"

using namespace Veltra;

namespace
{

// An unshared copy of a medium of a kind the editor only passes on; null for other kinds.
MediumRef copyOfUneditable(const Medium& medium)
{
	MediumRef copy;
	if(medium.getType() == Medium::DermisType)
		copy = new Dermis(static_cast<const Dermis&>(medium).hemoglobin_fraction);
	else if(medium.getType() == Medium::EpidermisType)
	{
		const Epidermis& e = static_cast<const Epidermis&>(medium);
		copy = new Epidermis(e.melanin_fraction, e.melanin_type_blend);
	}
	else
		return copy;
	// The constructors above get only the values particular to the kind; these shared fields have
	// to be carried over separately.
	copy->name = medium.name;
	copy->precedence = medium.precedence;
	copy->fast_sss = medium.fast_sss;
	return copy;
}

} // namespace


UIMedium::UIMedium()
{
	setDefaults();
}


UIMedium::UIMedium(const MediumRef& medium)
{
	setDefaults();
	if(medium.isNull())
		return;

	name = medium->name.str();
	precedence = medium->precedence;
	type = medium->getType();
	if(type == Medium::BasicMediumType)
	{
		const BasicMedium& m = static_cast<const BasicMedium&>(*medium);
		ior = m.ior;
		cauchyBCoeff = m.cauchy_b_coeff;
		maxExtinctionCoeff = m.max_extinction_coeff;
		if(m.absorption_coefficient.nonNull())
			absorption->setFromSDK(m.absorption_coefficient.getPointer());
		if(m.subsurface_scattering.nonNull())
		{
			if(m.subsurface_scattering->scattering_coefficient.nonNull())
				scattering->setFromSDK(m.subsurface_scattering->scattering_coefficient.getPointer());
			// Set even when the coefficient is null: the medium then scatters with the default
			// coefficient.
			scattering->enabled = true;
		}
		fastSSS = m.fast_sss;
	}
	else if(type == Medium::AtmosphereType)
	{
		const Atmosphere& a = static_cast<const Atmosphere&>(*medium);
		for(int i = 0; i < 3; ++i)
			atmosphereCenter[i] = a.center[i];
		atmosphereTurbidity = a.turbidity;
	}
	else
		uneditedMedium = copyOfUneditable(*medium);
}


void UIMedium::setDefaults()
{
	name = "Medium";
	type = Medium::BasicMediumType;
	precedence = 10;
	ior = 1.6;
	cauchyBCoeff = 0.0;
	maxExtinctionCoeff = 1.0;
	absorption = new UIVolumeParam(ChannelAbsorption);
	absorption->required = true;
	scattering = new UIVolumeParam(ChannelScattering);
	fastSSS = false;
	for(int i = 0; i < 3; ++i)
		atmosphereCenter[i] = 0;
	atmosphereTurbidity = 1.0;
	// Drops a copy kept from an earlier load, so the constructor must call this before it reads
	// the medium.
	uneditedMedium = MediumRef();
}


MediumRef UIMedium::buildMediumNode() const
{
	MediumRef medium;
	if(type == Medium::BasicMediumType)
	{
		Reference<BasicMedium> m = new BasicMedium();
		m->ior = ior;
		m->cauchy_b_coeff = cauchyBCoeff;
		m->max_extinction_coeff = maxExtinctionCoeff;
		m->absorption_coefficient = absorption->toSDK();
		// The UI values hold no phase function, so a loaded Henyey-Greenstein one is built back as
		// uniform.
		if(scattering->enabled)
			m->subsurface_scattering = new SubsurfaceScattering(scattering->toSDK(), new UniformPhaseFunction());
		m->fast_sss = fastSSS;
		medium = m;
	}
	else if(type == Medium::AtmosphereType)
		medium = new Atmosphere(atmosphereCenter, atmosphereTurbidity);
	else if(uneditedMedium.nonNull() && uneditedMedium->getType() == type)
		medium = copyOfUneditable(*uneditedMedium);
	// Still null when the type does not match the kept copy, for example type 2 after a dermis
	// (type 1) was loaded.
	if(medium.isNull())
		throw Veltra::Exception("Unknown medium type.");

	// Comes after the copying so that the edited name and precedence replace the loaded ones.
	medium->name = String(name);
	medium->precedence = precedence;
	return medium;
}
