/*
 * Adds the radiance of two environment emitters, each scaled by its own weight, and
 * importance-samples the sum as a mixture. The build step prepares both emitters and turns the
 * weights into selection probabilities, which evaluation, sampling and the pdf for a normal all
 * share. Whichever emitter supplies a direction, the other is evaluated there too, so radiance and
 * pdf describe the whole sum.
 */
#include "render/camera/SunSkyMapSumEnvEmitter.h"

#include "render/geometry/PathSampler.h"

#include <algorithm>


// Both probabilities stay 0 until build runs; sampling before that would take the other emitter
// and report a pdf scaled to 0.
SunSkyMapSumEnvEmitter::SunSkyMapSumEnvEmitter(const Reference<EnvEmitter>& sun_sky_, const Reference<EnvEmitter>& other_, float sun_sky_weight_,
	float other_weight_)
:	EnvEmitter(SunSkyMapSumEnvEmitterType),
	sun_sky(sun_sky_),
	other(other_),
	sun_sky_weight(sun_sky_weight_),
	other_weight(other_weight_),
	sun_sky_prob(0),
	other_prob(0)
{}


SunSkyMapSumEnvEmitter::~SunSkyMapSumEnvEmitter() {}


void SunSkyMapSumEnvEmitter::build(PrintOutput& print_output, Veltra::TaskManager& task_manager)
{
	sun_sky->build(print_output, task_manager);
	other->build(print_output, task_manager);

	// Only whether a weight is zero matters, not its size: weights 10 and 0.1 still give 0.5 each.
	// The probabilities sum to 1 in every case; two zero weights end here with 0 and 1.
	if(sun_sky_weight == 0)
	{
		sun_sky_prob = 0;
		other_prob = 1;
	}
	else if(other_weight != 0)
	{
		sun_sky_prob = 0.5f;
		other_prob = 0.5f;
	}
	else
	{
		sun_sky_prob = 1;
		other_prob = 0;
	}
}


void SunSkyMapSumEnvEmitter::evaluate(const Vec4f& dir, const WavelengthInfo& wl, const Vec4f* normal, bool two_sided, bool want_pdf,
	EnvEmitterEvalResult& result_out) const
{
	EnvEmitterEvalResult s, o;
	sun_sky->evaluate(dir, wl, normal, two_sided, want_pdf, s);
	other->evaluate(dir, wl, normal, two_sided, want_pdf, o);
	result_out.radiance = s.radiance * sun_sky_weight + o.radiance * other_weight;
	result_out.pdf = other_prob * o.pdf + sun_sky_prob * s.pdf;
	result_out.pdf_no_normal = other_prob * o.pdf_no_normal + sun_sky_prob * s.pdf_no_normal;
	// The sum carries the sun-sky layer, even where the other emitter supplies the radiance.
	result_out.layer = s.layer;
}


bool SunSkyMapSumEnvEmitter::sampleDirection(PathSampler& sampler, const WavelengthInfo& wl, const Vec4f* normal, bool two_sided,
	EnvEmitterSample& sample_out) const
{
	if(sampler.next1D() >= sun_sky_prob)
	{
		EnvEmitterSample o;
		if(!other->sampleDirection(sampler, wl, normal, two_sided, o))
			return false;
		EnvEmitterEvalResult s;
		// The pdf is requested because the mixture needs both: with probabilities 0.5, pdfs 0.2
		// and 0.6 combine to 0.4.
		sun_sky->evaluate(o.dir, wl, normal, two_sided, true, s);
		sample_out.radiance = s.radiance * sun_sky_weight + o.radiance * other_weight;
		sample_out.dir = o.dir;
		sample_out.pdf = other_prob * o.pdf + sun_sky_prob * s.pdf;
		sample_out.pdf_no_normal = other_prob * o.pdf_no_normal + sun_sky_prob * s.pdf_no_normal;
		sample_out.layer = s.layer;
		sample_out.phi = o.phi;
		sample_out.theta = o.theta;
		sample_out.extra = o.pdf_no_normal; // the other emitter's own value, for pdfForNormal
		sample_out.emitter_type = o.emitter_type;
		sample_out.sampled_sun = 0;
		return true;
	}

	if(!sun_sky->sampleDirection(sampler, wl, normal, two_sided, sample_out))
		return false;
	EnvEmitterEvalResult o;
	other->evaluate(sample_out.dir, wl, normal, two_sided, true, o);
	// sample_out still holds the sun-sky's own values, so each field is read and replaced in one
	// statement. Fields not assigned here, such as extra and emitter_type, stay as that emitter
	// left them.
	sample_out.radiance = sample_out.radiance * sun_sky_weight + o.radiance * other_weight;
	sample_out.pdf = other_prob * o.pdf + sun_sky_prob * sample_out.pdf;
	sample_out.pdf_no_normal = other_prob * o.pdf_no_normal + sun_sky_prob * sample_out.pdf_no_normal;
	return true;
}


float SunSkyMapSumEnvEmitter::pdfForNormal(const Vec4f& normal, bool two_sided, const EnvEmitterSample& sample) const
{
	// A sample drawn from the other emitter goes back to it with its own pdf without normal,
	// not the mixture's: the map emitter derives its pdf for the normal from that value.
	float other_pdf;
	// With equal type ids the sample's origin can't be told from its type, so it is passed on
	// unchanged.
	if(sample.emitter_type == other->type_id && other->type_id != sun_sky->type_id)
	{
		EnvEmitterSample own = sample;
		own.pdf_no_normal = sample.extra;
		other_pdf = other->pdfForNormal(normal, two_sided, own);
	}
	else
		other_pdf = other->pdfForNormal(normal, two_sided, sample);
	return other_prob * other_pdf + sun_sky_prob * sun_sky->pdfForNormal(normal, two_sided, sample);
}


int SunSkyMapSumEnvEmitter::getMaxLayerIndex() const
{
	// Compared as unsigned, so a negative index beats any non-negative one: -1 and 3 give -1.
	return (int)std::max((uint32_t)sun_sky->getMaxLayerIndex(), (uint32_t)other->getMaxLayerIndex());
}
