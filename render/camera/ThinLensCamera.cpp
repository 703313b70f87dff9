/*
 * Traces rays of a thin-lens camera in both directions: from a sensor point through the lens into
 * the scene, and from a scene point back through the lens onto the sensor. init derives the
 * geometry, world vectors, clipping planes and vignetting tables that the const ray methods read,
 * so it has to run before them. Both directions share one construction: a sensor point and its
 * focus point lie on a line through the lens centre, and every lens point aims at that focus
 * point. Points are built in camera space and taken to world space last, through vectors cached at
 * time 0 when the camera does not move. A diffraction filter, once built, can bend finished
 * directions.
 */
#include "render/camera/ThinLensCamera.h"

#include "render/camera/Aperture.h"
#include "render/camera/CameraExcep.h"
#include "render/camera/DiffractionFilter.h"
#include "render/spectral/WavelengthInfo.h"
#include "core/Array2D.h"
#include "core/ConPrint.h"
#include "core/FileUtils.h"
#include "core/Matrix4f.h"
#include "core/SobolSequence.h"
#include "core/StringUtils.h"
#include "graphics/Bitmap.h"
#include "graphics/ImFormatExcep.h"
#include "graphics/Image.h"
#include "graphics/ImageMap.h"
#include "graphics/PNGCodec.h"

#include <cmath>
#include <map>


// The initialiser list gives values only to members that init does not set for certain; init then
// fills the geometry. The preview comes last because it needs the aperture that init stores.
ThinLensCamera::ThinLensCamera(const std::vector<TransformKeyframe>& keyframes, const double up[3], const double forwards[3],
	double lens_radius, double focus_distance, double base_sensor_width, double base_sensor_height,
	double sensor_width, double sensor_height, double sensor_to_lens_dist, int autofocus, double exposure_duration,
	const Reference<Aperture>* aperture_, const std::string& preview_dir, double lens_shift_up_distance,
	double lens_shift_right_distance, bool write_aperture_preview)
:	Camera(CameraType_ThinLensPerspective),
	radialVignetting(false),
	transmissionNorm(1),
	autoFocus(autofocus),
	previewDir(preview_dir),
	diffractionParams{0, 0, 0},
	writeAperturePreview(write_aperture_preview)
{
	for(int i = 0; i < 4; ++i)
		radialVignettingTable[i] = 0;

	init(keyframes, up, forwards, lens_radius, focus_distance, base_sensor_width, base_sensor_height, sensor_width,
		sensor_height, sensor_to_lens_dist, exposure_duration, aperture_, lens_shift_up_distance, lens_shift_right_distance);

	if(writeAperturePreview && aperture.nonNull())
		writePreview();
}


ThinLensCamera::~ThinLensCamera() {}


