/*
 * Deletes a light's shadow generator on replacement and on destruction.
 */
#include "exporters/max/fakehost/Lights.h"

namespace MaxSDK
{

GenLight::~GenLight() { delete shadow; }

void GenLight::SetShadowGenerator(ShadowType* s)
{
	// Setting the current generator again must not delete it.
	if(s == shadow)
		return;
	delete shadow;
	shadow = s;
}

} // namespace MaxSDK
