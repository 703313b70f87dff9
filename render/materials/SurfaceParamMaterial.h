#pragma once

#include "render/materials/Material.h"
#include "render/materials/MaterialHelpers.h"

// The operations of a material that only read its bump, displacement, emission and normal-map
// parameters and its light layer. Derived holds those as the members bump, displacement,
// base_emission, emission, normal_map and layer_index.
template <class Derived>
class SurfaceParamMaterial : public Material
{
public:
	explicit SurfaceParamMaterial(uint32_t type_id) : Material(type_id) {}

	void evalBumpPartialDerivs(const DisplaceEvalContext& context, float& d_dalpha_out, float& d_dbeta_out) const override
	{
		MaterialHelpers::evalBumpPartialDerivs(self().bump.getPointer(), context, d_dalpha_out, d_dbeta_out);
	}
	float evaluateDisplacement(const DisplaceEvalContext& context) const override
	{
		return MaterialHelpers::evaluateDisplacement(self().displacement.getPointer(), context);
	}
	bool displacementVariesOverPolygon(const PolygonDisplaceContext& context) const override
	{
		return MaterialHelpers::displacementVariesOverPolygon(self().displacement.getPointer(), context);
	}
	void evalEmission(const FullHitInfo& hitinfo, const Vec4f& dir, const WavelengthInfo& wl, SpectralVector& emission_out,
		int32_t& layer_index_out) const override
	{
		evalEmissionShared(self().base_emission.getPointer(), self().emission.getPointer(), hitinfo, dir, wl, emission_out);
		layer_index_out = self().layer_index;
	}
	bool emissionSameEveryDirection() const override
	{
		return emissionSameEveryDirectionShared(self().base_emission.getPointer(), self().emission.getPointer());
	}
	bool getConstantEmittedPower(float& power_out) const override
	{
		return constantEmittedPowerShared(*this, self().base_emission.getPointer(), self().emission.getPointer(), power_out);
	}
	Vec4f computeNormalMappedNormal(const NormalMapContext& context) const override
	{
		if(self().normal_map.isNull())
			return context.N;
		return computeNormalMappedNormalShared(*this, *self().normal_map, context);
	}
	int32_t getLayerIndex() const override { return self().layer_index; }
	Reference<SpectrumMatParameter> getBaseEmissionParam() const override { return self().base_emission; }
	Reference<SpectrumMatParameter> getEmissionParam() const override { return self().emission; }

private:
	const Derived& self() const { return static_cast<const Derived&>(*this); }
};