void ThinLensCamera::init(const std::vector<TransformKeyframe>& keyframes, const double up[3], const double forwards[3],
	double lens_radius, double focus_distance, double base_sensor_width, double base_sensor_height,
	double sensor_width, double sensor_height, double sensor_to_lens_dist, double exposure_duration,
	const Reference<Aperture>* aperture_, double lens_shift_up_distance, double lens_shift_right_distance)
{
	lensRadius = (float)lens_radius;
	focusDistance = (float)focus_distance;
	sensorDist = (float)sensor_to_lens_dist;
	exposureDuration = (float)exposure_duration;
	lensShiftUp = (float)lens_shift_up_distance;
	lensShiftRight = (float)lens_shift_right_distance;
	// A null aperture keeps the one already held, so init can be called again for new geometry
	// alone.
	if(aperture_ && aperture_->nonNull())
		aperture = *aperture_;

	// Written as !(x > 0) so that NaN is refused together with zero and negative values. The same
	// form guards the three arguments below.
	if(!(lens_radius > 0))
		throw CameraExcep("lens_radius must be > 0.0");
	if(!(focus_distance > 0))
		throw CameraExcep("focus_distance must be > 0.0");
	if(!(sensor_to_lens_dist > 0))
		throw CameraExcep("sensor_to_lens_dist must be > 0.0");
	if(!(exposure_duration > 0))
		throw CameraExcep("exposure_duration must be > 0.0");

	lensDiameter = 2 * lensRadius;
	invLensDiameter = 1 / lensDiameter;

	const float r = lensRadius;
	// The lens bounds in camera space, flat in y because the lens lies in the plane y = 0, and
	// moved with the lens shift.
	const js::AABBox lens_box(Vec4f(lensShiftRight - r, 0, lensShiftUp - r, 1), Vec4f(lensShiftRight + r, 0, lensShiftUp + r, 1));
	// Has to precede the dirToWorld and pointToWorld calls below, which go through this transform.
	initTransform(keyframes, up, forwards, lens_box);

	baseSensorWidth = base_sensor_width;
	baseSensorHeight = base_sensor_height;
	sensorWidth = (float)sensor_width;
	sensorHeight = (float)sensor_height;
	invSensorWidth = (float)(1.0 / sensor_width);
	invSensorHeight = (float)(1.0 / sensor_height);
	lensCentre = Vec4f(lensShiftRight, 0, lensShiftUp, 1);
	sensorCentre = Vec4f(0, -sensorDist, 0, 1);
	sensorCorner = Vec4f(-sensorWidth / 2, -sensorDist, -sensorHeight / 2, 1);
	sensorDistSquared = sensorDist * sensorDist;
	sensorDistOverFocus = sensorDist / focusDistance;
	focusOverSensorDist = focusDistance / sensorDist;
	invSensorArea = 1 / (sensorWidth * sensorHeight);
	lensDiameterSquared = lensDiameter * lensDiameter;
	invLensDiameterSquared = 1 / lensDiameterSquared;

	// Reads lensCentre, sensorCentre and the sensor size, so it has to follow their assignment.
	buildClippingPlanes();

	// Cached once so that a static camera needs no transform per ray; a moving camera goes through
	// its transform at the ray's time instead.
	forwardsWorld0 = dirToWorld(forwardsVector, 0);
	rightWorld0 = dirToWorld(rightVector, 0);
	upWorld0 = dirToWorld(upVector, 0);
	sensorCentreWorld0 = pointToWorld(sensorCentre, 0);
	posWorld0 = pointToWorld(Vec4f(0, 0, 0, 1), 0);

	// Half the diagonal plus the shift length: a 0.04 x 0.03 sensor without shift gives
	// sqrt(0.0025 * 0.25) = 0.025. buildVignettingData places its radial entries by this value, so
	// it is set first.
	maxSensorRadius = std::sqrt((sensorWidth * sensorWidth + sensorHeight * sensorHeight) * 0.25f) +
		std::sqrt(lensShiftUp * lensShiftUp + lensShiftRight * lensShiftRight);

	// Without a new aperture the vignetting data of the last one stay.
	if(aperture_ && aperture_->nonNull())
		buildVignettingData();
}


// Each plane is stored as an outward unit normal n and d = dot(n, point on the plane), so points
// inside the view have dot(n, p) < d.
void ThinLensCamera::buildClippingPlanes()
{
	clippingPlanes.clear();
	const Vec4f& C = lensCentre;

	Plane behind;
	behind.normal = -forwardsVector;
	// This plane faces backwards and passes one unit behind the lens centre.
	behind.d = dot(behind.normal, C - forwardsVector);
	clippingPlanes.push_back(behind);

	// The frustum through the lens centre and 110% of the sensor, each side plane moved one
	// unit outwards.
	const Vec4f edges[4] = {
		sensorCentre + rightVector * (0.55f * sensorWidth),
		sensorCentre - rightVector * (0.55f * sensorWidth),
		sensorCentre + upVector * (0.55f * sensorHeight),
		sensorCentre - upVector * (0.55f * sensorHeight)
	};
	for(int i = 0; i < 4; ++i)
	{
		// Runs from the sensor edge through the lens centre. Since the image is inverted, the edge
		// on the right of the sensor bounds the left side of the view.
		const Vec4f v = C - edges[i];
		Vec4f n;
		// Opposite edges swap the operands of the cross product; otherwise one normal of each pair
		// would point into the view.
		switch(i)
		{
		case 0: n = crossProduct(upVector, v); break;
		case 1: n = crossProduct(v, upVector); break;
		case 2: n = crossProduct(v, rightVector); break;
		default: n = crossProduct(rightVector, v); break;
		}
		Plane p;
		p.normal = normalise(n);
		// C + normal lies one unit outside the side plane through C, which gives the outward move.
		p.d = dot(C + p.normal, p.normal);
		clippingPlanes.push_back(p);
	}
}


