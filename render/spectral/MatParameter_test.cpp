/*
 * Checks what the parameter interface itself provides: ownership through counted references, flags
 * and default answers after construction, and exceptions that keep their message. A minimal
 * parameter around an RGB spectrum makes the abstract class usable and reports its own destruction
 * through a bool that the test supplies.
 */
#include "render/spectral/MatParameter.h"

#include "render/spectral/SpectrumKinds.h"
#include "render/spectral/WavelengthInfo.h"
#include "core/TestUtils.h"
#include "sorvel/SourceBuffer.h"

#include <gtest/gtest.h>

namespace
{

// The least a spectrum parameter implements: a held constant spectrum.
class HeldSpectrumParameter : public SpectrumMatParameter
{
public:
	// The flag is not owned and must outlive the parameter, since the destructor writes through
	// the pointer.
	explicit HeldSpectrumParameter(bool* deleted_) : SpectrumMatParameter(ConstantKind), spectrum(0.3f, 0.3f, 0.31f), deleted(deleted_) {}
	~HeldSpectrumParameter() { *deleted = true; }

	void eval(const FullHitInfo&, const Vec4f&, const Vec4f&, const WavelengthInfo& wl, SpectralVector& out) const override { spectrum.evaluate(wl, out); }
	Colour4f evalRGB(const FullHitInfo&, const Vec4f&, const Vec4f&) const override { return getConstantRGB(); }
	bool isZero() const override { return spectrum.isZero(); }
	bool isConstant() const override { return true; }
	Colour4f getConstantRGB() const override { const Colour3f c = spectrum.toRGB(); return Colour4f(c.r, c.g, c.b, 0.f); }
	float luminance() const override { return spectrum.luminance(); }
	BasicSpectrumParamData getBasicMaterialData(MaterialDataWriter&) const override { return { -1, 0, 0.3f, 0.3f, 0.31f }; }
	SorvelCodePieces emitSorvelCode(const SorvelParamEmitContext&, const std::string&, const std::string&) const override { return {}; }

	RGBSpectrum spectrum;
	bool* deleted;
};

} // namespace


TEST(MatParameter, ParametersAreHeldByReferenceAndStartWithoutFlags)
{
	bool deleted = false;
	{
		// Taking the raw pointer raises the count to 1. The end of the block drops it to 0 and
		// deletes the object, while the flag declared outside can still be read.
		Reference<SpectrumMatParameter> param = new HeldSpectrumParameter(&deleted);
		EXPECT_EQ(param->kind, SpectrumMatParameter::ConstantKind);
		EXPECT_FALSE(param->uses_min_max_cos_theta);
		EXPECT_FALSE(param->uses_object_space_functions);
		EXPECT_EQ(param->getConstantSpectrum(), nullptr); // the interface's answer unless overridden
		EXPECT_EQ(param->getRefCount(), 1);
	}
	EXPECT_TRUE(deleted); // through the virtual destructor
}

TEST(MatParameter, ConstructionFailuresAreVeltraExceptions)
{
	// The first and last cases throw a derived type but name Veltra::Exception, so code that
	// handles only the base class still gets the full message.
	EXPECT_EQ(TestUtils::messageOf<Veltra::Exception>([] { throw SpectrumMatParameterExcep("Couldn't find function 'eval'"); }),
		"Couldn't find function 'eval'");
	EXPECT_EQ(TestUtils::messageOf<ScalarMatParameterExcep>([] { throw ScalarMatParameterExcep("scalar"); }), "scalar");
	EXPECT_EQ(TestUtils::messageOf<DisplaceMatParameterExcep>([] { throw DisplaceMatParameterExcep("displace"); }), "displace");
	EXPECT_EQ(TestUtils::messageOf<Veltra::Exception>([] { throw DisplaceMatParameterExcep("displace"); }), "displace");
}
