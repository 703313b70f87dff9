/* Veltra's image denoiser: a feature-guided, edge-aware filter for Monte Carlo renders.
 *
 * A device owns the error state and the worker-thread count; filters are made on a device.
 * Images are shared, never copied: the caller keeps them alive until the filter is released
 * or rebound. "output" may be the same memory as "color" (the filter works in place).
 *
 * Filter types:
 *   "RT"         - beauty renders; guided by the optional "albedo" and "normal" images.
 *   "RTLightmap" - baked light maps; colour alone ("albedo" and "normal" are ignored).
 *
 * Parameters: "hdr" (bool, default true), "maxMemoryMB" (int, default 6000): bound on the
 * filter's working memory (the band of rows it keeps; a one-tile-row band is the least it
 * can work with).
 *
 * Errors are kept per device: the first error since the last oidnGetDeviceError call is
 * reported (code and message) and then cleared. Every function is safe to call with a null
 * handle (it does nothing). */
#ifndef VELTRA_DENOISE_H
#define VELTRA_DENOISE_H

#include <stdbool.h>
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct OIDNDeviceImpl* OIDNDevice;
typedef struct OIDNFilterImpl* OIDNFilter;

typedef enum
{
	OIDN_DEVICE_TYPE_DEFAULT = 0, /* CPU worker threads */
	OIDN_DEVICE_TYPE_CPU = 1
} OIDNDeviceType;

typedef enum
{
	OIDN_ERROR_NONE = 0,
	OIDN_ERROR_UNKNOWN = 1,
	OIDN_ERROR_INVALID_ARGUMENT = 2,
	OIDN_ERROR_INVALID_OPERATION = 3,
	OIDN_ERROR_OUT_OF_MEMORY = 4,
	OIDN_ERROR_UNSUPPORTED_HARDWARE = 5,
	OIDN_ERROR_CANCELLED = 6
} OIDNError;

typedef enum
{
	OIDN_FORMAT_UNDEFINED = 0,
	OIDN_FORMAT_FLOAT = 1,
	OIDN_FORMAT_FLOAT2 = 2,
	OIDN_FORMAT_FLOAT3 = 3,
	OIDN_FORMAT_FLOAT4 = 4
} OIDNFormat;

/* Called after every finished tile with the fraction done (0..1], one call at a time.
 * Returning false stops the filter: finished tiles stay written, the rest of the output is
 * left as it was, and the device reports OIDN_ERROR_CANCELLED. */
typedef bool (*OIDNProgressMonitorFunction)(void* user_ptr, double n);

/* Devices. */
OIDNDevice oidnNewDevice(OIDNDeviceType type);
/* "numThreads": worker threads of the filters (0, the default: one per logical processor). */
void oidnSetDevice1i(OIDNDevice device, const char* name, int value);
void oidnCommitDevice(OIDNDevice device);
/* Returns and clears the first error since the last call; *out_message (when out_message is
 * given) points to its text, valid until the next call on the device. */
OIDNError oidnGetDeviceError(OIDNDevice device, const char** out_message);
void oidnReleaseDevice(OIDNDevice device);

/* Filters. A filter keeps its device alive until it is released. */
OIDNFilter oidnNewFilter(OIDNDevice device, const char* type);
/* name: "color", "albedo", "normal" or "output". Only OIDN_FORMAT_FLOAT3 pixels are
 * accepted. byte_pixel_stride 0: packed (12 bytes); byte_row_stride 0: packed rows.
 * ptr null unbinds the image. */
void oidnSetSharedFilterImage(OIDNFilter filter, const char* name, void* ptr, OIDNFormat format,
	size_t width, size_t height, size_t byte_offset, size_t byte_pixel_stride, size_t byte_row_stride);
void oidnSetFilter1b(OIDNFilter filter, const char* name, bool value);
void oidnSetFilter1i(OIDNFilter filter, const char* name, int value);
int oidnGetFilter1i(OIDNFilter filter, const char* name);
void oidnSetFilterProgressMonitorFunction(OIDNFilter filter, OIDNProgressMonitorFunction func, void* user_ptr);
/* Checks the bindings and parameters; must follow every change before oidnExecuteFilter. */
void oidnCommitFilter(OIDNFilter filter);
void oidnExecuteFilter(OIDNFilter filter);
/* The largest working memory, in bytes, of any execution of this filter so far. */
size_t oidnGetFilterPeakMemoryBytes(OIDNFilter filter);
void oidnReleaseFilter(OIDNFilter filter);

#ifdef __cplusplus
}
#endif

#endif