// Averages over one fixed set of aperture samples, reused for every table entry, so entries differ
// only through the sensor position. The results depend on the aperture, the lens and the sensor
// geometry, not on the focus distance.
void ThinLensCamera::buildVignettingData()
{
	// The first points of a 16-dimensional Sobol sequence; their first two coordinates are the
	// lens samples.
	const int N = NUM_NORMALISATION_SAMPLES;
	std::vector<ApertureSample> samples(N);
	{
		SobolSequence sobol(16);
		float point[16];
		for(int j = 0; j < N; ++j)
		{
			sobol.evalPoints(point);
			aperture->sample(Vec2f(point[0], point[1]), samples[j]);
		}
	}

	double transmission_sum = 0;
	for(int j = 0; j < N; ++j)
		transmission_sum += samples[j].transmission;
	// The reciprocal of the mean transmission: a mean of 0.5 gives 2. sampleRay uses it as the
	// weight when full importance is off.
	transmissionNorm = (float)(N / transmission_sum);

	// 1 / mean of tau / D^2 over the lens, D the squared distance from the sensor point to the
	// lens point: with it the full-importance weight averages to 1 over the lens.
	auto inverseMeanWeight = [&](const Vec4f& S)
	{
		double sum = 0;
		for(int j = 0; j < N; ++j)
		{
			const Vec4f L = lensPoint(samples[j].pos);
			const Vec4f diff = L - S;
			const float D = dot3(diff, diff);
			sum += samples[j].transmission / ((double)D * D);
		}
		return (float)(1.0 / (sum * (1.0 / N)));
	};

	const float third = 0.33333334f;
	// With a centred lens and a symmetric aperture the mean depends only on the sensor point's
	// distance from the axis, so four radii are enough. Otherwise the table has to cover both
	// sensor coordinates.
	if(lensShiftUp == 0 && lensShiftRight == 0 && aperture->isRadiallySymmetric())
	{
		radialVignetting = true;
		// Entries lie at 0, 1/3, 2/3 and 1 times maxSensorRadius, the spacing that
		// vignettingFactor assumes when it multiplies by 3.
		for(int k = 0; k < 4; ++k)
			radialVignettingTable[k] = inverseMeanWeight(Vec4f(0, -sensorDist, (float)k * maxSensorRadius * third, 1));
	}
	else
	{
		radialVignetting = false;
		Array2D<float> grid(4, 4);
		for(int i = 0; i < 4; ++i)
			for(int j = 0; j < 4; ++j)
			{
				Vec4f S;
				getSensorPosCameraSpace(Vec2f((float)i * third, (float)j * third), S);
				// The first index follows u and the second v, the order in which vignettingFactor
				// passes them to the table.
				grid.elem(i, j) = inverseMeanWeight(S);
			}
		vignettingTable2D = LookupTable2D(grid, 0.f, 1.f, 1.f);
	}
}


