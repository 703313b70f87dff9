/*
 * Supplies material tests with parameters whose answers are known in advance, so results can be
 * compared with literal numbers. Each fixed parameter ignores the hit and the directions and
 * returns stored or hard-coded values, while its kind and code string steer how a material
 * classifies and hashes it. The sampling and comparison helpers serve tests that draw directions
 * and check spectra lane by lane.
 */
#pragma once

// Stand-in parameters with fixed records and lane-wise checks shared by the material tests (test
// programs only); flat hits come from MaterialTestParams.h, the GPU code link check from
// MaterialGpuTestUtils.h.

#include "render/materials/MaterialHelpers.h"
#include "render/materials/MaterialTestParams.h"
#include "render/materials/Material.h"
#include "render/geometry/FullHitInfo.h"
#include "render/spectral/ConstantMatParameters.h"
#include "render/shading/ShaderCodeRewriting.h"
#include "render/spectral/GpuInterfaceTestUtils.h"
#include "render/spectral/MaterialShaderTypes.h"
#include "render/spectral/Spectrum.h"
#include "render/spectral/SpectrumKinds.h"
#include "sorvel/BaseException.h"
#include "sorvel/FunctionDefinition.h"
#include "sorvel/NameMangling.h"
#include "sorvel/SourceBuffer.h"
#include "sorvel/VirtualMachine.h"
#include "core/FileUtils.h"
#include "core/PCG32.h"

#include <gtest/gtest.h>
#include <xxhash.h>

#include <cmath>
#include <string>
#include <vector>

#ifdef VELTRA_STORED_CODE_BASE_DIR
#include "render/materials/MaterialGpuTestUtils.h"
#endif

namespace MaterialTestFixtures
{

using MaterialHelpers::PI;
using MaterialHelpers::INV_PI;

using MaterialTest::normalised;
using MaterialTest::flatHit;

// A spectrum parameter with fixed lanes, kind, record and code.
class FixedSpectrumParam : public SpectrumMatParameter
{
public:
	// The record does not depend on v. Its first field is 7, against 3 and 4 in the displacement
	// and vec3 fixtures and -1 in the empty records, so a written stream shows which parameter
	// each record came from.
	FixedSpectrumParam(const SpectralVector& v, int32_t kind_ = ConstantKind, const std::string& code_ = "")
	:	SpectrumMatParameter(kind_), value(v), code(code_), record{ 7, 1, 0.25f, 0.5f, 0.75f } {}

	void eval(const FullHitInfo&, const Vec4f&, const Vec4f&, const WavelengthInfo&, SpectralVector& out) const override { out = value; }
	// Unrelated to value and partly outside [0, 1]: clampedAlbedoRGB turns it into (0, 0.25, 1,
	// 0).
	Colour4f evalRGB(const FullHitInfo&, const Vec4f&, const Vec4f&) const override { return Colour4f(-0.5f, 0.25f, 1.5f, 0.f); }
	bool isZero() const override { return value == SpectralVector(0.f); }
	// Follows the kind alone, so a texture or shader kind reports non-constant although the lanes
	// never change.
	bool isConstant() const override { return kind == ConstantKind; }
	Colour4f getConstantRGB() const override { return Colour4f(0.f); }
	float luminance() const override { return 1.f; }
	BasicSpectrumParamData getBasicMaterialData(MaterialDataWriter&) const override { return record; }
	SorvelCodePieces emitSorvelCode(const SorvelParamEmitContext&, const std::string&, const std::string&) const override { return SorvelCodePieces(); }
	// Only the code text is hashed. Parameters with equal code feed equal bytes whatever their
	// value or record, and empty code adds no bytes.
	void addToCodeHash(XXH64_state_t* state) const override { XXH64_update(state, code.data(), code.size()); }