Vec4f ThinLensCamera::toWorldPoint(const Vec4f& p, float time) const
{
	// p.y is measured from the lens plane, so the cached position, the world image of the
	// camera-space origin, serves as the base. p.w is not read here.
	if(transformPath.isStatic)
		return posWorld0 + rightWorld0 * p.x + forwardsWorld0 * p.y + upWorld0 * p.z;
	return pointToWorld(p, time);
}


Vec4f ThinLensCamera::toWorldDir(const Vec4f& d, float time) const
{
	if(transformPath.isStatic)
		return rightWorld0 * d.x + forwardsWorld0 * d.y + upWorld0 * d.z;
	return dirToWorld(d, time);
}


// Inline: the camera rays and the light tracer's rays to a point ask for it once each.
inline float ThinLensCamera::vignettingFactor(const Vec2f& uv, const Vec4f& S) const
{
	if(!radialVignetting)
		return vignettingTable2D.evaluate(uv.x, uv.y);

	// Position in units of table steps: half of maxSensorRadius gives x = 1.5, so i = 1, t = 0.5
	// and the result is the mean of entries 1 and 2.
	const float x = std::sqrt(S.x * S.x + S.z * S.z) * 3 / maxSensorRadius;
	const int i = (int)x;
	if(i < 0)
		return radialVignettingTable[0];
	// At or past maxSensorRadius there is no next entry to blend with, so the last one holds.
	if(i + 1 >= 4)
		return radialVignettingTable[3];
	const float t = x - (float)i;
	return (1 - t) * radialVignettingTable[i] + t * radialVignettingTable[i + 1];
}


// Scales from the base size, not the current one, so repeated calls do not accumulate: a base
// width of 0.036 with sx = 1.1 gives 0.0396, and a later sx = 1 gives 0.036 again. The area, the
// reciprocals and the corner have to change with the size, because sensorUV and the densities read
// them. Returns the reciprocal of the new width.
float ThinLensCamera::scaleSensor(float sx, float sy)
{
	sensorWidth = (float)(baseSensorWidth * sx);
	sensorHeight = (float)(baseSensorHeight * sy);
	invSensorArea = 1 / (sensorWidth * sensorHeight);
	invSensorWidth = (float)(1.0 / sensorWidth);
	invSensorHeight = (float)(1.0 / sensorHeight);
	sensorCorner = Vec4f(-sensorWidth / 2, -sensorDist, -sensorHeight / 2, 1);
	return 1 / sensorWidth;
}


// Fills out and returns the same object. The lens sample goes through the aperture, which yields
// the lens position, area and transmission; the sensor sample fixes the focus point at which the
// ray aims.
const CameraRaySample& ThinLensCamera::sampleRay(CameraRaySample& out, const Vec2f& uv, const Vec2f& lens_sample,
	float time, bool full_importance, float sensor_pdf_scale, bool vignetting) const
{
	ApertureSample ap;
	aperture->sample(lens_sample, ap);

	Vec4f S;
	getSensorPosCameraSpace(uv, S);
	const Vec4f L = lensPoint(ap.pos);
	const Vec4f P = focusPoint(S);
	const Vec4f dir_cs = normalise(P - L);

	if(transformPath.isStatic)
	{
		out.forwardsWorld = forwardsWorld0;
		// S.y is not added because sensorCentreWorld0 already lies d behind the lens. The origin
		// below likewise omits L.y, which is 0.
		out.sensorPos = sensorCentreWorld0 + rightWorld0 * S.x + upWorld0 * S.z;
		out.rayOrigin = posWorld0 + rightWorld0 * L.x + upWorld0 * L.z;
		out.rayDir = normalise(rightWorld0 * dir_cs.x + forwardsWorld0 * dir_cs.y + upWorld0 * dir_cs.z);
	}
	else
	{
		// One matrix for this time serves all four vectors. Points carry w = 1 and take the
		// translation; directions carry w = 0 and do not.
		const Matrix4f M = cameraToWorld(time);
		out.forwardsWorld = M.mul(forwardsVector);
		out.sensorPos = M.mul(S);
		out.rayOrigin = M.mul(L);
		out.rayDir = normalise(M.mul(dir_cs));
	}

	const Vec4f LS = L - S;
	// D is a squared distance, so D * D below is its fourth power.
	const float D = dot3(LS, LS);

	out.cameraMedia = &cameraMedia;
	out.exposureDuration = exposureDuration;
	out.importanceScale = IMPORTANCE_CONSTANT * invSensorArea;
	out.sensorPdf = sensor_pdf_scale * invSensorArea;
	// The aperture works in a unit square that lensPoint stretches to side 2r, so areas grow by
	// (2r)^2.
	out.lensArea = ap.area * lensDiameterSquared;
	out.apertureTransmission = ap.transmission;
	out.transmissionNorm = transmissionNorm;
	out.lensPosCamera = L;

	const float base = out.importanceScale * exposureDuration * ap.transmission * out.lensArea;
	if(full_importance)
	{
		// With cos = d / sqrt(D), the factor d^2 / D^2 equals cos^4 / d^2. The other branch uses 1
		// / d^2, which takes cos as 1; at 45 degrees D = 2 d^2 and this value is a quarter of that
		// one.
		out.importance = base * sensorDistSquared / (out.sensorPdf * D * D);
		out.vignettingWeight = vignetting ? (ap.transmission / (D * D)) * vignettingFactor(uv, S) : 1.f;
	}
	else
	{
		out.importance = base / (sensorDistSquared * out.sensorPdf);
		// This branch does not read the vignetting flag.
		out.vignettingWeight = transmissionNorm;
	}
	return out;
}


void ThinLensCamera::sampleLensPos(const Vec2f& lens_sample, float time, Vec4f& pos_cs_out, Vec4f& pos_ws_out) const
{
	ApertureSample ap;
	aperture->sample(lens_sample, ap);
	pos_cs_out = lensPoint(ap.pos);
	pos_ws_out = toWorldPoint(pos_cs_out, time);
}


void ThinLensCamera::getRayDir(Vec4f& dir_out, const Vec4f& sensor_pos_cs, const Vec4f& lens_pos_cs, float time) const
{
	const Vec4f d = focusPoint(sensor_pos_cs) - lens_pos_cs;
	// w is cleared because a moving camera sends the vector through its transform, where a nonzero
	// w could bring in the translation.
	dir_out = normalise(toWorldDir(normalise(withW(d, 0)), time));
}


void ThinLensCamera::getSensorPosCameraSpace(const Vec2f& uv, Vec4f& pos_cs_out) const
{
	// The inverse of sensorUV: u = 0.25 on a sensor 0.04 wide gives x = 0.01, and sensorUV returns
	// 1 - 0.03 / 0.04 = 0.25. A change to one needs the same change in the other.
	pos_cs_out = Vec4f((0.5f - uv.x) * sensorWidth, -sensorDist, (uv.y - 0.5f) * sensorHeight, 1);
}


void ThinLensCamera::getForwardsDir(Vec4f& dir_out, float time) const
{
	dir_out = toWorldDir(forwardsVector, time);
}


void ThinLensCamera::getPos(Vec4f& pos_out, float time) const
{
	pos_out = transformPath.isStatic ? posWorld0 : pointToWorld(Vec4f(0, 0, 0, 1), time);
}