	SpectralVector value;
	std::string code;
	BasicSpectrumParamData record;
};

// A displacement that is present but flat: it evaluates to 0 with zero derivatives, yet isZero()
// is false, so code that tests for presence takes the non-null path while the geometry stays
// unchanged.
class FixedDisplaceParam : public DisplaceMatParameter
{
public:
	explicit FixedDisplaceParam(int32_t kind_, const std::string& code_ = "") : DisplaceMatParameter(kind_), code(code_), record{ 3, 2, 1, 0.125f } {}
	float eval(const DisplaceEvalContext&) const override { return 0.f; }
	float evalAtUV(const Vec2f&) const override { return 0.f; }
	void evalPartialDerivs(const DisplaceEvalContext&, float& a, float& b) const override { a = b = 0.f; }
	bool variesOverPolygon(const PolygonDisplaceContext&) const override { return false; }
	bool isZero() const override { return false; }
	bool isConstant() const override { return kind == ConstantKind; }
	float getConstantValue() const override { return 0.f; }
	int getUVSetIndex() const override { return 0; }
	BasicScalarParamData getBasicMaterialData(MaterialDataWriter&) const override { return record; }
	SorvelCodePieces emitSorvelCode(const SorvelParamEmitContext&, const std::string&, const std::string&) const override { return SorvelCodePieces(); }
	void addToCodeHash(XXH64_state_t* state) const override { XXH64_update(state, code.data(), code.size()); }
	std::string code;
	BasicScalarParamData record;
};

// A normal map whose vector is always (0, 0, 1, 0), purely along the third axis; the kind, code
// and record are what tests vary or look for.
class FixedVec3Param : public Vec3MatParameter
{
public:
	explicit FixedVec3Param(int32_t kind_, const std::string& code_ = "") : Vec3MatParameter(kind_), code(code_), record{ 4, 1, 0.f, 0.f, 0.f } {}
	Vec4f eval(const HitInfo&, const UVCoordEvaluator&, const Vec4f&, const Vec4f&, const Vec4f&, const Vec4f&) const override { return Vec4f(0, 0, 1, 0); }
	BasicSpectrumParamData getBasicMaterialData(MaterialDataWriter&) const override { return record; }
	SorvelCodePieces emitSorvelCode(const SorvelParamEmitContext&, const std::string&, const std::string&) const override { return SorvelCodePieces(); }
	void addToCodeHash(XXH64_state_t* state) const override { XXH64_update(state, code.data(), code.size()); }
	std::string code;
	BasicSpectrumParamData record;
};

inline Reference<SpectrumMatParameter> uniformAlbedo(float v) { return MaterialTest::uniform(v); }

// A direction uniform over the sphere.
inline Vec4f uniformSphere(PCG32& rng)
{
	// Equal steps in z cover equal areas of the sphere, so a uniform z and a uniform angle give
	// uniform directions. Draws of 0.25 and 0.25 give z = 0.5, phi = pi/2 and r = 0.866, hence (0,
	// 0.866, 0.5). Swapping the two draws would change the directions a seed produces.
	const float z = 1.f - 2.f * rng.unitRandom();
	const float phi = 2.f * PI * rng.unitRandom();
	// The max keeps rounding near the poles from putting a negative number under the root.
	const float r = std::sqrt(std::max(0.f, 1.f - z * z));
	return Vec4f(r * std::cos(phi), r * std::sin(phi), z, 0.f);
}

inline void expectLanesNear(const SpectralVector& v, const SpectralVector& expected, float tol)
{
	// The tolerance is absolute. EXPECT_NEAR does not stop the loop, so each failing lane is
	// reported, and a NaN lane fails.
	for(int i = 0; i < 8; ++i)
		EXPECT_NEAR(v[i], expected[i], tol) << "lane " << i;
}

// The values are positional, so they depend on the field order of EvaluateBSDFArgs.
inline const EvaluateBSDFArgs FLAT_ARGS = { 0.f, false, true };

#ifdef VELTRA_STORED_CODE_BASE_DIR
using MaterialGpuTest::linkMaterialCode;
#endif

} // namespace MaterialTestFixtures