void ThinLensCamera::getSensorPosForIncomingRay(const Vec4f& lens_pos_ws, const Vec4f& dir_ws, float time, Vec2f& uv_out,
	Vec4f& sensor_pos_cs_out) const
{
	const Vec4f dir = dirToCamera(dir_ws, time);
	if(!(dir.y < 0)) // travelling forwards or sideways: not entering the lens from the front
	{
		// sensor_pos_cs_out is not written on this path.
		uv_out = Vec2f(-1, -1);
		return;
	}
	const Vec4f L = pointToCamera(lens_pos_ws, time);
	// Back along the ray to the plane of focus, then through the lens centre to the sensor.
	const float s = -focusDistance / dir.y;
	// s is positive since dir.y < 0, and F.y comes out as f: dir.y = -0.5 and f = 2 give s = 4 and
	// F.y = 2.
	const Vec4f F = L - dir * s;
	const Vec4f S = lensCentre - (F - lensCentre) * sensorDistOverFocus;

	uv_out = sensorUV(S);
	// S.y equals -d only up to rounding, so the exact value is put in its place.
	sensor_pos_cs_out = Vec4f(S.x, -sensorDist, S.z, 1);
}


bool ThinLensCamera::deflectDirection(const Vec4f& dir, const Vec4f& right_ws, float x, float y, float sign, Vec4f& dir_out)
{
	const float r2 = x * x + y * y;
	// The negated test also turns away NaN deflections, which would otherwise reach the square
	// root.
	if(!(r2 <= 1))
	{
		dir_out = dir;
		return false;
	}
	// Subtracting the part of right_ws along dir leaves e perpendicular to it. dir has to be of
	// unit length and not parallel to right_ws, or e has no direction.
	const Vec4f e = normalise(right_ws - dir * dot3(right_ws, dir));
	// e, dir and e x dir are orthonormal, so the root keeps the result at unit length: x = 0.6, y
	// = 0 gives 0.6 e + 0.8 dir.
	dir_out = crossProduct(e, dir) * (y * sign) + e * x + dir * std::sqrt(1 - r2);
	return true;
}


void ThinLensCamera::buildDiffractionFilter()
{
	diffractionFilter = nullptr; // release the old pattern before the new one takes its memory
	// If this construction throws, the filter stays null and applyDiffraction falls back to the
	// base class.
	diffractionFilter = new DiffractionFilter(lensRadius, aperture, writeAperturePreview);
}


void ThinLensCamera::applyDiffraction(Vec4f& dir_out, const Vec2f& samples, const Vec4f& dir, const WavelengthInfo& wavelengths,
	float sign, float time, SpectralVector& weights_out) const
{
	if(diffractionFilter.isNull())
	{
		Camera::applyDiffraction(dir_out, samples, dir, wavelengths, sign, time, weights_out);
		return;
	}
	const DiffractionFilter& filter = *diffractionFilter;
	const Distribution2D& dist = filter.distribution;

	// A continuous point of the filter map: the row from the marginal with the second sample,
	// the column from that row with the first.
	int row, col;
	float p;
	// Dividing by the cell count turns the sampled position into a fraction of the map's height.
	// The row has to be drawn first, since it selects the distribution for the column.
	const float y0 = sampleInCell(dist.marginal, samples.y, row, p) / (float)dist.marginal.N;
	const Distribution1D& row_dist = dist.rows[(size_t)row];
	const float x0 = sampleInCell(row_dist, samples.x, col, p) / (float)row_dist.N;

	// The map spans sines from -s/2 to s/2 at the hero wavelength. Rows count downwards, so y is
	// flipped: x0 = y0 = 0.75 gives x = 0.25 s and y = -0.25 s.
	const double s = filter.sineExtent(wavelengths.hero_wavelength);
	const double x = ((double)x0 - 0.5) * s;
	const double y = (0.5 - (double)y0) * s;

	filter.evaluate(x, y, wavelengths, weights_out);
	const float sum = weights_out.sum();
	// A sum of 0 leaves the weights at 0 and avoids dividing by it.
	if(sum > 0.0f)
		weights_out *= 8.0f / sum;

	const Vec4f right_ws = toWorldDir(rightVector, time);
	// The map is square, so its corners can leave the unit circle: s = 1.6 allows x = y = 0.8,
	// where x^2 + y^2 = 1.28.
	if(!deflectDirection(dir, right_ws, (float)x, (float)y, sign, dir_out))
		weights_out = SpectralVector(0.0f);
}


void ThinLensCamera::setDiffractionParams(int32_t a, int32_t b, int32_t c)
{
	diffractionParams[0] = a;
	diffractionParams[1] = b;
	diffractionParams[2] = c;
}


// Both ratios have to follow f: focusPoint uses f/d and the way back to the sensor uses d/f, and
// the two mappings are inverses only while they agree.
void ThinLensCamera::setFocusDistance(double focus_distance)
{
	focusDistance = (float)focus_distance;
	sensorDistOverFocus = sensorDist / focusDistance;
	focusOverSensorDist = focusDistance / sensorDist;
}


void ThinLensCamera::getRayThroughLensCentre(const Vec2f& sensor_coords, float time, Vec4f& origin_out, Vec4f& dir_out) const
{
	Vec4f lens_cs, S;
	// The origin is the point the aperture returns for the middle sample. The camera-space copy is
	// kept because getRayDir takes both of its points in that space.
	sampleLensPos(Vec2f(0.5f, 0.5f), time, lens_cs, origin_out);
	getSensorPosCameraSpace(sensor_coords, S);
	getRayDir(dir_out, S, lens_cs, time);
}


// Writes the present values into the text as constants, so text made before scaleSensor,
// setFocusDistance or init keeps the old ones.
std::string ThinLensCamera::getOpenCLCameraCode() const
{
	const std::string tabs = "\t\t\t";
	std::string s = "cam_to_world_elems = [";
	for(int i = 0; i < 16; ++i)
		s += (i > 0 ? "," : "") + StringUtils::floatLiteralString(transformPath.objectToWorld.e[i]);
	s += "]a\n";
	auto line = [&](const char* name, float value) { s += std::string("\nfloat ") + name + " = " + StringUtils::floatToString(value) + tabs; };
	line("focus_distance", focusDistance);
	line("sensor_to_lens_dist", sensorDist);
	line("sensor_width", sensorWidth);
	line("sensor_height", sensorHeight);
	line("lens_radius", lensRadius);
	line("CAM_EXPOSURE_DURATION", exposureDuration);
	s += "\nfloat CAM_SENSITIVITY_SCALE = 1" + tabs;
	line("lens_shift_up_distance", lensShiftUp);
	line("lens_shift_right_distance", lensShiftRight);
	s += "\n";
	return s;
}


// Runs inside the constructor, so the two exception types caught here do not stop the camera from
// being made; other types still propagate.
void ThinLensCamera::writePreview() const
{
	try
	{
		const Reference<ImageMapFloat> map = aperture->makeApertureImage();
		const Reference<Image> image = map->toImage();
		const int w = (int)image->getWidth(), h = (int)image->getHeight();
		Bitmap bitmap(w, h, 3);
		image->copyRegionToBitmap(bitmap, w, h);
		PNGCodec::write(bitmap.getData(), w, h, 3, std::map<std::string, std::string>(), FileUtils::join(previewDir, "aperture_preview.png"));
	}
	catch(ImFormatExcep& e)
	{
		conPrint(e.what());
	}
	catch(Veltra::Exception& e)
	{
		conPrint(e.what());
	}
}


// out.vignetting is not written and keeps the value it came with; sampleRayToPointFrom branches on
// it.
void ThinLensCamera::sampleLensPoint(const Vec2f& lens_sample, float time, CameraLensPoint& out) const
{
	ApertureSample ap;
	aperture->sample(lens_sample, ap);
	out.posCamera = lensPoint(ap.pos);
	out.posWorld = toWorldPoint(out.posCamera, time);
	out.lensSample = lens_sample;
	out.transmission = ap.transmission;
}


// Saves a second aperture lookup. ray has to come from sampleRay with the same lens_sample and
// time, or the fields of out would describe different points.
void ThinLensCamera::lensPointOfRay(const CameraRaySample& ray, const Vec2f& lens_sample, float time, CameraLensPoint& out) const
{
	// sampleRay drew the same aperture point: its lens point and transmission.
	out.posCamera = ray.lensPosCamera;
	out.posWorld = toWorldPoint(out.posCamera, time);
	out.lensSample = lens_sample;
	out.transmission = ray.apertureTransmission;
}


bool ThinLensCamera::sampleRayToPoint(const Vec4f& p_ws, const Vec2f& lens_sample, float time, CameraPointSample& out) const
{
	CameraLensPoint lens;
	sampleLensPoint(lens_sample, time, lens);
	return sampleRayToPointFrom(p_ws, lens, time, out);
}


// Connects a given lens point to p_ws, so one lens point can serve several targets. On false, out
// may be partly filled.
bool ThinLensCamera::sampleRayToPointFrom(const Vec4f& p_ws, const CameraLensPoint& lens, float time, CameraPointSample& out) const
{
	const Vec4f& lens_cs = lens.posCamera;
	out.lensPos = lens.posWorld;
	Vec4f d = p_ws - out.lensPos;
	d.w = 0;
	const float len2 = dot3(d, d);
	// Fails when the point coincides with the lens point, before any division by the length.
	if(!(len2 > 0))
		return false;
	// One camera-space direction serves the sensor point and the density (as
	// getSensorPosForIncomingRay and getPointPdf find them): light travelling along -d enters
	// the lens from the front when d points forwards, and its line meets the plane of focus at
	// F = L + d f / d_y.
	const Vec4f d_cs = dirToCamera(d, time);
	// Rejects points beside or behind the lens, and keeps the next division away from 0.
	if(!(d_cs.y > 0))
		return false;
	// d_cs need not have unit length, since the division by its y cancels the scale: f = 2 and
	// d_cs.y = 4 give a factor of 0.5.
	const Vec4f F = lens_cs + d_cs * (focusDistance / d_cs.y);
	const Vec4f S_hit = lensCentre - (F - lensCentre) * sensorDistOverFocus;
	out.uv = sensorUV(S_hit);
	// The range is half open, so 1 itself is off the sensor; NaN coordinates fail as well.
	if(!(out.uv.x >= 0 && out.uv.x < 1 && out.uv.y >= 0 && out.uv.y < 1))
		return false;
	const float c = d_cs.y / std::sqrt(len2);
	// The density per solid angle divided by the squared distance. For d = 0.05, a sensor area of
	// 0.001, c = 1 and len2 = 4 it is 0.0025 / 0.001 / 4 = 0.625.
	out.pointPdf = pointPdfAt(c, len2);
	if(!(out.pointPdf > 0))
		return false;
	if(!lens.vignetting)
	{
		out.vignettingWeight = 1;
		return true;
	}
	// As sampleRay weighs the ray of these sensor coordinates (its sensor point from uv).
	Vec4f S;
	getSensorPosCameraSpace(out.uv, S);
	const Vec4f LS = lens_cs - S;
	const float D = dot3(LS, LS);
	out.vignettingWeight = (lens.transmission / (D * D)) * vignettingFactor(out.uv, S);
	return true;
}


// Gives the density that sampleRayToPointFrom reports for the same two points, through the shared
// pointPdfAt. It returns 0 for coincident points and for points not in front of the lens, but does
// not test whether the line lands on the sensor.
float ThinLensCamera::getPointPdf(const Vec4f& ray_origin_ws, const Vec4f& p_ws, float time) const
{
	// Sensor area maps to the plane of focus scaled by (f/d)^2, seen from the lens at cos:
	// d(solid angle) = w h cos^3 / d^2 d(u, v).
	Vec4f d = p_ws - ray_origin_ws;
	d.w = 0;
	const float len2 = dot3(d, d);
	if(!(len2 > 0))
		return 0;
	const float c = dirToCamera(d, time).y / std::sqrt(len2);
	if(!(c > 0))
		return 0;
	return pointPdfAt(c, len2);
}
